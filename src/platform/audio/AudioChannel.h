// Inside the audio library: the channel kinds (callback streams, file decode
// streams, tempo streams, mixers) and the feed that pulls a channel into a
// mix at another rate and channel count.
//
// Locking: each channel has one mutex, held while it renders and while its DSP
// list or source list changes. Locks nest from the consumer to its sources
// (output list -> mixer -> tempo stream -> decode stream), never the other way.
// Seeks are requested with an atomic value and carried out by the next render,
// so the thread that sets a position never does file I/O under a lock that the
// mixing thread needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioLib.h"

namespace soundtouch {
class SoundTouch;
}

namespace tvp::audio {

// Frames rendered per step; every scratch buffer holds this many frames.
constexpr int kChunkFrames = 2048;
constexpr int kMaxChannels = 8;

enum class TKind { Proc, File, Tempo, Mixer, Midi };

class TDecoder;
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
  // The position in frames, a pending seek counted as done.
  int64_t PositionFrames() const;
  // The position shown to those who ask (BASS_ChannelGetPosition): where the
  // last render of the channel at the head of its chain (the mixer or tempo
  // stream that pulls it, or itself) left it, a pending seek counted as done.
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
  // The channel has reached its end, a pending seek counted as done. The
  // pending seek is read first: the render clears `ended` before it takes the
  // seek off.
  bool Ended() const { return pendingSeek.load() < 0 && ended.load(); }

  std::mutex mutex;
  std::vector<TDsp> dsps;  // by priority, highest first; guarded by `mutex`

  std::atomic<int64_t> posFrames{0};
  std::atomic<int64_t> pendingSeek{-1};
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

 protected:
  int RenderLocked(float* buf, int frames) override;
  void SeekLocked(int64_t frame) override;

 private:
  TFileStream(std::unique_ptr<TDecoder> decoder, bool isFloat, bool decode);
  const std::unique_ptr<TDecoder> decoder_;
  const int64_t frames_;
  std::string path_;
};

// A tempo and pitch stream over a decode channel (SoundTouch). At normal tempo
// and pitch the source passes through untouched. Its positions and length are
// those of the source, and the source is shown where the tempo stream's sound
// stands, not as far as SoundTouch has read it.
//
// A change between the source as it is and SoundTouch's sound joins the two
// over a few ms: the sound that goes fades out as the one that comes fades
// in, and the one that comes starts at the file frame that the other had
// reached (found by comparing SoundTouch's sound with the frames read lately,
// which are kept), so nothing is skipped or heard twice. Back at the source,
// the position is that of the frames heard.
class TTempoStream : public TChannel {
 public:
  TTempoStream(std::shared_ptr<TChannel> source, bool decode, bool freeSource);
  ~TTempoStream() override;
  int64_t LengthFrames() const override { return source->LengthFrames(); }

  const std::shared_ptr<TChannel> source;
  const bool freeSource;
  std::atomic<float> tempo{0.0f};  // percent
  std::atomic<float> pitch{0.0f};  // semitones
  std::atomic<bool> paramsChanged{false};
  void Show() override;

 protected:
  int RenderLocked(float* buf, int frames) override;
  void SeekLocked(int64_t frame) override;

 private:
  void ApplyParams();
  // Starts SoundTouch afresh on the source from file frame `from`.
  void RestartStretch(int64_t from);
  // Up to `frames` frames of the source as it is, or of SoundTouch's sound;
  // fewer at the end.
  int RenderRaw(float* buf, int frames);
  int RenderStretched(float* buf, int frames);
  // SoundTouch's sound, fed from the stretch's read point.
  int Stretch(float* buf, int frames);
  // Reads source frames from `cursor` on: the kept ones again, then new ones.
  int ReadFrom(int64_t& cursor, float* buf, int frames);
  // The squared difference between the frames at `frames` and the kept ones
  // from file frame `from` on, over the frames compared; once it passes
  // `limit` it stops counting.
  double KeptDifference(const float* frames, int64_t from, double limit) const;
  // The file frame after the sound that SoundTouch gave last; -1 when unknown.
  int64_t StretchReached() const;

  std::unique_ptr<soundtouch::SoundTouch> st_;
  std::vector<float> in_;
  bool neutral_ = true;
  float appliedPitch_ = 0;     // the pitch that SoundTouch has
  double ratio_ = 1.0;         // speed relative to normal
  double posAccum_ = 0;        // source frames that the output so far stands for
  // The source frames read lately, a ring, up to the frame after the newest.
  std::vector<float> kept_;
  int64_t keptEnd_ = 0, keptCount_ = 0;
  bool srcDone_ = false;       // the source has no more after keptEnd_
  int64_t rawAt_ = 0;          // the next file frame of the source as it is
  // SoundTouch: its read point, and the end accounting.
  int64_t stretchAt_ = 0;
  bool srcEnded_ = false;
  double expectedOut_ = 0;     // output frames that the input fed so far should give
  int64_t produced_ = 0;       // output frames since the last restart
  int padRounds_ = 0;
  bool aligning_ = false;      // the start of SoundTouch's sound is still to be found
  std::vector<float> pending_; // SoundTouch's sound held back, to give out first
  std::vector<float> lastOut_; // the last frames that SoundTouch gave out, as mono, a ring
  int64_t lastOutCount_ = 0;
  // The join: the sound that goes, and how much of it is left.
  std::vector<float> going_;
  int joinLength_ = 0, joinLeft_ = 0;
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
