// The file decoders: libsndfile and libmpg123.
#include "platform/audio/AudioDecode.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/AudioChannel.h"

namespace tvp::audio {
namespace {

bool FormatOk(int rate, int chans) { return chans >= 1 && chans <= kMaxChannels && rate >= 1 && rate <= 384000; }

// A sample that no sound holds: not a number, far beyond full scale, or so
// small that only bytes that never were a sound make it.
bool Implausible(float v) {
  const float a = std::fabs(v);
  return !(a <= kLoudestSample) || (a != 0.0f && a < 1e-20f);
}

class TSndDecoder : public TDecoder {
 public:
  // `floats`: the file holds float samples, which may be anything.
  TSndDecoder(SNDFILE* f, bool floats, int chans) : file_(f), floats_(floats), chans_(chans) {}
  ~TSndDecoder() override { sf_close(file_); }
  int Read(float* buf, int n) override {
    const sf_count_t got = sf_readf_float(file_, buf, n);
    if (got <= 0) return 0;
    if (floats_) MakeMixable(buf, static_cast<size_t>(got) * static_cast<size_t>(chans_));
    return static_cast<int>(got);
  }
  bool Seek(int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) >= 0; }
  // Whether most of the samples of a few blocks across the file are no
  // sound's (a file of other bytes behind a float WAV's header); reads from
  // the start again after.
  bool MostlyDamaged(int64_t frames) {
    constexpr int kBlock = 4096;
    std::vector<float> block(static_cast<size_t>(kBlock) * static_cast<size_t>(chans_));
    int64_t samples = 0, damaged = 0;
    for (const int64_t at : {int64_t{0}, frames / 2, frames - kBlock}) {
      if (at < 0 || sf_seek(file_, at, SEEK_SET) < 0) continue;
      const sf_count_t got = sf_readf_float(file_, block.data(), kBlock);
      for (sf_count_t i = 0; i < got * chans_; ++i) damaged += Implausible(block[static_cast<size_t>(i)]);
      samples += std::max<sf_count_t>(got, 0) * chans_;
    }
    sf_seek(file_, 0, SEEK_SET);
    return samples > 0 && 2 * damaged > samples;
  }

 private:
  SNDFILE* file_;
  const bool floats_;
  const int chans_;
};

// `known`: the file starts as a kind of file that libsndfile reads, so that a
// file it does not recognise is one of that kind with a damaged header.
std::unique_ptr<TDecoder> OpenSndfile(const std::string& path, bool known, int& error, TFileFault& fault) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    switch (sf_error(nullptr)) {
      case SF_ERR_SYSTEM:
        error = BASS_ERROR_FILEOPEN;
        fault = TFileFault::CannotOpen;
        break;
      case SF_ERR_UNSUPPORTED_ENCODING:
        error = BASS_ERROR_CODEC;
        fault = TFileFault::Encoding;
        break;
      default:
        error = BASS_ERROR_FILEFORM;
        // Neither decoder took a file of no known kind (libsndfile may still
        // have tried it as MPEG by its name, and says so in its own codes).
        fault = known ? TFileFault::DamagedHeader : TFileFault::NotAudio;
        break;
    }
    return nullptr;
  }
  if (!FormatOk(info.samplerate, info.channels) || info.frames < 0) {
    sf_close(f);
    error = BASS_ERROR_FORMAT;
    fault = TFileFault::Format;
    return nullptr;
  }
  // Float samples of integer files come normalised to -1..1 (16-bit exactly).
  sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  const int sub = info.format & SF_FORMAT_SUBMASK;
  const bool floats = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
  auto d = std::make_unique<TSndDecoder>(f, floats, info.channels);
  if (floats && d->MostlyDamaged(info.frames)) {
    error = BASS_ERROR_FILEFORM;
    fault = TFileFault::DamagedSamples;
    return nullptr;
  }
  d->rate = info.samplerate;
  d->chans = info.channels;
  d->frames = info.frames;
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: d->ctype = BASS_CTYPE_STREAM_WAV; break;
    case SF_FORMAT_MPEG: d->ctype = BASS_CTYPE_STREAM_MP3; break;
    default: break;
  }
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: d->origres = 8; break;
    case SF_FORMAT_PCM_16: d->origres = 16; break;
    case SF_FORMAT_PCM_24: d->origres = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: d->origres = 32; break;
    default: break;
  }
  return d;
}

// Three MPEG-1 frames.
constexpr int kSeekLeadFrames = 3 * 1152;
constexpr int kMaxIdleReads = 64;

// The file under the decoder, read through a large buffer: the scan asks for
// every frame header on its own, which would otherwise be a system call each.
struct TMp3File {
  ~TMp3File() {
    if (f) std::fclose(f);
  }
  FILE* f = nullptr;
  std::vector<char> buffer;
};

mpg123_ssize_t Mp3Read(void* handle, void* buf, size_t n) {
  FILE* f = static_cast<TMp3File*>(handle)->f;
  const size_t got = std::fread(buf, 1, n, f);
  return got == 0 && std::ferror(f) ? -1 : static_cast<mpg123_ssize_t>(got);
}

off_t Mp3Seek(void* handle, off_t offset, int whence) {
  FILE* f = static_cast<TMp3File*>(handle)->f;
  if (fseeko(f, offset, whence) != 0) return -1;
  return ftello(f);
}

class TMp3Decoder : public TDecoder {
 public:
  TMp3Decoder(mpg123_handle* h, std::unique_ptr<TMp3File> file) : h_(h), file_(std::move(file)) {}
  ~TMp3Decoder() override {
    mpg123_close(h_);
    mpg123_delete(h_);
  }
  int Read(float* buf, int n) override {
    int got = 0;
    while (got < n && !done_) {
      size_t bytes = 0;
      const int r = mpg123_read(h_, buf + static_cast<size_t>(got) * chans,
                                static_cast<size_t>(n - got) * chans * sizeof(float), &bytes);
      MakeMixable(buf + static_cast<size_t>(got) * chans, bytes / sizeof(float));
      got += static_cast<int>(bytes / (sizeof(float) * chans));
      // A broken file must not keep the decoder turning without sound.
      idle_ = bytes > 0 ? 0 : idle_ + 1;
      if (idle_ > kMaxIdleReads) done_ = true;
      if (r == MPG123_NEW_FORMAT) {
        // Files of another rate or channel count joined behind: the sound ends there.
        long rate = 0;
        int ch = 0, enc = 0;
        if (mpg123_getformat(h_, &rate, &ch, &enc) != MPG123_OK || rate != this->rate || ch != chans) done_ = true;
      } else if (r != MPG123_OK) {
        done_ = true;  // the end, or a file that breaks off
      }
    }
    return got;
  }
  bool Seek(int64_t frame) override {
    done_ = false;
    idle_ = 0;
    // A Layer III frame is decoded with the frames before it (overlap and bit
    // reservoir): the decoder starts a few frames early and drops their sound,
    // so a seek gives the very samples that decoding from the start gives.
    const int64_t lead = std::min<int64_t>(frame, kSeekLeadFrames);
    if (mpg123_seek(h_, static_cast<off_t>(frame - lead), SEEK_SET) < 0) return false;
    std::vector<float> drop(static_cast<size_t>(kSeekLeadFrames) * chans);
    return Read(drop.data(), static_cast<int>(lead)) == lead;
  }

 private:
  mpg123_handle* h_;
  const std::unique_ptr<TMp3File> file_;  // closed after the decoder
  bool done_ = false;
  int idle_ = 0;  // reads in a row that gave nothing
};

std::unique_ptr<TDecoder> OpenMp3(const std::string& path, bool scan) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return nullptr;
  // Gapless: the delay and padding that a LAME tag names are cut off.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  auto file = std::make_unique<TMp3File>();
  file->f = std::fopen(path.c_str(), "rb");
  if (!file->f) {
    mpg123_delete(h);
    return nullptr;
  }
  file->buffer.resize(256 * 1024);
  std::setvbuf(file->f, file->buffer.data(), _IOFBF, file->buffer.size());
  TMp3File* io = file.get();
  auto d = std::make_unique<TMp3Decoder>(h, std::move(file));
  long rate = 0;
  int chans = 0, enc = 0;
  if (mpg123_replace_reader_handle(h, Mp3Read, Mp3Seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(h, io) != MPG123_OK || mpg123_getformat(h, &rate, &chans, &enc) != MPG123_OK ||
      enc != MPG123_ENC_FLOAT_32 || !FormatOk(static_cast<int>(rate), chans))
    return nullptr;
  d->rate = static_cast<int>(rate);
  d->chans = chans;
  d->ctype = BASS_CTYPE_STREAM_MP3;
  d->exact = scan && mpg123_scan(h) == MPG123_OK;
  const off_t length = mpg123_length(h);
  d->frames = length > 0 ? static_cast<int64_t>(length) : 0;
  return d;
}

// Whether a file opens like one that libsndfile reads (RIFF WAV and its kin).
bool LooksLikeSndfile(const unsigned char* head, size_t n) {
  static const char* const kMagic[] = {"RIFF", "RIFX", "RF64", "FORM", "fLaC", "OggS", ".snd", "caff"};
  if (n < 4) return false;
  for (const char* m : kMagic)
    if (std::memcmp(head, m, 4) == 0) return true;
  return false;
}

std::atomic<void (*)()> gReadHook{nullptr};

}  // namespace

void MakeMixable(float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float v = samples[i];
    if (!(std::fabs(v) <= kLoudestSample)) samples[i] = std::isfinite(v) ? std::copysign(kLoudestSample, v) : 0.0f;
  }
}

void BeforeFileRead() {
  if (void (*hook)() = gReadHook.load(std::memory_order_relaxed)) hook();
}

void SetFileReadHookForTests(void (*hook)()) { gReadHook = hook; }

std::unique_ptr<TDecoder> OpenDecoder(const std::string& path, bool scan, int& error, TFileFault& fault) {
  unsigned char head[4] = {};
  size_t got = 0;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  } else {
    error = BASS_ERROR_FILEOPEN;
    fault = TFileFault::CannotOpen;
    return nullptr;
  }
  if (got == 0) {
    error = BASS_ERROR_FILEFORM;
    fault = TFileFault::Empty;
    return nullptr;
  }
  const bool known = LooksLikeSndfile(head, got);
  if (!known)
    if (auto mp3 = OpenMp3(path, scan)) return mp3;
  return OpenSndfile(path, known, error, fault);
}

}  // namespace tvp::audio
