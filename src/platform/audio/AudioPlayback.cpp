// The playback buffers, the render thread and the device's pull.
#include "platform/audio/AudioPlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioLib.h"
#include "platform/sound/SoundMessages.h"

namespace tvp::audio {
namespace {

// The longest buffer setting, and a little room beyond it.
constexpr int kMaxBufferMs = 5000;
constexpr int kSpareMs = 100;
// The render thread looks at the buffers this often, and tops one up once it
// has room for this many frames, so that each holds nearly the whole setting.
constexpr auto kTopUpPeriod = std::chrono::milliseconds(3);
constexpr size_t kMinRender = 128;
// Sound that stops or jumps fades out over this long.
constexpr int kCutFadeMs = 10;
// The render thread's real-time priority: above every normal thread, below
// the threads of the sound servers and devices that take the sound from it
// (JACK's lowest is 10) and below the MIDI player's.
constexpr int kRenderPriority = 5;
// Once the render thread has rendered for this long without a pause (a
// channel that cannot keep up would keep it busy), it sleeps for a quarter of
// that run, at least a millisecond: at real-time priority it never takes more
// than four fifths of a core.
constexpr auto kLongestRun = std::chrono::milliseconds(5);
constexpr auto kShortestRest = std::chrono::milliseconds(1);

std::atomic<TPlayback*> gPullTarget{nullptr};

std::mutex gLagMutex;
std::function<void(DWORD)> gLagHandler;  // guarded by gLagMutex

std::atomic<uint64_t> gMissedFrames{0};
std::atomic<bool> gRealtime{false};  // the render thread started last got real-time scheduling
std::atomic<TSchedulingRequest> gSchedulingRequest{&pthread_setschedparam};

// Asks for real-time scheduling for `thread`; true when granted. Refused (no
// right to it, a container's limit), the thread renders as it is.
bool AskForRealtime(pthread_t thread) {
  sched_param param{};
  param.sched_priority = std::min(kRenderPriority, sched_get_priority_max(SCHED_FIFO));
  return gSchedulingRequest.load()(thread, SCHED_FIFO, &param) == 0;
}

}  // namespace

// ---- TPlayBuffer ----

TPlayBuffer::TPlayBuffer(size_t capacityFrames) : data_(capacityFrames * 2, 0.0f), cap_(capacityFrames) {}

size_t TPlayBuffer::BufferedFrom(uint64_t written) const {
  const uint64_t played = std::max(read_.load(std::memory_order_acquire), dropTo_.load(std::memory_order_acquire));
  return written > played ? static_cast<size_t>(written - played) : 0;
}

size_t TPlayBuffer::Buffered() const { return BufferedFrom(written_.load(std::memory_order_acquire)); }

bool TPlayBuffer::Sounding() const { return BufferedFrom(soundEnd_.load(std::memory_order_acquire)) > 0; }

size_t TPlayBuffer::Room() const {
  // Dropped frames that the callback has not stepped over yet still take room:
  // it may be reading them.
  const uint64_t used = written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
  return used < cap_ ? cap_ - static_cast<size_t>(used) : 0;
}

void TPlayBuffer::Write(const float* frames, size_t n, int64_t endPos, bool sound) {
  const uint64_t w = written_.load(std::memory_order_relaxed);
  n = std::min(n, Room());
  for (size_t done = 0; done < n;) {
    const size_t at = static_cast<size_t>((w + done) % cap_);
    const size_t part = std::min(n - done, cap_ - at);
    std::copy_n(frames + done * 2, part * 2, data_.begin() + static_cast<std::ptrdiff_t>(at * 2));
    done += part;
  }
  seq_.fetch_add(1, std::memory_order_acq_rel);
  endPos_.store(endPos, std::memory_order_relaxed);
  written_.store(w + n, std::memory_order_release);
  if (sound) soundEnd_.store(w + n, std::memory_order_release);
  seq_.fetch_add(1, std::memory_order_release);
  if (n > 0) live_.store(true, std::memory_order_release);
}

void TPlayBuffer::Drop(int64_t pos) {
  seq_.fetch_add(1, std::memory_order_acq_rel);
  endPos_.store(pos, std::memory_order_relaxed);
  dropTo_.store(written_.load(std::memory_order_relaxed), std::memory_order_release);
  seq_.fetch_add(1, std::memory_order_release);
  live_.store(false, std::memory_order_release);
}

void TPlayBuffer::Add(float* out, uint64_t from, size_t n, float gain, float step) const {
  for (size_t done = 0; done < n;) {
    const size_t at = static_cast<size_t>((from + done) % cap_);
    const size_t part = std::min(n - done, cap_ - at);
    const float* in = data_.data() + at * 2;
    float* o = out + done * 2;
    for (size_t i = 0; i < part; ++i, gain += step) {
      o[2 * i] += in[2 * i] * gain;
      o[2 * i + 1] += in[2 * i + 1] * gain;
    }
    done += part;
  }
}

size_t TPlayBuffer::AddTo(float* out, size_t n, size_t fadeFrames) {
  uint64_t r = read_.load(std::memory_order_relaxed);
  size_t done = 0;
  const uint64_t drop = dropTo_.load(std::memory_order_acquire);
  if (drop > r) {
    // What plays is faded out over a few ms instead of cut off with a click,
    // over as many pulls as that takes; then the rest up to the drop is skipped.
    if (fadeLength_ == 0) {
      fadeLength_ = std::min<size_t>(fadeFrames, static_cast<size_t>(drop - r));
      fadeDone_ = 0;
    }
    if (fadeDone_ < fadeLength_) {
      const float step = -1.0f / static_cast<float>(fadeLength_);
      done = std::min(n, fadeLength_ - fadeDone_);
      Add(out, r, done, 1.0f + step * static_cast<float>(fadeDone_), step);
      fadeDone_ += done;
      r += done;
    }
    if (fadeDone_ < fadeLength_) {
      // The frames still to fade stay unplayed, so the render thread leaves them be.
      read_.store(r, std::memory_order_release);
      return done;
    }
    fadeLength_ = 0;
    r = drop;
  }
  const uint64_t w = written_.load(std::memory_order_acquire);
  const size_t m = std::min<size_t>(n - done, static_cast<size_t>(w - r));
  Add(out + done * 2, r, m, 1.0f, 0.0f);
  read_.store(r + m, std::memory_order_release);
  // Sound that was asked for and is not rendered yet; the render thread tells
  // an underrun from the channel's end.
  if (m < n - done && live_.load(std::memory_order_acquire))
    missed_.fetch_add(n - done - m, std::memory_order_relaxed);
  return done + m;
}

bool TPlayBuffer::Idle() const {
  const uint64_t r = read_.load(std::memory_order_acquire);
  return r >= dropTo_.load(std::memory_order_acquire) && r >= written_.load(std::memory_order_acquire);
}

void TPlayBuffer::Snapshot(int64_t& endPos, size_t& buffered) const {
  for (;;) {
    const uint32_t before = seq_.load(std::memory_order_acquire);
    const int64_t pos = endPos_.load(std::memory_order_relaxed);
    const uint64_t written = written_.load(std::memory_order_acquire);
    // Both values are read before the second look at the sequence.
    std::atomic_thread_fence(std::memory_order_acquire);
    const uint32_t after = seq_.load(std::memory_order_relaxed);
    if (before == after && (before & 1) == 0) {
      endPos = pos;
      buffered = BufferedFrom(written);
      return;
    }
    std::this_thread::yield();
  }
}

// ---- TPlayback ----

struct TPlayback::TPlaying {
  TPlaying(std::shared_ptr<TChannel> ch, size_t capacity)
      : channel(std::move(ch)), feed(channel), buffer(capacity), seeks(channel->seeks.load()) {
    buffer.Drop(channel->PositionFrames());
  }
  const std::shared_ptr<TChannel> channel;
  TFeed feed;           // render thread
  TPlayBuffer buffer;
  // The rest is guarded by renderMutex_.
  bool rendering = true;
  bool busy = false;     // a step of it renders outside the lock
  double cost = -1;      // a step's time per time of its sound, smoothed; < 0 before the first step
  bool slow = false;     // it renders slower than it plays: its steps come after the others'
  bool reported = false; // that it cannot keep up is in the log
  bool dry = false;      // its last step gave nothing; it waits for the next round
  std::atomic<uint32_t> seeks;  // the channel's seek count that the buffer follows
  int slot = -1;
};

TPlayback::TPlayback(int rate, const std::atomic<uint32_t>& bufferMs)
    : rate_(rate),
      fadeFrames_(static_cast<size_t>(rate) * kCutFadeMs / 1000),
      bufferMs_(bufferMs),
      scratch_(static_cast<size_t>(kChunkFrames) * 2) {
  thread_ = std::thread([this] { Run(); });
  pthread_setname_np(thread_.native_handle(), "tvp-render");
  gRealtime = AskForRealtime(thread_.native_handle());
}

TPlayback::~TPlayback() {
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (auto& p : list_) Unslot(*p);
}

TPlayback::TPlaying* TPlayback::Find(const TChannel& ch) const {
  for (const auto& p : list_)
    if (p->channel.get() == &ch) return p.get();
  return nullptr;
}

bool TPlayback::Start(const std::shared_ptr<TChannel>& ch) {
  const size_t capacity = static_cast<size_t>(static_cast<int64_t>(rate_) * (kMaxBufferMs + kSpareMs) / 1000);
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (TPlaying* p = Find(*ch)) {
      p->rendering = true;
    } else {
      auto free = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return s.load() == nullptr; });
      if (free == slots_.end()) return false;
      auto added = std::make_unique<TPlaying>(ch, capacity);
      added->slot = static_cast<int>(free - slots_.begin());
      free->store(added.get());
      std::lock_guard<std::mutex> shape(listMutex_);
      list_.push_back(std::move(added));
    }
    woken_ = true;
  }
  wake_.notify_all();
  return true;
}

void TPlayback::Stop(TChannel& ch) {
  std::unique_lock<std::mutex> lock(renderMutex_);
  WaitForStep(ch, lock);
  TPlaying* p = Find(ch);
  if (!p || !p->rendering) return;
  p->rendering = false;
  // The sound stops where it is heard (with a short fade), and the channel
  // goes back there, so that playing it again leaves nothing out.
  const int64_t heard = Heard(*p);
  p->buffer.Drop(heard);
  if (ch.CanSeek() && ch.AskedSeek() < 0) {
    ch.RequestSeek(heard);
    p->seeks = ch.seeks.load();
  }
}

void TPlayback::WaitForStep(const TChannel& ch, std::unique_lock<std::mutex>& lock) {
  // The render thread takes the lock first after a step and would begin the
  // channel's next one at once: a channel that cannot keep up would keep the
  // caller out for as long as it lags.
  held_.push_back(&ch);
  stepDone_.wait(lock, [&] {
    const TPlaying* p = Find(ch);
    return !p || !p->busy;
  });
  held_.erase(std::find(held_.begin(), held_.end(), &ch));
}

bool TPlayback::Held(const TChannel& ch) const {
  return std::find(held_.begin(), held_.end(), &ch) != held_.end();
}

void TPlayback::Hold(const TChannel& ch) {
  std::unique_lock<std::mutex> lock(renderMutex_);
  WaitForStep(ch, lock);
  held_.push_back(&ch);
}

void TPlayback::Unhold(const TChannel& ch) {
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    const auto it = std::find(held_.begin(), held_.end(), &ch);
    if (it != held_.end()) held_.erase(it);
    woken_ = true;
  }
  wake_.notify_all();
}

void TPlayback::Halt() {
  std::unique_lock<std::mutex> lock(renderMutex_);
  halted_ = true;
  stepDone_.wait(lock, [&] { return std::none_of(list_.begin(), list_.end(), [](const auto& p) { return p->busy; }); });
}

void TPlayback::Remove(const TChannel& ch) {
  std::unique_lock<std::mutex> lock(renderMutex_);
  WaitForStep(ch, lock);
  Erase(ch);
}

void TPlayback::Erase(const TChannel& ch) {
  auto it = std::find_if(list_.begin(), list_.end(), [&](const auto& p) { return p->channel.get() == &ch; });
  if (it == list_.end()) return;
  Unslot(**it);
  std::unique_ptr<TPlaying> gone;
  {
    std::lock_guard<std::mutex> shape(listMutex_);
    gone = std::move(*it);
    list_.erase(it);
  }
}

void TPlayback::Unslot(TPlaying& p) {
  if (p.slot < 0) return;
  slots_[static_cast<size_t>(p.slot)].store(nullptr);
  p.slot = -1;
  // A pull that began before the buffer left its slot may still read it.
  const uint64_t at = pulls_.load();
  if (at & 1)
    while (pulls_.load() == at) std::this_thread::yield();
}

bool TPlayback::Sounding(const TChannel& ch) const {
  std::lock_guard<std::mutex> shape(listMutex_);
  for (const auto& p : list_)
    if (p->channel.get() == &ch) return p->buffer.Sounding();
  return false;
}

int64_t TPlayback::Heard(const TPlaying& p) const {
  int64_t end = 0;
  size_t buffered = 0;
  p.buffer.Snapshot(end, buffered);
  const auto unheard = static_cast<int64_t>(std::llround(static_cast<double>(buffered) * p.channel->freq / rate_));
  return std::max<int64_t>(0, end - unheard);
}

bool TPlayback::HeardFrames(const TChannel& ch, int64_t& frames) const {
  std::lock_guard<std::mutex> shape(listMutex_);
  for (const auto& p : list_) {
    if (p->channel.get() != &ch) continue;
    // A seek that the render thread has not taken up yet: the channel stands there.
    if (p->seeks.load() != ch.seeks.load()) return false;
    frames = Heard(*p);
    return true;
  }
  return false;
}

void TPlayback::Pull(float* out, int frames) {
  pulls_.fetch_add(1);
  std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
  for (auto& slot : slots_)
    if (TPlaying* p = slot.load()) p->buffer.AddTo(out, static_cast<size_t>(frames), fadeFrames_);
  pulls_.fetch_add(1);
}

size_t TPlayback::TargetFrames(const TPlaying& p) const {
  const auto frames = static_cast<size_t>(static_cast<int64_t>(bufferMs_.load()) * rate_ / 1000);
  return std::min(frames, p.buffer.Capacity() - static_cast<size_t>(kChunkFrames));
}

size_t TPlayback::StepFrames(TPlaying& p) {
  TChannel& ch = *p.channel;
  const uint32_t seeks = ch.seeks.load(std::memory_order_acquire);
  if (seeks != p.seeks.load()) {
    // The channel itself was moved: what it buffered belongs to the old place.
    p.buffer.Drop(ch.PositionFrames());
    p.seeks = seeks;
  }
  if (!p.rendering || ch.freed || ch.Ended()) {
    // What the device asked for past the channel's end was not missed.
    p.buffer.TakeMissed();
    return 0;
  }
  const uint64_t missed = p.buffer.TakeMissed();
  if (missed > 0) gMissedFrames.fetch_add(missed, std::memory_order_relaxed);
  // A gap at the output is the fault of the channel only when it is slow:
  // else another channel held the thread up.
  if (missed > 0 && p.slow && !p.reported) {
    p.reported = true;
    char cost[32];
    std::snprintf(cost, sizeof cost, "%.2f", p.cost);
    tvp::sound::NoteSoundLibraryMessage("audio", "channel " + std::to_string(ch.handle) +
                                                     " cannot keep up: rendering it takes " + cost +
                                                     " times as long as its sound plays, and " +
                                                     std::to_string(missed) + " frames were not ready for the output");
    std::lock_guard<std::mutex> lag(gLagMutex);
    if (gLagHandler) gLagHandler(ch.handle);
  }
  if (p.dry) return 0;
  const size_t target = TargetFrames(p);
  const size_t buffered = p.buffer.Buffered();
  if (buffered + kMinRender > target) return 0;
  const size_t n = std::min({target - buffered, static_cast<size_t>(kChunkFrames), p.buffer.Room()});
  return n < kMinRender ? 0 : n;
}

TPlayback::TPlaying* TPlayback::NextStep(size_t& frames) {
  // Round the list from where the last step was; slow channels come only
  // when the others have what they need.
  if (halted_) return nullptr;
  const size_t count = list_.size();
  size_t slow = count, slowFrames = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = (next_ + i) % count;
    TPlaying& p = *list_[at];
    if (!held_.empty() && Held(*p.channel)) continue;
    const size_t n = StepFrames(p);
    if (n == 0) continue;
    if (!p.slow) {
      next_ = at + 1;
      frames = n;
      return &p;
    }
    if (slow == count) {
      slow = at;
      slowFrames = n;
    }
  }
  if (slow == count) return nullptr;
  next_ = slow + 1;
  frames = slowFrames;
  return list_[slow].get();
}

void TPlayback::RenderStep(TPlaying& p, size_t frames, std::unique_lock<std::mutex>& lock) {
  TChannel& ch = *p.channel;
  p.busy = true;
  lock.unlock();
  const auto began = std::chrono::steady_clock::now();
  std::fill(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(frames * 2), 0.0f);
  const int got = p.feed.MixInto(scratch_.data(), static_cast<int>(frames), 2, rate_);
  const bool sound = ch.kind != TKind::Mixer || !ch.stalled.load();
  // What the rate conversion holds is not in the buffer yet.
  const int64_t endPos = std::max<int64_t>(0, ch.PositionFrames() - p.feed.ReadAhead());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  lock.lock();
  p.busy = false;
  if (got > 0) {
    const double cost = took * rate_ / got;
    p.cost = p.cost < 0 ? cost : 0.75 * p.cost + 0.25 * cost;
    if (p.cost > 1.0) p.slow = true;
    if (p.cost < 0.8) p.slow = p.reported = false;
  }
  p.buffer.Write(scratch_.data(), static_cast<size_t>(got), endPos, sound);
  if (got == 0) p.dry = true;
  stepDone_.notify_all();
}

void TPlayback::Run() {
  std::unique_lock<std::mutex> lock(renderMutex_);
  auto runSince = std::chrono::steady_clock::now();
  while (!stop_) {
    size_t frames = 0;
    if (TPlaying* p = NextStep(frames)) {
      RenderStep(*p, frames, lock);
      if (const auto run = std::chrono::steady_clock::now() - runSince; run >= kLongestRun) {
        const auto rest = std::max<std::chrono::steady_clock::duration>(kShortestRest, run / 4);
        wake_.wait_for(lock, rest, [this] { return stop_; });
        runSince = std::chrono::steady_clock::now();
      }
      continue;
    }
    // Channels that are done and heard to the end leave the list.
    std::vector<const TChannel*> done;
    for (auto& p : list_) {
      const TChannel& ch = *p->channel;
      if ((!p->rendering || ch.freed || ch.Ended()) && p->buffer.Idle()) done.push_back(&ch);
      p->dry = false;
    }
    for (const TChannel* ch : done) Erase(*ch);
    wake_.wait_for(lock, kTopUpPeriod, [this] { return stop_ || woken_; });
    woken_ = false;
    runSince = std::chrono::steady_clock::now();
  }
}

void SetPullTarget(TPlayback* playback) { gPullTarget.store(playback); }

bool RenderThreadRealtime() { return gRealtime.load(); }

uint64_t MissedOutputFrames() { return gMissedFrames.load(); }

void SetSchedulingRequestForTests(TSchedulingRequest request) {
  gSchedulingRequest = request ? request : &pthread_setschedparam;
}

void SetLagHandler(std::function<void(DWORD channel)> handler) {
  std::lock_guard<std::mutex> lock(gLagMutex);
  gLagHandler = std::move(handler);
}

void PullOutput(float* out, int frames) {
  if (TPlayback* p = gPullTarget.load())
    p->Pull(out, frames);
  else
    std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
}

}  // namespace tvp::audio
