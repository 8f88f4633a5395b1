// Buttons, labels, panels and menu items with a tag.
#include "platform/ui/Controls.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace tvp::ui {
namespace {
QString ColorCss(TAlphaColor c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg((c >> 16) & 0xFF)
      .arg((c >> 8) & 0xFF)
      .arg(c & 0xFF)
      .arg((c >> 24) & 0xFF);
}
}  // namespace

TButton::TButton(QWidget* parent, const QString& name, const QString& caption)
    : QPushButton(caption, parent) {
  setObjectName(name);
}

void TButton::SetFontColor(TAlphaColor color) {
  fontColor_ = color;
  colorSet_ = true;
  ApplyStyle();
}

void TButton::SetBaseStyle(const QString& css) {
  baseStyle_ = css;
  ApplyStyle();
}

void TButton::SetDownStyle(const QString& css) {
  downStyle_ = css;
  ApplyStyle();
}

void TButton::ApplyStyle() {
  QString css = baseStyle_;
  if (colorSet_) css += QStringLiteral(" color: %1;").arg(ColorCss(fontColor_));
  QString sheet = QStringLiteral("QPushButton { %1 }").arg(css);
  if (!downStyle_.isEmpty()) sheet += QStringLiteral(" QPushButton:pressed, QPushButton:checked { %1 }").arg(downStyle_);
  setStyleSheet(sheet);
}

QRect CaptionRect(const QPushButton* button) {
  QStyleOptionButton opt;
  opt.initFrom(button);
  opt.text = button->text();
  opt.features = button->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
}

void FitWidthToCaption(QPushButton* button) {
  const QFontMetrics fm(button->font());
  // The style's frame and padding around the caption's room.
  const int margins = button->width() - CaptionRect(button).width();
  QString text = button->text();
  text.remove(QLatin1Char('&'));
  button->setFixedWidth(fm.horizontalAdvance(text) + margins + fm.averageCharWidth());
}

void FixSizeToContents(QWidget* dialog, QSize designed) {
  if (QLayout* layout = dialog->layout()) layout->activate();
  dialog->setFixedSize(dialog->minimumSizeHint().expandedTo(designed));
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons, QSize least) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* b : buttons) {
    if (least.isValid()) b->setMinimumSize(least);
    row->addWidget(b);
  }
  return row;
}

TLabel::TLabel(QWidget* parent, const QString& name, const QString& text) : QLabel(text, parent) {
  setObjectName(name);
}

void TLabel::SetFontColor(TAlphaColor color) {
  fontColor_ = color;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(color));
  setPalette(p);
}

void TLabel::SetShrinkToFit(int minPixelSize) {
  fitMaxPixels_ = font().pixelSize();
  fitMinPixels_ = fitMaxPixels_ > 0 ? std::min(minPixelSize, fitMaxPixels_) : 0;
  FitFont();
}

void TLabel::setText(const QString& text) {
  QLabel::setText(text);
  FitFont();
}

void TLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  FitFont();
}

void TLabel::FitFont() {
  if (fitMinPixels_ <= 0) return;
  const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
  const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
  QFont f = font();
  for (int px = fitMaxPixels_; px >= fitMinPixels_; --px) {
    f.setPixelSize(px);
    int width;
    if (rich) {
      QTextDocument doc;
      doc.setDocumentMargin(0);
      doc.setDefaultFont(f);
      doc.setHtml(text());
      width = static_cast<int>(std::ceil(doc.idealWidth()));
    } else {
      width = QFontMetrics(f).horizontalAdvance(text());
    }
    if (width <= room) break;
  }
  if (f.pixelSize() != font().pixelSize()) setFont(f);
}

TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent) {
  setObjectName(name);
}

void TPanel::SetOpacity(double opacity) {
  opacity_ = opacity;
  setAutoFillBackground(opacity > 0.0);
}

TMenuItem::TMenuItem(QObject* parent, const QString& name, const QString& caption)
    : QAction(caption, parent) {
  setObjectName(name);
}

}  // namespace tvp::ui
