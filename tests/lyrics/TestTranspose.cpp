// Chord transposition of names, chord lines and lyric lines.
#include <gtest/gtest.h>

#include "model/TVP_Transpose.h"

using namespace tvp::model;

namespace {
const QStringList kSectionWords = {"*", "Intro:", "Instrumental:", "Refrain:", "Solo:"};
const TChordRules kIntl(false, kSectionWords, {});
const TChordRules kGerman(true, kSectionWords, {});
}  // namespace

TEST(Transpose, ChordNames) {
  struct Case {
    const char* name;
    int semitones;
    int flag;
    bool german;
    const char* result;
  };
  const Case cases[] = {
      {"C", 1, 1, false, "Db"},      {"C", 1, 2, false, "C#"},    {"B", 1, 1, false, "C"},
      {"A#", 0, 1, false, "Bb"},     {"Bb", 0, 2, false, "A#"},   {"C#", 1, 0, false, "D"},
      {"C#", 2, 0, false, "D#"},     {"Am7", 2, 2, false, "Bm7"}, {"H7", 1, 1, true, "C7"},
      {"B", 2, 1, true, "C"},        {"H", 0, 2, true, "H"},      {"Gm", 1, 1, false, "Abm"},
      {"C", -13, 2, false, "B"},     {"C", 40, 1, false, "E"},    {"F#m7(b5)", -40, 2, false, "D"
                                                                                              "m7(b5)"},
      {"Xyz", 3, 1, false, "Xyz"},   {"cm", 3, 1, false, "cm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransposeChordName(c.name, c.semitones, c.german ? kGerman : kIntl, c.flag), QString(c.result))
        << c.name << " " << c.semitones;
}

TEST(Transpose, ChordLines) {
  struct Case {
    const char* line;
    int semitones;
    int flag;
    const char* result;
  };
  const Case cases[] = {
      {"C G Am", 2, 2, "D A Bm"},
      {"C       G", 1, 1, "Db      Ab"},        // a longer name takes the spaces after it
      {"C G Am F", 1, 1, "Db Ab Bbm Gb"},      // and pushes where it would touch the next chord
      {"| Gm | C |", 1, 1, "| Abm | Db |"},    // a bar layout is pushed
      {"Am7/G  C", 2, 2, "Bm7/A  D"},
      {"Am/G   C", 1, 1, "Bbm/Ab  Db"},        // a longer bass pushes the rest
      {"C/X  G", 2, 2, "D/X  A"},              // a bass that is no chord stays
      {"C7/9 F", 2, 2, "D7/9 G"},
      {"Intro: C - G cc", 2, 2, "Intro: D - A cc"},
      {"C# D#", 0, 1, "Db Eb"},
  };
  for (const Case& c : cases) EXPECT_EQ(HyphenTranspose(c.line, c.semitones, kIntl, c.flag), QString(c.result)) << c.line;
}

TEST(Transpose, LyricLinesAndRoundTrip) {
  struct Case {
    const char* line;
    bool spaceAfterSection;
    const char* result;  // nullptr: not transposed
  };
  const Case cases[] = {
      {"C G Am", false, "D A Bm"},
      {"Refrain: C G", false, "Refrain: D A"},
      {"Chorus:  C G", false, "Chorus:  D A"},  // a label before the chords keeps its place
      {"Hello world", false, nullptr},
      {"Am C", false, "Bm D"},
      {"la C G", false, nullptr},               // first word shorter than three letters
  };
  for (const Case& c : cases) {
    const std::optional<QString> r = TransposeLyricLine(c.line, 2, kIntl, 2, c.spaceAfterSection);
    if (!c.result)
      EXPECT_FALSE(r.has_value()) << c.line;
    else
      EXPECT_EQ(r.value_or("<none>"), QString(c.result)) << c.line;
  }
  // Back at 0 a line spelled as the flag says reads as before: the room added
  // for longer names goes again.
  const QString line = "Bb      Eb/G   | Cm7 | F |";
  EXPECT_EQ(HyphenTranspose(line, 0, kIntl, 1), line);
}
