// The sound of the stem-set stretch, beside SoundTouch's and Rubber Band's
// (its R2 and R3 engines, offline): tables, run by hand (no timing). Every
// input goes through the audio library's tempo streams as the player sets
// them up (a mixer of the set's stems), and through SoundTouch and Rubber
// Band one stem at a time, in the same run.
// 1. Tones, noise and a music-like mix (10 s, mono, 44.1 kHz) at a few
//    tempi, each output against its input away from the first and last 0.3 s:
//    - level wobble: the standard deviation of the level in 10 ms windows,
//      dB, less that of the input; joins out of phase show here;
//    - spectral error: the RMS, over the third-octave bands from 63 Hz to
//      16 kHz that the input fills (within 40 dB of its loudest), of the
//      difference between the output's and the input's band levels, dB;
//    - for the tones, the artefacts: the power more than 30 Hz away from
//      every partial, relative to all, dB (lower is better).
// 2. Songs that the synthesizer plays from the sound font, stretched, against
//    the same song played by the synthesizer at the new tempo (a true tempo
//    change): a groove of separate kick, snare and hat; a mixed kit (sixteenth
//    hats, a syncopated kick, ghost snares, an open hat, a crash: most hits on
//    the decay of others); a piano; pads:
//    - the reference's onsets (FluxOnsets: a hat on a kick's tail is one) that
//      have an onset within 30 ms; the standard deviation of their timing and
//      the 95th percentile of its size, ms;
//    - the clear attacks (onsets that rise at least a quarter as much as the
//      song's largest) heard more than 5 and more than 10 ms off, or not
//      within 30 ms;
//    - the onsets heard that stand for none (doubled attacks), per cent;
//    - the log-mel distance: the mean difference of the 40 mel band levels of
//      2048-frame windows (hop 512) to the reference's, dB.
// 3. Held tones with an attack (organ, pad, bass), struck with each kick of a
//    drum stem that keeps its key and transposed by -4 to +4 keys: how far
//    the tone's 10 ms level strays from its note's median level after the
//    attack, dB (over whole periods of the note, where a steady tone strays
//    by none), the worst over keys and notes.
// 4. Where the sound lands, against where the tempo puts it:
//    - a 150 ms swell from silence on a transposed stem, against the kick of
//      the drum stem: its rise through half its level, ms, the worst over keys;
//    - a hat 150 ms after each kick on one drum stem: the hat against its kick,
//      ms (mean and worst, against its distance in the input as the same
//      measures find it there; hats more than 75 ms off are not counted);
//    - a set without a drum stem (a bass and a chord stab, both transposed):
//      the bass's notes against its first, ms, the worst.
// 5. Notes that follow each other closely: a sound-font finger bass on the
//    kicks of the mixed kit (the kit keeps its key, the bass is transposed by
//    -4 to +4 keys), each note against the same bass played at the new tempo
//    and key: the shift that best lines its envelope up with the reference's
//    around the note (its rise over the tail of the note before it), ms, the
//    root mean square and the worst over notes and keys. An onset detector
//    on a held bass finds its partials' beating as onsets, and the level a
//    note reaches first can be the tail of the one before it.
// 6. Every hit of the mixed kit of table 2 (one on each sixteenth), and every
//    note of its piano (the melody's, with the chords under some), against
//    the song played at the new tempo: the shift that best lines up the high
//    band's envelope (as in table 5, on the first difference) around the hit,
//    ms, the root mean square, the worst and how many are more than 5 ms off,
//    over the hits that the reference shows (its high band rises 6 dB over
//    the 10 ms before; 3 dB for the piano, whose notes sound over those
//    before them). A weak hat on a snare's decay that the reference shows
//    can lie under that decay in a stretch, which draws it out by the tempo's
//    factor. (Table 2's onsets of the piano scatter by about 10 ms for every
//    stretcher.)
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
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

using tvp::test::Fft;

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


// ---- The stretchers ----

enum TBy { kOurs, kSoundTouch, kR2, kR3, kStretchers };
const char* const kByName[kStretchers] = {"ours", "SoundTouch", "RubberBand R2", "RubberBand R3"};

QString gDir;

void KeepSound(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  const auto* s = static_cast<const float*>(buffer);
  auto* kept = static_cast<std::vector<float>*>(user);
  kept->insert(kept->end(), s, s + length / 4);
}

// The stems (mono) through the library's tempo streams in one mixer, as the
// player plays a stem set: each stem's sound.
std::vector<std::vector<float>> ThroughLibrary(const std::vector<std::vector<float>>& stems, float tempo,
                                               const std::vector<float>& keys) {
  const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  std::vector<std::vector<float>> heard(stems.size());
  std::vector<HSTREAM> streams;
  size_t longest = 0;
  for (size_t s = 0; s < stems.size(); ++s) {
    const QString path = gDir + QStringLiteral("/stem%1.wav").arg(s);
    tvp::test::WriteWav(path, {kRate, 1, stems[s]}, tvp::test::TWavFormat::Float);
    const HSTREAM src = BASS_StreamCreateFile(false, path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, keys[s]);
    BASS_ChannelSetDSP(t, KeepSound, &heard[s], 0);
    BASS_Mixer_StreamAddChannel(mixer, t, 0);
    streams.push_back(t);
    longest = std::max(longest, stems[s].size());
  }
  const auto frames = static_cast<size_t>(static_cast<double>(longest) * 100 / (100 + tempo));
  std::vector<float> block(2048);
  for (size_t got = 0; got < frames;) {
    const DWORD n = BASS_ChannelGetData(mixer, block.data(), static_cast<DWORD>(block.size() * 4));
    if (n == static_cast<DWORD>(-1) || n == 0) break;
    got += n / 4;
  }
  BASS_StreamFree(mixer);
  for (HSTREAM t : streams) BASS_StreamFree(t);
  return heard;
}

std::vector<float> ThroughSoundTouch(const std::vector<float>& in, float tempo, float key) {
  soundtouch::SoundTouch st;
  st.setSampleRate(kRate);
  st.setChannels(1);
  st.setTempoChange(tempo);
  st.setPitchSemiTones(key);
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

// Rubber Band offline (a study of the whole input first), its defaults otherwise.
std::vector<float> ThroughRubberBand(const std::vector<float>& in, float tempo, float key, bool finer) {
  using RB = RubberBand::RubberBandStretcher;
  RB rb(kRate, 1, RB::OptionProcessOffline | (finer ? RB::OptionEngineFiner : RB::OptionEngineFaster),
        100.0 / (100.0 + tempo), std::exp2(key / 12.0));
  constexpr size_t kBlock = 4096;
  rb.setMaxProcessSize(kBlock);
  rb.setExpectedInputDuration(in.size());
  for (size_t at = 0; at < in.size(); at += kBlock) {
    const float* p = in.data() + at;
    rb.study(&p, std::min(kBlock, in.size() - at), at + kBlock >= in.size());
  }
  std::vector<float> out, buf(kBlock);
  const auto drain = [&] {
    for (int n; (n = rb.available()) > 0;) {
      float* q = buf.data();
      const size_t got = rb.retrieve(&q, std::min<size_t>(static_cast<size_t>(n), kBlock));
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    }
  };
  for (size_t at = 0; at < in.size(); at += kBlock) {
    const float* p = in.data() + at;
    rb.process(&p, std::min(kBlock, in.size() - at), at + kBlock >= in.size());
    drain();
  }
  while (rb.available() >= 0) {
    drain();
    if (rb.available() == 0) usleep(1000);
  }
  return out;
}

// Each stem through `by` at `tempo` and its key: the library plays them as one
// set; the others stretch each stem on its own.
std::vector<std::vector<float>> Through(TBy by, const std::vector<std::vector<float>>& stems, float tempo,
                                        const std::vector<float>& keys) {
  if (by == kOurs) return ThroughLibrary(stems, tempo, keys);
  std::vector<std::vector<float>> out;
  for (size_t s = 0; s < stems.size(); ++s)
    out.push_back(by == kSoundTouch ? ThroughSoundTouch(stems[s], tempo, keys[s]) : ThroughRubberBand(stems[s], tempo, keys[s], by == kR3));
  return out;
}

std::vector<float> Through(TBy by, const std::vector<float>& mono, float tempo, float key = 0) {
  return Through(by, std::vector<std::vector<float>>{mono}, tempo, {key})[0];
}

// ---- 1. Tones and noise ----

void SignalTable() {
  const std::vector<TSignal> inputs = {{"tone 440 Hz", {440}, Tone({440})},
                                       {"chord 220/277/330 Hz", {220, 277.2, 329.6}, Tone({220, 277.2, 329.6})},
                                       {"white noise", {}, WhiteNoise()},
                                       {"music-like", {}, MusicLike()}};
  std::printf("1. %-19s %6s  %-14s | %8s %9s %9s\n", "signal", "tempo", "stretcher", "wobble", "spectral", "artefacts");
  for (const TSignal& s : inputs)
    for (const float tempo : {-25.0f, -20.0f, -8.0f, 5.0f, 20.0f, 50.0f})
      for (int by = 0; by < kStretchers; ++by) {
        const TScore score = Score(s, Through(static_cast<TBy>(by), s.samples, tempo));
        std::printf("   %-19s %+5.0f%%  %-14s | %8.2f %9.2f %9.1f\n", s.name.c_str(), tempo, kByName[by], score.wobble,
                    score.spectral, score.artefacts);
      }
}

// ---- 2. Songs of the synthesizer ----

// The synthesizer's sound of `song` (made for `speed` times its tempo), mono.
std::vector<float> Played(const std::function<std::vector<uint8_t>(uint32_t)>& song, double speed) {
  const QString file = tvp::test::WriteSongFile(gDir, song(static_cast<uint32_t>(std::lround(500000 / speed))));
  const HSTREAM s = BASS_MIDI_StreamCreateFile(false, file.utf16(), 0, 0, tvp::test::kSynthDecode | BASS_UNICODE, kRate);
  std::vector<float> out = tvp::test::MonoOf(tvp::test::Render(s, 60));
  BASS_StreamFree(s);
  return out;
}

// A clear attack: an onset whose rise is at least this share of the song's largest.
constexpr double kClear = 0.25;

struct TOnsetRow {
  tvp::test::TOnsetFigures f;
  int clear = 0, clearOff5 = 0, clearOff10 = 0;
  double p95 = 0, logMel = 0;
};

TOnsetRow OnsetRow(const std::vector<float>& reference, const std::vector<float>& heard) {
  std::vector<double> strengths;
  const std::vector<int64_t> onsets = tvp::test::FluxOnsets(reference, kRate, &strengths);
  TOnsetRow row;
  row.f = tvp::test::CompareOnsets(onsets, tvp::test::FluxOnsets(heard, kRate), kRate);
  std::vector<double> sizes;
  for (size_t i = 0; i < onsets.size(); ++i) {
    const double e = row.f.errorsMs[i];
    if (!std::isnan(e)) sizes.push_back(std::fabs(e));
    if (strengths[i] < kClear) continue;
    ++row.clear;
    row.clearOff5 += std::isnan(e) || std::fabs(e) > 5;
    row.clearOff10 += std::isnan(e) || std::fabs(e) > 10;
  }
  std::sort(sizes.begin(), sizes.end());
  row.p95 = sizes.empty() ? 0 : sizes[std::min(sizes.size() - 1, sizes.size() * 95 / 100)];
  row.logMel = LogMelDistance(heard, reference);
  return row;
}

void SongTable() {
  using tvp::test::GrooveSong;
  const struct {
    const char* name;
    std::function<std::vector<uint8_t>(uint32_t)> song;
  } materials[] = {{"groove", [](uint32_t us) { return GrooveSong(us, 8); }},
                   {"mixed kit", [](uint32_t us) { return tvp::test::KitSong(us, 8); }},
                   {"piano", [](uint32_t us) { return tvp::test::PianoSong(us, 8); }},
                   {"pads", [](uint32_t us) { return GrooveSong(us, 8, 89); }}};
  std::printf("\n2. %-9s %6s  %-14s | %11s %7s %7s | %-17s | %8s %8s\n", "song", "tempo", "stretcher", "within 30ms",
              "SD ms", "p95 ms", "clear >5 / >10 ms", "doubled", "log-mel");
  for (const auto& m : materials) {
    const std::vector<float> input = Played(m.song, 1.0);
    for (const float tempo : {-25.0f, -20.0f, -8.0f, 5.0f, 20.0f, 25.0f}) {
      const std::vector<float> reference = Played(m.song, 1 + tempo / 100);
      for (int by = 0; by < kStretchers; ++by) {
        const TOnsetRow r = OnsetRow(reference, Through(static_cast<TBy>(by), input, tempo));
        std::printf("   %-9s %+5.0f%%  %-14s | %4d of %-4d %7.2f %7.1f | %3d %3d of %-4d | %7.1f%% %8.2f\n", m.name, tempo,
                    kByName[by], r.f.within, r.f.reference, r.f.sdMs, r.p95, r.clearOff5, r.clearOff10, r.clear,
                    100.0 * r.f.extra / std::max(1, r.f.reference), r.logMel);
      }
    }
  }
}

// ---- 3. Held tones ----

constexpr double kBeat = 1.0, kFirst = 0.5, kStemSeconds = 8.5;

// A kick at every beat, as on a drum stem.
std::vector<float> Kicks(double beat = kBeat, double first = kFirst) {
  return tvp::test::BeatStem(tvp::test::TBeatStem::Kick, kStemSeconds, first, beat, kRate);
}

enum class TTone { Organ, Pad, Bass };

// The fundamentals of the notes of each held tone, one per beat in turn.
const double kOrgan[] = {262, 294, 330, 392}, kPad[] = {196, 220, 247, 262}, kBass[] = {41.2, 55, 73.4, 98};
const double* NotesOf(TTone kind) { return kind == TTone::Organ ? kOrgan : kind == TTone::Pad ? kPad : kBass; }

// A tone struck at each beat and held to 50 ms before the next, with an
// attack of its own: an organ's drawbars, a pad's soft spectrum (40 ms
// attack), a bass's bright one on low notes.
std::vector<float> HeldTones(TTone kind) {
  std::vector<float> s(static_cast<size_t>(kStemSeconds * kRate));
  const double* notes = NotesOf(kind);
  for (size_t i = static_cast<size_t>(kFirst * kRate); i < s.size(); ++i) {
    const double since = static_cast<double>(i) / kRate - kFirst;
    const auto n = static_cast<size_t>(since / kBeat);
    const double t = since - static_cast<double>(n) * kBeat, f = notes[n % 4];
    if (t > kBeat - 0.05) continue;
    double v = 0;
    switch (kind) {
      case TTone::Organ:
        for (const auto& [h, a] : {std::pair{1, 1.0}, {2, 0.7}, {3, 0.5}, {4, 0.4}, {6, 0.3}, {8, 0.2}})
          v += a * std::sin(2 * M_PI * h * f * t);
        v *= 0.12 * std::min(1.0, t / 0.005);
        break;
      case TTone::Pad:
        for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * h * f * t) / (h * h);
        v *= 0.25 * std::min(1.0, t / 0.04);
        break;
      case TTone::Bass:
        for (int h = 1; h <= 10; ++h) v += std::sin(2 * M_PI * h * f * t) / h;
        v *= 0.15 * (1 + 1.5 * std::exp(-t / 0.01)) * std::min(1.0, t / 0.002);
        break;
    }
    s[i] = static_cast<float>(v);
  }
  return s;
}

// How far the level of the notes of `kind` strays from each note's median
// after its attack, dB: levels over whole periods of the note (at least
// 10 ms), every 2 ms, where a steady tone has none.
double Strays(const std::vector<float>& tone, TTone kind, double speed, float key) {
  double worst = 0;
  for (int n = 0; n < 7; ++n) {
    const double start = (kFirst + n * kBeat) / speed, end = start + (kBeat - 0.1) / speed;
    const double period = kRate / (NotesOf(kind)[n % 4] * std::exp2(key / 12.0));
    const auto window = static_cast<size_t>(std::lround(std::ceil(0.01 * kRate / period) * period));
    std::vector<double> levels;
    for (auto at = static_cast<size_t>((start + 0.06) * kRate); at + window <= std::min(tone.size(), static_cast<size_t>(end * kRate));
         at += kRate / 500) {
      double sum = 0;
      for (size_t i = at; i < at + window; ++i) sum += static_cast<double>(tone[i]) * tone[i];
      levels.push_back(Db(sum / static_cast<double>(window)));
    }
    if (levels.empty()) continue;
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (double l : levels) worst = std::max(worst, std::fabs(l - median));
  }
  return worst;
}

void ToneTable() {
  std::printf("\n3. %-6s %6s | level off the note's, dB, worst of -4, -2, +2, +4 keys:", "tone", "tempo");
  for (const char* name : kByName) std::printf(" %14s", name);
  std::printf("\n");
  const std::vector<float> kicks = Kicks();
  for (const auto& [kind, name] : {std::pair{TTone::Organ, "organ"}, {TTone::Pad, "pad"}, {TTone::Bass, "bass"}}) {
    const std::vector<float> tones = HeldTones(kind);
    for (const float tempo : {-25.0f, -20.0f, -8.0f, 0.0f, 5.0f, 20.0f}) {
      std::printf("   %-6s %+5.0f%% | %55s", name, tempo, "");
      for (int by = 0; by < kStretchers; ++by) {
        double worst = 0, at = 0;
        for (const float key : {-4.0f, -2.0f, 2.0f, 4.0f}) {
          const double strays =
              Strays(Through(static_cast<TBy>(by), {kicks, tones}, tempo, {0, key})[1], kind, 1 + tempo / 100, key);
          if (strays > worst) worst = strays, at = key;
        }
        std::printf(" %7.2f (%+.0f) ", worst, at);
      }
      std::printf("\n");
    }
  }
}

// ---- 4. Where the sound lands ----

// The high band of `v`: its first difference (a hat, not a kick's tail).
std::vector<float> HighBand(const std::vector<float>& v) {
  std::vector<float> high(v.size());
  for (size_t i = 1; i < v.size(); ++i) high[i] = v[i] - v[i - 1];
  return high;
}

// The first frames of each note of `v` found by `Onsets` on its high band.
std::vector<int64_t> HighOnsets(const std::vector<float>& v) { return tvp::test::Onsets(HighBand(v), kRate); }

// Where a 5 ms level of `v` first reaches half of `level` after frame `from`.
double RiseAt(const std::vector<float>& v, size_t from, double level) {
  const size_t win = kRate / 200;
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i) {
    sum += static_cast<double>(v[i]) * v[i];
    if (i >= from + win) sum -= static_cast<double>(v[i - win]) * v[i - win];
    if (i >= from + win && std::sqrt(sum / win) >= 0.5 * level) return static_cast<double>(i);
  }
  return NAN;
}

// The nearest of `v` to `frame`.
double Nearest(const std::vector<int64_t>& v, double frame) {
  double best = NAN;
  for (int64_t x : v)
    if (std::isnan(best) || std::fabs(static_cast<double>(x) - frame) < std::fabs(best - frame)) best = static_cast<double>(x);
  return best;
}

void PlaceTable() {
  const double ms = 1000.0 / kRate;
  // A swell: a 220 Hz tone rising from silence over 150 ms, held 200 ms,
  // 250 ms after each kick.
  std::vector<float> swell(static_cast<size_t>(kStemSeconds * kRate));
  constexpr double kSwellAfter = 0.25, kSwellRms = 0.2 / M_SQRT2;
  for (size_t i = 0; i < swell.size(); ++i) {
    const double t = std::fmod(static_cast<double>(i) / kRate - kFirst - kSwellAfter + 10 * kBeat, kBeat);
    if (static_cast<double>(i) / kRate < kFirst + kSwellAfter || t > 0.37) continue;
    const double gain = std::min({t / 0.15, 1.0, (0.37 - t) / 0.02});
    swell[i] = static_cast<float>(0.2 * gain * std::sin(2 * M_PI * 220 * static_cast<double>(i) / kRate));
  }
  // A hat of high noise 150 ms after each kick of a 500 ms beat, on the kick's stem.
  std::vector<float> kickHat = Kicks(0.5);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> hiss(-1, 1);
  float last = 0;
  for (size_t i = 0; i < kickHat.size(); ++i) {
    const double since = static_cast<double>(i) / kRate - kFirst - 0.15;
    if (since < 0) continue;
    const double t = std::fmod(since, 0.5);
    const float white = hiss(rng);
    kickHat[i] += static_cast<float>(0.1 * std::exp(-t / 0.02)) * (white - last);
    last = white;
  }
  const std::vector<float> kicks = Kicks(), beatKicks = Kicks(0.5);
  double hatAfterKick = 0;  // ms, as the measures below find it in the input
  {
    const std::vector<int64_t> inKicks = tvp::test::Attacks(kickHat, kRate), inHats = HighOnsets(kickHat);
    for (const int64_t kick : inKicks)
      hatAfterKick += (Nearest(inHats, static_cast<double>(kick) + 0.15 * kRate) - static_cast<double>(kick)) * ms /
                      static_cast<double>(inKicks.size());
  }
  const std::vector<float> bass = tvp::test::BeatStem(tvp::test::TBeatStem::Bass, kStemSeconds, kFirst, 0.5, kRate);
  const std::vector<float> stab = tvp::test::BeatStem(tvp::test::TBeatStem::Stab, kStemSeconds, kFirst, 0.5, kRate);
  std::printf("\n4. %6s %-14s | %-29s | %-21s | %-24s\n", "tempo", "stretcher", "swell off its place, ms (key)",
              "hat off its kick, ms", "no drum stem: beats, ms");
  std::printf("   %6s %-14s | %9s %9s %9s | %10s %10s | %7s %7s %8s\n", "", "", "-4 keys", "0 keys", "+4 keys", "mean",
              "worst", "+2 keys", "-2 keys", "drums +2");
  for (const float tempo : {-25.0f, -20.0f, -8.0f, 0.0f, 5.0f, 20.0f}) {
    const double speed = 1 + tempo / 100;
    for (int by = 0; by < kStretchers; ++by) {
      const auto stretcher = static_cast<TBy>(by);
      std::printf("   %+5.0f%% %-14s |", tempo, kByName[by]);
      for (const float key : {-4.0f, 0.0f, 4.0f}) {
        const auto out = Through(stretcher, {kicks, swell}, tempo, {0, key});
        const std::vector<int64_t> heardKicks = tvp::test::Attacks(out[0], kRate);
        double worst = 0;
        for (int n = 0; n < 7; ++n) {
          const double kick = Nearest(heardKicks, (kFirst + n * kBeat) * kRate / speed);
          const double place = kick + kSwellAfter * kRate / speed;
          const double rise = RiseAt(out[1], static_cast<size_t>(std::max(0.0, place - 0.05 * kRate)), kSwellRms);
          // Where the input's swell reaches half its level, after the tempo.
          const double due = place + (RiseAt(swell, static_cast<size_t>((kFirst + kSwellAfter + n * kBeat) * kRate), kSwellRms) -
                                      (kFirst + kSwellAfter + n * kBeat) * kRate) / speed;
          const double off = (rise - due) * ms;
          if (std::isnan(off) || std::fabs(off) > std::fabs(worst)) worst = std::isnan(off) ? 999 : off;
        }
        std::printf(" %+9.1f", worst);
      }
      if (tempo != 0) {
        const std::vector<float> out = Through(stretcher, kickHat, tempo);
        const std::vector<int64_t> heardKicks = tvp::test::Attacks(out, kRate), hats = HighOnsets(out);
        double sum = 0, worst = 0;
        int n = 0;
        for (const int64_t kick : heardKicks) {
          // Against the hat's distance from its kick as the same measures find it in the input.
          const double hat = Nearest(hats, static_cast<double>(kick) + 0.15 * kRate / speed);
          const double off = (hat - static_cast<double>(kick)) * ms - hatAfterKick / speed;
          if (std::isnan(off) || std::fabs(off) > 75) continue;
          sum += off;
          ++n;
          if (std::fabs(off) > std::fabs(worst)) worst = off;
        }
        std::printf(" | %+10.1f %+10.1f |", n ? sum / n : NAN, worst);
      } else {
        std::printf(" | %10s %10s |", "", "");
      }
      for (const auto& [key, drums] : {std::pair{2.0f, false}, {-2.0f, false}, {2.0f, true}}) {
        const auto out = drums ? Through(stretcher, {beatKicks, bass, stab}, tempo, {0, key, key})
                               : Through(stretcher, {bass, stab}, tempo, {key, key});
        const std::vector<int64_t> notes = tvp::test::Attacks(out[drums ? 1 : 0], kRate);
        double worst = 0;
        for (size_t k = 1; k < notes.size(); ++k) {
          const double off = static_cast<double>(notes[k] - notes[0]) * ms - std::round(static_cast<double>(notes[k] - notes[0]) * ms * speed / 500) * 500 / speed;
          if (std::fabs(off) > std::fabs(worst)) worst = off;
        }
        std::printf(" %+7.1f", worst);
      }
      std::printf("\n");
    }
  }
}

// ---- 5. Notes that follow each other closely ----

// The frame of MIDI tick `tick` (480 to a quarter) at `us` microseconds a quarter.
int64_t FrameOfTick(uint32_t tick, double us) { return static_cast<int64_t>(std::llround(tick * us / 480 / 1e6 * kRate)); }

void FollowTable() {
  constexpr int kBars = 8;
  const auto kit = [](uint32_t us) { return tvp::test::KitSong(us, kBars); };
  const std::vector<float> drums = Played(kit, 1.0);
  const std::vector<float> bass = Played([](uint32_t us) { return tvp::test::KitBassSong(us, kBars); }, 1.0);
  const std::vector<uint32_t> notes = tvp::test::KitBassNotes(kBars);
  std::printf("\n5. %6s | bass notes against the bass played at the tempo and key, ms, rms / worst (key) over -4, -2, +2, +4 keys:\n", "tempo");
  std::printf("   %6s |", "");
  for (const char* name : kByName) std::printf(" %22s", name);
  std::printf("\n");
  for (const float tempo : {-25.0f, -20.0f, -8.0f, 5.0f, 20.0f}) {
    const double us = 500000 / (1 + tempo / 100);
    std::printf("   %+5.0f%% |", tempo);
    std::vector<std::vector<float>> references;
    for (const int key : {-4, -2, 2, 4})
      references.push_back(Played([key](uint32_t u) { return tvp::test::KitBassSong(u, kBars, key); }, 1 + tempo / 100));
    for (int by = 0; by < kStretchers; ++by) {
      double squares = 0, worst = 0, at = 0;
      int n = 0;
      for (size_t k = 0; k < 4; ++k) {
        const float key = std::array{-4.0f, -2.0f, 2.0f, 4.0f}[k];
        const std::vector<float> heard = Through(static_cast<TBy>(by), {drums, bass}, tempo, {0, key})[1];
        for (const uint32_t tick : notes) {
          const double shift = tvp::test::NoteShift(references[k], heard, FrameOfTick(tick, us), kRate);
          squares += shift * shift;
          ++n;
          if (std::fabs(shift) > std::fabs(worst)) worst = shift, at = key;
        }
      }
      std::printf("    %5.2f / %+5.1f (%+.0f)", std::sqrt(squares / std::max(1, n)), worst, at);
    }
    std::printf("\n");
  }
}

// ---- 6. Every hit of the mixed kit, every note of the piano ----

void HitTable() {
  constexpr int kBars = 8;
  constexpr uint32_t kStart = 480, kSixteenth = 120;  // a beat of silence first
  std::vector<uint32_t> sixteenths, pianoNotes;
  for (uint32_t tick = kStart; tick < kStart + kBars * 16 * kSixteenth; tick += kSixteenth) {
    sixteenths.push_back(tick);
    // The piano's melody: an eighth each, but two sixteenths on the sixth of a bar.
    if ((tick - kStart) % (2 * kSixteenth) == 0 || (tick - kStart) % (16 * kSixteenth) == 11 * kSixteenth) pianoNotes.push_back(tick);
  }
  const struct {
    const char* name;
    std::function<std::vector<uint8_t>(uint32_t)> song;
    const std::vector<uint32_t>& ticks;
    double rise;  // the reference's rise over the 10 ms before that shows a hit, as a power ratio
  } materials[] = {{"mixed kit", [](uint32_t us) { return tvp::test::KitSong(us, kBars); }, sixteenths, 4},
                   {"piano", [](uint32_t us) { return tvp::test::PianoSong(us, kBars); }, pianoNotes, 2}};
  std::printf("\n6. %-9s %6s | hits against the song played at the tempo, ms: hits shown, rms / worst (more than 5 ms off):\n", "song", "tempo");
  std::printf("   %-9s %6s |", "", "");
  for (const char* name : kByName) std::printf(" %28s", name);
  std::printf("\n");
  for (const auto& m : materials) {
    const std::vector<float> input = Played(m.song, 1.0);
    for (const float tempo : {-25.0f, -20.0f, -8.0f, 5.0f, 20.0f}) {
      const double us = 500000 / (1 + tempo / 100);
      const std::vector<float> reference = HighBand(Played(m.song, 1 + tempo / 100));
      // The mean power of the reference's high band over frames [from, to).
      const auto power = [&](int64_t from, int64_t to) {
        double sum = 0;
        for (int64_t i = from; i < to; ++i) sum += static_cast<double>(reference[static_cast<size_t>(i)]) * reference[static_cast<size_t>(i)];
        return sum / static_cast<double>(to - from);
      };
      constexpr int64_t kMs = kRate / 1000;
      std::vector<int64_t> hits;
      for (const uint32_t tick : m.ticks) {
        const int64_t frame = FrameOfTick(tick, us);
        if (power(frame, frame + 3 * kMs) >= m.rise * power(frame - 13 * kMs, frame - 3 * kMs)) hits.push_back(frame);
      }
      std::printf("   %-9s %+5.0f%% |", m.name, tempo);
      for (int by = 0; by < kStretchers; ++by) {
        const std::vector<float> heard = HighBand(Through(static_cast<TBy>(by), input, tempo));
        double squares = 0, worst = 0;
        int off = 0;
        for (const int64_t frame : hits) {
          const double shift = tvp::test::NoteShift(reference, heard, frame, kRate);
          squares += shift * shift;
          off += std::fabs(shift) > 5;
          if (std::fabs(shift) > std::fabs(worst)) worst = shift;
        }
        std::printf("   %3zu: %5.2f / %+5.1f (%3d)", hits.size(), std::sqrt(squares / static_cast<double>(std::max<size_t>(1, hits.size()))), worst, off);
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  gDir = dir.path();
  if (!BASS_Init(0, kRate, 0, nullptr, nullptr)) return 1;
  BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
  const HSOUNDFONT font = BASS_MIDI_FontInit(tvp::test::SynthFontPath().utf16(), BASS_UNICODE);
  if (!font) {
    std::fprintf(stderr, "no sound font at %s\n", qPrintable(tvp::test::SynthFontPath()));
    return 1;
  }
  const BASS_MIDI_FONT fonts{font, -1, 0};
  BASS_MIDI_StreamSetFonts(0, &fonts, 1);
  // Only the tables named on the command line (1 to 6), else all.
  const auto wanted = [&](int table) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::atoi(argv[i]) == table) return true;
    return false;
  };
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);
  std::printf("%ld cores, load average %s\n\n", sysconf(_SC_NPROCESSORS_ONLN), load.c_str());
  if (wanted(1)) SignalTable();
  if (wanted(2)) SongTable();
  if (wanted(3)) ToneTable();
  if (wanted(4)) PlaceTable();
  if (wanted(5)) FollowTable();
  if (wanted(6)) HitTable();
  std::fflush(stdout);
  BASS_MIDI_StreamSetFonts(0, nullptr, 0);
  BASS_Free();
  return 0;
}
