#include "support/Attacks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tvp::test {

namespace {

double NoteOf(TBeatStem stem, double t, int n) {
  double v = 0;
  switch (stem) {
    case TBeatStem::Kick:  // a falling sweep from 150 Hz to 50 Hz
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
  for (size_t i = static_cast<size_t>(first * rate); i < s.size(); ++i) {
    const double since = static_cast<double>(i) / rate - first;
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
    if (level(i) <= 0.5f * peak) continue;
    const size_t end = std::min(sound.size(), i + static_cast<size_t>(rate / 4));
    size_t loudest = i;
    for (size_t k = i; k < end; ++k)
      if (level(k) > level(loudest)) loudest = k;
    size_t quiet = 0, from = loudest;
    while (from > 0 && quiet < static_cast<size_t>(rate / 500)) {
      --from;
      quiet = level(from) < 0.05f * peak ? quiet + 1 : 0;
    }
    while (level(from) <= 0.5f * level(loudest)) ++from;
    at.push_back(static_cast<int64_t>(from));
    i = end;
  }
  return at;
}

double FarthestFromTheBeat(const std::vector<int64_t>& beats, const std::vector<int64_t>& notes, int rate) {
  double most = 0;
  if (notes.empty()) return 0;
  for (const int64_t beat : beats) {
    const auto near = std::min_element(notes.begin(), notes.end(),
                                       [&](int64_t a, int64_t b) { return std::llabs(a - beat) < std::llabs(b - beat); });
    const double ms = static_cast<double>(*near - beat) * 1000 / rate;
    if (std::fabs(ms) > std::fabs(most)) most = ms;
  }
  return most;
}

}  // namespace tvp::test
