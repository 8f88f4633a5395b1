// Inside the audio library: the playback buffers of the channels that play on
// the output, the render thread that keeps them filled, and the pull with
// which the device takes the sound out of them.
//
// Every playing channel has a buffer of its own: stereo float frames at the
// output rate. The render thread takes the files' sound from their
// read-ahead (AudioReadAhead.h), stretches it, runs the DSPs and mixes into
// the buffer until it holds the configured buffer length (BASS_CONFIG_BUFFER);
// the device callback only adds the buffers up, and hears a channel that
// starts once its buffer has a cushion. Buffer and callback meet in atomic
// counters, so the callback never waits for a lock or a render.
//
// The render thread works in steps of at most one chunk, one channel at a
// time, round the channels, and renders without holding the list's lock: a
// start never waits for a render, and a stop or release waits for at most the
// step of its own channel that runs (after it, none of the channel's
// callbacks runs any more): while a caller waits for a channel, no step of it
// begins, so a channel that renders without a pause cannot keep the caller
// out. A channel that renders slower than its sound plays (its steps take
// more time on the core than their sound lasts) is rendered only when the
// others are topped up, so that it does not starve them. The frames that the
// device asks for and does not get are counted, and a gap is noted with its
// cause (a channel that cannot keep up, a render thread that was held up, a
// file that was read too slowly): the render thread only queues the note, a
// thread of normal priority writes it to the sound libraries' log and tells
// the lag handler. The thread renders at real-time priority where the system
// grants it; after a long run of steps it rests where its channels cost more
// than real time together, so that they cannot hold a core, and never where
// they could all play whole.
//
// A stopped channel is rendered no more: its sound fades out over a few ms
// where it is heard, what it had buffered is dropped, and the channel goes back
// to where it was heard. A seek of the playing channel itself drops what it
// had buffered the same way; its release cuts it off at once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioChannel.h"

namespace tvp::audio {

// The real-time priorities (SCHED_FIFO) of the library's threads: the threads
// that take the sound to a device (the no-sound thread, PortAudio's callback
// thread, the JACK client's process thread) above the render thread, which
// they must never wait for, and the reader of files below it. All are below
// a sound server's own threads (JACK's server runs at 10) and the MIDI
// player's (20).
constexpr int kReaderPriority = 3;
constexpr int kRenderPriority = 5;
constexpr int kDevicePriority = 6;
// Asks for real-time scheduling at `priority` for `thread` (through the
// tests' request where they set one); true when granted.
bool RequestRealtime(pthread_t thread, int priority);
// A device's own thread, each time it takes sound: raises itself to
// kDevicePriority where it runs lower and the system allows it. Only the
// first call of a thread asks.
void RaiseDeviceThread();
// The calling thread is the render thread of an output.
bool OnRenderThread();
// The render thread: how long the step that runs may wait for the
// read-ahead of a file.
std::chrono::steady_clock::time_point ReadDeadline();
// The render thread: the read-ahead of file stream `file` gave `frames`
// frames of silence in the step that runs, as it had not read them in time.
void NoteLateRead(DWORD file, int frames);

// One channel's playback buffer: a ring written by the render thread and read
// by the device callback.
class TPlayBuffer {
 public:
  explicit TPlayBuffer(size_t capacityFrames);
  size_t Capacity() const { return cap_; }

  // Render thread: frames written and not yet played, and the frames that fit.
  size_t Buffered() const;
  size_t Room() const;
  // Appends `n` frames; `endPos` is the channel's position (in its own
  // frames) right after them. `sound`: they are the channel's sound, not the
  // silence of a mixer whose sources have ended.
  void Write(const float* frames, size_t n, int64_t endPos, bool sound);
  // What is written so far is not played (what plays at the moment fades
  // out); the channel now stands at `pos`.
  void Drop(int64_t pos);

  // Device callback: adds up to `n` frames into `out`, with a fade of up to
  // `fadeFrames` (over as many calls as it takes) where a drop begins;
  // returns how many.
  size_t AddTo(float* out, size_t n, size_t fadeFrames);
  // The device has played or stepped over everything written.
  bool Idle() const;

  // Any thread: some of the channel's sound is still to be played.
  bool Sounding() const;
  // Something was written since the last drop.
  bool Live() const { return live_.load(std::memory_order_acquire); }
  // Render thread: what is written after a drop is heard only from now on,
  // so that a channel starts with a cushion against its next steps.
  void Open() { open_.store(true, std::memory_order_release); }
  bool IsOpen() const { return open_.load(std::memory_order_acquire); }

  // Any thread: the channel's position at the end of what is written and the
  // frames still unplayed, read as one.
  void Snapshot(int64_t& endPos, size_t& buffered) const;

  // Render thread: frames that the device asked for since the last call and
  // did not get, although the channel had sound written since its last drop.
  uint64_t TakeMissed() { return missed_.exchange(0, std::memory_order_acq_rel); }

 private:
  size_t BufferedFrom(uint64_t written) const;
  // Adds `n` frames from position `from` into `out` at a gain that starts at
  // `gain` and changes by `step` per frame.
  void Add(float* out, uint64_t from, size_t n, float gain, float step) const;
  std::vector<float> data_;
  const size_t cap_;
  std::atomic<uint32_t> seq_{0};  // odd while endPos_ and written_ change
  std::atomic<int64_t> endPos_{0};
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> dropTo_{0};
  std::atomic<uint64_t> soundEnd_{0};
  std::atomic<bool> live_{false};  // written to since the last drop
  std::atomic<bool> open_{false};  // what is written since the last drop is heard
  std::atomic<uint64_t> missed_{0};
  // Device callback only: the fade at a drop, in frames, and how much of it has played.
  size_t fadeLength_ = 0;
  size_t fadeDone_ = 0;
};

// The render side of an initialised output.
class TPlayback {
 public:
  // `bufferMs` is the library's buffer setting, read at every top-up.
  TPlayback(int rate, const std::atomic<uint32_t>& bufferMs);
  ~TPlayback();
  TPlayback(const TPlayback&) = delete;
  TPlayback& operator=(const TPlayback&) = delete;

  int Rate() const { return rate_; }
  // Starts rendering `ch`; a channel whose buffer still plays out keeps it.
  // False when too many channels play.
  bool Start(const std::shared_ptr<TChannel>& ch);
  // Renders `ch` no more; its sound fades out where it is heard, and the
  // channel goes back there. Waits for a step of it that runs.
  void Stop(TChannel& ch);
  // Takes `ch` off at once, with what it had buffered; waits for a step of it that runs.
  void Remove(const TChannel& ch);
  // Keeps the render thread off `ch` until as many Unhold calls: waits for a
  // step of it that runs, and none begins meanwhile. `ch` need not play.
  void Hold(const TChannel& ch);
  void Unhold(const TChannel& ch);
  // Renders nothing more; waits for the step that runs.
  void Halt();
  // The position (in the channel's frames) of what is heard of `ch`; false
  // when it has no buffer.
  bool HeardFrames(const TChannel& ch, int64_t& frames) const;
  // `ch` has sound in its buffer that is yet to be heard.
  bool Sounding(const TChannel& ch) const;
  // The device callback: `frames` stereo frames of everything playing.
  void Pull(float* out, int frames);

  static constexpr int kMaxPlaying = 64;

 private:
  struct TPlaying;
  void Run();
  // The reporter's thread: writes the gaps that the render noted to the log
  // and tells the lag handler.
  void Report();
  // The render thread: `p` missed `missed` frames of the output; notes why.
  void NoteMissed(TPlaying& p, uint64_t missed);
  // The channels that render cost more than real time together.
  bool Overloaded() const;
  // The next channel to render a step of, round the list; null when none needs one.
  TPlaying* NextStep(size_t& frames);
  // Frames that a step of `p` should render now; 0 when it needs none.
  size_t StepFrames(TPlaying& p);
  void RenderStep(TPlaying& p, size_t frames, std::unique_lock<std::mutex>& lock);
  // Takes a buffer from the callback; waits for a pull that may still read
  // it, and says whether it ended (else the buffer must be kept).
  bool Unslot(TPlaying& p);
  // Waits until no step of `ch` runs; none begins while it waits.
  void WaitForStep(const TChannel& ch, std::unique_lock<std::mutex>& lock);
  bool Held(const TChannel& ch) const;
  void Erase(const TChannel& ch);
  TPlaying* Find(const TChannel& ch) const;
  int64_t Heard(const TPlaying& p) const;
  size_t TargetFrames(const TPlaying& p) const;

  const int rate_;
  const size_t fadeFrames_;
  const std::atomic<uint32_t>& bufferMs_;
  // The list of playing channels and their render state; never held while a
  // step renders.
  std::mutex renderMutex_;
  // The list's shape, for position reads.
  mutable std::mutex listMutex_;
  std::vector<std::unique_ptr<TPlaying>> list_;
  std::array<std::atomic<TPlaying*>, kMaxPlaying> slots_{};
  std::atomic<uint64_t> pulls_{0};  // odd while a pull runs
  std::condition_variable wake_;
  std::condition_variable stepDone_;  // a step has ended
  bool woken_ = false;  // guarded by renderMutex_
  bool stop_ = false;   // guarded by renderMutex_
  bool halted_ = false;  // guarded by renderMutex_: no step begins any more
  // Guarded by renderMutex_: channels that callers wait for (a channel once for
  // each caller); no step of them begins.
  std::vector<const TChannel*> held_;
  size_t next_ = 0;     // guarded by renderMutex_: where the round goes on
  // Guarded by renderMutex_: when a file was last read too slowly, and the
  // buffers that a pull that never ended may still read.
  std::chrono::steady_clock::time_point lateAt_{};
  std::vector<std::unique_ptr<TPlaying>> stranded_;
  std::vector<float> scratch_;  // render thread
  std::thread thread_;
  std::mutex reportMutex_;
  std::condition_variable reportWake_;
  bool reportStop_ = false;  // guarded by reportMutex_
  std::thread reporter_;
};

// Hands the pulls of the outputs to `playback` (nullptr: silence).
void SetPullTarget(TPlayback* playback);

}  // namespace tvp::audio
