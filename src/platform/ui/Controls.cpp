// Buttons, labels, panels and menu items with a tag.
#include "platform/ui/Controls.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace tvp::ui {
namespace {
// Fits captions and label texts into the room their widgets leave, and builds button looks from
// style sheet parts. FitCaption wraps at whole words from the design size downwards and splits
// words only at the least size. TLabel leaves the full text in QLabel and keeps a cut copy beside
// it. Text and size changes run FitFont before Elide, because the cut is measured in the font that
// fitting chose; paintEvent then draws the cut copy when there is one. Button setters store their
// part and rebuild the whole sheet.
QString ColorCss(TAlphaColor c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg((c >> 16) & 0xFF)
      .arg((c >> 8) & 0xFF)
      .arg(c & 0xFF)
      .arg((c >> 24) & 0xFF);
}
const QString kEllipsis = QStringLiteral("\u2026");

// The lines of `text` none wider than `room`, broken before runs of spaces
// (dropped) and after hyphens. A word wider than the room is split where the
// width runs out when `splitWords` is set; otherwise there are no lines.
std::optional<QStringList> WrapCaption(const QString& text, int room, bool splitWords,
                                       const std::function<int(const QString&)>& width) {
  const qsizetype n = text.size();
  const auto skipSpaces = [&](qsizetype at) {
    while (at < n && text.at(at) == QLatin1Char(' ')) ++at;
    return at;
  };
  QStringList lines;
  // Skipping spaces at the start and after each line keeps trailing spaces from making an empty
  // line; a text of spaces alone gives an empty list.
  for (qsizetype pos = skipSpaces(0); pos < n; pos = skipSpaces(pos)) {
    // The longest line from pos that ends at a break and fits.
    qsizetype end = -1;
    // `e` is one past the line's last character. The first break that is too wide ends the search,
    // which relies on longer texts not being narrower.
    for (qsizetype e = pos + 1; e <= n; ++e) {
      // In "ab  cd-ef" the breaks are at 2, 7 and 9: the second space is no break, since the line
      // would then end in a space.
      const bool isBreak = e == n || (text.at(e) == QLatin1Char(' ') && text.at(e - 1) != QLatin1Char(' ')) ||
                           (text.at(e - 1) == QLatin1Char('-') && text.at(e) != QLatin1Char(' '));
      if (!isBreak) continue;
      if (width(text.mid(pos, e - pos)) > room) break;
      end = e;
    }
    // Not even the first word fits. Without splitting, nullopt tells the caller to try another
    // size, which an empty list does not.
    if (end < 0) {
      if (!splitWords) return std::nullopt;
      end = pos;
      while (end < n && text.at(end) != QLatin1Char(' ') && width(text.mid(pos, end + 1 - pos)) <= room) ++end;
      // Leaving here also drops the lines found so far; going on would loop forever, as pos could
      // not advance.
      if (end == pos) return QStringList();  // not even one character fits
    }
    lines << text.mid(pos, end - pos);
    pos = end;
  }
  return lines;
}

// Line spacing counts only between lines: with height 16 and spacing 18, three lines take 16 + 2 *
// 18 = 52. Zero lines count as one.
int LinesHeight(const QFontMetrics& fm, qsizetype lines) {
  return fm.height() + static_cast<int>(std::max<qsizetype>(0, lines - 1)) * fm.lineSpacing();
}

}  // namespace

TFittedCaption FitCaption(const QString& text, const QFont& font, QSize room, int leastPixelSize,
                          const TTextWidth& width) {
  QString flat = text;
  flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize() is -1.
  const int designPx = QFontInfo(font).pixelSize();
  QFont f = font;
  f.setPixelSize(designPx);
  // The font is captured by value, so each measuring function keeps its size when `f` changes
  // later.
  const auto widthIn = [&](const QFont& in) { return [&width, in](const QString& t) { return width(t, in); }; };
  if (width(flat, f) <= room.width() && LinesHeight(QFontMetrics(f), 1) <= room.height()) return {flat, designPx};
  // Kept between 1 and the design size, so the loop below runs at least once: a design size of 12
  // with a least size of 20 gives 12.
  const int least = std::min(designPx, std::max(1, leastPixelSize));
  for (int px = designPx; px >= least; --px) {
    f.setPixelSize(px);
    const std::optional<QStringList> lines = WrapCaption(flat, room.width(), false, widthIn(f));
    if (lines && LinesHeight(QFontMetrics(f), lines->size()) <= room.height()) return {lines->join(QLatin1Char('\n')), px};
  }
  // The least size: words split, and what the room's height cannot hold left
  // out, marked by "…" on the last line shown.
  f.setPixelSize(least);
  const QFontMetrics fm(f);
  QStringList lines = WrapCaption(flat, room.width(), true, widthIn(f)).value_or(QStringList());
  // The first line is kept even when the room is lower than one line.
  qsizetype fit = 1;
  while (fit < lines.size() && LinesHeight(fm, fit + 1) <= room.height()) ++fit;
  if (lines.size() > fit) {
    lines = lines.mid(0, fit);
    // A reference into `lines`, so chopping changes the joined result. If nothing fits beside the
    // mark, the line becomes "…" alone.
    QString& last = lines.last();
    while (!last.isEmpty() && width(last + kEllipsis, f) > room.width()) last.chop(1);
    last = last.trimmed() + kEllipsis;
  }
  return {lines.join(QLatin1Char('\n')), least};
}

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

// The first call fixes the answer, so it has to come before the first fitted font is set;
// otherwise later fittings start from a shrunken size.
QFont TButton::DesignFont() {
  if (!designFontKept_) {
    designFont_ = font();
    designFontKept_ = true;
  }
  return designFont_;
}

void TButton::ApplyStyle() {
  QString css = baseStyle_;
  // ColorCss moves alpha to the end: 0xFFFF0000 becomes rgba(255,0,0,255). Coming last, this
  // colour overrides one in the base style, whose text must end with a semicolon if it isn't
  // empty.
  if (colorSet_) css += QStringLiteral(" color: %1;").arg(ColorCss(fontColor_));
  QString sheet = QStringLiteral("QPushButton { %1 }").arg(css);
  // The pressed and checked rule is more specific than the plain one, so a colour given here wins
  // over the caption colour in those states.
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

// With a width of 80 and a caption room of 60, the margins are 20; a text 18 wide and an average
// character of 6 then give 18 + 20 + 6 = 44.
void FitWidthToCaption(QPushButton* button) {
  const QFontMetrics fm(button->font());
  // The style's frame and padding around the caption's room.
  const int margins = button->width() - CaptionRect(button).width();
  QString text = button->text();
  // Mnemonic marks take no room when drawn: "&Open" is measured as "Open".
  text.remove(QLatin1Char('&'));
  button->setFixedWidth(fm.horizontalAdvance(text) + margins + fm.averageCharWidth());
}

void FixSizeToContents(QWidget* dialog, QSize designed) {
  // Pending layout changes must be worked out first, or the size hint could be stale.
  if (QLayout* layout = dialog->layout()) layout->activate();
  // Each dimension takes the larger value: a hint of 300x120 and a design of 280x150 give 300x150.
  dialog->setFixedSize(dialog->minimumSizeHint().expandedTo(designed));
}

// The stretch in front takes the spare width and pushes the buttons right. The row has no parent
// yet; the caller has to add it to a layout or widget, which then owns it.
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
  // This is -1 for a font set in points; the least size then becomes 0, which turns fitting off.
  fitMaxPixels_ = font().pixelSize();
  fitMinPixels_ = fitMaxPixels_ > 0 ? std::min(minPixelSize, fitMaxPixels_) : 0;
  FitFont();
}

void TLabel::SetElideToFit(bool on) {
  elide_ = on;
  Elide();
}

// QLabel::setText is not virtual, so a call through a QLabel pointer skips the fitting and the
// cut.
void TLabel::setText(const QString& text) {
  QLabel::setText(text);
  FitFont();
  Elide();
}

void TLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  FitFont();
  Elide();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // FitFont's own setFont arrives here too. Only the cut is redone, so fitting cannot start itself
  // again.
  if (event->type() == QEvent::FontChange) Elide();
}

// A negative indent, QLabel's default, counts as none: contents 100 wide with margin 2 leave 96.
int TLabel::Room() const { return contentsRect().width() - 2 * margin() - std::max(0, indent()); }

bool TLabel::IsRich() const {
  return textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
}

void TLabel::FitFont() {
  if (fitMinPixels_ <= 0) return;
  const int room = Room();
  const bool rich = IsRich();
  QFont f = font();
  // Starting from the largest size each time lets the font grow back when the text gets shorter or
  // the label wider. If no size fits, `f` ends at the least one and Elide deals with the rest.
  for (int px = fitMaxPixels_; px >= fitMinPixels_; --px) {
    f.setPixelSize(px);
    int width;
    if (rich) {
      QTextDocument doc;
      // The document's default margin would otherwise be counted as text width.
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

namespace {
std::unique_ptr<QTextDocument> RichDocument(const QString& html, const QFont& font) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDocumentMargin(0);
  doc->setDefaultFont(font);
  doc->setHtml(html);
  return doc;
}

int DocumentWidth(const QTextDocument& doc) { return static_cast<int>(std::ceil(doc.idealWidth())); }
}  // namespace

void TLabel::Elide() {
  const QString plainBefore = elidedPlain_, richBefore = elidedRich_;
  // Null means "shown whole" to Elided(), so it must stay distinct from an empty cut text.
  elidedPlain_ = QString();
  elidedRich_.clear();
  const int room = std::max(0, Room());
  if (elide_ && !text().isEmpty()) {
    if (IsRich()) {
      const auto doc = RichDocument(text(), font());
      if (DocumentWidth(*doc) > room) {
        // The longest start of the text that fits with "…", in the formats
        // of the characters it keeps.
        const auto cut = [&](int keep) {
          std::unique_ptr<QTextDocument> d(doc->clone());
          QTextCursor c(d.get());
          c.setPosition(keep);
          c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
          c.insertText(kEllipsis);
          return d;
        };
        // characterCount() includes the final paragraph separator, hence the 1 taken off.
        int lo = 0, hi = std::max(0, doc->characterCount() - 1);
        while (lo < hi) {
          // Rounding up is needed for progress: with lo 3 and hi 4, rounding down would give 3
          // again and never end.
          const int mid = (lo + hi + 1) / 2;
          if (DocumentWidth(*cut(mid)) <= room)
            lo = mid;
          else
            hi = mid - 1;
        }
        const auto shown = cut(lo);
        elidedRich_ = shown->toHtml();
        elidedPlain_ = shown->toPlainText();
      }
    } else {
      const QFontMetrics fm(font());
      if (fm.horizontalAdvance(text()) > room) {
        elidedPlain_ = fm.elidedText(text(), Qt::ElideRight, room);
        // With no room the result may be null, which would read as "not cut".
        if (elidedPlain_.isNull()) elidedPlain_ = QStringLiteral("");
      }
    }
  }
  // QString compares null and empty as equal, so the change between whole and cut to nothing is
  // tested separately.
  if (elidedPlain_ != plainBefore || elidedPlain_.isNull() != plainBefore.isNull() || elidedRich_ != richBefore)
    update();
}

QString TLabel::ShownText() const {
  if (Elided()) return elidedPlain_;
  return IsRich() ? RichDocument(text(), font())->toPlainText() : text();
}

int TLabel::ShownWidth() const {
  // Rich text is measured as a document, since its formats can differ from the label's font.
  if (IsRich()) return DocumentWidth(*RichDocument(Elided() ? elidedRich_ : text(), font()));
  return QFontMetrics(font()).horizontalAdvance(ShownText());
}

void TLabel::paintEvent(QPaintEvent* event) {
  if (!Elided()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  drawFrame(&p);
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // Resolves left and right for right-to-left layouts before the tests below.
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  if (elidedRich_.isEmpty()) {
    style()->drawItemText(&p, r, static_cast<int>(align), palette(), isEnabled(), elidedPlain_, foregroundRole());
    return;
  }
  const auto doc = RichDocument(elidedRich_, font());
  const QSizeF size(doc->idealWidth(), doc->size().height());
  qreal x = r.left(), y = r.top();
  // QRect::right() is left + width - 1, hence the + 1: a room of 100 from 0 and a text 40 wide
  // start at 60.
  if (align & Qt::AlignRight) x = r.right() + 1 - size.width();
  else if (align & Qt::AlignHCenter) x = r.left() + (r.width() - size.width()) / 2;
  if (align & Qt::AlignBottom) y = r.bottom() + 1 - size.height();
  else if (align & Qt::AlignVCenter) y = r.top() + (r.height() - size.height()) / 2;
  p.translate(x, y);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // The document layout paints with the Text role, while SetFontColor sets WindowText, so the
  // label's colour is copied over.
  context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
  doc->documentLayout()->draw(&p, context);
}

TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent) {
  setObjectName(name);
}

void TPanel::SetOpacity(double opacity) {
  opacity_ = opacity;
  // Painting depends only on whether the opacity is above 0; 0.5 and 1.0 fill the background
  // alike.
  setAutoFillBackground(opacity > 0.0);
}

TMenuItem::TMenuItem(QObject* parent, const QString& name, const QString& caption)
    : QAction(caption, parent) {
  setObjectName(name);
}

}  // namespace tvp::ui
