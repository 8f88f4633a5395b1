// Writers and readers of the entry setting strings.
#include "editor/TVP_EntryStrings.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <limits>

#include "model/TVP_SideFiles.h"

namespace tvp {

namespace {

// Pads with zeros to at least two digits, so 3 becomes "03" and 12 stays "12". WriteRoutingString
// uses it for both ends of a track range.
QString TrackNumber(int track) { return QStringLiteral("%1").arg(track, 2, 10, QLatin1Char('0')); }

// "0", or the outputs of the mask joined by ",".
QString OutputList(TOutputMask mask) {
  QStringList outputs;
  for (int n = 1; n <= kRoutingOutputs; ++n)
    if (mask & (1u << (n - 1))) outputs << QString::number(n);
  // An empty set has to be written as "0" so that an item can silence a track whose head has
  // outputs: ReadRoutingString clears the track's row and then skips output 0.
  return outputs.isEmpty() ? QStringLiteral("0") : outputs.join(u',');
}

// The text from..to-1, empty when to is not after from.
QStringView Between(QStringView text, qsizetype from, qsizetype to) {
  // The test matters because a negative length makes mid() return everything up to the end of the
  // text.
  return to > from ? text.mid(from, to - from) : QStringView();
}

}  // namespace

// Outputs 1 and 3 sit at indexes 0 and 2 and give bits 1 and 4, so the mask is 5.
TOutputMask RoutingRowMask(const TRoutingRow& row) {
  TOutputMask mask = 0;
  for (int n = 0; n < kRoutingOutputs; ++n)
    if (row[n]) mask |= TOutputMask(1u << n);
  return mask;
}

// Walks the tracks once and merges neighbours with equal masks. Head 1 with the track masks 1, 8,
// 5, 5 gives "#1 T02:4 T03-04:1,3": track 1 equals the head and gets no item.
QString WriteRoutingString(TOutputMask head, const std::vector<TOutputMask>& trackMasks) {
  const int n = int(trackMasks.size());
  bool anyTrack = false;
  for (TOutputMask m : trackMasks) anyTrack = anyTrack || m != 0;
  if (head == 0 && !anyTrack) return {};
  QString text = QStringLiteral("#") + OutputList(head);
  for (int t = 1; t <= n;) {
    const TOutputMask mask = trackMasks[t - 1];
    if (mask == head) {
      ++t;
      continue;
    }
    // Track numbers count from 1 and the vector from 0, so trackMasks[last] is the track after
    // last. The run grows while that next track has the same mask.
    int last = t;
    while (last < n && trackMasks[last] == mask) ++last;
    text += QStringLiteral(" T") + TrackNumber(t);
    if (last > t) text += u'-' + TrackNumber(last);
    text += u':' + OutputList(mask);
    t = last + 1;
  }
  return text;
}

EConvertError::EConvertError(const QString& text)
    : std::runtime_error(QStringLiteral("\"%1\" is not a valid whole number").arg(text).toStdString()) {}

// Works in two stages: the head fills the rows, then each item replaces the rows of its tracks.
// With outputsInUse 2, "#1,3 T02:4 T05-07:0" gives output 1 to the head and the tracks without an
// item, only output 4 to track 2 and nothing to tracks 5 to 7.
bool ReadRoutingString(const QString& text, int outputsInUse, int lastTrackRow,
                       TStdTrackRouting& table, QString* badNumber) {
  table = {};
  auto fail = [&](QStringView bad) {
    if (badNumber) *badNumber = bad.toString();
    return false;
  };
  qsizetype b = 0, e = text.size();
  while (b < e && text[b] == u' ') ++b;
  while (e > b && text[e - 1] == u' ') --e;
  const QStringView routing = QStringView(text).mid(b, e - b);

  const qsizetype blank = routing.indexOf(u' ');
  const QStringView head = blank < 0 ? routing : routing.left(blank);
  // Looks for single digits anywhere in the head, so "#13" and "#1,3" mean the same. The
  // outputsInUse limit applies here only; items may name any output from 1 to 9.
  for (int n = 1; n <= kRoutingOutputs; ++n)
    table[0][n - 1] = n <= outputsInUse && head.contains(QChar(u'0' + n));
  const int lastRow = std::min(lastTrackRow, kRoutingTracks);
  for (int row = 1; row <= lastRow; ++row) table[row] = table[0];

  // A text without a blank is read as an item too; it counts only in item form.
  const QStringView rest = blank < 0 ? routing : routing.mid(blank + 1);
  for (QStringView item : rest.split(u' ')) {
    if (item.isEmpty() || (item[0] != u't' && item[0] != u'T')) continue;
    const qsizetype colon = item.indexOf(u':');
    if (colon < 0) continue;
    const qsizetype dash = item.indexOf(u'-');
    int first = 0, last = 0;
    if (dash < 0) {
      if (!TryStrToInt(Between(item, 1, colon), first)) return fail(Between(item, 1, colon));
      // A single track 0 is skipped, while a range starting at 0 is cut to start at track 1:
      // "T00-03:2" sets tracks 1 to 3.
      if (first <= 0) continue;
      last = first;
    } else {
      if (!TryStrToInt(Between(item, 1, dash), first)) return fail(Between(item, 1, dash));
      if (!TryStrToInt(Between(item, dash + 1, colon), last))
        return fail(Between(item, dash + 1, colon));
      if (first <= 0) first = 1;
      if (last < first) continue;
    }
    first = std::max(first, 1);
    // For a single track above 64 this leaves last below first, so the row loops do nothing. Its
    // output numbers are still read, and a bad one still ends the reading.
    last = std::min(last, kRoutingTracks);
    // Clearing first makes an item replace the head's outputs instead of adding to them; of two
    // items for the same track, the later one wins.
    for (int t = first; t <= last; ++t) table[t] = {};
    for (QStringView number : item.mid(colon + 1).split(u',')) {
      int output = 0;
      if (!TryStrToInt(number, output)) return fail(number);
      if (output < 1 || output > kRoutingOutputs) continue;
      for (int t = first; t <= last; ++t) table[t][output - 1] = true;
    }
  }
  return true;
}

// 2.5 gives 2 and 3.5 gives 4. Results outside the range of int are clamped, because converting
// them would be undefined behaviour.
int RoundHalfEven(double value) {
  const double r = std::nearbyint(value);  // the default rounding mode: halves to even
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // ends here and gives the lowest int.
  if (!(r >= double(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
  if (r > double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(r);
}

bool ReadMidiTempo(const QString& text, int& offset) {
  offset = 0;
  if (text.isEmpty()) return true;
  if (TryStrToInt(text, offset)) return true;
  offset = 0;
  return false;
}

QString WriteMidiTempo(int chosenTempo, int fileTempo) {
  // Subtracts in 64 bits so that two int values far apart cannot overflow.
  return QString::number(int64_t(chosenTempo) - fileTempo);
}

// "-3:120,500" gives offset -3 and BPM 120.5. An unreadable offset counts as 0 and the BPM is
// kept, whereas an unusable BPM discards both.
TAudioTempo ReadAudioTempo(const QString& text) {
  const QString t = text.trimmed();
  const qsizetype colon = t.indexOf(u':');
  if (t.isEmpty() || t == QLatin1String("0") || colon < 0) return {};
  TAudioTempo tempo;
  if (!TryStrToInt(QStringView(t).left(colon), tempo.Offset)) tempo.Offset = 0;
  // The decimal separator of the system that wrote the list: "," or ".".
  static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+[.,]?\\d*|[.,]\\d+)$"));
  const QString bpmText = t.mid(colon + 1).trimmed();
  if (!decimal.match(bpmText).hasMatch()) return {};
  QString normal = bpmText;
  normal.replace(u',', u'.');
  bool ok = false;
  tempo.Bpm = normal.toDouble(&ok);
  if (!ok || !std::isfinite(tempo.Bpm) || tempo.Bpm <= 0) return {};
  return tempo;
}

QString FormatBpm(double bpm) {
  // Formats the absolute value so that the padding zero lands before the digits and not before a
  // sign: 5.5 becomes "05.500".
  QString digits = QString::number(std::fabs(bpm), 'f', 3);
  if (digits.indexOf(u'.') < 2) digits.prepend(u'0');
  // A negative value that rounds to zero gets no sign, so -0.0001 is written as "00.000".
  return (bpm < 0 && digits != QLatin1String("00.000") ? QStringLiteral("-") : QString()) + digits;
}

QString WriteAudioTempoOffset(int offset, double bpm) {
  return QString::number(offset) + u':' + FormatBpm(bpm);
}

QString WriteAudioTempo(int chosenTempo, double bpm) {
  // Tempo 125 for a song of 120.4 BPM gives 4.6, rounded to 5, and the text "5:120.400"; tempo 120
  // gives offset 0.
  const int offset = chosenTempo == RoundHalfEven(bpm) ? 0 : RoundHalfEven(chosenTempo - bpm);
  return WriteAudioTempoOffset(offset, bpm);
}

int ReadTranspose(const QString& text, bool* ok) {
  int value = 0;
  const bool read = text.isEmpty() || TryStrToInt(text, value);
  if (ok) *ok = read;
  return read ? value : 0;
}

QString WriteTranspose(int semitones) {
  return semitones > 0 ? u'+' + QString::number(semitones) : QString::number(semitones);
}

int ReadTranspIT(const QString& text) {
  if (text.isEmpty()) return 1;
  const QChar c = text[0];
  return (c >= u'2' && c <= u'4') ? c.unicode() - u'0' : 1;
}

QString WriteTranspIT(int mode) {
  return QString::number(mode >= 1 && mode <= 4 ? mode : 1);
}

// All five slots are written even when empty, and the loop mark has no separator after it. With
// the mark and only cue 2 set to name A and position 10, the text is
// "LCP1=-;CP2=A,10;CP3=-;CP4=-;CP5=-".
QString WriteLoopStr(bool loopMark, const std::array<std::optional<TCuePoint>, 5>& cues) {
  QStringList parts;
  for (int n = 1; n <= 5; ++n) {
    const auto& cue = cues[n - 1];
    const QString key = QStringLiteral("CP%1=").arg(n);
    parts << (cue ? key + cue->Name + u',' + cue->Position : key + u'-');
  }
  return (loopMark ? QStringLiteral("L") : QString()) + parts.join(u';');
}

}  // namespace tvp
