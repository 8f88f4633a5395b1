// The channel kinds of the audio library and the feed that mixes them.
#include "platform/audio/AudioChannel.h"

#include "platform/audio/AudioDecode.h"
#include "platform/audio/AudioResample.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tvp::audio {

std::atomic<bool> gFloatDsp{false};

void FloatToPcm16(const float* in, int16_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    const float v = std::nearbyint(in[i] * 32768.0f);
    out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
}

void MixFrames(const float* in, int inChans, float* out, int outChans, int frames, float gl, float gr) {
  if (outChans == 2) {
    if (inChans == 1) {
      for (int f = 0; f < frames; ++f) {
        out[2 * f] += in[f] * gl;
        out[2 * f + 1] += in[f] * gr;
      }
    } else if (inChans == 2) {
      for (int f = 0; f < frames; ++f) {
        out[2 * f] += in[2 * f] * gl;
        out[2 * f + 1] += in[2 * f + 1] * gr;
      }
    } else {
      // Even channels to the left, odd ones to the right, averaged.
      const int nl = (inChans + 1) / 2, nr = inChans / 2;
      for (int f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        for (int c = 0; c < inChans; ++c) (c % 2 ? r : l) += in[f * inChans + c];
        out[2 * f] += l / nl * gl;
        out[2 * f + 1] += r / nr * gr;
      }
    }
  } else if (outChans == 1) {
    const float g = (gl + gr) / 2;
    for (int f = 0; f < frames; ++f) {
      float s = 0;
      for (int c = 0; c < inChans; ++c) s += in[f * inChans + c];
      out[f] += s / inChans * g;
    }
  } else {
    // More than two outputs: a mono source feeds all of them, others channel by channel.
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < outChans; ++c) {
        if (inChans != 1 && c >= inChans) continue;
        out[f * outChans + c] += in[f * inChans + (inChans == 1 ? 0 : c)] * (c % 2 ? gr : gl);
      }
  }
}

// ---- TChannel ----

TChannel::TChannel(TKind kind_, int freq_, int chans_, bool isFloat_, bool decode_)
    : kind(kind_), freq(freq_), chans(chans_), isFloat(isFloat_), decode(decode_) {
  dsp16_.resize(static_cast<size_t>(kChunkFrames) * chans_);
}

TChannel::~TChannel() = default;

void TChannel::SeekLocked(int64_t frame) {
  posFrames = frame;
  ended = false;
  // Shown at once: asked before, the pending seek was shown.
  shownFrames_ = frame;
}

void TChannel::Show() { ShowAt(posFrames.load()); }

void TChannel::ShowAt(int64_t frame) { shownFrames_ = frame; }

void TChannel::SetFed(bool fed) {
  shownFrames_ = posFrames.load();
  fed_ = fed;
}

int64_t TChannel::ShownFrames() const {
  const int64_t pending = pendingSeek.load();
  return pending >= 0 ? pending : shownFrames_.load();
}

void TChannel::RequestSeek(int64_t frame) {
  // `ended` stays for the render to clear when it carries the seek out: a
  // render that reaches the end meanwhile would overwrite a clearing here.
  pendingSeek = frame;
  seeks.fetch_add(1, std::memory_order_release);
}

int64_t TChannel::PositionFrames() const {
  const int64_t pending = pendingSeek.load();
  return pending >= 0 ? pending : posFrames.load();
}

int TChannel::Read(float* buf, int frames) {
  std::lock_guard<std::mutex> lock(mutex);
  return ReadLocked(buf, frames);
}

int TChannel::ReadLocked(float* buf, int frames) {
  if (pendingSeek.load() >= 0) {
    // Not ended from before the seek stops counting as pending (see Ended).
    ended = false;
    SeekLocked(pendingSeek.exchange(-1));
  }
  int done = 0;
  while (done < frames) {
    const int n = std::min(kChunkFrames, frames - done);
    float* part = buf + static_cast<size_t>(done) * chans;
    const int got = RenderLocked(part, n);
    if (got > 0 && !dsps.empty()) RunDsps(part, got);
    done += got;
    if (got < n) break;
  }
  // The head of a chain shows the positions that its render has reached.
  if (!fed_.load()) Show();
  return done;
}

void TChannel::RunDsps(float* buf, int frames) {
  const bool asFloat = isFloat || gFloatDsp.load(std::memory_order_relaxed);
  const int count = frames * chans;
  if (!asFloat) FloatToPcm16(buf, dsp16_.data(), count);
  for (const TDsp& d : dsps) {
    try {
      if (asFloat)
        d.proc(d.handle, handle, buf, static_cast<DWORD>(count * 4), d.user);
      else
        d.proc(d.handle, handle, dsp16_.data(), static_cast<DWORD>(count * 2), d.user);
    } catch (...) {
      // A failing callback must not end the mixing thread; the buffer goes on.
    }
  }
  if (!asFloat)
    for (int i = 0; i < count; ++i) buf[i] = dsp16_[i] / 32768.0f;
}

// ---- TProcStream ----

TProcStream::TProcStream(int freq_, int chans_, bool isFloat_, bool decode_, STREAMPROC* proc, void* user)
    : TChannel(TKind::Proc, freq_, chans_, isFloat_, decode_), proc_(proc), user_(user) {
  if (!isFloat_) pcm_.resize(static_cast<size_t>(kChunkFrames) * chans_);
}

int TProcStream::RenderLocked(float* buf, int frames) {
  if (!proc_ || ended) {
    ended = true;
    return 0;
  }
  const int bpf = BytesPerFrame();
  DWORD r = 0;
  try {
    r = proc_(handle, isFloat ? static_cast<void*>(buf) : static_cast<void*>(pcm_.data()),
              static_cast<DWORD>(frames * bpf), user_);
  } catch (...) {
    r = BASS_STREAMPROC_END;
  }
  const bool last = (r & BASS_STREAMPROC_END) != 0;
  const int got = std::min(frames, static_cast<int>((r & ~BASS_STREAMPROC_END) / bpf));
  if (!isFloat)
    for (int i = 0; i < got * chans; ++i) buf[i] = pcm_[i] / 32768.0f;
  // A procedure that has nothing yet gives silence; only its end mark ends the stream.
  if (!last && got < frames) std::fill(buf + got * chans, buf + frames * chans, 0.0f);
  posFrames += last ? got : frames;
  if (last) {
    ended = true;
    return got;
  }
  return frames;
}

// ---- TFileStream ----

TFileStream::TFileStream(std::unique_ptr<TDecoder> decoder, bool isFloat_, bool decode_)
    : TChannel(TKind::File, decoder->rate, decoder->chans, isFloat_, decode_),
      decoder_(std::move(decoder)),
      frames_(decoder_->frames) {}

TFileStream::~TFileStream() = default;

DWORD TFileStream::ctype() const { return decoder_->ctype; }
DWORD TFileStream::origres() const { return decoder_->origres; }

std::shared_ptr<TFileStream> TFileStream::Open(const std::string& path, bool isFloat, bool decode, bool prescan,
                                               int& error, TFileFault& fault) {
  auto decoder = OpenDecoder(path, prescan, error, fault);
  if (!decoder) return nullptr;
  std::shared_ptr<TFileStream> s(new TFileStream(std::move(decoder), isFloat, decode));
  s->path_ = path;
  return s;
}

int TFileStream::RenderLocked(float* buf, int frames) {
  if (ended) return 0;
  int want = frames;
  // An exact length is where the sound ends; an estimate is not.
  if (decoder_->exact)
    want = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(frames, frames_ - posFrames.load(std::memory_order_relaxed))));
  const int got = want > 0 ? decoder_->Read(buf, want) : 0;
  posFrames.fetch_add(got, std::memory_order_relaxed);
  if (got < frames) ended = true;
  return got;
}

void TFileStream::SeekLocked(int64_t frame) {
  frame = std::clamp<int64_t>(frame, 0, frames_);
  if (!decoder_->Seek(frame)) {
    ended = true;
    return;
  }
  TChannel::SeekLocked(frame);
}

// ---- TTempoStream ----

namespace {

// Source frames kept for the joins: more than SoundTouch holds.
constexpr int64_t kKeptFrames = 16384;
constexpr int kJoinMs = 5;
// Frames compared to find where a sound comes from in the file, and how far
// the search goes: at the start of SoundTouch's sound, and around the
// position that its sound stands for.
constexpr int kMatchFrames = 256;
constexpr int kLeadSearch = 512;
constexpr int kDriftSearch = 2048;
// Frames that differ by this little (relative to their energy) are the same.
constexpr double kSameSound = 1e-3;

}  // namespace

TTempoStream::TTempoStream(std::shared_ptr<TChannel> src, bool decode_, bool freeSource_)
    : TChannel(TKind::Tempo, src->freq, src->chans, src->isFloat, decode_),
      source(std::move(src)),
      freeSource(freeSource_),
      st_(std::make_unique<soundtouch::SoundTouch>()) {
  st_->setSampleRate(static_cast<unsigned>(freq));
  st_->setChannels(static_cast<unsigned>(chans));
  in_.resize(static_cast<size_t>(kChunkFrames) * chans);
  kept_.resize(static_cast<size_t>(kKeptFrames) * chans);
  lastOut_.resize(static_cast<size_t>(kMatchFrames) * chans);
  posFrames = source->PositionFrames();
  TChannel::Show();
  posAccum_ = static_cast<double>(posFrames.load());
  keptEnd_ = rawAt_ = stretchAt_ = posFrames.load();
}

TTempoStream::~TTempoStream() = default;

int TTempoStream::ReadFrom(int64_t& cursor, float* buf, int frames) {
  const auto c = static_cast<size_t>(chans);
  cursor = std::max(cursor, keptEnd_ - keptCount_);
  int done = 0;
  while (done < frames && cursor < keptEnd_) {
    const int64_t at = cursor % kKeptFrames;
    const int n = static_cast<int>(std::min<int64_t>({frames - done, keptEnd_ - cursor, kKeptFrames - at}));
    std::copy_n(kept_.data() + static_cast<size_t>(at) * c, static_cast<size_t>(n) * c, buf + static_cast<size_t>(done) * c);
    done += n;
    cursor += n;
  }
  if (done < frames && !srcDone_) {
    float* fresh = buf + static_cast<size_t>(done) * c;
    const int got = source->Read(fresh, frames - done);
    for (int k = 0; k < got;) {
      const int64_t at = keptEnd_ % kKeptFrames;
      const int n = static_cast<int>(std::min<int64_t>(got - k, kKeptFrames - at));
      std::copy_n(fresh + static_cast<size_t>(k) * c, static_cast<size_t>(n) * c,
                  kept_.data() + static_cast<size_t>(at) * c);
      k += n;
      keptEnd_ += n;
    }
    keptCount_ = std::min(kKeptFrames, keptCount_ + got);
    if (got < frames - done) srcDone_ = true;
    done += got;
    cursor += got;
  }
  return done;
}

void TTempoStream::RestartStretch(int64_t from) {
  st_->clear();
  stretchAt_ = from;
  srcEnded_ = false;
  expectedOut_ = 0;
  produced_ = 0;
  padRounds_ = 0;
  aligning_ = true;
  pending_.clear();
  lastOutCount_ = 0;
  posAccum_ = static_cast<double>(from);
}

void TTempoStream::ApplyParams() {
  if (!paramsChanged.exchange(false)) return;
  const float t = tempo.load(), p = pitch.load();
  const bool neutral = t == 0.0f && p == 0.0f;
  // SoundTouch changes its speed smoothly, and its pitch as long as the pitch
  // stays on one side of the file's: else it starts afresh, joined.
  const auto side = [](float v) { return (v > 0) - (v < 0); };
  const bool restart = !neutral && !neutral_ && side(p) != side(appliedPitch_);
  const int join = freq * kJoinMs / 1000;
  going_.resize(static_cast<size_t>(join) * chans);
  int64_t from = rawAt_;
  if (neutral_ && !neutral) {
    // The source as it is plays a little further and fades out; SoundTouch
    // starts on the frame after the last one heard and fades in.
    int64_t ahead = rawAt_;
    joinLength_ = joinLeft_ = ReadFrom(ahead, going_.data(), join);
  } else if (!neutral_ && (neutral || restart)) {
    // What comes starts at the frame that SoundTouch's sound has reached;
    // SoundTouch plays a little further with what it has and fades out.
    from = StretchReached();
    if (from < 0) from = std::clamp<int64_t>(std::llround(posAccum_), keptEnd_ - keptCount_, keptEnd_);
    joinLength_ = joinLeft_ = RenderStretched(going_.data(), join);
  }
  st_->setTempoChange(t);
  st_->setPitchSemiTones(static_cast<double>(p));
  ratio_ = (100.0 + t) / 100.0;
  appliedPitch_ = p;
  if (neutral && !neutral_) {
    st_->clear();
    pending_.clear();
    aligning_ = false;
    rawAt_ = from;
    posAccum_ = static_cast<double>(from);
    neutral_ = true;
  } else if (!neutral && (neutral_ || restart)) {
    RestartStretch(from);
    neutral_ = false;
  } else if (!neutral) {
    // A new speed changes how much output the buffered input will give.
    expectedOut_ = static_cast<double>(produced_) + st_->numUnprocessedSamples() / ratio_ + st_->numSamples();
  }
}

double TTempoStream::KeptDifference(const float* frames, int64_t from, double limit) const {
  const auto c = static_cast<size_t>(chans);
  double sum = 0;
  for (int i = 0; i < kMatchFrames && sum < limit; ++i) {
    const float* k = kept_.data() + static_cast<size_t>((from + i) % kKeptFrames) * c;
    const float* f = frames + static_cast<size_t>(i) * c;
    for (size_t ch = 0; ch < c; ++ch) sum += std::pow(static_cast<double>(f[ch]) - k[ch], 2);
  }
  return sum;
}

int64_t TTempoStream::StretchReached() const {
  if (lastOutCount_ < kMatchFrames) return -1;
  const auto c = static_cast<size_t>(chans);
  std::vector<float> last(static_cast<size_t>(kMatchFrames) * c);
  double energy = 0;
  for (int i = 0; i < kMatchFrames; ++i)
    for (size_t ch = 0; ch < c; ++ch) {
      const float v = lastOut_[static_cast<size_t>((lastOutCount_ - kMatchFrames + i) % kMatchFrames) * c + ch];
      last[static_cast<size_t>(i) * c + ch] = v;
      energy += static_cast<double>(v) * v;
    }
  if (energy <= 0) return -1;
  const int64_t near = std::llround(posAccum_);
  const int64_t lo = std::max(keptEnd_ - keptCount_ + kMatchFrames, near - kDriftSearch);
  const int64_t hi = std::min(keptEnd_, near + kDriftSearch);
  double best = energy * kSameSound;
  int64_t found = -1;
  for (int64_t end = lo; end <= hi; ++end) {
    const double diff = KeptDifference(last.data(), end - kMatchFrames, best);
    if (diff < best) {
      best = diff;
      found = end;
    }
  }
  return found;
}

void TTempoStream::SeekLocked(int64_t frame) {
  const int64_t len = source->LengthFrames();
  if (len >= 0) frame = std::min(frame, len);
  source->RequestSeek(frame);
  keptEnd_ = rawAt_ = frame;
  keptCount_ = 0;
  srcDone_ = false;
  joinLeft_ = 0;
  if (neutral_)
    posAccum_ = static_cast<double>(frame);
  else
    RestartStretch(frame);
  TChannel::SeekLocked(frame);
}

void TTempoStream::Show() {
  // The source is shown where the sound made of it has reached: what SoundTouch
  // holds of it, and the frames kept for the joins, are not sound yet.
  TChannel::Show();
  source->ShowAt(posFrames.load());
}

int TTempoStream::RenderRaw(float* buf, int frames) {
  const int got = ReadFrom(rawAt_, buf, frames);
  posAccum_ = static_cast<double>(rawAt_);
  return got;
}

int TTempoStream::Stretch(float* buf, int frames) {
  int filled = 0;
  while (filled < frames) {
    int room = frames - filled;
    if (srcEnded_) {
      const auto left = static_cast<int64_t>(std::llround(expectedOut_)) - produced_;
      room = static_cast<int>(std::min<int64_t>(room, std::max<int64_t>(0, left)));
      if (room == 0) break;
    }
    const int r = static_cast<int>(
        st_->receiveSamples(buf + static_cast<size_t>(filled) * chans, static_cast<unsigned>(room)));
    filled += r;
    produced_ += r;
    if (filled == frames) break;
    if (r > 0) continue;
    if (srcEnded_) {
      // Push the tail out with silence; the expected output count trims it.
      if (padRounds_++ > 400) break;
      std::fill(in_.begin(), in_.begin() + 256 * chans, 0.0f);
      st_->putSamples(in_.data(), 256);
      continue;
    }
    const int n = ReadFrom(stretchAt_, in_.data(), kChunkFrames);
    if (n > 0) {
      st_->putSamples(in_.data(), static_cast<unsigned>(n));
      expectedOut_ += n / ratio_;
    }
    if (n < kChunkFrames) srcEnded_ = true;
  }
  return filled;
}

int TTempoStream::RenderStretched(float* buf, int frames) {
  const auto c = static_cast<size_t>(chans);
  if (aligning_) {
    // SoundTouch's sound begins with a little silence: the file's frames
    // begin where its sound equals them.
    aligning_ = false;
    const auto from = static_cast<int64_t>(posAccum_);
    pending_.resize(static_cast<size_t>(kLeadSearch + kMatchFrames) * c);
    const int got = Stretch(pending_.data(), kLeadSearch + kMatchFrames);
    pending_.resize(static_cast<size_t>(got) * c);
    int lead = 0;
    if (got >= kMatchFrames && from + kMatchFrames <= keptEnd_ && from >= keptEnd_ - keptCount_) {
      const std::vector<float> silence(static_cast<size_t>(kMatchFrames) * c, 0.0f);
      double best = KeptDifference(silence.data(), from, 1e300) * kSameSound;
      for (int j = 0; j + kMatchFrames <= got; ++j) {
        const double diff = KeptDifference(pending_.data() + static_cast<size_t>(j) * c, from, best);
        if (diff < best) {
          best = diff;
          lead = j;
        }
      }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(lead) * c));
    produced_ -= lead;
  }
  int filled = 0;
  if (!pending_.empty()) {
    filled = std::min(frames, static_cast<int>(pending_.size() / c));
    std::copy_n(pending_.begin(), static_cast<size_t>(filled) * c, buf);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(filled) * c));
  }
  if (filled < frames) filled += Stretch(buf + static_cast<size_t>(filled) * c, frames - filled);
  for (int i = std::max(0, filled - kMatchFrames); i < filled; ++i, ++lastOutCount_)
    std::copy_n(buf + static_cast<size_t>(i) * c, c,
                lastOut_.data() + static_cast<size_t>(lastOutCount_ % kMatchFrames) * c);
  posAccum_ += filled * ratio_;
  return filled;
}

int TTempoStream::RenderLocked(float* buf, int frames) {
  ApplyParams();
  if (ended) return 0;
  if (source->freed) {
    ended = true;
    return 0;
  }
  const auto c = static_cast<size_t>(chans);
  int filled = 0;
  bool last = false;
  while (filled < frames && !last) {
    float* at = buf + static_cast<size_t>(filled) * c;
    const int want = joinLeft_ > 0 ? std::min(frames - filled, joinLeft_) : frames - filled;
    const int got = neutral_ ? RenderRaw(at, want) : RenderStretched(at, want);
    if (joinLeft_ > 0) {
      const int done = joinLength_ - joinLeft_;
      for (int i = 0; i < got; ++i) {
        // A raised cosine: neither sound bends where the join begins or ends.
        const auto w = static_cast<float>(
            0.5 - 0.5 * std::cos(M_PI * static_cast<double>(done + i + 1) / static_cast<double>(joinLength_ + 1)));
        const float* going = going_.data() + static_cast<size_t>(done + i) * c;
        for (size_t ch = 0; ch < c; ++ch) at[static_cast<size_t>(i) * c + ch] = at[static_cast<size_t>(i) * c + ch] * w + going[ch] * (1 - w);
      }
      joinLeft_ -= want;
    }
    filled += got;
    last = got < want;
  }
  if (last) ended = true;
  const int64_t len = source->LengthFrames();
  if (len >= 0 && (ended || posAccum_ > static_cast<double>(len))) posAccum_ = static_cast<double>(len);
  posFrames = static_cast<int64_t>(posAccum_);
  return filled;
}

// ---- TFeed ----

TFeed::TFeed(std::shared_ptr<TChannel> ch) : channel(std::move(ch)), seeks_(channel->seeks.load()) {
  buf_.resize(static_cast<size_t>(kChunkFrames) * channel->chans);
}

TFeed::~TFeed() = default;

bool TFeed::TakeSeek() {
  const uint32_t seeks = channel->seeks.load(std::memory_order_acquire);
  if (seeks == seeks_) return false;
  seeks_ = seeks;
  return true;
}

int64_t TFeed::ReadAhead() const { return resampler_ ? resampler_->InputAhead() : 0; }

int TFeed::MixInto(float* out, int frames, int outChans, int outRate) {
  TChannel& ch = *channel;
  const float vol = ch.volume.load(std::memory_order_relaxed);
  const float pan = ch.pan.load(std::memory_order_relaxed);
  const float gl = vol * (pan > 0 ? 1 - pan : 1.0f);
  const float gr = vol * (pan < 0 ? 1 + pan : 1.0f);
  if (ch.freq == outRate) {
    int done = 0;
    while (done < frames) {
      const int n = std::min(kChunkFrames, frames - done);
      const int got = ch.Read(buf_.data(), n);
      MixFrames(buf_.data(), ch.chans, out + static_cast<size_t>(done) * outChans, outChans, got, gl, gr);
      done += got;
      if (got < n) break;
    }
    return done;
  }
  if (!resampler_ || resampler_->OutRate() != outRate) {
    resampler_ = std::make_unique<TResampler>(ch.freq, outRate, ch.chans);
    converted_.resize(static_cast<size_t>(kChunkFrames) * ch.chans);
    TakeSeek();
  }
  // The channel was moved: what the converter holds belongs to the old position.
  if (TakeSeek()) resampler_->Reset();
  // Only what the conversion needs is read, so the channel's position stays
  // near that of the mixed sound (ReadAhead says how near).
  const TResampler::TFill fill = [&](float* in, int n) { return ch.Read(in, n); };
  int done = 0;
  while (done < frames) {
    const int n = std::min(kChunkFrames, frames - done);
    const int got = resampler_->Read(converted_.data(), n, fill);
    MixFrames(converted_.data(), ch.chans, out + static_cast<size_t>(done) * outChans, outChans, got, gl, gr);
    done += got;
    if (got < n) break;
  }
  return done;
}

// ---- TMixerStream ----

TMixerStream::TMixerStream(int freq_, int chans_, bool isFloat_, bool decode_)
    : TChannel(TKind::Mixer, freq_, chans_, isFloat_, decode_) {
  stalled = true;
}

TMixerStream::~TMixerStream() = default;

bool TMixerStream::MixRate(int rate, float* buf, int frames) {
  auto it = std::find_if(converters_.begin(), converters_.end(), [&](const auto& c) { return c->InRate() == rate; });
  if (it == converters_.end()) {
    converters_.push_back(std::make_unique<TResampler>(rate, freq, chans));
    it = converters_.end() - 1;
  }
  TResampler& converter = **it;
  // When every source was moved, what the converter holds belongs to the old
  // positions and goes. When only some were, it plays out: a restart would
  // put the others out of step with them by what it held of theirs.
  bool all = true, any = false;
  for (auto& src : sources) {
    if (src->channel->freq != rate || src->channel->freed) continue;
    const bool moved = src->TakeSeek();
    all = all && moved;
    any = any || moved;
  }
  if (any && all) converter.Reset();
  const TResampler::TFill fill = [&](float* in, int n) {
    std::fill(in, in + static_cast<size_t>(n) * chans, 0.0f);
    int most = 0;
    for (auto& src : sources)
      if (src->channel->freq == rate && !src->channel->freed) most = std::max(most, src->MixInto(in, n, chans, rate));
    return most;
  };
  converted_.resize(static_cast<size_t>(frames) * chans);
  const int sound = converter.Read(converted_.data(), frames, fill);
  for (size_t i = 0; i < converted_.size(); ++i) buf[i] += converted_[i];
  return sound > 0;
}

int TMixerStream::RenderLocked(float* buf, int frames) {
  std::fill(buf, buf + static_cast<size_t>(frames) * chans, 0.0f);
  bool active = false;
  rates_.clear();
  for (auto& src : sources) {
    const TChannel& ch = *src->channel;
    if (ch.freq != freq) {
      if (std::find(rates_.begin(), rates_.end(), ch.freq) == rates_.end()) rates_.push_back(ch.freq);
      continue;
    }
    if (ch.freed) continue;
    if (src->MixInto(buf, frames, chans, freq) > 0) active = true;
  }
  for (int rate : rates_)
    if (MixRate(rate, buf, frames)) active = true;
  int64_t held = 0;
  for (const auto& c : converters_) held = std::max(held, c->InputAhead() * freq / c->InRate());
  held_ = held;
  stalled = !active;
  posFrames.fetch_add(frames, std::memory_order_relaxed);
  return frames;
}

void TMixerStream::SeekLocked(int64_t frame) {
  TChannel::SeekLocked(frame);
  shownTaken_ = frame + held_;
}

int64_t TMixerStream::ShownTakenFrames() const {
  return pendingSeek.load() >= 0 ? ShownFrames() : shownTaken_.load();
}

void TMixerStream::Show() {
  // The mix first, then its sources: one who asks the mix and then a source
  // never finds the source ahead of the mix.
  shownTaken_ = posFrames.load() + held_;
  TChannel::Show();
  for (const auto& src : sources) src->channel->Show();
}

}  // namespace tvp::audio
