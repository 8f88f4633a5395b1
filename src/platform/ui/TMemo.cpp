// Line-addressed text view.
#include "platform/ui/TMemo.h"

#include <QScrollBar>
#include <QTextBlock>

namespace tvp::ui {

TMemo::TMemo(QWidget* parent, const QString& name) : QPlainTextEdit(parent) {
  setObjectName(name);
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

int TMemo::LineCount() const {
  // An empty document still has one empty block; it counts as no line.
  if (document()->isEmpty()) return 0;
  return document()->blockCount();
}

QString TMemo::Line(int index) const {
  const QTextBlock b = document()->findBlockByNumber(index);
  return b.isValid() ? b.text() : QString();
}

QStringList TMemo::Lines() const {
  QStringList out;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) out.append(b.text());
  if (out.size() == 1 && out[0].isEmpty()) out.clear();
  return out;
}

void TMemo::SetLines(const QStringList& lines) { setPlainText(lines.join(QLatin1Char('\n'))); }

void TMemo::AppendLine(const QString& line) {
  if (LineCount() == 0 && document()->isEmpty())
    setPlainText(line);
  else
    appendPlainText(line);
}

int TMemo::FirstVisibleLine() const { return verticalScrollBar()->value(); }

void TMemo::SetFirstVisibleLine(int line) { verticalScrollBar()->setValue(line < 0 ? 0 : line); }

int TMemo::LinesPerPage() const {
  const int h = fontMetrics().lineSpacing();
  return h > 0 ? viewport()->height() / h : 0;
}

}  // namespace tvp::ui
