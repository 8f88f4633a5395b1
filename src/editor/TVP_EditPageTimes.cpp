// The song-entry editor's page-time grid: bar positions and times checked,
// padded and kept in ascending order without gaps.
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "model/TVP_SideFiles.h"
#include "model/TVP_TimeZones.h"
#include "platform/ui/Messages.h"

namespace {

// A part of a position text as a whole number: decimal digits with an optional
// "+" (blanks around it ignored). Anything else counts as 0, a minus sign too,
// so a negative number never passes a check. A number too large for 32 bits
// stays at the largest value, so the limits refuse it.
int PartValue(QStringView part) {
  part = part.trimmed();
  if (part.startsWith(u'+')) part = part.mid(1);
  if (part.isEmpty()) return 0;
  qint64 v = 0;
  for (const QChar c : part) {
    if (c < u'0' || c > u'9') return 0;
    v = std::min<qint64>(v * 10 + (c.unicode() - u'0'), INT_MAX);
  }
  return static_cast<int>(v);
}

struct TBarParts {
  int Measure = 0;
  int Beat = 1;
  int Ticks = 0;
};

// "measure[.beat[.ticks]]": without a dot the beat is 1 and the ticks 0.
TBarParts ParseBarText(const QString& text) {
  TBarParts p;
  const qsizetype dot = text.indexOf(u'.');
  if (dot < 0) {
    p.Measure = PartValue(text);
    return p;
  }
  p.Measure = PartValue(QStringView(text).left(dot));
  const QStringView rest = QStringView(text).mid(dot + 1);
  const qsizetype dot2 = rest.indexOf(u'.');
  p.Beat = PartValue(dot2 < 0 ? rest : rest.left(dot2));
  p.Ticks = dot2 < 0 ? 0 : PartValue(rest.mid(dot2 + 1));
  return p;
}

QString Padded(qint64 value, int width) { return QString::number(value).rightJustified(width, u'0'); }

// The digits of measure, beat (2 digits) and ticks (tickDigits) read as one
// number; -1 when they do not convert.
qint64 BarNumber(int measure, int beat, int ticks, int tickDigits) {
  bool ok = false;
  const qint64 v = (QString::number(measure) + Padded(beat, 2) + Padded(ticks, tickDigits)).toLongLong(&ok);
  return ok ? v : -1;
}

bool IsErrorCode(const QString& s) {
  return s == QLatin1String("-1") || s == QLatin1String("-2") || s == QLatin1String("-3");
}

// The grid's cell editor: a plain text field; its creation marks the start of
// an edit.
class TPageTimeDelegate : public QStyledItemDelegate {
 public:
  explicit TPageTimeDelegate(TEditForm* form) : QStyledItemDelegate(form), form_(form) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    form_->SG_ScrollTimesGetCellEditorType(index.column(), index.row());
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
  }

 private:
  TEditForm* form_;
};

}  // namespace

void TEditForm::WirePageTimeGrid() {
  auto* delegate = new TPageTimeDelegate(this);
  SG_ScrollTimes->setItemDelegate(delegate);
  // The check runs once the editor is gone, so its message box does not
  // interrupt the view while it closes the editor.
  connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          try {
            SG_ScrollTimesCellEditDone();
          } catch (const std::exception& err) {
            tvp::ui::ShowMessage(QString::fromStdString(err.what()));
          }
        },
        Qt::QueuedConnection);
  });
}

void TEditForm::NormalizeBarPosition_FindZone(const QString& text) {
  QString digits = text;
  digits.remove(u'.');
  bool ok = false;
  const qint64 p = digits.toLongLong(&ok);
  if (!ok || TimeZone.empty()) {
    YUVO_Scroll_TimeZoneIndex = 0;
    return;
  }
  auto key = [this](const TTimeZone& z) { return BarNumber(z.Measure, z.Beat, z.Ticks, MTB_Length); };
  YUVO_Scroll_TimeZoneIndex = static_cast<int>(TimeZone.size()) - 1;
  for (size_t i = 0; i + 1 < TimeZone.size(); ++i) {
    if (key(TimeZone[i]) <= p && p < key(TimeZone[i + 1])) {
      YUVO_Scroll_TimeZoneIndex = static_cast<int>(i);
      return;
    }
  }
}

QString TEditForm::NormalizeBarPosition(const QString& text) {
  if (text.isEmpty()) return {};
  // Without the zones of a read file there is nothing to check against.
  if (TimeZone.empty()) return text;
  TBarParts p = ParseBarText(text);
  if (p.Measure > TimeZone.back().Measure) return QStringLiteral("-1");
  if (p.Measure == 0) p.Measure = 1;
  NormalizeBarPosition_FindZone(QString::number(p.Measure) + QStringLiteral(".01.") + QString(MTB_Length, u'0'));
  const TTimeZone& zone = TimeZone[static_cast<size_t>(YUVO_Scroll_TimeZoneIndex)];
  if (p.Beat == 0) p.Beat = 1;
  if (p.Beat > zone.TS_Numerator) return QStringLiteral("-2");
  YUVO_Scroll_Divisor = tvp::model::TickLimitDivisor(zone.TS_Denominator);
  if (p.Ticks > MidiTimeBase / YUVO_Scroll_Divisor) return QStringLiteral("-3");
  return (QString::number(p.Measure) + u'.' + Padded(p.Beat, 2) + u'.' + Padded(p.Ticks, MTB_Length))
      .rightJustified(MTC_Length, u'0');
}

qint64 TEditForm::SG_ScrollTimesCellEditDone_BarToNumber(const QString& text) const {
  const TBarParts p = ParseBarText(text);
  return BarNumber(p.Measure, p.Beat, p.Ticks, MTB_Length);
}

QString TEditForm::NormalizeTimePosition(const QString& text) const {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  int minutes = 0;
  QStringView rest(t);
  const qsizetype colon = t.indexOf(u':');
  if (colon >= 0) {
    minutes = PartValue(rest.left(colon));
    rest = rest.mid(colon + 1);
  }
  const qsizetype dot = rest.indexOf(u'.');
  const int seconds = PartValue(dot < 0 ? rest : rest.left(dot));
  const int ms = dot < 0 ? 0 : PartValue(rest.mid(dot + 1));
  if (minutes > 99) return QStringLiteral("-1");
  if (seconds > 59) return QStringLiteral("-2");
  if (ms > 999) return QStringLiteral("-3");
  return Padded(minutes, 2) + u':' + Padded(seconds, 2) + u'.' + Padded(ms, 3);
}

void TEditForm::ShowPositionMessage(const QString& code, bool bar) {
  const bool de = Main().GermanLanguage;
  const int c = -code.toInt();
  QString limit;
  const char* what[2][3] = {{"Minute", "Sekunde", "MiliSekunde"}, {"Takt", "Schlag", "Ticks"}};
  const char* whatEn[2][3] = {{"Minutes", "seconds", "mili second"}, {"measures", "beats", "ticks"}};
  if (bar) {
    // The codes come from the last check, which set the zone and the divisor.
    if (c == 1) limit = QString::number(TimeZone.back().Measure);
    if (c == 2) limit = QString::number(TimeZone[static_cast<size_t>(YUVO_Scroll_TimeZoneIndex)].TS_Numerator);
    if (c == 3) limit = QString::number(MidiTimeBase / YUVO_Scroll_Divisor);
  } else {
    limit = QLatin1String(c == 1 ? "99" : c == 2 ? "59" : "999");
  }
  // The English minutes message carries a stray accent before its line break.
  const QString tail = !de && !bar && c == 1 ? QStringLiteral("´") : QString();
  const QString text =
      de ? QStringLiteral("Position ungültig: %1 darf nicht grösser als %2 sein.\rBitte erneut eingeben!")
               .arg(QLatin1String(what[bar][c - 1]), limit)
         : QStringLiteral("Position not valid: %1 greater than %2 are not allowed.%3\rPlease enter again!")
               .arg(QLatin1String(whatEn[bar][c - 1]), limit, tail);
  tvp::ui::ShowMessage(text);
}

void TEditForm::SG_ScrollTimesGetCellEditorType(int col, int row) {
  if (col != 1 || row == 0) return;
  EditMarkerOnRow = row;
  const QTableWidgetItem* item = SG_ScrollTimes->item(row, 1);
  EditMarkerPrev = item ? item->text() : QString();
}

void TEditForm::SG_ScrollTimesCellEditDone() {
  const int row = EditMarkerOnRow;
  if (row < 1 || row >= SG_ScrollTimes->rowCount()) return;
  EditMarkerOnRow = 0;
  auto cell = [this](int r) {
    if (!SG_ScrollTimes->item(r, 1)) SG_ScrollTimes->setItem(r, 1, new QTableWidgetItem);
    return SG_ScrollTimes->item(r, 1);
  };
  auto filled = [&cell](int r) { return !cell(r)->text().trimmed().isEmpty(); };
  const QString text = cell(row)->text();
  if (text == EditMarkerPrev || text.isEmpty()) return;

  const TPageTimeKind kind = PageTimeKind();
  const bool bar = kind == TPageTimeKind::Bars;
  const QString position = kind == TPageTimeKind::AsTyped ? text
                           : bar                          ? NormalizeBarPosition(text)
                                                          : NormalizeTimePosition(text);
  if (IsErrorCode(position)) {
    cell(row)->setText(EditMarkerPrev);
    ShowPositionMessage(position, bar);
    return;
  }
  if (position.isEmpty()) {
    cell(row)->setText(QString());
    return;
  }
  // No gaps: a position below empty rows moves up to the first free row.
  int target = row;
  if (row > 1 && !filled(row - 1)) {
    target = 1;
    for (int k = row - 1; k >= 1; --k) {
      if (filled(k)) {
        target = k + 1;
        break;
      }
    }
  }
  cell(target)->setText(position);
  if (target != row) cell(row)->setText(QString());

  // Ascending: the position must come after the nearest filled row above.
  // Texts kept as typed have no order to compare.
  if (target > 1 && kind != TPageTimeKind::AsTyped) {
    const QString above = cell(target - 1)->text();
    auto number = [this, bar](const QString& t) {
      return bar ? SG_ScrollTimesCellEditDone_BarToNumber(t) : qint64{tvp::TimeTextToMilliseconds(t)};
    };
    const qint64 a = number(above);
    const qint64 b = number(position);
    if (a != -1 && b != -1 && a >= b) {
      tvp::ui::ShowMessage((Main().GermanLanguage ? QStringLiteral("Position muss größer sein als ")
                                                  : QStringLiteral("Position should be greater than ")) +
                           above);
      if (target != row) cell(target)->setText(QString());
      cell(row)->setText(EditMarkerPrev);
    }
  }
}

TEditForm::TPageTimeKind TEditForm::PageTimeKind() const {
  if (MidiFileLoaded) return TPageTimeKind::Bars;
  const QString file = E_FileName->text().trimmed();
  const qsizetype dot = file.lastIndexOf(u'.');
  return dot >= 0 && file.mid(dot).toLower() == QLatin1String(".mid") ? TPageTimeKind::AsTyped : TPageTimeKind::Times;
}

QString TEditForm::PagePositionForFile(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return t;
  QString position;
  switch (PageTimeKind()) {
    case TPageTimeKind::AsTyped:
      return t;
    case TPageTimeKind::Bars:
      if (t.size() == MTC_Length) return t;
      position = NormalizeBarPosition(t);
      break;
    case TPageTimeKind::Times:
      if (t.size() == 9) return t;
      position = NormalizeTimePosition(t);
      break;
  }
  // A position the song cannot hold keeps its text; an error code never goes
  // into the file.
  return position.isEmpty() || IsErrorCode(position) ? t : position;
}
