// Inside the audio library: the MIDI stream kind (a FluidSynth synthesizer fed
// by our own scheduler of a file's events, or by queued live events) and the
// sound font files that streams load.
//
// Everything that touches the synthesizer runs with the channel's mutex held:
// rendering, seeking, font and filter changes. Live events wait in a queue of
// their own, so a caller of BASS_MIDI_StreamEvent never waits for a render.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioChannel.h"
#include "platform/audio/AudioMidi.h"
#include "platform/audio/AudioMidiFile.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace tvp::audio {

// A sound font file that loaded once. It keeps a synthesizer of its own with the
// font loaded, so that FluidSynth's sample cache holds the samples for every
// stream that loads the file after it.
class TSoundFontFile {
 public:
  // Loads the file; nullptr with BASS_ERROR_FILEOPEN or BASS_ERROR_FILEFORM.
  static std::shared_ptr<TSoundFontFile> Load(const std::string& path, int& error);
  ~TSoundFontFile();
  const std::string path;

 private:
  explicit TSoundFontFile(std::string p) : path(std::move(p)) {}
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* holder_ = nullptr;
};

struct TFontSpec {
  std::shared_ptr<TSoundFontFile> file;
  int bank = 0;
};

// True for the event numbers that BASS_MIDI_StreamEvent takes.
bool IsLiveEvent(DWORD event);

class TMidiStream : public TChannel {
 public:
  // A file stream when `song` is given, else a live stream of `midiChannels`
  // channels. nullptr with BASS_ERROR_MEM when FluidSynth cannot start.
  static std::shared_ptr<TMidiStream> Create(int freq, bool isFloat, bool decode, int midiChannels,
                                             std::shared_ptr<const TSmfSong> song,
                                             const std::vector<TFontSpec>& fonts, int& error);
  ~TMidiStream() override;

  int64_t LengthFrames() const override { return lengthFrames_; }
  bool CanSeek() const override { return song_ != nullptr; }
  // A filter may slow the song down, so a seek past the length is allowed; it
  // ends the stream there.
  int64_t SeekLimitFrames() const override { return -1; }
  int MidiChannels() const { return midiChannels_; }

  // Frames rendered and dropped when the sound is cut for a reset or a seek.
  static constexpr int kCutFrames = 512;

  // The user side; each takes the channel's mutex.
  void SetFonts(const std::vector<TFontSpec>& fonts);
  void SetFilter(MIDIFILTERPROC* proc, void* user, bool seeking);
  // Queues an event for the next render (never waits for one).
  void QueueEvent(int chan, DWORD event, DWORD param);
  // The channel's present value of an event (BASS_MIDI_StreamGetEvent): a
  // pending seek and the queued events are carried out first, as the next
  // render would. False for an event that has no value to read.
  bool GetEvent(int chan, DWORD event, DWORD& value);

 protected:
  int RenderLocked(float* buf, int frames) override;
  void SeekLocked(int64_t frame) override;

 private:
  struct TLiveEvent {
    int chan;
    DWORD event;
    DWORD param;
  };

  TMidiStream(int freq, bool isFloat, bool decode, int midiChannels, std::shared_ptr<const TSmfSong> song);
  void LoadFonts(const std::vector<TFontSpec>& fonts);
  void DrainQueue(int64_t pos);
  void PlayFileEvent(const TSmfEvent& e, int64_t pos, bool seeking);
  // Runs the filter on an event of the file; false when it drops the event.
  bool Filter(int track, BASS_MIDI_EVENT& ev, bool seeking);
  // Plays a tempo of the file (through the filter) from `tick` on.
  void PlayFileTempo(uint32_t usPerQuarter, int track, uint32_t tick, int64_t pos, bool seeking);
  void Apply(const BASS_MIDI_EVENT& ev, const uint8_t* sysex, uint32_t sysexSize, uint32_t tick);
  void NoteOn(int chan, int key, int vel);
  void NoteOff(int chan, int key);
  void Reset();
  void ResetChannels();
  void ApplyVibrato(int chan);
  void ApplyReverb();

  // Time base: the frame (exact) at the last tempo change and frames per tick since.
  double ExactFrame(uint32_t tick) const;
  int64_t FrameAt(uint32_t tick) const;
  void SetTempo(uint32_t usPerQuarter, uint32_t tick);
  void StartTiming();

  const int midiChannels_;
  const std::shared_ptr<const TSmfSong> song_;
  int64_t lengthFrames_ = -1;

  // Guarded by the channel's mutex.
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::vector<TFontSpec> fonts_;
  std::vector<int> fontIds_;
  MIDIFILTERPROC* filter_ = nullptr;
  void* filterUser_ = nullptr;
  bool filterSeeking_ = false;
  size_t next_ = 0;  // the next file event to play
  double anchorFrame_ = 0;
  uint32_t anchorTick_ = 0;
  double framesPerTick_ = 0;
  // The file's own tempo in force (before the filter) and the track it came from.
  uint32_t fileTempo_ = 500000;
  int fileTempoTrack_ = 0;
  bool tempoAtStart_ = false;  // the file has a tempo event at tick 0
  // Per channel: the key each held key sounds (+1; 0 = not sounding), the
  // transposition in semitones and the vibrato rate.
  std::vector<std::array<uint8_t, 128>> held_;
  std::vector<int> transpose_;
  std::vector<int> vibrato_;
  int reverbMacro_ = 4;
  int reverbLevel_ = 64;
  std::array<float, kCutFrames * 2> cut_{};

  std::mutex queueMutex_;
  std::vector<TLiveEvent> queue_;  // guarded by queueMutex_
  std::vector<TLiveEvent> work_;   // the render's copy
  std::atomic<bool> queued_{false};
};

}  // namespace tvp::audio
