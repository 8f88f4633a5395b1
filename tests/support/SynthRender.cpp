// Offline rendering of synthesizer streams.
#include "support/SynthRender.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace tvp::test {

// Pulls a decode stream into one vector of interleaved stereo floats, then measures that vector by
// time. The measuring functions expect this layout at kSynthRate, since they convert between
// seconds and indexes with it.
uint32_t SynthTicks(double seconds) { return static_cast<uint32_t>(std::lround(seconds * 960)); }

QString SynthFontPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/basssynth.dll"); }

std::vector<float> Render(HSTREAM stream, double seconds) {
  std::vector<float> out;
  std::vector<float> buf(1024 * 2);
  const auto total = static_cast<size_t>(seconds * kSynthRate) * 2;
  while (out.size() < total) {
    const size_t want = std::min(buf.size(), total - out.size());
    const DWORD got = BASS_ChannelGetData(stream, buf.data(), static_cast<DWORD>(want * 4));
    // The call counts in bytes, hence the 4 per float; -1 reports an error and 0 brings no data,
    // and either ends the render early.
    if (got == static_cast<DWORD>(-1) || got == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
  }
  return out;
}

namespace {
size_t Index(const std::vector<float>& v, double seconds) {
  // Doubling after the truncation keeps the index on a left sample. The cap lets a huge end time
  // such as 1e9 land on v.size().
  return std::min(v.size(), static_cast<size_t>(std::min(seconds, 1e6) * kSynthRate) * 2);
}
}  // namespace

double Rms(const std::vector<float>& v, double from, double to) {
  const size_t a = Index(v, from), b = Index(v, to);
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += static_cast<double>(v[i]) * v[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

float Peak(const std::vector<float>& v, double from, double to) {
  float peak = 0;
  for (size_t i = Index(v, from), b = Index(v, to); i < b; ++i) peak = std::max(peak, std::fabs(v[i]));
  return peak;
}

double Onset(const std::vector<float>& v, float level) {
  for (size_t i = 0; i < v.size(); ++i)
    if (std::fabs(v[i]) > level) return static_cast<double>(i / 2) / kSynthRate;
  return -1;
}

double SoundEnd(const std::vector<float>& v, float level) {
  // Counts down without an unsigned index passing zero. The + 1 gives the end of the frame: index
  // 88199 is frame 44099, so 1.0 second.
  for (size_t i = v.size(); i-- > 0;)
    if (std::fabs(v[i]) > level) return static_cast<double>(i / 2 + 1) / kSynthRate;
  return -1;
}

}  // namespace tvp::test
