// Where the attacks of a stem set land through the library's time-stretch and
// pitch shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

#include "platform/audio/AudioLib.h"
#include "support/Attacks.h"
#include "support/MidiFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

constexpr int kRate = kSynthRate;
constexpr DWORD kDecodeFloat = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

class AudioStretchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchDir();
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
  }
  void TearDown() override {
    BASS_MIDI_StreamSetFonts(0, nullptr, 0);
    BASS_Free();
  }

  QString Wav(const QString& name, const std::vector<float>& mono, int rate = kRate) {
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(WriteWav(path, {rate, 1, mono}, TWavFormat::Float));
    return path;
  }

  // The synthesizer plays from the sound font from now on.
  void UseSoundFont() {
    const HSOUNDFONT font = BASS_MIDI_FontInit(SynthFontPath().utf16(), BASS_UNICODE);
    ASSERT_NE(font, 0u) << "sound font missing: " << SynthFontPath().toStdString();
    const BASS_MIDI_FONT fonts{font, -1, 0};
    ASSERT_TRUE(BASS_MIDI_StreamSetFonts(0, &fonts, 1));
  }
  // The song `smf` as the synthesizer plays it, stereo.
  std::vector<float> Played(const std::vector<uint8_t>& smf) {
    const QString song = WriteSongFile(dir, smf);
    const HSTREAM s = BASS_MIDI_StreamCreateFile(false, song.utf16(), 0, 0, kSynthDecode | BASS_UNICODE, kRate);
    std::vector<float> out = Render(s, 60);
    BASS_StreamFree(s);
    return out;
  }

  QString dir;
};

void KeepSound(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  const auto* s = static_cast<const float*>(buffer);
  static_cast<std::vector<float>*>(user)->insert(static_cast<std::vector<float>*>(user)->end(), s, s + length / 4);
}

TEST_F(AudioStretchTest, TransposedStemsLandOnTheDrumStemsBeatAtEveryTempoAndKey) {
  // A kick on the drum stem, which keeps its key, and a bass, a chord stab
  // and a lead on the stems that are transposed, all struck every 500 ms. Up
  // to about 5 ms a kick and a bass sound as one; beyond 10 ms they flam.
  constexpr double kSeconds = 4.5;
  std::array<std::vector<float>, 4> stems;
  for (const TBeatStem stem : {TBeatStem::Kick, TBeatStem::Bass, TBeatStem::Stab, TBeatStem::Lead})
    stems[static_cast<size_t>(stem)] = BeatStem(stem, kSeconds, 0.25, 0.5, kRate);
  std::array<QString, 4> paths;
  for (size_t s = 0; s < stems.size(); ++s) paths[s] = Wav(QStringLiteral("stem%1.wav").arg(s), stems[s]);
  // The controls' reach: tempo -25 % to +25 %, keys -4 to +4.
  for (const float tempo : {-25.0f, -20.0f, -8.0f, 0.0f, 5.0f, 25.0f}) {
    for (const float key : {-4.0f, -2.0f, 1.0f, 3.0f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
      const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
      std::array<std::vector<float>, 4> heard;
      std::array<HSTREAM, 4> streams{};
      for (size_t s = 0; s < stems.size(); ++s) {
        streams[s] = BASS_FX_TempoCreate(BASS_StreamCreateFile(false, paths[s].utf16(), 0, 0, kDecodeFloat),
                                         BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
        ASSERT_NE(streams[s], 0u);
        ASSERT_TRUE(BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO, tempo));
        ASSERT_TRUE(BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO_PITCH, s == 0 ? 0.0f : key));
        ASSERT_NE(BASS_ChannelSetDSP(streams[s], KeepSound, &heard[s], 0), 0u);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, streams[s], 0));
      }
      std::vector<float> block(2205);
      const auto frames = static_cast<size_t>(kSeconds * kRate * 100 / (100 + tempo)) - kRate / 2;
      for (size_t got = 0; got < frames; got += block.size())
        ASSERT_EQ(BASS_ChannelGetData(mixer, block.data(), 2205 * 4), 2205u * 4);
      const std::vector<int64_t> kicks = Attacks(heard[0], kRate);
      EXPECT_GE(kicks.size(), 7u);
      for (size_t s = 1; s < stems.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "stem " << s);
        const std::vector<int64_t> notes = Attacks(heard[s], kRate);
        EXPECT_EQ(notes.size(), kicks.size());
        EXPECT_LE(std::fabs(FarthestFromTheBeat(kicks, notes, kRate)), 2.0) << "ms from the kick";
      }
      BASS_StreamFree(mixer);
      for (HSTREAM t : streams) BASS_StreamFree(t);
    }
  }
}

}  // namespace

namespace {

// Plays a whole file through a tempo stream at `tempo` per cent; mono.
std::vector<float> Stretched(const QString& path, float tempo) {
  const HSTREAM t = BASS_FX_TempoCreate(BASS_StreamCreateFile(false, path.utf16(), 0, 0, kDecodeFloat),
                                        BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
  std::vector<float> out = Render(t, 60);
  BASS_StreamFree(t);
  return MonoOf(out);
}

}  // namespace

TEST_F(AudioStretchTest, DrumsKeepTheirAttacksThroughATempoChange) {
  // A groove of kick, snare and hi-hat from the synthesizer, stretched, and
  // the same song played by the synthesizer at the new tempo: every attack
  // comes where the true tempo change has it, once. (Overlap-add that knows
  // nothing of the attacks spreads them by 4 to 7 ms and doubles some.)
  UseSoundFont();
  if (HasFatalFailure()) return;
  const auto play = [&](double speed) { return Played(GrooveSong(static_cast<uint32_t>(std::lround(500000 / speed)), 4)); };
  const QString path = dir + QStringLiteral("/groove.wav");
  ASSERT_TRUE(WriteWav(path, {kRate, 2, play(1.0)}, TWavFormat::Float));
  for (const float tempo : {-20.0f, 5.0f}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo);
    const std::vector<int64_t> reference = Onsets(MonoOf(play(1 + tempo / 100)), kRate);
    ASSERT_GE(reference.size(), 30u);
    const TOnsetFigures f = CompareOnsets(reference, Onsets(Stretched(path, tempo), kRate), kRate);
    EXPECT_EQ(f.within, f.reference) << "attacks within 30 ms of the true tempo change's";
    EXPECT_LE(f.sdMs, 2.0) << "their timing's spread, ms";
    EXPECT_LE(f.extra, f.reference / 20) << "doubled attacks";
  }
}

namespace {

// Each stem's sound of a set of mono stems at `tempo` and `keys`, pulled
// from the mixer in blocks of the sizes in `steps` in turn; `change` runs
// once `changeAt` frames have been pulled.
std::vector<std::vector<float>> SetSound(const std::vector<QString>& paths, float tempo, const std::vector<float>& keys,
                                         size_t frames, const std::vector<int>& steps = {2205},
                                         const std::function<void(const std::vector<HSTREAM>&)>& change = {},
                                         size_t changeAt = 0) {
  const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  std::vector<std::vector<float>> heard(paths.size());
  std::vector<HSTREAM> streams;
  for (size_t s = 0; s < paths.size(); ++s) {
    streams.push_back(BASS_FX_TempoCreate(BASS_StreamCreateFile(false, paths[s].utf16(), 0, 0, kDecodeFloat),
                                          BASS_FX_FREESOURCE | BASS_STREAM_DECODE));
    BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO_PITCH, keys[s]);
    BASS_ChannelSetDSP(streams[s], KeepSound, &heard[s], 0);
    BASS_Mixer_StreamAddChannel(mixer, streams[s], 0);
  }
  std::vector<float> block(8192);
  bool changed = !change;
  for (size_t got = 0, i = 0; got < frames; ++i) {
    if (!changed && got >= changeAt) {
      change(streams);
      changed = true;
    }
    auto n = static_cast<size_t>(steps[i % steps.size()]);
    if (!changed) n = std::min(n, changeAt - got);
    n = std::min(n, frames - got);
    if (BASS_ChannelGetData(mixer, block.data(), static_cast<DWORD>(n * 4)) != n * 4) break;
    got += n;
  }
  BASS_StreamFree(mixer);
  for (HSTREAM t : streams) BASS_StreamFree(t);
  return heard;
}

// The levels of `out`, dB, over `window` frames every `step` frames, from
// frame `from` while the window ends before frame `to`.
std::vector<double> Levels(const std::vector<float>& out, size_t from, size_t to, size_t window, size_t step) {
  std::vector<double> levels;
  for (size_t at = from; at + window < std::min(to, out.size()); at += step) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += static_cast<double>(out[i]) * out[i];
    levels.push_back(10 * std::log10(sum / static_cast<double>(window) + 1e-20));
  }
  return levels;
}

// A held bass note of ten partials at `note` Hz, from 0.25 s to `seconds`.
std::vector<float> HeldBass(double note, double seconds) {
  std::vector<float> bass(static_cast<size_t>(seconds * kRate));
  for (size_t i = static_cast<size_t>(0.25 * kRate); i < bass.size(); ++i) {
    double v = 0;
    for (int h = 1; h <= 10; ++h) v += std::sin(2 * M_PI * h * note * static_cast<double>(i) / kRate) / h;
    bass[i] = static_cast<float>(0.15 * v);
  }
  return bass;
}

// The spread of the level of `out`, dB, over whole periods of `period`
// frames from frame `from` to `to` (every 2 ms); infinite where none fits.
double SpreadOverPeriods(const std::vector<float>& out, size_t from, size_t to, size_t period) {
  const std::vector<double> levels = Levels(out, from, to, period, kRate / 500);
  if (levels.empty()) return INFINITY;
  const auto [lowest, highest] = std::minmax_element(levels.begin(), levels.end());
  return *highest - *lowest;
}

// A kick every 500 ms and a hat of high noise 150 ms after it, on one stem.
std::vector<float> KickAndHat(double seconds) {
  std::vector<float> s = BeatStem(TBeatStem::Kick, seconds, 0.25, 0.5, kRate);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> hiss(-1, 1);
  float last = 0;
  for (size_t i = static_cast<size_t>(0.4 * kRate); i < s.size(); ++i) {
    const double t = std::fmod(static_cast<double>(i) / kRate - 0.4, 0.5);
    const float white = hiss(rng);
    s[i] += static_cast<float>(0.1 * std::exp(-t / 0.02)) * (white - last);
    last = white;
  }
  return s;
}

// A tone of drawbar partials struck every `beat` s from 0.25 s on and held
// until 50 ms before the next, at `freq` Hz.
std::vector<float> HeldOrgan(double seconds, double beat, double freq) {
  std::vector<float> s(static_cast<size_t>(seconds * kRate));
  for (size_t i = static_cast<size_t>(0.25 * kRate); i < s.size(); ++i) {
    const double t = std::fmod(static_cast<double>(i) / kRate - 0.25, beat);
    if (t > beat - 0.05) continue;
    double v = 0;
    for (const auto& [h, a] : {std::pair{1, 1.0}, {2, 0.7}, {3, 0.5}, {4, 0.4}, {6, 0.3}})
      v += a * std::sin(2 * M_PI * h * freq * t);
    s[i] = static_cast<float>(0.12 * v * std::min(1.0, t / 0.005));
  }
  return s;
}

}  // namespace

TEST_F(AudioStretchTest, AHatOnAKicksTailLandsWhereTheTempoPutsIt) {
  // A hat 150 ms after each kick, on the kick's decay: it lands 150 ms at
  // the new tempo after its kick, not 150 ms of the file (52 ms early at
  // -25 %), and once.
  const QString path = Wav(QStringLiteral("kickhat.wav"), KickAndHat(6.0));
  for (const float tempo : {-25.0f, -20.0f, -8.0f, 20.0f}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo);
    const double speed = 1 + tempo / 100;
    const std::vector<float> out = SetSound({path}, tempo, {0}, static_cast<size_t>(5.5 * kRate / speed))[0];
    std::vector<float> high(out.size());
    for (size_t i = 1; i < out.size(); ++i) high[i] = out[i] - out[i - 1];
    const std::vector<int64_t> kicks = Attacks(out, kRate), hats = Onsets(high, kRate);
    ASSERT_GE(kicks.size(), 8u);
    for (const int64_t kick : kicks) {
      const auto hat = std::find_if(hats.begin(), hats.end(), [&](int64_t h) { return h > kick + kRate / 50; });
      ASSERT_NE(hat, hats.end());
      EXPECT_NEAR(static_cast<double>(*hat - kick) * 1000 / kRate, 150 / speed, 4.0) << "ms after the kick at " << kick;
    }
  }
}

TEST_F(AudioStretchTest, AHeldTransposedNoteKeepsItsLevel) {
  // A held organ tone struck with each kick, transposed: its level over
  // whole periods stays within 0.5 dB of the note's after its attack (joins
  // out of phase dipped it by 4 to 6 dB).
  const QString kicks = Wav(QStringLiteral("kicks.wav"), BeatStem(TBeatStem::Kick, 6.0, 0.25, 1.0, kRate));
  const QString tones = Wav(QStringLiteral("organ.wav"), HeldOrgan(6.0, 1.0, 392));
  for (const auto& [tempo, key] : {std::pair{-25.0f, 4.0f}, {-20.0f, 2.0f}, {-8.0f, -2.0f}, {0.0f, -4.0f}, {20.0f, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
    const double speed = 1 + tempo / 100;
    const std::vector<float> out = SetSound({kicks, tones}, tempo, {0, key}, static_cast<size_t>(5.5 * kRate / speed))[1];
    const double period = kRate / (392 * std::exp2(key / 12.0));
    const auto window = static_cast<size_t>(std::lround(std::ceil(0.01 * kRate / period) * period));
    for (int n = 0; n < 5; ++n) {
      const double start = (0.25 + n) / speed;
      const std::vector<double> levels = Levels(out, static_cast<size_t>((start + 0.06) * kRate),
                                                static_cast<size_t>((start + 0.9 / speed) * kRate), window, kRate / 500);
      ASSERT_FALSE(levels.empty());
      std::vector<double> sorted = levels;
      std::sort(sorted.begin(), sorted.end());
      const double median = sorted[sorted.size() / 2];
      EXPECT_LT(median - sorted.front(), 0.5) << "note " << n << " dips, dB";
      EXPECT_LT(sorted.back() - median, 0.5) << "note " << n << " swells, dB";
    }
  }
}

TEST_F(AudioStretchTest, AHeldNoteBelow40HzIsNoAttackInEachPeriod) {
  // A bass's held 41.2 Hz note played 4 keys down, at 32.7 Hz: its high band
  // has an edge once a period (30.6 ms), which the attack search took for an
  // attack each period when it looked back over only 25 ms, so that its
  // phases restarted some 30 times a second and its level wavered by 4.0 dB
  // at the file's tempo and by 5.2 dB at +20 % (2.3 dB now, the windows'
  // limit on partials 33 Hz apart).
  const QString path = Wav(QStringLiteral("low.wav"), HeldBass(41.2, 4.0));
  for (const float tempo : {0.0f, 20.0f}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo);
    const double speed = 1 + tempo / 100;
    const std::vector<float> out = SetSound({path}, tempo, {-4}, static_cast<size_t>(3.9 * kRate / speed))[0];
    const auto period = static_cast<size_t>(std::lround(kRate / (41.2 * std::exp2(-4 / 12.0))));
    EXPECT_LT(SpreadOverPeriods(out, static_cast<size_t>(0.6 * kRate), static_cast<size_t>(3.6 * kRate / speed), period), 3.0)
        << "the level's spread over whole periods, dB";
  }
}

TEST_F(AudioStretchTest, ALowNoteWhosePartialsLieCloseKeepsEachAtItsPitch) {
  // Held bass notes whose partials lie 2.5 to 3.4 bins of the vocoder's
  // window apart (55 and 73.4 Hz, played 4 keys up and down): where the weaker
  // of two neighbours was taken into the stronger's bins and turned at its
  // pace, it sounded up to 15 Hz off its pitch and the two beat, so that the
  // level wavered by 3 to 4 dB over whole periods.
  for (const auto& [note, key] : {std::pair{55.0, 4.0f}, {73.4, -4.0f}}) {
    const QString path = Wav(QStringLiteral("close.wav"), HeldBass(note, 3.0));
    for (const float tempo : {0.0f, -8.0f, 20.0f}) {
      SCOPED_TRACE(testing::Message() << note << " Hz, key " << key << ", tempo " << tempo);
      const double speed = 1 + tempo / 100;
      const std::vector<float> out = SetSound({path}, tempo, {key}, static_cast<size_t>(2.9 * kRate / speed))[0];
      const auto period = static_cast<size_t>(std::lround(kRate / (note * std::exp2(key / 12.0))));
      EXPECT_LT(SpreadOverPeriods(out, static_cast<size_t>(0.6 * kRate / speed), static_cast<size_t>(2.7 * kRate / speed), period), 1.0)
          << "the level's spread over whole periods, dB";
    }
  }
}

TEST_F(AudioStretchTest, EachNoteOfAChordWhosePartialsShareBinsKeepsItsLevel) {
  // A chord of 220, 277.2 and 329.6 Hz sines, 2.2 to 2.6 bins of the window
  // apart (a file at 44.1 or at 48 kHz is stretched at its own rate): where
  // the upper two were not told as peaks of their own, they were turned at
  // the pace of the 220 Hz and all but cancelled at 48 kHz (20 to 44 dB
  // down); where a bin between two peaks took the turn of the nearer one, the
  // share of the farther was turned at the wrong pace, and a note came out
  // 1 dB off its level.
  const double notes[] = {220, 277.2, 329.6};
  for (const int rate : {44100, 48000}) {
    std::vector<float> chord(static_cast<size_t>(4 * rate));
    for (size_t i = 0; i < chord.size(); ++i) {
      double v = 0;
      for (const double f : notes) v += 0.2 * std::sin(2 * M_PI * f * static_cast<double>(i) / rate);
      chord[i] = static_cast<float>(v);
    }
    const QString path = Wav(QStringLiteral("chord.wav"), chord, rate);
    for (const float tempo : {-25.0f, -8.0f, 20.0f, 50.0f}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, tempo " << tempo);
      const double speed = 1 + tempo / 100;
      const std::vector<float> out = SetSound({path}, tempo, {0}, static_cast<size_t>(3.5 * kRate / speed))[0];
      // Each note's amplitude over 1.5 s of the held chord (at the file's rate), under a Hann window.
      const auto from = static_cast<size_t>(0.8 * rate / speed), length = static_cast<size_t>(1.5 * rate);
      ASSERT_LE(from + length, out.size());
      for (const double f : notes) {
        std::complex<double> sum;
        double weights = 0;
        for (size_t n = 0; n < length; ++n) {
          const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / static_cast<double>(length));
          sum += w * static_cast<double>(out[from + n]) * std::polar(1.0, -2 * M_PI * f * static_cast<double>(n) / rate);
          weights += w;
        }
        EXPECT_NEAR(20 * std::log10(2 * std::abs(sum) / weights / 0.2), 0.0, 0.25) << f << " Hz, its level against the file's, dB";
      }
    }
  }
}

TEST_F(AudioStretchTest, ASetWithoutADrumStemKeepsItsBeatAndAStemOfOneKeyItsPlace) {
  // A bass and a chord stab, both transposed, struck every 500 ms: every
  // note lands within 2 ms of the beat at the new tempo (it erred by up to
  // 17 ms), also beside a stem of bursts of their key that strike between
  // them; alone, the two stems of one key play each note on the same frame.
  const QString bass = Wav(QStringLiteral("bass.wav"), BeatStem(TBeatStem::Bass, 6.0, 0.25, 0.5, kRate));
  const QString stab = Wav(QStringLiteral("stab.wav"), BeatStem(TBeatStem::Stab, 6.0, 0.25, 0.5, kRate));
  const QString bursts = Wav(QStringLiteral("bursts.wav"), BeatStem(TBeatStem::Lead, 6.0, 0.37, 0.31, kRate));
  for (const auto& [tempo, key] : {std::pair{-25.0f, 2.0f}, {-20.0f, 4.0f}, {5.0f, -2.0f}, {25.0f, -4.0f}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
    const double speed = 1 + tempo / 100;
    const auto frames = static_cast<size_t>(5.5 * kRate / speed);
    for (const bool withBursts : {false, true}) {
      SCOPED_TRACE(withBursts ? "beside bursts" : "alone");
      const auto out = withBursts ? SetSound({bass, stab, bursts}, tempo, {key, key, key}, frames)
                                  : SetSound({bass, stab}, tempo, {key, key}, frames);
      const std::vector<int64_t> notes = Attacks(out[0], kRate), others = Attacks(out[1], kRate);
      ASSERT_GE(notes.size(), 10u);
      ASSERT_EQ(others.size(), notes.size());
      for (size_t k = 0; k < notes.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(notes[k]) * 1000 / kRate, (250 + 500.0 * static_cast<double>(k)) / speed, 2.0) << "note " << k;
        if (!withBursts) {
          EXPECT_LE(std::llabs(others[k] - notes[k]), 2) << "frames between the stems' note " << k;
        }
      }
    }
  }
}

TEST_F(AudioStretchTest, AttacksLongIntoASongLandWhereTheTempoPutsThem) {
  // Clicks every 50 ms for a minute: the 1200th lands where the tempo puts
  // it as the first does (the set forgets the attacks it has played).
  std::vector<float> clicks(static_cast<size_t>(61 * kRate));
  for (size_t at = kRate / 4; at + 64 < clicks.size(); at += kRate / 20)
    for (size_t i = 0; i < 64; ++i) clicks[at + i] = static_cast<float>(0.5 * std::exp(-static_cast<double>(i) / 16));
  const QString path = Wav(QStringLiteral("clicks.wav"), clicks);
  const double speed = 0.8;
  const std::vector<float> out = SetSound({path}, -20, {0}, static_cast<size_t>(61 * kRate / speed))[0];
  const std::vector<int64_t> heard = Onsets(out, kRate);
  ASSERT_GE(heard.size(), 1150u);
  for (const size_t k : {size_t{1}, heard.size() - 2, heard.size() - 1})
    EXPECT_NEAR(static_cast<double>(heard[k] - heard[0]) * 1000 / kRate, 50.0 * static_cast<double>(k) / speed, 1.0)
        << "ms from the first click to click " << k;
}

TEST_F(AudioStretchTest, ASetSoundsTheSameWhateverStepsItIsAskedIn) {
  // The same set, asked for in blocks of different sizes, with a tempo and a
  // key change at the same frame of the mix: every stem's sound is the same
  // frame for frame.
  const QString drums = Wav(QStringLiteral("drums.wav"), KickAndHat(5.0));
  const QString bass = Wav(QStringLiteral("bass.wav"), BeatStem(TBeatStem::Bass, 5.0, 0.25, 0.5, kRate));
  const QString organ = Wav(QStringLiteral("organ.wav"), HeldOrgan(5.0, 0.75, 330));
  const auto change = [](const std::vector<HSTREAM>& streams) {
    for (size_t s = 0; s < streams.size(); ++s) {
      BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO, 8);
      BASS_ChannelSetAttribute(streams[s], BASS_ATTRIB_TEMPO_PITCH, s == 0 ? 0.0f : -2.0f);
    }
  };
  const std::vector<QString> set = {drums, bass, organ};
  const auto frames = static_cast<size_t>(4 * kRate);
  const auto base = SetSound(set, -20, {0, 3, 3}, frames, {2205}, change, 2 * kRate);
  for (const std::vector<int>& steps : {std::vector<int>{64}, {4096}, {441, 1, 3000, 17, 2048, 512}}) {
    SCOPED_TRACE(testing::Message() << "steps from " << steps.front());
    const auto other = SetSound(set, -20, {0, 3, 3}, frames, steps, change, 2 * kRate);
    for (size_t s = 0; s < set.size(); ++s) {
      ASSERT_EQ(other[s].size(), base[s].size()) << "stem " << s;
      size_t differ = 0;
      for (size_t i = 0; i < base[s].size() && !differ; ++i)
        if (other[s][i] != base[s][i]) differ = i + 1;
      EXPECT_EQ(differ, 0u) << "stem " << s << " first differs at frame " << (differ ? differ - 1 : 0);
    }
  }
}

TEST_F(AudioStretchTest, ATransposedStereoStemAddsNoImagesAliasesOrCrosstalk) {
  // A stereo stem of a 20 kHz sine on the left and a 12 kHz one on the right,
  // transposed by keys between the semitones (ratios no table lands on):
  // transposed up, the 20 kHz tone would fold back to below 20 kHz, and
  // transposed down, the 12 kHz tone's image would fold to about 18 kHz.
  // In 186 ms of each channel's settled sound, nothing 100 Hz or more from
  // its own tone comes within 60 dB of the tone's level in the file (the
  // other channel's tone neither).
  constexpr double kSeconds = 3.0;
  constexpr double kTones[2] = {20000, 12000};
  TAudioData stereo{kRate, 2, std::vector<float>(static_cast<size_t>(kSeconds * kRate) * 2)};
  for (size_t i = 0; i < stereo.samples.size() / 2; ++i)
    for (size_t ch = 0; ch < 2; ++ch)
      stereo.samples[2 * i + ch] = static_cast<float>(0.25 * std::sin(2 * M_PI * kTones[ch] * static_cast<double>(i) / kRate));
  const QString path = dir + QStringLiteral("/tones.wav");
  ASSERT_TRUE(WriteWav(path, stereo, TWavFormat::Float));
  for (const auto& [tempo, key] : {std::pair{0.0f, 3.5f}, {0.0f, -3.5f}, {-25.0f, -3.7f}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
    const std::vector<float> out = SetSound({path}, tempo, {key}, static_cast<size_t>(2.5 * kRate))[0];
    constexpr size_t kSize = 8192;
    const size_t start = kRate;
    ASSERT_GE(out.size(), 2 * (start + kSize));
    const double ratio = std::exp2(key / 12.0);
    for (size_t ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(ch == 0 ? "left" : "right");
      // A four-term Blackman-Harris window: its sidelobes lie 92 dB down.
      std::vector<std::complex<double>> bins(kSize);
      for (size_t i = 0; i < kSize; ++i) {
        const double x = 2 * M_PI * static_cast<double>(i) / kSize;
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        bins[i] = w * out[2 * (start + i) + ch];
      }
      Fft(bins);
      // The peak a full-level input tone (0.25) makes through the window.
      const double full = std::norm(0.25 * 0.35875 * kSize / 2);
      const double tone = kTones[ch] * ratio, hz = static_cast<double>(kRate) / kSize;
      double spurious = 0, at = 0;
      for (size_t k = 1; k < kSize / 2; ++k) {
        const double f = static_cast<double>(k) * hz;
        if (std::fabs(f - tone) >= 100 && std::norm(bins[k]) > spurious) {
          spurious = std::norm(bins[k]);
          at = f;
        }
      }
      EXPECT_LT(10 * std::log10(spurious / full), -60) << "dB at " << at << " Hz (the tone at " << tone << " Hz)";
    }
  }
}

TEST_F(AudioStretchTest, ABassWhoseNotesBeginOverTheTailOfTheLastLandsWhereTheTempoPutsThem) {
  // A sound-font finger bass on the kicks of a sound-font kit: its third note
  // of each bar begins just after the second ends, over its release, too
  // little of a rise to count as an attack of its own, while the kit has one
  // there. Each transposed note, against the same bass played at the new
  // tempo and key, lands within 5 ms of it.
  UseSoundFont();
  if (HasFatalFailure()) return;
  constexpr int kBars = 5;
  const auto play = [&](const std::vector<uint8_t>& smf) { return MonoOf(Played(smf)); };
  const std::vector<QString> paths = {Wav(QStringLiteral("kit.wav"), play(KitSong(500000, kBars))),
                                      Wav(QStringLiteral("bass.wav"), play(KitBassSong(500000, kBars)))};
  for (const float tempo : {-25.0f, 20.0f}) {
    const double us = 500000 / (1 + tempo / 100);
    for (const int key : {-4, 4}) {
      SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
      const std::vector<float> reference = play(KitBassSong(static_cast<uint32_t>(std::lround(us)), kBars, key));
      const std::vector<float> heard =
          SetSound(paths, tempo, {0, static_cast<float>(key)}, static_cast<size_t>((kBars * 4 + 2.5) * us / 1e6 * kRate))[1];
      for (const uint32_t tick : KitBassNotes(kBars)) {
        const auto at = static_cast<int64_t>(std::llround(tick * us / 480 / 1e6 * kRate));
        EXPECT_LE(std::fabs(NoteShift(reference, heard, at, kRate)), 5.0) << "ms, the note at tick " << tick;
      }
    }
  }
}

TEST_F(AudioStretchTest, ANoteHeldWhileNewNotesOfItsStemBeginKeepsItsLevel) {
  // An organ note of 262 Hz held while a bright note of 1568 Hz strikes
  // every 500 ms in the same stem: each strike is an attack of the stem,
  // where its phases started afresh in every bin, so the held note dipped
  // by 10.5 dB at -25 % (10.8 at -8 %). The held note's level, over 20 ms
  // every 2 ms, stays within 0.5 dB of its median, also at three times the
  // level, near full scale, where the products that tell a held partial
  // overflowed a float and the held note dipped by 10 dB again.
  for (const double gain : {1.0, 3.0}) {
    SCOPED_TRACE(testing::Message() << "gain " << gain);
    std::vector<float> stem(static_cast<size_t>(5.0 * kRate));
    for (size_t i = static_cast<size_t>(0.25 * kRate); i < stem.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v = 0;
      for (int h = 1; h <= 4; ++h) v += 0.2 * std::sin(2 * M_PI * h * 262 * t) / h;
      for (double strike = 1.0; strike < 4.6 && strike <= t; strike += 0.5) {
        const double d = t - strike;
        double note = 0;
        for (int h = 1; h <= 8; ++h) note += std::sin(2 * M_PI * h * 1568 * d) / h;
        v += 0.1 * note * std::min(1.0, d / 0.002) * std::exp(-d / 0.15);
      }
      stem[i] = static_cast<float>(gain * v);
    }
    const QString path = Wav(QStringLiteral("held.wav"), stem);
    for (const auto& [tempo, key] : {std::pair{-25.0f, 0.0f}, {-8.0f, 2.0f}, {20.0f, -2.0f}}) {
      SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
      const double speed = 1 + tempo / 100, held = 262 * std::exp2(key / 12.0);
      const std::vector<float> out = SetSound({path}, tempo, {key}, static_cast<size_t>(4.9 * kRate / speed))[0];
      constexpr size_t kWindow = kRate / 50;
      std::vector<double> levels;
      for (size_t at = static_cast<size_t>(0.8 * kRate / speed); at + kWindow < static_cast<size_t>(4.6 * kRate / speed); at += kRate / 500) {
        std::complex<double> sum = 0;
        for (size_t i = 0; i < kWindow; ++i)
          sum += static_cast<double>(out[at + i]) * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kWindow)) *
                 std::polar(1.0, -2 * M_PI * held * static_cast<double>(at + i) / kRate);
        levels.push_back(20 * std::log10(std::abs(sum) + 1e-12));
      }
      std::vector<double> sorted = levels;
      std::sort(sorted.begin(), sorted.end());
      const double median = sorted[sorted.size() / 2];
      EXPECT_GT(sorted.front(), median - 0.5) << "dB, the held note's lowest against its median";
      EXPECT_LT(sorted.back(), median + 0.5) << "dB, the held note's highest against its median";
    }
  }
}

TEST_F(AudioStretchTest, AHeldNoteWithATremoloKeepsItsLevelThroughTheKicks) {
  // A pad held through a kick every 500 ms, its level swinging 6 times a
  // second by 9.5 dB: a rise of its tremolo on a kick is no note of its own,
  // and its phases going afresh there would dip it by 5 to 7 dB. Its 10 ms
  // level stays within 1.5 dB of its mean over the 40 ms around.
  const std::vector<float> kicks = BeatStem(TBeatStem::Kick, 6.0, 0.5, 0.5, kRate);
  std::vector<float> pad(kicks.size());
  for (size_t i = 0; i < pad.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * h * 220 * t) / (h * h);
    pad[i] = static_cast<float>(0.2 * v * (1 + 0.5 * std::sin(2 * M_PI * 6 * t)) * std::min(1.0, t / 0.2));
  }
  const std::vector<QString> paths = {Wav(QStringLiteral("kicks.wav"), kicks), Wav(QStringLiteral("pad.wav"), pad)};
  for (const auto& [tempo, key] : {std::pair{-25.0f, 2.0f}, {20.0f, 4.0f}}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo << " key " << key);
    const std::vector<float> out = SetSound(paths, tempo, {0, key}, static_cast<size_t>(5.5 * kRate / (1 + tempo / 100)))[1];
    // Of 10 ms, every ms.
    const std::vector<double> levels = Levels(out, kRate, out.size() - kRate / 2, kRate / 100, kRate / 1000);
    ASSERT_GT(levels.size(), 1000u);
    double worst = 0;
    for (size_t i = 20; i + 20 < levels.size(); ++i) {
      double mean = 0;
      for (size_t j = i - 20; j <= i + 20; ++j) mean += levels[j] / 41;
      worst = std::max(worst, std::fabs(levels[i] - mean));
    }
    EXPECT_LT(worst, 1.5) << "dB off the level around";
  }
}
