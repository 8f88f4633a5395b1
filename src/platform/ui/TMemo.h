// A read-only multi-line text view addressed by lines, as the lyrics viewer uses
// it: one line is one text block.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace tvp::ui {

class TMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  TMemo(QWidget* parent, const QString& name);

  int LineCount() const;
  QString Line(int index) const;
  QStringList Lines() const;
  void SetLines(const QStringList& lines);
  void AppendLine(const QString& line);
  void ClearLines() { clear(); }

  // Index of the first line that is visible at the top of the view.
  int FirstVisibleLine() const;
  void SetFirstVisibleLine(int line);
  // Lines that fit into the view.
  int LinesPerPage() const;
  // Room left of the text, in pixels; a window that places the view this far
  // left of its visible area hides it (and no line loses its first letters).
  void SetLeftMargin(int pixels) { setViewportMargins(pixels, 0, 0, 0); }

  // The selection in offsets of the text whose lines are joined by CR LF (a
  // line break counts two characters); an offset inside a break stands for
  // the start of the next line, one past the text for its end.
  void SetSelection(int start, int length);
  int SelStart() const;
  int SelLength() const;
  // Redraws the visible lines.
  void Repaint();

  int Tag = 0;
};

}  // namespace tvp::ui
