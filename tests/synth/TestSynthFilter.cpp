// The software synthesizer's filter rules.
#include <gtest/gtest.h>

#include "playback/TVP_MidiPlayerSynth.h"

namespace {

TEST(SynthTempo, ShiftsTheFileTempoByTheOffset) {
  struct TCase {
    DWORD param;
    int tag;
    DWORD want;
  } cases[] = {
      {500000, 10, 461538},   // 120 BPM + 10 = 130 BPM
      {500000, 0, 500000},
      {500000, -20, 600000},  // 100 BPM
      {0, 10, 0},             // nothing to shift
      {500000, -95, 2400000}, // 25 BPM, not 25 - 25 = 0
      {500000, -200, 2400000},
      {2400000, 0, 2400000},  // 25 BPM as it stands
      {16777215, -32, 2400000},
      {1, 32, 1},             // the fastest tempo of a file stays the fastest, not 0
  };
  for (const TCase& c : cases) EXPECT_EQ(SynthTempo(c.param, c.tag), c.want) << c.param << " " << c.tag;
}

TEST(SynthEventTrack, FindsTheTrackByFormatAndStaysInRange) {
  std::vector<TMyTrack> tracks(19);
  EXPECT_EQ(SynthEventTrack(0, tracks, 0, 0), &tracks[1]);
  EXPECT_EQ(SynthEventTrack(0, tracks, 0, 15), &tracks[16]);
  EXPECT_EQ(SynthEventTrack(1, tracks, 5, 9), &tracks[5]);
  // A file with more chunks than the song keeps.
  EXPECT_EQ(SynthEventTrack(1, tracks, 19, 0), nullptr);
  EXPECT_EQ(SynthEventTrack(1, tracks, 70, 0), nullptr);
  EXPECT_EQ(SynthEventTrack(1, tracks, -1, 0), nullptr);
  EXPECT_EQ(SynthEventTrack(1, {}, 0, 0), nullptr);
}

}  // namespace
