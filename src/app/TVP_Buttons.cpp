// Captions of touch buttons: a text fitted into the button whole, in lines
// broken at spaces and hyphens and in a smaller font where a word needs it.
#include <QFontInfo>
#include <QFontMetrics>

#include "app/TVP_Main.h"

namespace {
// The smallest caption size: the longest words of marker names (a German
// compound such as "Schlagerparade-") fit the 60-pixel buttons at 6 to 7 px
// in every font set; below 6 px letters run together.
constexpr int kLeastCaptionPx = 6;
}  // namespace

void TMainForm::FormatForBtnCaption(const QString& StrToFormat, TButton* CurrButton) {
  const QFont design = CurrButton->DesignFont();
  // Widths in the font the caption is drawn in, as the button lays its lines out.
  const tvp::ui::TTextWidth width = [this](const QString& text, const QFont& font) {
    if (MeasureTextWidth) return MeasureTextWidth(text, font);
    CheckTextWidth->setFont(font);
    return QFontMetrics(CheckTextWidth->font()).horizontalAdvance(text);
  };
  const tvp::ui::TFittedCaption fit =
      tvp::ui::FitCaption(StrToFormat, design, tvp::ui::CaptionRect(CurrButton).size(), kLeastCaptionPx, width);
  QFont font = design;
  if (fit.pixelSize != QFontInfo(design).pixelSize()) font.setPixelSize(fit.pixelSize);
  CurrButton->setFont(font);
  CurrButton->setText(fit.text);
}
