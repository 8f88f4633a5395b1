// Chord-name tables and the lyric line tests.
#include <gtest/gtest.h>

#include "model/TVP_Chords.h"

using namespace tvp::model;

namespace {
const QStringList kSectionWords = {"*", "Intro:", "Instrumental:", "Refrain:", "Solo:"};
const QStringList kInfoWords = {"Bridge:", "Intro:", "Instrumental:", "Refrain:", "Solo:"};
// The first argument selects the spelling, international or German. The two word lists are shared,
// so differing results between the two rule sets come from the chord names alone.
TChordRules International() { return TChordRules(false, kSectionWords, kInfoWords); }
TChordRules German() { return TChordRules(true, kSectionWords, kInfoWords); }
}  // namespace

TEST(ChordTables, IndexRuleAndSpellings) {
  // An index is type * 12 + root, with 136 types, so one half holds 1632 names. The first half
  // spells black keys as flats, the second, from 1632 on, as sharps. 1632 + 132 * 12 + 8 is thus
  // G#M7(#11).
  const auto& intl = ChordNames();
  const auto& de = GermanChordNames();
  // Fatal, since the cases index up to 3263, the last entry.
  ASSERT_EQ(intl.size(), 3264u);
  ASSERT_EQ(de.size(), 3264u);
  struct Case {
    int index;
    const char* international;
    const char* german;
  };
  const Case cases[] = {
      {0, "C", "C"},
      {10, "Bb", "B"},
      {11, "B", "H"},
      {1632 + 1, "C#", "C#"},
      {1632 + 10, "A#", "B"},
      {13 * 12 + 9, "A\u00B0", "A\u00B0"},            // degree sign type
      {1632 + 132 * 12 + 8, "G#M7(#11)", "G#M7(#11)"},
      {135 * 12 + 11, "BM(9)", "HM(9)"},               // the last type
      {1632 + 135 * 12 + 11, "BM(9)", "HM(9)"},        // the last entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intl[c.index], QString::fromUtf8(c.international)) << c.index;
    EXPECT_EQ(de[c.index], QString::fromUtf8(c.german)) << c.index;
  }
  // Lookups find the first entry: white keys in the flat half, sharps in theirs.
  const TChordRules rules = International();
  // G stands in both halves, at 7 and 1639, and the first must win.
  EXPECT_EQ(rules.FindChord("G"), 7);
  EXPECT_EQ(rules.FindChord("G#M7(9)"), 1632 + 130 * 12 + 8);
  EXPECT_EQ(rules.FindChord("A#M7(9)"), 1632 + 130 * 12 + 10);
  // Case matters: a small c is no root, and m and M are different types.
  EXPECT_EQ(rules.FindChord("cm"), -1);
  EXPECT_NE(rules.FindChord("Cm"), rules.FindChord("CM"));
}

TEST(ChordTests, WordsAndLines) {
  const TChordRules intl = International();
  const TChordRules de = German();
  struct Case {
    const char* word;
    bool intlExists;
    bool deExists;
    int intlExt;
  };
  // The graded result is 1 for a chord, 0 for a word that may stand among chords, and -1 for one
  // that may not. A slash bass follows the same spelling, so Cm7/Bb fails in German.
  const Case words[] = {
      {"Cm7", true, true, 1},    {"cm7", false, false, -1},   {"Cm7/Bb", true, false, 1},
      {"Cm7/X", false, false, -1}, {"H7", false, true, -1},  {"Bb", true, false, 1},
      {"Am/C", true, true, 1},   {"C7/9", true, true, 1},      {"C/E/G", false, false, -1},
      {"/", true, true, 0},      {"-", true, true, 0},         {"cc", false, false, 0},
      {"Refrain:", false, false, 0}, {"Hello", false, false, -1}, {"Am:", false, false, -1},
  };
  for (const Case& c : words) {
    EXPECT_EQ(intl.ChordExists(c.word), c.intlExists) << c.word;
    EXPECT_EQ(de.ChordExists(c.word), c.deExists) << c.word;
    EXPECT_EQ(intl.ExtChordExists(c.word), c.intlExt) << c.word;
  }

  struct Line {
    const char* text;
    int ext;
    bool chordLine;
    bool sectionText;
  };
  // IsExtChordLine counts the chords, but one word graded -1 makes it 0. In C cc G the neutral
  // word leaves 2, yet IsChordLine refuses the line.
  const Line lines[] = {
      {"C G Am F", 4, true, false},
      {"C G Hello", 0, false, false},
      {"|: C | G :|| Am", 3, true, false},
      {"C cc G", 2, false, false},
      {"Intro: C G Am F", 4, false, true},
      {"Intro:", 0, false, true},
      {"****", 0, false, true},
      {"   ", 0, false, false},
      {"", 0, false, false},
  };
  for (const Line& l : lines) {
    EXPECT_EQ(intl.IsExtChordLine(l.text), l.ext) << l.text;
    EXPECT_EQ(intl.IsChordLine(l.text), l.chordLine) << l.text;
    EXPECT_EQ(intl.IsChordLineText(l.text), l.sectionText) << l.text;
  }
  EXPECT_TRUE(IsBlankLine(""));
  EXPECT_TRUE(IsBlankLine("   "));
  // Only spaces count as blank, not a tab.
  EXPECT_FALSE(IsBlankLine("\t"));

  // Case and outer spaces are ignored, but the word must fill the whole line.
  EXPECT_TRUE(intl.IsInfoLine("  refrain:  "));
  EXPECT_TRUE(intl.IsInfoLine("BRIDGE:"));
  EXPECT_FALSE(intl.IsInfoLine("Refrain: la la"));
  EXPECT_FALSE(intl.IsInfoLine("   "));
  EXPECT_FALSE(TChordRules(false, {}, {}).IsInfoLine("Refrain:"));
  // An empty stored section word does not make every line a section line.
  EXPECT_FALSE(TChordRules(false, {""}, {""}).IsChordLineText("la la"));
}

TEST(ChordTests, WordSplitter) {
  // Bar and repeat signs separate words and are dropped, so G7 loses its colon while Intro: keeps
  // it. Start counts characters of the original line from 0, which lets a chord be traced to its
  // column.
  const auto words = SplitChordWords("|: Am | G7:|| Intro: C");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].Text, "Am");
  EXPECT_EQ(words[0].Start, 3);
  EXPECT_EQ(words[1].Text, "G7");
  EXPECT_EQ(words[2].Text, "Intro:");
  EXPECT_EQ(words[3].Text, "C");
  EXPECT_EQ(words[3].Start, 21);
}
