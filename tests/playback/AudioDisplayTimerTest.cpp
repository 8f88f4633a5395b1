// The audio display timer on the "no sound" device: the display clock and
// its labels, sliders, pages and meters, the lyrics that follow the longest
// track's stream, and the steps after the song's end. The song is opened but
// not started; the longest track's mix channel is replaced by a channel of
// the wanted state, so no tick waits on the audio output.
#include <gtest/gtest.h>

#include <QFile>
#include <QThreadPool>
#include <memory>

#include "app/TVP_Main.h"
#include "platform/audio/AudioDevices.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_DisplayFollow.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

class AudioDisplayTimerTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    form = std::make_unique<TMainForm>();
    form->SetupTimer->SetEnabled(false);
    form->GermanLanguage = false;
    form->DisplayLatency = 0;
    form->UnloadSongAfterPlay = false;
    form->DisplayPause = [this](int ms, bool) { pauses.push_back(ms); };
    MixerForm = new TMixerForm(form.get());
    AudioPlayer = new TAudioPlayer(form.get());
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    dir = NewScratchDir();
    song = dir + QStringLiteral("/Song.wav");
    ASSERT_TRUE(WriteWav(song, Sine(5.0, 300, 0.2)));
    AudioPlayer->orgBPM = 120;
    AudioPlayer->OpenMultiFile(song);
    ASSERT_TRUE(AudioPlayer->SongLoaded);
    ASSERT_EQ(AudioPlayer->LongestTrack, 1);
    form->MP3FileLoaded = true;
    form->MP3FileName = song;
    for (QSlider* bar : {form->TrackBar, form->TrackBar_Alt, form->TrackBar_Big})
      bar->setMaximum(AudioPlayer->SongLength);
    // The mix as it answers while the song plays: a channel that has data.
    active = BASS_StreamCreateFile(false, song.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
    ASSERT_EQ(BASS_ChannelIsActive(active), BASS_ACTIVE_PLAYING);
    Longest().MixStreamHandle = active;
    AudioPlayer->Playing = true;
    form->AudioDisplayTimer->SetEnabled(true);
    // As Play leaves it: the timer's moves of the slider do not seek.
    form->SetTrackBarBigChangeAttached(false);
  }
  void TearDown() override {
    BASS_StreamFree(active);
    QThreadPool::globalInstance()->waitForDone();
    delete AudioPlayer;
    delete MixerForm;
    form.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }

  TTrackRecord& Longest() { return AudioPlayer->Tracks[1]; }
  void Tick() { form->AudioDisplayTimerTimer(); }
  // Three viewer lines of lyric items at these times, with the end item.
  void SetLyrics(std::initializer_list<std::pair<int, const char*>> items) {
    form->HyphenArray.clear();
    for (const auto& [time, text] : items) {
      THyphens h;
      h.Text = QString::fromLatin1(text);
      h.TimePosition = time;
      form->HyphenArray.push_back(h);
    }
    form->HyphenArray.push_back(THyphens{});
    form->HyphenArray.back().TimePosition = 10'000'000;
    form->HyphenArrayElements = static_cast<int>(items.size());
    form->LyricsViewer->SetLines({"onetwo", "three", "four"});
    form->LyricsLineLength = {0, 8, 15, 21};
  }
  QStringList Messages() const {
    QStringList texts;
    for (const auto& m : messages.Shown) texts << m.Text;
    return texts;
  }

  std::unique_ptr<TMainForm> form;
  QString dir;
  QString song;
  HSTREAM active = 0;
  std::vector<int> pauses;
};

}  // namespace

TEST_F(AudioDisplayTimerTest, TheClockAdvancesByTheIntervalAndTheLabelsFollowItsSeconds) {
  const int length = AudioPlayer->SongLength;
  form->AudioCurrentPosition = 940;
  form->MP3PrevSecs = -1;
  form->ImageScrollArray[0] = 1010;
  form->ImageScrollElm = 1;
  Longest().Level = 40;

  Tick();
  EXPECT_EQ(form->AudioCurrentPosition, 970);
  EXPECT_EQ(form->L_SongPosition->text(), QStringLiteral("0:00"));
  EXPECT_EQ(form->L_RemainingTime->text(), tvp::playback::MinutesSecondsText(length - 970));
  for (QSlider* bar : {form->TrackBar, form->TrackBar_Alt, form->TrackBar_Big}) EXPECT_EQ(bar->value(), 970);
  EXPECT_EQ(form->TrackBar_Big->toolTip(), QStringLiteral("970 ms"));
  EXPECT_EQ(MixerForm->LevelBar[1]->Value(), 40);
  EXPECT_FALSE(form->ImageScrollTimer->Enabled());

  Tick();
  EXPECT_EQ(form->AudioCurrentPosition, 1000);
  EXPECT_EQ(form->L_SongPosition->text(), QStringLiteral("0:01"));
  EXPECT_EQ(form->SongLengthStr, tvp::playback::MinutesSecondsText(length - 1000));
  // Within the same second the labels are not rewritten.
  form->L_SongPosition->setText(QStringLiteral("x"));
  Tick();
  EXPECT_EQ(form->L_SongPosition->text(), QStringLiteral("x"));
  EXPECT_TRUE(form->ImageScrollTimer->Enabled());
  EXPECT_TRUE(form->AudioDisplayTimer->Enabled());
  EXPECT_EQ(form->AudioDisplayTimer->Tag, 0);
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(AudioDisplayTimerTest, TheClockKeepsWithTheSoundItHearsWithoutMovingBack) {
  // The mix is a decode channel here: all the stream delivered is heard,
  // less the device's latency.
  const DWORD stream = Longest().StreamTempo;
  const int device = AudioPlayer->MMEOutputLatency - static_cast<int>(AudioPlayer->MMEOutputOffset);
  struct Case {
    int clock, heard, after;
  };
  const Case cases[] = {
      {1000, 1500, 1500},  // late ticks: up to the sound
      {1000, 1020, 1030},  // a tick's step while they agree
      {1000, 995, 1010},   // the sound came late: half a tick ahead at most
      {1000, 900, 1000},   // further behind: the clock waits, it does not move back
      {1000, 500, 1030},   // far behind: the stream follows a clock that was just set
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, (c.heard + device) / 1000.0),
                                        BASS_POS_BYTE));
    form->AudioCurrentPosition = c.clock;
    Tick();
    EXPECT_NEAR(form->AudioCurrentPosition, c.after, 1) << c.clock << " heard " << c.heard;
  }
}

TEST_F(AudioDisplayTimerTest, LyricsFollowTheStreamNotTheDisplayClock) {
  SetLyrics({{700, "one"}, {900, "two"}, {950, "\r"}, {2000, "three"}});
  const DWORD stream = Longest().StreamTempo;
  const int latency = AudioPlayer->MMEOutputLatency;
  ASSERT_EQ(latency, 200);
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, 1.0), BASS_POS_BYTE));
  form->AudioCurrentPosition = 4000;  // a clock that went wrong does not matter

  // 1000 ms in the stream, less the output latency: 800 ms.
  Tick();
  EXPECT_EQ(form->CurrentHyphen, 0);
  Tick();
  EXPECT_EQ(form->CurrentHyphen, 0);
  // The bytes played before the last start count too.
  Longest().LastPlayStartBytes = static_cast<int64_t>(BASS_ChannelSeconds2Bytes(stream, 0.2));
  Tick();
  EXPECT_EQ(form->CurrentHyphen, 1);
  EXPECT_EQ(form->StopCol, 6);
  EXPECT_EQ(form->LyricsViewer->SelStart(), 0);
  EXPECT_EQ(form->LyricsViewer->SelLength(), 6);

  // A failing viewer update is only logged.
  Longest().LastPlayStartBytes = static_cast<int64_t>(BASS_ChannelSeconds2Bytes(stream, 2.0));
  Tick();  // the line break
  form->LyricsLineLength.clear();
  Tick();
  EXPECT_EQ(form->CurrentHyphen, 3);
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();

  // Before the output latency has passed the lyric time is 0.
  form->CurrentHyphen = -1;
  Longest().LastPlayStartBytes = 0;
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, 0.1), BASS_POS_BYTE));
  form->HyphenArray[0].TimePosition = 0;
  Tick();
  EXPECT_EQ(form->CurrentHyphen, -1);
}

TEST_F(AudioDisplayTimerTest, TheSongEndsOnTheFirstTickTheMixIsNotPlaying) {
  const HSTREAM stalled = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_EQ(BASS_ChannelIsActive(stalled), BASS_ACTIVE_STALLED);
  const QString page2 = dir + QStringLiteral("/Song_2.png");
  const QString page1 = dir + QStringLiteral("/Song_1.png");
  QFile(page1).open(QIODevice::WriteOnly);
  const struct {
    const char* what;
    bool stalled;  // else the engine has cleared Playing
    bool unload;
    int slider;  // where the playing ticks left the slider
  } cases[] = {
      {"a stalled mix", true, false, 2500},
      {"the engine stopped", false, false, 2500},
      {"a stalled mix, unloading", true, true, 2500},
      {"the slider still at the start", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!AudioPlayer->SongLoaded) AudioPlayer->OpenMultiFile(song);
    TTrackRecord& track = Longest();
    track.MixStreamHandle = c.stalled ? stalled : active;
    AudioPlayer->Playing = c.stalled;
    form->UnloadSongAfterPlay = c.unload;
    form->MP3FileLoaded = true;
    form->MP3FileName = song;
    track.OffsetPosBytes = static_cast<int64_t>(BASS_ChannelSeconds2Bytes(track.StreamHandle, 0.5));
    BASS_ChannelSetPosition(track.StreamHandle, BASS_ChannelSeconds2Bytes(track.StreamHandle, 3.0), BASS_POS_BYTE);
    AudioPlayer->FadeOutInProgress = true;
    for (TTimer* timer : {form->AudioDisplayTimer, form->MidiFadeTimer, form->AudioFadeTimer}) timer->SetEnabled(true);
    form->AudioCurrentPosition = 2500;
    form->TrackBar_Big->setMinimum(0);
    form->TrackBar_Big->setValue(c.slider);
    form->TrackBar_Big->setMinimum(std::min(100, c.slider));
    form->SetTrackBarBigChangeAttached(false);
    form->TS_Play->SetFontColor(tvp::ui::claRed);
    form->TS_BassNDrums->Tag = 1;
    form->CurrentHyphen = 4;
    form->ImageScrollElm = 1;
    form->ImageFileName = page2;
    // The song's row carries the loaded mark.
    form->SetSongListSize(100);
    form->ShowSongListRows();
    form->SongList->SelectRow(4);
    form->MarkLoadedSongListRow();
    pauses.clear();

    Tick();
    for (TTimer* timer : {form->AudioDisplayTimer, form->MidiFadeTimer, form->AudioFadeTimer})
      EXPECT_FALSE(timer->Enabled()) << timer->objectName().toStdString();
    // Not advanced by the tick: the slider's return to the start, seeking
    // again, sets the clock back with the tracks.
    EXPECT_EQ(form->AudioCurrentPosition, 0);
    EXPECT_EQ(pauses, std::vector<int>{AudioPlayer->MMEOutputLatency});
    EXPECT_FALSE(AudioPlayer->Playing);
    EXPECT_FALSE(AudioPlayer->FadeOutInProgress);
    // An unloaded song leaves no position shown.
    EXPECT_EQ(form->L_SongPosition->text(), c.unload ? QStringLiteral("-") : QStringLiteral("0:00"));
    EXPECT_EQ(form->TS_Play->FontColor(), tvp::ui::claWhite);
    for (QSlider* bar : {form->TrackBar, form->TrackBar_Alt, form->TrackBar_Big}) EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(form->TrackBar_Big->minimum(), 0);
    EXPECT_TRUE(form->TrackBarBigChangeAttached);
    EXPECT_EQ(form->CurrentHyphen, -1);
    if (c.unload) {
      EXPECT_FALSE(AudioPlayer->SongLoaded);
      EXPECT_FALSE(form->MP3FileLoaded);
      EXPECT_TRUE(form->MP3FileName.isEmpty());
      EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("-"));
      EXPECT_EQ(form->TS_TransposeNull->text(), QStringLiteral("0"));
      EXPECT_EQ(form->TS_BassNDrums->Tag, 0);
      EXPECT_EQ(form->ImageFileName, page2);
      EXPECT_EQ(form->SongList->Cells(0, 4), QStringLiteral("004")) << "no loaded mark";
      EXPECT_EQ(form->LoadedSongListRow, 0);
    } else {
      EXPECT_EQ(form->SongList->Cells(0, 4), QStringLiteral("004*"));
      // Rewound to the track's own start; the pictures to their first page.
      EXPECT_EQ(BASS_ChannelGetPosition(track.StreamHandle, BASS_POS_BYTE), static_cast<QWORD>(track.OffsetPosBytes));
      EXPECT_TRUE(form->MP3FileLoaded);
      EXPECT_EQ(form->TS_BassNDrums->Tag, 1);  // the solo is left as it is
      EXPECT_EQ(form->ImageFileName, page1);
    }
  }
  BASS_StreamFree(stalled);
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(AudioDisplayTimerTest, ASongWithoutItsLongestTrackIsReportedAndEnded) {
  AudioPlayer->LongestTrack = -1;
  Tick();
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("Error: ADT_a-2")});
  EXPECT_FALSE(form->AudioDisplayTimer->Enabled());
  EXPECT_FALSE(AudioPlayer->Playing);
  EXPECT_EQ(form->AudioDisplayTimer->Tag, 0);
}

TEST_F(AudioDisplayTimerTest, TheNextEntryIsLoadedInsteadOfUnloadingTheEndedSong) {
  form->LoadAfterPlayEnds = true;
  form->UnloadSongAfterPlay = true;
  form->SetSongListSize(100);
  form->SongData[1].FileName = song;
  form->SongData[2].FileName = song;
  form->SongList->SetRowCount(3);
  form->ShowSongListRow(1);
  form->ShowSongListRow(2);
  form->SongList->SetCells(0, 1, QStringLiteral("001*"));
  form->SongList->SelectRow(2);
  Longest().MixStreamHandle = 0;
  Tick();
  EXPECT_EQ(pauses, (std::vector<int>{AudioPlayer->MMEOutputLatency, 200}));
  EXPECT_TRUE(form->MP3FileLoaded);
  EXPECT_TRUE(AudioPlayer->SongLoaded);
  EXPECT_EQ(form->SongList->Row(), 2);
}

TEST_F(AudioDisplayTimerTest, ThePanelHiddenForPlayingComesBackBeforeTheEnd) {
  form->HideControlsOnPlay = true;
  form->HideControlsOnPlayTimeOut = 2000;
  form->PM_ShowControlsClick();  // collapsed, as playing left it
  ASSERT_TRUE(form->HideControlsMode);
  const int length = AudioPlayer->SongLength;

  form->AudioCurrentPosition = length - 2030;  // the tick advances the clock by 30 ms
  Tick();
  EXPECT_TRUE(form->HideControlsMode);
  EXPECT_EQ(form->Panel_Bottom->height(), 14);
  Tick();
  EXPECT_FALSE(form->HideControlsMode);
  EXPECT_EQ(form->Panel_Bottom->height(), 220);
}
