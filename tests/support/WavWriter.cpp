// WAV and MP3 fixtures through libsndfile.
#include "support/WavWriter.h"

#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "support/TagBytes.h"

namespace tvp::test {

// The added samples go in as they are: rate and channels of `more` are not compared, so a block of
// another layout would play at the wrong speed or on the wrong sides. Returns the object itself so
// that calls can be chained.
TAudioData& TAudioData::Append(const TAudioData& more) {
  samples.insert(samples.end(), more.samples.begin(), more.samples.end());
  return *this;
}

TAudioData Silence(double seconds, int channels, int rate) {
  TAudioData d{rate, channels, {}};
  // Rounds to whole frames before multiplying by the channels, so the last frame is complete: 0.5
  // s at 44100 Hz in stereo is 22050 frames, 44100 floats.
  d.samples.assign(static_cast<size_t>(std::llround(seconds * rate)) * channels, 0.0f);
  return d;
}

TAudioData Sine(double seconds, double freq, double amp, int channels, int rate) {
  TAudioData d = Silence(seconds, channels, rate);
  const double w = 2 * M_PI * freq / rate;
  for (int f = 0; f < d.Frames(); ++f) {
    // The phase comes from the frame number, not from a running sum, so rounding errors do not
    // pile up over a long sine.
    const auto v = static_cast<float>(amp * std::sin(w * f));
    for (int c = 0; c < channels; ++c) d.samples[static_cast<size_t>(f) * channels + c] = v;
  }
  return d;
}

// Builds on a stereo Sine, hence the fixed 2 in the indices. What is added on the left is
// subtracted on the right, so a mono sum cancels the partial and the noise and leaves the base.
// The peaks stay within 0.3 + 0.2 + `noise`.
TAudioData StemLike(double seconds, double base, double partial, float noise, unsigned seed, int rate) {
  TAudioData d = Sine(seconds, base, 0.3, 2, rate);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> hiss(-noise, noise);
  const double w = 2 * M_PI * partial / rate;
  for (int f = 0; f < d.Frames(); ++f) {
    const auto extra = static_cast<float>(0.2 * std::sin(w * f)) + hiss(rng);
    d.samples[2 * f] += extra;
    d.samples[2 * f + 1] -= extra;
  }
  return d;
}

TAudioData Noise(double seconds, float amp, unsigned seed, int channels, int rate) {
  TAudioData d = Silence(seconds, channels, rate);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> hiss(-amp, amp);
  // One draw per sample, not per frame, is what makes the channels independent.
  for (float& v : d.samples) v = hiss(rng);
  return d;
}

TAudioData ClickTrack(double seconds, double bpm, int channels, int rate) {
  TAudioData d = Silence(seconds, channels, rate);
  // Kept as a fraction so that the clicks do not drift: at 130 BPM and 44100 Hz a beat is 20353.85
  // frames, and the third click starts at 40707, not at 2 * 20353 = 40706.
  const double beat = 60.0 * rate / bpm;
  const int clickLen = rate / 50;  // 20 ms
  for (double start = 0; start < d.Frames(); start += beat) {
    const auto s = static_cast<int>(start);
    for (int i = 0; i < clickLen && s + i < d.Frames(); ++i) {
      // The envelope falls by a factor e every fifth of the click, so it ends near 0.9 * e^-5,
      // about 0.006, without an audible cut.
      const auto v = static_cast<float>(0.9 * std::exp(-i / (clickLen / 5.0)) * std::sin(2 * M_PI * 1000.0 * i / rate));
      for (int c = 0; c < channels; ++c) d.samples[static_cast<size_t>(s + i) * channels + c] = v;
    }
  }
  return d;
}

namespace {

// `configure` sets the encoder up before the samples go in.
bool Write(const QString& path, const TAudioData& data, int format,
           const std::function<void(SNDFILE*)>& configure = {}) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = data.rate;
  info.channels = data.channels;
  info.format = format;
  SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
  if (!f) return false;
  if (configure) configure(f);
  const sf_count_t frames = data.Frames();
  const bool ok = sf_writef_float(f, data.samples.data(), frames) == frames;
  // The close comes first in the expression so that the file is closed after a short write too;
  // its own result counts because closing completes the file.
  return sf_close(f) == 0 && ok;
}

}  // namespace

bool WriteWav(const QString& path, const TAudioData& data, TWavFormat format) {
  return Write(path, data, SF_FORMAT_WAV | (format == TWavFormat::Float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16));
}

bool DamageWavSamples(const QString& path, double from, double to, unsigned seed) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray bytes = file.readAll();
  // The chunks after "RIFF....WAVE", each an id and a little-endian length.
  for (int at = 12; at + 8 <= bytes.size();) {
    // By way of unsigned char, as a negative char would set the upper bits and spoil the length
    // put together below.
    const auto u = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    const uint32_t length = u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24;
    if (bytes.mid(at, 4) == "data") {
      // The fractions count bytes of the chunk: of 1000 bytes, 0.25 to 0.5 damages 250 to 499. The
      // headers stay whole, so the file still opens as a WAV.
      const int begin = at + 8 + static_cast<int>(length * from), end = at + 8 + static_cast<int>(length * to);
      std::mt19937 random(seed);
      for (int i = begin; i < end && i < bytes.size(); ++i) bytes[i] = static_cast<char>(random() & 0xFF);
      // readAll left the position at the end, so the write has to go back to the start to replace
      // the file in place.
      return file.seek(0) && file.write(bytes) == bytes.size();
    }
    // RIFF pads chunks to an even length without counting the pad byte: a chunk of 5 bytes takes 8
    // + 6.
    at += 8 + static_cast<int>(length + (length & 1));
  }
  return false;
}

namespace {

// The length in bytes of the MPEG audio frame at `at`, or 0 when none starts there.
int FrameBytes(const QByteArray& b, int at) {
  if (at + 4 > b.size()) return 0;
  const auto u = [&](int i) { return static_cast<unsigned char>(b[at + i]); };
  if (u(0) != 0xFF || (u(1) & 0xE0) != 0xE0 || ((u(1) >> 1) & 3) != 1) return 0;  // layer III only
  const int version = (u(1) >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  static const int kRates[3] = {44100, 48000, 32000};
  static const int kKbps1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kKbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  const int rateIndex = (u(2) >> 2) & 3;
  // Both values are reserved in the standard, and a rate index of 3 would read past kRates.
  if (version == 1 || rateIndex == 3) return 0;
  const int rate = kRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
  const int* kbpsTable = version == 3 ? kKbps1 : kKbps2;
  const int kbps = kbpsTable[u(2) >> 4];
  const int padding = (u(2) >> 1) & 1;
  // A frame holds 1152 samples in MPEG-1 and 576 otherwise, an eighth of which gives 144 and 72.
  // 128 kbps at 44100 Hz: 144 * 128000 / 44100 = 417 bytes, 418 with padding. The table's 0
  // entries (free format and the invalid index) count as no frame.
  return kbps == 0 ? 0 : (version == 3 ? 144 : 72) * kbps * 1000 / rate + padding;
}

}  // namespace

QByteArray Mp3Bytes(const TAudioData& data, TMp3Options options) {
  // The encoder writes to a path, so the MP3 passes through a directory that is removed when the
  // function returns.
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/x.mp3");
  const bool written = Write(path, data, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, [&](SNDFILE* f) {
    if (!options.vbr) return;
    int mode = SF_BITRATE_MODE_VARIABLE;
    double quality = 0.0;
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
  });
  if (!written) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = file.readAll();
  if (!options.infoFrame) {
    // The first frame carries "Xing" or "Info" within its side information.
    const int n = FrameBytes(bytes, 0);
    const QByteArray first = bytes.left(n);
    // Fails rather than cut a frame that may hold music.
    if (n == 0 || (!first.contains("Xing") && !first.contains("Info"))) return {};
    bytes.remove(0, n);
  }
  return bytes;
}

bool WriteMp3(const QString& path, const TAudioData& data, TMp3Options options) {
  const QByteArray bytes = Mp3Bytes(data, options);
  return !bytes.isEmpty() && WriteBytes(path, bytes);
}

}  // namespace tvp::test
