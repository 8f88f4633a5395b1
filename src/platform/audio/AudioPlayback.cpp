// The playback buffers, the render thread and the device's pull.
#include "platform/audio/AudioPlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioLib.h"
#include "platform/audio/AudioReadAhead.h"
#include "platform/audio/AudioRegistry.h"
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
// The output is held within 12 dB above full scale.
constexpr float kLoudestOutput = 4.0f;
// Once the render thread has rendered for this long without a pause while its
// channels cost more than real time together (they cannot all keep up), it
// sleeps for a quarter of that run, at least a millisecond: at real-time
// priority it never takes more than four fifths of a core. Channels that
// could all play whole are never kept waiting.
constexpr auto kLongestRun = std::chrono::milliseconds(5);
constexpr auto kShortestRest = std::chrono::milliseconds(1);
// A step waits at most this long for what the files it reads have not yet
// read ahead; then silence stands for what is missing.
constexpr auto kReadWait = std::chrono::milliseconds(30);
// A buffer taken off waits this long at most for a pull that may read it,
// sleeping; a pull that does not end by then (its thread was ended in it)
// leaves the buffer kept for good.
constexpr auto kPullWait = std::chrono::milliseconds(500);
constexpr auto kPullWaitStep = std::chrono::microseconds(100);
// A channel that starts (or was moved) waits at most this long for the
// files about to play to have their first part read, so that it starts whole.
constexpr auto kStartWait = std::chrono::milliseconds(500);
// Where a file was read too slowly, the gaps of this long after it are its.
constexpr auto kLateBlame = std::chrono::seconds(1);
// The reporter looks for notes this often when the render does not wake it.
constexpr auto kReportPeriod = std::chrono::milliseconds(50);

std::atomic<TPlayback*> gPullTarget{nullptr};

std::mutex gLagMutex;
std::function<void(const TLag&)> gLagHandler;  // guarded by gLagMutex

std::atomic<uint64_t> gMissedFrames{0};
std::atomic<bool> gRealtime{false};  // the render thread started last got real-time scheduling
std::atomic<bool> gRefusalNoted{false};  // the log says that real-time scheduling was refused
std::atomic<TSchedulingRequest> gSchedulingRequest{&pthread_setschedparam};

thread_local bool tRenderThread = false;
thread_local std::chrono::steady_clock::time_point tReadDeadline{};
thread_local DWORD tLateFile = 0;
thread_local int64_t tLateFrames = 0;
thread_local bool tDeviceAsked = false;

// A gap that the render thread noted, for the reporter.
struct TLagNote {
  DWORD channel = 0;
  DWORD file = 0;  // ReadTooSlowly: the file stream
  TLagCause cause = TLagCause::CannotKeepUp;
  double cost = 0;      // the channel's time on the core per time of its sound
  uint64_t frames = 0;  // missed at the output, or played as silence
  bool realtime = false;
};

// The notes on their way from the render thread (the one writer) to the
// reporter (the one reader), without a lock; a note that finds it full is
// dropped (its channel was noted already many times over).
class TLagNotes {
 public:
  void Push(const TLagNote& note) {
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= notes_.size()) return;
    notes_[head % notes_.size()] = note;
    head_.store(head + 1, std::memory_order_release);
  }
  bool Pop(TLagNote& note) {
    const uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    note = notes_[tail % notes_.size()];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  bool Pending() const { return tail_.load(std::memory_order_acquire) != head_.load(std::memory_order_acquire); }

 private:
  std::array<TLagNote, 64> notes_{};
  std::atomic<uint32_t> head_{0}, tail_{0};
};
TLagNotes gLagNotes;

// The time that the calling thread has run on a core.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::string Cost(double cost) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", cost);
  return text;
}

// The log's line of a gap, and what the lag handler is told of it.
std::string LogLine(const TLagNote& note, const std::string& file) {
  const std::string channel = "channel " + std::to_string(note.channel);
  const std::string frames = std::to_string(note.frames);
  switch (note.cause) {
    case TLagCause::CannotKeepUp:
      return channel + " cannot keep up: rendering it takes " + Cost(note.cost) +
             " times as long as its sound plays, and " + frames + " frames were not ready for the output";
    case TLagCause::HeldUp:
      return channel + " missed " + frames + " frames of the output, although rendering it takes " + Cost(note.cost) +
             " of the time its sound plays: the render thread was held up" +
             (note.realtime ? "" : " (it runs at normal priority: real-time scheduling was refused)");
    case TLagCause::ReadTooSlowly:
      return channel + ": the file \"" + file + "\" could not be read in time, so " + frames +
             " frames of it played as silence";
  }
  return channel;
}

}  // namespace

bool RequestRealtime(pthread_t thread, int priority) {
  sched_param param{};
  param.sched_priority = std::min(priority, sched_get_priority_max(SCHED_FIFO));
  return gSchedulingRequest.load()(thread, SCHED_FIFO, &param) == 0;
}

void RaiseDeviceThread() {
  if (tDeviceAsked) return;
  tDeviceAsked = true;
  int policy = SCHED_OTHER;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR) &&
      param.sched_priority >= kDevicePriority)
    return;
  RequestRealtime(pthread_self(), kDevicePriority);
}

bool OnRenderThread() { return tRenderThread; }

std::chrono::steady_clock::time_point ReadDeadline() { return tReadDeadline; }

void NoteLateRead(DWORD file, int frames) {
  tLateFile = file;
  tLateFrames += frames;
}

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
  open_.store(false, std::memory_order_release);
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
  if (!open_.load(std::memory_order_acquire)) {
    // Not to be heard yet: the device gets silence, and none of it is missed.
    read_.store(r, std::memory_order_release);
    return done;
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
  // A new start: what it says of its gaps, it says again.
  void Started() {
    rendering = true;
    reported = heldUpNoted = lateNoted = false;
    since = std::chrono::steady_clock::now();
  }
  const std::shared_ptr<TChannel> channel;
  TFeed feed;           // render thread
  TPlayBuffer buffer;
  // The rest is guarded by renderMutex_.
  bool rendering = true;
  bool busy = false;     // a step of it renders outside the lock
  // A step's time on the core per time of its sound, smoothed; < 0 before
  // the first step. Waits (for a lock, a file, the system) do not count.
  double cost = -1;
  bool slow = false;     // it renders slower than it plays: its steps come after the others'
  bool reported = false; // that it cannot keep up is noted
  bool heldUpNoted = false;  // that its render was held up is noted
  bool lateNoted = false;    // that a file of it was read too slowly is noted
  bool dry = false;      // its last step gave nothing; it waits for the next round
  // When it was started or moved last.
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  std::atomic<uint32_t> seeks;  // the channel's seek count that the buffer follows
  int slot = -1;
};

TPlayback::TPlayback(int rate, const std::atomic<uint32_t>& bufferMs)
    : rate_(rate),
      fadeFrames_(static_cast<size_t>(rate) * kCutFadeMs / 1000),
      bufferMs_(bufferMs),
      scratch_(static_cast<size_t>(kChunkFrames) * 2) {
  thread_ = std::thread([this] {
    tRenderThread = true;
    Run();
  });
  pthread_setname_np(thread_.native_handle(), "tvp-render");
  const bool realtime = RequestRealtime(thread_.native_handle(), kRenderPriority);
  gRealtime = realtime;
  if (!realtime && !gRefusalNoted.exchange(true))
    tvp::sound::NoteSoundLibraryMessage(
        "audio", "real-time scheduling was refused: the sound is rendered at normal priority, where a busy computer "
                 "may interrupt it (a member of the group \"audio\" with an rtprio limit may have it)");
  reporter_ = std::thread([this] { Report(); });
  pthread_setname_np(reporter_.native_handle(), "tvp-report");
}

TPlayback::~TPlayback() {
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    reportStop_ = true;
  }
  reportWake_.notify_all();
  reporter_.join();
  for (auto& p : list_) Unslot(*p);
}

void TPlayback::Report() {
  std::unique_lock<std::mutex> lock(reportMutex_);
  for (bool last = false; !last;) {
    reportWake_.wait_for(lock, kReportPeriod, [this] { return reportStop_ || gLagNotes.Pending(); });
    last = reportStop_;
    lock.unlock();
    for (TLagNote note; gLagNotes.Pop(note);) {
      TLag lag;
      lag.channel = note.channel;
      lag.cause = note.cause;
      lag.realtime = note.realtime;
      if (note.cause == TLagCause::ReadTooSlowly)
        if (const auto file = FindChannel(note.file); file && file->kind == TKind::File)
          lag.file = static_cast<const TFileStream&>(*file).path();
      tvp::sound::NoteSoundLibraryMessage("audio", LogLine(note, lag.file));
      std::lock_guard<std::mutex> handler(gLagMutex);
      if (gLagHandler) gLagHandler(lag);
    }
    lock.lock();
  }
}

TPlayback::TPlaying* TPlayback::Find(const TChannel& ch) const {
  for (const auto& p : list_)
    if (p->channel.get() == &ch) return p.get();
  return nullptr;
}

bool TPlayback::Start(const std::shared_ptr<TChannel>& ch) {
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (TPlaying* p = Find(*ch)) {
      p->Started();
      woken_ = known = true;
    }
  }
  if (!known) {
    // The buffer of a channel that has none is made while the render goes
    // on; one that is not taken goes after the lock.
    const size_t capacity = static_cast<size_t>(static_cast<int64_t>(rate_) * (kMaxBufferMs + kSpareMs) / 1000);
    auto added = std::make_unique<TPlaying>(ch, capacity);
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (TPlaying* p = Find(*ch)) {
      p->Started();
    } else {
      auto free = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return s.load() == nullptr; });
      if (free == slots_.end()) return false;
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
  const bool unread = Unslot(**it);
  std::unique_ptr<TPlaying> gone;
  {
    std::lock_guard<std::mutex> shape(listMutex_);
    gone = std::move(*it);
    list_.erase(it);
  }
  if (!unread) stranded_.push_back(std::move(gone));
}

bool TPlayback::Unslot(TPlaying& p) {
  if (p.slot < 0) return true;
  slots_[static_cast<size_t>(p.slot)].store(nullptr);
  p.slot = -1;
  // A pull that began before the buffer left its slot may still read it. The
  // wait sleeps: on a real-time thread a spin would keep the device's thread
  // from ending its pull wherever that thread runs lower.
  const uint64_t at = pulls_.load();
  if (!(at & 1)) return true;
  const auto until = std::chrono::steady_clock::now() + kPullWait;
  while (pulls_.load() == at) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(kPullWaitStep);
  }
  return true;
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
  const size_t samples = static_cast<size_t>(frames) * 2;
  std::fill(out, out + samples, 0.0f);
  for (auto& slot : slots_)
    if (TPlaying* p = slot.load()) p->buffer.AddTo(out, static_cast<size_t>(frames), fadeFrames_);
  pulls_.fetch_add(1);
  // Whatever a callback made of the sound, the output gets numbers within a
  // safe range: what mixes it after the program is never poisoned.
  for (size_t i = 0; i < samples; ++i) {
    const float v = out[i];
    if (!(std::fabs(v) <= kLoudestOutput)) out[i] = std::isfinite(v) ? std::copysign(kLoudestOutput, v) : 0.0f;
  }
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
    p.since = std::chrono::steady_clock::now();
  }
  if (!p.rendering || ch.freed || ch.Ended()) {
    // What the device asked for past the channel's end was not missed; what
    // it has written plays out.
    p.buffer.TakeMissed();
    p.buffer.Open();
    return 0;
  }
  if (const uint64_t missed = p.buffer.TakeMissed(); missed > 0) {
    gMissedFrames.fetch_add(missed, std::memory_order_relaxed);
    NoteMissed(p, missed);
  }
  if (p.dry) return 0;
  // Nothing of it is heard yet: it starts once the files about to play have
  // their first part read (a late start, not a gap).
  if (!p.buffer.Live() && !FilesReadAhead() && std::chrono::steady_clock::now() - p.since < kStartWait) return 0;
  const size_t target = TargetFrames(p);
  const size_t buffered = p.buffer.Buffered();
  if (buffered + kMinRender > target) return 0;
  const size_t n = std::min({target - buffered, static_cast<size_t>(kChunkFrames), p.buffer.Room()});
  return n < kMinRender ? 0 : n;
}

void TPlayback::NoteMissed(TPlaying& p, uint64_t missed) {
  TLagNote note;
  note.channel = p.channel->handle;
  note.cost = std::max(0.0, p.cost);
  note.frames = missed;
  note.realtime = gRealtime.load();
  if (p.slow) {
    // Its own gap: it renders slower than it plays.
    if (p.reported) return;
    p.reported = true;
    note.cause = TLagCause::CannotKeepUp;
  } else {
    // It could have kept up. A channel that cannot (noted as such) or a file
    // read too slowly (noted with its file) held it up; else the render was
    // held up by the system or the program.
    const bool slowBeside = std::any_of(list_.begin(), list_.end(), [](const auto& o) { return o->slow && o->rendering; });
    if (slowBeside || p.heldUpNoted || std::chrono::steady_clock::now() - lateAt_ < kLateBlame) return;
    p.heldUpNoted = true;
    note.cause = TLagCause::HeldUp;
  }
  gLagNotes.Push(note);
  reportWake_.notify_one();
}

bool TPlayback::Overloaded() const {
  double sum = 0;
  for (const auto& p : list_)
    if (p->rendering && p->cost > 0) sum += p->cost;
  return sum >= 1.0;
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
  const auto cpuBefore = ThreadCpuTime();
  tReadDeadline = began + kReadWait;
  tLateFrames = 0;
  std::fill(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(frames * 2), 0.0f);
  const int got = p.feed.MixInto(scratch_.data(), static_cast<int>(frames), 2, rate_);
  const bool sound = ch.kind != TKind::Mixer || !ch.stalled.load();
  // What the rate conversion holds is not in the buffer yet.
  const int64_t endPos = std::max<int64_t>(0, ch.PositionFrames() - p.feed.ReadAhead());
  const double took = std::chrono::duration<double>(ThreadCpuTime() - cpuBefore).count();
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
  // A channel that starts is heard once its buffer holds two steps or its
  // target, so that a channel that costs nearly real time does not run dry
  // while its next step renders; one that ends sooner is heard at once.
  if (const size_t held = p.buffer.Buffered();
      !p.buffer.IsOpen() && (held >= 2 * static_cast<size_t>(kChunkFrames) || held + kMinRender > TargetFrames(p) ||
                             got < static_cast<int>(frames)))
    p.buffer.Open();
  if (tLateFrames > 0) {
    // A file of it was not read in time: the gap is the file's.
    lateAt_ = std::chrono::steady_clock::now();
    if (!p.lateNoted) {
      p.lateNoted = true;
      TLagNote note;
      note.channel = ch.handle;
      note.file = tLateFile;
      note.cause = TLagCause::ReadTooSlowly;
      note.frames = static_cast<uint64_t>(tLateFrames);
      note.realtime = gRealtime.load();
      gLagNotes.Push(note);
      reportWake_.notify_one();
    }
  }
  stepDone_.notify_all();
}

void TPlayback::Run() {
  std::unique_lock<std::mutex> lock(renderMutex_);
  auto runSince = std::chrono::steady_clock::now();
  while (!stop_) {
    size_t frames = 0;
    if (TPlaying* p = NextStep(frames)) {
      RenderStep(*p, frames, lock);
      if (const auto run = std::chrono::steady_clock::now() - runSince; run >= kLongestRun && Overloaded()) {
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
  gRefusalNoted = false;
}

void SetLagHandler(std::function<void(const TLag&)> handler) {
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
