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
#include <functional>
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
  // The font the button had before its caption was first fitted: fitting
  // starts from it each time.
  QFont DesignFont();

 private:
  void ApplyStyle();
  QFont designFont_;
  bool designFontKept_ = false;
  TAlphaColor fontColor_ = claWhite;
  bool colorSet_ = false;
  QString baseStyle_;
  QString downStyle_;
};

// The room a push button's style leaves its caption.
QRect CaptionRect(const QPushButton* button);

// The width of a text in a font.
using TTextWidth = std::function<int(const QString& text, const QFont& font)>;

// A caption fitted into a room: its lines, joined by line feeds, and the
// pixel size of the font they fit in.
struct TFittedCaption {
  QString text;
  int pixelSize = 0;
};

// Fits `text` into `room`, starting from `font`: a text that fits on one line
// stays as it is; otherwise it breaks into lines at spaces (which are
// dropped) and after hyphens, in the largest pixel size down to
// `leastPixelSize` at which every word fits on its line and the lines fit
// the room's height. Where even the least size does not hold a word, the word
// is split where the width runs out, and lines beyond the room's height are
// left out, the last one shown ending in "…". Empty when not even one
// character fits.
TFittedCaption FitCaption(const QString& text, const QFont& font, QSize room, int leastPixelSize,
                          const TTextWidth& width);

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
  // A text still wider than the label at the smallest size is cut where the
  // room ends, with "…" (a name; a number shrinks until it fits instead).
  void SetElideToFit(bool on);
  // The text, in the font that lets it fit when the label shrinks to fit.
  void setText(const QString& text);
  // What the label paints: its text, or the text cut with "…" when it was
  // too wide to show whole (as plain text), and the width that takes in the
  // label's font.
  QString ShownText() const;
  int ShownWidth() const;
  bool Elided() const { return !elidedPlain_.isNull(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FitFont();
  void Elide();
  int Room() const;
  bool IsRich() const;
  TAlphaColor fontColor_ = 0xFF000000;
  int fitMinPixels_ = 0;
  int fitMaxPixels_ = 0;
  bool elide_ = false;
  QString elidedPlain_;  // the cut text as plain text; null when the text shows whole
  QString elidedRich_;   // the cut text of a rich text, as HTML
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
