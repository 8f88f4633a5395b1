// Inside the audio library: the decoders of audio files. MP3 goes through
// libmpg123, everything else (WAV) through libsndfile.
//
// An MP3's length with a full scan is exact: every frame of the file is
// counted, whether or not a Xing/Info frame tells a (possibly wrong) count, and
// files joined end to end are counted whole. Where the file's LAME tag gives
// the encoder delay and padding, they are not part of the sound. Without the
// scan the length is the decoder's estimate; decoding plays the whole file
// either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioLib.h"

namespace tvp::audio {

// Decoded samples beyond this (24 dB above full scale) are no sound's.
constexpr float kLoudestSample = 16.0f;
// Makes `count` decoded samples safe to mix: what is not a number becomes
// silence, the rest is held within kLoudestSample.
void MakeMixable(float* samples, size_t count);

class TDecoder {
 public:
  virtual ~TDecoder() = default;
  // Up to `frames` frames of interleaved float (-1..1, a float file's up to
  // kLoudestSample), every one a number; fewer only at the end.
  virtual int Read(float* buf, int frames) = 0;
  // Goes to `frame`; false when the file cannot.
  virtual bool Seek(int64_t frame) = 0;

  int rate = 0;
  int chans = 0;
  int64_t frames = 0;   // the length in frames (an estimate when not exact)
  bool exact = true;    // the length is that of the sound; decoding stops there
  DWORD ctype = BASS_CTYPE_STREAM;
  DWORD origres = 0;    // bits of the source format (0 when unknown)
};

// Calls the tests' hook of file reads, if one is set.
void BeforeFileRead();

// Opens a file for decoding; `scan` asks for an exact MP3 length. nullptr with
// BASS_ERROR_FILEOPEN, BASS_ERROR_FILEFORM, BASS_ERROR_CODEC or
// BASS_ERROR_FORMAT in `error` and what is wrong with the file in `fault`.
std::unique_ptr<TDecoder> OpenDecoder(const std::string& path, bool scan, int& error, TFileFault& fault);

}  // namespace tvp::audio
