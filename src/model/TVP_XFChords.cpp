// XF chord names and the chord offset.
#include "model/TVP_XFChords.h"

#include <array>

#include "model/TVP_Chords.h"
#include "model/TVP_TimeZones.h"

namespace tvp::model {
namespace {

// The index is the XF type byte, so the order of the entries is fixed: a new type goes at the end,
// and a moved one would rename existing chords.
constexpr std::array<const char*, 38> kXFTypes = {
    "",       "6",      "M7",     "M7(#11)", "9",      "M7(9)",  "6(9)",    "aug",     "m",        "m6",
    "m7",     "m7(b5)", "m(9)",   "m7(9)",   "m7(11)", "mM7",    "mM7(9)",  "dim",     "dim7",     "7",
    "7sus4",  "7(b5)",  "7(9)",   "7(#11)",  "7(13)",  "7(b9)",  "7(b13)",  "7(#9)",   "M7aug",    "7aug",
    "1+8",    "1+5",    "sus4",   "sus2",    "cc",     "M7(b5)", "(b5)",    "mM7(b5)"};
// This is the index of "cc" in kXFTypes; the two must move together.
constexpr int kXFChordCc = 34;
constexpr int kXFNoChord = 127;

// The index is the high four bits of a root byte, with 3 as the natural. All 16 values have an
// entry, so XFRootName can index without a range check.
constexpr std::array<const char*, 16> kAccidentals = {"bbb", "bb", "b", "", "#", "##", "###", "", "",
                                                       "",    "",   "",  "", "",  "",   ""};

}  // namespace

bool IsXFChordEvent(const TypMidiEvent& ev) {
  // The size test stands before the byte reads and covers bytes 0 to 6, which lets
  // BuildXFChordsArray read bytes 3 to 6 unchecked.
  return ev.Command == 0xFF && ev.DType == 2 && ev.MType == 0x7F && ev.Meta.size() >= 7 &&
         ev.Meta.byte(0) == 0x43 && ev.Meta.byte(1) == 0x7B && ev.Meta.byte(2) == 0x01;
}

QString XFRootName(uint8_t root, bool germanChords) {
  // The leading space makes note 1 land on C.
  static constexpr const char* kLetters = " CDEFGAB";
  const int note = root & 0x0F;
  if (note < 1 || note > 7) return {};
  QString name = QLatin1Char(kLetters[note]) + QLatin1String(kAccidentals[root >> 4]);
  if (germanChords) {
    // The else keeps the two renamings apart: 0x27 gives "Bb" and then "B", which must not go on
    // to become "H", while 0x37 gives "B" and then "H".
    if (name == QLatin1String("A#") || name == QLatin1String("Bb"))
      name = QStringLiteral("B");
    else if (name == QLatin1String("B"))
      name = QStringLiteral("H");
  }
  return name;
}

// Root 0x31 with type 8 over bass 0x35 with type 0 gives "Cm/G". A chord root without a note gives
// an empty name whatever the type, "cc" included.
QString XFChordName(uint8_t chordRoot, uint8_t chordType, uint8_t bassRoot, uint8_t bassType, bool germanChords) {
  const QString root = XFRootName(chordRoot, germanChords);
  if (root.isEmpty()) return {};
  QString name;
  if (chordType == kXFChordCc)
    name = QStringLiteral("cc");
  else if (chordType == kXFNoChord)
    name.clear();
  else if (chordType < kXFTypes.size())
    name = root + QLatin1String(kXFTypes[chordType]);
  else
    name = root + QStringLiteral("???");
  // The bass counts as the same only when root and type both match; "cc" never takes a bass.
  if ((bassRoot == chordRoot && bassType == chordType) || name == QLatin1String("cc")) return name;
  QString bass = XFRootName(bassRoot, germanChords);
  if (bassType >= 1 && bassType < kXFTypes.size() && bassType != kXFChordCc) bass += QLatin1String(kXFTypes[bassType]);
  return bass.isEmpty() ? name : name + QLatin1Char('/') + bass;
}

// Walks the entries with a window of three and scores the places where a chord has room. A line of
// four syllables and its break earn 2 + 1 + 1 + 0 = 4 points for five entries; a line of one long
// entry and its break earn none for two.
bool LyricsSuitXFChords(const AHyphens& items, int count) {
  count = std::min<int>(count, static_cast<int>(items.size()));
  if (count <= 5) return true;
  const auto isBreak = [&items](int i) { return IsLineBreakText(items[static_cast<size_t>(i)].Text); };
  // The window looks one entry back, so the walk starts at 1, or at 2 when the first entry is a
  // whole line by itself.
  int i = (!isBreak(0) && isBreak(1)) ? 2 : 1;
  int score = 0;
  while (i < count - 1) {
    const bool a = isBreak(i - 1), b = isBreak(i), c = isBreak(i + 1);
    if (a && b) {
      i += 1;
    } else if (a && !b && c) {  // a line of one entry
      if (items[static_cast<size_t>(i)].Text.size() < 6) score += 1;
      // Steps over the closing break too, so that the next window starts with that break behind
      // it.
      i += 2;
    } else if (a && !b) {  // a line start
      score += 2;
      i += 1;
    } else if (!a && !b && !c) {  // inside a line
      score += 1;
      i += 1;
    } else if (!a && !b && c) {  // a line end
      i += 2;
    } else {
      i += 1;
    }
  }
  // Integer division: 20 entries need 6 points, and reaching the limit exactly is enough.
  return count / 3 <= score;
}

void BuildXFChordsArray(TSongModel& song, bool germanChords) {
  if (song.HyphenArrayElements > 5 && !LyricsSuitXFChords(song.HyphenArray, song.HyphenArrayElements)) {
    song.XF_ChordsArrElm = 0;
    return;
  }
  if (song.XF_ChordsArrElm <= 0 || song.XF_TrackNb < 0) return;
  // A track number past the end leaves no chords; the test must come before MidiTrack is indexed.
  if (song.XF_TrackNb >= static_cast<int>(song.MidiTrack.size())) {
    song.XF_ChordsArrElm = 0;
    return;
  }
  // On entry XF_ChordsArrElm is the most chords to take; the loop stops there, and the count found
  // replaces it afterwards.
  song.XF_ChordsArray.assign(static_cast<size_t>(song.XF_ChordsArrElm), TXF_Chords());
  int filled = 0;
  const TMyTrack& track = song.MidiTrack[static_cast<size_t>(song.XF_TrackNb)];
  for (PtrMidiEvent ev = track.TrkFirstEvent; ev && ev->NextEvent && filled < song.XF_ChordsArrElm;
       ev = ev->NextEvent) {
    if (!IsXFChordEvent(*ev)) continue;
    TXF_Chords& c = song.XF_ChordsArray[static_cast<size_t>(filled++)];
    c.ChordTone = ev->Meta.byte(3);
    c.ChordValue = ev->Meta.byte(4);
    c.BassTone = ev->Meta.byte(5);
    c.BassValue = ev->Meta.byte(6);
    c.Position = ev->Position;
    c.ChordName = XFChordName(c.ChordTone, c.ChordValue, c.BassTone, c.BassValue, germanChords);
  }
  song.XF_ChordsArrElm = filled;
  song.XF_ChordsArray.resize(static_cast<size_t>(filled));
}

std::optional<int32_t> SnapToBeat(int32_t tick, int timeBase) {
  if (timeBase <= 0) return std::nullopt;
  // The second modulo brings negative ticks into 0 .. timeBase - 1 as well.
  const int32_t a = ((tick % timeBase) + timeBase) % timeBase;
  // With timeBase 480, tick 1000 is 40 past a beat and gives -40, tick 1400 is 440 past and gives
  // 40, and tick 1080 is exactly a quarter past and gives nullopt.
  if (a < timeBase / 4) return -a;
  if (a > (3 * timeBase) / 4) return timeBase - a;
  return std::nullopt;
}

bool OnFirstBeat(const TTimeZones& zones, int32_t tick) {
  const std::optional<TBeatPosition> pos = BeatPositionOf(zones, tick);
  return pos && pos->Beat == 1;
}

void ComputeChordsOffset(TSongModel& song) {
  const PTimeZones zones = song.Zones();
  const int n = std::min<int>(song.ChordsArrayElements, static_cast<int>(song.ChordsArray.size()));
  int64_t sum = 0;
  int counted = 0;
  for (int i = 0; i < n; ++i) {
    THyphenArr& c = song.ChordsArray[static_cast<size_t>(i)];
    // Reset first, so a chord skipped below does not keep the offset of an earlier run.
    c.Offset = 0;
    const std::optional<int32_t> b = SnapToBeat(c.SongPosition, song.MidiTimeBase);
    // The snapped tick is tested, not the chord's own, since a chord just before the bar line
    // still lies in the measure before.
    if (!b || !OnFirstBeat(*zones, c.SongPosition + *b)) continue;
    c.Offset = *b;
    sum += *b;
    ++counted;
  }
  // Chords exactly on beat 1 count with offset 0 and draw the mean towards 0: -40, 0 and 10 give
  // -10. The division drops fractions towards zero.
  song.ChordsOffset = counted > 0 ? static_cast<int32_t>(sum / counted) : 0;
}

}  // namespace tvp::model
