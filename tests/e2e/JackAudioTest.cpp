// Sound through a real JACK server: a stem set and a MIDI song on the built-in
// synthesizer play from the song list through PortAudio's JACK device into a
// recording client, which measures what arrives: each stem's tone by its
// frequency, the length, the tempo, the silence after Stop and how well the
// display follows the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/audio/AudioLib.h"
#include "platform/midi/MidiOutput.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/MidiFixtures.h"
#include "support/SongListFixtures.h"
#include "support/WavWriter.h"
#include "e2e/EndToEndRig.h"

using namespace tvp::test;
using namespace std::chrono_literals;

namespace {

constexpr double kSongSeconds = 2.0;
// One tone per stem; the set is named after its first file.
struct TStem {
  const char* Suffix;
  double Freq;
};
constexpr TStem kStems[] = {{"multi", 330.0}, {"bass", 220.0}, {"keys", 550.0}};
constexpr float kSilent = 1e-3f;  // below this a sample counts as silence

// Which 10 ms blocks of the left channel hold sound.
std::vector<bool> SoundingBlocks(const std::vector<float>& samples, int rate) {
  const size_t block = static_cast<size_t>(rate / 100);
  std::vector<bool> sounding;
  for (size_t at = 0; at + block <= samples.size(); at += block) {
    double sum = 0;
    for (size_t i = at; i < at + block; ++i) sum += double(samples[i]) * samples[i];
    sounding.push_back(std::sqrt(sum / double(block)) > 0.01);
  }
  return sounding;
}

// The milliseconds of sound in a recording (gaps of an underrun do not count).
int SoundingMs(const std::vector<float>& samples, int rate) {
  int blocks = 0;
  for (bool b : SoundingBlocks(samples, rate)) blocks += b;
  return blocks * 10;
}

// The amplitude of the sine of `freq` Hz in samples [from, to).
double ToneAmplitude(const std::vector<float>& samples, size_t from, size_t to, double freq, int rate) {
  double re = 0, im = 0;
  for (size_t i = from; i < to && i < samples.size(); ++i) {
    const double phase = 2 * std::numbers::pi * freq * double(i) / rate;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  const double n = double(std::min(to, samples.size()) - std::min(from, samples.size()));
  return n > 0 ? 2 * std::hypot(re, im) / n : 0;
}

// Index of the first and one past the last sample above silence; {0, 0} when none.
std::pair<size_t, size_t> SoundSpan(const std::vector<float>& samples) {
  size_t first = samples.size(), last = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > kSilent) {
      first = std::min(first, i);
      last = i + 1;
    }
  return first < last ? std::pair{first, last} : std::pair<size_t, size_t>{0, 0};
}

class JackAudio : public TJackEndToEndTest {
 protected:
  void SetUp() override {
    TJackEndToEndTest::SetUp();
    dir = NewScratchDir();
  }

  // Starts the program on PortAudio's JACK device with these list lines and
  // connects the device's outputs to the recorder.
  void StartOnJack(const QStringList& entries) {
    QStringList lines = {"YUVO_Format_4.0", "SongListElements=100"};
    lines << entries;
    const QString list = dir + "/Show.lst";
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ListFileBytes(lines));
    file.close();
    StartProgram(QStringLiteral("MMEDeviceName=system (JACK)\nSongList1FileName=%1").arg(list));
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    ASSERT_EQ(form->MMEDeviceName, "system (JACK)");
    ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom("PortAudio") == 2; }, 5s))
        << "PortAudio's JACK outputs did not appear";
  }

  // The stem set's files; returns the path of its "_multi" file.
  QString WriteStems(const QString& name) {
    for (const TStem& stem : kStems)
      EXPECT_TRUE(WriteWav(QStringLiteral("%1/%2_%3.wav").arg(dir, name, stem.Suffix),
                           Sine(kSongSeconds, stem.Freq, 0.2)));
    return QStringLiteral("%1/%2_multi.wav").arg(dir, name);
  }

  void Load(int entry) {
    form->SongList->SelectRow(entry);
    ASSERT_TRUE(form->LoadSelectedSong());
  }

  // Plays the loaded song to its end; the recording from the press on.
  TJackRecorder::TSound PlayToTheEnd(std::chrono::milliseconds limit) {
    recorder->Clear();
    form->TS_PlayClick();
    EXPECT_TRUE(RunUntil([&] { return AudioPlayer->Playing; }, 2s));
    // The display timer notices the end and stops the song.
    EXPECT_TRUE(RunUntil([&] { return !form->AudioDisplayTimer->Enabled(); }, limit)) << "the song did not end";
    RunFor(300ms);  // what was buffered plays out
    return recorder->Sound();
  }

  int StripOf(const QString& fileSuffix) const {
    for (int t = 1; t <= AudioPlayer->TracksElements; ++t)
      if (AudioPlayer->Tracks[static_cast<size_t>(t)].FileToPlay.endsWith(fileSuffix)) return t;
    return -1;
  }

  QString dir;
};

// How PortAudio's JACK device was last used when its server went away.
struct TServerLoss {
  const char* Name;
  bool Playing;      // the device was open and playing
  bool MidiListing;  // a JACK MIDI port listing opened a client before the next device listing
};

void PrintTo(const TServerLoss& loss, std::ostream* out) { *out << loss.Name; }

class JackAudioServerLoss : public TEndToEndTest, public testing::WithParamInterface<TServerLoss> {};

int IndexOf(const std::vector<tvp::audio::TDeviceDesc>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST_F(JackAudio, AStemSetSoundsWholeAtItsTempoAndAMutedStemIsGone) {
  const QString set = WriteStems("Set");
  StartOnJack({"001\tStems\t\t\t" + set, "002\tStems faster\t\t\t" + set + "\t10:100.000"});
  const int rate = recorder->SampleRate();

  // All stems, at the song's own tempo: every tone is there, as long as the song.
  Load(1);
  ASSERT_EQ(AudioPlayer->TracksElements, 3);
  TJackRecorder::TSound sound = PlayToTheEnd(10s);
  const auto [first, last] = SoundSpan(sound.Left);
  ASSERT_LT(first, last) << "nothing was heard";
  EXPECT_NEAR(SoundingMs(sound.Left, rate), kSongSeconds * 1000, 40);
  const size_t steadyFrom = first + rate / 10, steadyTo = first + static_cast<size_t>(rate * (kSongSeconds - 0.1));
  for (const TStem& stem : kStems) {
    EXPECT_GT(ToneAmplitude(sound.Left, steadyFrom, steadyTo, stem.Freq, rate), 0.05) << stem.Suffix;
    EXPECT_GT(ToneAmplitude(sound.Right, steadyFrom, steadyTo, stem.Freq, rate), 0.05) << stem.Suffix;
  }

  // The keys muted in the mixer: their tone is gone, the others stay.
  Load(1);
  const int keys = StripOf("_keys.wav");
  ASSERT_GT(keys, 0);
  MixerForm->Mute01Click(MixerForm->Mute[static_cast<size_t>(keys)]);
  ASSERT_TRUE(AudioPlayer->Tracks[static_cast<size_t>(keys)].Mute);
  sound = PlayToTheEnd(10s);
  const size_t start = SoundSpan(sound.Left).first;
  const size_t from = start + rate / 10, to = start + static_cast<size_t>(rate * (kSongSeconds - 0.1));
  EXPECT_LT(ToneAmplitude(sound.Left, from, to, 550.0, rate), 0.002);
  EXPECT_GT(ToneAmplitude(sound.Left, from, to, 330.0, rate), 0.05);
  EXPECT_GT(ToneAmplitude(sound.Left, from, to, 220.0, rate), 0.05);

  // Ten per cent faster: 1/1.1 as long.
  Load(2);
  EXPECT_NEAR(AudioPlayer->TempoFactor, 10.0, 1e-6);
  sound = PlayToTheEnd(10s);
  EXPECT_NEAR(SoundingMs(sound.Left, rate), kSongSeconds * 1000 / 1.1, 40);
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_F(JackAudio, TheDisplayFollowsTheSoundAndStopSilencesItWithinTheBuffer) {
  const QString set = WriteStems("Set");
  StartOnJack({"001\tStems\t\t\t" + set});
  const int rate = recorder->SampleRate();
  Load(1);
  recorder->Clear();
  form->TS_PlayClick();
  ASSERT_TRUE(AudioPlayer->Playing);

  // The shown position beside how far the sound had reached the recorder then.
  std::vector<std::pair<int, jack_nframes_t>> shown;
  int lastShown = -1;
  RunUntil(
      [&] {
        if (form->AudioCurrentPosition != lastShown) {
          lastShown = form->AudioCurrentPosition;
          shown.emplace_back(lastShown, recorder->FrameReached());
        }
        return form->AudioCurrentPosition >= 1400;
      },
      5s);
  const jack_nframes_t stopFrame = recorder->FrameNow();
  form->TS_StopClick();
  EXPECT_FALSE(AudioPlayer->Playing);
  RunFor(600ms);
  const TJackRecorder::TSound sound = recorder->Sound();

  const auto [first, last] = SoundSpan(sound.Left);
  ASSERT_LT(first, last) << "nothing was heard";
  const jack_nframes_t onset = sound.FirstFrame + static_cast<jack_nframes_t>(first);
  ASSERT_GT(shown.size(), 10u);
  int worst = 0;
  for (const auto& [position, frame] : shown) {
    if (position < 100) continue;  // the sound is on its way
    const double heard = double(static_cast<int32_t>(frame - onset)) * 1000.0 / rate;
    worst = std::max(worst, static_cast<int>(std::lround(std::fabs(position - heard))));
  }
  EXPECT_LE(worst, 30) << "the display and the sound part by " << worst << " ms";

  // After Stop nothing is heard once the buffer and two periods have played.
  const double limitMs = AudioPlayer->MMEOutputOffset + 2000.0 * TJackServer::kPeriod / TJackServer::kRate;
  const jack_nframes_t lastFrame = sound.FirstFrame + static_cast<jack_nframes_t>(last);
  EXPECT_LE(double(static_cast<int32_t>(lastFrame - stopFrame)) * 1000.0 / rate, limitMs);
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_F(JackAudio, AMidiSongOnTheSynthesizerIsHeardForItsLength) {
  // Chords on two channels for two seconds at 120 BPM, then the end.
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  TSmfTrack& piano = song.AddTrack();
  TSmfTrack& strings = song.AddTrack();
  piano.Program(0, 0, 0);
  strings.Program(0, 1, 48);
  for (uint32_t beat = 0; beat < 4; ++beat) {
    piano.Note(beat * 480, 0, static_cast<uint8_t>(60 + beat), 100, 440);
    strings.Note(beat * 480, 1, static_cast<uint8_t>(48 + beat), 90, 440);
  }
  const QString file = WriteSongFile(dir, song.Bytes());
  StartOnJack({"001\tSynth\t\t\t" + file});
  ASSERT_TRUE(form->MidiRouting[0].VudovoSynth);
  Load(1);
  ASSERT_TRUE(MidiPlayer->SoundCanvasInUse);
  const int length = MidiPlayer->SongLength;
  const int rate = recorder->SampleRate();

  recorder->Clear();
  form->TS_PlayClick();
  ASSERT_EQ(MidiPlayer->State, stPlaying);
  EXPECT_TRUE(RunUntil([&] { return MidiPlayer->State == stStopped; }, 15s)) << "the song did not end";
  RunFor(500ms);
  const TJackRecorder::TSound sound = recorder->Sound();
  const auto [first, last] = SoundSpan(sound.Left);
  ASSERT_LT(first, last) << "nothing was heard";
  // The notes sound for the song's length; their release may ring on a little.
  const double heardMs = double(last - first) * 1000.0 / rate;
  EXPECT_GE(heardMs, length - 100);
  EXPECT_LE(heardMs, length + 1500);
  EXPECT_GT(SoundingMs(sound.Left, rate), length / 2);
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_P(JackAudioServerLoss, TheDeviceListIsReadAgainWithoutTheServerAndItsDeviceFails) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  std::unique_ptr<tvp::audio::TDeviceBackend> backend = tvp::audio::MakePortAudioBackend();
  const std::vector<tvp::audio::TDeviceDesc> before = backend->Enumerate();
  const int jack = IndexOf(before, "system (JACK)");
  ASSERT_GE(jack, 0);
  tvp::audio::TOutputInfo info;
  int error = BASS_OK;
  std::unique_ptr<tvp::audio::TOutput> output;
  if (GetParam().Playing) {
    output = backend->Open(jack, TJackServer::kRate, info, error);
    ASSERT_NE(output, nullptr) << error;
  }

  server.Stop();
  RunFor(500ms);  // libjack hears of it
  if (GetParam().MidiListing) {
    TMidiOutput lister(tvp::midi::MakeSystemMidiSystem());
    lister.NumDevs();
  }
  // The device of the list read with the server fails with an error.
  EXPECT_EQ(backend->Open(jack, TJackServer::kRate, info, error), nullptr);
  EXPECT_EQ(error, BASS_ERROR_DEVICE);
  output.reset();
  // The list is read again as often as asked, also when a server comes back:
  // the other systems' devices without the lost server's.
  std::vector<std::string> others;
  for (const auto& d : before)
    if (!d.name.ends_with("(JACK)") && d.name != "Default") others.push_back(d.name);
  for (int look = 0; look < 3; ++look) {
    if (look == 2) {
      ASSERT_TRUE(server.Start()) << server.Error();
    }
    std::vector<std::string> after;
    for (const auto& d : backend->Enumerate())
      if (d.name != "Default") after.push_back(d.name);
    EXPECT_EQ(after, others) << look;
  }
  backend.reset();
}

INSTANTIATE_TEST_SUITE_P(Ways, JackAudioServerLoss,
                         testing::Values(TServerLoss{"Playing", true, false}, TServerLoss{"Listed", false, false},
                                         TServerLoss{"PlayingThenMidiListing", true, true},
                                         TServerLoss{"ListedThenMidiListing", false, true}),
                         [](const testing::TestParamInfo<TServerLoss>& p) { return std::string(p.param.Name); });
