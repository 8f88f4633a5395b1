// Small control classes over Qt widgets: buttons, labels and menu items with a
// tag and a caption colour, as the program's windows use them. Object names are
// the controls' names, so code and tests find them with findChild.
#pragma once

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <initializer_list>

namespace tvp::ui {

using TAlphaColor = uint32_t;

constexpr TAlphaColor claWhite = 0xFFFFFFFF;
constexpr TAlphaColor claRed = 0xFFFF0000;
constexpr TAlphaColor claYellow = 0xFFFFFF00;

// A touch or dialog button. Caption colour is the text colour of the button.
class TButton : public QPushButton {
  Q_OBJECT
 public:
  TButton(QWidget* parent, const QString& name, const QString& caption = QString());
  int Tag = 0;
  void SetFontColor(TAlphaColor color);
  TAlphaColor FontColor() const { return fontColor_; }
  // A button that stays pressed (toggles) instead of springing back.
  void SetStaysPressed(bool on) { setCheckable(on); }
  // Style of the button apart from its caption colour (Qt style sheet text).
  void SetBaseStyle(const QString& css);
  // Style of the button while it is held down or stays pressed.
  void SetDownStyle(const QString& css);

 private:
  void ApplyStyle();
  TAlphaColor fontColor_ = claWhite;
  bool colorSet_ = false;
  QString baseStyle_;
  QString downStyle_;
};

// The room a push button's style leaves its caption.
QRect CaptionRect(const QPushButton* button);

// A small button (such as "...") as wide as its caption needs in its font,
// in place of the style's wider least width for captioned buttons.
void FitWidthToCaption(QPushButton* button);

// A dialog placed by its layout: fixed at its designed size, or larger where
// its contents need more room in the fonts it gets.
void FixSizeToContents(QWidget* dialog, QSize designed);

// A dialog's buttons in a row at its right edge, each at least `least` large
// (the designed size; none when empty) and as wide as its caption needs.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons, QSize least = QSize());

class TLabel : public QLabel {
  Q_OBJECT
 public:
  TLabel(QWidget* parent, const QString& name, const QString& text = QString());
  int Tag = 0;
  void SetFontColor(TAlphaColor color);
  TAlphaColor FontColor() const { return fontColor_; }
  // A text wider than the label is shown whole in a smaller font, down to
  // minPixelSize; the font's present pixel size is the largest one used.
  void SetShrinkToFit(int minPixelSize);
  // The text, in the font that lets it fit when the label shrinks to fit.
  void setText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitFont();
  TAlphaColor fontColor_ = 0xFF000000;
  int fitMinPixels_ = 0;
  int fitMaxPixels_ = 0;
};

// A panel: a plain frame whose children are placed by the window's own layout code.
class TPanel : public QFrame {
  Q_OBJECT
 public:
  TPanel(QWidget* parent, const QString& name);
  int Tag = 0;
  // Opacity 0 makes the panel's own background transparent.
  void SetOpacity(double opacity);
  double Opacity() const { return opacity_; }

 private:
  double opacity_ = 1.0;
};

// A menu item (or separator) with a tag.
class TMenuItem : public QAction {
  Q_OBJECT
 public:
  TMenuItem(QObject* parent, const QString& name, const QString& caption = QString());
  int Tag = 0;
};

}  // namespace tvp::ui
