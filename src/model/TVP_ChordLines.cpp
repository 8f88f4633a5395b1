// Chord lines over lyric lines, filler lines and chord-only marks.
#include "model/TVP_ChordLines.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "model/TVP_TimeZones.h"
#include "model/TVP_XFChords.h"

namespace tvp::model {
namespace {

const QString kBreak = QString(QChar(13));
const QString kChordOnlyMark = QStringLiteral("xxxx ");
// Bounds for broken files whose song length in beats is absurd: past them a
// song gets no filler lines and no further bar-line copies.
constexpr size_t kMaxFillerItems = 200000;
constexpr size_t kMaxBarCopies = 100000;
constexpr int32_t kClosingDistance = 100000;

struct TEntry {
  QString Text;
  QString Chord;        // the chord field written into the chord line
  QStringList Chords;   // chords attached to a chord-only mark
  int32_t Tick = 0;
  bool AfterGap = false;  // follows an instrumental gap
  bool Mark = false;      // a chord-only mark
  bool XInsert = false;   // a held syllable that got filler lines
  bool IsBreak() const { return IsLineBreakText(Text); }
};

struct TMeter {
  int beat;       // ticks of one beat
  int numerator;
};

TMeter MeterAt(const TTimeZones& zones, int32_t tick) {
  const int z = ZoneByTick(zones, tick);
  int den = 4, num = 4;
  if (z >= 0) {
    den = zones.TimeZone[static_cast<size_t>(z)].TS_Denominator;
    num = zones.TimeZone[static_cast<size_t>(z)].TS_Numerator;
  }
  const int tb = zones.MidiTimeBase;
  return {std::max(1, den == 4 ? tb : tb / 2), num > 0 ? num : 4};
}

void AddChord(QString& field, const QString& chord) {
  if (chord.isEmpty()) return;
  if (!field.isEmpty() && !field.endsWith(QLatin1Char(' '))) field += QLatin1Char(' ');
  field += chord;
}

void AddTrailingSpace(QString& text) {
  if (!text.endsWith(QLatin1Char(' '))) text += QLatin1Char(' ');
}

TEntry Filler(const QString& text, int32_t tick) {
  TEntry e;
  e.Text = text;
  e.Tick = tick;
  return e;
}

// Filler lines for the held syllables: one "**** " per beat, one line per
// measure, from beat 1 of the measure after the syllable (never before measure
// 3) to half a beat before the next syllable or the song's end.
std::vector<TEntry> FillerLines(const TSongModel& song, const TTimeZones& zones, const AHyphens& items, int count,
                                const std::vector<bool>& held) {
  std::vector<TEntry> out;
  for (int k = 0; k < count && out.size() <= kMaxFillerItems; ++k) {
    if (!held[static_cast<size_t>(k)]) continue;
    const THyphens& syllable = items[static_cast<size_t>(k)];
    const int measure = MeasureOfPosition(zones, syllable.TickPosition);
    const int m = measure + 1 < 3 ? measure + 2 : measure + 1;
    const int32_t start = MeasureBeatTickToPosition(zones, song.MaxSongPosition, m, 1, 0);
    if (start < 0) continue;
    if (!IsLineBreakText(syllable.Text)) out.push_back(Filler(kBreak, start - 4));
    const int beat = MeterAt(zones, start).beat;
    const int64_t next = static_cast<size_t>(k) + 1 < items.size() ? items[static_cast<size_t>(k) + 1].TickPosition
                                                                   : int64_t(song.MaxSongPosition) + kClosingDistance;
    const int64_t limit = std::min<int64_t>(next, song.MaxSongPosition) - beat / 2;
    int64_t pos = start;
    int lastMeasure = MeasureOfPosition(zones, start);
    for (bool first = true; pos < limit && out.size() <= kMaxFillerItems; first = false, pos += beat) {
      if (!first) {
        const int mm = MeasureOfPosition(zones, static_cast<int32_t>(pos));
        if (mm != lastMeasure) out.push_back(Filler(kBreak, static_cast<int32_t>(pos - beat + 4)));
        lastMeasure = mm;
      }
      out.push_back(Filler(InstrumentalChordMarker, static_cast<int32_t>(pos)));
    }
    if (!out.empty() && !out.back().IsBreak()) out.push_back(Filler(kBreak, static_cast<int32_t>(pos - beat + 4)));
  }
  if (out.size() > kMaxFillerItems || out.size() <= 2) out.clear();
  return out;
}

// The syllables and filler items by tick (a syllable first on equal ticks),
// closed by a line break at MaxSongPosition, each marked when it follows an
// instrumental gap.
std::vector<TEntry> Merge(const TSongModel& song, const TTimeZones& zones, const AHyphens& syllables, int count,
                          const std::vector<bool>& held, std::vector<TEntry> fillers) {
  std::vector<TEntry> merged;
  merged.reserve(static_cast<size_t>(count) + fillers.size() + 1);
  size_t f = 0;
  for (int k = 0; k < count; ++k) {
    const THyphens& h = syllables[static_cast<size_t>(k)];
    while (f < fillers.size() && fillers[f].Tick < h.TickPosition) merged.push_back(std::move(fillers[f++]));
    TEntry e;
    e.Text = h.Text;
    e.Tick = h.TickPosition;
    e.XInsert = held[static_cast<size_t>(k)];
    merged.push_back(std::move(e));
  }
  while (f < fillers.size()) merged.push_back(std::move(fillers[f++]));
  merged.push_back(Filler(kBreak, song.MaxSongPosition));
  int32_t previous = 0;
  for (TEntry& e : merged) {
    e.AfterGap = int64_t(e.Tick) - previous > InstrumentalGapTicks(zones, e.Tick);
    previous = e.Tick;
  }
  return merged;
}

// The largest tick of the entries up to each one. The first entry past a tick
// is the first whose running largest tick is past it, so bisection finds it
// even where the ticks do not rise. Refresh recomputes from `from` after the
// entries from..changedTo changed, and stops where the old values hold again.
class TRunningMaxTicks {
 public:
  explicit TRunningMaxTicks(const std::vector<TEntry>& merged) : merged_(merged), max_(merged.size()) {
    Refresh(0, merged.size());
  }
  size_t FirstPast(int64_t tick) const {
    return static_cast<size_t>(std::upper_bound(max_.begin(), max_.end(), tick) - max_.begin());
  }
  void Inserted(size_t at) { max_.insert(max_.begin() + static_cast<std::ptrdiff_t>(at), 0); }
  void Refresh(size_t from, size_t changedTo) {
    for (size_t i = from; i < merged_.size(); ++i) {
      const int32_t v = i > 0 ? std::max(max_[i - 1], merged_[i].Tick) : merged_[i].Tick;
      if (i > changedTo && v == max_[i]) break;
      max_[i] = v;
    }
  }

 private:
  const std::vector<TEntry>& merged_;
  std::vector<int32_t> max_;
};

// Chords far from every syllable after an instrumental gap get a mark of their own.
void InsertChordOnlyMarks(TSongModel& song, const TTimeZones& zones, std::vector<TEntry>& merged) {
  const int tb = song.MidiTimeBase;
  const int chords = std::min<int>(song.ChordsArrayElements, static_cast<int>(song.ChordsArray.size()));
  TRunningMaxTicks maxTicks(merged);
  for (int ci = 0; ci < chords; ++ci) {
    THyphenArr& chord = song.ChordsArray[static_cast<size_t>(ci)];
    const int64_t tick = chord.SongPosition;
    // The first entry whose tick less the chord offset lies past the chord.
    const size_t j = maxTicks.FirstPast(tick + song.ChordsOffset);
    if (j == merged.size() || !merged[j].AfterGap) continue;
    if (std::llabs(merged[j].Tick - tick) <= tb) continue;
    size_t before = j;
    while (before > 0 && merged[before - 1].IsBreak()) --before;
    if (before > 0 && std::llabs(tick - merged[before - 1].Tick) <= tb) continue;

    chord.Text = kChordOnlyMark;
    TEntry mark;
    mark.Text = kChordOnlyMark;
    mark.Mark = true;
    mark.Tick = static_cast<int32_t>(tick + song.ChordsOffset);
    const std::optional<int32_t> snap = SnapToBeat(mark.Tick, tb);
    if (snap && OnFirstBeat(zones, mark.Tick + *snap)) mark.Chord = QStringLiteral("| ");
    merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(j), std::move(mark));
    maxTicks.Inserted(j);
    size_t changedFrom = j;
    // A mark right after a line break ends the line before instead.
    if (j > 0 && merged[j - 1].IsBreak()) {
      std::swap(merged[j - 1], merged[j]);
      merged[j].Tick = merged[j - 1].Tick + 4;
      if (j >= 2 && !merged[j - 2].IsBreak()) AddTrailingSpace(merged[j - 2].Text);
      changedFrom = j - 1;
    }
    maxTicks.Refresh(changedFrom, j);
  }
}

// The text entry nearest to a tick, the earlier one on equal distance.
class TNearestText {
 public:
  explicit TNearestText(const std::vector<TEntry>& merged) {
    for (size_t j = 0; j < merged.size(); ++j)
      if (!merged[j].IsBreak()) byTick_.push_back({merged[j].Tick, static_cast<int>(j)});
    std::sort(byTick_.begin(), byTick_.end());
  }
  // -1 without text entries.
  int Find(int64_t target) const {
    // Only the entries of the nearest tick below and of the nearest tick at or
    // above can be nearest; of each tick the first one in the list comes first.
    const auto above = FirstAtOrAbove(target);
    int best = -1;
    int64_t bestDistance = 0;
    const auto consider = [&](int64_t tick, int index) {
      const int64_t d = std::llabs(tick - target);
      if (best < 0 || d < bestDistance || (d == bestDistance && index < best)) {
        best = index;
        bestDistance = d;
      }
    };
    if (above != byTick_.end()) consider(above->first, above->second);
    if (above != byTick_.begin()) {
      const auto below = FirstAtOrAbove(std::prev(above)->first);
      consider(below->first, below->second);
    }
    return best;
  }

 private:
  using TItem = std::pair<int32_t, int>;  // tick, index in the list
  std::vector<TItem>::const_iterator FirstAtOrAbove(int64_t tick) const {
    return std::lower_bound(byTick_.begin(), byTick_.end(), tick,
                            [](const TItem& item, int64_t t) { return item.first < t; });
  }
  std::vector<TItem> byTick_;
};

void AttachChords(const TSongModel& song, std::vector<TEntry>& merged) {
  const int chords = std::min<int>(song.ChordsArrayElements, static_cast<int>(song.ChordsArray.size()));
  const TNearestText nearest(merged);
  for (int ci = 0; ci < chords; ++ci) {
    const THyphenArr& chord = song.ChordsArray[static_cast<size_t>(ci)];
    if (chord.Chord.isEmpty()) continue;
    const int best = nearest.Find(int64_t(chord.SongPosition) + song.ChordsOffset);
    if (best < 0) continue;
    TEntry& e = merged[static_cast<size_t>(best)];
    if (e.Mark)
      e.Chords.append(chord.Chord);
    else
      AddChord(e.Chord, chord.Chord);
  }
}

// The line (texts between line breaks) around entry j.
QString LineAround(const std::vector<TEntry>& merged, size_t j) {
  size_t first = j, last = j;
  while (first > 0 && !merged[first - 1].IsBreak()) --first;
  while (last + 1 < merged.size() && !merged[last + 1].IsBreak()) ++last;
  QString line;
  for (size_t i = first; i <= last; ++i) line += merged[i].Text;
  return line;
}

// A mark in a filler line shows its chords in place of the mark; elsewhere
// the chords go into the chord line over a run of asterisks as wide.
void FinishMarks(std::vector<TEntry>& merged, const TChordRules& rules) {
  for (size_t j = 0; j < merged.size(); ++j) {
    TEntry& e = merged[j];
    if (!e.Mark) continue;
    TEntry* previous = (j > 0 && !merged[j - 1].IsBreak()) ? &merged[j - 1] : nullptr;
    if (!e.Chords.isEmpty() && rules.IsChordLineText(LineAround(merged, j))) {
      e.Text = e.Chords.join(QLatin1Char(' ')) + QLatin1Char(' ');
      if (previous) AddTrailingSpace(previous->Text);
      continue;
    }
    for (const QString& c : e.Chords) AddChord(e.Chord, c);
    QString stars = QStringLiteral("****");
    if (previous && !previous->Text.endsWith(QLatin1Char(' '))) {
      stars.prepend(QLatin1Char(' '));
      e.Chord.prepend(QLatin1Char(' '));
    }
    while (stars.size() < e.Chord.size()) stars += QLatin1Char('*');
    e.Text = stars + QLatin1Char(' ');
  }
}

THyphens Out(const QString& text, int32_t tick, bool held = false) {
  THyphens h;
  h.Text = text;
  h.TickPosition = tick;
  h.XInsertBeatLyric = held;
  return h;
}

// Every lyric line preceded by its chord line, each chord over its syllable.
AHyphens BuildLines(const std::vector<TEntry>& merged) {
  AHyphens out;
  out.reserve(merged.size() * 2);
  QString chordLine, lyricLine;
  int chordItem = -1;  // the open line's chord-line item, -1 when no line is open
  int lastText = -1;
  for (size_t j = 0; j < merged.size(); ++j) {
    const TEntry& e = merged[j];
    if (e.IsBreak()) {
      if (chordItem >= 0) {
        if (j < 4 && IsBlankLine(chordLine))
          out.erase(out.begin() + chordItem, out.begin() + chordItem + 2);
        else
          out[static_cast<size_t>(chordItem)].Text = chordLine;
      }
      out.push_back(Out(kBreak, e.Tick, e.XInsert));
      chordItem = lastText = -1;
      chordLine.clear();
      lyricLine.clear();
      continue;
    }
    if (chordItem < 0) {
      chordItem = static_cast<int>(out.size());
      out.push_back(Out(QString(), std::max(0, e.Tick - 8)));
      out.push_back(Out(kBreak, std::max(0, e.Tick - 4)));
    }
    if (e.Text.startsWith(QLatin1Char('|')) && lastText >= 0 && !lyricLine.endsWith(QLatin1Char(' '))) {
      out[static_cast<size_t>(lastText)].Text += QLatin1Char(' ');
      lyricLine += QLatin1Char(' ');
    }
    if (!e.Chord.isEmpty()) {
      if (chordLine.size() < lyricLine.size()) chordLine.resize(lyricLine.size(), QLatin1Char(' '));
      AddChord(chordLine, e.Chord);
    }
    lastText = static_cast<int>(out.size());
    out.push_back(Out(e.Text, e.Tick, e.XInsert));
    lyricLine += e.Text;
    // A word that ends under a longer chord is padded, so the next chord keeps a space.
    if (lyricLine.endsWith(QLatin1Char(' ')) && lyricLine.size() <= chordLine.size()) {
      const qsizetype pad = chordLine.size() + 1 - lyricLine.size();
      out.back().Text += QString(pad, QLatin1Char(' '));
      lyricLine += QString(pad, QLatin1Char(' '));
    }
  }
  if (chordItem >= 0) out[static_cast<size_t>(chordItem)].Text = chordLine;
  return out;
}

// Bar-line items on beat 1; a bar line repeats for each measure that two bar
// lines leave empty. One pass into a new list, so the copies cost no shifting.
void FillBarLines(AHyphens& out, const TTimeZones& zones) {
  for (THyphens& h : out)
    h.UVertLine = h.Text.startsWith(QLatin1Char('|')) && OnFirstBeat(zones, h.TickPosition) ? 1 : 0;
  AHyphens filled;
  filled.reserve(out.size());
  size_t copies = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    filled.push_back(std::move(out[i]));
    if (i + 1 == out.size() || !out[i + 1].UVertLine) continue;
    const int64_t next = out[i + 1].TickPosition;
    const int64_t measure = std::max(1, MeasureLengthTicks(zones, out[i + 1].TickPosition));
    while (copies < kMaxBarCopies && filled.back().UVertLine && next - filled.back().TickPosition > measure) {
      THyphens copy = filled.back();
      copy.TickPosition = static_cast<int32_t>(copy.TickPosition + measure);
      copy.XInsertBeatLyric = false;
      filled.push_back(std::move(copy));
      ++copies;
    }
  }
  out = std::move(filled);
}

}  // namespace

int32_t MeasureBeatTickToPosition(const TTimeZones& zones, int32_t maxSongPosition, int measure, int beat,
                                  int tick) {
  if (measure < 1 || beat < 1 || tick < 0 || tick > zones.MidiTimeBase) return -1;
  const int n = std::min<int>(zones.TimeZoneElements, static_cast<int>(zones.TimeZone.size()));
  const int z = ZoneByBarPosition(zones, measure, beat, tick);
  if (z < 0 || z > n - 2) return -1;
  const TTimeZone& zone = zones.TimeZone[static_cast<size_t>(z)];
  const int64_t result = zone.SongPosition + TicksIntoZone(zones, zone, measure, beat, tick);
  if (result < 0 || result >= maxSongPosition) return -1;
  return static_cast<int32_t>(result);
}

int MeasureOfPosition(const TTimeZones& zones, int32_t tick) {
  const std::optional<TBeatPosition> pos = BeatPositionOf(zones, tick);
  return pos ? pos->Measure : 3;
}

void InsertInstrumentalChordLines(TSongModel& song, AHyphens& backup, int& backupElm, const TChordRules& rules,
                                  int32_t songLengthMs) {
  const PTimeZones zonesRef = song.Zones();
  const TTimeZones& zones = *zonesRef;
  const int count = std::max(0, std::min({song.HyphenArrayElements, backupElm, static_cast<int>(backup.size())}));

  // Syllables held for two measures less a beat while several chords change.
  std::vector<int32_t> chordTicks;
  const int chords = std::min<int>(song.ChordsArrayElements, static_cast<int>(song.ChordsArray.size()));
  for (int i = 0; i < chords; ++i) chordTicks.push_back(song.ChordsArray[static_cast<size_t>(i)].SongPosition);
  std::sort(chordTicks.begin(), chordTicks.end());
  std::vector<bool> held(static_cast<size_t>(count), false);
  for (int k = 0; k < count; ++k) {
    const int64_t from = backup[static_cast<size_t>(k)].TickPosition;
    const int64_t to = static_cast<size_t>(k) + 1 < backup.size() ? backup[static_cast<size_t>(k) + 1].TickPosition
                                                                  : int64_t(song.MaxSongPosition) + kClosingDistance;
    const auto lo = std::lower_bound(chordTicks.begin(), chordTicks.end(), from);
    const auto hi = std::lower_bound(chordTicks.begin(), chordTicks.end(), to);
    if (hi - lo <= 1) continue;
    const TMeter meter = MeterAt(zones, static_cast<int32_t>(from));
    held[static_cast<size_t>(k)] = to - from >= int64_t(meter.numerator) * meter.beat * 2 - meter.beat;
  }

  std::vector<TEntry> merged =
      Merge(song, zones, backup, count, held, FillerLines(song, zones, backup, count, held));
  InsertChordOnlyMarks(song, zones, merged);
  AttachChords(song, merged);
  FinishMarks(merged, rules);
  AHyphens out = BuildLines(merged);
  FillBarLines(out, zones);

  THyphens closing = Out(kBreak, song.MaxSongPosition + kClosingDistance);
  closing.TimePosition = songLengthMs + kClosingDistance;
  out.push_back(std::move(closing));
  for (THyphens& h : out)
    if (const std::optional<int32_t> ms = TickToMs(zones, h.TickPosition)) h.TimePosition = *ms;

  song.HyphenArrayElements = static_cast<int>(out.size()) - 1;
  song.HyphenArray = out;
  backup = std::move(out);
  backupElm = song.HyphenArrayElements;
}

}  // namespace tvp::model
