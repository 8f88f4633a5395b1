// Inside the audio library: the decoded sound of a file ahead of where it is
// played. The library's reader thread reads and decodes every file that a
// mix, a tempo stream or the output takes, a second and a half ahead of the
// render, so that the render thread never waits for a disk or a USB stick:
// it only copies what is decoded. The reader keeps half a second behind what
// was taken, for the small steps back of the tempo streams, and decodes a
// place that a seek asked for into a ring of its own while the sound before
// it plays on, so that the seek finds its sound ready too.
//
// Where the reader has not got to a place yet (a file that stalls for longer
// than its read-ahead, a jump to a place that nobody asked for beforehand),
// the render waits for it a little, then plays silence for what is missing
// and goes on: the stems of a set stay in step, and the silence is reported
// as the file's.
//
// The render thread never touches the decoder. The other threads that pull a
// decode channel (a tempo detection, a test) read the file themselves.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tvp::audio {

class TDecoder;

// Every file that is about to play has its first part read: none was just
// taken into a mix, started or moved to a place that the reader has not yet
// got to. A channel that starts waits for that a little, so that it starts
// whole rather than with silence.
bool FilesReadAhead();

// A mutex that lends its holder the priority of a real-time thread that waits
// for it, so that a thread of normal priority that is put aside while it holds
// the lock does not keep the render waiting.
class TInheritingMutex {
 public:
  TInheritingMutex();
  ~TInheritingMutex();
  TInheritingMutex(const TInheritingMutex&) = delete;
  TInheritingMutex& operator=(const TInheritingMutex&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

// Owned through a shared pointer: the reader holds one while it reads the
// file, so that a stream freed meanwhile never waits for a stalled read; the
// last one to let go closes the file.
class TReadAhead : public std::enable_shared_from_this<TReadAhead> {
 public:
  TReadAhead(std::unique_ptr<TDecoder> decoder, int rate, int chans);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  const TDecoder& Decoder() const { return *decoder_; }

  // Any thread but the render: up to `frames` frames from file frame `pos`,
  // read from the file; fewer only at its end (or where it cannot be read).
  int ReadDirect(int64_t pos, float* out, int frames);

  // Any thread: the file is likely to play from `pos` on (it was taken into
  // a mix, or a seek asked for that frame): the reader decodes from there.
  void Expect(int64_t pos);

  // The render: up to `frames` frames from file frame `pos`, as far as the
  // reader has decoded them, waiting for it at most until `deadline`; frames
  // not decoded by then are silence (counted in `late`). `end`: the file
  // ends with the frames given. Returns the frames given.
  int Take(int64_t pos, float* out, int frames, std::chrono::steady_clock::time_point deadline, int& late,
           bool& end);

 private:
  friend class TReader;
  // The decoded frames [begin, end) of the file, at slot frame % capacity.
  struct TRing {
    std::vector<float> data;
    int64_t begin = 0, end = 0;
    bool eof = false;    // the file ends at `end`
    uint32_t gen = 0;    // counts the restarts; a read for an older one is dropped
    void Restart(int64_t at) {
      begin = end = at;
      eof = false;
      ++gen;
    }
  };
  // A read that the reader has to do: `frames` frames at `from` into ring `ring` of generation `gen`.
  struct TJob {
    int ring = -1;
    uint32_t gen = 0;
    int64_t from = 0;
    int frames = 0;
    bool urgent = false;
  };
  // Guarded by mutex_: the read the reader should do next; ring -1 for none.
  TJob NextJob() const;
  // The reader: does `job` (the file read outside mutex_).
  void Run(const TJob& job, std::vector<float>& scratch);
  // Takes what ring `main_` holds from `pos` on (mutex_ held); false where it
  // holds nothing there and the reader must first get to `pos`.
  int TakeHeld(int64_t pos, float* out, int frames, bool& end);
  bool Holds(const TRing& ring, int64_t pos) const;
  void CopyOut(const TRing& ring, int64_t pos, float* out, int frames) const;
  void CopyIn(TRing& ring, const float* in, int frames);
  // The decoder at `pos` (decoderMutex_ held); false where it cannot go there.
  bool PlaceDecoder(int64_t pos);
  // Counts the file among those not read far enough yet, or takes it out (mutex_ held).
  void Recount();

  const std::unique_ptr<TDecoder> decoder_;
  const int chans_;
  const int64_t capacity_;  // frames per ring
  const int64_t ahead_;     // frames decoded ahead of the render
  const int64_t expectAhead_;  // of a place asked for, while another plays

  std::mutex decoderMutex_;  // the decoder, decoderAt_ and direct_ (never the render's)
  int64_t decoderAt_ = 0;
  // The file frames [directBegin_, directEnd_) that ReadDirect read last.
  std::vector<float> direct_;
  int64_t directBegin_ = 0, directEnd_ = 0;

  mutable TInheritingMutex mutex_;  // guards what follows; never held for a file read
  std::array<TRing, 2> rings_;
  int main_ = 0;            // the ring that the render takes from
  bool expected_ = false;   // the spare ring is decoded from a place asked for
  bool following_ = false;  // the reader decodes ahead of the render
  int64_t taken_ = 0;       // the frame after what the render took last
  bool unready_ = false;    // counted in FilesReadAhead
};

}  // namespace tvp::audio
