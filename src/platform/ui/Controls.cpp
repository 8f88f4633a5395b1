// Buttons, labels, panels and menu items with a tag.
#include "platform/ui/Controls.h"

#include <QStyle>
#include <QStyleOptionButton>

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

TLabel::TLabel(QWidget* parent, const QString& name, const QString& text) : QLabel(text, parent) {
  setObjectName(name);
}

void TLabel::SetFontColor(TAlphaColor color) {
  fontColor_ = color;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(color));
  setPalette(p);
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
