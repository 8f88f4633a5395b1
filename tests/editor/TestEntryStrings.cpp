// Entry setting strings: routing writer and reader, tempo forms, transposition,
// IT mode and the cue-point string.
#include <gtest/gtest.h>

#include <random>

#include "editor/TVP_EntryStrings.h"

using namespace tvp;

namespace {

// A mask from output numbers.
TOutputMask Outs(std::initializer_list<int> outputs) {
  // Output n becomes bit n - 1, so outputs 1 and 3 give binary 101, and an empty list gives 0.
  // Numbers must start at 1, as 0 would shift by a negative count.
  TOutputMask m = 0;
  for (int n : outputs) m |= TOutputMask(1u << (n - 1));
  return m;
}

// Turns a row of flags into a mask comparable with Outs. Row 0 holds the head, and row n holds
// track n.
TOutputMask Row(const TStdTrackRouting& table, int row) { return RoutingRowMask(table[row]); }

}  // namespace

TEST(RoutingString, Writer) {
  struct Case {
    TOutputMask head;
    std::vector<TOutputMask> tracks;
    const char* text;
  };
  // Masks passed to the writer start with track 1 at index 0. Index 11 below is therefore written
  // as T12, and index 6 as T07.
  const TOutputMask o2 = Outs({2});
  std::vector<TOutputMask> only12(12, 0);
  only12[11] = Outs({1, 9});
  std::vector<TOutputMask> only7(8, Outs({2}));
  only7[6] = 0;
  const Case cases[] = {
      {Outs({1, 3}), {Outs({1, 3}), Outs({1, 3}), Outs({1, 3})}, "#1,3"},
      {Outs({1}), {o2, o2, o2, o2}, "#1 T01-04:2"},
      {Outs({1}), {o2, o2, Outs({1}), o2}, "#1 T01-02:2 T04:2"},
      {Outs({1}), {o2, Outs({3}), Outs({3})}, "#1 T01:2 T02-03:3"},
      {0, {0, 0, 0}, ""},
      {0, {}, ""},
      {0, only12, "#0 T12:1,9"},
      {Outs({2}), only7, "#2 T07:0"},
      {Outs({1, 2}), {Outs({1, 2}), Outs({1, 2}), Outs({4}), Outs({1, 2}), 0, 0, 0}, "#1,2 T03:4 T05-07:0"},
  };
  // A track equal to the head is left out, and neighbours with the same set share one item. With
  // head 1 and tracks 2, 2, 1, 2, track 3 breaks the run, which gives T01-02:2 T04:2. An empty set
  // that differs from the head must be written as 0, or the reader would give that track the head.
  // If nothing is routed at all, the text is empty, not #0.
  for (const Case& c : cases) EXPECT_EQ(WriteRoutingString(c.head, c.tracks), c.text);
}

TEST(RoutingString, Reader) {
  struct Case {
    const char* text;
    int outputs;
    std::vector<std::pair<int, TOutputMask>> rows;  // (row, outputs) checked
  };
  // Head digits count singly, so #12 means outputs 1 and 2, and those above the given output count
  // are dropped. The first word is always taken as head: T3:2 alone yields head outputs 2 and 3
  // and is then read as an item too. An item replaces the track's set, and the last one wins.
  // Track 0 cannot be set by an item, and a reversed range such as T4-2 does nothing.
  const Case cases[] = {
      {"#1,2 t3:4", 9, {{0, Outs({1, 2})}, {1, Outs({1, 2})}, {3, Outs({4})}, {20, Outs({1, 2})}}},
      {"#1 T00-02:3", 9, {{1, Outs({3})}, {2, Outs({3})}, {3, Outs({1})}}},
      {"#1 T0:3", 9, {{0, Outs({1})}, {1, Outs({1})}}},
      {"#1,7", 5, {{0, Outs({1})}, {5, Outs({1})}}},
      {"#2", 1, {{0, 0}, {1, 0}}},
      {"#2", 2, {{0, Outs({2})}, {1, Outs({2})}}},
      {"#12 T3:2 T5-7:1,3", 3, {{1, Outs({1, 2})}, {3, Outs({2})}, {5, Outs({1, 3})}, {7, Outs({1, 3})}, {8, Outs({1, 2})}}},
      {"#12 T3:9", 2, {{3, Outs({9})}}},  // item outputs are not limited to the routes in use
      {"#1 T02:12,0,3", 9, {{2, Outs({3})}}},
      {"#1 T4-2:5", 9, {{2, Outs({1})}, {3, Outs({1})}, {4, Outs({1})}}},
      {"#1 T07:0", 9, {{7, 0}, {6, Outs({1})}}},
      {"#1 T2:3 T2:4", 9, {{2, Outs({4})}}},
      {"  #1   T2:3  ", 9, {{0, Outs({1})}, {2, Outs({3})}}},
      {"T3:2", 9, {{0, Outs({2, 3})}, {3, Outs({2})}}},
      {"#1 X3:2 T5", 9, {{3, Outs({1})}, {5, Outs({1})}}},
      // Tracks beyond 64 and outputs beyond 9 are ignored, ranges cut at 64.
      {"#1 T60-80:2 T65:3 T99:4", 9, {{59, Outs({1})}, {60, Outs({2})}, {64, Outs({2})}}},
      {"", 9, {{0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    TStdTrackRouting table;
    // With 63 tracks in use the head reaches rows 1 to 63. Items are not bound by that number,
    // which is why T60-80 can still fill row 64.
    ASSERT_TRUE(ReadRoutingString(c.text, c.outputs, 63, table)) << c.text;
    for (const auto& [row, mask] : c.rows) EXPECT_EQ(Row(table, row), mask) << c.text << " row " << row;
  }
}

TEST(RoutingString, HeadIsCopiedIntoTheTracksInUseOnly) {
  TStdTrackRouting table;
  // The reader has to clear the whole table first. Otherwise this flag would survive in a row that
  // the new text never touches.
  table[30][0] = true;  // left from an earlier read
  ASSERT_TRUE(ReadRoutingString("#3", 9, 16, table));
  EXPECT_EQ(Row(table, 16), Outs({3}));
  EXPECT_EQ(Row(table, 17), 0);
  EXPECT_EQ(Row(table, 30), 0);
  // A track count beyond the table is cut, so the head fills up to row 64 and no further.
  ASSERT_TRUE(ReadRoutingString("#3", 9, 500, table));
  EXPECT_EQ(Row(table, 64), Outs({3}));
}

TEST(RoutingString, NumbersThatDoNotConvertStopTheReading) {
  const std::pair<const char*, const char*> cases[] = {
      {"#1 T2:", ""}, {"#1 Tx:3", "x"}, {"#1 T3:2 T4:1,a T5:6", "a"}, {"#1 T2-:3", ""},
      {"#1 T99999999999:1", "99999999999"}};
  // The failing piece is handed back as it stood in the text: empty where digits are missing, x
  // for Tx, and all eleven digits where the number exceeds an int.
  for (const auto& [text, bad] : cases) {
    TStdTrackRouting table;
    QString badNumber;
    EXPECT_FALSE(ReadRoutingString(text, 9, 63, table, &badNumber)) << text;
    EXPECT_EQ(badNumber, bad) << text;
  }
  // What was read before the failure stays.
  TStdTrackRouting table;
  // The last argument may be left out. T5 keeps the head's output 1, since its item comes after
  // the one that fails.
  EXPECT_FALSE(ReadRoutingString("#1 T3:2 T4:1,a T5:6", 9, 63, table));
  EXPECT_EQ(Row(table, 3), Outs({2}));
  EXPECT_EQ(Row(table, 4), Outs({1}));
  EXPECT_EQ(Row(table, 5), Outs({1}));
}

TEST(RoutingString, WrittenTextsReadBack) {
  // The fixed seed gives the same 200 rounds on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const int tracks = 1 + int(random() % 63);
    // Few distinct sets, so that runs and head matches occur.
    const TOutputMask choices[] = {0, Outs({1}), Outs({2}), Outs({1, 9}), TOutputMask(random() & 0x1FF)};
    const TOutputMask head = choices[random() % 5];
    std::vector<TOutputMask> masks(tracks);
    for (TOutputMask& m : masks) m = choices[random() % 5];
    const QString text = WriteRoutingString(head, masks);
    TStdTrackRouting table;
    // The reader gets the same track count as the writer, since the tracks the writer left out are
    // restored only by copying the head into them.
    ASSERT_TRUE(ReadRoutingString(text, 9, tracks, table)) << text.toStdString();
    EXPECT_EQ(Row(table, 0), text.isEmpty() ? 0 : head) << text.toStdString();
    for (int t = 1; t <= tracks; ++t) ASSERT_EQ(Row(table, t), masks[t - 1]) << text.toStdString() << " track " << t;
  }
}

TEST(TempoStrings, AudioTempo) {
  struct Case {
    const char* text;
    int offset;
    double bpm;
  };
  // Point and comma both serve as decimal sign. An unreadable offset counts as 0 and keeps the
  // tempo, but not the reverse: without a finite tempo above 0 the offset is dropped too, so 3:0
  // and 2:abc both give 0 and 0.
  const Case cases[] = {
      {"-4:95.500", -4, 95.5}, {"-4:95,500", -4, 95.5}, {"-4:123.500", -4, 123.5},
      {"0:120.000", 0, 120},   {"6:120,000", 6, 120},   {"x:120.5", 0, 120.5},
      {"0:0.000", 0, 0},       {"3:0", 0, 0},           {"5", 0, 0},
      {"0", 0, 0},             {"", 0, 0},              {"2:abc", 0, 0},
      {"2:1.234,5", 0, 0},     {"1:-5", 0, 0},          {"1:1e400", 0, 0},
      {"1:nan", 0, 0},         {" 2:98.250 ", 2, 98.25}};
  for (const Case& c : cases) {
    const TAudioTempo t = ReadAudioTempo(c.text);
    EXPECT_EQ(t.Offset, c.offset) << c.text;
    EXPECT_DOUBLE_EQ(t.Bpm, c.bpm) << c.text;
  }
}

TEST(TempoStrings, AudioTempoWriterAndRounding) {
  // Three decimals, rounded, and at least two digits before the point, so 5.25 becomes 05.250.
  const std::pair<double, const char*> bpms[] = {
      {120, "120.000"}, {95.5, "95.500"}, {5.25, "05.250"}, {0, "00.000"}, {123.4567, "123.457"}};
  for (const auto& [bpm, text] : bpms) EXPECT_EQ(FormatBpm(bpm), text) << bpm;

  struct Case {
    int chosen;
    double bpm;
    const char* text;
  };
  // The offset is the chosen tempo less the song's, rounded half to even: 96 - 95.5 = 0.5 gives 0,
  // and 92 - 95.5 = -3.5 gives -4.
  const Case cases[] = {{120, 120.0, "0:120.000"}, {126, 120.0, "6:120.000"},
                        {96, 95.5, "0:95.500"},    {92, 95.5, "-4:95.500"},
                        {0, 0, "0:00.000"},        {95, 95.5, "0:95.500"}};
  for (const Case& c : cases) EXPECT_EQ(WriteAudioTempo(c.chosen, c.bpm), c.text);
  // 95 - 95.5 = -0.5 rounds to 0, halves to even; the editor shows 95.5 - 4 as 92.
  EXPECT_EQ(RoundHalfEven(91.5), 92);
  // Together with the line above, this tells the rule from ordinary rounding, which would give 93
  // here.
  EXPECT_EQ(RoundHalfEven(92.5), 92);
  EXPECT_EQ(RoundHalfEven(121.5), 122);
  EXPECT_EQ(RoundHalfEven(-3.5), -4);
}

TEST(TempoStrings, MidiTempo) {
  const std::tuple<const char*, int, bool> cases[] = {
      {"5", 5, true}, {"-12", -12, true}, {"0", 0, true}, {"", 0, true},
      {"3:120.000", 0, false}, {"1.5", 0, false}};
  for (const auto& [text, offset, ok] : cases) {
    // Neither 0 nor an expected result, so a failed read that leaves the variable alone is
    // noticed.
    int value = 99;
    EXPECT_EQ(ReadMidiTempo(text, value), ok) << text;
    EXPECT_EQ(value, offset) << text;
  }
  // Unlike a transposition, a positive tempo offset is written without a plus sign.
  EXPECT_EQ(WriteMidiTempo(125, 120), "5");
  EXPECT_EQ(WriteMidiTempo(120, 120), "0");
  EXPECT_EQ(WriteMidiTempo(110, 120), "-10");
}

TEST(EntryStrings, TransposeAndITMode) {
  const std::tuple<const char*, int, bool> reads[] = {
      {"+3", 3, true}, {"3", 3, true}, {"-2", -2, true}, {"0", 0, true}, {"", 0, true},
      {"x", 0, false}, {"+", 0, false}, {"3 ", 0, false}};
  for (const auto& [text, value, ok] : reads) {
    // Starts as the opposite of the expected flag, so the check passes only if ReadTranspose sets
    // it in both outcomes.
    bool read = !ok;
    EXPECT_EQ(ReadTranspose(text, &read), value) << text;
    EXPECT_EQ(read, ok) << text;
  }
  EXPECT_EQ(WriteTranspose(0), "0");
  EXPECT_EQ(WriteTranspose(5), "+5");
  EXPECT_EQ(WriteTranspose(-3), "-3");

  // Modes run from 1 to 4, and anything else becomes 1, in reading as in writing. Text after the
  // digit does no harm: 3x still gives 3.
  const std::pair<const char*, int> modes[] = {{"3x", 3}, {"9", 1}, {"", 1}, {"1", 1},
                                               {"2", 2}, {"4", 4}, {"0", 1}};
  for (const auto& [text, mode] : modes) EXPECT_EQ(ReadTranspIT(text), mode) << text;
  EXPECT_EQ(WriteTranspIT(3), "3");
  EXPECT_EQ(WriteTranspIT(0), "1");
  EXPECT_EQ(WriteTranspIT(5), "1");
}

TEST(EntryStrings, LoopString) {
  // Index 0 is CP1. An empty slot is still written, as a dash, so the string has five entries in
  // any case, and a leading L marks the loop as on.
  std::array<std::optional<TCuePoint>, 5> cues;
  cues[0] = TCuePoint{"Q1", "12:1"};
  cues[2] = TCuePoint{"Q3", "40:1"};
  EXPECT_EQ(WriteLoopStr(true, cues), "LCP1=Q1,12:1;CP2=-;CP3=Q3,40:1;CP4=-;CP5=-");
  EXPECT_EQ(WriteLoopStr(false, {}), "CP1=-;CP2=-;CP3=-;CP4=-;CP5=-");
}
