// The tempo offset of a MIDI song: tempo map, re-timing, paused position and
// the window's tempo display.
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "model/TVP_TempoOffset.h"
#include "model/TVP_TimeZones.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/SmfWriter.h"
#include "support/SongFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;
using namespace tvp::model;

namespace {

// Tempo changes at measures 1, 5 and 9 (time base 480) and notes to measure 20.
TBytes ThreeTempoSong(uint32_t firstTempo = 640000) {
  // A 4/4 measure has 1,920 ticks, so 7680 begins measure 5 and 15360 measure 9. The tempos are
  // 93.75, 120 and 150 BPM by default; the first does not divide evenly, which the rounding checks
  // rely on.
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, firstTempo).Tempo(7680, 500000).TimeSignature(15360, 3, 2).Tempo(15360, 400000);
  TSmfTrack& notes = file.AddTrack();
  for (uint32_t tick = 0; tick < 38000; tick += 960) notes.Note(tick, 0, 60, 100, 480);
  return file.Bytes();
}

// Collects the time of every event, the spare track and the clock track included, so that two
// timings of a song can be compared as a whole.
std::vector<int> AllTimes(const TSongModel& song) {
  std::vector<int> times;
  for (int t = 0; t <= song.NumberOfSourceTracks; ++t)
    for (PtrMidiEvent ev : ChainOf(song.MidiTrack[t])) times.push_back(ev->TimePosition);
  for (PtrMidiEvent ev : ChainOf(song.MidiClockTrack)) times.push_back(ev->TimePosition);
  return times;
}

}  // namespace

TEST(TempoOffset, IsAbsoluteAndRoundsTheFileTempo) {
  TSongModel song;
  OpenSongBytes(song, ThreeTempoSong());
  ASSERT_EQ(song.BackupTempo[0], 94);  // 640,000 µs is 93.75 BPM
  // Even an offset of 0 rewrites the map from the rounded tempo: 60,000,000 / 94 gives 638,298 µs,
  // while the file's value is kept beside it.
  ApplyTempoOffset(song, 0, 0);
  EXPECT_EQ(song.MidiTempo[0].TempoLongInt, 638298);
  EXPECT_EQ(song.MidiTempo[0].OriginalTempoLongint, 640000);

  const TTempoOffsetResult once = ApplyTempoOffset(song, 6, 0);
  EXPECT_EQ(song.MidiTempo[0].Tempo, 100);
  EXPECT_EQ(song.MidiTempo[0].TempoLongInt, 600000);
  EXPECT_EQ(song.MidiTempo[1].Tempo, 126);
  EXPECT_EQ(once.TempoBpm, 100);
  const std::vector<int> timesOnce = AllTimes(song);
  // A different offset in between: if offsets added up, the second 6 would start from 85 BPM and
  // the times would differ.
  ApplyTempoOffset(song, -9, 0);
  const TTempoOffsetResult twice = ApplyTempoOffset(song, 6, 0);
  EXPECT_EQ(AllTimes(song), timesOnce);
  EXPECT_EQ(twice.SongLength, once.SongLength);
  // The third tempo, 150 + 6. The meter change at the same tick does not make a zone of its own.
  EXPECT_EQ(song.Zones()->TimeZone[2].Tempo, 156);
  EXPECT_EQ(song.CurrentTempo, 100);
}

TEST(TempoOffset, NeverGoesBelow25Bpm) {
  // From 100 BPM, -80 would give 20 and is raised to 25, while -75 reaches the limit exactly.
  // 60,000,000 / 25 is 2,400,000 µs.
  for (int offset : {-80, -75}) {
    TSongModel song;
    OpenSongBytes(song, ThreeTempoSong(600000));
    ApplyTempoOffset(song, offset, 0);
    EXPECT_EQ(song.MidiTempo[0].Tempo, 25) << offset;
    EXPECT_EQ(song.MidiTempo[0].TempoLongInt, 2400000) << offset;
  }
}

TEST(TempoOffset, PausedSongStaysAtItsMeasureBeatAndTick) {
  TSongModel song;
  OpenSongBytes(song, ThreeTempoSong());
  const int tick = 15360 + 2 * 1440 + 480 + 7;  // measure 11, beat 2, tick 7 in 3/4
  ASSERT_EQ(SongPositionToMTC(*song.Zones(), tick), QStringLiteral("011.02.007"));
  const int before = *TickToMs(*song.Zones(), tick);
  const TTempoOffsetResult r = ApplyTempoOffset(song, 20, before);
  // The milliseconds must change because the tempo did; the tick is what stays the same.
  EXPECT_NE(r.TimePosition, before);
  EXPECT_EQ(MsToTick(*song.Zones(), r.TimePosition), tick);
  // The tempo reported is that of the zone at the given position, 150 + 20 here and 94 + 20 at the
  // start.
  EXPECT_EQ(r.TempoBpm, 170);
  EXPECT_EQ(ApplyTempoOffset(song, 20, 0).TempoBpm, 114);  // at 0 ms: the first zone
}

TEST(TempoOffset, RetimesLyricSyllablesAndTheEndEntry) {
  TSongModel song;
  OpenSongBytes(song, ThreeTempoSong());
  // Three syllables and one end entry behind them, so the array is one larger than the element
  // count set below.
  song.HyphenArray.resize(4);
  const int ticks[] = {0, 480, 9600, 0};
  for (int i = 0; i < 4; ++i) {
    song.HyphenArray[i].TickPosition = ticks[i];
    // A value no calculation here yields, which shows whether an entry was written.
    song.HyphenArray[i].TimePosition = 7;
  }
  song.HyphenArrayElements = 0;
  ApplyTempoOffset(song, 10, 0);
  EXPECT_EQ(song.HyphenArray[3].TimePosition, 7);  // no syllables: nothing is written

  song.HyphenArrayElements = 3;
  const TTempoOffsetResult r = ApplyTempoOffset(song, 10, 0);
  EXPECT_EQ(song.HyphenArray[0].TimePosition, 7);  // tick 0 keeps its time
  EXPECT_EQ(song.HyphenArray[1].TimePosition, *TickToMs(*song.Zones(), 480));
  EXPECT_EQ(song.HyphenArray[2].TimePosition, *TickToMs(*song.Zones(), 9600));
  // The end entry lies 100 seconds after the song.
  EXPECT_EQ(song.HyphenArray[3].TimePosition, r.SongLength + 100000);
}

class TempoOffsetForm : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    MidiPlayer = new TMidiPlayer(form.get());
    // The form is itself the song: it is passed as one here, and the tests read its tracks and
    // tempo map directly.
    OpenSongBytes(*form, ThreeTempoSong());
  }
  void TearDown() override {
    // The form goes before the base fixture is taken down, in the reverse order of SetUp.
    form.reset();
    MidiPlayer = nullptr;
    TAppTest::TearDown();
  }
  std::unique_ptr<TMainForm> form;
};

TEST_F(TempoOffsetForm, StoppedSongShowsTheNewTempoAndLength) {
  form->Tempo_Tag = 6;
  form->ApplyTempoOffset();
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("100"));
  EXPECT_EQ(form->TS_TempoNull->text(), QStringLiteral("100"));
  const int length = MidiPlayer->SongLength;
  // Without this, the next check would also hold if both values were still 0.
  EXPECT_GT(length, 0);
  EXPECT_EQ(length, form->MidiTrack[1].TrkLastEvent->TimePosition);
  for (QSlider* bar : {form->TrackBar, form->TrackBar_Alt, form->TrackBar_Big}) {
    EXPECT_EQ(bar->maximum(), length);
    EXPECT_EQ(bar->value(), 0);
  }
}

TEST_F(TempoOffsetForm, PausedSongKeepsItsPlaceOnTheBars) {
  // Tick 20000 lies in the third zone, so the tempo shown below is 150 - 30.
  MidiPlayer->TimePosition = *TickToMs(*form->Zones(), 20000);
  form->Tempo_Tag = -30;
  form->ApplyTempoOffset();
  const int position = MidiPlayer->TimePosition;
  EXPECT_EQ(MsToTick(*form->Zones(), position), 20000);
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("120"));
  for (QSlider* bar : {form->TrackBar, form->TrackBar_Alt, form->TrackBar_Big}) {
    EXPECT_EQ(bar->value(), position);
    EXPECT_EQ(bar->maximum(), MidiPlayer->SongLength.load());
  }
}

TEST_F(TempoOffsetForm, ChangeWhilePlayingOnlyRaisesThePlayersFlag) {
  const std::vector<int> times = AllTimes(*form);
  // Sets a known text, so that any update of the label would show.
  form->L_Tempo->setText(QStringLiteral("94"));
  // The state is set by hand and no playback runs, so nothing here acts on the flag and it can be
  // checked.
  MidiPlayer->State = stPlaying;
  form->Tempo_Tag = 12;
  form->ApplyTempoOffset();
  EXPECT_TRUE(MidiPlayer->TempoChanged);
  // Still 94 and not 106: while playing, the form leaves the map, the event times and the label
  // alone.
  EXPECT_EQ(form->MidiTempo[0].Tempo, 94);
  EXPECT_EQ(AllTimes(*form), times);
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("94"));
}
