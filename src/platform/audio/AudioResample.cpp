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
}

TResampler::~TResampler() {
  if (soxr_) soxr_delete(soxr_);
}

size_t TResampler::Input(void* self, const void** data, size_t requested) {
  auto& r = *static_cast<TResampler*>(self);
  const int want = static_cast<int>(std::min(requested, kMaxInput));
  const int got = std::clamp((*r.fill_)(r.in_.data(), want), 0, want);
  std::fill(r.in_.begin() + static_cast<std::ptrdiff_t>(got) * r.chans_,
            r.in_.begin() + static_cast<std::ptrdiff_t>(want) * r.chans_, 0.0f);
  if (got > 0) r.soundEnd_ = r.fed_ + got;
  r.fed_ += want;
  *data = r.in_.data();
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
  size_t done = 0;
  while (done < static_cast<size_t>(frames)) {
    const size_t got = soxr_output(soxr_, out + done * chans_, static_cast<size_t>(frames) - done);
    if (got == 0) break;
    done += got;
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
  if (!soxr_) return;
  soxr_clear(soxr_);
  soxr_set_input_fn(soxr_, &TResampler::Input, this, kMaxInput);
}

}  // namespace tvp::audio
