// Inside the audio library: rate conversion of interleaved float sound by
// libsoxr at its high quality (a 20-bit stopband and a passband to 91 % of the
// lower rate's Nyquist frequency, linear phase, so that the sound keeps its
// timing: output frame k stands for input time k x in-rate / out-rate).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct soxr;

namespace tvp::audio {

class TResampler {
 public:
  // Writes up to `frames` input frames into the buffer and returns how many;
  // fewer when no more are there now.
  using TFill = std::function<int(float* in, int frames)>;

  TResampler(int inRate, int outRate, int chans);
  ~TResampler();
  TResampler(const TResampler&) = delete;
  TResampler& operator=(const TResampler&) = delete;

  int InRate() const { return inRate_; }
  int OutRate() const { return outRate_; }
  // Writes `frames` frames at the output rate into `out`, pulling the input
  // from `fill` as the conversion needs it; where `fill` gives fewer frames
  // than asked, silence goes in. Returns how many of the frames, from the
  // first on, stand for input that `fill` gave.
  int Read(float* out, int frames, const TFill& fill);
  // Input frames up to the last that `fill` gave that have not come out yet
  // (silence that went in before it counted).
  int64_t InputAhead() const;
  // Forgets all input: the next read starts afresh (as a new converter, to
  // a fraction of an input frame).
  void Reset();

 private:
  static size_t Input(void* self, const void** data, size_t requested);

  const int inRate_, outRate_, chans_;
  soxr* soxr_ = nullptr;
  const TFill* fill_ = nullptr;  // during Read
  std::vector<float> in_;
  // Since the last reset:
  int64_t fed_ = 0;       // input frames handed to the converter, silence included
  int64_t soundEnd_ = 0;  // the input frame after the last that `fill` gave
  int64_t out_ = 0;       // output frames given out
  // Since it was made: frames that libsoxr took and gave; after a reset, the
  // frames of silence still to give it and of its output still to drop.
  int64_t taken_ = 0, made_ = 0;
  int64_t silence_ = 0, drop_ = 0;
};

}  // namespace tvp::audio
