// Inside the audio library: the channel kinds (callback streams, file decode
// streams, tempo streams, mixers) and the feed that pulls a channel into a
// mix at another rate and channel count.
//
// Locking: each channel has one mutex, held while it renders and while its DSP
// list or source list changes. Locks nest from the consumer to its sources
// (output list -> mixer -> tempo stream -> its set -> the set's decode
// streams), never the other way.
// Seeks are requested with an atomic value and carried out by the next render,
// so the thread that sets a position never does file I/O under a lock that the
// mixing thread needs. A seek counts as asked until the render that carries it
// out is done with it: positions read meanwhile are those of the seek.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioLib.h"
#include "platform/audio/AudioStretch.h"

namespace tvp::audio {

// Frames rendered per step; every scratch buffer holds this many frames.
constexpr int kChunkFrames = 2048;
constexpr int kMaxChannels = 8;

enum class TKind { Proc, File, Tempo, Mixer, Midi };

class TDecoder;
class TReadAhead;
class TResampler;

struct TDsp {
  HDSP handle;
  DSPPROC* proc;
  void* user;
  int priority;
};

class TChannel {
 public:
  TChannel(TKind kind, int freq, int chans, bool isFloat, bool decode);
  virtual ~TChannel();
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  const TKind kind;
  DWORD handle = 0;
  const int freq;
  const int chans;
  const bool isFloat;  // the channel's own sample format (positions are in its bytes)
  const bool decode;

  int BytesPerFrame() const { return chans * (isFloat ? 4 : 2); }
  // Length in frames; -1 when the channel has none.
  virtual int64_t LengthFrames() const { return -1; }
  // Whether a position can be set, and the last frame a seek may ask for (-1: any).
  virtual bool CanSeek() const { return kind != TKind::Proc; }
  virtual int64_t SeekLimitFrames() const { return LengthFrames(); }

  // Renders up to `frames` frames of interleaved float into `buf` (mutex held
  // by the caller): a pending seek first, then the samples, then the DSPs.
  // Returns the frames produced; fewer than asked only at the end.
  int ReadLocked(float* buf, int frames);
  // The same, taking the mutex.
  int Read(float* buf, int frames);

  // Asks for a seek that the next render carries out.
  void RequestSeek(int64_t frame);
  // The frame of the seek asked for last, until it has been carried out
  // (also while a render carries it out); -1 when none is.
  int64_t AskedSeek() const;
  // Render side: takes the seek asked for to carry it out (true, with its
  // frame), so that no other render does; it counts as asked until EndSeek.
  bool ClaimSeek(int64_t& frame);
  // The claimed seek to `frame` has been carried out; a seek asked for
  // meanwhile stays asked.
  void EndSeek(int64_t frame);
  // Seeks at once, for the tempo stream that pulls the channel, and leaves
  // where the channel is shown (a pending seek counted): that is where the
  // sound made of it stands.
  void MoveUnshown(int64_t frame);
  // The position in frames, a seek asked for counted as done.
  int64_t PositionFrames() const;
  // The position shown to those who ask (BASS_ChannelGetPosition): where the
  // last render of the channel at the head of its chain (the mixer or tempo
  // stream that pulls it, or itself) left it, a seek asked for counted as done.
  // A render publishes the positions of its whole chain as it ends, so the
  // positions asked while it runs belong to one moment: a mix and its sources
  // are never seen halfway through a render.
  int64_t ShownFrames() const;
  // The same as far as the channel has taken its sources' sound, what it
  // holds of them (not yet rendered) counted.
  virtual int64_t ShownTakenFrames() const { return ShownFrames(); }
  // Whether a mixer or tempo stream pulls the channel (changed with `owner`).
  void SetFed(bool fed);
  // Render side, at the end of a render of the chain's head (its mutex held):
  // the channel's position, and those of the channels that it pulls, are shown.
  virtual void Show();
  // The same at `frame`: where the sound made of the channel stands.
  void ShowAt(int64_t frame);
  // The channel has reached its end, a seek asked for counted as done. The
  // seek is read first: the render clears `ended` before it ends the seek.
  bool Ended() const { return AskedSeek() < 0 && ended.load(); }
  // The channel is likely to be rendered from `frame` on (it was taken into
  // a mix, started or moved there): a file reads ahead from there.
  virtual void Expect(int64_t /*frame*/) {}

  std::mutex mutex;
  std::vector<TDsp> dsps;  // by priority, highest first; guarded by `mutex`

  std::atomic<int64_t> posFrames{0};
  std::atomic<uint32_t> seeks{0};  // counts RequestSeek, so a feed drops what it read ahead
  std::atomic<bool> ended{false};  // written by the render only (the channel's mutex held)
  std::atomic<bool> freed{false};
  std::atomic<bool> playing{false};   // started on the output
  std::atomic<bool> stalled{false};   // mixers: no source gave data in the last render
  std::atomic<bool> bpmRunning{false};
  std::atomic<bool> bpmCancel{false};
  std::atomic<float> volume{1.0f};
  std::atomic<float> pan{0.0f};
  // The mixer or tempo stream that pulls this channel; guarded by the
  // library's table lock.
  std::weak_ptr<TChannel> owner;

 protected:
  virtual int RenderLocked(float* buf, int frames) = 0;
  virtual void SeekLocked(int64_t frame);

 private:
  void RunDsps(float* buf, int frames);
  std::vector<int16_t> dsp16_;  // 16-bit DSP buffer when float DSP is off
  // The seek asked for: -1 none, a frame >= 0 asked, -2 - frame while a
  // render carries it out. One value, so that a claim and the frame that
  // readers see change at once.
  std::atomic<int64_t> seek_{-1};
  std::atomic<int64_t> shownFrames_{0};
  std::atomic<bool> fed_{false};
};

// A stream that takes its samples from a procedure (or none: the dummy stream).
class TProcStream : public TChannel {
 public:
  TProcStream(int freq, int chans, bool isFloat, bool decode, STREAMPROC* proc, void* user);

 protected:
  int RenderLocked(float* buf, int frames) override;

 private:
  STREAMPROC* proc_;
  void* user_;
  std::vector<int16_t> pcm_;
};

// A stream of a file (AudioDecode.h). With `prescan` an MP3's length is exact.
// The render thread takes its sound from the file's read-ahead
// (AudioReadAhead.h); other threads that pull it read the file themselves.
class TFileStream : public TChannel {
 public:
  // Opens the file; nullptr with a BASS error code in `error` and what is
  // wrong with the file in `fault`.
  static std::shared_ptr<TFileStream> Open(const std::string& path, bool isFloat, bool decode, bool prescan,
                                           int& error, TFileFault& fault);
  ~TFileStream() override;
  int64_t LengthFrames() const override { return frames_; }
  DWORD ctype() const;
  DWORD origres() const;
  const std::string& path() const { return path_; }
  void Expect(int64_t frame) override;

 protected:
  int RenderLocked(float* buf, int frames) override;
  void SeekLocked(int64_t frame) override;

 private:
  TFileStream(std::unique_ptr<TDecoder> decoder, bool isFloat, bool decode);
  const int64_t frames_;
  const bool exact_;
  const std::shared_ptr<TReadAhead> file_;
  std::string path_;
};

// A tempo and pitch stream over a decode channel. At normal tempo and pitch
// the source passes through untouched. Its positions and length are those of
// the source, and the source is shown where the tempo stream's sound stands,
// not as far as it has been read.
//
// Every tempo stream belongs to a set (AudioStretch.h): its own, or that of
// the tempo streams of the same rate in the mixer that it was added to. The
// streams of a set stay in step at every tempo and pitch; the set plays at
// the tempo set last on any of them, each stream at its own pitch.
class TTempoStream : public TChannel {
 public:
  TTempoStream(std::shared_ptr<TChannel> source, bool decode, bool freeSource);
  ~TTempoStream() override;
  int64_t LengthFrames() const override { return source->LengthFrames(); }

  const std::shared_ptr<TChannel> source;
  const bool freeSource;
  std::atomic<float> tempo{0.0f};  // percent
  std::atomic<float> pitch{0.0f};  // semitones
  std::atomic<uint64_t> tempoSet{0};  // when the tempo was set last (a count of the library's)
  void SetTempo(float percent);
  void Show() override;
  // Plays in step with the streams of `set` from now on.
  void JoinSet(const std::shared_ptr<TStretchSet>& set);
  // Plays in a set of its own from now on.
  void LeaveSet();
  std::shared_ptr<TStretchSet> Set();
  // A seek of this stream that its set carries out: the stream's own part
  // of it (positions and end, which are atomics); the frame it goes to.
  int64_t TakeSeek(int64_t frame);

 protected:
  int RenderLocked(float* buf, int frames) override;
  void SeekLocked(int64_t frame) override;

 private:
  int64_t Clamped(int64_t frame) const;
  std::shared_ptr<TStretchSet> set_;  // guarded by `mutex`
};

// A feed pulls a channel into a mix: rate conversion (AudioResample.h),
// channel mapping, the channel's volume and pan. One feed per source of a
// mixer, and one per channel playing on the output.
class TFeed {
 public:
  explicit TFeed(std::shared_ptr<TChannel> channel);
  ~TFeed();
  // Adds up to `frames` frames into `out`; returns how many came from the channel.
  int MixInto(float* out, int frames, int outChans, int outRate);
  // Frames that the feed has read from the channel and not yet given out.
  int64_t ReadAhead() const;
  // The channel was moved since the last call.
  bool TakeSeek();
  const std::shared_ptr<TChannel> channel;

 private:
  std::vector<float> buf_;
  uint32_t seeks_;  // the channel's seek count that the resampler's input belongs to
  std::unique_ptr<TResampler> resampler_;
  std::vector<float> converted_;
};

// A mixer converts the sources of another rate as one: they are mixed at their
// own rate, and the mix of each rate is converted once.
class TMixerStream : public TChannel {
 public:
  TMixerStream(int freq, int chans, bool isFloat, bool decode);
  ~TMixerStream() override;
  // Guarded by `mutex`; changed by the user side only.
  std::vector<std::unique_ptr<TFeed>> sources;
  // The position with what the converters hold.
  int64_t ShownTakenFrames() const override;
  // Whether the mix has the converter of sources of `rate` (`mutex` held).
  bool HasConverter(int rate) const;
  // Takes `converter` for its sources of its rate where it has none
  // (`mutex` held), so that their render makes none.
  void AddConverter(std::unique_ptr<TResampler>& converter);
  void Show() override;

 protected:
  int RenderLocked(float* buf, int frames) override;
  void SeekLocked(int64_t frame) override;

 private:
  int64_t held_ = 0;  // guarded by `mutex`: what the converters hold
  std::atomic<int64_t> shownTaken_{0};
  // Adds the sources of rate `rate` into `buf`; true when one of them gave sound.
  bool MixRate(int rate, float* buf, int frames);
  // Guarded by `mutex`: a converter for each rate of sources, and scratch.
  std::vector<std::unique_ptr<TResampler>> converters_;
  std::vector<float> converted_;
  std::vector<int> rates_;
};

// Sums interleaved `in` into `out` with channel mapping and left/right gains.
void MixFrames(const float* in, int inChans, float* out, int outChans, int frames, float gl, float gr);
// Float to 16-bit with rounding and clipping.
void FloatToPcm16(const float* in, int16_t* out, int count);

// Library-wide settings that rendering reads.
extern std::atomic<bool> gFloatDsp;

}  // namespace tvp::audio
