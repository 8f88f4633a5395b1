// The read-ahead of audio files and the library's reader thread.
#include "platform/audio/AudioReadAhead.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "platform/audio/AudioDecode.h"
#include "platform/audio/AudioPlayback.h"

namespace tvp::audio {
namespace {

constexpr int kAheadMs = 1500;
constexpr int kBehindMs = 500;
// A place that a seek asked for is decoded this far while another plays.
constexpr int kExpectMs = 500;
constexpr int kJobFrames = 4096;
// A read of a thread that reads the file itself takes at least this many
// frames, and those it was not asked for serve the reads that follow: a
// tempo stream's transposer asks for a few hundred at a time, and a read of
// the file for each cost half as much as transposing them.
constexpr int kDirectFrames = 4096;
// Below this much ahead of the render, a ring is topped up before any other work.
constexpr int kUrgentMs = 300;
// The reader looks for work this often when nobody wakes it.
constexpr auto kLookPeriod = std::chrono::milliseconds(5);
// After this long of reading without a pause it rests for a fifth of it, so
// that a file that is taken faster than it decodes cannot hold a core.
constexpr auto kLongestRun = std::chrono::milliseconds(20);
// The render looks again this often while it waits for the reader.
constexpr auto kWaitStep = std::chrono::microseconds(250);

// The files whose main ring holds less than their first part (kUrgentMs)
// from where they are to play.
std::atomic<int> gUnready{0};

}  // namespace

bool FilesReadAhead() { return gUnready.load(std::memory_order_acquire) == 0; }

// The one reader thread of the library, for every file that reads ahead.
class TReader {
 public:
  static TReader& Get() {
    // Never destroyed: a stream may still go while the program's statics go.
    static TReader* reader = new TReader;
    return *reader;
  }
  void Add(std::weak_ptr<TReadAhead> file) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back(std::move(file));
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { Loop(); });
      pthread_setname_np(thread_.native_handle(), "tvp-reader");
      RequestRealtime(thread_.native_handle(), kReaderPriority);
    }
  }
  // Wakes the reader; from any thread, the render's included (no lock taken).
  void Wake() {
    woken_.store(true, std::memory_order_release);
    wake_.notify_one();
  }

 private:
  void Loop() {
    std::vector<float> scratch;
    std::unique_lock<std::mutex> lock(mutex_);
    auto runSince = std::chrono::steady_clock::now();
    size_t next = 0;
    for (;;) {
      woken_.store(false, std::memory_order_relaxed);
      // Files whose stream is gone leave the list.
      std::erase_if(files_, [](const std::weak_ptr<TReadAhead>& f) { return f.expired(); });
      // The most urgent read of any file, else the next one round the files.
      std::shared_ptr<TReadAhead> chosen;
      TReadAhead::TJob job;
      size_t at = 0;
      for (size_t i = 0; i < files_.size(); ++i) {
        const size_t index = (next + i) % files_.size();
        std::shared_ptr<TReadAhead> file = files_[index].lock();
        if (!file) continue;
        TReadAhead::TJob candidate;
        {
          std::lock_guard<TInheritingMutex> state(file->mutex_);
          candidate = file->NextJob();
        }
        if (candidate.ring < 0 || (chosen && !(candidate.urgent && !job.urgent))) continue;
        chosen = std::move(file);
        job = candidate;
        at = index;
        if (job.urgent) break;
      }
      if (!chosen) {
        wake_.wait_for(lock, kLookPeriod, [this] { return woken_.load(std::memory_order_acquire); });
        runSince = std::chrono::steady_clock::now();
        continue;
      }
      next = (at + 1) % files_.size();
      lock.unlock();
      if (scratch.size() < static_cast<size_t>(job.frames * chosen->chans_))
        scratch.resize(static_cast<size_t>(job.frames * chosen->chans_));
      chosen->Run(job, scratch);
      // A stream freed during the read closes its file here.
      chosen.reset();
      if (const auto run = std::chrono::steady_clock::now() - runSince; run >= kLongestRun) {
        std::this_thread::sleep_for(run / 5);
        runSince = std::chrono::steady_clock::now();
      }
      lock.lock();
    }
  }

  std::mutex mutex_;  // files_; taken before a file's own mutex
  std::vector<std::weak_ptr<TReadAhead>> files_;
  std::condition_variable wake_;
  std::atomic<bool> woken_{false};
  std::thread thread_;
};

TInheritingMutex::TInheritingMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

TInheritingMutex::~TInheritingMutex() { pthread_mutex_destroy(&mutex_); }

TReadAhead::TReadAhead(std::unique_ptr<TDecoder> decoder, int rate, int chans)
    : decoder_(std::move(decoder)),
      chans_(chans),
      capacity_(static_cast<int64_t>(rate) * (kAheadMs + kBehindMs) / 1000),
      ahead_(static_cast<int64_t>(rate) * kAheadMs / 1000),
      expectAhead_(static_cast<int64_t>(rate) * kExpectMs / 1000),
      direct_(static_cast<size_t>(kDirectFrames) * static_cast<size_t>(chans)) {
  for (TRing& ring : rings_) ring.data.resize(static_cast<size_t>(capacity_ * chans_));
}

TReadAhead::~TReadAhead() {
  if (unready_) gUnready.fetch_sub(1);
}

void TReadAhead::Recount() {
  // The ring that plays, and a place that a seek asked for.
  const int64_t first = ahead_ * kUrgentMs / kAheadMs;
  const TRing& main = rings_[static_cast<size_t>(main_)];
  const TRing& spare = rings_[static_cast<size_t>(1 - main_)];
  const bool unready = following_ && ((!main.eof && main.end - taken_ < first) ||
                                      (expected_ && !spare.eof && spare.end - spare.begin < std::min(first, expectAhead_)));
  if (unready != unready_) gUnready.fetch_add(unready ? 1 : -1);
  unready_ = unready;
}

bool TReadAhead::PlaceDecoder(int64_t pos) {
  if (decoderAt_ == pos) return true;
  if (!decoder_->Seek(pos)) return false;
  decoderAt_ = pos;
  return true;
}

int TReadAhead::ReadDirect(int64_t pos, float* out, int frames) {
  std::lock_guard<std::mutex> lock(decoderMutex_);
  const auto c = static_cast<size_t>(chans_);
  int done = 0;
  while (done < frames) {
    const int64_t at = pos + done;
    if (at >= directBegin_ && at < directEnd_) {
      const int n = static_cast<int>(std::min<int64_t>(frames - done, directEnd_ - at));
      std::copy_n(direct_.data() + static_cast<size_t>(at - directBegin_) * c, static_cast<size_t>(n) * c,
                  out + static_cast<size_t>(done) * c);
      done += n;
      continue;
    }
    if (!PlaceDecoder(at)) break;
    BeforeFileRead();
    if (frames - done >= kDirectFrames) {
      const int got = decoder_->Read(out + static_cast<size_t>(done) * c, frames - done);
      decoderAt_ += got;
      done += got;
      break;
    }
    const int got = decoder_->Read(direct_.data(), kDirectFrames);
    decoderAt_ += got;
    directBegin_ = at;
    directEnd_ = at + got;
    if (got == 0) break;
  }
  return done;
}

void TReadAhead::Expect(int64_t pos) {
  bool first = false;
  {
    std::lock_guard<TInheritingMutex> state(mutex_);
    TRing& spare = rings_[static_cast<size_t>(1 - main_)];
    if (!following_) {
      following_ = first = true;
      rings_[static_cast<size_t>(main_)].Restart(pos);
      taken_ = pos;
    } else if (!Holds(rings_[static_cast<size_t>(main_)], pos) && !(expected_ && Holds(spare, pos))) {
      spare.Restart(pos);
      expected_ = true;
    }
    Recount();
  }
  if (first) TReader::Get().Add(weak_from_this());
  TReader::Get().Wake();
}

TReadAhead::TJob TReadAhead::NextJob() const {
  TJob job;
  if (!following_) return job;
  const TRing& main = rings_[static_cast<size_t>(main_)];
  const int64_t wanted = taken_ + ahead_ - main.end;
  const bool mainWants = !main.eof && wanted > 0;
  const bool urgent = mainWants && main.end - taken_ < ahead_ * kUrgentMs / kAheadMs;
  const TRing& spare = rings_[static_cast<size_t>(1 - main_)];
  const int64_t spareWanted = spare.begin + expectAhead_ - spare.end;
  if (!urgent && expected_ && !spare.eof && spareWanted > 0)
    return {1 - main_, spare.gen, spare.end, static_cast<int>(std::min<int64_t>(spareWanted, kJobFrames)), false};
  if (mainWants) return {main_, main.gen, main.end, static_cast<int>(std::min<int64_t>(wanted, kJobFrames)), urgent};
  return job;
}

void TReadAhead::Run(const TJob& job, std::vector<float>& scratch) {
  int got = 0;
  {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (PlaceDecoder(job.from)) {
      BeforeFileRead();
      got = decoder_->Read(scratch.data(), job.frames);
      decoderAt_ += got;
    }
  }
  std::lock_guard<TInheritingMutex> state(mutex_);
  TRing& ring = rings_[static_cast<size_t>(job.ring)];
  // The render moved on meanwhile: what was read belongs to a place left.
  if (ring.gen != job.gen || ring.end != job.from) return;
  CopyIn(ring, scratch.data(), got);
  if (got < job.frames) ring.eof = true;
  Recount();
}

bool TReadAhead::Holds(const TRing& ring, int64_t pos) const { return ring.begin <= pos && pos <= ring.end; }

void TReadAhead::CopyIn(TRing& ring, const float* in, int frames) {
  const auto c = static_cast<size_t>(chans_);
  for (int done = 0; done < frames;) {
    const int64_t slot = (ring.end + done) % capacity_;
    const int n = static_cast<int>(std::min<int64_t>(frames - done, capacity_ - slot));
    std::copy_n(in + static_cast<size_t>(done) * c, static_cast<size_t>(n) * c, ring.data.data() + slot * chans_);
    done += n;
  }
  ring.end += frames;
  ring.begin = std::max(ring.begin, ring.end - capacity_);
}

void TReadAhead::CopyOut(const TRing& ring, int64_t pos, float* out, int frames) const {
  const auto c = static_cast<size_t>(chans_);
  for (int done = 0; done < frames;) {
    const int64_t slot = (pos + done) % capacity_;
    const int n = static_cast<int>(std::min<int64_t>(frames - done, capacity_ - slot));
    std::copy_n(ring.data.data() + slot * chans_, static_cast<size_t>(n) * c, out + static_cast<size_t>(done) * c);
    done += n;
  }
}

int TReadAhead::TakeHeld(int64_t pos, float* out, int frames, bool& end) {
  if (!Holds(rings_[static_cast<size_t>(main_)], pos)) {
    TRing& spare = rings_[static_cast<size_t>(1 - main_)];
    if (expected_ && Holds(spare, pos)) {
      // The place that a seek asked for: its ring plays on, the other is free.
      main_ = 1 - main_;
      rings_[static_cast<size_t>(1 - main_)].Restart(0);
      expected_ = false;
    } else {
      rings_[static_cast<size_t>(main_)].Restart(pos);
    }
  }
  const TRing& main = rings_[static_cast<size_t>(main_)];
  const int n = static_cast<int>(std::min<int64_t>(frames, main.end - pos));
  CopyOut(main, pos, out, n);
  taken_ = pos + n;
  end = main.eof && taken_ == main.end;
  Recount();
  return n;
}

int TReadAhead::Take(int64_t pos, float* out, int frames, std::chrono::steady_clock::time_point deadline, int& late,
                     bool& end) {
  int given = 0;
  late = 0;
  end = false;
  bool first = false;
  for (;;) {
    {
      std::lock_guard<TInheritingMutex> state(mutex_);
      if (!following_) {
        following_ = first = true;
        rings_[static_cast<size_t>(main_)].Restart(pos);
        taken_ = pos;
      }
      given += TakeHeld(pos + given, out + static_cast<size_t>(given) * chans_, frames - given, end);
    }
    // A file read first by the render (no mix announced it) joins the reader;
    // that takes its lock, once.
    if (first) TReader::Get().Add(weak_from_this());
    first = false;
    if (given == frames || end || std::chrono::steady_clock::now() >= deadline) break;
    TReader::Get().Wake();
    std::this_thread::sleep_for(kWaitStep);
  }
  if (given < frames && !end) {
    // Not read in time: silence, and the reader goes on from after it.
    std::fill(out + static_cast<size_t>(given) * chans_, out + static_cast<size_t>(frames) * chans_, 0.0f);
    late = frames - given;
    std::lock_guard<TInheritingMutex> state(mutex_);
    taken_ = pos + frames;
    Recount();
    given = frames;
  }
  return given;
}

}  // namespace tvp::audio
