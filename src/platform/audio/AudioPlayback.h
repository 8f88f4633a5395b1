// Inside the audio library: the playback buffers of the channels that play on
// the output, the render thread that keeps them filled, and the pull with
// which the device takes the sound out of them.
//
// Every playing channel has a buffer of its own: stereo float frames at the
// output rate. The render thread decodes, stretches, runs the DSPs and mixes
// into it until it holds the configured buffer length (BASS_CONFIG_BUFFER);
// the device callback only adds the buffers up. Buffer and callback meet in
// atomic counters, so the callback never waits for a lock or a render.
//
// The render thread works in steps of at most one chunk, one channel at a
// time, round the channels, and renders without holding the list's lock: a
// start never waits for a render, and a stop or release waits for at most the
// step of its own channel that runs (after it, none of the channel's
// callbacks runs any more): while a caller waits for a channel, no step of it
// begins, so a channel that renders without a pause cannot keep the caller
// out. A channel whose buffer ran dry while it played (it renders slower than
// its sound plays) is noted in the sound libraries' log, told to the lag
// handler and rendered only when the others are topped up, so that it does
// not starve them. The thread renders at real-time priority where the system
// grants it; after a long run of steps it rests, so that a channel that
// cannot keep up does not hold a core.
//
// A stopped channel is rendered no more: its sound fades out over a few ms
// where it is heard, what it had buffered is dropped, and the channel goes back
// to where it was heard. A seek of the playing channel itself drops what it
// had buffered the same way; its release cuts it off at once.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioChannel.h"

namespace tvp::audio {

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
  // The next channel to render a step of, round the list; null when none needs one.
  TPlaying* NextStep(size_t& frames);
  // Frames that a step of `p` should render now; 0 when it needs none.
  size_t StepFrames(TPlaying& p);
  void RenderStep(TPlaying& p, size_t frames, std::unique_lock<std::mutex>& lock);
  // Takes a buffer from the callback; waits for a pull that may still read it.
  void Unslot(TPlaying& p);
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
  std::vector<float> scratch_;  // render thread
  std::thread thread_;
};

// Hands the pulls of the outputs to `playback` (nullptr: silence).
void SetPullTarget(TPlayback* playback);

}  // namespace tvp::audio
