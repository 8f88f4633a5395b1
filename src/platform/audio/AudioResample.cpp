// Rate conversion by libsoxr.
#include "platform/audio/AudioResample.h"

#include <soxr.h>

#include <algorithm>
#include <string>

#include "platform/sound/SoundMessages.h"

namespace tvp::audio {
namespace {

// The most input frames the converter asks for at once.
constexpr size_t kMaxInput = 256;
// Output frames read at once where the converter is made: as many as a render asks.
constexpr int kPrimeFrames = 2048;
// Input frames of silence between the sound before a reset and the sound
// after it: more than the converter's filter reaches (under 100 at the high
// quality between the common rates).
constexpr int64_t kSettleFrames = 256;

}  // namespace

TResampler::TResampler(int inRate, int outRate, int chans)
    : inRate_(inRate), outRate_(outRate), chans_(chans), in_(kMaxInput * static_cast<size_t>(chans)) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // The render thread is the only thread it runs on.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inRate, outRate, static_cast<unsigned>(chans), &error, &io, &quality, &runtime);
  if (!soxr_ || error) {
    tvp::sound::NoteSoundLibraryMessage("audio", "no rate conversion from " + std::to_string(inRate) + " to " +
                                                     std::to_string(outRate) + " Hz: " + soxr_strerror(error));
    if (soxr_) soxr_delete(soxr_);
    soxr_ = nullptr;
    return;
  }
  soxr_set_input_fn(soxr_, &TResampler::Input, this, kMaxInput);
  // libsoxr grows its buffers as they first fill, and the render must find
  // them grown: silence is converted once here.
  std::vector<float> out(static_cast<size_t>(kPrimeFrames) * static_cast<size_t>(chans));
  const TFill silence = [](float*, int) { return 0; };
  for (int k = 0; k < 4; ++k) Read(out.data(), kPrimeFrames, silence);
  Reset();
}

TResampler::~TResampler() {
  if (soxr_) soxr_delete(soxr_);
}

size_t TResampler::Input(void* self, const void** data, size_t requested) {
  auto& r = *static_cast<TResampler*>(self);
  *data = r.in_.data();
  if (r.silence_ > 0) {
    // After a reset, silence first (see Reset).
    const auto n = static_cast<size_t>(std::min<int64_t>(r.silence_, static_cast<int64_t>(std::min(requested, kMaxInput))));
    std::fill_n(r.in_.begin(), n * static_cast<size_t>(r.chans_), 0.0f);
    r.silence_ -= static_cast<int64_t>(n);
    r.taken_ += static_cast<int64_t>(n);
    return n;
  }
  const int want = static_cast<int>(std::min(requested, kMaxInput));
  const int got = std::clamp((*r.fill_)(r.in_.data(), want), 0, want);
  std::fill(r.in_.begin() + static_cast<std::ptrdiff_t>(got) * r.chans_,
            r.in_.begin() + static_cast<std::ptrdiff_t>(want) * r.chans_, 0.0f);
  if (got > 0) r.soundEnd_ = r.fed_ + got;
  r.fed_ += want;
  r.taken_ += want;
  // Never the end of the input: after the source, silence goes in, so the
  // converter gives out all it holds.
  return static_cast<size_t>(want);
}

int TResampler::Read(float* out, int frames, const TFill& fill) {
  if (!soxr_ || frames <= 0) {
    std::fill(out, out + static_cast<size_t>(std::max(frames, 0)) * chans_, 0.0f);
    return 0;
  }
  fill_ = &fill;
  // What stands for the input before a reset goes (`out` holds it for a while).
  while (drop_ > 0) {
    const size_t got = soxr_output(soxr_, out, static_cast<size_t>(std::min<int64_t>(drop_, frames)));
    if (got == 0) break;
    made_ += static_cast<int64_t>(got);
    drop_ -= static_cast<int64_t>(got);
  }
  size_t done = 0;
  while (drop_ <= 0 && done < static_cast<size_t>(frames)) {
    const size_t got = soxr_output(soxr_, out + done * chans_, static_cast<size_t>(frames) - done);
    if (got == 0) break;
    done += got;
    made_ += static_cast<int64_t>(got);
  }
  fill_ = nullptr;
  std::fill(out + done * chans_, out + static_cast<size_t>(frames) * chans_, 0.0f);
  const int64_t before = out_;
  out_ += frames;
  // The output frames before the one that stands for the end of the sound.
  const int64_t soundOut = (soundEnd_ * outRate_ + inRate_ - 1) / inRate_;
  return static_cast<int>(std::clamp<int64_t>(soundOut - before, 0, frames));
}

int64_t TResampler::InputAhead() const {
  const int64_t represented = out_ * inRate_ / outRate_;
  return std::max<int64_t>(0, soundEnd_ - represented);
}

void TResampler::Reset() {
  fed_ = soundEnd_ = out_ = 0;
  // Not cleared (libsoxr's clear frees the converter and designs it anew, in
  // the render): silence follows what it holds, as far as its filter reaches,
  // and what comes out before the next input's first frame is dropped. Its
  // frame n stands for the (n x in-rate / out-rate)-th frame it took.
  silence_ = kSettleFrames;
  const int64_t first = taken_ + kSettleFrames;
  drop_ = (first * outRate_ + inRate_ - 1) / inRate_ - made_;
}

}  // namespace tvp::audio
