// The Play, Stop and MIDI Reset buttons on a MIDI song over recording ports
// and on an audio song over the "no sound" device, and the diagnostic logs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <thread>

#include "platform/audio/AudioDevices.h"
#include "platform/midi/MidiOutput.h"
#include "platform/text/TextFile.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;
using tvp::ui::claWhite;

namespace {

// Ticks of a time in ms at 120 BPM and time base 480 (ms a multiple of 25).
constexpr uint32_t At(int ms) { return static_cast<uint32_t>(ms) * 24 / 25; }

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kWhiteSmoke = 0xFFF5F5F5;

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TransportTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    TMidiRig::TOptions options;
    options.Ports = {QStringLiteral("Port A"), QStringLiteral("Port B")};
    rig = std::make_unique<TMidiRig>(options);
    rig->SetupRoutes({"Port A", "Port B"});
    ASSERT_EQ(f().MidiRouteElements, 2);
    dir = NewScratchDir();
    f().LoadedSongListFileName = dir + QStringLiteral("/show.lst");
    // Pauses advance the test's clock instead of waiting.
    f().TransportSleep = [this](int ms) {
      pauses.push_back({ms, static_cast<int>(rig->System->Sent().size())});
      rig->FakeClock->AdvanceMs(ms);
    };
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& f() { return *rig->Form; }
  TMidiPlayer& player() { return *rig->Player; }

  // A three-minute song with its first note at 2 s, on route 1.
  void OpenSong() {
    TSmfFile file(1, 480);
    file.AddTrack();
    file.AddTrack().Program(0, 0, 5).Note(At(2000), 0, 60, 100, At(500)).Controller(At(180000), 0, 7, 100);
    rig->Open(file.Bytes());
    ASSERT_TRUE(f().MidiFileLoaded);
    f().FirstNoteTimePos = 2000;  // as loading the entry finds it
    for (int n = 1; n <= 9; ++n) f().MidiTrack[1].TrkOutput[n] = n == 1;
  }

  struct TPause {
    int ms;
    int sentBefore;
  };
  std::unique_ptr<TMidiRig> rig;
  std::vector<TPause> pauses;
  QString dir;
};

}  // namespace

TEST_F(TransportTest, PlayStartsTheSongOnceAndStopStopsThenRewindsToTheFirstNote) {
  OpenSong();
  f().HideControlsOnPlay = true;
  f().UseControls = true;
  f().HideControlsCounter = 3;
  f().TS_PlayClick();
  EXPECT_EQ(player().State, stPlaying);
  EXPECT_EQ(f().TS_Play->FontColor(), kRed);
  EXPECT_TRUE(f().HideControlsMode);
  EXPECT_EQ(f().HideControlsCounter, 0);
  EXPECT_TRUE(f().HideControlsTimer->Enabled());
  f().HideControlsTimer->SetEnabled(false);
  EXPECT_FALSE(f().TrackBarBigChangeAttached);
  EXPECT_TRUE(f().MidiDisplayTimer->Enabled());
  EXPECT_FALSE(f().BusyStartingPlayback);

  // A second press restarts nothing.
  const int64_t start = player().StartTime;
  rig->FakeClock->AdvanceMs(500);
  f().SetTrackBarBigChangeAttached(true);
  f().TS_PlayClick();
  EXPECT_EQ(player().StartTime, start);
  EXPECT_FALSE(f().TrackBarBigChangeAttached);

  player().TimePosition = 40000;
  f().TS_StopClick();
  EXPECT_EQ(player().State, stStopped);
  EXPECT_FALSE(f().MidiDisplayTimer->Enabled());
  EXPECT_TRUE(f().TrackBarBigChangeAttached);
  EXPECT_EQ(f().TS_Play->FontColor(), kWhiteSmoke);
  EXPECT_EQ(f().TS_Fade->FontColor(), kWhiteSmoke);
  // The panel hidden for playing is shown again.
  EXPECT_FALSE(f().HideControlsMode);

  // The second stop goes back to the first note less the pre-roll, where the
  // loader's quick start left the slider's minimum.
  f().QuickStart = true;
  f().PreRollYamahaMotif = 300;
  f().SetSliderStart(1700);
  f().TrackBar_Big->setValue(40000);
  f().TS_StopClick();
  EXPECT_EQ(f().TrackBar_Big->value(), 1700);
  EXPECT_EQ(f().TrackBar->value(), 1700);
  EXPECT_EQ(f().TrackBar_Alt->value(), 1700);
  EXPECT_EQ(player().TimePosition, 1700);
  EXPECT_EQ(f().TS_Play->FontColor(), kGreen);

  // Without quick start the rewind goes to 0 with a white caption.
  f().QuickStart = false;
  f().TrackBar_Big->setMinimum(0);
  f().TrackBar_Big->setValue(5000);
  f().TS_StopClick();
  EXPECT_EQ(f().TrackBar_Big->value(), 0);
  EXPECT_EQ(player().TimePosition, 0);
  EXPECT_EQ(f().TS_Play->FontColor(), claWhite);
}

TEST_F(TransportTest, AFailedPreloadLeavesThePlayingSongAndItsDisplayRunning) {
  OpenSong();
  f().SuperQuickStart = true;
  f().TS_PlayClick();
  ASSERT_EQ(player().State, stPlaying);
  // Near the end, with another numbered entry selected whose file is missing.
  player().TimePosition = player().SongLength - 5000;
  f().SongData[5].FileName = dir + QStringLiteral("/missing.mid");
  f().SongList->SetCells(0, 5, QStringLiteral("005"));
  f().SongList->SelectRow(5);
  f().TS_PlayClick();
  EXPECT_EQ(player().State, stPlaying);
  EXPECT_FALSE(f().HurryUpLoading);
  EXPECT_TRUE(f().MidiDisplayTimer->Enabled());
  EXPECT_FALSE(f().BusyStartingPlayback);
}

TEST_F(TransportTest, PlayIsRefusedWhileLoadingOrStarting) {
  OpenSong();
  for (bool* busy : {&f().BusyLoadingSelectedSong, &f().BusyStartingPlayback}) {
    *busy = true;
    f().TS_PlayClick();
    EXPECT_EQ(player().State, stStopped);
    *busy = false;
  }
}

TEST_F(TransportTest, APortThatDoesNotOpenLeavesTheSongStoppedAndTheSliderSeeking) {
  OpenSong();
  for (auto& route : f().MidiRouting)
    if (route.OutputComp) route.OutputComp->Close();
  rig->System->FailOpen(1, tvp::midi::kMidiErrDriver);
  f().TS_PlayClick();
  EXPECT_EQ(player().State, stStopped);
  EXPECT_EQ(f().TS_Play->FontColor(), claWhite);
  EXPECT_FALSE(f().MidiDisplayTimer->Enabled());
  EXPECT_TRUE(f().TrackBarBigChangeAttached);
}

TEST_F(TransportTest, PlayAndStopDuringAMidiFade) {
  OpenSong();
  struct {
    int position;
    int tagAfterPlay;
  } cases[] = {{20000, 2}, {60000, 1}};
  for (const auto& c : cases) {
    player().TimePosition = c.position;
    f().MidiFadeTimer->Tag = 1;
    f().TS_PlayClick();
    EXPECT_EQ(f().MidiFadeTimer->Tag, c.tagAfterPlay) << c.position;
    EXPECT_EQ(player().State, stStopped) << "a running fade starts nothing";
  }

  // Stop during a fade-out ends it on the fade's next tick; during a fade-in
  // it goes back to the start level and stops.
  f().MidiFadeTimer->Tag = 0;
  f().TS_PlayClick();
  ASSERT_EQ(player().State, stPlaying);
  f().MidiFadeTimer->SetEnabled(true);
  f().MidiFadeTimer->Tag = 1;
  f().MidiFadeMaxVol = 80;
  f().TS_StopClick();
  EXPECT_EQ(f().MidiFadeMaxVol, 2);
  EXPECT_EQ(player().State, stPlaying);
  f().MidiFadeTimer->Tag = 2;
  f().MidiFadeMaxVolBackup = 100;
  f().TS_StopClick();
  EXPECT_EQ(f().MidiFadeMaxVol, 100);
  EXPECT_EQ(player().State, stStopped);
  f().MidiFadeTimer->SetEnabled(false);
}

TEST_F(TransportTest, AStartedEntryIsRecordedOnceForThePlayedList) {
  OpenSong();
  f().GemaList = true;
  f().GemaDoubles = true;
  f().SongData[7].FileName = f().MidiFileName;
  f().SongData[9].FileName = f().MidiFileName;  // the same song at another place
  f().GemaSongListRow = 7;
  f().GemaSongNumber = 7;
  f().PlayedSongsIndex = 0;
  f().PlayedSongsSaved = true;
  f().TS_PlayClick();
  EXPECT_EQ(f().PlayedSongsIndex, 1);
  ASSERT_GE(f().PlayedSongs.size(), 2u);
  EXPECT_EQ(f().PlayedSongs[1].FileName, f().MidiFileName);
  EXPECT_TRUE(f().SongData[7].Played);
  EXPECT_TRUE(f().SongData[9].Played);
  EXPECT_FALSE(f().PlayedSongsSaved);

  // The same file as the one recorded last is not recorded again.
  f().TS_StopClick();
  f().TS_PlayClick();
  EXPECT_EQ(f().PlayedSongsIndex, 1);

  // A song not loaded from a row of the list is not recorded.
  f().TS_StopClick();
  f().PlayedSongs[1].FileName.clear();
  f().GemaSongListRow = 0;
  f().TS_PlayClick();
  EXPECT_EQ(f().PlayedSongsIndex, 1);
}

TEST_F(TransportTest, MidiResetSilencesEveryChannelOfEveryPortPacedAcrossPorts) {
  OpenSong();
  f().TS_ResetClick();
  EXPECT_TRUE(rig->System->Sent().empty()) << "only a playing song is reset";

  f().TS_PlayClick();
  rig->System->ClearSent();
  pauses.clear();
  f().TS_ResetClick();
  const auto sent = rig->System->Sent();
  ASSERT_EQ(sent.size(), 64u);
  for (int i = 0; i < 64; ++i) {
    const int channel = i / 2 % 16;
    const uint8_t controller = i % 2 ? 123 : 120;
    EXPECT_EQ(sent[i].Port, i / 32) << i;
    EXPECT_EQ(sent[i].Bytes, (std::vector<uint8_t>{uint8_t(0xB0 + channel), controller, 0})) << i;
  }
  std::vector<int> after;
  for (const TPause& p : pauses) {
    EXPECT_EQ(p.ms, 15);
    after.push_back(p.sentBefore);
  }
  EXPECT_EQ(after, (std::vector<int>{12, 22, 32, 42, 52, 62}));
}

TEST_F(TransportTest, MidiResetResetsTheOtherPortsBeforeItReportsARefusal) {
  OpenSong();
  f().TS_PlayClick();
  rig->System->ClearSent();
  rig->System->FailSends(0, tvp::midi::kMidiErrDriver);
  EXPECT_THROW(f().TS_ResetClick(), tvp::midi::EMidiOutputError);
  EXPECT_EQ(rig->System->SentTo(1).size(), 32u);
  // The button reports the refusal instead of letting it out of the click.
  f().TS_Reset->click();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.contains(QStringLiteral("Port A")));
}

TEST_F(TransportTest, AStopThatFailsIsLoggedWithItsStepAndTheSong) {
  OpenSong();
  f().TS_PlayClick();
  rig->System->FailSends(0, tvp::midi::kMidiErrDriver);
  f().TS_StopClick();
  EXPECT_EQ(player().State, stStopped);
  EXPECT_TRUE(messages.Shown.empty()) << "the stop shows no error";
  // Nothing plays any more, so the slider seeks again.
  EXPECT_TRUE(f().TrackBarBigChangeAttached);
  const QByteArray log = FileBytes(dir + QStringLiteral("/_StopSong.txt"));
  const QRegularExpression line(QStringLiteral("^\\d+ - Stop_m1\t\t") +
                                QRegularExpression::escape(f().MidiFileName) + QStringLiteral("\r\n$"));
  EXPECT_TRUE(line.match(QString::fromLatin1(log)).hasMatch()) << log.toStdString();
}

TEST_F(TransportTest, TheLogGrowsByOneLineAndKeepsTheTextItCannotWriteInTheCodePage) {
  const QString path = dir + QStringLiteral("/_LoadMidi.txt");
  f().AppendDebugLog(QStringLiteral("_LoadMidi.txt"), QStringLiteral("LMI_a\t\t3 Grüße.mid"));
  const QByteArray first = FileBytes(path);
  EXPECT_TRUE(first.endsWith(QByteArray(" - LMI_a\t\t3 Gr\xFC\xDF" "e.mid\r\n"))) << first.toStdString();
  f().AppendDebugLog(QStringLiteral("_LoadMidi.txt"), QStringLiteral("LMI_b"));
  const QByteArray both = FileBytes(path);
  EXPECT_TRUE(both.startsWith(first));
  EXPECT_TRUE(both.endsWith(" - LMI_b\r\n"));

  // Text outside Windows-1252 is kept whole as UTF-8 with a byte-order mark.
  f().AppendDebugLog(QStringLiteral("_LoadMidi.txt"), QStringLiteral("Песня.mid"));
  QStringList lines;
  ASSERT_TRUE(tvp::text::ReadTextLines(path, lines));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("3 Grüße.mid")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" - Песня.mid")));

  // Without a song list the log goes to the working folder.
  const QString other = NewScratchDir();
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(other));
  f().LoadedSongListFileName.clear();
  f().AppendDebugLog(QStringLiteral("_StopSong.txt"), QStringLiteral("Stop_0"));
  QDir::setCurrent(cwd);
  EXPECT_TRUE(QFile::exists(other + QStringLiteral("/_StopSong.txt")));
}

TEST_F(TransportTest, ALogThatCannotBeWrittenDoesNotStopTheShow) {
  f().LoadedSongListFileName = dir + QStringLiteral("/missing folder/show.lst");
  EXPECT_NO_THROW(f().AppendDebugLog(QStringLiteral("_StopSong.txt"), QStringLiteral("Stop_0")));
}

// ---- Audio songs on the "no sound" device ----

namespace {

class AudioTransportTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    form = std::make_unique<TMainForm>();
    form->SetupTimer->SetEnabled(false);
    form->GermanLanguage = false;
    MixerForm = new TMixerForm(form.get());
    AudioPlayer = new TAudioPlayer(form.get());
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    dir = NewScratchDir();
    form->LoadedSongListFileName = dir + QStringLiteral("/show.lst");
  }
  void TearDown() override {
    delete AudioPlayer;
    AudioPlayer = nullptr;
    delete MixerForm;
    MixerForm = nullptr;
    form.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  // A 4-second tone as the loaded audio song.
  void Load() {
    const QString path = dir + QStringLiteral("/Tone.wav");
    ASSERT_TRUE(WriteWav(path, Sine(4.0, 440, 0.5)));
    AudioPlayer->OpenMultiFile(path);
    ASSERT_EQ(AudioPlayer->TracksElements, 1);
    form->MP3FileLoaded = true;
    form->MP3FileName = path;
    for (QSlider* bar : {form->TrackBar, form->TrackBar_Alt, form->TrackBar_Big}) bar->setMaximum(4000);
  }
  QWORD Position() { return BASS_ChannelGetPosition(AudioPlayer->Tracks[1].StreamHandle, BASS_POS_BYTE); }

  std::unique_ptr<TMainForm> form;
  QString dir;
};

}  // namespace

TEST_F(AudioTransportTest, PlayStartsFromTheSliderAndStopFadesOutStopsAndRewinds) {
  Load();
  std::vector<int> pauses;
  // The soft stop's 5 ms pauses last 20 ms here, so that a render that a
  // loaded machine holds up still ends the fade within the stop's 50 pauses.
  form->TransportSleep = [&](int ms) {
    pauses.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms == 5 ? 20 : ms));
  };
  TTrackRecord& track = AudioPlayer->Tracks[1];
  form->TrackBar_Big->setValue(1000);
  form->TS_PlayClick();
  ASSERT_TRUE(AudioPlayer->Playing);
  EXPECT_EQ(form->TS_Play->FontColor(), kRed);
  EXPECT_FALSE(form->TrackBarBigChangeAttached);
  EXPECT_TRUE(form->AudioDisplayTimer->Enabled());
  EXPECT_EQ(pauses, std::vector<int>{200});
  EXPECT_GE(Position(), BASS_ChannelSeconds2Bytes(track.StreamHandle, 1.0));

  pauses.clear();
  form->TS_StopClick();
  EXPECT_FALSE(AudioPlayer->Playing);
  EXPECT_FALSE(form->AudioDisplayTimer->Enabled());
  EXPECT_TRUE(form->TrackBarBigChangeAttached);
  // The fade-out ended before the stop and the track's own mute came back.
  EXPECT_LT(pauses.size(), 50u);
  EXPECT_FALSE(track.Mute);
  EXPECT_FALSE(track.FastFadeOut);
  EXPECT_EQ(MixerForm->LevelBar[1]->Value(), 0);

  // The second stop rewinds the track to its start.
  form->TS_StopClick();
  EXPECT_EQ(Position(), static_cast<QWORD>(track.OffsetPosBytes));
  EXPECT_EQ(form->TrackBar_Big->value(), 0);
  EXPECT_EQ(form->L_SongPosition->text(), QStringLiteral("0:00"));
  EXPECT_EQ(form->CurrentHyphen, -1);
}

TEST_F(AudioTransportTest, PlayDuringAnEarlyAudioFadeOutFadesBackIn) {
  Load();
  AudioPlayer->SongLength = 180000;  // as a long song
  form->AudioCurrentPosition = 20000;
  form->AudioFadeTimer->Tag = 1;
  AudioPlayer->FadeOutInProgress = true;
  form->TS_PlayClick();
  EXPECT_EQ(form->AudioFadeTimer->Tag, 2);
  EXPECT_FALSE(AudioPlayer->FadeOutInProgress);
  EXPECT_TRUE(AudioPlayer->FadeOutCancelInProgress);
  EXPECT_FALSE(AudioPlayer->Playing);
}
