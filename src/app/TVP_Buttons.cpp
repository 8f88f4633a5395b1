// Captions of touch buttons: a text fitted into at most two lines.
#include <QFontMetrics>

#include "app/TVP_Main.h"

void TMainForm::FormatForBtnCaption(const QString& StrToFormat, TButton* CurrButton) {
  const QFont font = CurrButton->font();
  CheckTextWidth->setFont(font);
  const auto width = [&](const QString& text) {
    if (MeasureTextWidth) return MeasureTextWidth(text, font);
    CheckTextWidth->setText(text);
    CheckTextWidth->adjustSize();
    return CheckTextWidth->width();
  };
  const int W = CurrButton->width();
  const int n = StrToFormat.size();

  // First line: as many characters as fit with 3 pixels to spare.
  int len = 0;
  while (len < n && width(StrToFormat.left(len + 1)) + 3 <= W) ++len;
  if (len == n) {
    CurrButton->setText(StrToFormat);
    return;
  }
  QString first = StrToFormat.left(len);
  int next = len;
  // Break at the last space when it lies in the last third of the first line.
  const int space = first.lastIndexOf(QLatin1Char(' '));
  if (space >= 0 && space + 1 > (2 * len) / 3) {
    first = first.left(space);
    next = space + 1;
  }
  while (next < n && StrToFormat[next] == QLatin1Char(' ')) ++next;

  // Second line: what fits strictly; the rest is dropped.
  QString second;
  while (next < n && width(second + StrToFormat[next]) + 3 < W) second += StrToFormat[next++];
  CurrButton->setText(second.isEmpty() ? first : first + QLatin1Char('\n') + second);
}
