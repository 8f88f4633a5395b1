// WAV and MP3 fixtures through libsndfile.
#include "support/WavWriter.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>

namespace tvp::test {

TAudioData& TAudioData::Append(const TAudioData& more) {
  samples.insert(samples.end(), more.samples.begin(), more.samples.end());
  return *this;
}

TAudioData Silence(double seconds, int channels, int rate) {
  TAudioData d{rate, channels, {}};
  d.samples.assign(static_cast<size_t>(std::llround(seconds * rate)) * channels, 0.0f);
  return d;
}

TAudioData Sine(double seconds, double freq, double amp, int channels, int rate) {
  TAudioData d = Silence(seconds, channels, rate);
  const double w = 2 * M_PI * freq / rate;
  for (int f = 0; f < d.Frames(); ++f) {
    const auto v = static_cast<float>(amp * std::sin(w * f));
    for (int c = 0; c < channels; ++c) d.samples[static_cast<size_t>(f) * channels + c] = v;
  }
  return d;
}

TAudioData ClickTrack(double seconds, double bpm, int channels, int rate) {
  TAudioData d = Silence(seconds, channels, rate);
  const double beat = 60.0 * rate / bpm;
  const int clickLen = rate / 50;  // 20 ms
  for (double start = 0; start < d.Frames(); start += beat) {
    const auto s = static_cast<int>(start);
    for (int i = 0; i < clickLen && s + i < d.Frames(); ++i) {
      const auto v = static_cast<float>(0.9 * std::exp(-i / (clickLen / 5.0)) * std::sin(2 * M_PI * 1000.0 * i / rate));
      for (int c = 0; c < channels; ++c) d.samples[static_cast<size_t>(s + i) * channels + c] = v;
    }
  }
  return d;
}

namespace {

bool Write(const QString& path, const TAudioData& data, int format) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = data.rate;
  info.channels = data.channels;
  info.format = format;
  SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t frames = data.Frames();
  const bool ok = sf_writef_float(f, data.samples.data(), frames) == frames;
  return sf_close(f) == 0 && ok;
}

}  // namespace

bool WriteWav(const QString& path, const TAudioData& data, TWavFormat format) {
  return Write(path, data, SF_FORMAT_WAV | (format == TWavFormat::Float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16));
}

bool WriteMp3(const QString& path, const TAudioData& data) {
  return Write(path, data, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
}

}  // namespace tvp::test
