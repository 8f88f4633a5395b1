// Inside the audio library: the time-stretch and pitch shift of tempo streams.
//
// The tempo streams of one set (the stems of a song in one mixer, or a stream
// alone) play as one piece: they share one time map, which says for every
// frame of their sound which frame of the set it stands for, and each stream
// plays its file at that frame plus an offset of its own (where it was set).
// So the stems are in step at every tempo, however their sounds differ.
//
// At the file's tempo and key a stream passes its file through untouched. At
// another tempo the set's sound is cut into segments of 40 to 90 ms that
// overlap by 8 ms (time-domain overlap-add): each segment is taken from where
// the tempo puts it, moved by up to 10 ms to where the set's sound, all its
// streams summed, goes on best from the segment before, and every stream takes
// its segment from that one place. Where an attack comes in the streams that
// keep their key, the segment before it ends short of it at the time that
// lands the attack where the tempo puts it, the next one starts just before
// it (its join done before the attack) and plays it whole, and the sound
// after it plays on without a join for a while: no attack is cut, doubled
// or moved off its time. A transposed stream plays its file through
// a rate converter (libsoxr), and its segments are cut from the converted
// sound, centred on the set's segments (at the file's tempo, where a stream
// that keeps its key plays on untouched, on the set's frames); a segment
// that holds an attack of the transposed sound, or goes on from one, is cut
// so that the attack lands on the frame where the stems that keep their key
// play it, so that a transposed bass stays on the drums' beat. Far from the
// file's tempo, or transposed far down, a stream skips what no segment takes
// rather than decode or convert it, so that a segment costs about as much at
// any tempo and key. The render takes nothing from the heap: converters
// are made on the thread that sets the key and are never cleared (libsoxr's
// clear frees and designs anew) but started anew, their sound before let
// out ahead of what is heard. A change to or
// from the file's tempo goes on from the frame that the sound had reached,
// without a step; a change of key fades from the one sound to the other over
// the overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tvp::audio {

class TTempoStream;

class TStretchSet {
 public:
  explicit TStretchSet(int freq);
  ~TStretchSet();
  TStretchSet(const TStretchSet&) = delete;
  TStretchSet& operator=(const TStretchSet&) = delete;

  const int freq;

  // Takes `stream` in; its next frame of sound is file frame `frame`.
  void Add(TTempoStream* stream, int64_t frame);
  void Remove(TTempoStream* stream);
  // Whether the set holds streams other than `stream`.
  bool HasOthers(const TTempoStream* stream);
  // `stream` is about to be transposed by `semitones`: what the render will
  // need for it is made now, on the caller's thread.
  void Offer(TTempoStream* stream, float semitones);
  // How many converters the renders of all sets had to make themselves.
  static int64_t ConvertersMadeInRender();
  // The render of `stream` (its mutex held): up to `frames` frames of its
  // sound, fewer only at its end; `position` gets the file frame that its
  // sound has reached. The set renders all its streams together and keeps
  // each one's share until it is asked for.
  int Render(TTempoStream* stream, float* buf, int frames, int64_t& position);
  // The next frame of sound of `stream` is file frame `frame` (its mutex held).
  void Seek(TTempoStream* stream, int64_t frame);

 private:
  struct TMember;
  struct TShape {
    int length = 0, overlap = 0, hop = 0, reach = 0;
  };
  static TShape ShapeFor(double tempo, int freq);

  TMember* Find(const TTempoStream* stream);
  // Carries out the seeks that other streams of the set asked for.
  void TakeSeeks(const TTempoStream* asking);
  // Makes `frames` more frames of sound for every stream.
  void Produce(int frames);
  // The end of a segment (or, with `first`, the start of the first): the
  // tempo and keys are taken and the next segment is placed.
  void Boundary(bool first);
  // The set frame at the start of the segment that goes on from the last
  // one best, searched around `nominal`.
  int64_t Search(int64_t nominal);
  // Where `m` takes the segment that starts at set frame `at`.
  int64_t SegmentStart(const TMember& m, int64_t at) const;
  // Where transposed `m` takes the segment whose first frame of sound stands
  // for set frame `base`, so that an attack in or just before it lands on
  // the frame where a stream that keeps its key plays it; `centred` (its
  // SegmentStart) where there is none.
  int64_t Anchored(TMember& m, int64_t base, int64_t centred);
  // Calls found(held frame, strength) for each attack in `m`'s held frames [lo, hi).
  template <typename F>
  void Rises(TMember& m, int64_t lo, int64_t hi, F&& found);
  // The first set frame in [from, to) where a stream that keeps its key has
  // an attack; INT64_MAX where none has.
  int64_t NextAttack(int64_t from, int64_t to);
  // The stretched segment that starts at set frame `at` (searched around
  // `nominal` unless `fixed`): how long it plays, so that the next attack is
  // played whole by the segment after it, at its time.
  void PlanAttack(int64_t nominal, int64_t& at, bool fixed);
  // `m` plays file frame `file` at the set's next frame.
  void Place(TMember& m, int64_t file);
  // `m` reads its file, at `ratio` (file frames per frame of its sound),
  // around file frame `file` from now on.
  void Prepare(TMember& m, double ratio, int64_t file);
  // `m`'s converter starts anew without being cleared, so that what it
  // gives from held frame `from` on is its file from frame origin + from x
  // ratio on.
  void Restart(TMember& m, int64_t from);
  // Held frames that a restart of `m` makes before those that it moves to.
  int64_t RestartFrames(const TMember& m) const;
  void ReadFile(TMember& m, float* out, int frames);
  // Makes `m`'s held frames reach up to `until`; those before `from` are
  // not needed any more.
  void Fill(TMember& m, int64_t from, int64_t until);
  // `m` holds nothing and reads on from where its held frame `from` (or a
  // little before it) comes from.
  void Skip(TMember& m, int64_t from);
  void Emit(TMember& m, int frames, int64_t firstSetFrame);
  double Tempo() const;
  int64_t SetFrameOf(int64_t outputFrame) const;

  std::mutex mutex_;  // guards everything below; taken after a stream's mutex
  std::vector<std::unique_ptr<TMember>> members_;
  int64_t produced_ = 0;  // output frames made
  int64_t setNow_ = 0;    // the set frame of the next output frame
  std::vector<int64_t> history_;  // the set frames of the last output frames made
  bool segmented_ = false;  // a segment plays (some stream is stretched or transposed)
  bool stretching_ = false; // the segment is at another tempo than the file's
  TShape shape_;
  double tempo_ = 1;        // of the segment that plays
  double nominal_ = 0;      // the set frame where the tempo alone would place the segment
  int64_t segment_ = 0;     // the set frame where the segment that plays starts
  int offset_ = 0;          // output frames of it made
  // The attack that the next segment plays at `pre` frames into it, else INT64_MIN.
  int64_t attack_ = INT64_MIN;
  // The set frame that a segment that goes on from the last one starts at,
  // and up to where the sound after the last attack plays on so.
  int64_t onFrom_ = 0, holdUntil_ = INT64_MIN;
  // Scratch of the render.
  std::vector<float> fill_, scratch_, guide_, wanted_;
  std::vector<double> corr_, norm_, groupNorm_, energy_;
  std::vector<TMember*> group_;
  std::vector<char> seen_;
};

}  // namespace tvp::audio
