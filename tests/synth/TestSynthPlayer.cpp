// The MIDI player on the software synthesizer: the sound-font set-up and the
// synthesizer's output entry, the song stream's event filter and effects
// timer, and playing, stopping and positioning a song through its stream.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "app/TVP_Main.h"
#include "app/TVP_Status.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioMidi.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayerSynth.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

constexpr uint8_t kOrgan = 16;  // a sound that holds as long as its key

class SynthPlayerTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    rig = std::make_unique<TMidiRig>();
    rig->Form->GermanLanguage = false;
    AudioPlayer = new TAudioPlayer(rig->Form.get());
    dir = NewScratchDir();
  }
  void TearDown() override {
    rig.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }

  TMidiPlayer& Player() { return *rig->Player; }
  TMainForm& Form() { return *rig->Form; }

  // The audio set-up (which sets up the synthesizer), then the MIDI set-up on
  // the rig's three ports with no stored route.
  void Start() {
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    rig->SetupRoutes({});
  }
  // Opens the song as the player's song and as its synthesizer stream.
  void Open(const TSmfFile& song, DWORD flags = kSynthDecode) {
    const QString path = WriteSongFile(dir, song.Bytes());
    Form().OpenMidiFile(path, true);
    Player().OpenSoundCanvasStream(path, flags);
    ASSERT_TRUE(Player().SoundCanvasInUse);
  }
  HSTREAM Stream() { return Player().SoundCanvasStream; }
  DWORD Get(DWORD chan, DWORD event) { return BASS_MIDI_StreamGetEvent(Stream(), chan, event); }

  std::unique_ptr<TMidiRig> rig;
  QString dir;
};

TEST_F(SynthPlayerTest, TheSoundFontMakesTheSynthesizerTheFirstOutputAndRoute) {
  Start();
  EXPECT_TRUE(Player().SoundCanvas);
  // No stream had the font yet when it was first loaded.
  EXPECT_EQ(Player().MidiOutputError, QStringLiteral("BASS_MIDI_StreamSetFonts #2 failed !"));
  EXPECT_NE(Player().MidiSoundFont, 0u);
  EXPECT_EQ(BASS_ChannelIsActive(Player().MidiFontStream), BASS_ACTIVE_PLAYING);

  ASSERT_EQ(Player().MidiOutputDevListElm, 4);
  const TMidiDevice& synth = Player().MidiOutputDevList[0];
  EXPECT_TRUE(synth.VudovoSynth);
  EXPECT_EQ(synth.DeviceID, 99);
  EXPECT_EQ(synth.DeviceName, QStringLiteral("QZ-Synth"));
  EXPECT_EQ(Player().MidiOutputDevList[1].DeviceName, QStringLiteral("Port A"));
  ASSERT_EQ(Form().MidiRouteElements, 1);
  EXPECT_TRUE(Form().MidiRouting[0].VudovoSynth);
  EXPECT_EQ(Form().MidiRouting[0].OutputName, QStringLiteral("QZ-Synth"));

  // Set up again (a driver reload): a new live stream, now with the font set.
  const HSTREAM first = Player().MidiFontStream;
  Player().SetupMidiFont();
  EXPECT_TRUE(Player().MidiOutputError.isEmpty()) << Player().MidiOutputError.toStdString();
  EXPECT_NE(Player().MidiFontStream, first);
  EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelIsActive(Player().MidiFontStream), BASS_ACTIVE_PLAYING);
}

TEST_F(SynthPlayerTest, WithoutAUsableSoundFontThereIsNoSynthesizer) {
  const QString empty = NewScratchDir() + QLatin1Char('/');
  const QString broken = NewScratchDir() + QLatin1Char('/');
  {
    QFile f(broken + QStringLiteral("basssynth.dll"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MZ this is a program library, not a sound font");
  }
  const struct {
    const char* what;
    QString folder;
    QString error;
  } cases[] = {
      {"no font file", empty, QStringLiteral("basssynth.dll nicht gefunden")},
      {"no sound font", broken, QStringLiteral("BASS_MIDI_FontInit failed: %1").arg(BASS_ERROR_FILEFORM)},
  };
  for (const auto& c : cases) {
    Form().ApplicationPath = c.folder;
    AudioPlayer->FreeBass();
    Player().MidiOutputDevList.clear();
    Player().MidiOutputDevListElm = 0;
    Start();
    EXPECT_EQ(Player().MidiOutputError, c.error) << c.what;
    EXPECT_FALSE(Player().SoundCanvas) << c.what;
    ASSERT_EQ(Player().MidiOutputDevListElm, 3) << c.what;
    for (const TMidiDevice& d : Player().MidiOutputDevList) EXPECT_FALSE(d.VudovoSynth) << c.what;
    ASSERT_EQ(Form().MidiRouteElements, 1) << c.what;
    EXPECT_EQ(Form().MidiRouting[0].OutputName, QStringLiteral("Port A")) << c.what;
  }

  // Without the audio library the font is not even looked for.
  AudioPlayer->FreeBass();
  Form().ApplicationPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  Player().SetupMidiFont();
  EXPECT_EQ(Player().MidiOutputError, QStringLiteral("AudioPlayer BASS is NOT OK!!!!!"));
  EXPECT_FALSE(Player().SoundCanvas);
}

TEST_F(SynthPlayerTest, FilterRules) {
  Start();
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000);
  song.AddTrack().Note(0, 0, 60, 100, 10);
  song.AddTrack().Note(0, 1, 62, 100, 10);
  Open(song);
  Form().MidiTrack[1].TrkMute = true;
  Form().Tempo_Tag = 10;

  const struct {
    const char* what;
    int track;
    DWORD event, param, chan;
    bool keep;
    DWORD param2;  // the parameter as the filter leaves it
  } cases[] = {
      {"muted track's note", 1, MIDI_EVENT_NOTE, 60 | 100 << 8, 0, false, 60 | 100 << 8},
      {"muted track's release", 1, MIDI_EVENT_NOTE, 60, 0, true, 60},
      {"other track's note", 2, MIDI_EVENT_NOTE, 62 | 100 << 8, 1, true, 62 | 100 << 8},
      {"note of a track the song did not keep", 70, MIDI_EVENT_NOTE, 60 | 100 << 8, 0, true, 60 | 100 << 8},
      {"bank select", 2, MIDI_EVENT_BANK, 8, 1, false, 8},
      {"bank select LSB", 2, MIDI_EVENT_BANK_LSB, 1, 1, false, 1},
      {"volume", 1, MIDI_EVENT_VOLUME, 90, 0, true, 90},
      {"tempo 120 BPM + 10", 0, MIDI_EVENT_TEMPO, 500000, 0, true, 461538},
  };
  for (const auto& c : cases) {
    BASS_MIDI_EVENT e{c.event, c.param, c.chan, 0, 0};
    EXPECT_EQ(SoftSynthEventFilter(Stream(), c.track, &e, false, nullptr), c.keep) << c.what;
    EXPECT_EQ(e.param, c.param2) << c.what;
  }

  // Of two system resets only the first passes, and it arms the effects timer.
  EXPECT_FALSE(Player().SoundCanvasResetted);
  EXPECT_EQ(Form().SoundCanvasTimerTag, 0);
  BASS_MIDI_EVENT reset{MIDI_EVENT_SYSTEM, MIDI_SYSTEM_GS, 0, 0, 0};
  EXPECT_TRUE(SoftSynthEventFilter(Stream(), 0, &reset, false, nullptr));
  EXPECT_TRUE(Player().SoundCanvasResetted);
  EXPECT_EQ(Form().SoundCanvasTimerTag, 1);
  EXPECT_FALSE(SoftSynthEventFilter(Stream(), 0, &reset, false, nullptr));
  // A system-exclusive message passes and arms the timer too.
  Form().SoundCanvasTimerTag = 0;
  BASS_MIDI_EVENT sysex{MIDI_EVENT_SYSTEMEX, 10, 0, 0, 0};
  EXPECT_TRUE(SoftSynthEventFilter(Stream(), 0, &sysex, false, nullptr));
  EXPECT_EQ(Form().SoundCanvasTimerTag, 1);
}

TEST_F(SynthPlayerTest, AFormat0SongMutesByChannel) {
  Start();
  TSmfFile song(0, 480);
  song.AddTrack().Note(0, 2, 60, 100, 10).Note(0, 3, 62, 100, 10);
  Open(song);
  ASSERT_EQ(Form().MidiFileFormat, 0);
  Form().MidiTrack[3].TrkMute = true;  // channel 3 (counted from 1)
  BASS_MIDI_EVENT on2{MIDI_EVENT_NOTE, 60 | 100 << 8, 2, 0, 0}, on3{MIDI_EVENT_NOTE, 62 | 100 << 8, 3, 0, 0};
  EXPECT_FALSE(SoftSynthEventFilter(Stream(), 0, &on2, false, nullptr));
  EXPECT_TRUE(SoftSynthEventFilter(Stream(), 0, &on3, false, nullptr));
}

TEST_F(SynthPlayerTest, AMutedTrackStartsNoNoteButReleasesTheOneThatSounds) {
  Start();
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000);
  song.AddTrack()
      .Program(0, 0, kOrgan)
      .Note(SynthTicks(0.5), 0, 60, 100, SynthTicks(1.5))
      .Note(SynthTicks(3.0), 0, 64, 100, SynthTicks(0.5))
      .EndOfTrack(SynthTicks(4.5));
  Open(song);
  std::vector<float> out = Render(Stream(), 1.0);
  ASSERT_GT(Rms(out, 0.6, 1.0), 1e-3);
  Form().MidiTrack[1].TrkMute = true;
  const std::vector<float> rest = Render(Stream());
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_GT(Rms(out, 1.0, 2.0), 1e-3);  // muting does not cut what sounds
  // Released at 2.0 s; only the reverb's fading tail remains, and the note
  // at 3.0 s does not start.
  EXPECT_LT(Peak(out, 2.8, 4.5), kNoNote);
}

TEST_F(SynthPlayerTest, TheEffectsAreSentOnceAfterTheFirstResetAndALaterResetKeepsThem) {
  Start();
  const TBytes gsReset{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  TSmfFile song(1, 480);
  song.AddTrack().Sysex(0, gsReset).Sysex(SynthTicks(1.0), gsReset).EndOfTrack(SynthTicks(2.0));
  Open(song);
  EXPECT_TRUE(Form().SoundCanvasTimer->Enabled());
  EXPECT_EQ(Get(7, MIDI_EVENT_VIBRATO_RATE), 36u);  // the stream's own set-up
  // Nothing is due before the stream's first reset.
  Form().SoundCanvasTimer->Fire();
  EXPECT_TRUE(Form().SoundCanvasTimer->Enabled());

  Render(Stream(), 0.1);
  EXPECT_EQ(Get(7, MIDI_EVENT_VIBRATO_RATE), 64u);  // the reset cleared it
  EXPECT_EQ(Form().SoundCanvasTimerTag, 1);
  Form().SoundCanvasTimer->Fire();
  EXPECT_FALSE(Form().SoundCanvasTimer->Enabled());
  EXPECT_EQ(Form().SoundCanvasTimerTag, 0);
  for (DWORD c : {0u, 9u, 15u}) EXPECT_EQ(Get(c, MIDI_EVENT_VIBRATO_RATE), 36u) << c;
  EXPECT_EQ(Get(0, MIDI_EVENT_REVERB_MACRO), 4u);
  EXPECT_EQ(Get(0, MIDI_EVENT_REVERB_LEVEL), 127u);

  // The second reset is dropped, so the effects stay, and nothing is sent again.
  BASS_MIDI_StreamEvent(Stream(), 5, MIDI_EVENT_VIBRATO_RATE, 50);
  Render(Stream());
  Form().SoundCanvasTimer->Fire();
  EXPECT_EQ(Get(0, MIDI_EVENT_VIBRATO_RATE), 36u);
  EXPECT_EQ(Get(5, MIDI_EVENT_VIBRATO_RATE), 50u);
  EXPECT_EQ(Get(0, MIDI_EVENT_REVERB_LEVEL), 127u);
  EXPECT_EQ(Form().SoundCanvasTimerTag, 0);
}

TEST_F(SynthPlayerTest, TheSongStreamIsMadeReadyAndReplacedPerSong) {
  Start();
  TSmfFile song(1, 480);
  song.AddTrack().Note(0, 0, 60, 100, SynthTicks(1.0)).EndOfTrack(SynthTicks(2.5));
  Open(song, 0);
  const HSTREAM first = Stream();
  EXPECT_EQ(Player().SoundCanvasBytes, static_cast<QWORD>(2.5 * kSynthRate) * 4);  // 16-bit stereo
  EXPECT_EQ(Player().SoundCanvasLength, 2500);
  float volume = 0;
  ASSERT_TRUE(BASS_ChannelGetAttribute(first, BASS_ATTRIB_VOL, &volume));
  EXPECT_FLOAT_EQ(volume, 0.7f);
  for (int v : Player().SoundCanvasVolumes) EXPECT_EQ(v, -1);
  EXPECT_EQ(Form().SoundCanvasTimerTag, 0);

  // A file the stream cannot read: the old stream is gone, the song plays on the ports' way.
  Player().OpenSoundCanvasStream(dir + QStringLiteral("/missing.mid"));
  EXPECT_FALSE(Player().SoundCanvasInUse);
  EXPECT_EQ(Stream(), 0u);
  EXPECT_EQ(Player().SoundCanvasErrorCode, BASS_ERROR_FILEOPEN);
  EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelGetLength(first, BASS_POS_BYTE), static_cast<QWORD>(-1));
}

TEST_F(SynthPlayerTest, PlayStopAndMoveSteerTheStream) {
  Start();
  TSmfFile song(1, 480);
  song.AddTrack().Note(0, 0, 60, 100, SynthTicks(1.0)).Controller(SynthTicks(5.0), 0, 7, 100);
  Open(song, 0);

  BASS_MIDI_StreamEvent(Stream(), 4, MIDI_EVENT_VIBRATO_RATE, 64);
  rig->PlayFromStart();
  EXPECT_EQ(Player().State, stPlaying);
  EXPECT_EQ(BASS_ChannelIsActive(Stream()), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(Get(4, MIDI_EVENT_VIBRATO_RATE), 64u);  // a start is no resume
  Player().Stop();
  EXPECT_EQ(Player().State, stStopped);
  EXPECT_EQ(BASS_ChannelIsActive(Stream()), BASS_ACTIVE_STOPPED);

  Player().MoveToPosition(2000);
  EXPECT_EQ(Player().TimePosition, 2000);
  EXPECT_EQ(BASS_ChannelGetPosition(Stream(), BASS_POS_BYTE), BASS_ChannelSeconds2Bytes(Stream(), 2.0));
  BASS_MIDI_StreamEvent(Stream(), 4, MIDI_EVENT_VIBRATO_RATE, 64);
  Player().Play();
  EXPECT_EQ(BASS_ChannelIsActive(Stream()), BASS_ACTIVE_PLAYING);
  for (DWORD c : {0u, 4u, 15u}) EXPECT_EQ(Get(c, MIDI_EVENT_VIBRATO_RATE), 36u) << c;
  EXPECT_EQ(Player().ReadSoundCanvasPosition(), BASS_ACTIVE_PLAYING);
  EXPECT_GE(Player().TimePosition, 2000);

  // The player's own stop at the song's end stops the stream as well.
  Player().TimePosition = Player().SongLength + Player().PostRollTime + 1;
  rig->TickAt(0);
  EXPECT_EQ(Player().State, stStopped);
  EXPECT_EQ(BASS_ChannelIsActive(Stream()), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(Player().ReadSoundCanvasPosition(), BASS_ACTIVE_STOPPED);
}

TEST_F(SynthPlayerTest, MovingIntoAHeldChordLeavesNoNoteSounding) {
  Start();
  TSmfFile song(1, 480);
  TSmfTrack& track = song.AddTrack().Program(0, 0, kOrgan);
  for (uint8_t key : {60, 64, 67}) track.NoteOn(SynthTicks(1.0), 0, key, 100);
  for (uint8_t key : {60, 64, 67}) track.NoteOn(SynthTicks(3.0), 0, key, 0);
  track.EndOfTrack(SynthTicks(6.0));
  Open(song);

  rig->PlayFromStart();
  const std::vector<float> before = Render(Stream(), 1.5);
  ASSERT_GT(Rms(before, 1.1, 1.5), 1e-3);
  EXPECT_EQ(Player().ReadSoundCanvasPosition(), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(Player().TimePosition, 1500);
  Player().Stop();
  Player().MoveToPosition(2000);
  Player().Play();
  const std::vector<float> after = Render(Stream());
  EXPECT_NEAR(static_cast<double>(after.size()) / 2 / kSynthRate, 4.0, 0.001);
  EXPECT_LT(Peak(after), kNoNote);
  EXPECT_LT(Peak(after, 0.5), kSilent);
  Player().Stop();
}

TEST_F(SynthPlayerTest, TransposingByTwoSoundsTwoSemitonesUpAndReleases) {
  Start();
  auto songOf = [](uint8_t key) {
    TSmfFile song(1, 480);
    song.AddTrack().Note(SynthTicks(0.5), 0, key, 100, SynthTicks(1.0)).EndOfTrack(SynthTicks(4.0));
    return song;
  };
  Open(songOf(62));
  const std::vector<float> want = Render(Stream());
  Open(songOf(60));
  Player().SoundCanvasTranspose(2);
  EXPECT_EQ(Get(0, MIDI_EVENT_TRANSPOSE), 102u);
  const std::vector<float> got = Render(Stream());
  ASSERT_EQ(got.size(), want.size());
  float diff = 0;
  for (size_t i = 0; i < got.size(); ++i) diff = std::max(diff, std::fabs(got[i] - want[i]));
  EXPECT_LT(diff, 1e-6f);
  EXPECT_GT(Rms(got, 0.6, 1.4), 1e-3);
  EXPECT_LT(Peak(got, 3.0, 4.0), kSilent);
}

TEST_F(SynthPlayerTest, ATempoChangeIsHeardAtOnceAndTheStreamKeepsTheSongsTime) {
  // 20 s at 120 BPM with a short note at 10 s; +20 BPM at 2 s, while playing
  // or while stopped there. The song model goes on from beat 4 at 140 BPM: the
  // note at 8,571 ms, the end at 17,143 ms, heard 2,000 - 1,714 ms later than
  // the model's times.
  Start();
  auto songOf = [](bool tempoEvent) {
    TSmfFile song(1, 480);
    TSmfTrack& track = song.AddTrack();
    if (tempoEvent) track.Tempo(0, 500000);
    track.Note(SynthTicks(10.0), 0, 72, 100, SynthTicks(0.1)).Note(SynthTicks(19.9), 0, 72, 1, SynthTicks(0.1));
    track.EndOfTrack(SynthTicks(20.0));
    return song;
  };
  for (bool tempoEvent : {true, false})
    for (bool playing : {true, false}) {
      SCOPED_TRACE(testing::Message() << (tempoEvent ? "tempo event" : "default tempo")
                                      << (playing ? ", playing" : ", stopped"));
      Open(songOf(tempoEvent));
      rig->PlayFromStart();
      const std::vector<float> before = Render(Stream(), 2.0);
      ASSERT_EQ(Player().ReadSoundCanvasPosition(), BASS_ACTIVE_PLAYING);
      ASSERT_EQ(Player().TimePosition, 2000);
      Form().Tempo_Tag = 20;
      if (playing) {
        Form().ApplyTempoOffset();
        rig->TickAt(Player().TimePosition);
      } else {
        Player().Stop();
        Form().ApplyTempoOffset();
        Player().Play();
      }
      EXPECT_NEAR(Player().SongLength, 17143, 10);
      EXPECT_EQ(Player().TimePosition, 1714);

      // The display follows the model's time while the stream plays on.
      const std::vector<float> middle = Render(Stream(), 3.0);
      ASSERT_EQ(Player().ReadSoundCanvasPosition(), BASS_ACTIVE_PLAYING);
      EXPECT_NEAR(Player().TimePosition, 4714, 2);
      const std::vector<float> rest = Render(Stream());
      const double heard = 5.0 + static_cast<double>(rest.size()) / 2 / kSynthRate;
      EXPECT_NEAR(heard, 2.0 + (Player().SongLength - 1714) / 1000.0, 0.01);
      EXPECT_NEAR(5.0 + Onset(rest), 2.0 + 8.571 - 1.714, 0.01);
      Player().Stop();

      // A move re-times the stream with the new tempo from its start.
      Player().MoveToPosition(7571);
      Player().Play();
      const std::vector<float> moved = Render(Stream(), 2.0);
      EXPECT_NEAR(Onset(moved), 1.0, 0.01);
      ASSERT_EQ(Player().ReadSoundCanvasPosition(), BASS_ACTIVE_PLAYING);
      EXPECT_NEAR(Player().TimePosition, 9571, 2);
      Player().Stop();
      Form().Tempo_Tag = 0;
    }
}

TEST_F(SynthPlayerTest, ASongThatTheSynthesizerCannotKeepUpWithIsNamedInTheStatusWindow) {
  Start();
  StatusForm = new TStatusForm(&Form());
  TSmfFile song(1, 480);
  song.AddTrack().Program(0, 0, kOrgan).Note(0, 0, 60, 100, SynthTicks(20.0));
  Open(song, 0);
  ASSERT_NE(BASS_ChannelSetDSP(Stream(), HeavyDsp, nullptr, 0), 0u);
  rig->PlayFromStart();
  ASSERT_EQ(BASS_ChannelIsActive(Stream()), BASS_ACTIVE_PLAYING);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!StatusForm->isVisible() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(StatusForm->isVisible()) << "the song's gaps were not shown";
  // A song loaded without an entry is named by its file, as the song label names it.
  EXPECT_EQ(StatusForm->L_Status->text(), " \"" + QFileInfo(Form().MidiFileName).fileName() +
                                              "\" cannot keep up: its sound has gaps");
  Player().Stop();
}

// How a song sounds: its peak, its RMS in dB and the seconds from its first
// to its last sound.
struct TLevel {
  float Peak;
  double RmsDb;
  double Seconds;
};

// The level of a float stereo decode stream as it is heard at its volume
// attribute, over the span in which it sounds: a mix goes on in silence after
// its sources have ended, and a song may begin with a rest.
TLevel Level(HSTREAM stream) {
  float volume = 1;
  EXPECT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_VOL, &volume));
  const std::vector<float> sound = Render(stream, 60);
  const double from = Onset(sound), to = SoundEnd(sound);
  const double rms = volume * Rms(sound, std::max(0.0, from), std::max(0.0, to));
  return {volume * Peak(sound), 20 * std::log10(std::max(rms, 1e-9)), to - from};
}

TEST_F(SynthPlayerTest, TheDemosSongsPlayAtLikeLevelsBelowFullScale) {
  Start();
  const QString songs = QStringLiteral(TVP_DEMO_DIR "/songs/");
  std::vector<std::pair<QString, TLevel>> levels;
  // The MIDI songs on the synthesizer, opened as the player opens them.
  for (const QString& name : QDir(songs).entryList({QStringLiteral("*.mid")}, QDir::Files, QDir::Name)) {
    Form().OpenMidiFile(songs + name, true);
    Player().OpenSoundCanvasStream(songs + name, kSynthDecode);
    ASSERT_TRUE(Player().SoundCanvasInUse) << name.toStdString();
    levels.emplace_back(name, Level(Stream()));
  }
  ASSERT_EQ(levels.size(), 3u);
  // The stem set, its tracks mixed at their own level.
  const HSTREAM mix = BASS_Mixer_StreamCreate(kSynthRate, 2, kSynthDecode);
  for (const QString& name : QDir(songs).entryList({QStringLiteral("Demo_*.wav")}, QDir::Files, QDir::Name))
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(
        mix, BASS_StreamCreateFile(false, (songs + name).utf16(), 0, 0, kSynthDecode | BASS_UNICODE), BASS_MIXER_DOWNMIX))
        << name.toStdString();
  levels.emplace_back(QStringLiteral("the stem set"), Level(mix));

  double loudest = -1e9, quietest = 1e9;
  std::string all;
  for (const auto& [song, level] : levels) {
    SCOPED_TRACE(song.toStdString());
    EXPECT_LT(level.Peak, 0.9f);
    EXPECT_GT(level.Seconds, 5.0) << "the song's sound is measured where it sounds";
    loudest = std::max(loudest, level.RmsDb);
    quietest = std::min(quietest, level.RmsDb);
    all += " " + song.toStdString() + ": " + std::to_string(level.RmsDb) + " dB over " +
           std::to_string(level.Seconds) + " s, peak " + std::to_string(level.Peak) + ";";
  }
  EXPECT_LT(loudest - quietest, 3.0) << "dB between the loudest and the quietest song:" << all;
}

}  // namespace
