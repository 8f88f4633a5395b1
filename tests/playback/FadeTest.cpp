// Fading out and back in: the MIDI fade through the mixer's strips (on output
// ports and on the software synthesizer) and the audio fade through the master
// callback with the shown master level counting down in step.
#include <gtest/gtest.h>

#include <memory>

#include "app/TVP_Main.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioMidi.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"

using namespace tvp::test;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr tvp::ui::TAlphaColor kWhiteSmoke = 0xFFF5F5F5;

// A song of three tracks with the levels 100, 50 and 80 on channels 1..3,
// each playing one long note; track 0 holds only the tempo.
TBytes ThreeLevelSong(uint8_t loud = 100) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000);
  const uint8_t levels[] = {loud, 50, 80};
  for (uint8_t c = 0; c < 3; ++c)
    file.AddTrack().Controller(0, c, 7, levels[c]).Note(10, c, 60, 90, 480 * 40);
  return file.Bytes();
}

class MidiFadeTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->SetupRoutes({"Port A", "Port B"});
    f().FadePause = [this](int ms) { pauses.push_back(ms); };
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  // Opens the song with every track on route 1 and plays it.
  void OpenAndPlay(const TBytes& song) {
    rig->Open(song);
    for (int t = 0; t < f().NumberOfSourceTracks; ++t) f().MidiTrack[t].TrkOutput[1] = true;
    rig->PlayFromStart();
    ASSERT_EQ(player().State, stPlaying);
    rig->System->ClearSent();
  }
  std::vector<int> Volumes() {
    std::vector<int> v;
    for (int t = 1; t < f().NumberOfSourceTracks; ++t) v.push_back(f().MidiTrack[t].TrkVolume);
    return v;
  }
  std::vector<int> Sliders() {
    std::vector<int> v;
    for (int t = 1; t < f().NumberOfSourceTracks; ++t) v.push_back(MixerForm->DIBSlider[t]->value());
    return v;
  }
  // The volume messages (controller 7) sent to any port.
  std::vector<Bytes> VolumeMessages() const {
    std::vector<Bytes> volumes;
    for (const tvp::midi::TSentMessage& m : rig->System->Sent())
      if (m.Bytes.size() == 3 && (m.Bytes[0] & 0xF0) == 0xB0 && m.Bytes[1] == 7) volumes.push_back(m.Bytes);
    return volumes;
  }
  void Fire(int times = 1) {
    for (int i = 0; i < times; ++i) f().MidiFadeTimer->Fire();
  }
  TMainForm& f() { return *rig->Form; }
  TMidiPlayer& player() { return *rig->Player; }
  std::unique_ptr<TMidiRig> rig;
  std::vector<int> pauses;
};

}  // namespace

TEST_F(MidiFadeTest, TheLoudestTrackStepsDownWithTheOthersInProportionAndEveryTrackComesBack) {
  OpenAndPlay(ThreeLevelSong());
  ASSERT_EQ(Volumes(), (std::vector<int>{100, 50, 80}));
  f().SliderSnapshot[0] = 10;  // a master offset of the mixer
  const std::vector<int> snapshot = f().SliderSnapshot;

  f().TS_FadeClick();
  EXPECT_TRUE(f().MidiFadeTimer->Enabled());
  EXPECT_EQ(f().MidiFadeTimer->Interval(), 100);
  EXPECT_EQ(f().MidiFadeTimer->Tag, 0);
  EXPECT_EQ(f().TS_Fade->FontColor(), tvp::ui::claRed);

  Fire();  // the start and the first step
  EXPECT_EQ(f().MidiFadeTimer->Tag, 1);
  EXPECT_EQ(f().MidiFadeTimer->Interval(), 181);  // 6000 div (100 div 3)
  EXPECT_EQ(f().MidiFadeMaxVolChannel, 1);
  EXPECT_EQ(f().MidiFadeMaxVolBackup, 100);
  EXPECT_TRUE(f().MidiMasterVolume);
  EXPECT_TRUE(MixerForm->SliderDepressed);
  EXPECT_EQ(Volumes(), (std::vector<int>{97, 48, 77}));
  EXPECT_EQ(Sliders(), (std::vector<int>{97, 48, 77}));
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 7, 97}, {0xB1, 7, 48}, {0xB2, 7, 77}}));

  // A second press while fading out changes nothing.
  f().TS_FadeClick();
  EXPECT_EQ(f().MidiFadeTimer->Tag, 1);
  EXPECT_EQ(f().MidiFadeTimer->Interval(), 181);

  Fire(33);  // the 34th step reaches 0; the strip stops at its minimum of 2
  EXPECT_EQ(f().MidiFadeMaxVol, 0);
  EXPECT_EQ(f().MidiFadeCounter, 34);
  EXPECT_EQ(Volumes(), (std::vector<int>{2, 1, 1}));
  EXPECT_TRUE(f().MidiFadeTimer->Enabled());

  rig->System->ClearSent();
  Fire();  // the end: every track back to its level, ready for the next start
  EXPECT_FALSE(f().MidiFadeTimer->Enabled());
  EXPECT_EQ(f().MidiFadeTimer->Tag, 0);
  EXPECT_EQ(player().State, stStopped);
  EXPECT_EQ(Volumes(), (std::vector<int>{100, 50, 80}));
  EXPECT_EQ(Sliders(), (std::vector<int>{100, 50, 80}));
  // Stop silences the song's channels first; the levels follow on the silent port.
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 120, 0},
                                                 {0xB0, 123, 0},
                                                 {0xB1, 120, 0},
                                                 {0xB1, 123, 0},
                                                 {0xB2, 120, 0},
                                                 {0xB2, 123, 0},
                                                 {0xB0, 7, 100},
                                                 {0xB1, 7, 50},
                                                 {0xB2, 7, 80}}));
  EXPECT_FALSE(f().MidiMasterVolume);
  EXPECT_FALSE(MixerForm->SliderDepressed);
  // The mixer's master offset and base levels are the mixer's own.
  EXPECT_EQ(f().SliderSnapshot, snapshot);
}

TEST_F(MidiFadeTest, PlayTurnsAFadeOutIntoAFadeBackInToExactlyTheFormerLevel) {
  OpenAndPlay(ThreeLevelSong());
  f().TS_FadeClick();
  Fire(20);
  ASSERT_EQ(f().MidiFadeMaxVol, 40);

  f().MidiFadeTimer->Tag = 2;  // what Play does during a fade-out
  Fire();
  EXPECT_EQ(f().MidiFadeMaxVol, 43);
  EXPECT_EQ(Volumes(), (std::vector<int>{43, 21, 34}));
  // Fade during the fade back in fades out again from the present level.
  f().TS_FadeClick();
  EXPECT_EQ(f().MidiFadeTimer->Tag, 1);
  Fire();
  EXPECT_EQ(f().MidiFadeMaxVol, 40);

  f().MidiFadeTimer->Tag = 2;
  Fire(20);
  EXPECT_EQ(f().MidiFadeMaxVol, 100);
  EXPECT_TRUE(f().MidiFadeTimer->Enabled());
  Fire();
  EXPECT_FALSE(f().MidiFadeTimer->Enabled());
  EXPECT_EQ(f().MidiFadeTimer->Tag, 0);
  EXPECT_EQ(f().TS_Fade->FontColor(), tvp::ui::claWhite);
  EXPECT_EQ(Volumes(), (std::vector<int>{100, 50, 80}));
  EXPECT_FALSE(f().MidiMasterVolume);
  EXPECT_FALSE(MixerForm->SliderDepressed);
  EXPECT_EQ(player().State, stPlaying);
}

TEST_F(MidiFadeTest, WhatCannotBeFadedEndsWithoutChangingALevel) {
  // The loudest track at 3: the first tick ends the fade.
  OpenAndPlay(ThreeLevelSong(3));
  const std::vector<int> quiet = {3, 50, 80};
  ASSERT_EQ(Volumes(), (std::vector<int>{3, 50, 80}));
  f().MidiTrack[2].TrkVolume = 3;
  f().MidiTrack[3].TrkVolume = 2;
  f().TS_FadeClick();
  Fire();
  EXPECT_FALSE(f().MidiFadeTimer->Enabled());
  EXPECT_FALSE(f().MidiMasterVolume);
  EXPECT_FALSE(MixerForm->SliderDepressed);
  EXPECT_EQ(Volumes(), (std::vector<int>{3, 3, 2}));
  EXPECT_TRUE(VolumeMessages().empty());
  EXPECT_EQ(player().State, stStopped);

  // Track 0 the loudest: it has no strip, so the fade counts its steps alone.
  rig->PlayFromStart();
  rig->System->ClearSent();
  f().MidiTrack[0].TrkVolume = 110;
  f().TS_FadeClick();
  Fire(37);
  EXPECT_EQ(f().MidiFadeMaxVolChannel, 0);
  EXPECT_EQ(f().MidiFadeCounter, 37);
  EXPECT_EQ(f().MidiFadeMaxVol, 0);
  Fire();
  EXPECT_FALSE(f().MidiFadeTimer->Enabled());
  EXPECT_EQ(player().State, stStopped);
  EXPECT_EQ(Volumes(), (std::vector<int>{3, 3, 2}));
  EXPECT_TRUE(VolumeMessages().empty());

  // Nothing playing: Fade does nothing; a fade whose song stopped before its
  // first tick ends there.
  player().State = stStopped;
  f().TS_FadeClick();
  EXPECT_FALSE(f().MidiFadeTimer->Enabled());
  player().State = stPlaying;
  f().TS_FadeClick();
  player().State = stStopped;
  Fire();
  EXPECT_FALSE(f().MidiFadeTimer->Enabled());
  EXPECT_FALSE(f().MidiMasterVolume);
}

TEST_F(MidiFadeTest, ATrackWithoutALevelAtTheStartIsLeftToItsOwnVolume) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000);
  file.AddTrack().Controller(0, 0, 7, 100).Note(10, 0, 60, 90, 480 * 40);
  file.AddTrack().Note(10, 1, 62, 90, 480 * 40);
  OpenAndPlay(file.Bytes());
  ASSERT_EQ(Volumes(), (std::vector<int>{100, -1}));
  f().TS_FadeClick();
  Fire(10);
  f().MidiTrack[2].TrkVolume = 90;  // the player sent the track's first volume
  Fire(20);
  EXPECT_EQ(Volumes(), (std::vector<int>{10, 90}));
  while (f().MidiFadeTimer->Enabled()) Fire();
  EXPECT_EQ(Volumes(), (std::vector<int>{100, 90}));
  for (const Bytes& m : VolumeMessages()) EXPECT_EQ(m[0], 0xB0);
}

TEST_F(MidiFadeTest, APortThatRefusesMissesItsVolumesAndTheOtherRouteGetsThem) {
  OpenAndPlay(ThreeLevelSong());
  for (int t = 1; t <= 3; ++t) f().MidiTrack[t].TrkOutput[2] = true;
  rig->System->FailSends(0, 1);
  f().TS_FadeClick();
  Fire();
  EXPECT_EQ(Volumes(), (std::vector<int>{97, 48, 77}));
  EXPECT_EQ(rig->BytesTo(1), (std::vector<Bytes>{{0xB0, 7, 97}, {0xB1, 7, 48}, {0xB2, 7, 77}}));
}

// ---- The MIDI fade on the software synthesizer ----

namespace {

class SynthFadeTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    rig = std::make_unique<TMidiRig>();
    AudioPlayer = new TAudioPlayer(rig->Form.get());
  }
  void TearDown() override {
    rig.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  std::unique_ptr<TMidiRig> rig;
};

}  // namespace

TEST_F(SynthFadeTest, TheFadeIsHeardOnTheSynthesizerAndTheLevelComesBack) {
  AudioPlayer->SetupTimerTimer();
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  rig->SetupRoutes({});
  TMainForm& f = *rig->Form;
  ASSERT_TRUE(f.MidiRouting[0].VudovoSynth);

  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000);
  song.AddTrack()
      .Program(0, 0, 16)  // an organ holds as long as its key
      .Controller(0, 0, 7, 100)
      .NoteOn(0, 0, 60, 100)
      .NoteOn(SynthTicks(8.0), 0, 60, 0);
  const QString path = WriteSongFile(NewScratchDir(), song.Bytes());
  f.OpenMidiFile(path, true);
  rig->Player->OpenSoundCanvasStream(path, kSynthDecode);
  ASSERT_TRUE(rig->Player->SoundCanvasInUse);
  const HSTREAM stream = rig->Player->SoundCanvasStream;
  rig->PlayFromStart();
  ASSERT_EQ(rig->Player->State, stPlaying);
  rig->Player->SoundCanvasErrorCode = 0;  // a decode stream does not play by itself

  const double full = Rms(Render(stream, 1.0), 0.5, 1.0);
  ASSERT_GT(full, 1e-3);

  f.TS_FadeClick();
  for (int i = 0; i < 20; ++i) f.MidiFadeTimer->Fire();
  ASSERT_EQ(f.MidiFadeMaxVol, 40);
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(stream, 0, MIDI_EVENT_VOLUME), 40u);
  const double faded = Rms(Render(stream, 1.0), 0.5, 1.0);
  EXPECT_LT(faded, full * 0.5);
  EXPECT_EQ(rig->Player->SoundCanvasErrorCode, 0);

  f.MidiFadeTimer->Tag = 2;
  while (f.MidiFadeTimer->Enabled()) f.MidiFadeTimer->Fire();
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(stream, 0, MIDI_EVENT_VOLUME), 100u);
  const double back = Rms(Render(stream, 1.0), 0.5, 1.0);
  EXPECT_NEAR(back, full, full * 0.2);
}

// ---- The audio fade ----

namespace {

class AudioFadeTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    form = std::make_unique<TMainForm>();
    form->SetupTimer->SetEnabled(false);
    MixerForm = new TMixerForm(form.get());
    AudioPlayer = new TAudioPlayer(form.get());
    form->FadePause = [this](int ms) { pauses.push_back(ms); };
    // An audio song that plays (the callbacks are driven by the test).
    form->MP3FileLoaded = true;
    AudioPlayer->Playing = true;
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
  void Fire(int times = 1) {
    for (int i = 0; i < times; ++i) form->AudioFadeTimer->Fire();
  }
  QString Label() const { return MixerForm->L_MP3Volume->text(); }
  std::unique_ptr<TMainForm> form;
  std::vector<int> pauses;
};

}  // namespace

TEST_F(AudioFadeTest, TheShownLevelCountsDownWithTheMasterRampAndStopsAfterAPause) {
  TAudioPlayer& ap = *AudioPlayer;
  form->FadeOutTime = 2;
  ap.MMEFadeOutBlockCnt = 300;
  form->TS_FadeClick();
  EXPECT_EQ(ap.MMEFadeOutBlockSamples, 194);
  EXPECT_EQ(ap.MMEFadeOutBlockCnt, 1000);
  EXPECT_EQ(ap.MMEFadeOutBlockStart, 1000);
  EXPECT_EQ(ap.MMEFadeOutCoeff, 1.0f);
  EXPECT_TRUE(ap.FadeOutInProgress);
  EXPECT_FALSE(ap.FadeOutCancelInProgress);
  EXPECT_EQ(form->AudioFadeStartVolume, 100);
  EXPECT_EQ(form->AudioFadeTimer->Interval(), 20);
  EXPECT_TRUE(form->AudioFadeTimer->Enabled());
  EXPECT_EQ(form->TS_Fade->FontColor(), tvp::ui::claRed);

  // The master callback ramps a steady signal down to its floor in about the
  // fade's time: 901 steps of 195 values.
  std::vector<float> buffer(2 * 44100 * 2, 1.0f);
  TAudioPlayer::MixerDSPProc(0, 0, buffer.data(), static_cast<DWORD>(buffer.size() * 4), nullptr);
  EXPECT_LT(buffer[20000], 1.0f);
  EXPECT_GT(buffer[20000], buffer[100000]);
  EXPECT_GT(buffer[170000], 1e-3f);  // -49 dB after 871 steps
  EXPECT_LT(buffer[176000], 1e-4f);  // held at the floor after 901

  Fire();
  EXPECT_EQ(form->AudioFadeTimer->Tag, 1);
  EXPECT_EQ(form->MP3Volume, 99);
  EXPECT_EQ(Label(), QStringLiteral("0"));  // -0.4 dB
  form->TS_FadeClick();                     // a second press changes nothing
  EXPECT_EQ(form->AudioFadeTimer->Tag, 1);
  Fire(49);
  EXPECT_EQ(Label(), QStringLiteral("-20"));
  Fire(48);
  EXPECT_EQ(form->MP3Volume, 2);
  EXPECT_EQ(Label(), QStringLiteral("-oo"));
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(form->AudioFadeTimer->Enabled());

  Fire();  // the 99th step
  EXPECT_FALSE(form->AudioFadeTimer->Enabled());
  EXPECT_EQ(form->AudioFadeTimer->Tag, 99);
  EXPECT_EQ(pauses, (std::vector<int>{300}));
  EXPECT_FALSE(ap.FadeOutInProgress);
  EXPECT_FALSE(ap.FadeOutCancelInProgress);
  EXPECT_EQ(form->MP3Volume, 100);
  EXPECT_EQ(Label(), QStringLiteral("0"));
  EXPECT_EQ(form->TS_Fade->FontColor(), kWhiteSmoke);
}

TEST_F(AudioFadeTest, PlayFadesBackInAndFadeFadesOutAgain) {
  TAudioPlayer& ap = *AudioPlayer;
  form->TS_FadeClick();
  Fire(10);
  ASSERT_EQ(form->AudioFadeVolume, 90);

  // What Play does during a fade-out.
  form->AudioFadeTimer->Tag = 2;
  ap.FadeOutInProgress = false;
  ap.FadeOutCancelInProgress = true;
  Fire(4);
  EXPECT_EQ(form->MP3Volume, 94);

  form->TS_FadeClick();
  EXPECT_EQ(form->AudioFadeTimer->Tag, 1);
  EXPECT_TRUE(ap.FadeOutInProgress);
  EXPECT_FALSE(ap.FadeOutCancelInProgress);
  EXPECT_EQ(ap.MMEFadeOutBlockSamples, 97 * 6);
  Fire();
  EXPECT_EQ(form->MP3Volume, 93);

  form->AudioFadeTimer->Tag = 2;
  ap.FadeOutInProgress = false;
  ap.FadeOutCancelInProgress = true;
  Fire(7);
  EXPECT_EQ(form->AudioFadeVolume, 100);
  EXPECT_TRUE(form->AudioFadeTimer->Enabled());
  Fire();
  EXPECT_FALSE(form->AudioFadeTimer->Enabled());
  EXPECT_EQ(form->AudioFadeTimer->Tag, 99);
  EXPECT_FALSE(ap.FadeOutInProgress);
  EXPECT_FALSE(ap.FadeOutCancelInProgress);
  EXPECT_EQ(form->TS_Fade->FontColor(), kWhiteSmoke);
  EXPECT_TRUE(pauses.empty());

  // A stopped song does not fade.
  ap.Playing = false;
  form->TS_FadeClick();
  EXPECT_FALSE(form->AudioFadeTimer->Enabled());
  EXPECT_FALSE(ap.FadeOutInProgress);
}
