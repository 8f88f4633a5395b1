// The sound of the time-stretch, beside SoundTouch's: a table, run by hand
// (no timing). Each signal (10 s, mono, 44.1 kHz) is stretched to a few tempi
// by a tempo stream of the audio library and by SoundTouch (its defaults);
// each output is compared with its input, away from the first and last
// 0.3 s:
// - level wobble: the standard deviation of the level in 10 ms windows, in
//   dB, less that of the input (a steady tone has none; noise has its own);
//   overlap-add that joins segments out of phase shows here;
// - spectral error: the RMS, over the third-octave bands from 63 Hz to
//   16 kHz that the input fills (within 40 dB of its loudest), of the
//   difference between the output's and the input's band levels, dB;
// - for the tones, the artefacts: the power more than 30 Hz away from every
//   partial, relative to all, dB (lower is better).
// Then drums (kick, snare, hi-hat), piano and pads that the synthesizer plays
// from a song built in code, each stretched and against the same song
// played by the synthesizer at the new tempo (a true tempo change):
// - for the drums, the reference's onsets that have an onset within 30 ms,
//   the standard deviation of their timing, ms, and the onsets heard that
//   stand for none (doubled attacks), per cent of the reference's;
// - the log-mel distance: the mean difference of the 40 mel band levels of
//   2048-frame windows (hop 512) to the reference's, dB (bands more than
//   80 dB below the loudest count as that).
#include <soundtouch/SoundTouch.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/AudioLib.h"
#include "support/Attacks.h"
#include "support/MidiFixtures.h"
#include "support/SynthRender.h"
#include "support/WavWriter.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 10.0;
constexpr int kFft = 8192;

struct TSignal {
  std::string name;
  std::vector<double> partials;  // Hz; empty: not a tone
  std::vector<float> samples;
};

std::vector<float> Tone(const std::vector<double>& partials) {
  std::vector<float> s(static_cast<size_t>(kSeconds * kRate));
  for (size_t i = 0; i < s.size(); ++i)
    for (double f : partials) s[i] += static_cast<float>(0.5 / partials.size() * std::sin(2 * M_PI * f * i / kRate));
  return s;
}

std::vector<float> WhiteNoise() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> hiss(-0.4f, 0.4f);
  std::vector<float> s(static_cast<size_t>(kSeconds * kRate));
  for (float& v : s) v = hiss(rng);
  return s;
}

// A bass line of plucked notes, a chord and a hi-hat on the beat at 120 BPM:
// onsets, decays and noise, as a mix of stems has them.
std::vector<float> MusicLike() {
  std::vector<float> s(static_cast<size_t>(kSeconds * kRate));
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> hiss(-1.0f, 1.0f);
  const double bass[] = {55.0, 73.4, 82.4, 65.4};
  const int beat = kRate / 2;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<int>(i / beat);
    const double t = static_cast<double>(i % beat) / kRate;  // since the beat
    const double f = bass[(b / 2) % 4];
    double v = 0.35 * std::exp(-3 * t) * (std::sin(2 * M_PI * f * i / kRate) + 0.3 * std::sin(4 * M_PI * f * i / kRate));
    for (double c : {261.6, 329.6, 392.0}) v += 0.06 * std::sin(2 * M_PI * c * i / kRate);
    v += 0.15 * std::exp(-t * 60) * hiss(rng);
    s[i] = static_cast<float>(v);
  }
  return s;
}

// An in-place radix-2 FFT of a power-of-two length.
void Fft(std::vector<std::complex<double>>& a) {
  const int n = static_cast<int>(a.size());
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (int len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
    for (int i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (int k = 0; k < len / 2; ++k, u *= w) {
        const auto p = a[i + k], q = a[i + k + len / 2] * u;
        a[i + k] = p + q;
        a[i + k + len / 2] = p - q;
      }
    }
  }
}

// Power spectrum averaged over Hann windows of kFft frames (half overlap).
std::vector<double> Spectrum(const std::vector<float>& x, size_t from, size_t to) {
  std::vector<double> power(kFft / 2 + 1, 0.0);
  std::vector<std::complex<double>> a(kFft);
  int windows = 0;
  for (size_t at = from; at + kFft <= to; at += kFft / 2, ++windows) {
    for (int k = 0; k < kFft; ++k) a[k] = x[at + k] * (0.5 - 0.5 * std::cos(2 * M_PI * k / kFft));
    Fft(a);
    for (int k = 0; k <= kFft / 2; ++k) power[k] += std::norm(a[k]);
  }
  for (double& p : power) p /= std::max(1, windows);
  return power;
}

double Db(double power) { return 10 * std::log10(std::max(power, 1e-30)); }

std::vector<double> BandLevels(const std::vector<double>& power) {
  std::vector<double> bands;
  for (double centre = 63; centre <= 16000; centre *= std::pow(2.0, 1.0 / 3)) {
    const double lo = centre / std::pow(2.0, 1.0 / 6), hi = centre * std::pow(2.0, 1.0 / 6);
    double sum = 0;
    for (int k = 0; k <= kFft / 2; ++k) {
      const double f = static_cast<double>(k) * kRate / kFft;
      if (f >= lo && f < hi) sum += power[k];
    }
    bands.push_back(Db(sum));
  }
  return bands;
}

double LevelWobble(const std::vector<float>& x, size_t from, size_t to) {
  std::vector<double> levels;
  for (size_t at = from; at + 441 <= to; at += 441) {
    double sum = 0;
    for (size_t i = at; i < at + 441; ++i) sum += static_cast<double>(x[i]) * x[i];
    levels.push_back(Db(sum / 441));
  }
  double mean = 0;
  for (double l : levels) mean += l;
  mean /= levels.size();
  double var = 0;
  for (double l : levels) var += (l - mean) * (l - mean);
  return std::sqrt(var / levels.size());
}

double Artefacts(const std::vector<double>& power, const std::vector<double>& partials) {
  double all = 0, off = 0;
  for (int k = 1; k <= kFft / 2; ++k) {
    const double f = static_cast<double>(k) * kRate / kFft;
    all += power[k];
    bool near = false;
    for (double p : partials) near = near || std::fabs(f - p) <= 30;
    if (!near) off += power[k];
  }
  return Db(off / all);
}

struct TScore {
  double wobble, spectral, artefacts;
};

TScore Score(const TSignal& in, const std::vector<float>& out) {
  const auto margin = static_cast<size_t>(0.3 * kRate);
  const std::vector<double> pin = Spectrum(in.samples, margin, in.samples.size() - margin);
  const std::vector<double> pout = Spectrum(out, margin, out.size() - margin);
  const std::vector<double> bin = BandLevels(pin), bout = BandLevels(pout);
  double err = 0;
  int n = 0;
  const double loudest = *std::max_element(bin.begin(), bin.end());
  for (size_t b = 0; b < bin.size(); ++b) {
    if (bin[b] < loudest - 40) continue;  // a band the input has (next to) nothing in: see the artefacts
    err += (bout[b] - bin[b]) * (bout[b] - bin[b]);
    ++n;
  }
  TScore s;
  s.wobble = LevelWobble(out, margin, out.size() - margin) - LevelWobble(in.samples, margin, in.samples.size() - margin);
  s.spectral = std::sqrt(err / std::max(1, n));
  s.artefacts = in.partials.empty() ? NAN : Artefacts(pout, in.partials);
  return s;
}

std::vector<float> ThroughLibrary(const QString& path, float tempo) {
  const HSTREAM src = BASS_StreamCreateFile(false, path.utf16(), 0, 0,
                                            BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  const HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
  BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
  std::vector<float> out, buf(4096);
  for (;;) {
    const DWORD got = BASS_ChannelGetData(t, buf.data(), static_cast<DWORD>(buf.size() * 4));
    if (got == static_cast<DWORD>(-1) || got == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
  }
  BASS_StreamFree(t);
  return out;
}

std::vector<float> ThroughSoundTouch(const std::vector<float>& in, float tempo) {
  soundtouch::SoundTouch st;
  st.setSampleRate(kRate);
  st.setChannels(1);
  st.setTempoChange(tempo);
  std::vector<float> out, buf(4096);
  const auto drain = [&] {
    for (unsigned got; (got = st.receiveSamples(buf.data(), 4096)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + got);
  };
  for (size_t at = 0; at < in.size(); at += 2048) {
    st.putSamples(in.data() + at, static_cast<unsigned>(std::min<size_t>(2048, in.size() - at)));
    drain();
  }
  st.flush();
  drain();
  return out;
}

// Log-mel band levels of Hann windows of 2048 frames, hop 512: 40 bands
// from 40 Hz to 16 kHz, dB.
std::vector<std::vector<double>> LogMel(const std::vector<float>& x) {
  constexpr int kWin = 2048, kHop = 512, kBands = 40;
  const auto mel = [](double f) { return 2595 * std::log10(1 + f / 700); };
  const double lo = mel(40), hi = mel(16000);
  std::vector<double> edges(kBands + 2);
  for (int b = 0; b < kBands + 2; ++b) edges[b] = 700 * (std::pow(10.0, (lo + (hi - lo) * b / (kBands + 1)) / 2595) - 1);
  std::vector<std::vector<double>> frames;
  std::vector<std::complex<double>> a(kWin);
  for (size_t at = 0; at + kWin <= x.size(); at += kHop) {
    for (int k = 0; k < kWin; ++k) a[k] = x[at + k] * (0.5 - 0.5 * std::cos(2 * M_PI * k / kWin));
    Fft(a);
    std::vector<double> bands(kBands, 0.0);
    for (int k = 1; k <= kWin / 2; ++k) {
      const double f = static_cast<double>(k) * kRate / kWin;
      for (int b = 0; b < kBands; ++b) {
        // Triangular bands over the mel scale.
        if (f <= edges[b] || f >= edges[b + 2]) continue;
        const double w = f < edges[b + 1] ? (f - edges[b]) / (edges[b + 1] - edges[b]) : (edges[b + 2] - f) / (edges[b + 2] - edges[b + 1]);
        bands[b] += w * std::norm(a[k]);
      }
    }
    for (double& v : bands) v = Db(v);
    frames.push_back(bands);
  }
  return frames;
}

double LogMelDistance(const std::vector<float>& out, const std::vector<float>& reference) {
  const auto a = LogMel(out), b = LogMel(reference);
  double loudest = -300;
  for (const auto& f : b)
    for (double v : f) loudest = std::max(loudest, v);
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    for (size_t k = 0; k < a[i].size(); ++k, ++n) sum += std::fabs(std::max(a[i][k], loudest - 80) - std::max(b[i][k], loudest - 80));
  return sum / std::max(1, n);
}

// The synthesizer's sound of a groove (`program` < 0: drums) at `speed`
// times 120 BPM, mono.
std::vector<float> Played(const QString& dir, double speed, int program) {
  const QString song = tvp::test::WriteSongFile(dir, tvp::test::GrooveSong(static_cast<uint32_t>(std::lround(500000 / speed)), 8, program));
  const HSTREAM s = BASS_MIDI_StreamCreateFile(false, song.utf16(), 0, 0, tvp::test::kSynthDecode | BASS_UNICODE, kRate);
  std::vector<float> out = tvp::test::MonoOf(tvp::test::Render(s, 60));
  BASS_StreamFree(s);
  return out;
}

// The drums, the piano and the pads, through the library and SoundTouch
// beside the true tempo change.
bool SynthesizedMaterial(const QString& dir) {
  const HSOUNDFONT font = BASS_MIDI_FontInit(tvp::test::SynthFontPath().utf16(), BASS_UNICODE);
  if (!font) {
    std::fprintf(stderr, "no sound font at %s\n", qPrintable(tvp::test::SynthFontPath()));
    return false;
  }
  const BASS_MIDI_FONT fonts{font, -1, 0};
  BASS_MIDI_StreamSetFonts(0, &fonts, 1);
  std::printf("\n%-8s %7s | %21s | %17s | %15s | %21s\n", "", "", "onsets within 30 ms", "timing SD ms", "doubled %",
              "log-mel distance dB");
  std::printf("%-8s %7s | %9s %11s | %7s %9s | %6s %8s | %9s %11s\n", "material", "tempo", "ours", "SoundTouch", "ours",
              "SoundTouch", "ours", "SoundT.", "ours", "SoundTouch");
  const struct {
    const char* name;
    int program;
  } materials[] = {{"drums", -1}, {"piano", 0}, {"pads", 89}};
  for (const auto& m : materials) {
    const std::vector<float> input = Played(dir, 1.0, m.program);
    const QString path = dir + QStringLiteral("/played.wav");
    if (!tvp::test::WriteWav(path, {kRate, 1, input}, tvp::test::TWavFormat::Float)) return false;
    for (const float tempo : {-25.0f, -20.0f, -8.0f, 5.0f, 25.0f}) {
      const std::vector<float> reference = Played(dir, 1 + tempo / 100, m.program);
      const std::vector<float> ours = ThroughLibrary(path, tempo), theirs = ThroughSoundTouch(input, tempo);
      std::printf("%-8s %+6.0f%% |", m.name, tempo);
      if (m.program < 0) {
        const std::vector<int64_t> onsets = tvp::test::Onsets(reference, kRate);
        const auto a = tvp::test::CompareOnsets(onsets, tvp::test::Onsets(ours, kRate), kRate);
        const auto b = tvp::test::CompareOnsets(onsets, tvp::test::Onsets(theirs, kRate), kRate);
        std::printf(" %4d/%-4d %6d/%-4d | %7.2f %9.2f | %6.1f %8.1f |", a.within, a.reference, b.within, b.reference,
                    a.sdMs, b.sdMs, 100.0 * a.extra / a.reference, 100.0 * b.extra / b.reference);
      } else {
        std::printf(" %21s | %17s | %15s |", "", "", "");
      }
      std::printf(" %9.2f %11.2f\n", LogMelDistance(ours, reference), LogMelDistance(theirs, reference));
    }
  }
  BASS_MIDI_StreamSetFonts(0, nullptr, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  if (!BASS_Init(0, kRate, 0, nullptr, nullptr)) return 1;
  std::vector<TSignal> inputs = {{"tone 440 Hz", {440}, Tone({440})},
                                  {"chord 220/277/330 Hz", {220, 277.2, 329.6}, Tone({220, 277.2, 329.6})},
                                  {"white noise", {}, WhiteNoise()},
                                  {"music-like", {}, MusicLike()}};
  std::printf("%-22s %7s | %24s | %24s\n", "", "", "level wobble dB", "spectral error dB");
  std::printf("%-22s %7s | %11s %12s | %11s %12s | %s\n", "signal", "tempo", "ours", "SoundTouch", "ours", "SoundTouch",
              "artefacts dB (ours / SoundTouch)");
  for (const TSignal& s : inputs) {
    const QString path = dir.path() + QStringLiteral("/signal.wav");
    if (!tvp::test::WriteWav(path, {kRate, 1, s.samples}, tvp::test::TWavFormat::Float)) return 1;
    for (const float tempo : {-20.0f, -8.0f, 5.0f, 20.0f, 50.0f}) {
      const TScore ours = Score(s, ThroughLibrary(path, tempo));
      const TScore theirs = Score(s, ThroughSoundTouch(s.samples, tempo));
      std::printf("%-22s %+6.0f%% | %11.2f %12.2f | %11.2f %12.2f |", s.name.c_str(), tempo, ours.wobble, theirs.wobble,
                  ours.spectral, theirs.spectral);
      if (!s.partials.empty()) std::printf(" %7.1f / %7.1f", ours.artefacts, theirs.artefacts);
      std::printf("\n");
    }
  }
  const bool synthesized = SynthesizedMaterial(dir.path());
  BASS_Free();
  return synthesized ? 0 : 1;
}
