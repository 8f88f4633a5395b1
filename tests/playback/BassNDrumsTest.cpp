// The bass-and-drums solo on MIDI songs (track mutes and the paced silencing
// of the muted channels), on multi-track audio sets (stem mutes and their
// short fades), on audio songs without rhythm stems (the master dimmer), and
// the two voice-mute menu toggles.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <memory>

#include "app/TVP_Main.h"
#include "platform/audio/AudioDevices.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;
using Bytes = std::vector<uint8_t>;

namespace {

// Tracks 1..6: drums, bass, light control, keys, a track on several channels
// and a pad the performer muted.
class MidiSoloTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->SetupRoutes({"Port A", "Port B", "Port C"});
    // The pause hook only records its milliseconds, so the test runs without real waits and can
    // count the pauses afterwards.
    f().FadePause = [this](int ms) { pauses.push_back(ms); };
    TSmfFile file(1, 480);
    file.AddTrack().Tempo(0, 500000);
    // The tempo track before this loop is track 0, so the six note tracks get the numbers 1 to 6,
    // with channels counted from 0: track 4 plays on channel byte 3.
    for (uint8_t c = 0; c < 6; ++c) file.AddTrack().Note(10, c, 60, 90, 480);
    rig->Open(file.Bytes());
    // Whatever the loading decided about drums, bass and outputs is cleared first, so that only
    // the assignments below determine what the solo keeps and where silence is sent.
    for (int t = 0; t < f().NumberOfSourceTracks; ++t) {
      TMyTrack& track = f().MidiTrack[t];
      track.TrkDrums = track.TrkBass = false;
      for (int n = 1; n <= 9; ++n) track.TrkOutput[n] = false;
    }
    Track(1).TrkDrums = true;
    Track(2).TrkBass = true;
    Track(3).TrkTrackName = QStringLiteral("LichtPult");
    Track(4).TrkOutput[1] = true;
    // Channel value 16 marks the track as playing on several channels, so muting it has to silence
    // channel bytes 0 to 15 on both of its routes.
    Track(5).TrkMidiChannel = 16;
    Track(5).TrkOutput[1] = Track(5).TrkOutput[3] = true;
    Track(6).TrkMute = true;
    Track(6).TrkOutput[2] = true;
    // Opening the song may already have sent messages; clearing them here leaves only what a test
    // itself causes.
    rig->System->ClearSent();
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMyTrack& Track(int t) { return f().MidiTrack[t]; }
  std::vector<bool> Mutes() {
    std::vector<bool> v;
    for (int t = 1; t <= 6; ++t) v.push_back(Track(t).TrkMute);
    return v;
  }
  // Read from the mixer's buttons rather than from the tracks, so a test can tell when the two
  // disagree.
  std::vector<bool> MuteButtons() {
    std::vector<bool> v;
    for (int t = 1; t <= 6; ++t) v.push_back(MixerForm->Mute[t]->isChecked());
    return v;
  }
  // All sound off and all notes off on channels first..last.
  static std::vector<Bytes> Silence(int first, int last) {
    // Each channel yields two messages in this order; Silence(3, 3) gives B3 78 00 and B3 7B 00 in
    // hex. Comparisons against it therefore check the order as well as the content.
    std::vector<Bytes> v;
    for (int c = first; c <= last; ++c) {
      v.push_back({static_cast<uint8_t>(0xB0 + c), 120, 0});
      v.push_back({static_cast<uint8_t>(0xB0 + c), 123, 0});
    }
    return v;
  }
  static std::vector<Bytes> Join(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  TMainForm& f() { return *rig->Form; }
  TMidiPlayer& player() { return *rig->Player; }
  std::unique_ptr<TMidiRig> rig;
  std::vector<int> pauses;
};

}  // namespace

// Both cases share one rig. Each switches the solo on and off again, and the second press must
// restore the starting mutes, otherwise the next case begins from a wrong state.
TEST_F(MidiSoloTest, TheSoloKeepsTheRhythmTracksAndSilencesTheOthersPacedPerRoute) {
  const struct {
    bool keepBass;
    std::vector<bool> mutes;
  } cases[] = {
      {false, {false, true, false, true, true, true}},
      {true, {false, false, false, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepBass ? "with the bass" : "drums only");
    f().SoloBassNDrums = c.keepBass;
    rig->System->ClearSent();
    pauses.clear();
    // A level and two sounding notes are planted on track 4, which the solo mutes, so the zeros
    // expected below prove that muting clears the meter and the note count.
    player().RMSValue[4].Level = 50;
    player().RMSValue[4].NotesOn = 2;

    f().TS_BassNDrumsClick();
    EXPECT_EQ(f().TS_BassNDrums->Tag, 1);
    EXPECT_EQ(f().TS_BassNDrums->FontColor(), tvp::ui::claRed);
    EXPECT_EQ(Mutes(), c.mutes);
    EXPECT_EQ(MuteButtons(), c.mutes);
    EXPECT_EQ(MixerForm->Mute[4]->FontColor(), tvp::ui::claRed);
    EXPECT_EQ(MixerForm->Mute[1]->FontColor(), tvp::ui::claWhite);
    EXPECT_EQ(player().RMSValue[4].Level, 0);
    EXPECT_EQ(player().RMSValue[4].NotesOn, 0);
    // The keys on channel 4 and the track on all channels go silent on their
    // routes; the pad the performer had muted gets nothing. A route waits
    // 15 ms whenever more than ten messages went out since its last wait.
    EXPECT_EQ(rig->BytesTo(0), Join(Silence(3, 3), Silence(0, 15)));
    EXPECT_EQ(rig->BytesTo(1), std::vector<Bytes>{});
    EXPECT_EQ(rig->BytesTo(2), Silence(0, 15));
    // The round brackets make a vector of six elements, each 15; curly braces would make the two
    // elements 6 and 15.
    EXPECT_EQ(pauses, (std::vector<int>(6, 15)));

    rig->System->ClearSent();
    f().TS_BassNDrumsClick();
    EXPECT_EQ(f().TS_BassNDrums->Tag, 0);
    EXPECT_EQ(f().TS_BassNDrums->FontColor(), tvp::ui::claWhite);
    // Track 6 was muted before the solo, so switching the solo off must give back that mute and
    // not simply unmute everything.
    EXPECT_EQ(Mutes(), (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(MuteButtons(), (std::vector<bool>{false, false, false, false, false, true}));
    // What stays muted after the solo is silenced once more.
    EXPECT_EQ(rig->BytesTo(0), std::vector<Bytes>{});
    // Track 6 plays on channel byte 5 and goes to route 2 alone, so these two messages are all
    // that the second press sends there.
    EXPECT_EQ(rig->BytesTo(1), Silence(5, 5));
  }
}

// A failing send must not end the loop over the routes: the solo still switches on, the mutes are
// complete, and route 3 gets its full 32 messages. What reached the refusing route is left
// unchecked.
TEST_F(MidiSoloTest, ARouteThatRefusesIsPassedOverAndTheOthersAreSilenced) {
  rig->System->FailSends(0, 1);
  f().TS_BassNDrumsClick();
  EXPECT_EQ(f().TS_BassNDrums->Tag, 1);
  EXPECT_EQ(Mutes(), (std::vector<bool>{false, true, false, true, true, true}));
  EXPECT_EQ(rig->BytesTo(2), Silence(0, 15));
}

TEST_F(MidiSoloTest, NothingLoadedLeavesTheButtonAlone) {
  // Only the loaded flag is taken away; the tracks keep their data. The unchanged mutes thus show
  // that the click depends on the flag and not on tracks being present.
  f().MidiFileLoaded = false;
  f().TS_BassNDrumsClick();
  EXPECT_EQ(f().TS_BassNDrums->Tag, 0);
  EXPECT_EQ(f().TS_BassNDrums->FontColor(), tvp::ui::claWhite);
  EXPECT_EQ(Mutes(), (std::vector<bool>{false, false, false, false, false, true}));
}

// ---- Audio songs ----

namespace {

// Builds the main form, mixer and audio player by hand around a fake device list, and opens
// generated WAV files as a song. Mixer and player are globals that the form's code works with, so
// they must exist before a solo click and be cleared after each test.
class AudioSoloTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
    // Installed before the player sets up its audio, so that device queries are answered by the
    // fake and not by the machine the test runs on.
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    form = std::make_unique<TMainForm>();
    form->SetupTimer->SetEnabled(false);
    MixerForm = new TMixerForm(form.get());
    AudioPlayer = new TAudioPlayer(form.get());
    AudioPlayer->SetupTimerTimer();
    // A failure here skips the test body but TearDown still runs, so the cleanup has to cope with
    // a half-finished setup.
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    dir = NewScratchDir();
  }
  void TearDown() override {
    // Work still running in the thread pool could touch the player, so it has to finish before the
    // player is deleted.
    QThreadPool::globalInstance()->waitForDone();
    delete AudioPlayer;
    AudioPlayer = nullptr;
    delete MixerForm;
    MixerForm = nullptr;
    form.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  // Opens the files (the first one the song's file) as the loaded song.
  void Open(const QStringList& names) {
    // An assertion in a helper returns from the helper only; the calling test goes on, which is
    // why callers check the stem count or the mutes themselves.
    for (const QString& n : names) ASSERT_TRUE(WriteWav(dir + QLatin1Char('/') + n, Sine(0.5, 440, 0.3)));
    // Only the first name is passed on. The player finds the other stems beside it in the folder,
    // as the five tracks of kBand show.
    AudioPlayer->OpenMultiFile(dir + QLatin1Char('/') + names.front());
    ASSERT_TRUE(AudioPlayer->SongLoaded);
    // The file was opened directly through the player, so the form's own flag for a loaded audio
    // song is set by hand.
    form->MP3FileLoaded = true;
  }
  TTrackRecord& Stem(const QString& name) {
    // Tracks count from 1. An unknown name reports a failure and falls back to element 0, because
    // the function must return a reference to something valid.
    for (int i = 1; i <= AudioPlayer->TracksElements; ++i)
      if (AudioPlayer->Tracks[i].Name == name) return AudioPlayer->Tracks[i];
    ADD_FAILURE() << "no stem " << name.toStdString();
    return AudioPlayer->Tracks[0];
  }
  TButton* Button(const QString& name) { return MixerForm->Mute[Stem(name).Index]; }
  std::unique_ptr<TMainForm> form;
  QString dir;
};

const QStringList kBand = {"song_multi.wav", "song_drums.wav", "song_bass.wav", "song_keys.wav", "song_voc.wav"};

}  // namespace

TEST_F(AudioSoloTest, StoppedTheSoloSwitchesTheStemMutesOnlyAndGivesThemBack) {
  Open(kBand);
  ASSERT_EQ(AudioPlayer->TracksElements, 5);
  const struct {
    bool keepBass;
    QStringList audible;
  } cases[] = {{false, {"drums"}}, {true, {"drums", "bass"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepBass ? "with the bass" : "drums only");
    form->SoloBassNDrums = c.keepBass;
    // The solo would mute this stem anyway, so only the second click can show whether the earlier
    // mute was remembered.
    Stem("voc").Mute = true;  // muted by the performer
    form->TS_BassNDrumsClick();
    EXPECT_EQ(form->TS_BassNDrums->Tag, 1);
    EXPECT_EQ(form->TS_BassNDrums->FontColor(), tvp::ui::claRed);
    for (int i = 1; i <= 5; ++i) {
      const TTrackRecord& t = AudioPlayer->Tracks[i];
      const bool audible = c.audible.contains(t.Name);
      EXPECT_EQ(t.Mute.load(), !audible) << t.Name.toStdString();
      EXPECT_EQ(MixerForm->Mute[i]->isChecked(), !audible) << t.Name.toStdString();
      // With nothing playing there is no sound to fade, so the mutes switch at once and no fade
      // may be left pending for the next start.
      EXPECT_FALSE(t.FastFadeOut.load()) << t.Name.toStdString();
    }
    // With a drum stem present the solo works through the mutes alone and leaves the master volume
    // where it was.
    EXPECT_EQ(AudioPlayer->MMEMixSliderPos, 100);

    form->TS_BassNDrumsClick();
    EXPECT_EQ(form->TS_BassNDrums->Tag, 0);
    for (int i = 1; i <= 5; ++i) {
      const TTrackRecord& t = AudioPlayer->Tracks[i];
      EXPECT_EQ(t.Mute.load(), t.Name == "voc") << t.Name.toStdString();
      EXPECT_EQ(MixerForm->Mute[i]->isChecked(), t.Name == "voc") << t.Name.toStdString();
      EXPECT_FALSE(t.FastFadeIn.load()) << t.Name.toStdString();
    }
    Stem("voc").Mute = false;
  }
}

TEST_F(AudioSoloTest, PlayingTheSoloFadesTheOtherStemsOutAndOnlyThoseBackIn) {
  Open(kBand);
  AudioPlayer->Playing = true;  // the test runs the track fades itself
  Stem("voc").Mute = true;
  // The keys stem carries leftovers of an earlier fade. The click must start afresh at 1000 blocks
  // and factor 1.0 instead of going on from 400 and 0.2.
  Stem("keys").FadeBlockCnt = 400;
  Stem("keys").FadeCoeff = 0.2f;
  form->TS_BassNDrumsClick();
  for (const char* name : {"multi", "bass", "keys"}) {
    const TTrackRecord& t = Stem(name);
    EXPECT_TRUE(t.FastFadeOut.load()) << name;
    EXPECT_EQ(t.FadeBlockCnt.load(), 1000) << name;
    EXPECT_EQ(t.FadeCoeff.load(), 1.0f) << name;
    EXPECT_FALSE(t.Mute.load()) << name;  // until the fade has run
  }
  EXPECT_FALSE(Stem("drums").FastFadeOut.load());
  // A stem that is already silent gets no fade; otherwise the solo would later take it for one of
  // its own and fade it back in.
  EXPECT_FALSE(Stem("voc").FastFadeOut.load());
  // The mixer shows where the fades go.
  EXPECT_TRUE(Button("multi")->isChecked());
  EXPECT_FALSE(Button("drums")->isChecked());
  EXPECT_TRUE(Button("voc")->isChecked());

  // The track callback runs the fades out and mutes the stems.
  std::vector<float> buffer(8192, 0.5f);
  for (int i = 1; i <= 5; ++i)
    for (int k = 0; k < 4; ++k) {
      // The callback changes the samples in place, so the buffer is refilled to give every call
      // the same input.
      std::fill(buffer.begin(), buffer.end(), 0.5f);
      // The length is in bytes, 8192 floats times 4, and the pointer to the track's Index tells
      // the callback which stem it is handling.
      TAudioPlayer::TrackDSPProc(0, 0, buffer.data(), static_cast<DWORD>(buffer.size() * 4), &AudioPlayer->Tracks[i].Index);
    }
  for (const char* name : {"multi", "bass", "keys", "voc"}) EXPECT_TRUE(Stem(name).Mute.load()) << name;
  EXPECT_FALSE(Stem("drums").Mute.load());

  form->TS_BassNDrumsClick();
  for (const char* name : {"multi", "bass", "keys"}) {
    const TTrackRecord& t = Stem(name);
    EXPECT_TRUE(t.FastFadeIn.load()) << name;
    // The way back is set to 100 blocks from a factor near zero, against 1000 blocks from full
    // level on the way out.
    EXPECT_EQ(t.FadeBlockCnt.load(), 100) << name;
    EXPECT_FLOAT_EQ(t.FadeCoeff.load(), 0.00001f) << name;
  }
  EXPECT_FALSE(Stem("drums").FastFadeIn.load());  // no dip for a stem that played on
  EXPECT_FALSE(Stem("voc").FastFadeIn.load());
  EXPECT_TRUE(Stem("voc").Mute.load());
  EXPECT_FALSE(Button("multi")->isChecked());
  EXPECT_TRUE(Button("voc")->isChecked());
}

TEST_F(AudioSoloTest, WithoutRhythmStemsTheSoloDimsTheMasterAndGivesBackWhatItTook) {
  const struct {
    const char* what;
    QStringList files;
    bool keepBass;
  } songs[] = {
      {"a single file", {"live.wav"}, true},
      {"a set without drums", {"band_multi.wav", "band_keys.wav", "band_bass.wav"}, false},
  };
  for (const auto& s : songs) {
    SCOPED_TRACE(s.what);
    Open(s.files);
    form->SoloBassNDrums = s.keepBass;
    form->SoloDimmer = 15;
    const struct {
      // The dimmer takes 15 off the slider: 100 becomes 85, while 10 would fall to -5 and stops at
      // 0. Giving back a fixed 15 would then end at 15, so the solo has to return only the 10 it
      // really took.
      int start, dimmed;
    } levels[] = {{100, 85}, {10, 0}};
    for (const auto& l : levels) {
      AudioPlayer->SetVolume(l.start);
      form->TS_BassNDrumsClick();
      EXPECT_EQ(form->TS_BassNDrums->Tag, 1);
      EXPECT_EQ(AudioPlayer->MMEMixSliderPos, l.dimmed);
      EXPECT_EQ(MixerForm->L_MP3Volume->text(), l.dimmed == 0 ? QStringLiteral("-oo") : QStringLiteral("-6"));
      for (int i = 1; i <= AudioPlayer->TracksElements; ++i) EXPECT_FALSE(AudioPlayer->Tracks[i].Mute.load());
      form->TS_BassNDrumsClick();
      EXPECT_EQ(form->TS_BassNDrums->Tag, 0);
      EXPECT_EQ(AudioPlayer->MMEMixSliderPos, l.start);
    }
  }
}

TEST_F(AudioSoloTest, TheVoiceMuteTogglesAreStoredAndChecked) {
  const struct {
    const char* item;
    const char* key;
    bool TMainSettings::*field;
  } toggles[] = {{"PMFunc_MuteChoir", "MuteChoir", &TMainSettings::MuteChoir},
                 {"PMFunc_MuteVoices", "MuteVoices", &TMainSettings::MuteVoices}};
  for (const auto& t : toggles) {
    SCOPED_TRACE(t.item);
    TMenuItem* item = form->MenuItem(QString::fromLatin1(t.item));
    for (bool expected : {true, false}) {
      item->trigger();
      // The pointer to member lets one loop check both settings; unique_ptr offers no such
      // operator, hence the get().
      EXPECT_EQ(form.get()->*t.field, expected);
      EXPECT_EQ(item->isChecked(), expected);
      // The default passed in is the opposite of the expected value, so a key that was never
      // written fails the check instead of passing by chance.
      EXPECT_EQ(form->ReadBoolFromUserRegistry(QString::fromLatin1(t.key), !expected), expected);
    }
  }
}
