// The time-stretch and pitch shift of the tempo streams of a set.
#include "platform/audio/AudioStretch.h"

#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/audio/AudioChannel.h"
#include "platform/sound/SoundMessages.h"

namespace tvp::audio {
namespace {

// Frames of its file (or of its transposed sound) that a stream holds.
constexpr int64_t kHeldFrames = int64_t{1} << 16;
// Output frames whose set frame is remembered: more than a stream may hold
// of its sound before it is asked for.
constexpr int64_t kHistoryFrames = int64_t{1} << 15;
constexpr int64_t kQueueLimit = 16384;
constexpr int kOverlapMs = 8;
constexpr int kFillFrames = 2048;
constexpr int kTransposeFrames = 256;
// A stream whose next frames lie further ahead of what it holds than this is
// moved there rather than made to read (or transpose) what lies between: at a
// tempo far above the file's, or transposed far down, most of its sound is
// never heard, and making it all would cost many times real time.
constexpr int64_t kSkipFrames = 8192;
// The attacks of a transposed stream are found in blocks of this many
// frames, each against the loudest of the blocks before it: an attack has
// kAttackRise times as much energy. Transposed further than kAnchorRatio, a
// stream is not anchored on its attacks.
constexpr int kAttackBlock = 64;
constexpr int kAttackBefore = 8;
constexpr double kAttackRise = 6.0;
constexpr double kAnchorRatio = 2.0;
// After an attack, the stretched sound plays on without a join for this long.
constexpr int kHoldMs = 250;
// Attacks are planned for between half and twice the file's tempo.
constexpr double kPlanTempo = 2.0;

// A rate converter that transposes: `ratio` file frames per frame of its sound.
//
// libsoxr's frame n stands for the (n x ratio)-th file frame that it took,
// for as long as it lives; the converter is never cleared (libsoxr's clear
// frees it and designs it anew), so that it can be started anew in the
// render: what it still holds of the sound before comes out first (Lag,
// Settle). It is always asked for a whole stage of frames: asked for fewer,
// libsoxr takes more of the file than they need and holds the rest, which
// piles up as long as it plays.
class TTransposer {
 public:
  // Transposed far down, a frame of the file makes many of the sound: it is
  // read in fewer frames at a time, so that a skip (kSkipFrames) drops little.
  TTransposer(double ratio_, int chans)
      : ratio(ratio_),
        chans_(chans),
        chunk_(static_cast<size_t>(std::clamp<long>(std::lround(kTransposeFrames * ratio_), 32, kTransposeFrames))),
        in_(chunk_ * static_cast<size_t>(chans)),
        stage_(static_cast<size_t>(kFillFrames) * static_cast<size_t>(chans)) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(ratio, 1.0, static_cast<unsigned>(chans), &error, &io, &quality, &runtime);
    if (!soxr_ || error) {
      tvp::sound::NoteSoundLibraryMessage("audio", std::string("no transposition: ") + soxr_strerror(error));
      if (soxr_) soxr_delete(soxr_);
      soxr_ = nullptr;
      return;
    }
    // libsoxr's buffers grow as they fill, each time by what they lack: they
    // are filled once here with more than the render ever gives at once, so
    // that the render finds them grown.
    constexpr size_t kPrimeFrames = 4096;
    const std::vector<float> silence(kPrimeFrames * static_cast<size_t>(chans));
    std::vector<float> out((static_cast<size_t>(std::ceil(kPrimeFrames / ratio)) + kFillFrames) * static_cast<size_t>(chans));
    size_t used = 0, made = 0;
    soxr_process(soxr_, silence.data(), kPrimeFrames, &used, out.data(), out.size() / static_cast<size_t>(chans), &made);
    fed_ += static_cast<int64_t>(used);
    made_ += static_cast<int64_t>(made);
    Produce(out.data(), kFillFrames, [&](float* in, int frames) { std::fill_n(in, static_cast<size_t>(frames) * chans, 0.0f); });
    Restart();
  }
  ~TTransposer() {
    if (soxr_) soxr_delete(soxr_);
  }
  TTransposer(const TTransposer&) = delete;
  TTransposer& operator=(const TTransposer&) = delete;

  const double ratio;

  // Writes `frames` frames of the transposed sound, taking the file from `fill`.
  template <typename F>
  void Produce(float* out, int frames, F&& fill) {
    const auto c = static_cast<size_t>(chans_);
    size_t done = 0;
    while (soxr_ && done < static_cast<size_t>(frames)) {
      if (given_ < staged_) {
        const size_t n = std::min(staged_ - given_, static_cast<size_t>(frames) - done);
        std::copy_n(stage_.data() + given_ * c, n * c, out + done * c);
        given_ += n;
        done += n;
        made_ += static_cast<int64_t>(n);
        continue;
      }
      if (left_ == 0) {
        fill(in_.data(), static_cast<int>(chunk_));
        at_ = 0;
        left_ = chunk_;
      }
      size_t used = 0, made = 0;
      const soxr_error_t error =
          soxr_process(soxr_, in_.data() + at_ * c, left_, &used, stage_.data(), static_cast<size_t>(kFillFrames), &made);
      if (error || (used == 0 && made == 0)) break;
      at_ += used;
      left_ -= used;
      fed_ += static_cast<int64_t>(used);
      given_ = 0;
      staged_ = made;
    }
    std::fill(out + done * c, out + static_cast<size_t>(frames) * c, 0.0f);
  }

  // Ready for a sound that starts anew: what it was given and has not taken
  // is dropped, what it holds comes out first.
  void Restart() { at_ = left_ = 0; }
  // File frames that it has taken and not given out: its next frame stands
  // for the file frame this many before the next that it takes.
  double Lag() const { return static_cast<double>(fed_) - static_cast<double>(made_) * ratio; }
  // File frames that it takes after a restart before what it gives holds
  // nothing more of the sound before: the reach of its filter (measured, at
  // the high quality, below 100 and 90 x ratio).
  double Settle() const { return 128.0 * std::max(1.0, ratio); }

 private:
  soxr_t soxr_ = nullptr;
  const int chans_;
  const size_t chunk_;
  std::vector<float> in_;
  size_t at_ = 0, left_ = 0;
  std::vector<float> stage_;  // frames made, from `given_` on not yet given
  size_t given_ = 0, staged_ = 0;
  int64_t fed_ = 0, made_ = 0;  // file frames taken and frames given since it was made
};

std::atomic<int64_t> gMadeInRender{0};

// Frames of a transposed sound made before those that a skip moves to, so
// that the converter's filter has the file before them.
int64_t Preroll(double ratio) { return static_cast<int64_t>(std::ceil((64 + 16 * ratio) / ratio)); }

double RatioOf(float semitones) { return semitones == 0.0f ? 1.0 : std::exp2(static_cast<double>(semitones) / 12.0); }

// The sum of a[k] x b[k] over `n` frames, in eight lanes the compiler can vectorise.
double Dot(const float* a, const float* b, int n) {
  float part[8] = {};
  int k = 0;
  for (; k + 8 <= n; k += 8)
    for (int l = 0; l < 8; ++l) part[l] += a[k + l] * b[k + l];
  double sum = 0;
  for (; k < n; ++k) sum += static_cast<double>(a[k]) * b[k];
  for (float p : part) sum += p;
  return sum;
}


}  // namespace

struct TStretchSet::TMember {
  TTempoStream* stream = nullptr;
  std::shared_ptr<TChannel> source;
  int chans = 1;
  int64_t offset = 0;  // file frame = set frame + offset
  int64_t taken = 0;   // the output frame that the stream is given next
  std::vector<float> queue;  // its sound made and not yet given, from frame `queueAt` on
  int64_t queueAt = 0;
  bool done = false;   // its file has ended where the map stands
  bool fresh = true;   // placed, and nothing of it made since
  // Held frame k stands for file frame origin + k x ratio; at ratio 1 for file frame k.
  double ratio = 1;
  double origin = 0;
  std::vector<float> held;
  int64_t heldBegin = 0, heldEnd = 0;
  // The first held frame of the file alone (after a restart the converter
  // gives its sound before and settles first).
  int64_t heldClean = 0;
  // Transposed: the held frame of the attack that its last segment was cut around.
  int64_t attack = INT64_MIN;
  std::unique_ptr<TTransposer> transposer;
  // Another converter, made ready off the render for a key that was set
  // (its design takes a while), or the one last used.
  std::unique_ptr<TTransposer> spare;
  int64_t fileNext = 0;  // the file frame read next
  bool fileDone = false;
  int64_t fileEnd = INT64_MAX;
  // Raw: the held frames from `at` on, one by one; else the segment that
  // plays, which starts at held frame `at`.
  bool raw = true;
  int64_t at = 0;
  // What the sound before would have gone on with, and how far it has faded out.
  std::vector<float> tail;
  int64_t tailFrom = 0;
  int fadeLength = 0, fadeDone = 0;
  // At a segment boundary: it played its file as it is, it changed its key.
  bool wasRaw = false, changed = false;

  int64_t Queued() const { return static_cast<int64_t>(queue.size()) / chans - queueAt; }

  void Hold(const float* in, int frames) {
    const auto c = static_cast<size_t>(chans);
    for (int k = 0; k < frames;) {
      const int64_t slot = heldEnd & (kHeldFrames - 1);
      const int n = static_cast<int>(std::min<int64_t>(frames - k, kHeldFrames - slot));
      std::copy_n(in + static_cast<size_t>(k) * c, static_cast<size_t>(n) * c, held.data() + static_cast<size_t>(slot) * c);
      k += n;
      heldEnd += n;
    }
    heldBegin = std::max(heldBegin, heldEnd - kHeldFrames);
  }

  // Held frames [from, from + frames) into `out`; frames not held are silence.
  void Copy(int64_t from, int frames, float* out) const {
    const auto c = static_cast<size_t>(chans);
    for (int k = 0; k < frames;) {
      const int64_t f = from + k;
      if (f < heldBegin || f >= heldEnd) {
        const int64_t stop = f < heldBegin ? std::min(from + frames, heldBegin) : from + frames;
        std::fill_n(out + static_cast<size_t>(k) * c, static_cast<size_t>(stop - f) * c, 0.0f);
        k += static_cast<int>(stop - f);
        continue;
      }
      const int64_t slot = f & (kHeldFrames - 1);
      const int n = static_cast<int>(std::min<int64_t>({frames - k, heldEnd - f, kHeldFrames - slot}));
      std::copy_n(held.data() + static_cast<size_t>(slot) * c, static_cast<size_t>(n) * c, out + static_cast<size_t>(k) * c);
      k += n;
    }
  }

  void StartFade(int frames) {
    fadeLength = frames;
    fadeDone = 0;
  }
};

TStretchSet::TStretchSet(int freq_) : freq(freq_), history_(static_cast<size_t>(kHistoryFrames)) {
  // The scratch of the search at its largest, so that the render does not
  // allocate (see Search and ShapeFor).
  const auto reach = static_cast<size_t>(freq / 100 + 1);
  const auto span = 2 * reach + 2 + static_cast<size_t>(freq * kOverlapMs / 1000);
  corr_.reserve(2 * reach + 1);
  norm_.reserve(2 * reach + 1);
  guide_.reserve(span);
  groupNorm_.reserve(span + 1);
  scratch_.reserve(span * kMaxChannels);
  wanted_.reserve(static_cast<size_t>(freq * kOverlapMs / 1000));
  energy_.reserve(static_cast<size_t>(kHeldFrames / 2 / kAttackBlock + 2));
  fill_.resize(static_cast<size_t>(kFillFrames) * kMaxChannels);
}

TStretchSet::~TStretchSet() = default;

TStretchSet::TShape TStretchSet::ShapeFor(double tempo, int freq) {
  // Longer segments where the tempo is slow, shorter where it is fast, as
  // overlap-add stretching does best.
  const double lengthMs = std::clamp(106.67 - 33.33 * tempo, 40.0, 90.0);
  const double searchMs = std::clamp(21.67 - 3.33 * tempo, 15.0, 20.0);
  TShape s;
  s.overlap = freq * kOverlapMs / 1000;
  s.length = std::max(3 * s.overlap, static_cast<int>(std::lround(lengthMs * freq / 1000)));
  s.hop = s.length - s.overlap;
  s.reach = static_cast<int>(std::lround(searchMs * freq / 2000));
  return s;
}

TStretchSet::TMember* TStretchSet::Find(const TTempoStream* stream) {
  for (auto& m : members_)
    if (m->stream == stream) return m.get();
  return nullptr;
}

void TStretchSet::Add(TTempoStream* stream, int64_t frame) {
  // Made before the lock, so that the render never waits for an allocation.
  auto m = std::make_unique<TMember>();
  m->stream = stream;
  m->source = stream->source;
  m->chans = stream->chans;
  m->held.resize(static_cast<size_t>(kHeldFrames) * m->chans);
  // As much as the stream's share may come to before it is asked for (Render).
  m->queue.reserve(static_cast<size_t>(2 * kQueueLimit + kChunkFrames) * m->chans);
  m->tail.resize(static_cast<size_t>(freq * kOverlapMs / 1000) * m->chans);
  if (const double ratio = RatioOf(stream->pitch.load()); ratio != 1)
    m->spare = std::make_unique<TTransposer>(ratio, m->chans);
  std::lock_guard<std::mutex> lock(mutex_);
  Place(*m, frame);
  members_.push_back(std::move(m));
  // The search's room for every stream.
  group_.reserve(members_.size());
  seen_.reserve(members_.size());
}

int64_t TStretchSet::ConvertersMadeInRender() { return gMadeInRender.load(); }

void TStretchSet::Offer(TTempoStream* stream, float semitones) {
  const double ratio = RatioOf(semitones);
  if (ratio == 1) return;
  int chans = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const TMember* m = Find(stream);
    if (!m || (m->transposer && m->transposer->ratio == ratio) || (m->spare && m->spare->ratio == ratio)) return;
    chans = m->chans;
  }
  auto made = std::make_unique<TTransposer>(ratio, chans);
  std::lock_guard<std::mutex> lock(mutex_);
  if (TMember* m = Find(stream)) std::swap(m->spare, made);
  // `made`, the spare it replaced, goes after the lock.
}

void TStretchSet::Remove(TTempoStream* stream) {
  std::unique_ptr<TMember> gone;  // freed after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m->stream == stream; });
  if (it == members_.end()) return;
  gone = std::move(*it);
  members_.erase(it);
}

bool TStretchSet::HasOthers(const TTempoStream* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(members_.begin(), members_.end(), [&](const auto& m) { return m->stream != stream; });
}

void TStretchSet::Seek(TTempoStream* stream, int64_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (TMember* m = Find(stream)) Place(*m, frame);
}

int64_t TStretchSet::SetFrameOf(int64_t outputFrame) const {
  if (outputFrame >= produced_) return setNow_;
  return history_[static_cast<size_t>(std::max<int64_t>(outputFrame, produced_ - kHistoryFrames) & (kHistoryFrames - 1))];
}

double TStretchSet::Tempo() const {
  // The tempo set last on any stream of the set.
  uint64_t newest = 0;
  float percent = 0;
  for (const auto& m : members_) {
    const uint64_t when = m->stream->tempoSet.load();
    if (when >= newest) {
      newest = when;
      percent = m->stream->tempo.load();
    }
  }
  return (100.0 + percent) / 100.0;
}

int64_t TStretchSet::SegmentStart(const TMember& m, int64_t at) const {
  if (m.ratio == 1) return at + m.offset;
  // A transposed segment is centred on the set's frames.
  const double half = shape_.length / 2;
  return std::llround(static_cast<double>(at + m.offset - m.origin + shape_.length / 2) / m.ratio - half);
}

template <typename F>
void TStretchSet::Rises(TMember& m, int64_t lo, int64_t hi, F&& found) {
  // Held frames are compared in blocks: an attack is where a block has far
  // more energy than the loudest of the blocks before it.
  // Blocks at multiples of their length lie whole in the held ring.
  lo = std::max(lo, hi - kHeldFrames / 2);
  lo -= ((lo % kAttackBlock) + kAttackBlock) % kAttackBlock;
  Fill(m, lo, hi);
  const int blocks = static_cast<int>((hi - lo) / kAttackBlock);
  energy_.resize(static_cast<size_t>(std::max(0, blocks)));
  const auto c = static_cast<size_t>(m.chans);
  for (int b = 0; b < blocks; ++b) {
    const int64_t from = lo + static_cast<int64_t>(b) * kAttackBlock;
    if (from < std::max(m.heldBegin, m.heldClean) || from + kAttackBlock > m.heldEnd) {
      energy_[static_cast<size_t>(b)] = -1;  // not held: no attack is looked for around it
      continue;
    }
    const float* v = m.held.data() + static_cast<size_t>(from & (kHeldFrames - 1)) * c;
    energy_[static_cast<size_t>(b)] = Dot(v, v, kAttackBlock * m.chans);
  }
  // Far below any attack that is heard (-80 dB).
  const double floor = 1e-8 * kAttackBlock * static_cast<double>(c);
  // A rise's first block is where its attack is; its strength is its largest ratio.
  int64_t run = INT64_MIN;
  double runRise = 0;
  for (int b = kAttackBefore; b <= blocks; ++b) {
    double rise = 0;
    if (b < blocks && energy_[static_cast<size_t>(b)] >= 0) {
      double prior = 0;
      bool held = true;
      for (int k = b - kAttackBefore; k < b && held; ++k) {
        held = energy_[static_cast<size_t>(k)] >= 0;
        prior = std::max(prior, energy_[static_cast<size_t>(k)]);
      }
      if (held) rise = energy_[static_cast<size_t>(b)] / (prior + floor);
    }
    if (rise >= kAttackRise) {
      if (run == INT64_MIN) run = lo + static_cast<int64_t>(b) * kAttackBlock;
      runRise = std::max(runRise, rise);
    } else if (run != INT64_MIN) {
      found(run, runRise);
      run = INT64_MIN;
      runRise = 0;
    }
  }
}

int64_t TStretchSet::Anchored(TMember& m, int64_t base, int64_t centred) {
  // A transposed segment is cut from a sound that runs at `ratio` times the
  // file's pace: centred, an attack in it lands up to half a segment x
  // (1 - 1/ratio) away from where the stems that keep their key play it, and
  // a kick and a bass flam. Where the segment holds an attack (or goes on
  // from one just before it), it is cut so that the attack lands on the frame
  // where the set plays it.
  const double r = m.ratio;
  if (r > kAnchorRatio || r < 1 / kAnchorRatio) return centred;
  const auto heldOf = [&](double set) { return (set + static_cast<double>(m.offset) - m.origin) / r; };
  const auto setOf = [&](double held) { return m.origin + held * r - static_cast<double>(m.offset); };
  // The set frames that the segment plays, anchored or centred: an attack
  // among them is heard in it.
  const int played = shape_.hop + shape_.overlap;
  const double first = std::min(static_cast<double>(base), setOf(static_cast<double>(centred)));
  const double last = std::max(static_cast<double>(base + played), setOf(static_cast<double>(centred + played)));
  const auto hi = static_cast<int64_t>(std::ceil(heldOf(last)));
  const int64_t lo = static_cast<int64_t>(std::floor(heldOf(first))) - kAttackBlock * kAttackBefore;
  double strongest = 0;
  int64_t attack = INT64_MIN;
  Rises(m, lo, hi, [&](int64_t held, double rise) {
    const double at = setOf(static_cast<double>(held));
    if (at >= first && at < last && rise > strongest) {
      attack = held;
      strongest = rise;
    }
  });
  // Else the segment goes on from the attack that the one before held.
  if (attack == INT64_MIN && m.attack != INT64_MIN && setOf(static_cast<double>(m.attack)) >= first - shape_.length)
    attack = m.attack;
  m.attack = attack;
  if (attack == INT64_MIN) return centred;
  // The attack plays set frame at - base frames into the segment.
  return std::llround(static_cast<double>(attack) - (setOf(static_cast<double>(attack)) - static_cast<double>(base)));
}

int64_t TStretchSet::NextAttack(int64_t from, int64_t to) {
  int64_t next = INT64_MAX;
  for (auto& mp : members_) {
    TMember& m = *mp;
    if (m.done || m.ratio != 1) continue;
    Rises(m, from + m.offset - kAttackBlock * kAttackBefore, to + m.offset, [&](int64_t held, double) {
      const int64_t at = held - m.offset;
      if (at >= from) next = std::min(next, at);
    });
  }
  return next;
}

void TStretchSet::Prepare(TMember& m, double ratio, int64_t file) {
  // Far enough back for a segment that began before `file` and for the
  // search around the next one, at any tempo; a transposed segment reaches
  // further back, as it is centred on its frames.
  const auto back = static_cast<double>(freq / 10 + 64) + std::max(0.0, ratio - 1) * 0.045 * freq;
  const auto start = static_cast<int64_t>(std::floor(static_cast<double>(file) - back));
  m.ratio = ratio;
  // The converter of this ratio that the stream has, else a new one. At
  // ratio 1 the last one stays, unused: none is freed in the render.
  if (ratio != 1 && !(m.transposer && m.transposer->ratio == ratio)) {
    if (m.spare && m.spare->ratio == ratio) {
      std::swap(m.transposer, m.spare);
    } else {
      m.transposer = std::make_unique<TTransposer>(ratio, m.chans);
      gMadeInRender.fetch_add(1, std::memory_order_relaxed);
    }
  }
  m.fileDone = false;
  m.fileEnd = INT64_MAX;
  if (ratio == 1) {
    m.origin = 0;
    m.heldBegin = m.heldEnd = m.fileNext = start;
  } else {
    m.origin = static_cast<double>(start);
    Restart(m, 0);
  }
  m.source->MoveUnshown(std::max<int64_t>(0, m.fileNext));
}

void TStretchSet::Restart(TMember& m, int64_t from) {
  TTransposer& t = *m.transposer;
  t.Restart();
  // The converter's next frame is held frame `first`: what it gives before
  // `from` is what it held of the sound before and its filter settling on
  // the file. The file is read on from where that frame leads, and the held
  // frames stand for the file frames that the converter makes of it.
  const double lag = t.Lag();
  const int64_t first = from - static_cast<int64_t>(std::ceil((lag + t.Settle()) / m.ratio));
  m.fileNext = std::llround(m.origin + static_cast<double>(first) * m.ratio + lag);
  m.origin = static_cast<double>(m.fileNext) - lag - static_cast<double>(first) * m.ratio;
  m.heldBegin = m.heldEnd = first;
  m.heldClean = from;
  m.attack = INT64_MIN;
}

int64_t TStretchSet::RestartFrames(const TMember& m) const {
  if (m.ratio == 1) return 0;
  return Preroll(m.ratio) + static_cast<int64_t>(std::ceil((m.transposer->Lag() + m.transposer->Settle()) / m.ratio));
}

void TStretchSet::Place(TMember& m, int64_t file) {
  // The stream's next frame is the first of what it holds, or else the
  // set's next frame (a stream that had ended was given none since).
  m.taken = produced_ - m.Queued();
  m.offset = file - SetFrameOf(m.taken);
  const int64_t now = setNow_ + m.offset;
  const double ratio = RatioOf(m.stream->pitch.load());
  // A stream that plays into a segment joins it; one that is transposed
  // while none plays waits for the first, which the next render starts.
  Prepare(m, ratio, now);
  m.done = false;
  m.fresh = true;
  m.fadeLength = 0;
  m.raw = m.ratio == 1 && !(segmented_ && stretching_);
  m.at = m.raw ? now : segmented_ ? SegmentStart(m, segment_) : 0;
}

void TStretchSet::ReadFile(TMember& m, float* out, int frames) {
  const auto c = static_cast<size_t>(m.chans);
  int done = 0;
  if (m.fileNext < 0) {
    done = static_cast<int>(std::min<int64_t>(frames, -m.fileNext));
    std::fill_n(out, static_cast<size_t>(done) * c, 0.0f);
  }
  if (done < frames && !m.fileDone) {
    const int got = m.source->freed ? 0 : m.source->Read(out + static_cast<size_t>(done) * c, frames - done);
    if (got < frames - done) {
      m.fileDone = true;
      m.fileEnd = m.fileNext + done + got;
    }
    done += got;
  }
  std::fill(out + static_cast<size_t>(done) * c, out + static_cast<size_t>(frames) * c, 0.0f);
  m.fileNext += frames;
}

void TStretchSet::Skip(TMember& m, int64_t from) {
  // What it holds is dropped, and its file goes on from where the frame
  // `from` (and, transposed, a little before it for the converter to settle)
  // comes from.
  if (m.ratio == 1) {
    m.fileNext = m.heldBegin = m.heldEnd = from;
  } else {
    Restart(m, from - Preroll(m.ratio));
  }
  if (m.fileDone) return;
  const int64_t length = m.source->LengthFrames();
  if (length >= 0 && m.fileNext >= length) {
    m.fileDone = true;
    m.fileEnd = length;
    return;
  }
  m.source->MoveUnshown(std::max<int64_t>(0, m.fileNext));
}

void TStretchSet::Fill(TMember& m, int64_t from, int64_t until) {
  // A stream that cannot seek reads through (a callback gives its sound in order).
  if (from - m.heldEnd > kSkipFrames + RestartFrames(m) && m.source->CanSeek()) Skip(m, from);
  while (m.heldEnd < until) {
    const int n = static_cast<int>(std::min<int64_t>(until - m.heldEnd, kFillFrames));
    if (m.ratio != 1)
      m.transposer->Produce(fill_.data(), n, [&](float* in, int frames) { ReadFile(m, in, frames); });
    else
      ReadFile(m, fill_.data(), n);
    m.Hold(fill_.data(), n);
  }
}

void TStretchSet::Emit(TMember& m, int frames, int64_t firstSetFrame) {
  if (m.done) return;
  const auto c = static_cast<size_t>(m.chans);
  const int64_t from = m.raw ? m.at : m.at + offset_;
  Fill(m, from, from + frames);
  int keep = frames;
  if (m.fileDone) keep = static_cast<int>(std::clamp<int64_t>(m.fileEnd - (firstSetFrame + m.offset), 0, frames));
  const size_t base = m.queue.size();
  m.queue.resize(base + static_cast<size_t>(keep) * c);
  float* out = m.queue.data() + base;
  m.Copy(from, keep, out);
  for (int i = 0; i < keep && m.fadeDone < m.fadeLength; ++i, ++m.fadeDone) {
    // A raised cosine: neither sound bends where the fade begins or ends.
    const auto w = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * (m.fadeDone + 1) / (m.fadeLength + 1)));
    const float* gone = m.tail.data() + static_cast<size_t>(m.fadeDone) * c;
    for (size_t ch = 0; ch < c; ++ch) out[static_cast<size_t>(i) * c + ch] = out[static_cast<size_t>(i) * c + ch] * w + gone[ch] * (1 - w);
  }
  if (m.raw) m.at += frames;
  if (keep < frames) m.done = true;
  m.fresh = false;
}

void TStretchSet::Boundary(bool first) {
  const int overlap = freq * kOverlapMs / 1000;
  // What each stream's sound would go on with: the next segment fades in over it.
  for (auto& mp : members_) {
    TMember& m = *mp;
    if (m.done) continue;
    m.tailFrom = m.raw ? m.at : m.fresh && !segmented_ ? setNow_ + m.offset : m.at + shape_.hop;
    if (m.fresh) continue;
    Fill(m, m.tailFrom, m.tailFrom + overlap);
    m.Copy(m.tailFrom, overlap, m.tail.data());
  }
  const double tempo = Tempo();
  const bool stretch = tempo != 1.0;
  bool segments = stretch;
  for (const auto& m : members_)
    if (!m->done && RatioOf(m->stream->pitch.load()) != 1) segments = true;
  if (!segments) {
    // Every stream plays its file as it is, from where its sound stands.
    for (auto& mp : members_) {
      TMember& m = *mp;
      if (m.done || m.raw) continue;
      if (m.ratio == 1) {
        m.at = m.tailFrom;
      } else {
        m.at = setNow_ + m.offset;
        Prepare(m, 1, m.at);
        if (!m.fresh) m.StartFade(overlap);
      }
      m.raw = true;
    }
    segmented_ = stretching_ = false;
    return;
  }
  const bool going = !first && stretch && stretching_;
  if (going)
    nominal_ += shape_.hop * tempo_;
  else
    nominal_ = static_cast<double>(setNow_);
  // An attack planned at another tempo is not where this one puts it.
  if (!going || tempo != tempo_) attack_ = holdUntil_ = INT64_MIN;
  onFrom_ = segment_ + shape_.hop;
  shape_ = ShapeFor(tempo, freq);
  tempo_ = tempo;
  for (auto& mp : members_) {
    TMember& m = *mp;
    if (m.done) continue;
    m.wasRaw = m.raw;
    const double ratio = RatioOf(m.stream->pitch.load());
    m.changed = ratio != m.ratio;
    if (m.changed) Prepare(m, ratio, setNow_ + m.offset);
    m.raw = !stretch && m.ratio == 1;
  }
  const auto nominal = static_cast<int64_t>(std::llround(nominal_));
  int64_t at = nominal;
  // Far from the file's tempo the attacks are not looked for: what lies
  // between two segments is never heard (see kSkipFrames).
  if (stretch && tempo >= 1 / kPlanTempo && tempo <= kPlanTempo)
    PlanAttack(nominal, at, first);
  else if (!first)
    at = Search(nominal);
  segment_ = at;
  offset_ = 0;
  segmented_ = true;
  stretching_ = stretch;
  if (stretch) setNow_ = at;
  for (auto& mp : members_) {
    TMember& m = *mp;
    if (m.done) continue;
    if (m.raw) {
      // Still at the file's tempo: on from where its sound stands.
      if (m.changed || !m.wasRaw) m.at = m.changed ? setNow_ + m.offset : m.tailFrom;
      if (m.changed && !m.fresh) m.StartFade(overlap);
      continue;
    }
    m.at = SegmentStart(m, at);
    if (m.ratio != 1) m.at = Anchored(m, setNow_, m.at);
    Fill(m, m.at, m.at + shape_.length);
    // A segment that goes on where the sound stood needs no fade.
    const bool same = m.ratio == 1 && !m.changed && m.at == m.tailFrom;
    if (m.fresh || same)
      m.fadeLength = 0;
    else
      m.StartFade(overlap);
  }
}

void TStretchSet::PlanAttack(int64_t nominal, int64_t& at, bool fixed) {
  // Overlap-add cuts an attack where a segment ends and plays it again, or a
  // piece of it, in the next (a doubled attack), and plays it up to a
  // segment x (1/tempo - 1) away from where the tempo puts it. So the
  // segment before an attack plays just as long as it takes to reach the
  // attack's time less `pre`, and ends before the attack; the next one
  // starts `pre` before the attack (its join done before it) and plays it
  // whole, on time.
  const int overlap = shape_.overlap, standard = shape_.hop;
  const int pre = overlap + shape_.reach, shortest = 2 * overlap, longest = standard * 3 / 2;
  const int64_t margin = 2 * kAttackBlock;  // an attack may begin up to a block before the block that shows it
  const double tempo = tempo_;
  const int64_t planned = attack_;
  attack_ = INT64_MIN;
  bool placed = fixed;
  if (planned != INT64_MIN) {
    at = planned - pre;
    placed = true;
    holdUntil_ = planned + freq * kHoldMs / 1000;
  }
  int hop = standard;
  int64_t target = nominal;
  // A segment that goes on from the last one may run ahead of the tempo:
  // the attacks are looked for as far as it would reach too.
  const bool holding = planned == INT64_MIN && onFrom_ < holdUntil_;
  int64_t reach = nominal + static_cast<int64_t>(std::ceil((longest + pre) * tempo)) + 1;
  if (holding) reach = std::max(reach, onFrom_ + longest + overlap + pre + margin);
  const int64_t next = NextAttack(planned != INT64_MIN ? planned + overlap : nominal, reach);
  if (next != INT64_MAX) {
    // Output frames from this segment's start to the next attack's segment.
    const double until = static_cast<double>(next - nominal) / tempo - pre;
    if (until < shortest) {
      if (!placed) {
        // Too near for a segment before it: this one plays it, at its time.
        at = std::llround(static_cast<double>(next) - static_cast<double>(next - nominal) / tempo);
        placed = true;
      }
    } else if (until <= longest) {
      hop = static_cast<int>(std::lround(until));
      target = next - pre - hop;  // goes on into the attack's segment
      attack_ = next;
    } else if (until < standard + shortest) {
      hop = static_cast<int>(std::lround(until / 2));
    }
  }
  // After an attack its sound goes on as it is for a while, where it is
  // loud and changes fast: the joins that keep the tempo come later.
  if (!placed && attack_ == INT64_MIN && holding && (next == INT64_MAX || onFrom_ + hop + overlap + margin <= next - pre)) {
    at = onFrom_;
    placed = true;
  }
  shape_.hop = hop;
  shape_.length = hop + overlap;
  if (!placed) at = Search(target);
  if (attack_ == INT64_MIN) return;
  // Its end (and the overlap after it) before the attack.
  const int64_t end = attack_ - margin - overlap;
  if (!placed) at = std::min(at, end - hop);
  if (at + hop > end) {
    attack_ = INT64_MIN;
    shape_.hop = static_cast<int>(std::clamp<int64_t>(end - at, shortest, standard));
    shape_.length = shape_.hop + overlap;
  }
}


int64_t TStretchSet::Search(int64_t nominal) {
  const int overlap = shape_.overlap;
  // A stream transposed down takes its segments from a sound longer than the
  // set's by 1/ratio, where the candidates lie that much further apart: the
  // reach shrinks with the lowest ratio, so that the search looks as far in
  // every stream's sound and costs as much in any key.
  double lowest = 1;
  for (const auto& m : members_)
    if (!m->raw && !m->done && !m->fresh) lowest = std::min(lowest, m->ratio);
  const int reach = std::max(1, static_cast<int>(shape_.reach * lowest));
  const int candidates = 2 * reach + 1;
  corr_.assign(static_cast<size_t>(candidates), 0.0);
  norm_.assign(static_cast<size_t>(candidates), 0.0);
  double energy = 0;
  // The streams that play segments, by the ratio at which they read their
  // files: their summed sound is compared with what their sound before
  // would have gone on with.
  std::vector<TMember*>& group = group_;
  std::vector<char>& seen = seen_;
  seen.assign(members_.size(), 0);
  std::vector<float>& wanted = wanted_;
  wanted.resize(static_cast<size_t>(overlap));
  std::vector<double>& sums = groupNorm_;
  for (size_t g = 0; g < members_.size(); ++g) {
    const TMember& lead = *members_[g];
    if (seen[g] || lead.raw || lead.done || lead.fresh) continue;
    group.clear();
    for (size_t i = g; i < members_.size(); ++i) {
      TMember& m = *members_[i];
      if (!seen[i] && !m.raw && !m.done && !m.fresh && m.ratio == lead.ratio) {
        seen[i] = 1;
        group.push_back(&m);
      }
    }
    std::fill(wanted.begin(), wanted.end(), 0.0f);
    for (const TMember* m : group)
      for (int k = 0; k < overlap; ++k)
        for (int ch = 0; ch < m->chans; ++ch) wanted[static_cast<size_t>(k)] += m->tail[static_cast<size_t>(k * m->chans + ch)];
    for (float v : wanted) energy += static_cast<double>(v) * v;
    // The lead's held frames that the candidates start at, and the others' beside them.
    const int64_t lo = SegmentStart(lead, nominal - reach), hi = SegmentStart(lead, nominal + reach);
    const int span = static_cast<int>(hi - lo) + overlap;
    guide_.assign(static_cast<size_t>(span), 0.0f);
    for (TMember* m : group) {
      const int64_t shift = SegmentStart(*m, nominal) - SegmentStart(lead, nominal);
      Fill(*m, lo + shift, hi + shift + shape_.length);
      scratch_.resize(static_cast<size_t>(span) * m->chans);
      m->Copy(lo + shift, span, scratch_.data());
      for (int k = 0; k < span; ++k)
        for (int ch = 0; ch < m->chans; ++ch) guide_[static_cast<size_t>(k)] += scratch_[static_cast<size_t>(k * m->chans + ch)];
    }
    // The energy of the guide up to each frame, for the energy of any stretch of it.
    sums.resize(static_cast<size_t>(span) + 1);
    sums[0] = 0;
    for (int k = 0; k < span; ++k)
      sums[static_cast<size_t>(k) + 1] = sums[static_cast<size_t>(k)] + static_cast<double>(guide_[static_cast<size_t>(k)]) * guide_[static_cast<size_t>(k)];
    // Only the frames that candidates start at are compared (transposed up,
    // several candidates start at one).
    const int offsets = static_cast<int>(hi - lo) + 1;
    int64_t last = -1;
    double match = 0;
    for (int d = -reach; d <= reach; ++d) {
      const auto j = static_cast<size_t>(std::clamp<int64_t>(SegmentStart(lead, nominal + d) - lo, 0, offsets - 1));
      if (static_cast<int64_t>(j) != last) {
        match = Dot(wanted.data(), guide_.data() + j, overlap);
        last = static_cast<int64_t>(j);
      }
      corr_[static_cast<size_t>(d + reach)] += match;
      norm_[static_cast<size_t>(d + reach)] += std::max(0.0, sums[j + static_cast<size_t>(overlap)] - sums[j]);
    }
  }
  // What would go on is silence, or as near as the rounding of the
  // converters' transforms leaves it (below -120 dB): nothing to match.
  if (energy <= 1e-12 * overlap) return nominal;
  // The best match, with a slight preference for the place that the tempo gives.
  int best = 0;
  double most = -1e300;
  for (int d = -reach; d <= reach; ++d) {
    const size_t i = static_cast<size_t>(d + reach);
    const double match = norm_[i] > 0 ? corr_[i] / std::sqrt(norm_[i] * energy) : 0.0;
    const double t = static_cast<double>(d) / reach;
    const double score = (match + 0.1) * (1.0 - 0.25 * t * t);
    if (score > most) {
      most = score;
      best = d;
    }
  }
  return nominal + best;
}

void TStretchSet::Produce(int frames) {
  while (frames > 0) {
    int n = frames;
    int64_t first = setNow_;
    if (!segmented_) {
      bool segments = Tempo() != 1.0;
      for (const auto& m : members_)
        if (!m->done && RatioOf(m->stream->pitch.load()) != 1) segments = true;
      if (segments) {
        Boundary(true);
        continue;
      }
    } else {
      if (offset_ == shape_.hop) {
        Boundary(false);
        continue;
      }
      n = std::min(frames, shape_.hop - offset_);
      if (stretching_) first = segment_ + offset_;
    }
    for (auto& m : members_) Emit(*m, n, first);
    for (int k = 0; k < n; ++k) history_[static_cast<size_t>((produced_ + k) & (kHistoryFrames - 1))] = first + k;
    produced_ += n;
    setNow_ = first + n;
    if (segmented_) offset_ += n;
    frames -= n;
  }
}

void TStretchSet::TakeSeeks(const TTempoStream* asking) {
  for (auto& m : members_) {
    int64_t frame = 0;
    if (m->stream == asking || !m->stream->ClaimSeek(frame)) continue;
    Place(*m, m->stream->TakeSeek(frame));
    m->stream->EndSeek(frame);
  }
}

int TStretchSet::Render(TTempoStream* stream, float* buf, int frames, int64_t& position) {
  std::lock_guard<std::mutex> lock(mutex_);
  TakeSeeks(stream);
  TMember* m = Find(stream);
  if (!m) return 0;
  if (!m->done && m->Queued() < frames) Produce(static_cast<int>(frames - m->Queued()));
  const int give = static_cast<int>(std::min<int64_t>(frames, m->Queued()));
  const auto c = static_cast<size_t>(m->chans);
  std::copy_n(m->queue.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(m->queueAt) * c),
              static_cast<size_t>(give) * c, buf);
  m->queueAt += give;
  m->taken += give;
  // What no one asks for does not pile up: a stream that is not read falls behind.
  for (auto& other : members_) {
    TMember& o = *other;
    const int64_t excess = o.Queued() - kQueueLimit;
    if (excess > 0) {
      o.queueAt += excess;
      o.taken += excess;
    }
    if (o.queueAt > 0 && o.queueAt * 2 >= static_cast<int64_t>(o.queue.size() / static_cast<size_t>(o.chans))) {
      o.queue.erase(o.queue.begin(), o.queue.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(o.queueAt) * o.chans));
      o.queueAt = 0;
    }
  }
  position = std::max<int64_t>(0, SetFrameOf(m->taken) + m->offset);
  if (m->done && m->Queued() == 0) position = std::min(position, m->fileEnd);
  return give;
}

}  // namespace tvp::audio
