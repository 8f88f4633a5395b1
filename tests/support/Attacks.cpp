/*
 * Makes test sounds and test songs, finds where notes begin in a sound, and measures how far those
 * beginnings lie from where they were expected. The detectors take mono samples and give frame
 * positions in rising order; the comparisons turn differences between such positions into signed
 * milliseconds, so both lists must count frames at the same rate. The spectral detector runs on
 * the FFT here, while the envelope comparison skips onset lists and works on the samples. The song
 * builders gather note starts and ends in any order and leave the sorting to one shared writer.
 * Nothing is kept between calls.
 */
#include "support/Attacks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>

namespace tvp::test {

namespace {

// One voice at `t` seconds into its note; `n` counts the notes and picks the bass pitch in a cycle
// of four. The partials are cosines of phase 0 at `t` = 0, so a note starts at its crest: 0.8 for
// the kick, 0.2 * 2.45 = 0.49 for the bass.
double NoteOf(TBeatStem stem, double t, int n) {
  double v = 0;
  switch (stem) {
    case TBeatStem::Kick:  // a falling sweep from 150 Hz to 50 Hz
      // The bracket is the phase in cycles, the integral of the pitch. Its slope is 50 + 100 *
      // exp(-t / 0.03), which gives 150 Hz at the start; multiplying a changing frequency by `t`
      // instead would sweep wrongly.
      return 0.8 * std::exp(-t / 0.06) * std::cos(2 * M_PI * (50 * t + 3 * (1 - std::exp(-t / 0.03))));
    case TBeatStem::Bass: {
      const double f = std::array{98.0, 110.0, 82.4, 73.4}[static_cast<size_t>(n % 4)];
      for (int h = 1; h <= 6; ++h) v += std::cos(2 * M_PI * h * f * t) / h;
      return 0.2 * std::exp(-t / 0.08) * v;
    }
    case TBeatStem::Stab:
      for (double f : {261.6, 329.6, 392.0})
        for (int h = 1; h <= 4; ++h) v += std::cos(2 * M_PI * h * f * t) / (h * 4.0);
      return 0.3 * std::exp(-t / 0.05) * v;
    case TBeatStem::Lead:
      return 0.5 * std::exp(-t / 0.1) * std::cos(2 * M_PI * 660 * t);
  }
  return 0;
}

}  // namespace

std::vector<float> BeatStem(TBeatStem stem, double seconds, double first, double beat, int rate) {
  std::vector<float> s(static_cast<size_t>(seconds * rate));
  // Frames before `first` keep the zeros the vector was made with.
  for (size_t i = static_cast<size_t>(first * rate); i < s.size(); ++i) {
    const double since = static_cast<double>(i) / rate - first;
    // The remainder restarts the note on every beat and the quotient numbers it. Notes are not
    // mixed: whatever is left of one is cut off when the next starts.
    s[i] = static_cast<float>(NoteOf(stem, std::fmod(since, beat), static_cast<int>(since / beat)));
  }
  return s;
}

std::vector<int64_t> Attacks(const std::vector<float>& sound, int rate) {
  float peak = 0;
  for (float v : sound) peak = std::max(peak, std::fabs(v));
  const auto level = [&](size_t i) { return std::fabs(sound[i]); };
  std::vector<int64_t> at;
  for (size_t i = 0; i < sound.size(); ++i) {
    // The comparison lets equality through to `continue`, so a silent sound, whose peak is 0,
    // yields no attacks.
    if (level(i) <= 0.5f * peak) continue;
    // The loudest frame is sought within a quarter second of the crossing, cut short at the
    // sound's end.
    const size_t end = std::min(sound.size(), i + static_cast<size_t>(rate / 4));
    size_t loudest = i;
    for (size_t k = i; k < end; ++k)
      if (level(k) > level(loudest)) loudest = k;
    // Walks back from the loudest frame until 2 ms in a row are quiet, 96 frames at 48000 Hz. A
    // single loud frame resets the count, so the brief dips where a waveform crosses zero don't
    // pass for the silence before the note.
    size_t quiet = 0, from = loudest;
    while (from > 0 && quiet < static_cast<size_t>(rate / 500)) {
      --from;
      quiet = level(from) < 0.05f * peak ? quiet + 1 : 0;
    }
    while (level(from) <= 0.5f * level(loudest)) ++from;
    // The walk forward needs no bound of its own: it stops at `loudest` at the latest, since that
    // frame exceeds half its own level.
    at.push_back(static_cast<int64_t>(from));
    i = end;
  }
  return at;
}

double FarthestFromTheBeat(const std::vector<int64_t>& beats, const std::vector<int64_t>& notes, int rate) {
  double most = 0;
  if (notes.empty()) return 0;
  for (const int64_t beat : beats) {
    // Of two notes equally far from the beat, the one earlier in the list is taken.
    const auto near = std::min_element(notes.begin(), notes.end(),
                                       [&](int64_t a, int64_t b) { return std::llabs(a - beat) < std::llabs(b - beat); });
    const double ms = static_cast<double>(*near - beat) * 1000 / rate;
    // Magnitudes are compared but the signed value is kept, so -7 ms replaces 5 ms and the result
    // still tells early from late.
    if (std::fabs(ms) > std::fabs(most)) most = ms;
  }
  return most;
}

}  // namespace tvp::test

#include "support/SmfWriter.h"

namespace tvp::test {

std::vector<int64_t> Onsets(const std::vector<float>& mono, int rate, std::vector<double>* rises) {
  constexpr int kBlock = 32, kWindow = 4;  // energy of 4 blocks of 32 frames
  // A last block of fewer than 32 frames is dropped.
  const size_t blocks = mono.size() / kBlock;
  std::vector<double> e(blocks, 0.0), energy(blocks, 0.0);
  for (size_t b = 0; b < blocks; ++b)
    for (size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) e[b] += static_cast<double>(mono[i]) * mono[i];
  double loudest = 0;
  for (size_t b = 0; b < blocks; ++b) {
    // `energy[b]` sums blocks b - 3 to b, a window that ends with block b; the first three have
    // fewer blocks to sum.
    for (size_t k = b + 1 >= kWindow ? b + 1 - kWindow : 0; k <= b; ++k) energy[b] += e[k];
    loudest = std::max(loudest, energy[b]);
  }
  // In blocks: at 48000 Hz, 576 frames / 32 = 18.
  const auto before = static_cast<size_t>(rate * 12 / 1000 / kBlock);
  const auto apart = static_cast<int64_t>(rate / 100);
  std::vector<int64_t> at;
  // Starts where a full stretch of earlier windows exists to compare with. At 48000 Hz that is
  // block 22, so no onset is given before frame 608.
  for (size_t b = before + kWindow; b < blocks; ++b) {
    double prior = 0;
    // Stops at b - 4, the last window that shares no block with the current one; an overlapping
    // window would already hold part of the attack and hide the rise.
    for (size_t k = b - before; k + kWindow <= b; ++k) prior = std::max(prior, energy[k]);
    if (energy[b] < 1e-3 * loudest || energy[b] < 4 * prior) continue;
    // The window's first frame, not its last: block 22 gives (22 + 1 - 4) * 32 = 608.
    const auto frame = static_cast<int64_t>((b + 1 - kWindow) * kBlock);
    // One attack passes the test above for several blocks running; the first of them stands for
    // it.
    if (!at.empty() && frame - at.back() < apart) continue;
    at.push_back(frame);
    // Added after the last `continue`, so the rises stay in step with the onsets. The floor keeps
    // a start out of pure silence from dividing by zero.
    if (rises) rises->push_back(10 * std::log10(energy[b] / std::max(prior, 1e-30)));
  }
  return at;
}

// The length must be a power of two, as the reordering and the doubling of `len` rely on it. The
// result is not scaled by the length.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    // Adds 1 to `j` with the carry running from the top bit down, so `j` is `i` with its bits
    // reversed: for a length of 8, i = 1, 2, 3 gives j = 4, 2, 6.
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping just when i < j handles a pair once; a second swap would undo the first.
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (size_t k = 0; k < len / 2; ++k, u *= w) {
        // Both values are copied before either place is overwritten.
        const auto p = a[i + k], q = a[i + k + len / 2] * u;
        a[i + k] = p + q;
        a[i + k + len / 2] = p - q;
      }
    }
  }
}

std::vector<int64_t> FluxOnsets(const std::vector<float>& mono, int rate, std::vector<double>* strengths) {
  constexpr size_t kWin = 1024, kHop = 64, kLag = 4;  // the rise over 4 hops
  std::vector<std::vector<float>> logs;
  std::vector<std::complex<double>> a(kWin);
  // Takes whole windows alone, so a sound under 1024 frames gives no spectra and no onsets.
  for (size_t at = 0; at + kWin <= mono.size(); at += kHop) {
    // A Hann window fades both ends, so that the cut edges don't spread energy over the spectrum.
    for (size_t k = 0; k < kWin; ++k) a[k] = mono[at + k] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(k) / kWin));
    Fft(a);
    std::vector<float> l(kWin / 2);
    // The 1 inside the logarithm maps silence to 0 rather than to minus infinity. The upper half
    // of the bins mirrors the lower for real input and is left out.
    for (size_t k = 0; k < kWin / 2; ++k) l[k] = static_cast<float>(std::log10(1 + 1000 * std::abs(a[k]) / kWin));
    logs.push_back(std::move(l));
  }
  std::vector<double> flux(logs.size(), 0.0);
  // Sums the bins that grew and ignores those that fell, so a new note shows even while an old one
  // decays. The first four entries stay 0, having nothing to compare with.
  for (size_t t = kLag; t < logs.size(); ++t)
    for (size_t k = 0; k < kWin / 2; ++k) flux[t] += std::max(0.0f, logs[t][k] - logs[t - kLag][k]);
  const double largest = flux.empty() ? 0 : *std::max_element(flux.begin(), flux.end());
  const auto near = static_cast<size_t>(rate / 100 / static_cast<int>(kHop)) + 1;   // 10 ms
  const auto around = static_cast<size_t>(rate / 20 / static_cast<int>(kHop)) + 1;  // 50 ms
  const auto apart = static_cast<int64_t>(rate / 50);
  std::vector<int64_t> at;
  for (size_t t = 0; t < flux.size(); ++t) {
    if (flux[t] < 0.05 * largest) continue;
    bool peak = true;
    // A peak must exceed its neighbours, 8 hops each way at 48000 Hz. On equal values the earlier
    // one wins, so a plateau narrower than that gives one onset.
    for (size_t u = t >= near ? t - near : 0; u <= std::min(flux.size() - 1, t + near) && peak; ++u)
      peak = u == t || flux[u] < flux[t] || (flux[u] == flux[t] && u > t);
    if (!peak) continue;
    double mean = 0;
    const size_t lo = t >= around ? t - around : 0, hi = std::min(flux.size() - 1, t + around);
    // The mean is over the hops that exist, fewer near either end of the sound, and includes the
    // peak itself.
    for (size_t u = lo; u <= hi; ++u) mean += flux[u] / static_cast<double>(hi - lo + 1);
    if (flux[t] < mean + 0.03 * largest) continue;
    const auto frame = static_cast<int64_t>(t * kHop + kWin / 2);
    // Within 20 ms of an accepted onset the later one is dropped, even if it is the stronger.
    if (!at.empty() && frame - at.back() < apart) continue;
    at.push_back(frame);
    if (strengths) strengths->push_back(flux[t] / largest);
  }
  return at;
}

namespace {

// The envelope of `v` from frame `from` on, `count` steps of `step` frames:
// the largest magnitude in the `reach` frames up to each step.
std::vector<double> Envelope(const std::vector<float>& v, int64_t from, int count, int64_t step, int64_t reach) {
  std::vector<double> e(static_cast<size_t>(count), 0.0);
  for (int k = 0; k < count; ++k) {
    const int64_t at = from + k * step;
    for (int64_t i = std::max<int64_t>(0, at - reach); i <= at && i < static_cast<int64_t>(v.size()); ++i)
      e[static_cast<size_t>(k)] = std::max(e[static_cast<size_t>(k)], static_cast<double>(std::fabs(v[static_cast<size_t>(i)])));
  }
  return e;
}

// `x` less its mean, to a length of 1.
std::vector<double> Centred(std::vector<double> x) {
  double mean = 0, norm = 0;
  for (const double y : x) mean += y / static_cast<double>(x.size());
  for (double& y : x) {
    y -= mean;
    norm += y * y;
  }
  for (double& y : x) y /= std::sqrt(norm) + 1e-30;
  return x;
}

}  // namespace

double NoteShift(const std::vector<float>& reference, const std::vector<float>& heard, int64_t at, int rate) {
  constexpr int kBefore = 120, kSpan = 360, kReach = 120;  // quarter ms
  const int64_t step = std::max(1, rate / 4000), reach = rate * 16 / 1000;
  const std::vector<double> r = Centred(Envelope(reference, at - kBefore * step, kSpan, step, reach));
  // Computed once, 120 steps longer at both ends than the reference envelope, so that each shift
  // tried is a slice of it; slice 120 is no shift at all.
  const std::vector<double> h = Envelope(heard, at - (kBefore + kReach) * step, kSpan + 2 * kReach, step, reach);
  std::vector<double> score(2 * kReach + 1, 0.0);
  for (size_t s = 0; s < score.size(); ++s) {
    // Each slice is centred anew, since its mean and length change as it slides.
    const std::vector<double> hc = Centred(std::vector<double>(h.begin() + static_cast<std::ptrdiff_t>(s), h.begin() + static_cast<std::ptrdiff_t>(s) + kSpan));
    for (size_t k = 0; k < kSpan; ++k) score[s] += r[k] * hc[k];
  }
  const auto best = static_cast<size_t>(std::max_element(score.begin(), score.end()) - score.begin());
  double shift = static_cast<double>(best);
  if (best > 0 && best + 1 < score.size()) {  // between the steps, on a parabola
    // The top of the parabola through the best score and its two neighbours. Scores 0.8, 1.0, 0.9
    // give 0.5 * -0.1 / -0.3 = 0.17 of a step towards the later side. The test skips three equal
    // scores, which would divide by zero.
    const double a = score[best - 1], b = score[best], c = score[best + 1];
    if (a - 2 * b + c < 0) shift += 0.5 * (a - c) / (a - 2 * b + c);
  }
  // Slice 124 at 48000 Hz, with steps of 12 frames, means 4 * 12 * 1000 / 48000 = 1 ms late.
  return (shift - kReach) * static_cast<double>(step) * 1000.0 / rate;
}

// Pairs greedily in the order of `reference`: an onset heard serves one reference onset, and an
// earlier one may take what a later one stands closer to.
TOnsetFigures CompareOnsets(const std::vector<int64_t>& reference, const std::vector<int64_t>& heard, int rate) {
  TOnsetFigures f;
  f.reference = static_cast<int>(reference.size());
  std::vector<bool> taken(heard.size(), false);
  std::vector<double> errors;
  for (const int64_t r : reference) {
    // An index past the end means that no free onset has been found yet.
    size_t best = heard.size();
    for (size_t h = 0; h < heard.size(); ++h)
      if (!taken[h] && (best == heard.size() || std::llabs(heard[h] - r) < std::llabs(heard[best] - r))) best = h;
    // Compared in whole numbers, without rounding: at 48000 Hz a distance of 1440 frames still
    // counts. A rejected onset isn't marked as taken and stays free for later references.
    if (best == heard.size() || std::llabs(heard[best] - r) * 1000 > 30 * static_cast<int64_t>(rate)) {
      // Holds the place, so that `errorsMs` keeps one entry per reference onset while `errors` has
      // the matched ones alone.
      f.errorsMs.push_back(std::nan(""));
      continue;
    }
    taken[best] = true;
    errors.push_back(static_cast<double>(heard[best] - r) * 1000 / rate);
    f.errorsMs.push_back(errors.back());
  }
  f.within = static_cast<int>(errors.size());
  f.extra = static_cast<int>(std::count(taken.begin(), taken.end(), false));
  double mean = 0, var = 0;
  for (double e : errors) mean += e / static_cast<double>(std::max<size_t>(1, errors.size()));
  // The spread is about the mean, so a constant delay doesn't show in it: errors of 2 and 4 ms
  // give 1, errors of 5 and 5 give 0.
  for (double e : errors) var += (e - mean) * (e - mean) / static_cast<double>(std::max<size_t>(1, errors.size()));
  f.sdMs = std::sqrt(var);
  return f;
}

namespace {

struct TNoteEvent {
  uint32_t tick;
  uint8_t channel, key, velocity;  // velocity 0: the note's end
};

// A song of these notes, in time, each note's end before a note that starts with it.
std::vector<uint8_t> SongOf(std::vector<TNoteEvent> events, uint32_t usPerQuarter, int division, int program, uint32_t end) {
  // Were a start put before an end at the same tick, the end would stop the new note of the same
  // key. The stable sort keeps the order of events that tie in both respects.
  std::stable_sort(events.begin(), events.end(), [](const TNoteEvent& a, const TNoteEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : (a.velocity == 0) > (b.velocity == 0);
  });
  TSmfFile song(0, division);
  TSmfTrack& t = song.AddTrack();
  t.Tempo(0, usPerQuarter);
  if (program >= 0) t.Program(0, 0, static_cast<uint8_t>(program));
  // In MIDI a note-on of velocity 0 ends the note, so starts and ends go through the same call.
  for (const TNoteEvent& e : events) t.NoteOn(e.tick, e.channel, e.key, e.velocity);
  t.EndOfTrack(end);
  return song.Bytes();
}

}  // namespace

std::vector<uint8_t> GrooveSong(uint32_t usPerQuarter, int bars, int program) {
  constexpr int kDivision = 480, kEighth = kDivision / 2;
  std::vector<TNoteEvent> events;
  const auto note = [&](uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity, uint32_t length) {
    events.push_back({tick, channel, key, velocity});
    events.push_back({tick + length, channel, key, 0});
  };
  const uint32_t start = kDivision;  // a beat of silence first
  if (program >= 0) {
    const uint8_t chords[][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    // Four chords over two bars, then again. Each lasts 920 of its 960 ticks, which leaves a short
    // gap before the next.
    for (int half = 0; half < bars * 2; ++half)
      for (uint8_t key : chords[half % 4]) note(start + static_cast<uint32_t>(half * 2 * kDivision), 0, key, 96, 2 * kDivision - 40);
  } else {
    // Per bar of eighths: hi-hat on every one (a sixteenth pair at the end),
    // kick on 1, the "and" of 2 and 3, snare on 2 and 4. Each note ends
    // where the next begins, so that the release of a note is no event of
    // its own.
    for (int bar = 0; bar < bars; ++bar) {
      const uint32_t b = start + static_cast<uint32_t>(bar * 8 * kEighth);
      for (int e = 0; e < 7; ++e) note(b + static_cast<uint32_t>(e * kEighth), 9, 42, e % 2 ? 70 : 100, kEighth);
      note(b + 7 * kEighth, 9, 42, 70, kEighth / 2);
      note(b + 7 * kEighth + kEighth / 2, 9, 42, 80, kEighth / 2);
      for (int e : {0, 3, 4}) note(b + static_cast<uint32_t>(e * kEighth), 9, 36, 115, kEighth);
      for (int e : {2, 6}) note(b + static_cast<uint32_t>(e * kEighth), 9, 38, 110, kEighth);
    }
  }
  // The song ends two beats after the last bar, leaving room for the last notes to fade.
  return SongOf(std::move(events), usPerQuarter, kDivision, program, start + static_cast<uint32_t>(bars * 4 * kDivision + 2 * kDivision));
}

std::vector<uint8_t> KitSong(uint32_t usPerQuarter, int bars) {
  constexpr int kDivision = 480, kSixteenth = kDivision / 4;
  std::vector<TNoteEvent> events;
  const auto note = [&](uint32_t tick, uint8_t key, uint8_t velocity, uint32_t length) {
    events.push_back({tick, 9, key, velocity});
    events.push_back({tick + length, 9, key, 0});
  };
  const uint32_t start = kDivision;  // a beat of silence first
  for (int bar = 0; bar < bars; ++bar) {
    const uint32_t b = start + static_cast<uint32_t>(bar * 16 * kSixteenth);
    const auto at = [&](int s) { return b + static_cast<uint32_t>(s * kSixteenth); };
    for (int s = 0; s < 16; ++s) {
      if (s == 14) continue;  // the open hat's place
      // Accents by place: 100 on the beats, 76 on the eighths between, 52 on the other sixteenths.
      note(at(s), 42, static_cast<uint8_t>(s % 4 == 0 ? 100 : s % 2 == 0 ? 76 : 52), kSixteenth);
    }
    note(at(14), 46, 90, 2 * kSixteenth);  // the next closed hat stops it
    // These four places must match those in `KitBassNotes`, or the bass no longer falls on the
    // kicks.
    for (const auto& [s, v] : {std::pair{0, 118}, {6, 92}, {8, 112}, {11, 96}}) note(at(s), 36, static_cast<uint8_t>(v), kSixteenth);
    for (int s : {4, 12}) note(at(s), 38, 112, kSixteenth);
    for (int s : {7, 10, 15}) note(at(s), 38, 34, kSixteenth);  // ghost notes
    if (bar % 4 == 0) note(at(0), 49, 110, 8 * kSixteenth);
  }
  return SongOf(std::move(events), usPerQuarter, kDivision, -1, start + static_cast<uint32_t>(bars * 16 * kSixteenth + 2 * kDivision));
}

std::vector<uint32_t> KitBassNotes(int bars) {
  constexpr uint32_t kDivision = 480, kSixteenth = kDivision / 4;
  std::vector<uint32_t> ticks;
  for (int bar = 0; bar < bars; ++bar)
    for (const uint32_t s : {0u, 6u, 8u, 11u}) ticks.push_back(kDivision + static_cast<uint32_t>(bar) * 16 * kSixteenth + s * kSixteenth);
  return ticks;
}

std::vector<uint8_t> KitBassSong(uint32_t usPerQuarter, int bars, int shift) {
  constexpr int kDivision = 480, kSixteenth = kDivision / 4;
  std::vector<TNoteEvent> events;
  const std::vector<uint32_t> ticks = KitBassNotes(bars);
  for (size_t i = 0; i < ticks.size(); ++i) {
    // Four notes make a bar, so i / 4 is the bar: key 40 in even bars, 45 in odd ones. `shift`
    // must keep the sum within 0 to 127, the range of MIDI keys.
    const auto key = static_cast<uint8_t>((i / 4 % 2 ? 45 : 40) + shift);
    events.push_back({ticks[i], 0, key, 110});
    // 220 ticks long, so the note on sixteenth 6 ends 20 ticks before the one on sixteenth 8.
    events.push_back({ticks[i] + 2 * kSixteenth - 20, 0, key, 0});
  }
  return SongOf(std::move(events), usPerQuarter, kDivision, 33, kDivision + static_cast<uint32_t>(bars * 16 * kSixteenth + 2 * kDivision));
}

std::vector<uint8_t> PianoSong(uint32_t usPerQuarter, int bars) {
  constexpr int kDivision = 480, kEighth = kDivision / 2;
  std::vector<TNoteEvent> events;
  const auto note = [&](uint32_t tick, uint8_t key, uint8_t velocity, uint32_t length) {
    events.push_back({tick, 0, key, velocity});
    events.push_back({tick + length, 0, key, 0});
  };
  const uint32_t start = kDivision;
  const uint8_t chords[][3] = {{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}};
  const uint8_t melody[] = {72, 74, 76, 79, 77, 76, 74, 72, 69, 71, 72, 74, 76, 74, 71, 67};
  // Runs on across bars. A bar uses nine melody notes, seven eighths and two sixteenths, so the
  // second bar starts at the tenth of the sixteen and the tune shifts against the chords.
  int m = 0;
  for (int bar = 0; bar < bars; ++bar) {
    const uint32_t b = start + static_cast<uint32_t>(bar * 8 * kEighth);
    for (int half = 0; half < 2; ++half)
      for (uint8_t key : chords[(bar * 2 + half) % 4]) note(b + static_cast<uint32_t>(half * 4 * kEighth), key, 84, 4 * kEighth - 30);
    for (int e = 0; e < 8; ++e) {
      const uint32_t t = b + static_cast<uint32_t>(e * kEighth);
      if (e == 5) {  // two sixteenths
        note(t, melody[m++ % 16], 88, kEighth / 2);
        note(t + kEighth / 2, melody[m++ % 16], 80, kEighth / 2);
      } else {
        note(t, melody[m++ % 16], static_cast<uint8_t>(e % 2 ? 78 : 96), kEighth);
      }
    }
  }
  return SongOf(std::move(events), usPerQuarter, kDivision, 0, start + static_cast<uint32_t>(bars * 8 * kEighth + 2 * kDivision));
}

std::vector<float> MonoOf(const std::vector<float>& stereo) {
  // An odd sample at the end, with no partner, is dropped.
  std::vector<float> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
  return mono;
}

}  // namespace tvp::test
