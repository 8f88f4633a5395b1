// The time-stretch and pitch shift of the tempo streams of a set: a phase
// vocoder on one time map for all of them.
#include "platform/audio/AudioStretch.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include "platform/audio/AudioChannel.h"

// The render's inner loops are built twice on x86-64, for AVX2 and FMA and
// for any x86-64, and the processor's own is taken when the program loads.
// A ThreadSanitizer build takes the plain one: the loader makes that choice
// before the sanitizer has started, and its instrumented chooser crashes.
#if defined(__SANITIZE_THREAD__)
#define TVP_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVP_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && !defined(TVP_THREAD_SANITIZER)
#define TVP_VECTOR_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TVP_VECTOR_LOOP
#endif

namespace tvp::audio {
namespace {

using TComplex = std::complex<float>;

// Frames of its file (or of its transposed sound) that a stream holds.
constexpr int64_t kHeldFrames = int64_t{1} << 16;
// Output frames whose set frame is remembered: more than a stream may hold
// of its sound before it is asked for.
constexpr int64_t kHistoryFrames = int64_t{1} << 15;
constexpr int64_t kQueueLimit = 16384;
constexpr int kFillFrames = 2048;
constexpr int kTransposeFrames = 256;
// A stream whose next frames lie further ahead of what it holds than this is
// moved there rather than made to read (or transpose) what lies between: at a
// tempo far above the file's, or transposed far down, most of its sound is
// never heard, and making it all would cost many times real time.
constexpr int64_t kSkipFrames = 8192;
// The vocoder's window: about 46 ms (2048 frames at 44.1 and 48 kHz), long
// enough to tell the partials of a bass apart, short enough that a note's
// start is not smeared far; windows follow each other every quarter of it.
constexpr double kWindowSeconds = 0.046;
// Below about 2 kHz a peak of the window's spectrum need stand only above
// the next bin on either side, and no more than kSidelobe (20 dB) below the
// second: the partials of a low note or of a chord lie 2 to 3 bins apart
// there (a 55 Hz bass's, or the 277 and 330 Hz of a chord), and a rule of
// two bins on either side took the weaker of two such partials into the
// stronger's bins, where it was turned at the stronger's pace: it sounded up
// to 15 Hz off its pitch and the two beat, so that a held bass's level
// wavered by 2 to 4 dB. The 20 dB keep out a Hann window's sidelobes, which
// stand 30 dB below the bin two nearer their partial (taken for peaks, they
// made a pad's level waver by 0.3 dB). Higher up, where a stem holds mostly
// the noise of cymbals and breath, the rule of two bins holds: the narrower
// one there doubled 8 % of a groove's hits at -25 %.
constexpr double kCloseHz = 2000;
constexpr float kSidelobe = 100;
// Attacks are looked for in blocks of about 1.3 ms (64 frames at 44.1 and
// 48 kHz): an attack is the first block where the energy of the last 5 ms,
// or the energy of its high band (the first difference: a hat on a kick's
// tail), is kRise times (6 dB) the loudest of the 5 ms spans that ended in
// the 35 ms before, and more than kFloor (-70 dB for each frame) besides.
// The 35 ms are longer than a period of the lowest notes (about 29 Hz): the
// energy of a low note swells and falls within each period, and its high
// band has an edge once a period, which a shorter reach took for an attack
// every period (a held 33 Hz note restarted its phases some 30 times a
// second). Attacks of different streams within 10 ms of each other are one
// attack of the set.
constexpr double kBlockSeconds = 0.0013;
constexpr double kSpanSeconds = 0.005;
constexpr double kPriorSeconds = 0.035;
constexpr double kRise = 4.0;
constexpr double kFloor = 1e-7;
constexpr double kMergeSeconds = 0.010;
// A stream's phases start afresh at its attack only in the bins of the new
// sound: where the window that holds the attack in its first quarter has
// more than kNewRise times (3 dB) the power of the window that ends at it,
// or a phase more than 45 degrees off the one that a partial held in the
// bin would have reached (at its pace over the hop before), as where a note
// is struck again. The partials of a note held through the attack go on as
// they were, where a fresh start of all dipped a held note by 10 dB at -25 %
// wherever a new note of its stem began.
constexpr float kNewRise = 2.0f;
constexpr float kHeldTurn = 0.7f;  // cos 45 degrees
// A stream's own sound that rises by kSoftRise (1.8 dB) above the loudest of
// the spans that ended in the kRisePriorSeconds (25 ms) before, too little
// for an attack of its own, after it fell kDip (10 dB) below that loudest
// (the release of a note, or a gap), starts its phases afresh too where
// the set has an attack within 10 ms: a bass note that begins over the
// release of the one before it, on a kick, is played whole there, not
// smeared several ms late. A held note's tremolo does not fall so far.
constexpr double kSoftRise = 1.5;
constexpr double kDip = 10.0;
// The shorter reach finds a note that begins right after the one before it
// ends, whose sustain the longer one would still hold.
constexpr double kRisePriorSeconds = 0.025;
// Attacks shape the map between half and twice the file's tempo (further
// off, most of what lies between two windows is never heard), and are looked
// for in a transposed stream within an octave of its key.
constexpr double kPlanTempo = 2.0;
constexpr double kAnchorRatio = 2.0;
// Around an attack no stream's sound stands further than this from the
// tempo's map.
constexpr double kBandSeconds = 0.005;
// Back at the file's tempo and key, a stream's phases glide back onto its
// file's over 8 windows (about 90 ms): each partial's pitch moves by at most
// a sixteenth of a semitone (at 440 Hz) as it does.
constexpr int64_t kGlideWindows = 8;
// A change of a stream's key that it makes as it leaves playing its file as
// it is fades from the one sound to the other over a quarter of a window.

// A rate converter that transposes: `ratio` file frames per frame of its sound.
//
// Its frame n stands for the (n x ratio)-th file frame that it took, for as
// long as it lives: a sinc under a Kaiser window, 32 taps wide at the rate of
// the lower of the two (so wider in the file where it is shrunk), cut off a
// little below that rate's Nyquist frequency, from a table of phases between
// which it interpolates. libsoxr's converter cost six times as much for each
// frame at a key between the semitones (an irrational ratio), whatever its
// quality, and a set transposes 32 channels. At the lower rate it passes
// sound within 0.1 dB up to 84 % of the Nyquist frequency (18.5 kHz at
// 44.1 kHz), 6 dB down at 95 %, and holds what lies beyond 108 % more than
// 65 dB down; so images and aliases of all it passes fall at least that far
// down, but for the top 8 % of the band, where what lay just above the
// Nyquist frequency folds in less far down. Everything it needs is made with
// it (or shared with a converter of the same ratio).
class TTransposer {
 public:
  TTransposer(double ratio_, int chans)
      : ratio(ratio_),
        chans_(chans),
        chunk_(static_cast<size_t>(std::clamp<long>(std::lround(kTransposeFrames * ratio_), 32, kTransposeFrames))),
        reach_(4 * static_cast<int>(std::ceil(kHalfTaps * std::max(1.0, ratio_) / 4))),
        taps_(2 * reach_),
        phases_(std::clamp(static_cast<int>(kPhases / std::max(1.0, ratio_)), 32, kPhases)),
        kernels_(Kernels(ratio_, reach_, phases_)),
        in_(chunk_ * static_cast<size_t>(chans)),
        capacity_(static_cast<size_t>(taps_) + chunk_ + 64),
        history_(capacity_ * static_cast<size_t>(chans)) {
    // Before the first frame taken, the file is silence.
    length_ = static_cast<size_t>(taps_);
    begin_ = -static_cast<int64_t>(length_);
  }
  TTransposer(const TTransposer&) = delete;
  TTransposer& operator=(const TTransposer&) = delete;

  const double ratio;

  // Writes `frames` frames of the transposed sound, taking the file from `fill`.
  template <typename F>
  void Produce(float* out, int frames, F&& fill) {
    const auto c = static_cast<size_t>(chans_);
    int done = 0;
    while (done < frames) {
      // Each frame from the file frames around the place that it stands for.
      done = Interpolate(out, done, frames);
      if (done == frames) break;
      // More of the file; what no frame to come reaches is let go first.
      const int64_t keep = static_cast<int64_t>(std::floor(static_cast<double>(made_) * ratio)) - reach_ + 1;
      if (length_ + chunk_ > capacity_ && keep > begin_) {
        const auto drop = static_cast<size_t>(std::min<int64_t>(keep - begin_, static_cast<int64_t>(length_)));
        for (size_t ch = 0; ch < c; ++ch) {
          float* h = history_.data() + ch * capacity_;
          std::memmove(h, h + drop, (length_ - drop) * sizeof(float));
        }
        length_ -= drop;
        begin_ += static_cast<int64_t>(drop);
      }
      fill(in_.data(), static_cast<int>(chunk_));
      if (c == 2) {
        float* __restrict left = history_.data() + length_;
        float* __restrict right = left + capacity_;
        const float* __restrict x = in_.data();
        for (size_t k = 0; k < chunk_; ++k) {
          left[k] = x[2 * k];
          right[k] = x[2 * k + 1];
        }
      } else {
        for (size_t ch = 0; ch < c; ++ch) {
          float* __restrict h = history_.data() + ch * capacity_ + length_;
          const float* __restrict x = in_.data() + ch;
          for (size_t k = 0; k < chunk_; ++k) h[k] = x[k * c];
        }
      }
      length_ += chunk_;
      fed_ += static_cast<int64_t>(chunk_);
    }
  }

  // Ready for a sound that starts anew: what it holds comes out first (all
  // that it was given, it took).
  void Restart() {}
  // File frames that it has taken and not given out: its next frame stands
  // for the file frame this many before the next that it takes.
  double Lag() const { return static_cast<double>(fed_) - static_cast<double>(made_) * ratio; }
  // File frames that it takes after a restart before what it gives holds
  // nothing more of the sound before: the reach of its taps.
  double Settle() const { return reach_; }

 private:
  // Taps either side at the lower rate, the share of its Nyquist frequency
  // where the cut-off lies, the Kaiser window's shape (about 65 dB down in
  // its stopband) and the table's phases.
  static constexpr int kHalfTaps = 16;
  static constexpr double kBand = 0.95;
  static constexpr double kKaiser = 6.5;
  static constexpr int kPhases = 256;
  using TEight = float __attribute__((vector_size(32)));
  static constexpr size_t kMaxEights = 16;

  // The kernels for `ratio`, each row followed by its step to the next. Row
  // p is the kernel for an output that stands p / phases of a file frame
  // past the frame before it, its taps on the file frames from reach - 1
  // before that frame to reach after it; each row sums to 1, so that a held
  // note keeps its level at every phase. The converters of one ratio (the
  // stems of a set at one key) share one table, so that the render finds it
  // in the cache rather than one table for each stem.
  static std::shared_ptr<const std::vector<float>> Kernels(double ratio, int reach, int phases) {
    static std::mutex mutex;
    static std::vector<std::pair<double, std::weak_ptr<const std::vector<float>>>> made;
    std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(made, [](const auto& m) { return m.second.expired(); });
    for (const auto& [r, kernels] : made)
      if (r == ratio)
        if (auto shared = kernels.lock()) return shared;
    const int taps = 2 * reach;
    const auto width = static_cast<size_t>(taps);
    const double cutoff = kBand * 0.5 / std::max(1.0, ratio);
    std::vector<double> rows(static_cast<size_t>(phases + 1) * width);
    for (int p = 0; p <= phases; ++p) {
      double sum = 0;
      double* row = rows.data() + static_cast<size_t>(p) * width;
      for (int j = 0; j < taps; ++j) {
        const double t = j - reach + 1 - static_cast<double>(p) / phases;
        const double u = t / reach, x = 2 * cutoff * t;
        const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
        row[j] = std::fabs(u) >= 1 ? 0 : sinc * BesselI0(kKaiser * std::sqrt(1 - u * u));
        sum += row[j];
      }
      for (int j = 0; j < taps; ++j) row[j] /= sum;
    }
    auto kernels = std::make_shared<std::vector<float>>(2 * static_cast<size_t>(phases) * width);
    for (size_t p = 0; p < static_cast<size_t>(phases); ++p)
      for (size_t j = 0; j < width; ++j) {
        const size_t k = p * width + j;
        (*kernels)[2 * p * width + j] = static_cast<float>(rows[k]);
        (*kernels)[(2 * p + 1) * width + j] = static_cast<float>(rows[k + width] - rows[k]);
      }
    made.emplace_back(ratio, kernels);
    return kernels;
  }

  static double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40 && term > 1e-12 * sum; ++k) {
      term *= (x / (2 * k)) * (x / (2 * k));
      sum += term;
    }
    return sum;
  }

  // Frames [done, frames) of `out` as far as the file taken reaches; the
  // first frame not made. The taps are a multiple of eight, taken eight at a
  // time (with AVX2 and FMA where the processor has them); the usual case, a
  // stereo stem transposed down (32 taps), is spelt out.
  TVP_VECTOR_LOOP int Interpolate(float* out, int done, int frames) {
    if (chans_ == 2 && taps_ == 32) return Interpolated<2, 4>(out, done, frames);
    if (chans_ == 1 && taps_ == 32) return Interpolated<1, 4>(out, done, frames);
    return Interpolated<0, 0>(out, done, frames);
  }

  // Interpolate for `kChans` channels and `kEights` x 8 taps (0: any). The
  // spelt-out cases make eight sums at a time (eight frames, or four of two
  // channels), which are added up across their lanes together: one at a
  // time, that took more than the taps themselves. (Other cases lost more
  // to the sums kept in memory than they won.)
  template <int kChans, int kEights>
  __attribute__((always_inline)) inline int Interpolated(float* out, int done, int frames) {
    const auto c = static_cast<size_t>(kChans > 0 ? kChans : chans_);
    if constexpr (kChans > 0 && kEights > 0) {
      constexpr int kFrames = 8 / kChans;
      TEight sums[8];
      for (; done + kFrames <= frames && Reaches(made_ + kFrames - 1); done += kFrames, made_ += kFrames) {
        for (int f = 0; f < kFrames; ++f) Sums<kChans, kEights>(made_ + f, TToVectors{sums + f * kChans});
        const TEight eight = Sum(sums);
        std::memcpy(out + static_cast<size_t>(done) * c, &eight, sizeof eight);
      }
    }
    for (; done < frames && Reaches(made_); ++done, ++made_) Sums<kChans, kEights>(made_, TToFrame{out + static_cast<size_t>(done) * c});
    return done;
  }

  // Where Sums puts each channel's lanes: added up into a frame, or kept.
  // (Functors, not lambdas: in the sanitizers' debug build, a lambda called in
  // a function built for two processors came with a null closure.)
  struct TToFrame {
    float* out;
    __attribute__((always_inline)) void operator()(size_t ch, const TEight& sum) const { out[ch] = Sum(sum); }
  };
  struct TToVectors {
    TEight* v;
    __attribute__((always_inline)) void operator()(size_t ch, const TEight& sum) const { v[ch] = sum; }
  };

  // Whether the file taken reaches the taps of frame `n`.
  __attribute__((always_inline)) bool Reaches(int64_t n) const {
    return static_cast<int64_t>(std::floor(static_cast<double>(n) * ratio)) + reach_ < fed_;
  }

  // Each channel's taps of frame `n` times its kernel, to `take` (with the
  // channel) as eight lanes whose sum is the frame.
  template <int kChans, int kEights, typename F>
  __attribute__((always_inline)) void Sums(int64_t n, F&& take) const {
    const auto c = static_cast<size_t>(kChans > 0 ? kChans : chans_);
    const size_t eights = kEights > 0 ? static_cast<size_t>(kEights) : static_cast<size_t>(taps_) / 8;
    const double x = static_cast<double>(n) * ratio;
    const auto before = static_cast<int64_t>(std::floor(x));
    const double phase = (x - static_cast<double>(before)) * phases_;
    const auto row = std::min(static_cast<int>(phase), phases_ - 1);
    const auto q = static_cast<float>(phase - row);
    const float* a = kernels_->data() + 2 * static_cast<size_t>(row) * static_cast<size_t>(taps_);
    const float* d = a + taps_;
    const float* history = history_.data() + static_cast<size_t>(before - reach_ + 1 - begin_);
    if (kEights > 0 || eights <= kMaxEights) {
      TEight kernel[kEights > 0 ? kEights : kMaxEights];
      for (size_t j = 0; j < eights; ++j) kernel[j] = Load(a + 8 * j) + q * Load(d + 8 * j);
      for (size_t ch = 0; ch < c; ++ch) {
        const float* h = history + ch * capacity_;
        TEight sum = kernel[0] * Load(h);
        for (size_t j = 1; j < eights; ++j) sum += kernel[j] * Load(h + 8 * j);
        take(ch, sum);
      }
    } else {
      // A wide kernel (transposed far up) is made eight taps at a time for each channel.
      for (size_t ch = 0; ch < c; ++ch) {
        const float* h = history + ch * capacity_;
        TEight sum = {};
        for (size_t j = 0; j < eights; ++j) sum += (Load(a + 8 * j) + q * Load(d + 8 * j)) * Load(h + 8 * j);
        take(ch, sum);
      }
    }
  }

  __attribute__((always_inline)) static TEight Load(const float* p) {
    TEight v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  __attribute__((always_inline)) static float Sum(const TEight& v) {
    using TFour = float __attribute__((vector_size(16)));
    TFour h = __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
    h += __builtin_shufflevector(h, h, 2, 3, 0, 1);
    return h[0] + h[1];
  }
  // The sums of eight vectors' lanes, each added up as Sum adds it (so to
  // the same bits), in the order of the vectors.
  __attribute__((always_inline)) static TEight Sum(const TEight* v) {
    // The halves of each vector added: two vectors' four sums in each.
    TEight h[4];
    for (int k = 0; k < 4; ++k)
      h[k] = __builtin_shufflevector(v[2 * k], v[2 * k + 1], 0, 1, 2, 3, 8, 9, 10, 11) +
             __builtin_shufflevector(v[2 * k], v[2 * k + 1], 4, 5, 6, 7, 12, 13, 14, 15);
    // Lanes 0 and 2, and 1 and 3, of those four sums of each vector.
    const TEight e = __builtin_shufflevector(h[0], h[1], 0, 1, 8, 9, 4, 5, 12, 13) +
                     __builtin_shufflevector(h[0], h[1], 2, 3, 10, 11, 6, 7, 14, 15);
    const TEight f = __builtin_shufflevector(h[2], h[3], 0, 1, 8, 9, 4, 5, 12, 13) +
                     __builtin_shufflevector(h[2], h[3], 2, 3, 10, 11, 6, 7, 14, 15);
    // Each vector's two, added: vectors 0, 2, 4, 6, 1, 3, 5 and 7.
    const TEight s = __builtin_shufflevector(e, f, 0, 2, 8, 10, 4, 6, 12, 14) +
                     __builtin_shufflevector(e, f, 1, 3, 9, 11, 5, 7, 13, 15);
    return __builtin_shufflevector(s, s, 0, 4, 1, 5, 2, 6, 3, 7);
  }

  const int chans_;
  const size_t chunk_;
  const int reach_, taps_, phases_;
  const std::shared_ptr<const std::vector<float>> kernels_;
  std::vector<float> in_;
  // The file frames taken from begin_ on, each channel apart (capacity_ each).
  const size_t capacity_;
  std::vector<float> history_;
  size_t length_ = 0;
  int64_t begin_ = 0;
  int64_t fed_ = 0, made_ = 0;  // file frames taken and frames given since it was made
};

std::atomic<int64_t> gMadeInRender{0};

// Frames of a transposed sound made before those that a skip moves to, so
// that the converter's filter has the file before them.
int64_t Preroll(double ratio) { return static_cast<int64_t>(std::ceil((64 + 16 * ratio) / ratio)); }

double RatioOf(float semitones) { return semitones == 0.0f ? 1.0 : std::exp2(static_cast<double>(semitones) / 12.0); }

// The sum of a[k] x b[k] over `n` frames, in eight lanes the compiler can vectorise.
TVP_VECTOR_LOOP double Dot(const float* a, const float* b, int n) {
  float part[8] = {};
  int k = 0;
  for (; k + 8 <= n; k += 8)
    for (int l = 0; l < 8; ++l) part[l] += a[k + l] * b[k + l];
  double sum = 0;
  for (; k < n; ++k) sum += static_cast<double>(a[k]) * b[k];
  for (float p : part) sum += p;
  return sum;
}

int PowerOfTwoNear(double frames) {
  return 1 << std::clamp(static_cast<int>(std::lround(std::log2(std::max(frames, 1.0)))), 4, 15);
}

// FFTW's planner is not thread-safe (its plans run on any thread).
std::mutex gPlanMutex;

template <typename T>
struct TFftwFree {
  void operator()(T* p) const { fftwf_free(p); }
};
template <typename T>
using TAligned = std::unique_ptr<T[], TFftwFree<T>>;
template <typename T>
TAligned<T> Aligned(size_t n) {
  auto* p = static_cast<T*>(fftwf_malloc(sizeof(T) * std::max<size_t>(n, 1)));
  std::memset(static_cast<void*>(p), 0, sizeof(T) * n);
  return TAligned<T>(p);
}

// atan2 within 1e-5 rad, several times as fast as the library's: the render
// takes one for each partial of each window.
float Angle(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y), most = std::max(ax, ay);
  if (most == 0) return 0;
  const float a = std::min(ax, ay) / most, s = a * a;
  float r = a * (0.9998660f + s * (-0.3302995f + s * (0.1801410f + s * (-0.0851330f + s * 0.0208351f))));
  if (ay > ax) r = static_cast<float>(M_PI / 2) - r;
  if (x < 0) r = static_cast<float>(M_PI) - r;
  return y < 0 ? -r : r;
}

// The loops below run over plain float arrays that do not overlap, so that
// the compiler vectorises them: the render runs them over every bin or frame
// of every window of every stream (TVP_VECTOR_LOOP).

// Frames [0, n) of a stereo pair `x` through the window `shape` into `pair`;
// the energy of the frames.
TVP_VECTOR_LOOP double WindowPair(const float* __restrict x, const float* __restrict shape, float* __restrict pair, size_t n) {
  float energy[8] = {};
  size_t k = 0;
  for (; k + 4 <= n; k += 4)
    for (size_t l = 0; l < 8; ++l) {
      const float f = x[2 * k + l];
      energy[l] += f * f;
      pair[2 * k + l] = f * shape[k + l / 2];
    }
  double sum = 0;
  for (; k < n; ++k) {
    sum += static_cast<double>(x[2 * k]) * x[2 * k] + static_cast<double>(x[2 * k + 1]) * x[2 * k + 1];
    pair[2 * k] = x[2 * k] * shape[k];
    pair[2 * k + 1] = x[2 * k + 1] * shape[k];
  }
  for (float e : energy) sum += e;
  return sum;
}

// The stereo pair `z` through the window `shape` added to `left` and `right`, n frames.
TVP_VECTOR_LOOP void AddPair(const float* __restrict z, const float* __restrict shape, float* __restrict left,
                             float* __restrict right, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    left[k] += z[2 * k] * shape[k];
    right[k] += z[2 * k + 1] * shape[k];
  }
}

// a x b for `n` complex numbers stored as pairs of floats, into `out`.
TVP_VECTOR_LOOP void Times(const float* __restrict a, const float* __restrict b, float* __restrict out, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    out[2 * k] = a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
    out[2 * k + 1] = a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
  }
}

// x x b for `n` complex numbers, in place.
TVP_VECTOR_LOOP void Turn(float* __restrict x, const float* __restrict b, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const float re = x[2 * k] * b[2 * k] - x[2 * k + 1] * b[2 * k + 1];
    const float im = x[2 * k] * b[2 * k + 1] + x[2 * k + 1] * b[2 * k];
    x[2 * k] = re;
    x[2 * k + 1] = im;
  }
}

// The sum of the two channels' spectra, bins [0, n / 2], from the spectrum
// `z` (n bins) of a stereo pair transformed as one complex signal: bin k of
// the left channel is (Z[k] + conj Z[n - k]) / 2, of the right (Z[k] -
// conj Z[n - k]) / 2i.
TVP_VECTOR_LOOP void PairSum(const float* __restrict z, float* __restrict sum, size_t n) {
  sum[0] = z[0] + z[1];
  sum[1] = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    const float ar = z[2 * k], ai = z[2 * k + 1], br = z[2 * (n - k)], bi = z[2 * (n - k) + 1];
    sum[2 * k] = 0.5f * (ar + br + ai + bi);
    sum[2 * k + 1] = 0.5f * (ai - bi - ar + br);
  }
  sum[n] = z[n] + z[n + 1];
  sum[n + 1] = 0;
}

// Both channels of a stereo pair's spectrum `z` (n bins) turned by `turn`
// (bins [0, n / 2] of a real signal's spectrum), in place: bin k by turn[k],
// bin n - k by its conjugate. The first and the middle bin are real in each
// channel and keep to the real part of their turn, as a real inverse takes them.
TVP_VECTOR_LOOP void PairTurn(float* __restrict z, const float* __restrict turn, size_t n) {
  const float dcRe = z[0] * turn[0], dcIm = z[1] * turn[0];
  Turn(z, turn, n / 2);
  for (size_t k = 1; k < n / 2; ++k) {
    const float re = turn[2 * k], im = -turn[2 * k + 1], x = z[2 * (n - k)], y = z[2 * (n - k) + 1];
    z[2 * (n - k)] = x * re - y * im;
    z[2 * (n - k) + 1] = x * im + y * re;
  }
  z[0] = dcRe;
  z[1] = dcIm;
  z[n] *= turn[n];
  z[n + 1] *= turn[n];
}

// `to` += `x`, `n` floats.
TVP_VECTOR_LOOP void AddTo(const float* __restrict x, float* __restrict to, size_t n) {
  for (size_t k = 0; k < n; ++k) to[k] += x[k];
}

// `to` += a x b, `n` floats.
TVP_VECTOR_LOOP void AddTimes(const float* __restrict a, const float* __restrict b, float* __restrict to, size_t n) {
  for (size_t k = 0; k < n; ++k) to[k] += a[k] * b[k];
}

// The power of `n` complex numbers.
TVP_VECTOR_LOOP void Power(const float* __restrict x, float* __restrict power, size_t n) {
  for (size_t k = 0; k < n; ++k) power[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
}

// The largest of `n` powers (0 at least). Floats that are not negative
// order as their bits do, as integers (which the compiler vectorises).
TVP_VECTOR_LOOP float Most(const float* x, size_t n) {
  int32_t most = 0;
  for (size_t k = 0; k < n; ++k) {
    int32_t bits = 0;
    std::memcpy(&bits, x + k, sizeof bits);
    most = std::max(most, bits);
  }
  float f = 0;
  std::memcpy(&f, &most, sizeof f);
  return f;
}

// Complex numbers [lo, hi) of `x` (pairs of floats) set to `to`.
TVP_VECTOR_LOOP void Set(float* __restrict x, size_t lo, size_t hi, std::complex<float> to) {
  const float re = to.real(), im = to.imag();
  for (size_t k = lo; k < hi; ++k) {
    x[2 * k] = re;
    x[2 * k + 1] = im;
  }
}

// The energy of the first differences of `n` floats of `c` interleaved
// channels, after the `c` floats in `last`, which get the last `c` of them.
TVP_VECTOR_LOOP double DifferenceEnergy(const float* x, int n, int c, float* last) {
  double sum = 0;
  for (int j = 0; j < c; ++j) {
    const float d = x[j] - last[j];
    sum += static_cast<double>(d) * d;
  }
  float part[8] = {};
  int k = c;
  for (; k + 8 <= n; k += 8)
    for (int l = 0; l < 8; ++l) {
      const float d = x[k + l] - x[k + l - c];
      part[l] += d * d;
    }
  for (; k < n; ++k) {
    const float d = x[k] - x[k - c];
    sum += static_cast<double>(d) * d;
  }
  for (float p : part) sum += p;
  std::copy_n(x + n - c, c, last);
  return sum;
}

// The peaks of `n` bins of power `pw` into `peaks`, in order; how many. A
// peak stands above `floor`, above the next bin on either side and above the
// second bin on either side (below bin `close`, less kSidelobe times lower).
// The first bin needs only stand above the second: a partial below it (a
// tone transposed far down) is followed there, as the DC bin's phase tells
// no frequency; the second last bin above its two neighbours. `is` is
// scratch of n bytes.
TVP_VECTOR_LOOP size_t Peaks(const float* __restrict pw, size_t n, size_t close, float floor, uint8_t* __restrict is,
                             int* __restrict peaks) {
  if (n < 4) return 0;
  std::fill_n(is, n, uint8_t{0});
  // Two loops, so that each is vectorised: a choice in one loop was not.
  const size_t split = std::clamp<size_t>(close, 2, n - 2);
  for (size_t k = 2; k < split; ++k) {
    const float lifted = pw[k] * kSidelobe;
    is[k] = static_cast<uint8_t>((pw[k] > floor) & (pw[k] > pw[k - 1]) & (pw[k] >= pw[k + 1]) & (lifted > pw[k - 2]) &
                                 (lifted >= pw[k + 2]));
  }
  for (size_t k = split; k + 2 < n; ++k)
    is[k] = static_cast<uint8_t>((pw[k] > floor) & (pw[k] > pw[k - 1]) & (pw[k] >= pw[k + 1]) & (pw[k] > pw[k - 2]) &
                                 (pw[k] >= pw[k + 2]));
  is[1] = static_cast<uint8_t>((pw[1] > floor) & (pw[1] >= pw[2]));
  is[n - 2] = static_cast<uint8_t>((pw[n - 2] > floor) & (pw[n - 2] > pw[n - 3]) & (pw[n - 2] >= pw[n - 1]));
  // Noise has a peak every few bins, a tone few in all: eight bins at a
  // time are passed over where none is a peak.
  size_t count = 0, k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t eight = 0;
    std::memcpy(&eight, is + k, sizeof eight);
    if (eight == 0) continue;
    for (size_t l = 0; l < 8; ++l) {
      peaks[count] = static_cast<int>(k + l);
      count += is[k + l];
    }
  }
  for (; k < n; ++k) {
    peaks[count] = static_cast<int>(k);
    count += is[k];
  }
  return count;
}

// The peaks of a window, each a partial: its spectrum `a`, its analysis in
// the window before and what was played of it (real and imaginary parts
// apart), the turn of its bin over the analysis hop at the bin's own pace and
// its bin's quarter turns over the output's hop (0 to 3); its turn (and
// whether it has one: partials new or fading out keep their phase), and how
// far it turned off its bin's pace over the analysis hop (its frequency).
struct TPeakTurns {
  explicit TPeakTurns(size_t bins) {
    for (auto* x : {&a[0], &a[1], &before[0], &before[1], &was[0], &was[1], &expected, &quarter, &turn[0], &turn[1], &valid, &deviation})
      x->resize(bins + 8);
  }
  std::vector<float> a[2], before[2], was[2], expected, quarter, turn[2], valid, deviation;
};

// Eight floats (or 32-bit integers) at a time: the turns of the peaks are
// worked out without a branch (their signs and sizes fall at random, and
// mispredicted branches cost more than the arithmetic). Clang refuses to pass
// vectors of eight in a build without AVX (GCC passes them in memory), so its
// builds take four at a time.
#if defined(__clang__)
constexpr size_t kLanes = 4;
#else
constexpr size_t kLanes = 8;
#endif
using TFloats = float __attribute__((vector_size(kLanes * sizeof(float))));
using TInts = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

__attribute__((always_inline)) inline TFloats Take(const float* p) {
  TFloats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void Put(float* p, const TFloats& v) { std::memcpy(p, &v, sizeof v); }
__attribute__((always_inline)) inline TFloats Splat(float x) { return TFloats{} + x; }

// The angle of (x, y), as Angle.
__attribute__((always_inline)) inline TFloats Angles(const TFloats& y, const TFloats& x) {
  // Vectors of one size cast to each other bit for bit.
  const TInts magnitude = TInts{} + 0x7fffffff;
  const auto ax = (TFloats)((TInts)x & magnitude), ay = (TFloats)((TInts)y & magnitude);
  const TFloats most = ax > ay ? ax : ay, least = ax > ay ? ay : ax;
  const TFloats smallest = Splat(std::numeric_limits<float>::min());
  const TFloats a = least / (most > smallest ? most : smallest), s = a * a;
  TFloats r = a * (0.9998660f + s * (-0.3302995f + s * (0.1801410f + s * (-0.0851330f + s * 0.0208351f))));
  r = ay > ax ? static_cast<float>(M_PI / 2) - r : r;
  r = x < 0 ? static_cast<float>(M_PI) - r : r;
  return y < 0 ? -r : r;
}

// The largest whole number not above x (|x| below 2^31).
__attribute__((always_inline)) inline TFloats Floors(const TFloats& x) {
  const TFloats t = __builtin_convertvector(__builtin_convertvector(x, TInts), TFloats);
  return x < t ? t - 1.0f : t;
}

// sin and cos of x within 2e-7 (|x| up to some thousand turns): x is taken
// to within an eighth turn of a quarter turn, and the quarter's sine and
// cosine are swapped and turned about.
__attribute__((always_inline)) inline void SinCos(const TFloats& x, TFloats& sine, TFloats& cosine) {
  const TFloats turns = x * static_cast<float>(2 / M_PI);
  const TInts quarter = __builtin_convertvector(turns + (turns >= 0 ? Splat(0.5f) : Splat(-0.5f)), TInts);
  const TFloats q = __builtin_convertvector(quarter, TFloats);
  const TFloats r = (x - q * 1.5703125f) - q * 4.83826794897e-4f, s = r * r;
  const TFloats sr = r + r * s * (-1.6666654611e-1f + s * (8.3321608736e-3f + s * -1.9515295891e-4f));
  const TFloats cr = 1.0f - 0.5f * s + s * s * (4.166664568298827e-2f + s * (-1.388731625493765e-3f + s * 2.443315711809948e-5f));
  const TInts odd = (quarter & 1) != 0;
  const TFloats sn = odd ? cr : sr, cs = odd ? sr : cr;
  sine = (quarter & 2) != 0 ? -sn : sn;
  cosine = ((quarter + 1) & 2) != 0 ? -cs : cs;
}

// 1 / sqrt(x) within a few parts in 10^7 for x > 0: the estimate from the
// bits, bettered three times by Newton's step.
__attribute__((always_inline)) inline TFloats InverseRoots(const TFloats& x) {
  TFloats y = (TFloats)(0x5f3759df - ((TInts)x >> 1));
  const TFloats half = x * 0.5f;
  for (int k = 0; k < 3; ++k) y = y * (1.5f - half * y * y);
  return y;
}

// The turn of each of `n` peaks, the phase locked to its partial's: the
// partial's phase went on by the bin's own pace and a deviation over the
// analysis hop; it goes on by the same frequency, `stretch` times the
// deviation, over the output's hop (a quarter window: the bin's own turn is
// its quarter turns), from what was played of it. A partial that is new or
// gone (`floor`) keeps its phase. The arrays reach n rounded up to eight.
TVP_VECTOR_LOOP void PeakTurns(TPeakTurns& t, size_t n, float floor, float stretch) {
  for (size_t i = 0; i < n; i += kLanes) {
    const TFloats ar = Take(t.a[0].data() + i), ai = Take(t.a[1].data() + i);
    const TFloats br = Take(t.before[0].data() + i), bi = Take(t.before[1].data() + i);
    const TFloats wr = Take(t.was[0].data() + i), wi = Take(t.was[1].data() + i);
    const TFloats nb = br * br + bi * bi, nw = wr * wr + wi * wi, na = ar * ar + ai * ai;
    // a x conj(before): the partial's turn over the analysis hop; its angle
    // less the bin's own turn, wrapped into [-pi, pi).
    const TFloats sr = ar * br + ai * bi, si = ai * br - ar * bi;
    const TFloats phase = Angles(si, sr) - Take(t.expected.data() + i);
    const TFloats deviation = phase - static_cast<float>(2 * M_PI) * Floors(phase * static_cast<float>(0.5 / M_PI) + 0.5f);
    Put(t.deviation.data() + i, deviation);
    TFloats sine, cosine;
    SinCos(deviation * stretch, sine, cosine);
    // What was played, as a unit, by the bin's quarter turns and by the
    // partial's turn: the target; the turn takes the partial there.
    const TFloats one = Splat(1.0f);
    const TFloats uw = InverseRoots(nw > floor ? nw : one), ua = InverseRoots(na > floor ? na : one);
    const TFloats q = Take(t.quarter.data() + i);
    const TFloats qr = q == 0 ? one : q == 2 ? -one : TFloats{}, qi = q == 1 ? one : q == 3 ? -one : TFloats{};
    const TFloats pr = wr * uw, pi = wi * uw;
    const TFloats xr = pr * qr - pi * qi, xi = pr * qi + pi * qr;
    const TFloats gr = xr * cosine - xi * sine, gi = xr * sine + xi * cosine;
    const TFloats hr = (gr * ar + gi * ai) * ua, hi = (gi * ar - gr * ai) * ua;
    const TInts valid = (nb > floor) & (nw > floor);
    Put(t.turn[0].data() + i, valid ? hr : one);
    Put(t.turn[1].data() + i, valid ? hi : TFloats{});
    Put(t.valid.data() + i, valid ? one : TFloats{});
  }
}

// Two neighbouring peaks below kCloseHz: each partial's window spectrum
// reaches into the other's bins, and a bin takes the turn of its nearer
// peak, so the share of the farther partial was turned at the wrong pace (a
// chord of 220, 277 and 330 Hz came out with a note up to 1 dB off its
// level, two neighbours of a bass beat). Each bin from the one peak to the
// other is split into the two partials' shares, each turned with its own
// peak. `inLeft` is the right partial's share of the left peak's bin against
// its own, and `inRight` the left's of the right. The bins from `left` to
// before `mid` take the left peak's turn, so only the right partial's share
// of them needs mending, and the rest only the left's: from `first` on, the
// weights hold what that share of each bin gains by its own peak's turn.
struct TNeighbours {
  size_t left, mid, right, first;
  float inLeft, inRight;
  float det;  // 1 - inLeft x inRight
};

// A partial's share of a bin v bins from its frequency, against its share of
// its peak's bin, u bins from it, for a periodic Hann window: the window's
// spectrum is sin(pi x) / (pi x (1 - x^2)), its sines alike at both bins, and
// its sign turns each bin (as the frame starts at the window's start) with
// the sine's. |u| is kept off 0, where the ratio is told by its limit.
inline float Share(float u, float v) { return u * (1 - u * u) / (v * (1 - v * v)); }

// x times y, and x's conjugate times y, without the checks for infinities
// that std::complex's product makes.
inline TComplex Product(TComplex x, TComplex y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}
inline TComplex ConjugateProduct(TComplex x, TComplex y) {
  return {x.real() * y.real() + x.imag() * y.imag(), x.real() * y.imag() - x.imag() * y.real()};
}

// The pairs of neighbouring peaks below bin `close`, from the peaks' turns off
// their bins' pace over an analysis hop of `hop` frames (a window of `size`),
// and each bin's weight from the turns `rot`.
void FindNeighbours(const std::vector<int>& peaks, size_t count, const TPeakTurns& t, const TComplex* rot, size_t close,
                    int size, int64_t hop, std::vector<TNeighbours>& out, std::vector<TComplex>& weights) {
  out.clear();
  weights.clear();
  if (hop <= 0) return;
  const float toBins = static_cast<float>(size) / (2 * static_cast<float>(M_PI) * static_cast<float>(hop));
  // A peak's bin less its partial's frequency, in bins.
  const auto offBin = [&](size_t i) {
    const float u = std::clamp(-t.deviation[i] * toBins, -0.5f, 0.5f);
    return std::fabs(u) < 1e-3f ? std::copysign(1e-3f, u) : u;
  };
  for (size_t i = 0; i + 1 < count && static_cast<size_t>(peaks[i + 1]) < close; ++i) {
    TNeighbours n;
    n.left = static_cast<size_t>(peaks[i]);
    n.right = static_cast<size_t>(peaks[i + 1]);
    // Partials whose peaks turn alike need no splitting.
    if (rot[n.left] == rot[n.right]) continue;
    const float ul = offBin(i), ur = offBin(i + 1);
    const auto gap = static_cast<float>(n.right - n.left);
    n.inLeft = Share(ur, ur - gap);
    n.inRight = Share(ul, ul + gap);
    n.det = 1 - n.inLeft * n.inRight;
    // Peaks a bin apart whose partials cannot be told apart stay as they are.
    if (std::fabs(n.det) < 0.1f) continue;
    n.first = weights.size();
    n.mid = n.left;
    while (rot[n.mid] == rot[n.left]) ++n.mid;
    // The bins of the left peak's turn mend the right partial's share, by
    // the right's turn less the left's, and the others the left's.
    const TComplex toRight = rot[n.right] - rot[n.left], toLeft = -toRight;
    for (size_t k = n.left; k < n.mid; ++k) weights.push_back(toRight * Share(ur, ur - static_cast<float>(n.right - k)));
    for (size_t k = n.mid; k <= n.right; ++k) weights.push_back(toLeft * Share(ul, ul + static_cast<float>(k - n.left)));
    out.push_back(n);
  }
}

// What each bin from peak to peak of `pairs` gains when each partial's share
// of it is turned with its own peak, into `gains` (cleared up to the last
// pair's bin, which is returned), from the spectrum before it was turned
// (`at(j)`); `mirrored` for the negative frequencies of a stereo pair's
// spectrum, which turn the other way.
template <class At>
size_t Unmix(const std::vector<TNeighbours>& pairs, const std::vector<TComplex>& weights, bool mirrored, At at,
             std::vector<TComplex>& gains) {
  const size_t top = pairs.empty() ? 0 : pairs.back().right + 1;
  std::fill_n(gains.begin(), top, TComplex());
  for (const TNeighbours& n : pairs) {
    const TComplex xl = at(n.left), xr = at(n.right);
    // The two partials' own values at their peaks' bins.
    const TComplex al = (xl - n.inLeft * xr) / n.det, ar = (xr - n.inRight * xl) / n.det;
    const TComplex* w = weights.data() + n.first;
    const auto add = [&](size_t from, size_t to, TComplex share) {
      for (size_t k = from; k < to; ++k, ++w) gains[k] += mirrored ? ConjugateProduct(*w, share) : Product(*w, share);
    };
    add(n.left, n.mid, ar);
    add(n.mid, n.right + 1, al);
  }
  return top;
}

}  // namespace

// The transforms and scratch of a set's vocoder, made with the set.
struct TStretchSet::TVocoder {
  explicit TVocoder(int freq)
      : size(PowerOfTwoNear(kWindowSeconds * freq)),
        hop(size / 4),
        bins(size / 2 + 1),
        block(PowerOfTwoNear(kBlockSeconds * freq)),
        prior(std::max(1, static_cast<int>(std::lround(kPriorSeconds * freq / block)))),
        risePrior(std::min(prior, std::max(1, static_cast<int>(std::lround(kRisePriorSeconds * freq / block))))),
        span(std::max(1, static_cast<int>(std::lround(kSpanSeconds * freq / block)))),
        merge(static_cast<int64_t>(std::lround(kMergeSeconds * freq))),
        close(static_cast<size_t>(std::lround(kCloseHz * size / freq))),
        window(static_cast<size_t>(size)),
        synthesis(static_cast<size_t>(size)),
        sum(Aligned<fftwf_complex>(static_cast<size_t>(bins))),
        before(Aligned<fftwf_complex>(static_cast<size_t>(bins))),
        pair(Aligned<fftwf_complex>(static_cast<size_t>(size))),
        pairSpectrum(Aligned<fftwf_complex>(static_cast<size_t>(size))),
        rotation(static_cast<size_t>(bins) + 3),
        power(static_cast<size_t>(bins)),
        ending(static_cast<size_t>(bins)),
        earlier(static_cast<size_t>(bins)),
        isPeak(static_cast<size_t>(bins)),
        peaks(static_cast<size_t>(bins)),
        turns(static_cast<size_t>(bins)),
        gains(static_cast<size_t>(bins)),
        mirrorGains(static_cast<size_t>(bins)),
        fill(static_cast<size_t>(kFillFrames) * kMaxChannels) {
    for (int c = 0; c < kMaxChannels; ++c) {
      times[c] = Aligned<float>(static_cast<size_t>(size));
      spectra[c] = Aligned<fftwf_complex>(static_cast<size_t>(bins));
    }
    // The render takes nothing from the heap: room for a pair at every bin,
    // and for their bins (the peaks' twice).
    neighbours.reserve(static_cast<size_t>(bins));
    weights.reserve(2 * static_cast<size_t>(bins));
    // A periodic Hann window, for the analysis and the synthesis alike: the
    // squares of windows a quarter apart add up to 1.5.
    for (int n = 0; n < size; ++n) window[static_cast<size_t>(n)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * n / size));
    // The synthesis takes the same window, scaled so that the windows add up to 1.
    for (int n = 0; n < size; ++n) synthesis[static_cast<size_t>(n)] = window[static_cast<size_t>(n)] / (1.5f * static_cast<float>(size));
    std::lock_guard<std::mutex> lock(gPlanMutex);
    forward = fftwf_plan_dft_r2c_1d(size, times[0].get(), spectra[0].get(), FFTW_ESTIMATE);
    backward = fftwf_plan_dft_c2r_1d(size, spectra[0].get(), times[0].get(), FFTW_ESTIMATE);
    pairForward = fftwf_plan_dft_1d(size, pair.get(), pairSpectrum.get(), FFTW_FORWARD, FFTW_ESTIMATE);
    pairBackward = fftwf_plan_dft_1d(size, pairSpectrum.get(), pair.get(), FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  ~TVocoder() {
    std::lock_guard<std::mutex> lock(gPlanMutex);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_destroy_plan(pairForward);
    fftwf_destroy_plan(pairBackward);
  }
  TVocoder(const TVocoder&) = delete;
  TVocoder& operator=(const TVocoder&) = delete;

  const int size, hop, bins;
  // In blocks: the reach before an attack and before a rise, and the span of their energy.
  const int block, prior, risePrior, span;
  const int64_t merge;
  const size_t close;  // the first bin whose peaks stand above two bins on either side
  std::vector<float> window, synthesis;
  // Each channel's windowed frames (and its sound), and its spectrum.
  TAligned<float> times[kMaxChannels];
  TAligned<fftwf_complex> spectra[kMaxChannels], sum, before;
  // A stereo stem's two channels as one complex signal (left the real part,
  // right the imaginary), and its spectrum: one complex transform each way
  // costs half as many instructions as two real ones.
  TAligned<fftwf_complex> pair, pairSpectrum;
  std::vector<TComplex> rotation;  // each bin's turn, and room for three more
  std::vector<float> power;
  // Around an attack: the spectra of the window that ends at it and of the one a hop before.
  std::vector<TComplex> ending, earlier;
  std::vector<uint8_t> isPeak;
  std::vector<int> peaks;
  std::vector<int64_t> found;  // attacks found in one detection, set frames
  TPeakTurns turns;
  // Neighbouring peaks, the weights of their bins' shares, and what their
  // bins gain as they are split (for the negative frequencies of a pair apart).
  std::vector<TNeighbours> neighbours;
  std::vector<TComplex> weights, gains, mirrorGains;
  std::vector<float> fill;
  fftwf_plan forward = nullptr, backward = nullptr, pairForward = nullptr, pairBackward = nullptr;
};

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
  std::unique_ptr<TTransposer> transposer;
  // Another converter, made ready off the render for a key that was set
  // (its design takes a while), or the one last used.
  std::unique_ptr<TTransposer> spare;
  int64_t fileNext = 0;  // the file frame read next
  bool fileDone = false;
  int64_t fileEnd = INT64_MAX;
  // Raw: it plays its held frames from `at` on, one by one (its file as it
  // is); else the vocoder's sound.
  bool raw = true;
  int64_t at = 0;
  // Placed while the windows run: its vocoder starts anew where the sound stands.
  bool placed = false;
  // The window from which on it plays its file as it is again, at the
  // file's tempo and key (its phases afresh there), else -1.
  int64_t leaving = -1;
  // The vocoder's sound, a ring over output frames for each channel: the
  // windows added up, from the set's next output frame on.
  std::vector<float> sound;
  // Its last window's spectrum (summed over its channels), as it was
  // analysed and as it was played, its centre in held frames (and the same
  // as the attacks' reach saw it).
  std::vector<TComplex> analysed, played;
  bool sounded = false;
  int64_t centre = 0;
  double edge = 0;
  int64_t attackAt = 0;  // the held frame of the attack that its next fresh window starts for
  // The attacks of its own sound ahead of its last window's edge, set frames.
  std::vector<int64_t> attacks;
  // Where its own sound rises less than an attack, ahead of its last window's edge, set frames.
  std::vector<int64_t> rises;
  // Its attack search: on, the held frame of its next block, the energies
  // of the blocks before and of the spans that ended with them (rings),
  // blocks seen, its last frame, and whether the last block rose.
  bool detecting = false;
  int64_t nextBlock = 0;
  std::vector<double> energies, highs, spanEnergies, spanHighs;
  int64_t blocks = 0;
  float last[kMaxChannels] = {};
  bool rising = false, risingSoftly = false;
  // What the sound before would have gone on with, and how far it has faded out.
  std::vector<float> tail;
  int fadeLength = 0, fadeDone = 0;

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

TStretchSet::TStretchSet(int freq_)
    : freq(freq_), vocoder_(std::make_unique<TVocoder>(freq_)), history_(static_cast<size_t>(kHistoryFrames)) {
  attacks_.reserve(1024);
  vocoder_->found.reserve(1024);
}

TStretchSet::~TStretchSet() = default;

TStretchSet::TMember* TStretchSet::Find(const TTempoStream* stream) {
  for (auto& m : members_)
    if (m->stream == stream) return m.get();
  return nullptr;
}

void TStretchSet::Add(TTempoStream* stream, int64_t frame) {
  // Made before the lock, so that the render never waits for an allocation.
  const TVocoder& v = *vocoder_;
  auto m = std::make_unique<TMember>();
  m->stream = stream;
  m->source = stream->source;
  m->chans = stream->chans;
  m->held.resize(static_cast<size_t>(kHeldFrames) * m->chans);
  // As much as the stream's share may come to before it is asked for (Render).
  m->queue.reserve(static_cast<size_t>(2 * kQueueLimit + kChunkFrames) * m->chans);
  m->sound.resize(static_cast<size_t>(4 * v.size) * m->chans);
  m->analysed.resize(static_cast<size_t>(v.bins));
  m->played.resize(static_cast<size_t>(v.bins));
  m->attacks.reserve(256);
  m->rises.reserve(256);
  m->energies.resize(static_cast<size_t>(v.prior + 2 * v.span));
  m->highs.resize(static_cast<size_t>(v.prior + 2 * v.span));
  m->spanEnergies.resize(static_cast<size_t>(v.prior + 2 * v.span));
  m->spanHighs.resize(static_cast<size_t>(v.prior + 2 * v.span));
  m->tail.resize(static_cast<size_t>(v.hop) * m->chans);
  if (const double ratio = RatioOf(stream->pitch.load()); ratio != 1)
    m->spare = std::make_unique<TTransposer>(ratio, m->chans);
  std::lock_guard<std::mutex> lock(mutex_);
  Place(*m, frame);
  members_.push_back(std::move(m));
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

double TStretchSet::HeldOf(const TMember& m, double set) const {
  return m.ratio == 1 ? set + static_cast<double>(m.offset) : (set + static_cast<double>(m.offset) - m.origin) / m.ratio;
}

double TStretchSet::SetOfHeld(const TMember& m, double held) const {
  return m.ratio == 1 ? held - static_cast<double>(m.offset) : m.origin + held * m.ratio - static_cast<double>(m.offset);
}

double TStretchSet::SetBetweenWindows(int64_t out) const {
  const TWindow& newest = windows_[(windowCount_ - 1) % kWindowsKept];
  if (out >= newest.out) return newest.set + static_cast<double>(out - newest.out) * tempo_;
  for (int64_t i = windowCount_ - 2; i >= std::max<int64_t>(0, windowCount_ - kWindowsKept); --i) {
    const TWindow& a = windows_[i % kWindowsKept];
    if (a.out > out) continue;
    const TWindow& b = windows_[(i + 1) % kWindowsKept];
    return a.set + (b.set - a.set) * static_cast<double>(out - a.out) / static_cast<double>(b.out - a.out);
  }
  const TWindow& oldest = windows_[std::max<int64_t>(0, windowCount_ - kWindowsKept) % kWindowsKept];
  return oldest.set - static_cast<double>(oldest.out - out) * tempo_;
}

double TStretchSet::Due(double set) const { return static_cast<double>(anchorOut_) + (set - anchorSet_) / tempo_; }

double TStretchSet::HalfAround(size_t i, double pace) const {
  // Half a window either side, less where that would stand more than 5 ms
  // off the tempo's map, or where the next attack is near: the stretches of
  // two attacks take at most half of what lies between them in the file and
  // in the sound, so that the map between them goes forward.
  double half = vocoder_->size / 2.0;
  if (pace != tempo_) half = std::min(half, kBandSeconds * freq / std::fabs(pace - tempo_));
  const auto room = [&](int64_t gap) { return 0.25 * std::min(static_cast<double>(gap) / pace, static_cast<double>(gap) / tempo_); };
  if (i > 0) half = std::min(half, room(attacks_[i] - attacks_[i - 1]));
  if (i + 1 < attacks_.size()) half = std::min(half, room(attacks_[i + 1] - attacks_[i]));
  return half;
}

double TStretchSet::Lean(int64_t outFrame, double pace) {
  // On an attack's stretch the set frame goes on at `pace` from the
  // attack's, which stands where the tempo puts it; from there the map leans
  // back onto the tempo's over a window, or goes straight on to the next
  // attack's.
  const auto out = static_cast<double>(outFrame);
  const double lean = pace - tempo_, back = vocoder_->size;
  const auto next = std::upper_bound(attacks_.begin(), attacks_.end(), out, [&](double o, int64_t a) {
    return o < Due(static_cast<double>(a));
  });
  const auto ni = static_cast<size_t>(next - attacks_.begin());
  const bool hasPrev = ni > 0, hasNext = ni < attacks_.size();
  double startPrev = -1e300, startNext = 1e300, leanPrev = 0, leanNext = 0;
  if (hasPrev) {
    const double due = Due(static_cast<double>(attacks_[ni - 1])), half = HalfAround(ni - 1, pace);
    if (out <= due + half) return (out - due) * lean;
    startPrev = due + half;
    leanPrev = half * lean;
  }
  if (hasNext) {
    const double due = Due(static_cast<double>(attacks_[ni])), half = HalfAround(ni, pace);
    if (out >= due - half) return (out - due) * lean;
    startNext = due - half;
    leanNext = -half * lean;
  }
  if (hasPrev && hasNext && startNext - startPrev <= 2 * back)
    return leanPrev + (leanNext - leanPrev) * (out - startPrev) / (startNext - startPrev);
  if (hasPrev && out < startPrev + back) return leanPrev * (1 - (out - startPrev) / back);
  if (hasNext && out > startNext - back) return leanNext * (1 - (startNext - out) / back);
  return 0;
}

double TStretchSet::SetFor(const TMember& m, const TWindow& w) {
  return w.planned && m.ratio != 1 ? w.map + Lean(w.out, m.ratio) : w.set;
}

void TStretchSet::DetectIn(TMember& m, int64_t horizon) {
  TVocoder& v = *vocoder_;
  const auto c = static_cast<size_t>(m.chans);
  const int64_t end = static_cast<int64_t>(std::floor(HeldOf(m, static_cast<double>(horizon))));
  const double floor = kFloor * v.block * static_cast<double>(c);
  // The blocks to look at are read at once (a read for each block would be
  // a system call for every 1.3 ms of a stem). The search starts at the
  // centre of the last window made: the windows to come take up to a window
  // before it, which a skip must not pass over (they would start with silence).
  if (m.nextBlock + v.block <= end)
    Fill(m, m.nextBlock - 1 - v.size, std::min(m.nextBlock + (end - m.nextBlock) / v.block * v.block, m.nextBlock + kHeldFrames / 4));
  while (m.nextBlock + v.block <= end) {
    const int64_t from = m.nextBlock;
    Fill(m, from - 1, from + v.block);
    double energy = 0, high = 0;
    if (from - 1 >= std::max(m.heldBegin, m.heldClean) && from + v.block <= m.heldEnd) {
      for (int k = 0; k < v.block;) {
        const int64_t slot = (from + k) & (kHeldFrames - 1);
        const int n = static_cast<int>(std::min<int64_t>(v.block - k, kHeldFrames - slot));
        const float* x = m.held.data() + static_cast<size_t>(slot) * c;
        energy += Dot(x, x, n * m.chans);
        high += DifferenceEnergy(x, n * m.chans, m.chans, m.last);
        k += n;
      }
    }
    // The energy of the last few blocks (kSpanSeconds) against the loudest
    // such span that ended in the kPriorSeconds before it.
    const auto ring = static_cast<int64_t>(m.energies.size());
    const auto slot = static_cast<size_t>(m.blocks % ring);
    m.energies[slot] = energy;
    m.highs[slot] = high;
    // The ring's slots of blocks [first, m.blocks - skip], oldest first
    // (a division for each would cost more than the sums).
    const auto walk = [&](int64_t first, int64_t skip, auto&& take) {
      auto k = static_cast<size_t>(first % ring);
      for (int64_t b = first; b <= m.blocks - skip; ++b) {
        take(k);
        if (++k == static_cast<size_t>(ring)) k = 0;
      }
    };
    double nowEnergy = 0, nowHigh = 0;
    walk(std::max<int64_t>(0, m.blocks - v.span + 1), 0, [&](size_t k) {
      nowEnergy += m.energies[k];
      nowHigh += m.highs[k];
    });
    m.spanEnergies[slot] = nowEnergy;
    m.spanHighs[slot] = nowHigh;
    // The loudest spans before an attack's reach, and the loudest and least
    // before a rise's (the last of them).
    double priorEnergy = 0, priorHigh = 0, nearEnergy = 0, nearHigh = 0, leastEnergy = INFINITY, leastHigh = INFINITY;
    int64_t seen = std::max<int64_t>(0, m.blocks - v.span - v.prior + 1);
    const int64_t near = m.blocks - v.span - v.risePrior + 1;
    walk(seen, v.span, [&](size_t k) {
      priorEnergy = std::max(priorEnergy, m.spanEnergies[k]);
      priorHigh = std::max(priorHigh, m.spanHighs[k]);
      if (seen++ < near) return;
      nearEnergy = std::max(nearEnergy, m.spanEnergies[k]);
      nearHigh = std::max(nearHigh, m.spanHighs[k]);
      leastEnergy = std::min(leastEnergy, m.spanEnergies[k]);
      leastHigh = std::min(leastHigh, m.spanHighs[k]);
    });
    const double least = floor * v.span;
    const bool rises = (nowEnergy > least && nowEnergy > kRise * priorEnergy) || (nowHigh > least && nowHigh > kRise * priorHigh);
    // The first block of a rise is the attack; the blocks of the first
    // reach after a start only show what came before it.
    if (rises && !m.rising && m.blocks >= v.prior + v.span) {
      const auto at = static_cast<int64_t>(std::llround(SetOfHeld(m, static_cast<double>(from))));
      if (m.attacks.size() < m.attacks.capacity()) m.attacks.push_back(at);
      if (v.found.size() < v.found.capacity()) v.found.push_back(at);
    }
    m.rising = rises;
    const bool soft = (nowEnergy > least && nowEnergy > kSoftRise * nearEnergy && kDip * leastEnergy <= nearEnergy) ||
                      (nowHigh > least && nowHigh > kSoftRise * nearHigh && kDip * leastHigh <= nearHigh);
    if (soft && !rises && !m.risingSoftly && m.blocks >= v.prior + v.span) {
      const auto at = static_cast<int64_t>(std::llround(SetOfHeld(m, static_cast<double>(from))));
      if (m.rises.size() < m.rises.capacity()) m.rises.push_back(at);
    }
    m.risingSoftly = soft;
    ++m.blocks;
    m.nextBlock += v.block;
  }
}

void TStretchSet::Detect(int64_t out, int64_t horizon) {
  TVocoder& v = *vocoder_;
  v.found.clear();
  for (auto& mp : members_) {
    TMember& m = *mp;
    if (m.done || m.raw || !m.detecting) continue;
    DetectIn(m, horizon);
  }
  // Those of the set behind the map, or far enough behind the window that
  // neither they nor their stretches reach it, go; the new ones join in
  // order, one where several streams have it within 10 ms.
  const double gone = static_cast<double>(out - 4 * v.size);
  attacks_.erase(attacks_.begin(), std::find_if(attacks_.begin(), attacks_.end(), [&](int64_t a) {
                   return static_cast<double>(a) >= anchorSet_ && Due(static_cast<double>(a)) >= gone;
                 }));
  std::sort(v.found.begin(), v.found.end());
  for (const int64_t at : v.found) {
    const auto it = std::lower_bound(attacks_.begin(), attacks_.end(), at - v.merge);
    if (it != attacks_.end() && *it <= at + v.merge) {
      *it = std::min(*it, at);
      continue;
    }
    if (attacks_.size() < attacks_.capacity()) attacks_.insert(it, at);
  }
}

void TStretchSet::Prepare(TMember& m, double ratio, int64_t file) {
  // Far enough back for the windows that make the sound from `file` on, and
  // for the attack search before them, at any tempo.
  const TVocoder& v = *vocoder_;
  const double back = (3.0 * v.size + (v.prior + v.span) * v.block) * std::max(1.0, ratio) + 64;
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
    m.heldBegin = m.heldEnd = m.fileNext = m.heldClean = start;
  } else {
    m.origin = static_cast<double>(start);
    Restart(m, 0);
  }
  m.source->MoveUnshown(std::max<int64_t>(0, m.fileNext));
  m.detecting = false;
  m.attacks.clear();
  m.rises.clear();
  m.sounded = false;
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
  m.done = false;
  m.fresh = true;
  m.fadeLength = 0;
  m.leaving = -1;
  // Its file as it is until the windows take it (the next render starts
  // them where they are needed); while they run, their sound from the next
  // output frame on.
  const double ratio = windowed_ ? RatioOf(m.stream->pitch.load()) : 1.0;
  Prepare(m, ratio, now);
  m.raw = !windowed_ || (ratio == 1 && tempo_ == 1);
  m.placed = !m.raw;
  m.at = now;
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
    m.fileNext = m.heldBegin = m.heldEnd = m.heldClean = from;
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
  float* fill = vocoder_->fill.data();
  while (m.heldEnd < until) {
    const int n = static_cast<int>(std::min<int64_t>(until - m.heldEnd, kFillFrames));
    if (m.ratio != 1)
      m.transposer->Produce(fill, n, [&](float* in, int frames) { ReadFile(m, in, frames); });
    else
      ReadFile(m, fill, n);
    m.Hold(fill, n);
  }
}

void TStretchSet::Analyse(TMember& m, const TWindow& w, bool fresh, double keep) {
  TVocoder& v = *vocoder_;
  const auto c = static_cast<size_t>(m.chans);
  const auto size = static_cast<size_t>(v.size), bins = static_cast<size_t>(v.bins);
  const int64_t centre = std::llround(HeldOf(m, SetFor(m, w)));
  int64_t hop = centre - m.centre;
  m.centre = centre;
  const int64_t from = centre - v.size / 2;
  // Windows far apart (far from the file's tempo, or transposed far down)
  // tell a partial's frequency only up to many turns: it is told from a
  // window a quarter before this one instead.
  const bool apart = hop < v.hop / 4 || hop > v.size / 2;
  // Phases afresh over sound that goes on: only in the bins of the new
  // sound, told by the windows around the attack (FreshWhereNew).
  const bool within = fresh && m.sounded;
  if (within)
    Fill(m, std::min(apart ? from - v.hop : from, m.attackAt - v.size - v.hop), std::max(from + v.size, m.attackAt + 3 * v.size / 4));
  else
    Fill(m, apart ? from - v.hop : from, from + v.size);
  // Silence adds nothing: the next sound starts its phases afresh.
  if (!Windowed(m, from)) {
    m.sounded = false;
    return;
  }
  // Each channel's spectrum (a stereo stem's as a pair), and their sum, whose phases all follow.
  const bool paired = c == 2;
  float* sum = reinterpret_cast<float*>(c == 1 ? v.spectra[0].get() : v.sum.get());
  if (paired) {
    fftwf_execute_dft(v.pairForward, v.pair.get(), v.pairSpectrum.get());
    PairSum(reinterpret_cast<const float*>(v.pairSpectrum.get()), sum, size);
  } else {
    for (size_t ch = 0; ch < c; ++ch) fftwf_execute_dft_r2c(v.forward, v.times[ch].get(), v.spectra[ch].get());
    if (c > 1) {
      std::copy_n(reinterpret_cast<const float*>(v.spectra[0].get()), 2 * bins, sum);
      for (size_t ch = 1; ch < c; ++ch) AddTo(reinterpret_cast<const float*>(v.spectra[ch].get()), sum, 2 * bins);
    }
  }
  if (apart && m.sounded) {
    Transform(m, from - v.hop);
    const auto* before = reinterpret_cast<const TComplex*>(v.before.get());
    std::copy_n(before, bins, m.analysed.begin());
    hop = v.hop;
  }
  float* rot = reinterpret_cast<float*>(v.rotation.data());
  const bool turned = m.sounded;
  if (turned) {
    // Peaks of the sum's power; every bin goes with the nearest peak.
    float* pw = v.power.data();
    Power(sum, pw, bins);
    const float floor = Most(pw, bins) * 1e-12f + 1e-30f;
    const size_t peaks = Peaks(pw, bins, v.close, floor, v.isPeak.data(), v.peaks.data());
    const float stretch = hop > 0 ? static_cast<float>(v.hop) / static_cast<float>(hop) : 0;
    const auto* spectrum = reinterpret_cast<const TComplex*>(sum);
    // Each peak's partial, its analysis before and what was played of it, and
    // its expected turn over the analysis hop (the bin's own pace), side by
    // side for the turns' vectorised loop.
    TPeakTurns& t = v.turns;
    const auto binTurn = static_cast<float>(2 * M_PI / v.size);
    for (size_t i = 0; i < peaks; ++i) {
      const auto p = static_cast<size_t>(v.peaks[i]);
      t.a[0][i] = spectrum[p].real();
      t.a[1][i] = spectrum[p].imag();
      t.before[0][i] = m.analysed[p].real();
      t.before[1][i] = m.analysed[p].imag();
      t.was[0][i] = m.played[p].real();
      t.was[1][i] = m.played[p].imag();
      t.expected[i] = binTurn * static_cast<float>((static_cast<int64_t>(p) * hop) & (v.size - 1));
      t.quarter[i] = static_cast<float>(p % 4);
    }
    PeakTurns(t, peaks, floor, stretch);
    size_t lo = 0;
    for (size_t i = 0; i < peaks; ++i) {
      const auto p = static_cast<size_t>(v.peaks[i]);
      const size_t hi = i + 1 < peaks ? (p + static_cast<size_t>(v.peaks[i + 1]) + 1) / 2 : bins;
      float re = t.turn[0][i], im = t.turn[1][i];
      if (keep < 1 && t.valid[i] != 0) sincosf(static_cast<float>(keep) * Angle(im, re), &im, &re);
      // Four bins at a time: those past `hi` are written again by the next
      // peak's (the turns have room for three more past the last bin).
      const float four[8] = {re, im, re, im, re, im, re, im};
      for (size_t k = lo; k < hi; k += 4) std::memcpy(rot + 2 * k, four, sizeof four);
      lo = hi;
    }
    Set(rot, lo, bins, TComplex(1, 0));
    FindNeighbours(v.peaks, peaks, t, v.rotation.data(), v.close, v.size, hop, v.neighbours, v.weights);
    if (within) FreshWhereNew(m);
  }
  auto* analysed = reinterpret_cast<float*>(m.analysed.data());
  auto* played = reinterpret_cast<float*>(m.played.data());
  std::copy_n(sum, 2 * bins, analysed);
  if (turned)
    Times(sum, rot, played, bins);
  else
    std::copy_n(sum, 2 * bins, played);
  m.sounded = true;
  // Back to sound, added up over the output frames from the next one on.
  const int64_t start = w.out - v.size / 2;
  const auto ring = static_cast<int64_t>(m.sound.size() / c);
  const auto first = static_cast<size_t>(std::clamp<int64_t>(produced_ - start, 0, v.size));
  if (paired) {
    auto* spectrum = reinterpret_cast<float*>(v.pairSpectrum.get());
    if (turned) {
      // Bin k of the channels' sum goes with Z[k], and with Z[n - k] turned the other way.
      auto* z = reinterpret_cast<TComplex*>(spectrum);
      const size_t top = Unmix(v.neighbours, v.weights, false, [&](size_t j) { return z[j]; }, v.gains);
      Unmix(v.neighbours, v.weights, true, [&](size_t j) { return z[(size - j) % size]; }, v.mirrorGains);
      PairTurn(spectrum, rot, size);
      for (size_t k = 0; k < top; ++k) z[k] += v.gains[k];
      for (size_t k = 1; k < top; ++k) z[size - k] += v.mirrorGains[k];
    }
    fftwf_execute_dft(v.pairBackward, v.pairSpectrum.get(), v.pair.get());
    const auto* pair = reinterpret_cast<const float*>(v.pair.get());
    for (size_t n = first; n < size;) {
      const int64_t slot = (start + static_cast<int64_t>(n)) & (ring - 1);
      const size_t run = std::min<size_t>(size - n, static_cast<size_t>(ring - slot));
      float* left = m.sound.data() + static_cast<size_t>(slot);
      AddPair(pair + 2 * n, v.synthesis.data() + n, left, left + ring, run);
      n += run;
    }
    return;
  }
  float* time = v.times[0].get();
  for (size_t ch = 0; ch < c; ++ch) {
    auto* spectrum = reinterpret_cast<float*>(v.spectra[ch].get());
    if (turned) {
      auto* x = reinterpret_cast<TComplex*>(spectrum);
      const size_t top = Unmix(v.neighbours, v.weights, false, [&](size_t j) { return x[j]; }, v.gains);
      Turn(spectrum, rot, bins);
      for (size_t k = 0; k < top; ++k) x[k] += v.gains[k];
    }
    fftwf_execute_dft_c2r(v.backward, v.spectra[ch].get(), time);
    for (size_t n = first; n < size;) {
      const int64_t slot = (start + static_cast<int64_t>(n)) & (ring - 1);
      const size_t run = std::min<size_t>(size - n, static_cast<size_t>(ring - slot));
      AddTimes(time + n, v.synthesis.data() + n, m.sound.data() + ch * static_cast<size_t>(ring) + static_cast<size_t>(slot), run);
      n += run;
    }
  }
}

void TStretchSet::Transform(const TMember& m, int64_t from) {
  TVocoder& v = *vocoder_;
  const auto c = static_cast<size_t>(m.chans);
  float* time = v.times[0].get();
  for (int n = 0; n < v.size; ++n) {
    float x = 0;
    const int64_t f = from + n;
    if (f >= m.heldBegin && f < m.heldEnd)
      for (size_t ch = 0; ch < c; ++ch) x += m.held[static_cast<size_t>(f & (kHeldFrames - 1)) * c + ch];
    time[n] = x * v.window[static_cast<size_t>(n)];
  }
  fftwf_execute_dft_r2c(v.forward, time, v.before.get());
}

void TStretchSet::FreshWhereNew(TMember& m) {
  TVocoder& v = *vocoder_;
  const auto bins = static_cast<size_t>(v.bins);
  const auto* spectrum = reinterpret_cast<const TComplex*>(v.before.get());
  // The window that ends at the attack, the one a hop before it, and the one
  // that holds the attack in its first quarter (three hops after the first).
  Transform(m, m.attackAt - v.size - v.hop);
  std::copy_n(spectrum, bins, v.earlier.begin());
  Transform(m, m.attackAt - v.size);
  std::copy_n(spectrum, bins, v.ending.begin());
  Transform(m, m.attackAt - v.size / 4);
  TComplex* rot = v.rotation.data();
  for (size_t k = 0; k < bins; ++k) {
    // What a held partial in the bin would hold three hops on: as much, its
    // phase gone on at its pace of the hop before (a unit, so that the
    // powers of a loud stem's products stay far inside a float's range).
    const TComplex e = v.ending[k], turn = ConjugateProduct(v.earlier[k], e);
    const float size = std::abs(turn);
    const TComplex pace = size > 0 ? turn / size : TComplex(1, 0);
    const TComplex held = Product(Product(Product(e, pace), pace), pace);
    const TComplex a = spectrum[k];
    const float heldPower = std::norm(e), aPower = std::norm(a);
    const bool goesOn = aPower <= kNewRise * heldPower && ConjugateProduct(held, a).real() > kHeldTurn * std::sqrt(aPower * heldPower);
    if (!goesOn) rot[k] = TComplex(1, 0);
  }
  // A pair of partials split by their peaks' turns holds only bins of those turns.
  std::erase_if(v.neighbours, [&](const TNeighbours& n) {
    for (size_t k = n.left; k <= n.right; ++k)
      if (rot[k] == TComplex(1, 0)) return true;
    return false;
  });
}

bool TStretchSet::Windowed(const TMember& m, int64_t from) {
  // Held frames outside the window's reach are silence.
  TVocoder& v = *vocoder_;
  const auto c = static_cast<size_t>(m.chans);
  const auto size = static_cast<size_t>(v.size);
  const float* window = v.window.data();
  double energy = 0;
  for (size_t n = 0; n < size;) {
    const int64_t f = from + static_cast<int64_t>(n);
    if (f < m.heldBegin || f >= m.heldEnd) {
      const auto stop = static_cast<size_t>((f < m.heldBegin ? std::min(from + v.size, m.heldBegin) : from + v.size) - from);
      if (c == 2)
        std::fill(reinterpret_cast<float*>(v.pair.get()) + 2 * n, reinterpret_cast<float*>(v.pair.get()) + 2 * stop, 0.0f);
      else
        for (size_t ch = 0; ch < c; ++ch) std::fill(v.times[ch].get() + n, v.times[ch].get() + stop, 0.0f);
      n = stop;
      continue;
    }
    const int64_t slot = f & (kHeldFrames - 1);
    const size_t run = std::min<size_t>(size - n, static_cast<size_t>(std::min<int64_t>(m.heldEnd - f, kHeldFrames - slot)));
    const float* x = m.held.data() + static_cast<size_t>(slot) * c;
    if (c == 2) {
      energy += WindowPair(x, window + n, reinterpret_cast<float*>(v.pair.get()) + 2 * n, run);
    } else {
      energy += Dot(x, x, static_cast<int>(run * c));
      for (size_t ch = 0; ch < c; ++ch) {
        float* __restrict time = v.times[ch].get() + n;
        for (size_t k = 0; k < run; ++k) time[k] = x[k * c + ch] * window[n + k];
      }
    }
    n += run;
  }
  return energy != 0;
}

void TStretchSet::Join(TMember& m) {
  // The windows made so far that reach the next output frame, for this
  // stream: the first starts its phases afresh, so that its sound from the
  // next frame on is its file as it is, and the others go on from it.
  const TVocoder& v = *vocoder_;
  std::fill(m.sound.begin(), m.sound.end(), 0.0f);
  m.raw = false;
  m.placed = false;
  m.sounded = false;
  m.centre = 0;
  bool first = true;
  for (int64_t i = std::max<int64_t>(0, windowCount_ - kWindowsKept); i < windowCount_; ++i) {
    const TWindow& w = windows_[i % kWindowsKept];
    if (w.out + v.size / 2 <= produced_) continue;
    m.edge = static_cast<double>(std::llround(HeldOf(m, SetFor(m, w))));
    Analyse(m, w, first, 1);
    first = false;
  }
  m.attacks.clear();
  m.rises.clear();
  m.detecting = false;
}

void TStretchSet::Emit(TMember& m, int frames) {
  if (m.done) return;
  const auto c = static_cast<size_t>(m.chans);
  // Up to where its file ends, where the map stands.
  int keep = frames;
  if (m.fileDone) {
    if (m.raw) {
      keep = static_cast<int>(std::clamp<int64_t>(m.fileEnd - m.at, 0, frames));
    } else {
      int lo = 0, hi = frames;  // the first frame at or past the end
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (SetBetweenWindows(produced_ + mid) + static_cast<double>(m.offset) >= static_cast<double>(m.fileEnd))
          hi = mid;
        else
          lo = mid + 1;
      }
      keep = lo;
    }
  }
  const size_t base = m.queue.size();
  m.queue.resize(base + static_cast<size_t>(keep) * c);
  float* out = m.queue.data() + base;
  if (m.raw) {
    Fill(m, m.at, m.at + frames);
    m.Copy(m.at, keep, out);
    m.at += frames;
  } else {
    // The ring holds each channel apart.
    const auto ring = static_cast<int64_t>(m.sound.size() / c);
    for (int k = 0; k < frames;) {
      const auto slot = static_cast<size_t>((produced_ + k) & (ring - 1));
      const int run = static_cast<int>(std::min<int64_t>(frames - k, ring - static_cast<int64_t>(slot)));
      const auto give = static_cast<size_t>(std::clamp(keep - k, 0, run));
      float* s = m.sound.data() + slot;
      if (give > 0) {
        float* to = out + static_cast<size_t>(k) * c;
        if (c == 2) {
          const float* __restrict left = s;
          const float* __restrict right = s + ring;
          for (size_t i = 0; i < give; ++i) {
            to[2 * i] = left[i];
            to[2 * i + 1] = right[i];
          }
        } else {
          for (size_t ch = 0; ch < c; ++ch)
            for (size_t i = 0; i < give; ++i) to[i * c + ch] = s[ch * static_cast<size_t>(ring) + i];
        }
      }
      for (size_t ch = 0; ch < c; ++ch) std::fill_n(s + ch * static_cast<size_t>(ring), run, 0.0f);
      k += run;
    }
  }
  for (int i = 0; i < keep && m.fadeDone < m.fadeLength; ++i, ++m.fadeDone) {
    // A raised cosine: neither sound bends where the fade begins or ends.
    const auto w = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * (m.fadeDone + 1) / (m.fadeLength + 1)));
    const float* gone = m.tail.data() + static_cast<size_t>(m.fadeDone) * c;
    for (size_t ch = 0; ch < c; ++ch) out[static_cast<size_t>(i) * c + ch] = out[static_cast<size_t>(i) * c + ch] * w + gone[ch] * (1 - w);
  }
  if (keep < frames) m.done = true;
  m.fresh = false;
}

void TStretchSet::StartWindows() {
  // Windows a quarter apart up to half a window past the next output frame
  // stand for the sound as it is (the map 1:1): the first window made goes
  // on from them. Where nothing has played yet, they stand at the tempo.
  const TVocoder& v = *vocoder_;
  const bool first = std::all_of(members_.begin(), members_.end(), [](const auto& m) { return m->fresh || m->done; });
  tempo_ = first ? Tempo() : 1;
  windowed_ = true;
  windowCount_ = 0;
  for (int j = 4; j >= 1; --j) {
    TWindow& w = windows_[windowCount_++ % kWindowsKept];
    w.out = produced_ + v.size / 2 - j * v.hop;
    w.set = w.map = static_cast<double>(setNow_) + static_cast<double>(w.out - produced_) * tempo_;
    w.planned = false;
  }
  anchorOut_ = windows_[(windowCount_ - 1) % kWindowsKept].out;
  anchorSet_ = windows_[(windowCount_ - 1) % kWindowsKept].set;
  attacks_.clear();
}

void TStretchSet::NextWindow() {
  const TVocoder& v = *vocoder_;
  const TWindow last = windows_[(windowCount_ - 1) % kWindowsKept];
  const int64_t out = last.out + v.hop;
  const double tempo = Tempo();
  if (tempo != tempo_) {
    // The window made now goes on at the tempo before, the map after it at the new one.
    anchorSet_ = last.set + v.hop * tempo_;
    anchorOut_ = out;
    tempo_ = tempo;
  }
  const bool planned = tempo_ >= 1 / kPlanTempo && tempo_ <= kPlanTempo;
  bool vocoded = false;
  for (auto& mp : members_) {
    TMember& m = *mp;
    if (m.done) continue;
    const double ratio = RatioOf(m.stream->pitch.load());
    const bool wanted = ratio != 1 || tempo_ != 1;
    const int64_t file = std::llround(SetBetweenWindows(produced_)) + m.offset;
    if (m.raw && wanted) {
      // Into the vocoder; a new key fades in over what it played.
      if (ratio != m.ratio) {
        if (!m.fresh) {
          Fill(m, m.at, m.at + v.hop);
          m.Copy(m.at, v.hop, m.tail.data());
          m.StartFade(v.hop);
        }
        Prepare(m, ratio, file);
      }
      Join(m);
    } else if (!m.raw && m.placed) {
      Prepare(m, ratio, file);
      Join(m);
    } else if (!m.raw && ratio != m.ratio) {
      // A new key: its windows fade in over those of the old one.
      Prepare(m, ratio, file);
      m.sounded = false;
    }
    if (!m.raw && !wanted) {
      // Back to its file as it is: at the file's tempo its phases glide
      // onto those of the file over a few windows (a jump would cancel a
      // held tone where the windows overlap), the windows then play the file
      // as it is, and once the windows before are past, it is played so.
      if (m.leaving < 0) {
        m.leaving = windowCount_;
      } else if (windowCount_ - m.leaving >= kGlideWindows + 4) {
        m.raw = true;
        m.leaving = -1;
        m.at = std::llround(HeldOf(m, SetBetweenWindows(produced_)));
        continue;
      }
    } else if (wanted) {
      m.leaving = -1;
    }
    if (!m.raw) vocoded = true;
    // Attacks are looked for while the map is shaped by them, in streams within an octave of their key.
    const bool detect = planned && m.ratio <= kAnchorRatio && m.ratio >= 1 / kAnchorRatio && !m.raw;
    if (detect && !m.detecting) {
      m.detecting = true;
      m.nextBlock = static_cast<int64_t>(std::floor(HeldOf(m, last.set) / v.block)) * v.block;
      m.blocks = 0;
      m.rising = m.risingSoftly = false;
      m.rises.clear();
      std::fill(m.energies.begin(), m.energies.end(), 0.0);
      std::fill(m.highs.begin(), m.highs.end(), 0.0);
      std::fill(m.spanEnergies.begin(), m.spanEnergies.end(), 0.0);
      std::fill(m.spanHighs.begin(), m.spanHighs.end(), 0.0);
      std::fill(std::begin(m.last), std::end(m.last), 0.0f);
      m.attacks.clear();
    } else if (!detect) {
      m.detecting = false;
    }
  }
  if (!vocoded && tempo_ == 1) {
    // Every stream plays its file as it is again.
    windowed_ = false;
    setNow_ = std::llround(SetBetweenWindows(produced_));
    return;
  }
  // The attacks up to well past the reach of this window's map.
  const double map = anchorSet_ + static_cast<double>(out - anchorOut_) * tempo_;
  Detect(out, static_cast<int64_t>(std::ceil(map)) + 4 * v.size * static_cast<int64_t>(std::ceil(std::max(1.0, tempo_))));
  if (!planned) attacks_.clear();
  TWindow& w = windows_[windowCount_ % kWindowsKept];
  // The map's frame, and where the attacks put it for the streams that keep their key.
  w.out = out;
  w.map = anchorSet_ + static_cast<double>(out - anchorOut_) * tempo_;
  w.planned = planned;
  w.set = planned ? w.map + Lean(out, 1) : w.map;
  ++windowCount_;
  for (auto& mp : members_) {
    TMember& m = *mp;
    if (m.done || m.raw) continue;
    // Its phases start afresh at the first window that holds an attack of
    // its own on the attack's stretch (or near its end, where the stretch is
    // shorter than half a window), so that the windows that play the attack
    // all go on from that one.
    const double centre = static_cast<double>(std::llround(HeldOf(m, SetFor(m, w))));
    bool fresh = false;
    // Passes the attacks (or rises) of `list` that this window reaches; a
    // rise counts only on an attack of the set.
    const auto pass = [&](std::vector<int64_t>& list, bool onlyOnTheSets) {
      size_t gone = 0;
      for (const int64_t a : list) {
        const auto near = std::lower_bound(attacks_.begin(), attacks_.end(), a - v.merge);
        const bool onOne = w.planned && near != attacks_.end() && *near <= a + v.merge;
        const double lead = onOne ? HalfAround(static_cast<size_t>(near - attacks_.begin()), m.ratio) : v.size / 2.0;
        const double due = HeldOf(m, static_cast<double>(a)) - lead;
        if (due > centre) break;
        if (due > m.edge && (onOne || !onlyOnTheSets)) {
          fresh = true;
          m.attackAt = std::llround(HeldOf(m, static_cast<double>(a)));
        }
        ++gone;
      }
      list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(gone));
    };
    pass(m.attacks, false);
    pass(m.rises, true);
    m.edge = centre;
    // Leaving, its phases glide back onto the file's, a share each window.
    const int64_t left = m.leaving < 0 ? -1 : kGlideWindows - (windowCount_ - 1 - m.leaving);
    Analyse(m, w, fresh, left < 0 ? 1.0 : left <= 1 ? 0.0 : static_cast<double>(left - 1) / static_cast<double>(left));
  }
}

void TStretchSet::Produce(int frames) {
  while (frames > 0) {
    int n = frames;
    if (!windowed_) {
      bool windows = Tempo() != 1.0;
      for (const auto& m : members_)
        if (!m->done && RatioOf(m->stream->pitch.load()) != 1) windows = true;
      if (windows) {
        StartWindows();
        continue;
      }
      for (auto& m : members_) Emit(*m, n);
      for (int k = 0; k < n; ++k) history_[static_cast<size_t>((produced_ + k) & (kHistoryFrames - 1))] = setNow_ + k;
      produced_ += n;
      setNow_ += n;
      frames -= n;
      continue;
    }
    // The output frames that no window to come reaches.
    const int64_t ready = windows_[(windowCount_ - 1) % kWindowsKept].out + vocoder_->hop - vocoder_->size / 2;
    if (ready <= produced_) {
      NextWindow();
      continue;
    }
    for (auto& m : members_)
      if (m->placed && !m->raw) Join(*m);
    n = static_cast<int>(std::min<int64_t>(frames, ready - produced_));
    for (auto& m : members_) Emit(*m, n);
    for (int k = 0; k < n; ++k)
      history_[static_cast<size_t>((produced_ + k) & (kHistoryFrames - 1))] = std::llround(SetBetweenWindows(produced_ + k));
    produced_ += n;
    setNow_ = std::llround(SetBetweenWindows(produced_));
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
