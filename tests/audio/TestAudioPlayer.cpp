// The audio engine on the "no sound" device: start-up, signal processing,
// opening songs and sets, tempo detection, playback controls, first audio.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/TVP_Main.h"
#include "app/TVP_Status.h"
#include "platform/audio/AudioDevices.h"
#include "platform/sound/SoundMessages.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

using FakeDevices = TFakeAudioDevices;

// The system's answers to the render thread's request for real-time
// scheduling, whatever this machine allows; the thread runs as it is.
int GrantedRequest(pthread_t, int, const sched_param*) { return 0; }
// The pthread calls hand back the error number itself and leave errno alone, so the refusal is the
// return value.
int RefusedRequest(pthread_t, int, const sched_param*) { return EPERM; }

// Builds a main form, a mixer form and a player for each test, but opens no audio library: a test
// first fills in the form fields and device backend it needs, then calls Start. MixerForm and
// AudioPlayer are globals that the code under test reads, so they must be set before anything runs
// and cleared afterwards.
class AudioPlayerTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetSchedulingRequestForTests(&GrantedRequest);
    // The library's settings outlive a test; start each from the defaults.
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
    // An empty device list leaves start-up with no real output to choose. Tests that need outputs
    // replace this backend before they call Start.
    tvp::audio::SetDeviceBackend(std::make_unique<FakeDevices>(std::vector<tvp::audio::TDeviceDesc>{}));
    form = std::make_unique<TMainForm>();
    // With the form's own timer off, nothing starts by itself when a test pumps events; Start
    // calls the player's set-up handler by hand.
    form->SetupTimer->SetEnabled(false);
    form->GermanLanguage = false;
    MixerForm = new TMixerForm(form.get());
    AudioPlayer = new TAudioPlayer(form.get());
    dir = NewScratchDir();
  }
  void TearDown() override {
    // Tempo detection runs on the global thread pool and works for the player, so its tasks must
    // have ended before the player is deleted. The objects then go in the reverse order of their
    // creation, while the form they were built with still exists.
    QThreadPool::globalInstance()->waitForDone();
    delete AudioPlayer;
    AudioPlayer = nullptr;
    delete MixerForm;
    MixerForm = nullptr;
    form.reset();
    // The backend and the scheduling request are process-wide, so they are put back only once the
    // player that used them is gone.
    tvp::audio::SetDeviceBackend(nullptr);
    tvp::audio::SetSchedulingRequestForTests(nullptr);
    TAppTest::TearDown();
  }

  TAudioPlayer& Player() { return *AudioPlayer; }
  // Opens the library with the settings made so far. A failed ASSERT returns only from this
  // helper, so the calling test runs on with the failure recorded.
  void Start() {
    Player().SetupTimerTimer();
    ASSERT_TRUE(Player().BASSIsOK);
  }
  // Writes into the test's scratch folder and returns the full path. It uses EXPECT because
  // gtest's ASSERT macros need a function that returns void.
  QString Wav(const QString& name, const TAudioData& data) {
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(WriteWav(path, data));
    return path;
  }
  // Lets queued calls from the detection task arrive.
  void FinishDetection() {
    // The order matters: a task posts its result just before it ends, so the events are pumped
    // only after the pool is idle. Pumped first, the result could still be on its way.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
  QStringList Messages() const {
    QStringList texts;
    for (const auto& m : messages.Shown) texts << m.Text;
    return texts;
  }

  std::unique_ptr<TMainForm> form;
  QString dir;
};

TEST_F(AudioPlayerTest, StartsOnTheNoSoundDeviceWithoutOutputs) {
  form->MMEDeviceName = QStringLiteral("Studio");
  // The status window is another global. It exists before Start so that start-up can write to it
  // and hide it, and is deleted and nulled below so that no later code finds a dead pointer.
  StatusForm = new TStatusForm(form.get());
  StatusForm->show();
  Start();
  EXPECT_EQ(StatusForm->L_Status->text(), QStringLiteral(" Initializing audio interface ..."));
  EXPECT_EQ(StatusForm->ProgressBar->maximum(), 20);
  EXPECT_EQ(StatusForm->ProgressBar->value(), 0);
  EXPECT_FALSE(StatusForm->isVisible());
  delete StatusForm;
  StatusForm = nullptr;
  EXPECT_EQ(Player().MMEDeviceNum, 0);
  EXPECT_EQ(Player().MMEDeviceID, 0);
  EXPECT_EQ(form->MMEDeviceName, QStringLiteral("Studio"));
  EXPECT_TRUE(form->AudioSetupFinished);
  EXPECT_EQ(Player().AudioUpdatePeriod, 100);
  EXPECT_EQ(Player().MMEOutputOffset, 200u);
  EXPECT_EQ(Player().MMEOutputLatency, 200);
  // 200 ms at 44100 Hz is 8820 frames; at 8 bytes for a stereo float frame that makes 70560 bytes.
  EXPECT_EQ(Player().MMEOutputLatencyBytes, 70560u);
  EXPECT_EQ(Player().MMEDeviceSampleRate, 44100);
  EXPECT_NE(Player().MMEMixerStreamHandle, 0u);
  EXPECT_TRUE(Player().MMEUseFloatingPoint);
  EXPECT_EQ(Player().HintString.toStdString(),
            "Audio device: Studio\rSample rate: 44100\rOutput latency: 200ms\rFloating point support: yes");
  EXPECT_TRUE(messages.Shown.empty());
  // The float test stream is gone; only its number stays.
  EXPECT_FALSE(BASS_StreamFree(Player().MMEMixerStreamHandle));
}

TEST_F(AudioPlayerTest, ARefusedRealTimeRequestIsNamedOnceInTheLogAndInTheDevicesDescription) {
  // Refused at the start and at a driver reload, in both languages: the
  // device's description says so; the log says it once in the program's run.
  const std::string refusal = "audio: real-time scheduling was refused";
  const auto refusals = [&] {
    const auto lines = tvp::sound::RecentSoundLibraryMessages();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(refusal); });
  };
  // The message log belongs to the process and may already hold lines, so the test compares
  // against this count and not against zero.
  const auto before = refusals();
  tvp::audio::SetSchedulingRequestForTests(&RefusedRequest);
  form->MMEDeviceName = QStringLiteral("Studio");
  Start();
  EXPECT_FALSE(tvp::audio::RenderThreadRealtime());
  EXPECT_EQ(Player().HintString.toStdString(),
            "Audio device: Studio\rSample rate: 44100\rOutput latency: 200ms\rFloating point support: yes\r"
            "Real-time priority: refused by the system");
  EXPECT_EQ(refusals(), before + 1);
  // Closing the library makes the next Start open it and ask for scheduling again. The second
  // refusal must show in the description but add no line to the log.
  Player().FreeBass();
  form->GermanLanguage = true;
  Start();
  EXPECT_EQ(Player().HintString.toStdString(),
            "Audio-Gerät: Studio\rAbtastrate: 44100\rAusgangslatenz: 200ms\rFloating Point fähig: ja\r"
            "Echtzeit-Priorität: vom System verweigert");
  EXPECT_EQ(refusals(), before + 1);
  // Granted again: nothing of it.
  Player().FreeBass();
  tvp::audio::SetSchedulingRequestForTests(&GrantedRequest);
  Start();
  // The scheduling line comes last in the description, so a text that ends with the floating point
  // line proves it is absent.
  EXPECT_TRUE(Player().HintString.endsWith(QStringLiteral("Floating Point fähig: ja")));
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(AudioPlayerTest, ChoosesTheStoredDeviceAmongThoseThatOpen) {
  // A device's ID is its position in this table, counted from 1. The broken and the disabled entry
  // drop out, and the rest are sorted by name: Built-in (3), USB Audio (1), USB Audio (5).
  tvp::audio::SetDeviceBackend(std::make_unique<FakeDevices>(
      std::vector<tvp::audio::TDeviceDesc>{{"USB Audio", "alsa", true},
                                           {"Broken card", "alsa", true},
                                           {"Built-in", "alsa", true},
                                           {"Switched off", "alsa", false},
                                           {"USB Audio", "jack", true}},
      tvp::audio::TOutputInfo{0, 8000, 96000, 10, 15}));
  form->MMEDeviceName = QStringLiteral("USB Audio");
  form->GermanLanguage = true;
  Start();
  ASSERT_EQ(Player().MMEDeviceNum, 3);
  EXPECT_EQ(Player().MMEDeviceList[0].Name, QStringLiteral("Built-in"));
  EXPECT_EQ(Player().MMEDeviceList[1].DeviceID, 1);
  EXPECT_EQ(Player().MMEDeviceList[2].DeviceID, 5);
  EXPECT_EQ(Player().MMEDeviceList[2].Driver, QStringLiteral("jack"));
  EXPECT_EQ(Player().MMEDeviceID, 5);  // equal names: the later one in sorted order
  EXPECT_EQ(Player().MMEDeviceSampleRate, 44100);  // freq 0, range 8000..96000
  EXPECT_EQ(Player().MMEOutputLatency, 215);       // 200 ms buffer + 15 ms device latency
  EXPECT_TRUE(Player().HintString.startsWith(QStringLiteral("Audio-Gerät: USB Audio\rAbtastrate: 44100")));
  EXPECT_TRUE(Player().HintString.endsWith(QStringLiteral("Floating Point fähig: ja")));

  // A stored name that is gone: the system's default output (the library's
  // device 1), whose name is kept.
  Player().FreeBass();
  form->MMEDeviceName = QStringLiteral("Old card");
  Start();
  // The table's first entry is called USB Audio, so the name in the form changes from the lost
  // card to the one now in use.
  EXPECT_EQ(Player().MMEDeviceID, 1);
  EXPECT_EQ(form->MMEDeviceName, QStringLiteral("USB Audio"));
}

TEST_F(AudioPlayerTest, TestsAtMost64Devices) {
  std::vector<tvp::audio::TDeviceDesc> many;
  for (int i = 1; i <= 70; ++i) many.push_back({"Out " + std::to_string(i), "alsa", true});
  tvp::audio::SetDeviceBackend(std::make_unique<FakeDevices>(many, tvp::audio::TOutputInfo{44100, 44100, 44100, 0, 0}));
  StatusForm = new TStatusForm(form.get());
  Start();
  EXPECT_EQ(Player().MMEDeviceNum, 64);
  int highest = 0;
  for (const auto& d : Player().MMEDeviceList) highest = std::max(highest, d.DeviceID);
  // The limit applies to the device numbers before sorting. Cut after sorting by text, where "Out
  // 10" precedes "Out 2", the first 64 names would reach up to "Out 67".
  EXPECT_EQ(highest, 64);
  EXPECT_EQ(Player().MMEDeviceList.front().Name, QStringLiteral("Out 1"));
  EXPECT_EQ(Player().MMEDeviceList[1].Name, QStringLiteral("Out 10"));
  EXPECT_EQ(StatusForm->L_Status->text(), QStringLiteral(" Initializing audio interface ... 64"));
  delete StatusForm;
  StatusForm = nullptr;
}

TEST_F(AudioPlayerTest, SetBuffersSwitchesThePeriodAndBuffer) {
  Start();
  Player().SetBuffers(true);
  EXPECT_EQ(Player().AudioUpdatePeriod, 20);
  EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 20u);
  EXPECT_EQ(Player().MMEOutputOffset, 25u);  // 20 + minbuf 0 + 5
  // 25 ms is 1102.5 frames; the half frame is dropped, and 1102 × 8 bytes gives 8816. The offset
  // in bytes therefore stays on a frame boundary.
  EXPECT_EQ(Player().MMEOutputLatencyBytes, 8816u);
  Player().SetBuffers(false);
  EXPECT_EQ(Player().MMEOutputOffset, 200u);
}

TEST_F(AudioPlayerTest, GetBassErrorTellsTheLastFailure) {
  Start();
  BASS_ChannelPlay(0, true);
  EXPECT_EQ(Player().GetBassError(), QStringLiteral("Error \"BASS_ERROR_HANDLE\""));
  // A call that succeeds resets the library's error, so the error text has to be fetched straight
  // after the failing call.
  BASS_GetConfig(BASS_CONFIG_BUFFER);
  EXPECT_EQ(Player().GetBassError(), QStringLiteral("BASS_OK"));
}

// ---- Signal processing ----

class DspTest : public AudioPlayerTest {
 protected:
  void SetUp() override {
    AudioPlayerTest::SetUp();
    // These tests call the static callbacks directly, without Start or any stream. The callback
    // gets a pointer to the track's Index as its user data and finds the record through it, so
    // Index must match the slot, which counts from 1.
    track = &Player().Tracks[1];
    track->Index = 1;
  }
  // Runs the track callback over `n` values of `v`, in buffers of 1000 values.
  std::vector<float> RunTrack(int n, float v = 1.0f) {
    std::vector<float> s(static_cast<size_t>(n), v);
    // The callback takes its length in bytes, 4 for each float, and the last buffer may be
    // shorter: 10 values make one call of 40 bytes. Splitting a long run also checks that a fade
    // carries its state from one buffer to the next.
    for (int i = 0; i < n; i += 1000)
      TAudioPlayer::TrackDSPProc(0, 0, s.data() + i, static_cast<DWORD>(std::min(1000, n - i) * 4), &track->Index);
    return s;
  }
  TTrackRecord* track = nullptr;
};

TEST_F(DspTest, TrackLevelMuteAndMeter) {
  // Despite its name, Volume_dB holds thousandths of a linear gain: 500 halves the signal, so 0.8
  // becomes 0.4.
  track->Volume_dB = 500;
  auto s = RunTrack(10, 0.8f);
  EXPECT_FLOAT_EQ(s[0], 0.4f);
  // The meter shows 60 plus the peak in dB after the fader, without the fraction: 60 - 7.96 =
  // 52.04 reads 52.
  EXPECT_EQ(track->Level, 52);  // 20 log10(0.4) = -7.96 dB
  // Muted, the signal still passes at -100 dB and the meter reads 0.
  track->Mute = true;
  s = RunTrack(10, 0.8f);
  // The mute factor replaces the fader's gain and is not multiplied with it: the result is 0.8 ×
  // 0.00001, not 0.4 × 0.00001.
  EXPECT_FLOAT_EQ(s[0], 0.8f * 0.00001f);
  EXPECT_EQ(track->Level, 0);
  track->Mute = false;
  track->Volume_dB = 1000;
  // Silence has no finite dB value, so the meter must settle at 0 here.
  RunTrack(10, 0.0f);
  EXPECT_EQ(track->Level, 0);
  RunTrack(10, 1.0f);
  EXPECT_EQ(track->Level, 60);
  // A peak of +2.5 dB lies above full scale and still reads 62, so the meter does not stop at 60.
  RunTrack(10, static_cast<float>(std::pow(10.0, 2.5 / 20)));
  EXPECT_EQ(track->Level, 62);
}

// The counter moves once in six values. 901 steps take it from 1000 to 99, and the 902nd ends the
// fade, sets Mute and leaves the counter alone: 902 × 6 = 5412 values.
TEST_F(DspTest, ShortFadeOutEndsMutedAfter902Steps) {
  track->FadeBlockCnt = 1000;
  track->FadeCoeff = 1.0f;
  track->FadeSamplesCnt = 0;
  track->FastFadeOut = true;
  const auto s = RunTrack(6000);
  EXPECT_FLOAT_EQ(s[4], 1.0f);  // values 1..5 only count
  EXPECT_NEAR(s[5], std::pow(10.0, -0.04 / 20), 1e-6);  // the 6th steps to 999
  // The expected values fit a curve of 0.04 dB a step down to 250 and 0.16 dB a step below it. For
  // step 99 that is 750 × 0.04 + 151 × 0.16 = 54.16 dB of attenuation.
  EXPECT_NEAR(s[5410], std::pow(10.0, -5416.0 / 2000), 1e-6);  // step 99, the last before the end
  EXPECT_FLOAT_EQ(s[5411], 0.00001f);  // the 5412th value: muted
  EXPECT_FLOAT_EQ(s[5999], 0.00001f);
  EXPECT_TRUE(track->Mute);
  EXPECT_FALSE(track->FastFadeOut);
  EXPECT_EQ(track->FadeBlockCnt, 99);
}

TEST_F(DspTest, ShortFadeInEndsAtTheTracksLevel) {
  // The fade-in starts from a muted track and clears Mute itself. From 100 it needs 900 steps to
  // reach 1000 and one more to finish: 901 × 6 = 5406 values, so index 5405 is the first at the
  // plain fader gain.
  track->Mute = true;
  track->Volume_dB = 800;
  track->FadeBlockCnt = 100;
  track->FadeCoeff = 0.00001f;
  track->FadeSamplesCnt = 0;
  track->FastFadeIn = true;
  const auto s = RunTrack(6000);
  EXPECT_FLOAT_EQ(s[0], 0.00001f);  // still muted until the first step
  EXPECT_FALSE(track->Mute);
  // During the fade the ramp is multiplied with the fader gain of 0.8, unlike the mute factor at
  // index 0. Step 101 lies at 750 × 0.04 + 149 × 0.16 = 53.84 dB down.
  EXPECT_NEAR(s[5], 0.8 * std::pow(10.0, -5384.0 / 2000), 1e-6);  // step to 101
  EXPECT_NEAR(s[5399], 0.8, 1e-6);  // step 900 reaches 1000
  EXPECT_FLOAT_EQ(s[5405], 0.8f);   // the 901st step ends the fade
  EXPECT_FALSE(track->FastFadeIn);
  EXPECT_EQ(track->FadeBlockCnt, 1000);
}

TEST_F(DspTest, MasterVolumeAndFadeRamps) {
  std::vector<float> s(4096);
  for (size_t i = 0; i < s.size(); ++i) s[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.9f;
  const auto original = s;
  Player().MMEMixVolumeVal = 1000;
  TAudioPlayer::MixerDSPProc(0, 0, s.data(), static_cast<DWORD>(s.size() * 4), nullptr);
  EXPECT_EQ(s, original);  // bit-identical at unity
  // A master volume of 0 gives true zeros, whereas a muted track keeps a trace of signal at -100
  // dB.
  Player().MMEMixVolumeVal = 0;
  TAudioPlayer::MixerDSPProc(0, 0, s.data(), static_cast<DWORD>(s.size() * 4), nullptr);
  EXPECT_EQ(s[100], 0.0f);
  Player().MMEMixVolumeVal = 1000;

  // Fade-out: one step per value here; 901 steps down to 99, then held at -100 dB.
  Player().MMEFadeOutBlockCnt = 1000;
  // With a block size of 0 the counter moves at every value, so the whole ramp fits into one
  // buffer of 1000.
  Player().MMEFadeOutBlockStart = 1000;
  Player().MMEFadeOutBlockSamples = 0;
  Player().MMEFadeOutSamplesCnt = 0;
  Player().MMEFadeOutCoeff = 1.0f;
  Player().FadeOutInProgress = true;
  std::vector<float> ones(1000, 1.0f);
  TAudioPlayer::MixerDSPProc(0, 0, ones.data(), 4000, nullptr);
  EXPECT_EQ(ones[0], 1.0f);  // the factor before the value's step
  EXPECT_EQ(Player().MMEFadeOutBlockCnt, 99);
  // A value is scaled before its own step is made. The 901st step happens at index 900 and is
  // heard from index 901, so index 902 lies past the ramp.
  EXPECT_FLOAT_EQ(ones[902], 0.00001f);
  EXPECT_FLOAT_EQ(Player().MMEFadeOutCoeff, 0.00001f);
  // The ramp back up climbs from 99 to 1000 in 901 steps and then holds 1.0.
  Player().FadeOutInProgress = false;
  // The counter and factor stay as the fade-out left them: cancelling resumes from that point, so
  // the level does not jump.
  Player().FadeOutCancelInProgress = true;
  std::fill(ones.begin(), ones.end(), 1.0f);
  TAudioPlayer::MixerDSPProc(0, 0, ones.data(), 4000, nullptr);
  EXPECT_EQ(Player().MMEFadeOutBlockCnt, 1000);
  // At index 899 the counter has made 899 steps and stands at 998, still short of unity.
  EXPECT_LT(ones[899], 1.0f);
  EXPECT_EQ(ones[902], 1.0f);
  EXPECT_EQ(Player().MMEFadeOutCoeff, 1.0f);
}

// ---- Opening songs ----

TEST_F(AudioPlayerTest, MultiTrackSetOrderNamesAndMarks) {
  Start();
  // Opening a file whose name ends in _multi also gathers the files that share its prefix,
  // whatever their upper or lower case: SONG_drums.MP3 belongs to this set. The opened file comes
  // first and the others follow by name, with case ignored.
  const QString multi = dir + QStringLiteral("/Song_multi.mp3");
  ASSERT_TRUE(WriteMp3(multi, Sine(0.5, 220, 0.3)));
  ASSERT_TRUE(WriteMp3(dir + QStringLiteral("/Song_bass.mp3"), Sine(0.5, 55, 0.3, 1)));
  ASSERT_TRUE(WriteMp3(dir + QStringLiteral("/SONG_drums.MP3"), Sine(1.5, 100, 0.3)));
  ASSERT_TRUE(WriteMp3(dir + QStringLiteral("/Song_Lead.mp3"), Sine(0.5, 440, 0.3)));
  // A tempo above 0 counts as known, so opening starts no background detection that could change
  // the label later.
  Player().orgBPM = 120;
  Player().OpenMultiFile(multi);
  ASSERT_TRUE(Player().SongLoaded);
  ASSERT_EQ(Player().TracksElements, 4);
  const char* names[] = {"multi", "bass", "drums", "Lead"};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Player().Tracks[i].Name, QString::fromLatin1(names[i - 1])) << i;
  EXPECT_TRUE(Player().Tracks[2].isBassTrack);
  EXPECT_TRUE(Player().Tracks[3].isDrumTrack);
  EXPECT_FALSE(Player().Tracks[4].isBassTrack || Player().Tracks[4].isDrumTrack);
  EXPECT_EQ(Player().LongestTrack, 3);
  // The drum stem is the longest at 1.5 s. MP3 holds whole frames of 1152 samples, about 26 ms
  // each, plus encoder padding, hence the tolerance of 60 ms.
  EXPECT_NEAR(Player().SongLength, 1500, 60);
  EXPECT_EQ(Player().AudioFileName, multi);
  EXPECT_EQ(Player().LongestTrkMixHandle, Player().MMEPlayerMixStreamHandle);
  EXPECT_EQ(Player().Tracks[2].MixStreamHandle, Player().MMEPlayerMixStreamHandle);
  // A slot beyond the last track holds this marker. It differs from 0, which stands for a strip
  // that belongs to the set but has no stream.
  EXPECT_EQ(Player().Tracks[5].StreamHandle, 0xFFFFFFFFu);
  // The strips show the tracks.
  EXPECT_EQ(MixerForm->L_Patch[4]->text(), QStringLiteral("Lead"));
  // The letter tells the file type, m for MP3 and w for WAV, and the track number follows. A strip
  // without a file shows the number alone.
  EXPECT_EQ(MixerForm->L_Track[1]->text(), QStringLiteral("m1"));
  EXPECT_EQ(MixerForm->L_Track[2]->text(), QStringLiteral("C"));
  EXPECT_EQ(MixerForm->L_Track[2]->FontColor(), 0xFF00FF00u);
  EXPECT_EQ(MixerForm->L_Track[3]->FontColor(), 0xFFFF0000u);
  EXPECT_EQ(MixerForm->width(), 40 * 4 + 40);
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("120"));

  // With the ordering list: an unmatched name makes a "---" strip, leftovers follow.
  form->AudioTrackNamesOrganized = true;
  // No file matches "melody", yet it keeps its place, so the four files fill five strips. "Lead"
  // is not listed and goes to the end.
  form->AudioTrackNamesList = {QStringLiteral("melody"), QStringLiteral("multi"), QStringLiteral("drums"),
                               QStringLiteral("bass")};
  Player().OpenMultiFile(multi);
  ASSERT_EQ(Player().TracksElements, 5);
  const char* ordered[] = {"---", "multi", "drums", "bass", "Lead"};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Player().Tracks[i].Name, QString::fromLatin1(ordered[i - 1])) << i;
  EXPECT_EQ(Player().Tracks[1].FileToPlay, QStringLiteral("-"));
  EXPECT_EQ(Player().Tracks[1].StreamHandle, 0u);
  EXPECT_EQ(Player().Tracks[1].MixStreamHandle, 0u);
  EXPECT_EQ(MixerForm->L_Track[1]->text(), QStringLiteral("1"));
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(AudioPlayerTest, SetsAreCappedAtSixteenTracks) {
  Start();
  const TAudioData tiny = Sine(0.05, 300, 0.2);
  Wav(QStringLiteral("Big_multi.wav"), tiny);
  // The numbers are padded to two digits so that order by name equals order by number. One _multi
  // file and twenty stems make 21 candidates; the first 16 end with s15.
  for (int i = 1; i <= 20; ++i) Wav(QStringLiteral("Big_s%1.wav").arg(i, 2, 10, QLatin1Char('0')), tiny);
  Player().orgBPM = 100;
  Player().OpenMultiFile(dir + QStringLiteral("/Big_multi.wav"));
  ASSERT_EQ(Player().TracksElements, 16);
  EXPECT_EQ(Player().Tracks[1].Name, QStringLiteral("multi"));
  EXPECT_EQ(Player().Tracks[2].Name, QStringLiteral("s01"));
  EXPECT_EQ(Player().Tracks[16].Name, QStringLiteral("s15"));
  EXPECT_EQ(MixerForm->L_Track[16]->text(), QStringLiteral("w16"));
}

TEST_F(AudioPlayerTest, SingleFileOffsetsAndUnplayableFiles) {
  Start();
  const QString live = Wav(QStringLiteral("Intro_live.wav"), Sine(2.0, 300, 0.2));
  form->AudioOffsetArray = {};
  form->AudioOffsetArray[0] = 0;
  // The array is indexed by track number, in milliseconds. A negative offset makes the track start
  // inside its file.
  form->AudioOffsetArray[1] = -1500;
  form->AudioOffsetArray[2] = 250;
  Player().orgBPM = 100;
  Player().OpenMultiFile(live);
  ASSERT_EQ(Player().TracksElements, 1);
  EXPECT_EQ(Player().Tracks[1].Name, QStringLiteral("Intro_live"));
  EXPECT_EQ(Player().Tracks[1].OffsetTime, -1500);
  // 1.5 s at 44100 Hz is 66150 frames of 8 bytes. The play length checked next remains that of the
  // whole file, with the skipped part not taken off.
  EXPECT_EQ(Player().Tracks[1].OffsetPosBytes, 66150 * 8);
  EXPECT_EQ(Player().Tracks[1].PlayLengthBytes, 88200 * 8);
  EXPECT_EQ(Player().Tracks[1].PlayLengthTime, 2000);
  EXPECT_EQ(Player().SongBytes, 88200 * 8);
  EXPECT_EQ(MixerForm->L_Track[1]->text(), QStringLiteral("w1"));

  // A set whose second stem is not audio: a "---" strip with a message; the rest plays.
  const QString multi = Wav(QStringLiteral("Off_multi.wav"), Sine(1.0, 300, 0.2));
  {
    // The inner scope closes the file, so its bytes are written out before the set is opened.
    QFile junk(dir + QStringLiteral("/Off_noise.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(3000, '\x7f'));
  }
  Player().OpenMultiFile(multi);
  ASSERT_EQ(Player().TracksElements, 2);
  EXPECT_EQ(Player().Tracks[1].OffsetPosBytes, 66150 * 8);
  EXPECT_EQ(Player().Tracks[2].OffsetPosBytes, 0);  // 250 ms: no shift
  EXPECT_EQ(Player().Tracks[2].Name, QStringLiteral("---"));
  EXPECT_EQ(Player().Tracks[2].StreamHandle, 0u);
  EXPECT_TRUE(Player().SongLoaded);
  // The message names the stem and says what is wrong with it.
  EXPECT_EQ(Messages().join('\n').toStdString(),
            "Error creating tempo stream: Error \"BASS_ERROR_FILEFORM\"\rOff_noise.wav: not an MP3 or WAV file");
  EXPECT_EQ(Player().OpenFaults, QStringList{QStringLiteral("Off_noise.wav: not an MP3 or WAV file")});

  // Nothing playable at all: not loaded, no song fields left behind.
  Player().OpenMultiFile(dir + QStringLiteral("/missing.wav"));
  // A failed open must also clear what the previous song left: track count, length, file name and
  // mix stream.
  EXPECT_FALSE(Player().SongLoaded);
  EXPECT_EQ(Player().TracksElements, 0);
  EXPECT_EQ(Player().SongLength, 0);
  EXPECT_TRUE(Player().AudioFileName.isEmpty());
  EXPECT_EQ(Player().MMEPlayerMixStreamHandle, 0u);
}

TEST_F(AudioPlayerTest, CloseFileLeavesNothingOpen) {
  Start();
  const QString song = Wav(QStringLiteral("Close.wav"), Sine(1.0, 300, 0.2));
  Player().orgBPM = 90;
  Player().OpenMultiFile(song);
  // The handles are copied first because CloseFile zeroes the fields. Trying to free the copies
  // afterwards fails only if the streams are already gone.
  const DWORD tempo = Player().Tracks[1].StreamHandle;
  const DWORD mix = Player().MMEPlayerMixStreamHandle;
  ASSERT_NE(Player().hBPM, 0u);
  Player().Play();
  Player().CloseFile();
  EXPECT_EQ(Player().hBPM, 0u);
  EXPECT_FALSE(Player().SongLoaded);
  EXPECT_FALSE(Player().Playing);
  EXPECT_EQ(Player().SongLength, 0);
  EXPECT_EQ(Player().SongBytes, 0);
  // Tracks count from 1, and -1 means that there is no longest track.
  EXPECT_EQ(Player().LongestTrack, -1);
  EXPECT_EQ(Player().LongestTrkMixHandle, 0u);
  EXPECT_EQ(Player().MMEPlayerMixStreamHandle, 0u);
  EXPECT_TRUE(Player().AudioFileName.isEmpty());
  EXPECT_EQ(Player().TracksElements, 0);
  EXPECT_FALSE(BASS_StreamFree(tempo));
  EXPECT_FALSE(BASS_StreamFree(mix));
  // Closing with nothing open must be harmless and show no message.
  Player().CloseFile();
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

// ---- Tempo display and detection ----

TEST_F(AudioPlayerTest, StoredTempoIsShownWithoutDetection) {
  Start();
  Player().orgBPM = 96.5f;
  Player().OpenMultiFile(Wav(QStringLiteral("Stored.wav"), Sine(1.0, 300, 0.2)));
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("96"));  // halves go to the even neighbour
  EXPECT_EQ(form->TS_TempoNull->text(), QStringLiteral("96"));
  // A song at 120 BPM with +6 BPM: 5 % faster, shown as 126.
  Player().orgBPM = 120;
  // SetTempo takes a percentage, so a change in BPM is converted against the song's own tempo: 6 ×
  // 100 / 120 = 5, and 120 × 1.05 = 126.
  Player().SetTempo(6 * 100.0 / 120);
  EXPECT_DOUBLE_EQ(Player().TempoFactor, 5.0);
  EXPECT_NEAR(Player().TempoRateRatio, 1.05, 1e-6);
  Player().GetNewBPM();
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("126"));
}

TEST_F(AudioPlayerTest, DetectsTheTempoInTheBackground) {
  Start();
  Player().orgBPM = 0;
  // The placeholder makes sure that the number read later was written by the detection.
  form->L_Tempo->setText(QStringLiteral("-"));
  Player().OpenMultiFile(Wav(QStringLiteral("Click.wav"), ClickTrack(20.0, 120.0)));
  FinishDetection();
  EXPECT_NEAR(Player().orgBPM, 120.0f, 1.0f);
  // This is stricter than the tolerance above: the label reads 120 only for a result between 119.5
  // and 120.5.
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("120"));
  EXPECT_NE(Player().hBPM, 0u);

  // No beat found: 100 BPM and the percentage display.
  Player().orgBPM = 0;
  Player().TempoFactor = 0;
  Player().OpenMultiFile(Wav(QStringLiteral("Hum.wav"), Silence(3.0)));
  FinishDetection();
  EXPECT_EQ(Player().hBPM, 0u);
  EXPECT_EQ(Player().orgBPM, 100.0f);
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("100"));
  // With 100 BPM as the base, the displayed number is the tempo in percent: 3 % faster reads 103.
  Player().SetTempo(3);
  Player().GetNewBPM();
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("103"));
}

TEST_F(AudioPlayerTest, ALateTempoResultIsDroppedForTheNextSong) {
  Start();
  Player().orgBPM = 0;
  // The result comes back as a queued call, and no events are processed before FinishDetection. It
  // therefore arrives when the second song is already open, and 140 must not overwrite 96.5.
  Player().OpenMultiFile(Wav(QStringLiteral("First.wav"), ClickTrack(20.0, 140.0)));
  // Replaced before its detection has reported.
  Player().orgBPM = 96.5f;
  Player().OpenMultiFile(Wav(QStringLiteral("Second.wav"), Sine(1.0, 300, 0.2)));
  FinishDetection();
  EXPECT_EQ(Player().orgBPM, 96.5f);
  EXPECT_EQ(form->L_Tempo->text(), QStringLiteral("96"));
}

TEST_F(AudioPlayerTest, DetectionUsesTheDrumTrackOfASet) {
  Start();
  Wav(QStringLiteral("Kit_multi.wav"), Silence(6.0));
  Wav(QStringLiteral("Kit_drums.wav"), ClickTrack(20.0, 100.0));
  Wav(QStringLiteral("Kit_keys.wav"), Silence(6.0));
  Player().orgBPM = 0;
  Player().OpenMultiFile(dir + QStringLiteral("/Kit_multi.wav"));
  FinishDetection();
  EXPECT_NEAR(Player().orgBPM, 100.0f, 1.0f);
}

// ---- Playback controls ----

TEST_F(AudioPlayerTest, PlaysOnTheNoSoundDeviceUntilTheSongEnds) {
  Start();
  // Set after Start, which leaves the period at 100 ms. A period of 10 ms gives the meter several
  // updates within a song of only 0.4 s.
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 10);
  Player().orgBPM = 100;
  Player().OpenMultiFile(Wav(QStringLiteral("Short.wav"), Sine(0.4, 300, 0.5)));
  Player().Play();
  ASSERT_TRUE(Player().Playing);
  EXPECT_TRUE(MixerForm->LevelBar[1]->isEnabled());
  const DWORD mix = Player().Tracks[Player().LongestTrack].MixStreamHandle;
  EXPECT_EQ(BASS_ChannelIsActive(mix), BASS_ACTIVE_PLAYING);
  // Polls for up to 600 × 5 ms = 3 s, because the render thread works at its own pace, and returns
  // the state at the last look.
  const auto until = [](auto cond) {
    for (int i = 0; i < 600 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cond();
  };
  // The render thread writes the meter while the test reads it, hence the atomic load. A peak of
  // 0.5 gives 60 - 6.02 = 53.98, which reads 53.
  EXPECT_TRUE(until([&] { return Player().Tracks[1].Level.load() == 53; }));  // -6 dB peaks
  // The mix stream outlives its sources: once the song has run out it stalls and does not stop,
  // and Stop is still needed to end playback.
  EXPECT_TRUE(until([&] { return BASS_ChannelIsActive(mix) == BASS_ACTIVE_STALLED; }));
  Player().Stop();
  EXPECT_FALSE(Player().Playing);
  EXPECT_FALSE(MixerForm->LevelBar[1]->isEnabled());
  // Set back and played again: the tracks are simply added again.
  BASS_ChannelSetPosition(Player().Tracks[1].StreamHandle, 0, BASS_POS_BYTE);
  Player().Play();
  EXPECT_EQ(BASS_ChannelIsActive(mix), BASS_ACTIVE_PLAYING);
  Player().Stop();
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(AudioPlayerTest, APlayingStemSetMovesAsOne) {
  // Four stems, transposed but for the drums, at +5 % tempo; the third starts
  // 0.25 s into its file. The render thread runs in real time meanwhile: a
  // stem moved a render after the others would stay that far from them.
  Start();
  for (const char* name : {"Tight_multi.wav", "Tight_bass.wav", "Tight_drums.wav", "Tight_keys.wav"})
    Wav(QString::fromLatin1(name), Sine(8.0, 220, 0.2, 1));
  // 250 ms is 11025 frames, or 44100 bytes in this mono float stream. The comparison below takes
  // this offset off again.
  form->AudioOffsetArray[3] = -250;
  Player().orgBPM = 100;
  Player().OpenMultiFile(dir + QStringLiteral("/Tight_multi.wav"));
  ASSERT_TRUE(Player().SongLoaded);
  ASSERT_EQ(Player().TracksElements, 4);
  Player().SetTempo(5);
  Player().SetPitch(2);
  Player().Play();
  ASSERT_TRUE(Player().Playing);
  std::vector<DWORD> stems;
  for (int i = 1; i <= 4; ++i) stems.push_back(Player().Tracks[i].StreamHandle);
  // Each stem's frame less its offset (mono float).
  const auto frames = [&] {
    // The positions must come from one and the same render. Read one by one, they could differ
    // merely because a render fell between two reads.
    std::vector<QWORD> at = PositionsAtOneRender(stems);
    for (size_t s = 0; s < at.size(); ++s) at[s] = (at[s] - static_cast<QWORD>(Player().Tracks[s + 1].OffsetPosBytes)) / 4;
    return at;
  };
  int apart = 0;
  std::string first;
  for (int seek = 0; seek < 120; ++seek) {
    // Gives scattered targets from 500 to 5499 ms, such as 500, 897 and 1294. All of them leave
    // over 2 s of the 8 s files, so no stem reaches its end during the check.
    const int ms = 500 + seek * 397 % 5000;
    Player().PositionTracks(ms);
    // The target in whole frames: 500 ms is 22050, and 897 ms is 39557 with the fraction dropped.
    const QWORD to = static_cast<QWORD>(ms) * 441 / 10;
    // Until a render has carried the seek out and played on.
    for (int i = 0; i < 3000 && frames()[0] == to; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<QWORD> at = frames();
    // Fails if the wait ran out after its 3000 looks with the first stem still on the target,
    // since equal positions would then prove nothing.
    ASSERT_NE(at[0], to);
    // The first test finds two neighbours that differ; the second looks again, so that a passing
    // difference does not count. The increment comes last and runs only when both hold, and its
    // old value of 0 keeps just the first case for the message.
    if (std::adjacent_find(at.begin(), at.end(), std::not_equal_to<>()) != at.end() && ApartAtEveryLook(frames) &&
        apart++ == 0)
      first = "to " + std::to_string(to) + ": " + testing::PrintToString(at);
  }
  EXPECT_EQ(apart, 0) << "seeks that left the stems apart, the first " << first;
  // Near the end the offset stem is asked past its end: it stands there, and
  // the others move all the same.
  Player().Stop();
  // Playback is stopped first so that the positions hold still for an exact comparison. With its
  // offset the third stem would need 7900 + 250 = 8150 ms of an 8000 ms file.
  Player().PositionTracks(7900);
  const std::vector<QWORD> at = PositionsAtOneRender(stems);
  EXPECT_EQ(at[2], static_cast<QWORD>(Player().Tracks[3].PlayLengthBytes));
  // These stems have no offset, so the raw byte position is 348390 frames × 4 = 1393560.
  for (const size_t s : {0, 1, 3}) EXPECT_EQ(at[s], 7900u * 441 / 10 * 4) << "stem " << s + 1;
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(AudioPlayerTest, ASeekThatMovesNoneOfTheSetSaysSo) {
  // A stem whose stream went (its handle is stale): no stem moves, and the
  // performer is told, in English and German, for the slider and the rewind.
  Start();
  for (const char* name : {"Gone_multi.wav", "Gone_bass.wav"}) Wav(QString::fromLatin1(name), Sine(4.0, 220, 0.2, 1));
  Player().orgBPM = 100;
  Player().OpenMultiFile(dir + QStringLiteral("/Gone_multi.wav"));
  ASSERT_EQ(Player().TracksElements, 2);
  const DWORD kept = Player().Tracks[1].StreamHandle;
  // Frees the stream without the player's knowledge, so its record keeps a handle that the library
  // no longer accepts.
  ASSERT_TRUE(BASS_StreamFree(Player().Tracks[2].StreamHandle));
  Player().PositionTracks(1000);
  // The first stem's stream is valid and could have moved. It stays at 0 because a seek moves the
  // whole set or nothing.
  EXPECT_EQ(BASS_ChannelGetPosition(kept, BASS_POS_BYTE), 0u);
  form->GermanLanguage = true;
  Player().RewindTracks();
  EXPECT_EQ(Messages(), (QStringList{QStringLiteral("Error positioning the audio tracks: Error \"BASS_ERROR_HANDLE\""),
                                     QStringLiteral("Fehler beim Positionieren der Audiospuren: Fehler \"BASS_ERROR_HANDLE\"")}));
  // Puts the record in the state of a strip without a stream, so that clean-up does not meet the
  // dead handle.
  Player().Tracks[2].StreamHandle = 0;
}

TEST_F(AudioPlayerTest, PlayWithoutAMixStreamFails) {
  Start();
  // No song is open, so there is no mix stream to start. The library refuses the handle and
  // Playing must stay false.
  Player().Play();
  EXPECT_FALSE(Player().Playing);
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("Error playing back MME: Error \"BASS_ERROR_HANDLE\"")});
}

TEST_F(AudioPlayerTest, PitchLeavesDrumTracksAlone) {
  Start();
  Wav(QStringLiteral("P_multi.wav"), Sine(0.3, 300, 0.2));
  Wav(QStringLiteral("P_drums.wav"), Sine(0.3, 300, 0.2));
  Player().orgBPM = 100;
  Player().PitchFactor = -1;
  Player().OpenMultiFile(dir + QStringLiteral("/P_multi.wav"));
  const auto pitchOf = [&](int i) {
    // The start value is one that no test sets, so a failed query shows up as 99 and cannot pass
    // for a pitch of 0.
    float v = 99;
    BASS_ChannelGetAttribute(Player().Tracks[i].StreamHandle, BASS_ATTRIB_TEMPO_PITCH, &v);
    return v;
  };
  EXPECT_EQ(pitchOf(1), -1.0f);  // the pitch of the entry applies at open
  EXPECT_EQ(pitchOf(2), 0.0f);
  Player().SetPitch(2);
  EXPECT_EQ(pitchOf(1), 2.0f);
  EXPECT_EQ(pitchOf(2), 0.0f);
  EXPECT_EQ(Player().PitchFactor, 2.0f);

  // Only drum tracks: nothing changes, PitchFactor keeps its value.
  Player().OpenMultiFile(Wav(QStringLiteral("drums_loop.wav"), Sine(0.3, 300, 0.2)));
  ASSERT_TRUE(Player().Tracks[1].isDrumTrack);
  Player().SetPitch(4);
  EXPECT_EQ(pitchOf(1), 0.0f);
  EXPECT_EQ(Player().PitchFactor, 2.0f);
}

TEST_F(AudioPlayerTest, MasterVolume) {
  Start();
  // Gains are in thousandths. The rows fit 0.4 dB a step down to 25 and 1.6 dB below: 125 is +10
  // dB or 3162, 25 is -30 dB or 32, and 24 is -31.6 dB or 26. At 2 the gain rounds to 0.
  const std::pair<int, int> cases[] = {{100, 1000}, {125, 3162}, {25, 32}, {24, 26}, {3, 1}, {2, 0}, {0, 0}};
  for (const auto& [v, gain] : cases) {
    Player().SetVolume(v);
    EXPECT_EQ(Player().MMEMixVolumeVal, gain) << v;
    // The setting cannot be worked out from the gain, as 2 and 0 both give 0, so the player has to
    // remember it.
    EXPECT_EQ(Player().GetVolume(), v);
  }
  // Without float output the fader has no effect.
  Player().MMEMixerStreamHandle = 0;
  // Start-up leaves the number of its freed float test stream in MMEMixerStreamHandle as the sign
  // of float output. With that at 0, the volume stays at unity whatever is asked.
  Player().SetVolume(50);
  EXPECT_EQ(Player().MMEMixVolumeVal, 1000);
  EXPECT_EQ(Player().GetVolume(), 100);
}

// ---- First audible position ----

TEST_F(AudioPlayerTest, FirstAudiblePositionOfSilenceThenAttack) {
  Start();
  form->QuickStartAudioParseTime = 8000;
  form->QuickStartAudioPeakVal = 3276;
  TAudioData late = Silence(2.0);
  late.Append(Sine(2.0, 400, 0.8));
  TAudioData early = Silence(1.0);
  early.Append(Sine(3.0, 400, 0.8));
  Wav(QStringLiteral("Q_multi.wav"), late);
  Wav(QStringLiteral("Q_voice.wav"), early);
  Player().orgBPM = 100;
  Player().OpenMultiFile(dir + QStringLiteral("/Q_multi.wav"));
  ASSERT_EQ(Player().TracksElements, 2);
  // Only the first track at its fader level: the music starts in block 40.
  Player().Tracks[2].Volume_dB = 0;
  Player().ParseAudioTracks();
  // Blocks count from 1 and stand for 49 ms each, so the result is where block 40 begins: 39 × 49
  // = 1911 ms. That lies 89 ms before the attack at 2000 ms, so none of the music is skipped.
  EXPECT_EQ(Player().PositionOfFirstAudio, 39 * 49);
  // The second track starts earlier (block 20), even while muted.
  Player().Tracks[2].Volume_dB = 1000;
  Player().Tracks[2].Mute = true;
  Player().ParseAudioTracks();
  // 19 × 49 = 931 ms, just before this track's attack at 1000 ms. The search heeds the fader but
  // not Mute.
  EXPECT_EQ(Player().PositionOfFirstAudio, 19 * 49);
  // A parse time shorter than the lead-in finds nothing.
  form->QuickStartAudioParseTime = 900;
  // The music begins at 1000 ms, outside the 900 ms searched. The earlier result must not survive:
  // each search starts afresh and reports 0 when it finds nothing.
  Player().ParseAudioTracks();
  EXPECT_EQ(Player().PositionOfFirstAudio, 0);
}

TEST_F(AudioPlayerTest, FirstAudiblePositionAtAnyRateAndChannelCount) {
  Start();
  form->QuickStartAudioParseTime = 8000;
  form->QuickStartAudioPeakVal = 3276;
  struct Case {
    int rate, chans;
    bool mp3;
  };
  int n = 0;
  // Sample rate and channel count change how many bytes make up a millisecond, and MP3 adds its
  // own padding. The position found must stay in milliseconds through all of it.
  for (const Case c : {Case{44100, 2, false}, Case{44100, 1, false}, Case{48000, 2, false}, Case{48000, 1, false},
                       Case{44100, 2, true}, Case{44100, 1, true}, Case{48000, 2, true}, Case{48000, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.chans << " channels" << (c.mp3 ? ", MP3" : ", WAV"));
    // The music starts at 2.000 s.
    TAudioData song = Silence(2.0, c.chans, c.rate);
    song.Append(Sine(2.0, 400, 0.8, c.chans, c.rate));
    // Each case gets its own file name, so no song overwrites one that the player still has open.
    const QString path = dir + QStringLiteral("/first%1").arg(++n) + (c.mp3 ? ".mp3" : ".wav");
    ASSERT_TRUE(c.mp3 ? WriteMp3(path, song) : WriteWav(path, song));
    Player().orgBPM = 100;
    Player().OpenMultiFile(path);
    ASSERT_EQ(Player().TracksElements, 1);
    Player().ParseAudioTracks();
    // The result may lie up to 100 ms before the attack but must stay below 2000 ms, or a start
    // from there would cut into the music.
    EXPECT_GE(Player().PositionOfFirstAudio, 1900);
    EXPECT_LE(Player().PositionOfFirstAudio, 1999);
  }
}

}  // namespace
