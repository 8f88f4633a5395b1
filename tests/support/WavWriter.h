// Audio fixtures written in code: sample generators and a WAV / MP3 writer
// over libsndfile, so each test shows the samples that matter.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace tvp::test {

// Interleaved float samples with their layout.
struct TAudioData {
  int rate = 44100;
  int channels = 2;
  std::vector<float> samples;

  int Frames() const { return channels ? static_cast<int>(samples.size()) / channels : 0; }
  // Appends another block of the same layout.
  TAudioData& Append(const TAudioData& more);
};

// `seconds` of silence.
TAudioData Silence(double seconds, int channels = 2, int rate = 44100);
// A sine of `freq` Hz at linear amplitude `amp` (1.0 = full scale).
TAudioData Sine(double seconds, double freq, double amp, int channels = 2, int rate = 44100);
// A stereo stem that keeps an encoder or SoundTouch busy as music does: a sine
// of `base` Hz, a partial of `partial` Hz in opposite phase on the two sides,
// and a little noise (seeded with `seed`).
TAudioData StemLike(double seconds, double base, double partial, float noise, unsigned seed, int rate = 44100);
// Independent white noise of amplitude `amp` on every channel (seeded with `seed`).
TAudioData Noise(double seconds, float amp, unsigned seed, int channels = 2, int rate = 44100);
// Short decaying clicks at `bpm` beats per minute over silence.
TAudioData ClickTrack(double seconds, double bpm, int channels = 2, int rate = 44100);

enum class TWavFormat { Pcm16, Float };

// Writes a WAV file; false when libsndfile cannot.
bool WriteWav(const QString& path, const TAudioData& data, TWavFormat format = TWavFormat::Pcm16);
// Overwrites the bytes of a WAV file's samples from fraction `from` to `to`
// of them (0..1) with random bytes (seeded with `seed`), as a bad sector
// does; false when the file has no sample data.
bool DamageWavSamples(const QString& path, double from, double to, unsigned seed);
struct TMp3Options {
  bool vbr = false;        // variable bit rate (the encoder's highest quality)
  bool infoFrame = true;   // false: the Xing/Info frame with the LAME tag is cut out
};
// The bytes of an MP3 of `data` (libsndfile's MPEG Layer III encoder, which
// writes a LAME tag); empty when it cannot.
QByteArray Mp3Bytes(const TAudioData& data, TMp3Options options = {});
// Writes an MP3 file; false when it cannot.
bool WriteMp3(const QString& path, const TAudioData& data, TMp3Options options = {});

}  // namespace tvp::test
