// Page layout of printed text: breaking a text line into printer lines and
// placing the printer lines on pages, in printer device units.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace tvp::songlist {

// Margin of the drawing rectangle on every side of the page.
inline constexpr int kPrintMargin = 200;

// The printer lines of one text line: an empty line gives one empty printer
// line; a longer one breaks at the last blank before the first character that
// no longer fits into usableWidth (the blank printed on neither line), or, in a
// word without blanks, right before that character (at least one character per
// printer line).
QStringList WrapPrintLine(const QString& line, int usableWidth, const std::function<int(const QString&)>& width);

// Where printer line i goes: its page (from 0) and the top of its rectangle.
struct TPrintLinePlace {
  int Page = 0;
  int Top = 0;
};
std::vector<TPrintLinePlace> PlacePrintLines(int lineCount, int lineHeight, int pageHeight);

}  // namespace tvp::songlist
