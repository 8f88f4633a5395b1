// Inside the audio library: the time-stretch and pitch shift of tempo streams.
//
// Why the set has a stretch of its own. The stems of a song play in one mixer
// and must stay on one beat at every tempo and key, while some of them (the
// drum stem) keep their key and the others are transposed. SoundTouch and
// Rubber Band take one key for all the channels of a stretcher, so a set
// would need one stretcher per stem, and each places its sound by its own
// decisions: the stems drift apart by several milliseconds and flam. Rubber
// Band is also far too dear for a whole set: 16 stereo stems are 32 channels,
// which its R3 engine stretched at 0.5x and its R2 engine at 2.3x real time,
// where the player needs 20x. So the tempo streams of one set share one time
// map, which says for every frame of the set's sound which frame of its files
// it plays, and each stream follows that map (a stream alone is a set of one).
//
// How. At the file's tempo and key a stream passes its file through untouched.
// Otherwise every stream goes through a phase vocoder: windows of about 46 ms
// of its file (or of its transposed sound), taken every 11 ms of output where
// the time map puts them, are turned into spectra, each partial's phase is
// carried on from the window before at the pace of the output (the phase of
// every bin locked to that of the peak it belongs to, so that a partial stays
// one tone), and the windows are added up again. So a held note keeps its
// level (no joins that cancel in phase), and every stream's sound stands where
// the map puts it, whatever it holds: stems of one key take their windows from
// the same frames, and a transposed stem's windows are the map's frames in its
// transposed sound.
//
// The map is the tempo's, except at the attacks of the set: there each stream
// takes its windows at the pace of its own sound (1:1 in its file, or in its
// transposed sound) for up to half a window either side of the attack, placed
// so that the attack itself lands where the tempo puts it, and each stream
// whose own sound has the attack, or rises there by 1.8 dB after falling
// 10 dB (a bass note that begins over the release of the one before it, not
// a held note's tremolo), starts its phases afresh from the window that
// first holds it, so that the attack is played as it is, unsmeared and not
// doubled: in the bins where the attack brings new sound (3 dB more than
// before it, or a partial struck again), while a note held through it goes
// on as it was. That stretch is cut short where it would stand more than
// 5 ms off the tempo's place; before and after it, the map leans back onto
// the tempo's within a window's length. Attacks are found in every stream on
// its own, in blocks of about 1.3 ms, where the energy of the last 5 ms, or
// that of the high band (a hat on a kick's tail), rises 6 dB above the
// loudest 5 ms of the 35 ms before (longer than a period of the lowest
// notes); those of different streams within 10 ms of each other are one
// attack of the set.
// Back at the file's tempo and key, a stream's phases glide onto its file's
// over about 90 ms (a jump would cancel a held tone), and it then plays its
// file as it is again.
//
// A transposed stream plays its file through a rate converter (a windowed
// sinc from a table of phases) first.
// Far from the file's tempo, or transposed far down, a stream skips what no
// window takes rather than decode or convert it, so that a window costs about
// as much at any tempo and key. A tempo or key change takes effect after the
// windows already made (about 35 ms); what the set plays depends only on its
// files and on the output frame at which each change reached it, never on how
// its sound is asked for. The render takes nothing from the heap: converters
// are made on the thread that sets the key and are never cleared but
// started anew, their sound before let out ahead of what is heard, and the
// vocoder's buffers and transforms (FFTW's) are made with the set and its
// streams.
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
  struct TVocoder;
  // A window of the set's sound: the output frame at its centre and the set
  // frame that it takes there.
  struct TWindow {
    int64_t out = 0;
    double set = 0;
    double map = 0;        // the set frame by the tempo alone
    bool planned = false;  // the attacks shape the map
  };

  TMember* Find(const TTempoStream* stream);
  // Carries out the seeks that other streams of the set asked for.
  void TakeSeeks(const TTempoStream* asking);
  // Makes `frames` more frames of sound for every stream.
  void Produce(int frames);
  // The windows start where the sound stands (the streams played their files as they are).
  void StartWindows();
  // The next window of every stream; the tempo and keys are taken.
  void NextWindow();
  // The set frame that `m` takes window `w` from.
  double SetFor(const TMember& m, const TWindow& w);
  // How far from the tempo's map the attacks put output frame `out`, set
  // frames, for a stream whose sound goes on at `pace` set frames an output
  // frame (1, or its transposition).
  double Lean(int64_t out, double pace);
  // Half the stretch at `pace` around the `i`-th attack of the set, output frames.
  double HalfAround(size_t i, double pace) const;
  // The output frame where the tempo puts set frame `set`.
  double Due(double set) const;
  // Finds the attacks of every stream up to set frame `horizon`, for the
  // window centred on output frame `out`.
  void Detect(int64_t out, int64_t horizon);
  void DetectIn(TMember& m, int64_t horizon);
  // `m`'s analysis of window `w`, added to its sound: its phases afresh with
  // `fresh`, else carried on from the window before, turned by `keep` of
  // how far they stand from the file's (1: carried on, 0: the file's).
  void Analyse(TMember& m, const TWindow& w, bool fresh, double keep);
  // The window of `m` that starts its phases afresh at its attack, over
  // sound that goes on: the bins where the attack brings new sound take the
  // analysis's phases (their turns 1), the others go on.
  void FreshWhereNew(TMember& m);
  // The spectrum of `m`'s held frames from `from` on through the vocoder's
  // window, its channels summed, into the vocoder's scratch (`before`).
  void Transform(const TMember& m, int64_t from);
  // `m`'s held frames from `from` on through the vocoder's window, each
  // channel apart; whether any of them sounds.
  bool Windowed(const TMember& m, int64_t from);
  // `m` goes over from playing its file as it is to the vocoder, at the window that is made next.
  void Join(TMember& m);
  // The frame of `m`'s held sound (file or transposed) that set frame `set` stands for, and back.
  double HeldOf(const TMember& m, double set) const;
  double SetOfHeld(const TMember& m, double held) const;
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
  void Emit(TMember& m, int frames);
  double Tempo() const;
  int64_t SetFrameOf(int64_t outputFrame) const;
  // The set frame of output frame `out` between the windows made.
  double SetBetweenWindows(int64_t out) const;

  std::mutex mutex_;  // guards everything below; taken after a stream's mutex
  std::vector<std::unique_ptr<TMember>> members_;
  std::unique_ptr<TVocoder> vocoder_;
  int64_t produced_ = 0;  // output frames made
  int64_t setNow_ = 0;    // the set frame of the next output frame
  std::vector<int64_t> history_;  // the set frames of the last output frames made
  // Windows run (some stream is stretched or transposed); the last ones made,
  // the newest at windowCount_ - 1.
  bool windowed_ = false;
  static constexpr int kWindowsKept = 8;
  TWindow windows_[kWindowsKept];
  int64_t windowCount_ = 0;
  // The tempo's map: set frame anchorSet_ at output frame anchorOut_, `tempo_` set frames an output frame.
  double tempo_ = 1, anchorSet_ = 0;
  int64_t anchorOut_ = 0;
  // The set's attacks around and ahead of the windows, set frames, in order.
  std::vector<int64_t> attacks_;
};

}  // namespace tvp::audio
