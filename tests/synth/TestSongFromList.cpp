// A song from the song list on the software synthesizer, end to end: the list
// file is read, its first entry loaded, played through the "no sound" device
// with the display timer following the stream, stopped and rewound.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <thread>

#include "app/TVP_Main.h"
#include "platform/audio/AudioDevices.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_DisplayFollow.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/SongListFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

class SongFromListTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    rig = std::make_unique<TMidiRig>();
    rig->Form->GermanLanguage = false;
    rig->Form->TransportSleep = [](int) {};
    AudioPlayer = new TAudioPlayer(rig->Form.get());
  }
  void TearDown() override {
    rig.reset();
    AudioPlayer = nullptr;  // owned by the form
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  TMainForm& Form() { return *rig->Form; }
  TMidiPlayer& Player() { return *rig->Player; }

  std::unique_ptr<TMidiRig> rig;
};

}  // namespace

TEST_F(SongFromListTest, AListEntryPlaysOnTheSynthesizerWithTheDisplayFollowingItsStream) {
  // The audio set-up brings the synthesizer; with no stored port it is route 1.
  AudioPlayer->SetupTimerTimer();
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  rig->SetupRoutes({});
  ASSERT_GE(Form().MidiRouteElements, 1);
  ASSERT_TRUE(Form().MidiRouting[0].VudovoSynth);
  ASSERT_EQ(Form().MidiRouting[0].OutputName, QStringLiteral("QZ-Synth"));

  // 4/4 at 120 BPM: a note from the start, the song 8 s long.
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  song.AddTrack().Note(0, 0, 60, 100, SynthTicks(1.0)).Controller(SynthTicks(8.0), 0, 7, 100);
  const QString dir = NewScratchDir();
  const QString songFile = WriteSongFile(dir, song.Bytes());
  const QString list = WriteScratchFile(
      QStringLiteral("Show.lst"),
      ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "001\tSynth Song\t\t\t" + songFile}));
  Form().QuickStart = false;
  Form().AutoPlay = false;
  Form().ShowRemainingTime = true;
  Form().LoadSongList(list, true);
  ASSERT_EQ(Form().SongData[1].FileName, songFile);

  Form().SongList->SelectRow(1);
  ASSERT_TRUE(Form().LoadSelectedSong());
  EXPECT_TRUE(Form().MidiFileLoaded);
  ASSERT_TRUE(Player().SoundCanvasInUse);
  EXPECT_EQ(Form().SongList->Cells(0, 1), QStringLiteral("001*"));
  const HSTREAM stream = Player().SoundCanvasStream;
  EXPECT_NE(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);

  Form().TS_PlayClick();
  EXPECT_EQ(Player().State, stPlaying);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  EXPECT_TRUE(Form().MidiDisplayTimer->Enabled());
  EXPECT_FALSE(Form().TrackBarBigChangeAttached);
  EXPECT_EQ(Form().TS_Play->FontColor(), tvp::ui::claRed);

  // The "no sound" device pulls the mix in real time; the ticks read the
  // stream's position as the song's.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  int first = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    Form().MidiDisplayTimerTimer();
    QCoreApplication::processEvents();
    if (first < 0 && Player().TimePosition > 0) first = Player().TimePosition;
    if (first >= 0 && Player().TimePosition >= first + 600) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int position = Player().TimePosition;
  ASSERT_GE(first, 0) << "the stream did not advance";
  ASSERT_GE(position, first + 600) << "the stream did not advance far enough";
  EXPECT_LT(position, Player().SongLength);
  const double streamMs =
      BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE)) * 1000.0;
  EXPECT_GE(streamMs, position);
  // The displays show the tick's position: the slider to its 1,500 steps
  // (a tick that stays within the step it shows leaves it), the beat at
  // 120 BPM in 4/4 every 500 ms, shown the display latency early.
  const int length = Player().SongLength;
  EXPECT_EQ(tvp::playback::SliderStep(Form().TrackBar_Big->value(), length),
            tvp::playback::SliderStep(position, length));
  const int beats = (position + Form().DisplayLatency) / 500;
  const QString expected = QStringLiteral("%1:0%2").arg(1 + beats / 4).arg(1 + beats % 4);
  EXPECT_EQ(Form().L_SongPosition->text(), expected);
  EXPECT_TRUE(Form().MidiDisplayTimer->Enabled());

  Form().TS_StopClick();
  EXPECT_EQ(Player().State, stStopped);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(Form().MidiDisplayTimer->Enabled());
  EXPECT_TRUE(Form().TrackBarBigChangeAttached);
  EXPECT_GE(Player().TimePosition, position);  // stopped where it was

  // A second stop rewinds the player, its stream and the displays.
  Form().TS_StopClick();
  EXPECT_EQ(Player().TimePosition, 0);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
  for (QSlider* bar : {Form().TrackBar, Form().TrackBar_Alt, Form().TrackBar_Big}) EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("1:01"));
  EXPECT_EQ(Form().TS_Play->FontColor(), tvp::ui::claWhite);
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}
