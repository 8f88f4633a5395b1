// Chord lines over lyric lines, filler lines, chord-only marks and bar lines.
#include <gtest/gtest.h>

#include "model/TVP_ChordLines.h"
#include "model/TVP_Lyrics.h"
#include "model/TVP_TimeZones.h"
#include "support/LyricFixtures.h"
#include "support/SongFixtures.h"

using namespace tvp::model;
using namespace tvp::test;

namespace {

const TChordRules kRules(false, {"*", "Intro:", "Instrumental:", "Refrain:", "Solo:"}, {});

struct TSyllable {
  const char* text;  // "\r" for a line break
  int tick;
};
struct TChord {
  const char* name;
  int tick;
};

// A 4/4 song at 480 ticks a quarter, 120 BPM, whose lyric items and chords
// are set as given; then the chord lines are inserted.
class ChordLines : public ::testing::Test {
 protected:
  void Run(std::initializer_list<TSyllable> syllables, std::initializer_list<TChord> chords, int endTick = 12000) {
    TLyricSong spec;
    spec.endTick = static_cast<uint32_t>(endTick);
    songLength = OpenSongBytes(song, LyricSongFile(spec));
    for (const TSyllable& s : syllables) {
      THyphens h;
      h.Text = s.text;
      h.TickPosition = s.tick;
      song.HyphenArray.push_back(h);
    }
    song.HyphenArrayElements = static_cast<int>(song.HyphenArray.size());
    THyphens closing;
    closing.Text = "\r";
    closing.TickPosition = song.MaxSongPosition + 100000;
    song.HyphenArray.push_back(closing);
    backup = song.HyphenArray;
    backupElm = song.HyphenArrayElements;
    for (const TChord& c : chords) {
      THyphenArr chord;
      chord.Chord = c.name;
      chord.SongPosition = c.tick;
      chord.Text = "yyyy";
      song.ChordsArray.push_back(chord);
    }
    song.ChordsArrayElements = static_cast<int>(song.ChordsArray.size());
    InsertInstrumentalChordLines(song, backup, backupElm, kRules, songLength);
  }
  QStringList Lines() const { return LyricLines(song.HyphenArray, song.HyphenArrayElements); }
  const THyphens* Item(const QString& text, int tick) const {
    for (const THyphens& h : song.HyphenArray)
      if (h.Text == text && h.TickPosition == tick) return &h;
    return nullptr;
  }

  TSongModel song;
  AHyphens backup;
  int backupElm = 0;
  int songLength = 0;
};

}  // namespace

TEST_F(ChordLines, EveryLyricLineGetsItsChordLine) {
  Run({{"Hel", 0}, {"lo ", 240}, {"world", 480}, {"\r", 484}, {"next ", 960}, {"line", 1200}, {"\r", 1204}},
      {{"C", 0}, {"G", 240}, {"Cmaj7", 960}, {"F", 1200}});
  // A word ending under a chord as long as itself is padded, so that the next chord keeps a space.
  EXPECT_EQ(Lines(), QStringList({"C  G", "Hello world", "Cmaj7 F", "next  line", ""}));
  // The chord line comes 8 ticks before its lyric line, its break 4 ticks before.
  EXPECT_EQ(song.HyphenArray[6].Text, "Cmaj7 F");
  EXPECT_EQ(song.HyphenArray[6].TickPosition, 952);
  EXPECT_EQ(song.HyphenArray[7].TickPosition, 956);
  // Times follow the ticks; the closing item lies beyond the song.
  EXPECT_EQ(song.HyphenArray[8].TimePosition, 1000);
  EXPECT_EQ(song.HyphenArray.back().TickPosition, song.MaxSongPosition + 100000);
  EXPECT_EQ(backupElm, song.HyphenArrayElements);
  EXPECT_EQ(backup.size(), song.HyphenArray.size());
  EXPECT_EQ(backup[6].Text, "Cmaj7 F");
}

TEST_F(ChordLines, HeldSyllableGetsFillerLinesPerMeasure) {
  // The line break after "world" is held for four measures while three chords change.
  Run({{"Hel", 0}, {"lo ", 480}, {"world", 1920}, {"\r", 1924}, {"again", 9600}, {"\r", 9604}},
      {{"C", 0}, {"G", 1920}, {"Am", 3840}, {"F", 5760}, {"C", 7680}});
  const QString beats = "**** **** **** **** ";
  EXPECT_EQ(Lines(), QStringList({"C     G", "Hello world", "Am", beats, "F", beats, "C", beats, "", "again", ""}));
  ASSERT_NE(Item("**** ", 3840), nullptr);  // measure 3, beat 1
  ASSERT_NE(Item("**** ", 9120), nullptr);  // the last beat before the next syllable
  EXPECT_EQ(Item("**** ", 9600), nullptr);
  const THyphens* held = Item("\r", 1924);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->XInsertBeatLyric);
}

TEST_F(ChordLines, FirstFillerLineIsInMeasure3) {
  // "Hel" in measure 1 is held with four chords; the chord of measure 2 is far
  // from every syllable after the gap and gets a chord-only mark on beat 1.
  Run({{"Hel", 0}, {"lo", 7680}}, {{"C", 0}, {"G", 1920}, {"Am", 3840}, {"F", 5760}});
  const QString beats = "**** **** **** **** ";
  EXPECT_EQ(Lines(), QStringList({"C   | G", "Hel **** ", "Am", beats, "F", beats, "", "lo"}));
  EXPECT_NE(Item("**** ", 3840), nullptr);
  EXPECT_EQ(song.ChordsArray[1].Text, "xxxx ");
  EXPECT_EQ(song.ChordsArray[2].Text, "yyyy");
}

TEST_F(ChordLines, ChordAfterAGapGetsAMarkAtTheLineEnd) {
  Run({{"Hel", 0}, {"lo", 480}, {"\r", 484}, {"again", 9600}, {"\r", 9604}},
      {{"C", 0}, {"G", 1440}, {"F", 9600}});
  EXPECT_EQ(Lines(), QStringList({"C     G", "Hello **** ", "F", "again", ""}));
  // The mark ends the line; its break follows 4 ticks later.
  const THyphens* mark = Item("**** ", 1440);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ((mark + 1)->Text, "\r");
  EXPECT_EQ((mark + 1)->TickPosition, 1444);
}

TEST_F(ChordLines, BarLinesFillEmptyMeasures) {
  Run({{"|", 0}, {"la", 480}, {"|", 1920}, {"|", 7680}, {"end", 8000}, {"\r", 8004}}, {{"C", 0}});
  EXPECT_EQ(Lines(), QStringList({"C", "|la | | | |end", ""}));
  std::vector<int> bars;
  for (const THyphens& h : song.HyphenArray)
    if (h.UVertLine) bars.push_back(h.TickPosition);
  EXPECT_EQ(bars, (std::vector<int>{0, 1920, 3840, 5760, 7680}));
}

TEST_F(ChordLines, BrokenMeterAndTimeBaseStillEnd) {
  TLyricSong spec;
  spec.endTick = 4000;
  OpenSongBytes(song, LyricSongFile(spec));
  TTimeZones zones = *song.Zones();
  zones.MidiTimeBase = 0;
  for (TTimeZone& z : zones.TimeZone) z.TS_Numerator = z.TS_Denominator = 0;
  song.TimeZone.Publish(zones);
  song.MidiTimeBase = 0;
  for (const char* t : {"a", "\r", "b", "\r"}) {
    THyphens h;
    h.Text = t;
    h.TickPosition = t[0] == 'b' ? 3000 : 4;
    song.HyphenArray.push_back(h);
  }
  song.HyphenArrayElements = 4;
  song.HyphenArray.push_back(song.HyphenArray.back());
  backup = song.HyphenArray;
  backupElm = 4;
  for (int tick : {10, 500, 1000, 2000}) {
    THyphenArr c;
    c.Chord = "C";
    c.SongPosition = tick;
    song.ChordsArray.push_back(c);
  }
  song.ChordsArrayElements = 4;
  InsertInstrumentalChordLines(song, backup, backupElm, kRules, 4000);
  EXPECT_GT(song.HyphenArrayElements, 4);
  EXPECT_EQ(song.HyphenArray.size(), static_cast<size_t>(song.HyphenArrayElements) + 1);
}

TEST(ChordLinePositions, MeasureBeatTickConversions) {
  TLyricSong spec;
  spec.endTick = 480 * 8;  // two measures of 4/4
  spec.numerator = 6;
  spec.denominatorPower = 3;  // 6/8: a measure is 1,440 ticks
  TSongModel song;
  OpenSongBytes(song, LyricSongFile(spec));
  const TTimeZones& zones = *song.Zones();
  EXPECT_EQ(MeasureBeatTickToPosition(zones, song.MaxSongPosition, 1, 1, 0), 0);
  EXPECT_EQ(MeasureBeatTickToPosition(zones, song.MaxSongPosition, 2, 3, 10), 1440 + 480 + 10);
  EXPECT_EQ(MeasureBeatTickToPosition(zones, song.MaxSongPosition, 4, 1, 0), -1);  // past the song
  EXPECT_EQ(MeasureBeatTickToPosition(zones, song.MaxSongPosition, 0, 1, 0), -1);
  EXPECT_EQ(MeasureBeatTickToPosition(zones, song.MaxSongPosition, 1, 1, 481), -1);
  EXPECT_EQ(MeasureOfPosition(zones, 1440), 2);
  EXPECT_EQ(MeasureOfPosition(zones, 1439), 1);
}
