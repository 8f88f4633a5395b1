// The position slider: its hint, the displays it places (measure and beat,
// remaining time, lyrics), press and release around a playing song, and
// seeking the MIDI player, the synthesizer stream and the audio tracks.
#include <gtest/gtest.h>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioMidi.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_DisplayFollow.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

// At 120 BPM a quarter of 480 ticks lasts 500 ms, so one millisecond is 0.96 tick and At(1000) is
// 960. The integer division is exact for multiples of 25 ms; other times are rounded down to a
// tick.
constexpr uint32_t At(int ms) { return static_cast<uint32_t>(ms) * 24 / 25; }
constexpr uint32_t kGreen = 0xFF00FF00;

class PositionSliderTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->SetupRoutes({"Port A"});
    // Waits of the transport move the fake clock instead of blocking, so song time still passes
    // during them. The lambda goes through rig, which therefore has to exist whenever the form
    // sleeps.
    f().TransportSleep = [this](int ms) { rig->FakeClock->AdvanceMs(ms); };
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& f() { return *rig->Form; }
  TMidiPlayer& player() { return *rig->Player; }

  // A song at 120 BPM of the given meter and length, on route 1.
  void OpenSong(int lengthMs, uint8_t numerator = 4, uint8_t denominatorPower = 2) {
    // The file has no tempo event, so the MIDI default of 120 BPM applies and At() fits. The
    // denominator is given as a power of two: 2 means quarters, 3 means eighths.
    TSmfFile file(1, 480);
    file.AddTrack().TimeSignature(0, numerator, denominatorPower);
    // The controller at the end gives the song its length.
    file.AddTrack().Note(At(1000), 0, 60, 100, At(500)).Controller(At(lengthMs), 0, 7, 100);
    rig->Open(file.Bytes());
    // Inside a helper a failed ASSERT leaves only the helper; the calling test goes on, with the
    // failure recorded.
    ASSERT_TRUE(f().MidiFileLoaded);
    f().MidiTrack[1].TrkOutput[1] = true;
  }

  std::unique_ptr<TMidiRig> rig;
};

}  // namespace

TEST_F(PositionSliderTest, HintShowsMinutesSecondsOrMilliseconds) {
  struct {
    int ms;
    const char* hint;
  } cases[] = {{187045, "3:07.045"}, {7045, "7.045 s"}, {45, "45 ms"}, {60000, "1:00.000"}, {0, "0 ms"}, {1000, "1.000 s"}};
  // The unit depends on the size: minutes from 60000 ms, seconds from 1000 ms, bare milliseconds
  // below. For 187045, 3 minutes take 180000 and the remaining 7045 gives 07.045, with the seconds
  // padded to two digits.
  for (const auto& c : cases) {
    f().TrackBar_BigChange_ShowPositionHint(c.ms);
    EXPECT_EQ(f().TrackBar_Big->toolTip(), QString::fromLatin1(c.hint)) << c.ms;
  }
}

TEST_F(PositionSliderTest, MovingAStoppedSongPlacesThePlayerAndThePositionDisplays) {
  struct {
    uint8_t numerator, denominatorPower;
    int ms;
    const char* position;
  } cases[] = {
      {4, 2, 23000, "12:03"},  // 46 quarters in
      {4, 2, 0, "1:01"},
      {11, 3, 13500, "5:11"},  // 54 eighths in
      {11, 3, 13749, "5:11"},
      {11, 3, 13750, "6:01"},
  };
  // In 4/4 a beat lasts 500 ms: 23000 / 500 = 46 beats, 46 = 11 * 4 + 2, hence measure 12, beat 3.
  // In 11/8 a beat lasts 250 ms: 13749 still lies in beat 54 = 4 * 11 + 10, hence 5:11, while
  // 13750 is beat 55 and opens measure 6.
  for (const auto& c : cases) {
    OpenSong(65000, c.numerator, c.denominatorPower);
    // A QSlider emits valueChanged only when its value really changes. Stepping to a different
    // value first makes the move to c.ms take effect even if the slider already stands there, as
    // for the case at 0.
    f().TrackBar_Big->setValue(c.ms == 0 ? 1 : 0);
    f().TrackBar_Big->setValue(c.ms);
    EXPECT_EQ(f().L_SongPosition->text(), QString::fromLatin1(c.position)) << c.ms;
    EXPECT_EQ(f().BackupSongPosition, QString::fromLatin1(c.position));
    EXPECT_EQ(player().TimePosition, c.ms);
    EXPECT_EQ(f().TrackBar->value(), c.ms);
    EXPECT_EQ(f().TrackBar_Alt->value(), c.ms);
  }
  // The cursors stand at the first event at or after the new position.
  f().TrackBar_Big->setValue(1200);
  // The note runs from 1000 to 1500 ms, so at 1200 the next event on the track is its release.
  EXPECT_GE(f().MidiTrack[1].TrkPlayEvent.load()->TimePosition, 1200);
  // 65000 - 1200 leaves 63800 ms, cut down to 63 whole seconds. The move to 61200 leaves 3800 ms,
  // which has the same seconds part; a display that compared just the seconds would keep the old
  // minute.
  EXPECT_EQ(f().L_RemainingTime->text(), QStringLiteral("1:03"));
  f().TrackBar_Big->setValue(61200);  // the same seconds a minute later
  EXPECT_EQ(f().L_RemainingTime->text(), QStringLiteral("0:03"));
  f().TrackBar_Big->setValue(65000);
  EXPECT_EQ(f().L_RemainingTime->text(), QStringLiteral("0:00"));
}

TEST_F(PositionSliderTest, AZoneChangeShowsItsTempo) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000).Tempo(At(4000), 400000);  // 120, then 150 BPM
  // The length is given in ticks, so the faster second zone shortens the song: the first 3840
  // ticks take 4000 ms, the other 5760 are 12 quarters of 400 ms, and the end lies at 8800 ms. The
  // 6000 used below is still inside.
  file.AddTrack().Note(0, 0, 60, 100, At(500)).Controller(At(10000), 0, 7, 100);
  rig->Open(file.Bytes());
  // 6000 ms lies behind the change at 4000 ms, so the zone index goes from 0 to 1; the later move
  // to 1000 checks the way back.
  f().TrackBar_Big->setValue(6000);
  EXPECT_EQ(f().CurrentTimeZone, 1);
  EXPECT_EQ(f().L_Tempo->text(), QStringLiteral("150"));
  EXPECT_EQ(f().TS_TempoNull->text(), QStringLiteral("150"));
  f().TrackBar_Big->setValue(1000);
  EXPECT_EQ(f().L_Tempo->text(), QStringLiteral("120"));
}

TEST_F(PositionSliderTest, AZoneWithoutBeatsLeavesThePositionLabelAndPlacesTheRest) {
  OpenSong(10000);
  f().ShowRemainingTime = true;
  // The table is changed in a copy and then published as a whole, so the zones in use are not
  // edited in place.
  TTimeZones table = *f().Zones();
  for (TTimeZone& zone : table.TimeZone) zone.TS_Numerator = 0;  // a meter without beats
  f().TimeZone.Publish(table);
  // The marker text shows whether the label was written at all. With 0 beats in a measure there is
  // no measure and beat to work out, but the remaining time and the player must still follow.
  f().L_SongPosition->setText(QStringLiteral("x"));
  f().TrackBar_Big->setValue(4000);
  EXPECT_EQ(f().L_SongPosition->text(), QStringLiteral("x"));
  EXPECT_EQ(f().L_RemainingTime->text(), tvp::playback::MinutesSecondsText(player().SongLength - 4000));
  EXPECT_EQ(player().TimePosition, 4000);
}

TEST_F(PositionSliderTest, TheLyricsFollowToTheSyllableThatHoldsThePosition) {
  OpenSong(10000);
  struct {
    const char* text;
    int ms;
  } items[] = {{"Hello ", 1000}, {"you", 1500}, {"\r", 2000}, {"C G Am", 2100}, {"\r", 2200},
               {"world ", 3000}, {"now", 3500}, {"\r", 4000},  {"\r", 999999}};
  f().HyphenArray.clear();
  for (const auto& it : items) {
    THyphens h;
    h.Text = QString::fromLatin1(it.text);
    h.TimePosition = it.ms;
    f().HyphenArray.push_back(h);
  }
  // This is the highest index, not the count: nine items run from 0 to 8. The last one, at 999999
  // ms, lies behind the song, so a search for the next syllable finds an end.
  f().HyphenArrayElements = 8;
  f().LyricsViewer->SetLines({"Hello you", "C G Am", "world now", ""});
  // These are the offsets at which the lines start, with two characters counted for each line end:
  // 9 + 2 = 11, then 6 + 2 more = 19, then 9 + 2 more = 30, and 32 after the empty line.
  f().LyricsLineLength = {0, 11, 19, 30, 32};

  struct {
    int ms, hyphen, line, start, length;
  } cases[] = {
      {500, -1, 0, 0, 0},     // before the first syllable
      {1700, 1, 0, 0, 9},     // "Hello you" sung
      {3200, 5, 2, 19, 6},    // past the chord line: "world " of line 2
      {9000, 7, 3, 30, 0},    // after the last break
  };
  // The line is the number of breaks up to the current syllable, and the selection runs from the
  // line's start through that syllable. At 1700 "Hello " and "you" give 6 + 3 = 9 characters; at
  // 3200 two breaks have passed, so it starts at 19 with the 6 of "world ".
  for (const auto& c : cases) {
    f().TrackBar_Big->setValue(c.ms);
    EXPECT_EQ(f().CurrentHyphen, c.hyphen) << c.ms;
    EXPECT_EQ(f().CurrentLine, c.line) << c.ms;
    EXPECT_EQ(f().LyricsViewer->SelStart(), c.start) << c.ms;
    EXPECT_EQ(f().LyricsViewer->SelLength(), c.length) << c.ms;
  }
}

TEST_F(PositionSliderTest, APlayingSongMovesOnlyWhenTheSliderIsNotBlocked) {
  OpenSong(180000);
  f().TS_PlayClick();
  ASSERT_EQ(player().State, stPlaying);

  // Blocked (the default): pressing, moving and releasing change nothing.
  ASSERT_TRUE(f().BlockTrackBar);
  f().TrackBar_BigMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_TRUE(f().TrackBarInUse);
  f().TrackBar_Big->setValue(90000);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_FALSE(f().TrackBarInUse);
  EXPECT_EQ(player().State, stPlaying);
  EXPECT_NE(player().TimePosition, 90000);

  // Not blocked: the press stops the song, the move seeks, the release plays on from there.
  f().BlockTrackBar = false;
  f().TrackBar_BigMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(player().State, stStopped);
  EXPECT_TRUE(f().PlayBeforeSeek);
  // The value differs by 1 from the blocked move to 90000. With the same value the slider might
  // not change, and then no valueChanged would reach the form.
  f().TrackBar_Big->setValue(90001);
  EXPECT_EQ(player().TimePosition, 90001);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(player().State, stPlaying);
  EXPECT_FALSE(f().PlayBeforeSeek);
  EXPECT_EQ(player().TimePosition, 90001);
  // While playing, song time is the stopwatch less StartTime. The release has to choose StartTime
  // to match the new position, otherwise the next tick would jump away from it.
  EXPECT_EQ(player().StopWatchMs() - player().StartTime, 90001);
}

TEST_F(PositionSliderTest, ReleaseAppliesThePositionAndShowsASongWaitingAtItsFirstNote) {
  // Without a song the slider goes back to 0.
  f().TrackBar_Big->setMaximum(5000);
  // The maximum has to be raised first, since a QSlider clamps setValue to its range.
  f().TrackBar_Big->setValue(3000);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(f().TrackBar_Big->value(), 0);

  OpenSong(10000);
  // With the change handling detached, moving the slider does not seek, which leaves it to the
  // release to apply the position.
  f().SetTrackBarBigChangeAttached(false);
  f().SetSliderStart(700);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(player().TimePosition, 700);
  EXPECT_FALSE(f().MidiQuantizePosition);
  EXPECT_EQ(f().TS_Play->FontColor(), kGreen);
  // Any release away from the start set at 700 takes the green off the play button again.
  f().TrackBar_Big->setValue(800);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(f().TS_Play->FontColor(), tvp::ui::claWhite);
}

// ---- The synthesizer and audio tracks ----

namespace {

class SeekStreamsTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    // The fake devices are installed before the form and the audio player are created, and
    // TearDown removes them after both are gone.
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    rig = std::make_unique<TMidiRig>();
    rig->Form->GermanLanguage = false;
    rig->Form->TransportSleep = [](int) {};
    AudioPlayer = new TAudioPlayer(rig->Form.get());
    // The set-up timer's handler is called directly, so the test need not wait for the timer;
    // BASSIsOK is checked right after it.
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    dir = NewScratchDir();
  }
  void TearDown() override {
    rig.reset();
    AudioPlayer = nullptr;  // owned by the form
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  TMainForm& f() { return *rig->Form; }
  std::unique_ptr<TMidiRig> rig;
  QString dir;
};

}  // namespace

TEST_F(SeekStreamsTest, OnTheSynthesizerPlayStartsTheStreamTheSliderSeeksItAndStopStopsIt) {
  rig->SetupRoutes({});
  ASSERT_GE(f().MidiRouteElements, 1);
  // Even without any MIDI port there is a route, and it leads to the built-in synthesizer.
  ASSERT_TRUE(f().MidiRouting[0].VudovoSynth);
  TSmfFile song(1, 480);
  song.AddTrack().Note(0, 0, 60, 100, SynthTicks(1.0)).Controller(SynthTicks(6.0), 0, 7, 100);
  const QString path = WriteSongFile(dir, song.Bytes());
  f().OpenMidiFile(path, true);
  rig->Player->OpenSoundCanvasStream(path, 0);  // played through the "no sound" device
  ASSERT_TRUE(rig->Player->SoundCanvasInUse);
  const HSTREAM stream = rig->Player->SoundCanvasStream;

  f().TS_PlayClick();
  EXPECT_EQ(rig->Player->State, stPlaying);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  f().TS_StopClick();
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);

  f().TrackBar_Big->setValue(2000);
  // The seek is compared in bytes of the stream, the unit BASS keeps its positions in, so 2000 ms
  // is converted first.
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(stream, 2.0));
  f().TS_PlayClick();
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  // Reading the position returns the channel's state and also updates TimePosition. The stream
  // runs on by itself, so the test can demand at least 2000 but no exact value.
  EXPECT_EQ(rig->Player->ReadSoundCanvasPosition(), BASS_ACTIVE_PLAYING);
  EXPECT_GE(rig->Player->TimePosition, 2000);
  f().TS_StopClick();
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
}

TEST_F(SeekStreamsTest, ReleaseOnAStoppedAudioSongPlacesEveryTrackAndTheDisplays) {
  const QString path = dir + QStringLiteral("/Tone.wav");
  ASSERT_TRUE(WriteWav(path, Sine(63.0, 440, 0.5, 1, 8000)));
  AudioPlayer->OpenMultiFile(path);
  ASSERT_EQ(AudioPlayer->TracksElements, 1);
  f().MP3FileLoaded = true;
  // The loader of the form is bypassed here, so the loaded flag and the slider ranges are set by
  // hand; without the range the later values would be clamped.
  for (QSlider* bar : {f().TrackBar, f().TrackBar_Alt, f().TrackBar_Big}) bar->setMaximum(63000);
  const TTrackRecord& track = AudioPlayer->Tracks[1];
  const auto position = [&] { return BASS_ChannelGetPosition(track.StreamHandle, BASS_POS_BYTE); };

  f().SetTrackBarBigChangeAttached(false);
  f().TrackBar_Big->setValue(2500);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  // The track's own offset is added to the 2.5 seconds. The displays cut to whole seconds: 2500 ms
  // shows 0:02, and the 60500 ms left show 1:00.
  EXPECT_EQ(position(), BASS_ChannelSeconds2Bytes(track.StreamHandle, 2.5) + QWORD(track.OffsetPosBytes));
  EXPECT_EQ(f().AudioCurrentPosition, 2500);
  EXPECT_EQ(f().L_SongPosition->text(), QStringLiteral("0:02"));
  EXPECT_EQ(f().L_RemainingTime->text(), QStringLiteral("1:00"));
  EXPECT_EQ(f().TrackBar->value(), 2500);
  EXPECT_EQ(f().TrackBar_Big->toolTip(), QStringLiteral("2.500 s"));

  // A minute later with the same seconds.
  f().TrackBar_Big->setValue(62500);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(f().L_SongPosition->text(), QStringLiteral("1:02"));
  EXPECT_EQ(f().L_RemainingTime->text(), QStringLiteral("0:00"));

  // At the end the track stands just before its last bytes.
  f().TrackBar_Big->setValue(63000);
  f().TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(position(), QWORD(track.PlayLengthBytes - 32));
}
