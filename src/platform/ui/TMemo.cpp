// Line-addressed text view.
#include "platform/ui/TMemo.h"

#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <QTextBlock>

namespace tvp::ui {

// Without wrapping each text block takes one row of the view, which lets the scroll bar's value
// serve as a line index.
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

// An index outside the document finds an invalid block and gives an empty string.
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

// QPlainTextEdit scrolls vertically by lines, not pixels, so the value is the line index itself.
int TMemo::FirstVisibleLine() const { return verticalScrollBar()->value(); }

void TMemo::SetFirstVisibleLine(int line) { verticalScrollBar()->setValue(line < 0 ? 0 : line); }

namespace {
// Document position (one character per block break) of a CR LF offset.
int DocumentPosition(const QTextDocument* doc, int offset) {
  // The CR LF offset at which block b starts; it runs ahead of b.position() by one for each break
  // passed.
  int crlf = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    // A block's length includes its separator, which is not part of the line's text.
    const int length = b.length() - 1;
    if (offset <= crlf + length) return b.position() + std::max(0, offset - crlf);
    if (offset == crlf + length + 1 && b.next().isValid()) return b.next().position();
    // Two characters for the break: in the lines "ab" and "cd" the second starts at offset 4 but
    // at document position 3. Offset 3, inside the break, was already mapped to position 3 above.
    crlf += length + 2;
  }
  return std::max(0, doc->characterCount() - 1);
}

// The inverse of DocumentPosition: length() already counts one character of each break, and the 1
// adds the other. In "ab", "cd" position 3 gives 4.
int CrLfOffset(const QTextDocument* doc, int position) {
  const QTextBlock at = doc->findBlock(position);
  int crlf = 0;
  for (QTextBlock b = doc->begin(); b.isValid() && b != at; b = b.next()) crlf += b.length() + 1;
  return crlf + position - (at.isValid() ? at.position() : 0);
}
}  // namespace

// A negative length counts as 0. The anchor is set first, so the cursor ends up at the end of the
// selection.
void TMemo::SetSelection(int start, int length) {
  const int from = DocumentPosition(document(), start);
  const int to = DocumentPosition(document(), start + std::max(0, length));
  QTextCursor c(document());
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  setTextCursor(c);
}

int TMemo::SelStart() const { return CrLfOffset(document(), textCursor().selectionStart()); }

// Converting both ends counts each selected break as two: document positions 1 to 4 of "ab", "cd"
// are offsets 1 to 5, so the length is 4.
int TMemo::SelLength() const {
  const QTextCursor c = textCursor();
  return CrLfOffset(document(), c.selectionEnd()) - CrLfOffset(document(), c.selectionStart());
}

void TMemo::Repaint() { viewport()->update(); }

int TMemo::LinesPerPage() const {
  const int h = fontMetrics().lineSpacing();
  return h > 0 ? viewport()->height() / h : 0;
}

}  // namespace tvp::ui
