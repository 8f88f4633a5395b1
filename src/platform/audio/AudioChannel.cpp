// The channel kinds of the audio library and the feed that mixes them.
#include "platform/audio/AudioChannel.h"

#include "platform/audio/AudioDecode.h"
#include "platform/audio/AudioPlayback.h"
#include "platform/audio/AudioReadAhead.h"
#include "platform/audio/AudioResample.h"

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
  if (fed) Expect(PositionFrames());
}

int64_t TChannel::ShownFrames() const {
  const int64_t asked = AskedSeek();
  return asked >= 0 ? asked : shownFrames_.load();
}

void TChannel::RequestSeek(int64_t frame) {
  // `ended` stays for the render to clear when it carries the seek out: a
  // render that reaches the end meanwhile would overwrite a clearing here.
  seek_ = frame;
  seeks.fetch_add(1, std::memory_order_release);
  Expect(frame);
}

namespace {
constexpr int64_t Carried(int64_t frame) { return -2 - frame; }
}  // namespace

int64_t TChannel::AskedSeek() const {
  const int64_t s = seek_.load();
  return s >= 0 ? s : s == -1 ? -1 : Carried(s);
}

bool TChannel::ClaimSeek(int64_t& frame) {
  int64_t asked = seek_.load();
  while (asked >= 0)
    if (seek_.compare_exchange_weak(asked, Carried(asked))) {
      frame = asked;
      return true;
    }
  return false;
}

void TChannel::EndSeek(int64_t frame) {
  int64_t carried = Carried(frame);
  seek_.compare_exchange_strong(carried, -1);
}

void TChannel::MoveUnshown(int64_t frame) {
  std::lock_guard<std::mutex> lock(mutex);
  // Those who ask see where the channel is shown all along, as if a seek to
  // there were carried out; one asked for before is replaced by this move.
  const int64_t shown = ShownFrames();
  seek_ = Carried(shown);
  ended = false;
  SeekLocked(frame);
  shownFrames_ = shown;
  EndSeek(shown);
}

int64_t TChannel::PositionFrames() const {
  const int64_t asked = AskedSeek();
  return asked >= 0 ? asked : posFrames.load();
}

int TChannel::Read(float* buf, int frames) {
  std::lock_guard<std::mutex> lock(mutex);
  return ReadLocked(buf, frames);
}

int TChannel::ReadLocked(float* buf, int frames) {
  if (int64_t frame = 0; ClaimSeek(frame)) {
    // Not ended from before the seek stops counting as asked (see Ended).
    ended = false;
    SeekLocked(frame);
    EndSeek(frame);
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
      frames_(decoder->frames),
      exact_(decoder->exact),
      file_(std::make_shared<TReadAhead>(std::move(decoder), freq, chans)) {}

TFileStream::~TFileStream() = default;

DWORD TFileStream::ctype() const { return file_->Decoder().ctype; }
DWORD TFileStream::origres() const { return file_->Decoder().origres; }

void TFileStream::Expect(int64_t frame) { file_->Expect(std::clamp<int64_t>(frame, 0, frames_)); }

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
  const int64_t pos = posFrames.load(std::memory_order_relaxed);
  int want = frames;
  // An exact length is where the sound ends; an estimate is not.
  if (exact_) want = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(frames, frames_ - pos)));
  int got = 0;
  if (want > 0 && OnRenderThread()) {
    int late = 0;
    bool end = false;
    got = file_->Take(pos, buf, want, ReadDeadline(), late, end);
    if (late > 0) NoteLateRead(handle, late);
  } else if (want > 0) {
    got = file_->ReadDirect(pos, buf, want);
  }
  posFrames.fetch_add(got, std::memory_order_relaxed);
  if (got < frames) ended = true;
  return got;
}

void TFileStream::SeekLocked(int64_t frame) {
  // The file itself goes there with its next read.
  TChannel::SeekLocked(std::clamp<int64_t>(frame, 0, frames_));
}

// ---- TTempoStream ----

namespace {
std::atomic<uint64_t> gTempoSets{0};
}  // namespace

TTempoStream::TTempoStream(std::shared_ptr<TChannel> src, bool decode_, bool freeSource_)
    : TChannel(TKind::Tempo, src->freq, src->chans, src->isFloat, decode_),
      source(std::move(src)),
      freeSource(freeSource_),
      set_(std::make_shared<TStretchSet>(freq)) {
  posFrames = source->PositionFrames();
  TChannel::Show();
  set_->Add(this, posFrames.load());
}

TTempoStream::~TTempoStream() { set_->Remove(this); }

void TTempoStream::SetTempo(float percent) {
  tempo = percent;
  tempoSet = gTempoSets.fetch_add(1) + 1;
}

void TTempoStream::JoinSet(const std::shared_ptr<TStretchSet>& set) {
  std::lock_guard<std::mutex> lock(mutex);
  if (set == set_) return;
  set_->Remove(this);
  set_ = set;
  // A seek asked for and not yet carried out follows.
  set_->Add(this, posFrames.load());
}

void TTempoStream::LeaveSet() {
  if (Set()->HasOthers(this)) JoinSet(std::make_shared<TStretchSet>(freq));
}

std::shared_ptr<TStretchSet> TTempoStream::Set() {
  std::lock_guard<std::mutex> lock(mutex);
  return set_;
}

int64_t TTempoStream::Clamped(int64_t frame) const {
  const int64_t len = source->LengthFrames();
  return len >= 0 ? std::clamp<int64_t>(frame, 0, len) : std::max<int64_t>(frame, 0);
}

int64_t TTempoStream::TakeSeek(int64_t frame) {
  frame = Clamped(frame);
  ended = false;
  TChannel::SeekLocked(frame);
  return frame;
}

void TTempoStream::SeekLocked(int64_t frame) {
  frame = Clamped(frame);
  set_->Seek(this, frame);
  TChannel::SeekLocked(frame);
}

void TTempoStream::Show() {
  // The source is shown where the sound made of it has reached: what the set
  // holds of it is not sound yet.
  TChannel::Show();
  source->ShowAt(posFrames.load());
}

int TTempoStream::RenderLocked(float* buf, int frames) {
  if (ended) return 0;
  if (source->freed) {
    ended = true;
    return 0;
  }
  int64_t position = 0;
  const int got = set_->Render(this, buf, frames, position);
  if (got < frames) ended = true;
  const int64_t len = source->LengthFrames();
  if (len >= 0 && (ended || position > len)) position = len;
  posFrames = position;
  return got;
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
  converted_.reserve(static_cast<size_t>(kChunkFrames) * chans_);
}

TMixerStream::~TMixerStream() = default;

bool TMixerStream::HasConverter(int rate) const {
  return std::any_of(converters_.begin(), converters_.end(), [&](const auto& c) { return c->InRate() == rate; });
}

void TMixerStream::AddConverter(std::unique_ptr<TResampler>& converter) {
  if (HasConverter(converter->InRate())) return;
  converters_.push_back(std::move(converter));
  rates_.reserve(converters_.size());
}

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
  return AskedSeek() >= 0 ? ShownFrames() : shownTaken_.load();
}

void TMixerStream::Show() {
  // The mix first, then its sources: one who asks the mix and then a source
  // never finds the source ahead of the mix.
  shownTaken_ = posFrames.load() + held_;
  TChannel::Show();
  for (const auto& src : sources) src->channel->Show();
}

}  // namespace tvp::audio
