// XF chord names, the chord list of a song and the chord offset.
#include <gtest/gtest.h>

#include "model/TVP_XFChords.h"
#include "support/LyricFixtures.h"
#include "support/SongFixtures.h"

using namespace tvp::model;
using namespace tvp::test;

TEST(XFChords, Names) {
  struct Case {
    uint8_t cr, ct, bn, bt;
    const char* international;
    const char* german;
  };
  const Case cases[] = {
      {0x31, 0, 0x7F, 0x7F, "C", "C"},
      {0x46, 8, 0x7F, 0x7F, "A#m", "Bm"},
      {0x27, 10, 0x7F, 0x7F, "Bbm7", "Bm7"},
      {0x37, 19, 0x7F, 0x7F, "B7", "H7"},
      {0x17, 0, 0x7F, 0x7F, "Bbb", "Bbb"},      // other spellings stay German as they are
      {0x35, 0, 0x33, 0, "G/E", "G/E"},
      {0x35, 8, 0x31, 19, "Gm/C7", "Gm/C7"},
      {0x31, 0, 0x31, 0, "C", "C"},             // the bass equals the chord
      {0x31, 34, 0x33, 0, "cc", "cc"},          // no bass part, whatever the bass bytes say
      {0x31, 50, 0x7F, 0x7F, "C???", "C???"},
      {0x31, 127, 0x33, 0, "/E", "/E"},
      {0x30, 0, 0x33, 0, "", ""},               // no root note: no name
      {0x31, 0, 0x33, 34, "C/E", "C/E"},        // bass type 34 adds nothing
      {0x81, 2, 0x7F, 0x7F, "CM7", "CM7"},      // accidental bits past 6: none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XFChordName(c.cr, c.ct, c.bn, c.bt, false), QString(c.international)) << c.international;
    EXPECT_EQ(XFChordName(c.cr, c.ct, c.bn, c.bt, true), QString(c.german)) << c.german;
  }
}

TEST(XFChords, OnlyForSyllableLyrics) {
  const QString CR = QString(QChar(13));
  AHyphens lines;
  for (int i = 0; i < 100; ++i) {
    THyphens line, brk;
    line.Text = QStringLiteral("a whole line %1").arg(i);
    brk.Text = CR;
    lines.push_back(line);
    lines.push_back(brk);
  }
  EXPECT_FALSE(LyricsSuitXFChords(lines, 200));
  EXPECT_TRUE(LyricsSuitXFChords(lines, 5));  // 5 entries or fewer always take chords

  TLyricSong spec;
  spec.endTick = 9600;
  spec.texts = {{0, "Hel"}, {240, "lo "}, {480, "my "}, {720, "friend\r"}, {960, "how "}, {1200, "are "},
                {1440, "you\r"}};
  spec.chords = {{0, 0x31, 0}, {960, 0x35, 19}, {1920, 0x46, 8}};
  TSongModel song;
  OpenSongBytes(song, LyricSongFile(spec));
  song.HyphenArray = {};
  for (const char* t : {"Hel", "lo ", "my ", "friend", "\r", "how ", "are ", "you", "\r"}) {
    THyphens h;
    h.Text = t;
    song.HyphenArray.push_back(h);
  }
  song.HyphenArrayElements = 9;
  ASSERT_EQ(song.XF_ChordsArrElm, 3);
  BuildXFChordsArray(song, true);
  ASSERT_EQ(song.XF_ChordsArrElm, 3);
  EXPECT_EQ(song.XF_ChordsArray[1].ChordName, "G7");
  EXPECT_EQ(song.XF_ChordsArray[2].ChordName, "Bm");
  EXPECT_EQ(song.XF_ChordsArray[2].Position, 1920);

  song.HyphenArray = lines;
  song.HyphenArrayElements = 200;
  BuildXFChordsArray(song, false);
  EXPECT_EQ(song.XF_ChordsArrElm, 0);
}

TEST(XFChords, OffsetSnapsToTheDownbeat) {
  TLyricSong spec;
  spec.endTick = 480 * 40;
  TSongModel song;
  OpenSongBytes(song, LyricSongFile(spec));
  struct Case {
    int tick, offset;
  };
  const Case cases[] = {
      {1900, 20},   // 20 ticks before measure 2
      {2100, 0},    // mid-beat
      {1470, 0},    // just after beat 4: snaps there, not to beat 1
      {1920, 0},    // on the downbeat: counted with 0
      {3860, -20},  // 20 ticks after measure 3
      {3850, -10},
  };
  song.ChordsArray.clear();
  for (const Case& c : cases) {
    THyphenArr chord;
    chord.SongPosition = c.tick;
    chord.Offset = 99;
    song.ChordsArray.push_back(chord);
  }
  song.ChordsArrayElements = static_cast<int>(song.ChordsArray.size());
  ComputeChordsOffset(song);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(song.ChordsArray[i].Offset, cases[i].offset) << cases[i].tick;
  EXPECT_EQ(song.ChordsOffset, (20 + 0 - 20 - 10) / 4);  // the counted chords' mean, truncated toward zero
  song.MidiTimeBase = 0;                                  // a broken time base leaves no offset
  ComputeChordsOffset(song);
  EXPECT_EQ(song.ChordsOffset, 0);
}
