// Sound through a real JACK server: a stem set and a MIDI song on the built-in
// synthesizer play from the song list through the JACK device into a
// recording client, which measures what arrives: each stem's tone by its
// frequency, the length, the tempo, the silence after Stop, how well the
// display follows the sound, the names of the program's ports, and what a
// server that goes away and comes back does to a song and to the next one.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <functional>
#include <numbers>

#include <map>
#include <numeric>

#include "app/TVP_Options.h"
#include "platform/audio/AudioLib.h"
#include "platform/midi/MidiOutput.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/Attacks.h"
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
constexpr float kSilent = TJackRecorder::TSound::kSilence;  // below this a sample counts as silence
constexpr const char* kClient = "Tarvo Player";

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

// The milliseconds of sound in a recording, in 10 ms blocks (the silence
// between notes does not count).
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

// The milliseconds of sound in a recording to the frame, from its first
// sample above silence to its last one: the frames that the server skipped
// do not count.
double MsOfSound(const TJackRecorder::TSound& sound, int rate) {
  const auto [first, last] = SoundSpan(sound.Left);
  return double(sound.SoundingBetween(first, last)) * 1000.0 / rate;
}

class JackAudio : public TJackEndToEndTest {
 protected:
  void SetUp() override {
    TJackEndToEndTest::SetUp();
    dir = NewScratchDir();
  }

  // Starts the program on PortAudio's JACK device with these list lines and
  // connects the device's outputs to the recorder.
  void StartOnJack(const QStringList& entries, const QString& moreSettings = QString()) {
    QStringList lines = {"YUVO_Format_4.0", "SongListElements=100"};
    lines << entries;
    const QString list = dir + "/Show.lst";
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ListFileBytes(lines));
    file.close();
    StartProgram(QStringLiteral("MMEDeviceName=system (JACK)\nSongList1FileName=%1\n").arg(list) + moreSettings);
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    ASSERT_EQ(form->MMEDeviceName, "system (JACK)");
    ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom(kClient) == 2; }, 5s))
        << "the program's JACK outputs did not appear";
  }

  // The stem set's files; returns the path of its "_multi" file.
  QString WriteStems(const QString& name, double seconds = kSongSeconds) {
    for (const TStem& stem : kStems)
      EXPECT_TRUE(WriteWav(QStringLiteral("%1/%2_%3.wav").arg(dir, name, stem.Suffix), Sine(seconds, stem.Freq, 0.2)));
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
    ProgramKeptUp();
    return recorder->Sound();
  }

  int StripOf(const QString& fileSuffix) const {
    for (int t = 1; t <= AudioPlayer->TracksElements; ++t)
      if (AudioPlayer->Tracks[static_cast<size_t>(t)].FileToPlay.endsWith(fileSuffix)) return t;
    return -1;
  }

  QString dir;
};

// How the JACK device was last used when its server went away.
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

std::vector<std::string> Names(const std::vector<tvp::audio::TDeviceDesc>& list) {
  std::vector<std::string> names;
  for (const auto& d : list) names.push_back(d.name);
  return names;
}

// How a song was played when its server went away (or was only stopped), and
// what the performer did once the server ran again.
enum class TReturn { Play, Load, Reload, Settings };
struct TComeBack {
  const char* Name;
  bool Synthesizer;  // a MIDI song on the built-in synthesizer, else a stem set
  TReturn Way;
  bool Lost = true;  // the server went away, else the song was stopped
};

void PrintTo(const TComeBack& way, std::ostream* out) { *out << way.Name; }

class JackAudioComeBack : public JackAudio, public testing::WithParamInterface<TComeBack> {};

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
  EXPECT_NEAR(MsOfSound(sound, rate), kSongSeconds * 1000, 40);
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
  EXPECT_NEAR(MsOfSound(sound, rate), kSongSeconds * 1000 / 1.1, 40);
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_F(JackAudio, TheDisplayFollowsTheSoundAndStopSilencesItWithinTheBuffer) {
  // At the song's own tempo, and faster, where SoundTouch holds some of the
  // files that is not heard yet.
  StartOnJack({"001\tStems\t\t\t" + WriteStems("Set"), "002\tStems faster\t\t\t" + WriteStems("Faster") + "\t10:100.000"});
  const int rate = recorder->SampleRate();
  for (const auto& [entry, speed] : {std::pair{1, 1.0}, std::pair{2, 1.1}}) {
    SCOPED_TRACE(testing::Message() << "entry " << entry);
    Load(entry);
    recorder->Clear();
    form->TS_PlayClick();
    ASSERT_TRUE(AudioPlayer->Playing);

    // Each position the display timer set, beside how far the sound had
    // reached the recorder just before and just after its tick: the program
    // reads the sound's place within that span, however late the machine
    // runs the tick or whatever the event loop does after it.
    struct TShown {
      int Position;
      jack_nframes_t Before, After;
    };
    std::vector<TShown> shown;
    const std::function<void()> tick = form->AudioDisplayTimer->OnTimer;
    form->AudioDisplayTimer->OnTimer = [&, tick] {
      const jack_nframes_t before = recorder->FrameReached();
      tick();
      if (shown.empty() || shown.back().Position != form->AudioCurrentPosition)
        shown.push_back({form->AudioCurrentPosition, before, recorder->FrameReached()});
    };
    RunUntil([&] { return form->AudioCurrentPosition >= 1400; }, 5s);
    form->AudioDisplayTimer->OnTimer = tick;
    // Measured from where Stop has returned: on a busy machine the click's own
    // work on the screen may take a while before and after the sound stops.
    form->TS_StopClick();
    const jack_nframes_t stopFrame = recorder->FrameNow();
    EXPECT_FALSE(AudioPlayer->Playing);
    RunFor(600ms);
    const TJackRecorder::TSound sound = recorder->Sound();

    const auto [first, last] = SoundSpan(sound.Left);
    ASSERT_LT(first, last) << "nothing was heard";
    ASSERT_GT(shown.size(), 10u);
    int worst = 0;
    // Frames the server skipped while it fell behind carried no sound of the
    // song: they are not counted as heard. (The program's own gaps fail the
    // test by its count of them.)
    const auto indexOf = [&](jack_nframes_t frame) {
      return static_cast<size_t>(std::max<int32_t>(0, static_cast<int32_t>(frame - sound.FirstFrame)));
    };
    // The song's time heard by a frame: the time of the sound at the song's speed.
    const auto heardBy = [&, first = first, speed = speed](jack_nframes_t frame) {
      return double(sound.SoundingBetween(first, indexOf(frame))) * 1000.0 / rate * speed;
    };
    for (const TShown& s : shown) {
      if (s.Position < 100) continue;  // the sound is on its way
      const double behind = heardBy(s.Before) - s.Position, ahead = s.Position - heardBy(s.After);
      worst = std::max(worst, static_cast<int>(std::lround(std::max({0.0, behind, ahead}))));
    }
    EXPECT_LE(worst, 30) << "the display and the sound part by " << worst << " ms";

    // After Stop nothing is heard once the buffer and two periods have played.
    const double limitMs = AudioPlayer->MMEOutputOffset + 2000.0 * TJackServer::kPeriod / TJackServer::kRate;
    EXPECT_LE(double(sound.ProcessedBetween(indexOf(stopFrame), last)) * 1000.0 / rate, limitMs);
  }
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

// The largest second difference of the left channel in samples [from, to):
// a step or a gap shows as a peak. Frames that the server skipped while it
// fell behind are silence in the recording that the program never made:
// the samples next to them are left out.
float LargestBend(const TJackRecorder::TSound& sound, size_t from, size_t to) {
  const std::vector<float>& v = sound.Left;
  const auto nextToASkip = [&](size_t i) {
    return std::any_of(sound.Skipped.begin(), sound.Skipped.end(),
                       [&](const TJackRecorder::TSound::TSkip& s) { return i >= s.At && i < s.At + s.Count + 2; });
  };
  float most = 0;
  for (size_t i = std::max<size_t>(from, 2); i < std::min(to, v.size()); ++i)
    if (!nextToASkip(i)) most = std::max(most, std::fabs(v[i] - 2 * v[i - 1] + v[i - 2]));
  return most;
}

// Whether the server skipped frames in samples [from, to): what they held is
// not heard, so a click or a gap there may go unseen.
bool SkippedIn(const TJackRecorder::TSound& sound, size_t from, size_t to) {
  return std::any_of(sound.Skipped.begin(), sound.Skipped.end(),
                     [&](const TJackRecorder::TSound::TSkip& s) { return s.At < to && from < s.At + s.Count; });
}

TEST_F(JackAudio, TempoChangesAndTheReturnToTheSongsTempoAreHeardWithoutAClick) {
  // A sine of 440 Hz with its tempo stored, so the tempo keys work at once.
  const QString tone = dir + "/Tone.wav";
  ASSERT_TRUE(WriteWav(tone, Sine(30.0, 440, 0.5)));
  StartOnJack({"001\tTone\t\t\t" + tone + "\t0:120.000"});
  Load(1);
  ASSERT_EQ(form->L_Tempo->text(), "120");

  // The keys of a show: up, up, back to the song's tempo; down, down, back.
  // Each change is heard after the buffer; its window is looked at for a
  // click. Where the server skipped frames there (a busy machine), a click
  // may go unseen: only such a try is made again, up to three times.
  const std::vector<std::function<void()>> keys = {[&] { form->TempoPlus(); }, [&] { form->TempoPlus(); },
                                                   [&] { form->TS_TempoNullClick(); }, [&] { form->TempoMinus(); },
                                                   [&] { form->TempoMinus(); }, [&] { form->TS_TempoNullClick(); }};
  const int rate = recorder->SampleRate();
  const auto window = static_cast<size_t>(rate) / 2;
  bool clean = false;
  for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
    SCOPED_TRACE(testing::Message() << "try " << attempt + 1);
    if (attempt > 0) form->TS_StopClick();  // a second Stop rewinds
    recorder->Clear();
    form->TS_PlayClick();
    ASSERT_TRUE(AudioPlayer->Playing);
    RunFor(1000ms);
    std::vector<jack_nframes_t> pressed;
    for (const auto& key : keys) {
      pressed.push_back(recorder->FrameNow());
      key();
      RunFor(600ms);
    }
    EXPECT_EQ(AudioPlayer->TempoFactor, 0.0);
    form->TS_StopClick();
    if (!ProgramKeptUp()) return;
    const TJackRecorder::TSound sound = recorder->Sound();
    const size_t first = SoundSpan(sound.Left).first;
    const auto index = [&](jack_nframes_t frame) { return static_cast<size_t>(static_cast<int32_t>(frame - sound.FirstFrame)); };
    ASSERT_LT(first + rate / 2, index(pressed.front())) << "nothing was heard before the first key";
    if (std::any_of(pressed.begin(), pressed.end(), [&](jack_nframes_t at) { return SkippedIn(sound, index(at), index(at) + window); }))
      continue;
    clean = true;
    const float steady = LargestBend(sound, first + rate / 5, index(pressed.front()));
    float worst = 0;
    for (const jack_nframes_t at : pressed) worst = std::max(worst, LargestBend(sound, index(at), index(at) + window));
    // A 0.5 sine of 440 Hz at 48 kHz bends by 0.0017 from sample to sample.
    EXPECT_GT(steady, 0.001f);
    EXPECT_LT(worst, 3 * steady) << "a click; steady " << steady;
  }
  EXPECT_TRUE(clean) << "the server skipped frames at a change in each of three tries: it never played clean";
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_F(JackAudio, AnAudioSongPlaysOnWithoutAClickThroughAMidiRouteChangeInTheOptionsAndEndsWithoutOneAtQuitting) {
  // A MIDI route moved to another client's input while an audio song plays
  // gives the program's client a port: it leaves the server's cycles for the
  // change. The sine plays on through it without a click, and quitting while
  // it plays ends it without one. Where the server skipped frames at either
  // (a busy machine), a click may go unseen: only such a try is made again.
  const int rate = TJackServer::kRate;
  const QString tone = dir + "/Tone.wav";
  ASSERT_TRUE(WriteWav(tone, Sine(30.0, 440, 0.5, 2, rate), TWavFormat::Float));
  const QString port = QString::fromStdString(recorder->MidiInput());
  const auto window = static_cast<size_t>(rate) * 6 / 10;
  bool clean = false;
  for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
    SCOPED_TRACE(testing::Message() << "try " << attempt + 1);
    StartOnJack({"001\tTone\t\t\t" + tone}, QStringLiteral("MidiOutputPort1=QZ-Synth\n"));
    Load(1);
    recorder->Clear();
    form->TS_PlayClick();
    ASSERT_TRUE(AudioPlayer->Playing);
    RunFor(1000ms);
    const jack_nframes_t options = recorder->FrameNow();
    ApplyOptions(port);
    ASSERT_EQ(form->MidiRouting[0].OutputName, port);
    EXPECT_TRUE(AudioPlayer->Playing) << "the options stopped the song";
    RunFor(800ms);
    if (!ProgramKeptUp()) return;
    const jack_nframes_t quit = recorder->FrameNow();
    form.reset();
    RunFor(300ms);
    const TJackRecorder::TSound sound = recorder->Sound();
    const auto index = [&](jack_nframes_t frame) { return static_cast<size_t>(static_cast<int32_t>(frame - sound.FirstFrame)); };
    const size_t first = SoundSpan(sound.Left).first;
    ASSERT_LT(first + rate / 2, index(options)) << "nothing was heard before the options";
    if (SkippedIn(sound, index(options), index(options) + window) || SkippedIn(sound, index(quit), sound.Left.size())) continue;
    clean = true;
    const float steady = LargestBend(sound, first + rate / 5, index(options));
    EXPECT_GT(steady, 0.001f);
    EXPECT_LT(LargestBend(sound, index(options), index(options) + window), 3 * steady) << "a click at the options' OK";
    EXPECT_LT(LargestBend(sound, index(quit), sound.Left.size()), 3 * steady) << "a click at quitting";
    // The sound goes on after the change.
    EXPECT_GT(ToneAmplitude(sound.Left, index(options) + window, index(quit), 440.0, rate), 0.4);
  }
  EXPECT_TRUE(clean) << "the server skipped frames at the options or at quitting in each of three tries";
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

// The frame of `file` that the `len` samples of `mix` at `at` hold, looked for
// `range` frames either side of `near`: where the file correlates best with
// the mix of which it is one part; -1 where two places of the file are in
// the samples alike (a join of a stretched sound).
int64_t FileFrameInMix(const std::vector<float>& mix, size_t at, int len, const std::vector<float>& file, int64_t near,
                       int range) {
  std::vector<double> corr;
  const int64_t from = std::max<int64_t>(0, near - range);
  for (int64_t f = from; f <= near + range; ++f) {
    if (f + len > static_cast<int64_t>(file.size()) || at + static_cast<size_t>(len) > mix.size()) break;
    double sum = 0;
    for (int i = 0; i < len; ++i) sum += double(mix[at + static_cast<size_t>(i)]) * file[static_cast<size_t>(f + i)];
    corr.push_back(sum);
  }
  const auto best = std::max_element(corr.begin(), corr.end());
  if (best == corr.end() || *best <= 0) return -1;
  const auto b = best - corr.begin();
  double other = 0;
  for (size_t i = 0; i < corr.size(); ++i)
    if (std::abs(static_cast<std::ptrdiff_t>(i) - b) > 48) other = std::max(other, corr[i]);
  return *best > 2 * other ? from + b : -1;
}

// The file frames of `files` (a set's stems) that the mix holds in the first
// of a few windows from index `at` on (which it moves to) that lies in one
// piece of the stretched sound: the first stem's looked for near `near`, and
// as far past it as the tempo (per cent) leads from index `last`, the others
// around the first's; where it stands further off than that, it is looked
// for further off. Empty where none stands clearly.
constexpr int kPlaceLen = 1024;
std::vector<int64_t> StemPlaces(const TJackRecorder::TSound& sound, const std::vector<std::vector<float>>& files,
                                size_t& at, size_t last, double tempo, int64_t near, int rate) {
  std::vector<int64_t> places;
  const size_t from = at;
  for (const int range : {rate / 8, rate / 2}) {
    at = from;
    for (int attempt = 0; attempt < 8 && places.size() < files.size(); ++attempt, at += kPlaceLen / 2) {
      // Not over frames that the server skipped.
      for (const auto& skip : sound.Skipped)
        if (skip.At < at + kPlaceLen && at < skip.At + skip.Count) at = skip.At + skip.Count;
      if (at + kPlaceLen >= sound.Left.size()) return {};
      const int64_t ahead = std::llround(double(sound.SoundingBetween(last, at)) * (100 + tempo) / 100);
      places = {FileFrameInMix(sound.Left, at, kPlaceLen, files[0], near + ahead, range)};
      for (size_t s = 1; s < files.size() && places.front() >= 0; ++s)
        places.push_back(FileFrameInMix(sound.Left, at, kPlaceLen, files[s], places.front(), rate / 20));
      if (std::find(places.begin(), places.end(), -1) != places.end()) places.clear();
    }
    if (!places.empty()) break;
  }
  return places;
}

TEST_F(JackAudio, TheStemsOfASetStayInStepAtTheSinkThroughTempoAndKeyChanges) {
  // Four stems of independent noise at the server's rate, so the sink gets
  // their plain sum: each stem's place in it is where its file correlates.
  // The drum stem keeps its key.
  const int rate = TJackServer::kRate;
  const char* names[] = {"multi", "bass", "drums", "keys"};
  std::vector<std::vector<float>> files;
  for (unsigned s = 0; s < 4; ++s) {
    files.push_back(Noise(16.0, 0.1f, 21 + s, 1, rate).samples);
    ASSERT_TRUE(WriteWav(QStringLiteral("%1/Noise_%2.wav").arg(dir, names[s]), {rate, 1, files.back()}, TWavFormat::Float));
  }
  StartOnJack({"001\tNoise\t\t\t" + dir + "/Noise_multi.wav\t0:100.000"});
  ASSERT_EQ(recorder->SampleRate(), rate);
  Load(1);
  ASSERT_EQ(AudioPlayer->TracksElements, 4);
  ASSERT_EQ(form->L_Tempo->text(), "100");  // one step of the tempo keys is 1 %

  // Each change is held for 1.5 s; where it has settled, before the next, the
  // stems' places are compared. At the song's tempo they are one; while it
  // differs, the stretch copies no stem's file (where the stems stand then is
  // the beat test's below), and a transposed stem has no place of its file.
  enum class TInStep { Exactly, NotCompared };
  struct TChange {
    const char* Name;
    std::function<void()> Keys;
    double Tempo;  // per cent, after the change
    TInStep Expected;
  };
  const auto times = [](int n, const std::function<void()>& key) {
    return [n, key] {
      for (int i = 0; i < n; ++i) key();
    };
  };
  const auto faster = [&] { form->TempoPlus(); };
  const auto slower = [&] { form->TempoMinus(); };
  const auto back = [&] { form->TS_TempoNullClick(); };
  const auto up = [&] { form->TS_TransposePlusClick(); };
  const auto down = [&] { form->TS_TransposeMinusClick(); };
  const std::vector<TChange> changes = {
      {"the start", [] {}, 0, TInStep::Exactly},
      {"+5 %", times(5, faster), 5, TInStep::NotCompared},
      {"back from +5 %", back, 0, TInStep::Exactly},
      {"-8 %", times(8, slower), -8, TInStep::NotCompared},
      {"back from -8 %", back, 0, TInStep::Exactly},
      {"two semitones up", times(2, up), 0, TInStep::NotCompared},
      {"back to the song's key", times(2, down), 0, TInStep::Exactly},
      {"+3 % and a semitone down", [&] { times(3, faster)(); down(); }, 3, TInStep::NotCompared},
      {"back to the song's key at +3 %", up, 3, TInStep::NotCompared},
      {"back to the song's tempo", back, 0, TInStep::Exactly}};
  recorder->Clear();
  form->TS_PlayClick();
  ASSERT_TRUE(AudioPlayer->Playing);
  std::vector<jack_nframes_t> settled;
  for (const TChange& change : changes) {
    change.Keys();
    RunFor(1500ms);
    settled.push_back(recorder->FrameNow());
  }
  EXPECT_EQ(AudioPlayer->TempoFactor, 0.0);
  EXPECT_EQ(AudioPlayer->PitchFactor, 0.0f);
  form->TS_StopClick();
  if (!ProgramKeptUp()) return;
  const TJackRecorder::TSound sound = recorder->Sound();

  // The file frame of the first stem is followed from one place to the next,
  // at the tempo between them; the others are looked for around it, in the
  // first of a few windows that lies in one piece of the stretched sound.
  int64_t near = 0;
  size_t last = SoundSpan(sound.Left).first;
  for (size_t c = 0; c < changes.size(); ++c) {
    SCOPED_TRACE(changes[c].Name);
    size_t at = static_cast<size_t>(static_cast<int32_t>(settled[c] - sound.FirstFrame) - rate / 4);
    near += std::llround(double(sound.SoundingBetween(last, at)) * (100 + changes[c].Tempo) / 100);
    last = at;
    if (changes[c].Expected == TInStep::NotCompared) continue;
    const std::vector<int64_t> places = StemPlaces(sound, files, at, last, changes[c].Tempo, near, rate);
    ASSERT_EQ(places.size(), files.size()) << "no stem stands clearly in the recording";
    near = places.front() - std::llround(double(sound.SoundingBetween(last, at)) * (100 + changes[c].Tempo) / 100);
    for (size_t s = 1; s < files.size(); ++s)
      EXPECT_EQ(places[s], places[0])
          << names[s] << " at " << places[s] << ", " << names[0] << " at " << places[0];
  }
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

namespace {

// The levels of `v` in blocks of 10 ms over [from, to), dB.
std::vector<double> Levels(const std::vector<float>& v, size_t from, size_t to, int rate) {
  const auto block = static_cast<size_t>(rate / 100);
  std::vector<double> levels;
  for (size_t at = from; at + block <= std::min(to, v.size()); at += block) {
    double sum = 0;
    for (size_t i = at; i < at + block; ++i) sum += double(v[i]) * v[i];
    levels.push_back(10 * std::log10(std::max(sum / double(block), 1e-20)));
  }
  return levels;
}

// The longest run of samples below silence in [from, to): a gap, where the sound has none.
size_t LongestHush(const std::vector<float>& v, size_t from, size_t to) {
  size_t longest = 0, run = 0;
  for (size_t i = from; i < std::min(to, v.size()); ++i) {
    run = std::fabs(v[i]) < kSilent ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

TEST_F(JackAudio, AStemSetPlaysOnWholeAndInStepThroughATempoRiseAFallAndTheReturn) {
  // +5 %, then -8 %, then back, as a performer's keys do it, on two sets of
  // four stems at 100 BPM (a key step is 1 %): tones, where a click or a gap
  // stands out, and independent noise, whose level is steady and where each
  // stem's place in the mix is where its file correlates.
  const int rate = TJackServer::kRate;
  const char* names[] = {"multi", "bass", "drums", "keys"};
  const double freqs[] = {196.0, 261.6, 329.6, 392.0};
  std::vector<std::vector<float>> noise;
  for (unsigned s = 0; s < 4; ++s) {
    ASSERT_TRUE(WriteWav(QStringLiteral("%1/Tones_%2.wav").arg(dir, names[s]), Sine(12.0, freqs[s], 0.08, 1, rate),
                         TWavFormat::Float));
    noise.push_back(Noise(12.0, 0.08f, 31 + s, 1, rate).samples);
    ASSERT_TRUE(WriteWav(QStringLiteral("%1/Noise_%2.wav").arg(dir, names[s]), {rate, 1, noise.back()}, TWavFormat::Float));
  }
  StartOnJack({"001\tTones\t\t\t" + dir + "/Tones_multi.wav\t0:100.000",
               "002\tNoise\t\t\t" + dir + "/Noise_multi.wav\t0:100.000"});
  ASSERT_EQ(recorder->SampleRate(), rate);
  struct TChange {
    const char* Name;
    std::function<void()> Keys;
    double Tempo;  // per cent, after the change
  };
  const auto times = [](int n, const std::function<void()>& key) {
    return [n, key] {
      for (int i = 0; i < n; ++i) key();
    };
  };
  const std::vector<TChange> changes = {{"+5 %", times(5, [&] { form->TempoPlus(); }), 5},
                                        {"-8 %", times(13, [&] { form->TempoMinus(); }), -8},
                                        {"back to the song's tempo", [&] { form->TS_TempoNullClick(); }, 0}};
  // Each change is held for 1.5 s; its first 0.6 s (the buffer, then the
  // change) are looked at, and the stems' places where it has settled.
  const auto play = [&](int entry, std::vector<jack_nframes_t>& pressed, std::vector<jack_nframes_t>& settled) {
    Load(entry);
    ASSERT_EQ(AudioPlayer->TracksElements, 4);
    recorder->Clear();
    form->TS_PlayClick();
    ASSERT_TRUE(AudioPlayer->Playing);
    RunFor(1500ms);
    for (const TChange& change : changes) {
      pressed.push_back(recorder->FrameNow());
      change.Keys();
      RunFor(1500ms);
      settled.push_back(recorder->FrameNow());
    }
    EXPECT_EQ(AudioPlayer->TempoFactor, 0.0);
    form->TS_StopClick();
  };
  const auto index = [](const TJackRecorder::TSound& sound, jack_nframes_t frame) {
    return static_cast<size_t>(static_cast<int32_t>(frame - sound.FirstFrame));
  };
  const auto window = static_cast<size_t>(rate * 6 / 10);

  // The tones: no click (a bend beyond the steady sound's) and no gap. Where
  // the server skipped frames (a busy machine), a click or a gap may go
  // unseen: only such a try is made again, up to three times.
  bool clean = false;
  for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
    SCOPED_TRACE(testing::Message() << "try " << attempt + 1);
    std::vector<jack_nframes_t> pressed, settled;
    play(1, pressed, settled);
    if (HasFatalFailure() || !ProgramKeptUp()) return;
    const TJackRecorder::TSound sound = recorder->Sound();
    const size_t first = SoundSpan(sound.Left).first;
    ASSERT_LT(first + rate / 2, index(sound, pressed.front())) << "nothing was heard before the first change";
    if (SkippedIn(sound, first, index(sound, settled.back()))) continue;
    clean = true;
    const float steady = LargestBend(sound, first + rate / 5, index(sound, pressed.front()));
    EXPECT_GT(steady, 1e-4f);
    for (size_t c = 0; c < changes.size(); ++c) {
      SCOPED_TRACE(changes[c].Name);
      const size_t at = index(sound, pressed[c]);
      const float bend = LargestBend(sound, at, at + window);
      const size_t hush = LongestHush(sound.Left, at, at + window);
      EXPECT_LT(bend, 2 * steady) << "a click";
      EXPECT_LT(hush, static_cast<size_t>(rate / 1000)) << "a gap";
    }
  }
  ASSERT_TRUE(clean) << "the server skipped frames in each of three tries of the tones: it never played clean";

  // The noise: its 10 ms levels go on through a change as before it, at the
  // same level, with no gap; and the stems stand together. (A join of
  // segments of noise that do not match dips by up to 1.4 dB in its 10 ms.)
  // A try where the server skipped frames at a change is made again.
  clean = false;
  for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
    SCOPED_TRACE(testing::Message() << "try " << attempt + 1 << " of the noise");
    std::vector<jack_nframes_t> pressed, settled;
    play(2, pressed, settled);
    if (HasFatalFailure() || !ProgramKeptUp()) return;
    const TJackRecorder::TSound sound = recorder->Sound();
    if (std::any_of(pressed.begin(), pressed.end(),
                    [&](jack_nframes_t at) { return SkippedIn(sound, index(sound, at), index(sound, at) + window); }))
      continue;
    clean = true;
    const size_t first = SoundSpan(sound.Left).first;
    const std::vector<double> before = Levels(sound.Left, first + rate / 5, index(sound, pressed.front()), rate);
    const double steadyLevel = std::accumulate(before.begin(), before.end(), 0.0) / double(before.size());
    double steadyStep = 0;
    for (size_t i = 1; i < before.size(); ++i) steadyStep = std::max(steadyStep, std::fabs(before[i] - before[i - 1]));
    int64_t near = 0;
    size_t last = first;
    for (size_t c = 0; c < changes.size(); ++c) {
      SCOPED_TRACE(changes[c].Name);
      const size_t from = index(sound, pressed[c]);
      const std::vector<double> levels = Levels(sound.Left, from, from + window, rate);
      double step = 0, mean = 0;
      for (size_t i = 0; i < levels.size(); ++i) {
        if (i > 0) step = std::max(step, std::fabs(levels[i] - levels[i - 1]));
        mean += levels[i] / double(levels.size());
      }
      const size_t hush = LongestHush(sound.Left, from, from + window);
      EXPECT_LT(step, steadyStep + 2.0) << "a level jump";
      EXPECT_NEAR(mean, steadyLevel, 0.5);
      EXPECT_LT(hush, static_cast<size_t>(rate / 1000)) << "a gap";
      // Where the change has settled at the song's tempo, the stems' file
      // frames at one frame of the mix, found as in the test of keys and
      // tempo above (stretched, the stems copy no frame of their files).
      size_t at = index(sound, settled[c]) - static_cast<size_t>(rate / 4);
      near += std::llround(double(sound.SoundingBetween(last, at)) * (100 + changes[c].Tempo) / 100);
      last = at;
      if (changes[c].Tempo != 0) continue;
      const std::vector<int64_t> places = StemPlaces(sound, noise, at, last, changes[c].Tempo, near, rate);
      ASSERT_EQ(places.size(), noise.size()) << "no stem stands clearly in the recording";
      near = places.front() - std::llround(double(sound.SoundingBetween(last, at)) * (100 + changes[c].Tempo) / 100);
      const int64_t spread = *std::max_element(places.begin(), places.end()) - *std::min_element(places.begin(), places.end());
      EXPECT_EQ(spread, 0) << "stems at file frames " << testing::PrintToString(places);
    }
  }
  EXPECT_TRUE(clean) << "the server skipped frames at a change in each of three tries of the noise: it never played clean";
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

TEST_P(JackAudioServerLoss, TheDeviceIsLostListedAgainWithTheServerAndOpensOnItUnderItsOwnNames) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  std::unique_ptr<tvp::audio::TDeviceBackend> backend = tvp::audio::MakeSystemBackend();
  const std::vector<tvp::audio::TDeviceDesc> before = backend->Enumerate();
  const int jack = IndexOf(before, "system (JACK)");
  ASSERT_GE(jack, 0);
  EXPECT_EQ(before.front().name, "Default");
  tvp::audio::TOutputInfo info;
  int error = BASS_OK;
  std::unique_ptr<tvp::audio::TOutput> output;
  if (GetParam().Playing) {
    output = backend->Open(jack, TJackServer::kRate, info, error);
    ASSERT_NE(output, nullptr) << error;
    EXPECT_EQ(info.freq, TJackServer::kRate);
  }

  server.Stop();
  if (output) {
    EXPECT_TRUE(RunUntil([&] { return output->Lost(); }, 2s)) << "the loss went unnoticed";
  }
  if (GetParam().MidiListing) {
    TMidiOutput lister(tvp::midi::MakeSystemMidiSystem());
    lister.NumDevs();
  }
  // The device of the list read with the server fails with an error.
  EXPECT_EQ(backend->Open(jack, TJackServer::kRate, info, error), nullptr);
  EXPECT_EQ(error, BASS_ERROR_DEVICE);
  output.reset();
  // Without the server the list has the other systems' devices only.
  std::vector<std::string> others;
  for (const auto& d : before)
    if (!d.name.ends_with("(JACK)") && d.name != "Default") others.push_back(d.name);
  std::vector<std::string> without;
  for (const auto& d : backend->Enumerate())
    if (d.name != "Default") without.push_back(d.name);
  EXPECT_EQ(without, others);

  // A server that runs again is found, and the device opens on it with the
  // same port names, connected to the sound card.
  ASSERT_TRUE(server.Start()) << server.Error();
  const std::vector<tvp::audio::TDeviceDesc> again = backend->Enumerate();
  EXPECT_EQ(Names(again), Names(before));
  output = backend->Open(IndexOf(again, "system (JACK)"), TJackServer::kRate, info, error);
  ASSERT_NE(output, nullptr) << error;
  TJackRecorder sink;
  ASSERT_TRUE(sink.Ok()) << sink.Error();
  EXPECT_EQ(sink.PortsOf(kClient, JACK_DEFAULT_AUDIO_TYPE),
            (std::vector<std::string>{"Tarvo Player:out_1", "Tarvo Player:out_2"}));
  // The server shows a new connection to the other clients from its next cycle on.
  const std::vector<std::string> left{"system:playback_1"}, right{"system:playback_2"};
  EXPECT_TRUE(RunUntil([&] { return sink.ConnectionsOf("Tarvo Player:out_1") == left; }, 2s));
  EXPECT_TRUE(RunUntil([&] { return sink.ConnectionsOf("Tarvo Player:out_2") == right; }, 2s));
  output.reset();
  backend.reset();
}

INSTANTIATE_TEST_SUITE_P(Ways, JackAudioServerLoss,
                         testing::Values(TServerLoss{"Playing", true, false}, TServerLoss{"Listed", false, false},
                                         TServerLoss{"PlayingThenMidiListing", true, true},
                                         TServerLoss{"ListedThenMidiListing", false, true}),
                         [](const testing::TestParamInfo<TServerLoss>& p) { return std::string(p.param.Name); });

TEST_F(JackAudio, TheProgramsPortsKeepTheirNamesAndConnectionsAcrossADriverReload) {
  const QString port = QString::fromStdString(recorder->MidiInput());
  StartOnJack({}, QStringLiteral("MidiOutputPort1=QZ-Synth\nMidiOutputPort2=") + port);
  ASSERT_EQ(form->MidiRouteElements, 2);
  const std::string midiOut = std::string(kClient) + ":MIDI out 1";
  const std::map<std::string, std::vector<std::string>> patch = {
      {"Tarvo Player:out_1", {"system:playback_1", recorder->PortsOf(recorder->Name(), JACK_DEFAULT_AUDIO_TYPE)[0]}},
      {"Tarvo Player:out_2", {"system:playback_2", recorder->PortsOf(recorder->Name(), JACK_DEFAULT_AUDIO_TYPE)[1]}},
      {midiOut, {port.toStdString()}}};
  const auto connections = [&] {
    std::map<std::string, std::vector<std::string>> now;
    for (const char* type : {JACK_DEFAULT_AUDIO_TYPE, JACK_DEFAULT_MIDI_TYPE})
      for (const std::string& p : recorder->PortsOf(kClient, type)) {
        std::vector<std::string> to = recorder->ConnectionsOf(p);
        std::sort(to.begin(), to.end());
        now[p] = to;
      }
    return now;
  };
  auto sorted = patch;
  for (auto& [p, to] : sorted) std::sort(to.begin(), to.end());
  RunUntil([&] { return connections() == sorted; }, 2s);  // shown from the server's next cycle on
  EXPECT_EQ(connections(), sorted);

  // The drivers reloaded twice: the same names, and the recorder's patch to
  // the audio outputs is made again by name.
  for (int reload = 0; reload < 2; ++reload) {
    ASSERT_TRUE(ReloadDrivers());
    ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom(kClient) == 2; }, 5s)) << reload;
    RunUntil([&] { return connections() == sorted; }, 2s);
    EXPECT_EQ(connections(), sorted) << reload;
  }
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_P(JackAudioComeBack, ASongStopsWithAMessageWhenTheServerGoesAndPlaysOnOnceItIsBack) {
  const TComeBack way = GetParam();
  // The program on a server of the test's own, which goes away.
  TJackServer server;
  StartServerWithSink(server, recorder);
  if (HasFatalFailure()) return;
  QString entry, next;
  if (way.Synthesizer) {
    TSmfFile song(1, 480);
    song.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
    TSmfTrack& piano = song.AddTrack();
    piano.Program(0, 0, 0);
    for (uint32_t beat = 0; beat < 24; ++beat) piano.Note(beat * 480, 0, static_cast<uint8_t>(60 + beat % 5), 100, 470);
    entry = WriteSongFile(dir, song.Bytes());
  } else {
    entry = WriteStems("Long", 12.0);
    next = WriteStems("Next", 4.0);
  }
  StartOnJack({"001\tSong\t\t\t" + entry, "002\tNext\t\t\t" + next});
  ASSERT_TRUE(form->MidiRouting[0].VudovoSynth);
  const int rate = recorder->SampleRate();
  const auto playing = [&] { return way.Synthesizer ? MidiPlayer->State == stPlaying : AudioPlayer->Playing; };
  const auto loaded = [&] { return way.Synthesizer ? form->MidiFileLoaded : form->MP3FileLoaded; };
  const auto position = [&] { return way.Synthesizer ? MidiPlayer->TimePosition.load() : form->AudioCurrentPosition; };
  const auto heardMs = [&] {
    const auto [first, last] = SoundSpan(recorder->Sound().Left);
    return static_cast<int>((last - first) * 1000 / static_cast<size_t>(rate));
  };
  // The program's ports and what they are connected to, as the server shows them.
  const auto patch = [&] {
    std::vector<std::vector<std::string>> to;
    for (const std::string& port : recorder->PortsOf(kClient, JACK_DEFAULT_AUDIO_TYPE)) {
      to.push_back({port});
      for (const std::string& other : recorder->ConnectionsOf(port))
        if (other.rfind("system:", 0) == 0) to.back().push_back(other);
    }
    return to;
  };
  const std::vector<std::vector<std::string>> cardPatch = {{"Tarvo Player:out_1", "system:playback_1"},
                                                           {"Tarvo Player:out_2", "system:playback_2"}};
  Load(1);
  recorder->Clear();
  form->TS_PlayClick();
  ASSERT_TRUE(playing());
  ASSERT_TRUE(RunUntil([&] { return heardMs() >= 2000; }, 10s)) << "the song was not heard";
  EXPECT_EQ(patch(), cardPatch);

  if (way.Lost) {
    // The server goes away: the song stops at once with a message that says why.
    server.Kill();
    ASSERT_TRUE(RunUntil([&] { return !messages.Shown.empty(); }, 5s)) << "the song went on without its sound";
    EXPECT_TRUE(messages.Shown.front().Text.startsWith("The audio output \"system (JACK)\" has gone away"))
        << messages.Shown.front().Text.toStdString();
    EXPECT_TRUE(messages.Shown.front().Text.contains("so the song was stopped"));
    EXPECT_TRUE(messages.Shown.front().Text.contains("the next Play or Load takes it up again"));
    EXPECT_FALSE(playing());
    EXPECT_FALSE(form->AudioDisplayTimer->Enabled() || form->MidiDisplayTimer->Enabled());
    // The synthesizer stays an output and the first route.
    ASSERT_FALSE(MidiPlayer->MidiOutputDevList.empty());
    EXPECT_TRUE(MidiPlayer->MidiOutputDevList[0].VudovoSynth);
    EXPECT_TRUE(form->MidiRouting[0].VudovoSynth);
  } else {
    form->TS_StopClick();
  }
  ASSERT_TRUE(loaded());
  const int stoppedAt = position();
  EXPECT_GE(stoppedAt, 1500);
  if (way.Lost) {
    // Play again while the server is away: said so, and nothing starts.
    messages.Shown.clear();
    form->TS_PlayClick();
    EXPECT_FALSE(playing());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_TRUE(messages.Shown.front().Text.contains("so nothing can be played"));
    if (way.Way == TReturn::Settings) {
      // The settings opened and closed while the server is away leave the
      // output chosen as it was.
      messages.Shown.clear();
      QString shown;
      TOptionsForm::ShowModalForTests = [&](TOptionsForm& o) {
        shown = o.CB_AudioDevice->currentText();
        o.Btn_CloseClick();
      };
      form->PM_ShowSettingsClick();
      TOptionsForm::ShowModalForTests = nullptr;
      EXPECT_EQ(shown, "system (JACK)");
      EXPECT_EQ(form->MMEDeviceName, "system (JACK)");
      EXPECT_TRUE(AudioPlayer->OutputLost());
      EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
    }

    // The server runs again (under its name); the program has not been told.
    StartServerWithSink(server, recorder);
    if (HasFatalFailure()) return;
  }
  messages.Shown.clear();
  switch (way.Way) {
    case TReturn::Play: break;
    case TReturn::Load: Load(2); break;
    case TReturn::Reload:
      ASSERT_TRUE(ReloadDrivers());
      break;
    case TReturn::Settings:
      TOptionsForm::ShowModalForTests = [](TOptionsForm& o) { o.Btn_CloseClick(); };
      form->PM_ShowSettingsClick();
      TOptionsForm::ShowModalForTests = nullptr;
      break;
  }
  // The song stays loaded where it stood; the next one loads.
  ASSERT_TRUE(loaded());
  if (way.Way != TReturn::Load) {
    EXPECT_EQ(position(), stoppedAt);
  }
  recorder->Clear();
  form->TS_PlayClick();
  ASSERT_TRUE(playing());
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  EXPECT_FALSE(AudioPlayer->OutputLost());
  EXPECT_EQ(form->MMEDeviceName, "system (JACK)");
  ASSERT_FALSE(MidiPlayer->MidiOutputDevList.empty());
  EXPECT_TRUE(MidiPlayer->MidiOutputDevList[0].VudovoSynth);
  EXPECT_TRUE(form->MidiRouting[0].VudovoSynth);
  // Under the same names and connected as before.
  EXPECT_TRUE(RunUntil([&] { return patch() == cardPatch; }, 2s));
  ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom(kClient) == 2; }, 5s));
  EXPECT_TRUE(RunUntil([&] { return heardMs() >= 1000; }, 10s)) << "the song was not heard after the server came back";
  // It went on from where it stood.
  if (way.Way != TReturn::Load) {
    EXPECT_GE(position(), stoppedAt + 500);
  }
  if (!way.Synthesizer) {
    const TJackRecorder::TSound sound = recorder->Sound();
    const size_t from = SoundSpan(sound.Left).first + static_cast<size_t>(rate / 10);
    for (const TStem& stem : kStems)
      EXPECT_GT(ToneAmplitude(sound.Left, from, from + static_cast<size_t>(rate / 2), stem.Freq, rate), 0.05)
          << stem.Suffix;
  }
  form->TS_StopClick();
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, JackAudioComeBack,
    testing::Values(TComeBack{"StemsThenPlay", false, TReturn::Play}, TComeBack{"StemsThenTheNextLoaded", false, TReturn::Load},
                    TComeBack{"StemsThenReload", false, TReturn::Reload},
                    TComeBack{"StemsReloadedWhileTheServerRuns", false, TReturn::Reload, false},
                    TComeBack{"SynthesizerThenPlay", true, TReturn::Play},
                    TComeBack{"SynthesizerThenSettings", true, TReturn::Settings},
                    TComeBack{"SynthesizerThenReload", true, TReturn::Reload}),
    [](const testing::TestParamInfo<TComeBack>& p) { return std::string(p.param.Name); });

TEST_F(JackAudio, ATransposedStemLandsOnTheDrumStemsBeatAtTheSinkAQuarterSlower) {
  // A kick on the left of the drum stem, which keeps its key, and a plucked
  // bass on the right of the other, both struck every 500 ms: the sink hears
  // each on its own side. At -25 %, a semitone up and then four, the bass
  // lands within 2 ms of the kick on every beat (beyond 10 ms they flam).
  const int rate = TJackServer::kRate;
  const auto oneSide = [&](TBeatStem stem, size_t side) {
    const std::vector<float> mono = BeatStem(stem, 12.0, 0.25, 0.5, rate);
    TAudioData data{rate, 2, std::vector<float>(mono.size() * 2)};
    for (size_t i = 0; i < mono.size(); ++i) data.samples[2 * i + side] = mono[i];
    return data;
  };
  ASSERT_TRUE(WriteWav(dir + "/Beat_multi.wav", oneSide(TBeatStem::Bass, 1), TWavFormat::Float));
  ASSERT_TRUE(WriteWav(dir + "/Beat_drums.wav", oneSide(TBeatStem::Kick, 0), TWavFormat::Float));
  StartOnJack({"001\tBeat\t\t\t" + dir + "/Beat_multi.wav\t0:100.000"});
  ASSERT_EQ(recorder->SampleRate(), rate);
  Load(1);
  ASSERT_EQ(AudioPlayer->TracksElements, 2);
  form->TS_PlayClick();
  ASSERT_TRUE(AudioPlayer->Playing);
  for (int i = 0; i < 25; ++i) form->TempoMinus();
  EXPECT_EQ(AudioPlayer->TempoFactor, -25.0);
  recorder->Clear();
  int key = 0;
  for (const int to : {1, 4}) {
    SCOPED_TRACE("keys up: " + std::to_string(to));
    for (; key < to; ++key) form->TS_TransposePlusClick();
    EXPECT_EQ(AudioPlayer->PitchFactor, static_cast<float>(to));
    RunFor(500ms);
    const jack_nframes_t settled = recorder->FrameNow();
    RunFor(5000ms);
    const TJackRecorder::TSound sound = recorder->Sound();
    const auto from = static_cast<std::ptrdiff_t>(static_cast<int32_t>(settled - sound.FirstFrame));
    ASSERT_GT(from, 0);
    ASSERT_LT(static_cast<size_t>(from), sound.Left.size());
    // A note that the recording's start cuts has its attack found where the
    // cut falls, on each side apart (the bass dies away more slowly than the
    // kick): the attacks of the first 100 ms do not count. The recording's
    // end may still cut a note's start on one side.
    const auto attacks = [&](const std::vector<float>& side) {
      std::vector<int64_t> at = Attacks({side.begin() + from, side.end()}, rate);
      at.erase(at.begin(), std::lower_bound(at.begin(), at.end(), rate / 10));
      return at;
    };
    const std::vector<int64_t> kicks = attacks(sound.Left), bass = attacks(sound.Right);
    EXPECT_GE(kicks.size(), 6u);
    EXPECT_NEAR(static_cast<double>(bass.size()), static_cast<double>(kicks.size()), 1);
    const double farthest = FarthestFromTheBeat(kicks, bass, rate);
    RecordProperty("farthest_ms_at_" + std::to_string(to) + "_keys", std::to_string(farthest));
    EXPECT_LE(std::fabs(farthest), 2.0) << "ms from the kick";
  }
  form->TS_StopClick();
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_F(JackAudio, AFloatWavWithADamagedStretchSendsTheSinkOnlyNumbersAndOneOfRandomBytesIsNamedDamaged) {
  // A bad sector's worth of random bytes in a float WAV, as a stick may give
  // them: the sink gets numbers only, within 12 dB above full scale, and the
  // song around them. A file that is all such bytes does not load, and says why.
  const int rate = TJackServer::kRate;
  const QString sector = dir + "/Sector.wav", random = dir + "/Random.wav";
  ASSERT_TRUE(WriteWav(sector, Sine(3.0, 440, 0.5, 2, rate), TWavFormat::Float));
  ASSERT_TRUE(DamageWavSamples(sector, 0.4, 0.5, 17));
  ASSERT_TRUE(WriteWav(random, Sine(3.0, 440, 0.5, 2, rate), TWavFormat::Float));
  ASSERT_TRUE(DamageWavSamples(random, 0, 1, 18));
  StartOnJack({"001\tSector\t\t\t" + sector, "002\tRandom\t\t\t" + random});
  Load(1);
  const TJackRecorder::TSound sound = PlayToTheEnd(10s);
  const auto [first, last] = SoundSpan(sound.Left);
  ASSERT_LT(first, last) << "nothing was heard";
  size_t odd = 0;
  for (const std::vector<float>* side : {&sound.Left, &sound.Right})
    for (float v : *side) odd += !(std::fabs(v) <= 4.0f);
  EXPECT_EQ(odd, 0u) << "samples that are not numbers or beyond 12 dB above full scale";
  // The tone before and after the damage.
  const size_t second = static_cast<size_t>(rate);
  EXPECT_GT(ToneAmplitude(sound.Left, first + second / 10, first + second, 440.0, rate), 0.4);
  EXPECT_GT(ToneAmplitude(sound.Left, first + 2 * second, first + 2 * second + second / 2, 440.0, rate), 0.4);
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();

  form->SongList->SelectRow(2);
  form->LoadSelectedSong();
  ASSERT_FALSE(messages.Shown.empty());
  EXPECT_TRUE(messages.Shown.front().Text.contains("Random.wav: damaged samples")) << messages.Shown.front().Text.toStdString();
}

namespace {

// Once armed, stalls the next read of an audio file for 200 ms.
std::atomic<int> gStalls{0};
void StallingRead() {
  if (gStalls.exchange(0) > 0) std::this_thread::sleep_for(200ms);
}

// The holes in the first second of a start's sound, from its first sample
// on: runs of at least `least` frames that are exact zeros on both sides,
// which noise never is, where the server skipped nothing. Each hole's index
// and length.
std::vector<std::pair<size_t, size_t>> HolesInTheFirstSecond(const TJackRecorder::TSound& sound, int rate,
                                                              size_t least = 16) {
  std::vector<std::pair<size_t, size_t>> holes;
  size_t first = 0;
  while (first < sound.Left.size() && sound.Left[first] == 0 && sound.Right[first] == 0) ++first;
  const size_t end = std::min(sound.Left.size(), first + static_cast<size_t>(rate));
  for (size_t i = first; i < end;) {
    size_t j = i;
    while (j < end && sound.Left[j] == 0 && sound.Right[j] == 0) ++j;
    if (j - i >= least && !SkippedIn(sound, i, j)) holes.emplace_back(i - first, j - i);
    i = j + 1;
  }
  return holes;
}

}  // namespace

TEST_F(JackAudio, AStemSetStartsWholeAgainAndAgainAlsoAfterADriverReloadAndAServerTakeUp) {
  // Four stems of independent noise, loaded and started again and again as
  // a show goes from song to song; between the starts the drivers are
  // reloaded, and the server goes away and comes back, which the next load
  // takes up. As each starts, a read of its files stalls for 200 ms, as a
  // busy disk's may. The first second of every start is whole.
  // (TVP_TEST_STARTS sets how many starts, for a loop by hand beside busy
  // loops.)
  const int rate = TJackServer::kRate;
  TJackServer server;
  StartServerWithSink(server, recorder);
  if (HasFatalFailure()) return;
  const char* names[] = {"multi", "bass", "drums", "keys"};
  // One set at the server's rate in float, the other at 44.1 kHz in 16 bits.
  for (unsigned s = 0; s < 4; ++s) {
    ASSERT_TRUE(WriteWav(QStringLiteral("%1/Start_%2.wav").arg(dir, names[s]), Noise(3.0, 0.08f, 41 + s, 2, rate),
                         TWavFormat::Float));
    ASSERT_TRUE(WriteWav(QStringLiteral("%1/Next_%2.wav").arg(dir, names[s]), Noise(3.0, 0.08f, 51 + s, 2, 44100),
                         TWavFormat::Pcm16));
  }
  StartOnJack({"001\tStart\t\t\t" + dir + "/Start_multi.wav", "002\tNext\t\t\t" + dir + "/Next_multi.wav"});
  tvp::audio::SetFileReadHookForTests(&StallingRead);
  struct TNoHook {
    ~TNoHook() { tvp::audio::SetFileReadHookForTests(nullptr); }
  } noHook;
  const char* starts = std::getenv("TVP_TEST_STARTS");
  const int count = starts ? std::max(1, std::atoi(starts)) : 12;
  int holed = 0, missing = 0;
  std::string first;
  for (int start = 0; start < count; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start + 1);
    if (start % 10 == 4) {
      ASSERT_TRUE(ReloadDrivers());
    } else if (start % 10 == 8) {
      server.Stop();
      ASSERT_TRUE(RunUntil([&] { return AudioPlayer->OutputLost(); }, 5s)) << "the loss went unnoticed";
      StartServerWithSink(server, recorder);
      if (HasFatalFailure()) return;
    }
    Load(1 + start % 2);
    ASSERT_EQ(AudioPlayer->TracksElements, 4);
    ASSERT_FALSE(AudioPlayer->OutputLost());
    ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom(kClient) == 2; }, 5s));
    recorder->Clear();
    gStalls = 1;
    form->TS_PlayClick();
    ASSERT_TRUE(AudioPlayer->Playing);
    RunFor(1200ms);
    form->TS_StopClick();
    gStalls = 0;
    if (!ProgramKeptUp()) ++missing;
    const std::vector<std::pair<size_t, size_t>> holes = HolesInTheFirstSecond(recorder->Sound(), rate);
    if (!holes.empty()) {
      ++holed;
      if (first.empty())
        first = "start " + std::to_string(start + 1) + ": " + std::to_string(holes.size()) + " holes, the first " +
                std::to_string(holes.front().second) + " frames at frame " + std::to_string(holes.front().first);
    }
  }
  RecordProperty("starts", count);
  RecordProperty("starts_with_holes", holed);
  RecordProperty("starts_that_missed_frames", missing);
  EXPECT_EQ(holed, 0) << holed << " of " << count << " starts had holes; " << first;
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}
