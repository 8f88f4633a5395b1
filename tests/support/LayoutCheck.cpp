// Layout checks by the fonts' metrics.
#include "support/LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QRegularExpression>
#include <QTextBlock>
#include <cmath>

#include "platform/ui/Controls.h"
#include "playback/TVP_Mixer.h"

namespace tvp::test {
namespace {

// Measures the widgets below a window and collects one text per fault. LayoutFaults walks each
// visible parent, and CheckCaption hands every shown control to the check for its class; these
// checks compare font metrics with the room the control has and append to the caller's list.
// UnreadableCaptions works on a rendered image of the window instead, and HiddenLineStarts on the
// caret positions of a text view. Nothing is kept between calls.
bool IsCaptioned(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w);
}

// Controls that show what they hold only when they are whole.
bool IsContainer(const QWidget* w) {
  return qobject_cast<const QGroupBox*>(w) || qobject_cast<const QAbstractScrollArea*>(w);
}

// The part of `w` that its ancestors up to `top` leave to be seen, in top's coordinates.
QRect SeenRect(const QWidget* w, const QWidget* top) {
  // `top` must be an ancestor of `w`, since mapTo needs one. A child 100 px wide at x = 80 in a
  // parent 150 px wide is seen for 70 px; an empty result means it is clipped away entirely.
  QRect seen(w->mapTo(top, QPoint(0, 0)), w->size());
  for (const QWidget* a = w->parentWidget(); a && a != top; a = a->parentWidget())
    seen &= QRect(a->mapTo(top, QPoint(0, 0)), a->size());
  return seen & top->rect();
}

// Line feeds show as a bar, so each fault stays on one line.
QString Quoted(const QString& text) { return QLatin1Char('"') + QString(text).replace(QLatin1Char('\n'), QLatin1Char('|')) + QLatin1Char('"'); }

// The lines of `text` (split at line feeds) in `font` against the room a control gives them.
void CheckLines(const QWidget* w, const QFont& font, const QString& text, QSize room, QStringList& faults) {
  const QFontMetrics fm(font);
  const QStringList lines = text.split(QLatin1Char('\n'));
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
  // The first line takes the font's height, each further one the line spacing: with height 15 and
  // spacing 17, three lines need 15 + 2 * 17 = 49 px.
  const int high = fm.height() + static_cast<int>(lines.size() - 1) * fm.lineSpacing();
  if (widest > room.width() || high > room.height())
    faults << QStringLiteral("%1: %2 needs %3x%4 px, has %5x%6")
                  .arg(WidgetName(w), Quoted(text))
                  .arg(widest).arg(high).arg(room.width()).arg(room.height());
}

void CheckLabel(const QLabel* l, QStringList& faults) {
  QSize room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin()).size();
  // Our labels paint what they show themselves: a text cut with "…" where it
  // is too wide, a rich text measured as laid out.
  const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
  if (const auto* t = qobject_cast<const tvp::ui::TLabel*>(l);
      t && (t->Elided() || rich) && !t->wordWrap() && !t->ShownText().isEmpty()) {
    const QFontMetrics fm(t->font());
    if (t->ShownWidth() > room.width() || fm.height() > room.height())
      faults << QStringLiteral("%1: %2 needs %3x%4 px, has %5x%6")
                    .arg(WidgetName(t), Quoted(t->ShownText()))
                    .arg(t->ShownWidth()).arg(fm.height()).arg(room.width()).arg(room.height());
    // Labels measured by what they paint end here; the checks below would measure the full text,
    // which an elided label does not show.
    return;
  }
  const QString text = l->text();
  // The source of a rich text holds its tags, so its width would say nothing of what is drawn.
  if (text.isEmpty() || rich) return;
  const QFontMetrics fm(l->font());
  // The text runs along the label's height: a label of 20x100 px gives it a room of 100x20.
  if (dynamic_cast<const TRotatedLabel*>(l)) room.transpose();  // it draws its text upwards
  if (l->wordWrap()) {
    // Word wrap breaks only between words, so one that is too wide sticks out even where the
    // height suffices.
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
      if (fm.horizontalAdvance(word) > room.width())
        faults << QStringLiteral("%1: the word %2 is wider than the label").arg(WidgetName(l), Quoted(word));
    // The rectangle has the label's width but practically unlimited height, so the result is the
    // height the wrapped text really takes.
    const int need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text).height();
    if (need > room.height())
      faults << QStringLiteral("%1: %2 needs %3 px of height, has %4").arg(WidgetName(l), Quoted(text)).arg(need).arg(room.height());
    return;
  }
  CheckLines(l, l->font(), text, room, faults);
}

void CheckPushButton(const QPushButton* b, QStringList& faults) {
  QString text = b->text();
  // A mnemonic's ampersand is not drawn and must not count as width.
  text.remove(QLatin1Char('&'));
  if (text.isEmpty()) return;
  CheckLines(b, b->font(), text, tvp::ui::CaptionRect(b).size(), faults);
}

// The size hint covers the indicator and the style's spacing as well as the text, so it is
// compared with the whole widget.
void CheckBySizeHint(const QWidget* w, const QString& text, QStringList& faults) {
  const QSize need = w->sizeHint();
  if (w->width() < need.width() || w->height() < need.height())
    faults << QStringLiteral("%1: %2 needs %3x%4 px, has %5x%6")
                  .arg(WidgetName(w), Quoted(text))
                  .arg(need.width()).arg(need.height()).arg(w->width()).arg(w->height());
}

void CheckCombo(const QComboBox* c, QStringList& faults) {
  if (c->height() < c->minimumSizeHint().height())
    faults << QStringLiteral("%1: %2 px high, needs %3").arg(WidgetName(c)).arg(c->height()).arg(c->minimumSizeHint().height());
  const QString text = c->currentText();
  if (text.isEmpty()) return;
  QStyleOptionComboBox opt;
  // The edit field's place depends on the style, the frame and whether the box is editable, so the
  // option must carry the box's own state before the style is asked.
  opt.initFrom(c);
  opt.editable = c->isEditable();
  opt.currentText = text;
  opt.frame = c->hasFrame();
  const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
  const int w = QFontMetrics(c->font()).horizontalAdvance(text);
  if (w > room.width())
    faults << QStringLiteral("%1: %2 needs %3 px, the box shows %4").arg(WidgetName(c), Quoted(text)).arg(w).arg(room.width());
}

// Controls of other classes, such as tool buttons, scroll areas and sliders, pass through
// unmeasured. A label showing a pixmap has no caption to check.
void CheckCaption(const QWidget* w, QStringList& faults) {
  if (const auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->pixmap().isNull()) CheckLabel(l, faults);
  } else if (const auto* b = qobject_cast<const QPushButton*>(w)) {
    CheckPushButton(b, faults);
  } else if (const auto* c = qobject_cast<const QCheckBox*>(w)) {
    CheckBySizeHint(c, c->text(), faults);
  } else if (const auto* r = qobject_cast<const QRadioButton*>(w)) {
    CheckBySizeHint(r, r->text(), faults);
  } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
    CheckCombo(c, faults);
  } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
    // The title needs 16 px beyond its text: one 84 px wide needs 100, so a box of 99 px is a
    // fault.
    const int need = QFontMetrics(g->font()).horizontalAdvance(g->title()) + 16;
    if (!g->title().isEmpty() && need > g->width())
      faults << QStringLiteral("%1: the title %2 needs %3 px, has %4").arg(WidgetName(g), Quoted(g->title())).arg(need).arg(g->width());
  } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
    // A spin box is not itself among the controls LayoutFaults checks; it is reached here through
    // its editor, which is its child.
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(e->parentWidget())) {
      // A spin box's editor is the frameless field its style leaves: the box
      // needs its own height, the field the height of its font.
      const int text = QFontMetrics(e->font()).height();
      if (spin->height() < spin->minimumSizeHint().height() || e->contentsRect().height() < text)
        faults << QStringLiteral("%1: %2 px high, needs %3 (its field %4 px, needs %5)")
                      .arg(WidgetName(spin)).arg(spin->height()).arg(spin->minimumSizeHint().height())
                      .arg(e->contentsRect().height()).arg(text);
    } else if (e->height() < e->minimumSizeHint().height()) {
      faults << QStringLiteral("%1: %2 px high, needs %3").arg(WidgetName(e)).arg(e->height()).arg(e->minimumSizeHint().height());
    }
  }
}

// Relative luminance from 0 for black to 1 for white: each channel is made linear first, then
// weighted by the eye's sensitivity to it.
double Luminance(QRgb c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the colours does not matter. Equal colours give 1, black and white (1 + 0.05) / (0
// + 0.05) = 21.
double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

QString WidgetName(const QWidget* w) {
  if (!w->objectName().isEmpty()) return w->objectName();
  const QWidget* p = w->parentWidget();
  // Climbs until an ancestor has an object name, giving for example "QLabel in panel".
  return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" in ") +
         (p ? WidgetName(p) : QStringLiteral("nothing"));
}

QStringList LayoutFaults(QWidget* top, const QList<const QWidget*>& mayOverhang) {
  QStringList faults;
  QList<QWidget*> parents = top->findChildren<QWidget*>();
  // findChildren leaves out `top` itself, whose direct children must be checked too.
  parents.prepend(top);
  for (QWidget* parent : parents) {
    if (parent != top && !parent->isVisibleTo(top)) continue;
    QList<QWidget*> shown;
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      // Child windows are placed on their own and are not clipped by the parent, so they do not
      // belong to its layout.
      if (!w || w->isWindow() || !w->isVisibleTo(top) ||
          !(IsCaptioned(w) || IsContainer(w) || qobject_cast<const QSlider*>(w)))
        continue;
      const QRect seen = SeenRect(w, top);
      if (seen.isEmpty()) continue;  // clipped away: not on the screen
      // A slider drawn over a caption hides it as much as a label does.
      if (IsCaptioned(w) || qobject_cast<const QSlider*>(w)) shown << w;
      // An allowed overhang is spared only this fault; its caption and overlaps are still checked.
      if (seen.size() != w->size() && !mayOverhang.contains(w))
        faults << QStringLiteral("%1: cut by its parent (%2x%3 of %4x%5 shown)")
                      .arg(WidgetName(w)).arg(seen.width()).arg(seen.height()).arg(w->width()).arg(w->height());
      CheckCaption(w, faults);
    }
    // Siblings share one coordinate system, so their geometries compare directly. Containers are
    // not in the list, so a label lying on a sibling group box is no overlap; nor are controls
    // that merely touch.
    for (int i = 0; i < shown.size(); ++i)
      for (int j = i + 1; j < shown.size(); ++j)
        if (shown[i]->geometry().intersects(shown[j]->geometry()))
          faults << QStringLiteral("%1 and %2 overlap").arg(WidgetName(shown[i]), WidgetName(shown[j]));
  }
  return faults;
}

QStringList UnreadableCaptions(QWidget* top) {
  QStringList faults;
  const QImage image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // On a high-density screen the image has more pixels than the widget has units: a window 200
  // wide grabbed at 400 gives 2.0.
  const double scale = top->width() > 0 ? double(image.width()) / top->width() : 1.0;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    const auto* b = qobject_cast<const QPushButton*>(w);
    const auto* l = qobject_cast<const QLabel*>(w);
    if (!(b || (l && l->pixmap().isNull() && l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text()))))
      continue;
    const QString text = b ? b->text() : l->text();
    if (!w->isVisibleTo(top) || !w->isEnabled() || text.trimmed().isEmpty()) continue;
    const QRect seen = SeenRect(w, top);
    // A partly clipped control is skipped; LayoutFaults deals with cuts.
    if (seen.size() != w->size()) continue;
    const QRect inner(QPoint(int(seen.left() * scale), int(seen.top() * scale)),
                      QPoint(int(seen.right() * scale), int(seen.bottom() * scale)));
    // Inside a button's frame; a label has none.
    const QRect area = (b ? inner.adjusted(3, 3, -3, -3) : inner) & image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    if (counts.isEmpty()) continue;
    // The most frequent colour is taken as the face, as a caption's strokes cover less than its
    // ground.
    QRgb face = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      if (it.value() > most) {
        most = it.value();
        face = it.key();
      }
    // The caption is what stands out most from the face.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) best = std::max(best, Contrast(it.key(), face));
    // A caption of #AAAAAA on white reaches about 2.32 and is reported; one that paints nothing
    // stays at 1.0 and is reported too.
    if (best < 2.5)
      faults << QStringLiteral("%1: caption %2 has a contrast of %3 to its face")
                    .arg(WidgetName(w), Quoted(text)).arg(best, 0, 'f', 2);
  }
  return faults;
}

QStringList HiddenLineStarts(const QPlainTextEdit* memo, const QWidget* clip) {
  QStringList faults;
  const QWidget* view = memo->viewport();
  // Starts at the block at the view's top edge and goes down to the first one that begins below
  // the view.
  for (QTextBlock block = memo->cursorForPosition(QPoint(0, 0)).block(); block.isValid(); block = block.next()) {
    const QRect caret = memo->cursorRect(QTextCursor(block));
    if (caret.top() >= view->height()) break;
    if (block.text().trimmed().isEmpty()) continue;
    // The caret is in viewport coordinates; `clip` must be an ancestor of the viewport for the
    // mapping.
    const int x = view->mapTo(clip, caret.topLeft()).x();
    const int first = QFontMetrics(memo->font()).horizontalAdvance(block.text().at(0));
    // The whole first character must fit: at x = 395 with a width of 8 it ends at 403, a fault in
    // a clip 400 wide.
    if (x < 0 || x + first > clip->width())
      faults << QStringLiteral("%1: line %2 %3 starts at x = %4 of %5")
                    .arg(WidgetName(memo)).arg(block.blockNumber()).arg(Quoted(block.text())).arg(x).arg(WidgetName(clip));
  }
  return faults;
}

}  // namespace tvp::test
