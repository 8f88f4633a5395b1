// A JACK client of the tests' own that records what reaches it: the MIDI
// events at its MIDI input with their frame times, and the sound at its two
// audio inputs, sample by sample from a known frame on.
#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvp::test {

struct TJackMidiEvent {
  jack_nframes_t Frame = 0;  // the server's frame time of the event
  int64_t TimeUs = 0;        // that frame on the steady clock
  int64_t ReceivedUs = 0;    // when the recorder's process callback saw it (steady clock)
  std::vector<uint8_t> Bytes;
};

class TJackRecorder {
 public:
  // A client of that name on the server that JACK_DEFAULT_SERVER names; by
  // default "tvp-sink-" and the process id (JACK names a client's socket
  // without its server, so names stay apart across the private servers).
  explicit TJackRecorder(const std::string& name = {});
  ~TJackRecorder();
  TJackRecorder(const TJackRecorder&) = delete;
  TJackRecorder& operator=(const TJackRecorder&) = delete;

  bool Ok() const { return client_ != nullptr; }
  // The server went away: the client is dead and left to libjack.
  bool ServerGone() const { return gone_.load(); }
  // Why it is not Ok: JACK's status and its latest messages.
  const std::string& Error() const { return error_; }
  // The client's name and the full name of its MIDI input, as port lists show them.
  std::string Name() const;
  std::string MidiInput() const;
  int SampleRate() const;

  std::vector<TJackMidiEvent> MidiEvents();
  // Connects every audio output of the client whose ports start with
  // `clientPrefix` to the inputs (first to in_1, second to in_2); the number
  // of connections made.
  int ConnectAudioFrom(const std::string& clientPrefix);
  // The full names of the ports of client `client` (of JACK's `type`), as the
  // server lists them.
  std::vector<std::string> PortsOf(const std::string& client, const char* type) const;
  // The ports that `port` is connected to; empty when there is no such port.
  std::vector<std::string> ConnectionsOf(const std::string& port) const;

  // The sound recorded so far: left and right, and the frame time of their
  // first sample. A server that falls behind (one refused real-time
  // scheduling on a busy machine) skips frames that no client processes:
  // they are silence in the recording and are listed as skipped, as is a
  // cycle that the recorder's own queue had no room for. The program's own
  // gaps are not told here: it counts the frames its output missed.
  struct TSound {
    std::vector<float> Left, Right;
    jack_nframes_t FirstFrame = 0;
    struct TSkip {
      size_t At;     // the sample index where the skipped frames begin
      size_t Count;
    };
    std::vector<TSkip> Skipped;
    // Frames that passed through the server between sample indexes `from`
    // and `to`: the frames it skipped meanwhile do not count.
    size_t ProcessedBetween(size_t from, size_t to) const;
    // Of those, the frames of the sound, recorded up to `to`: where the
    // program missed none, every frame that the server processed carried it.
    size_t SoundingBetween(size_t from, size_t to) const;
    static constexpr float kSilence = 1e-3f;
  };
  TSound Sound();
  // Forgets what was recorded; recording goes on.
  void Clear();
  // The server's frame time now and a frame on the steady clock.
  jack_nframes_t FrameNow() const;
  // The frame after the last one that has reached the recorder.
  jack_nframes_t FrameReached() const { return reached_.load(); }
  int64_t FrameToUs(jack_nframes_t frame) const;

 private:
  static int OnProcess(jack_nframes_t frames, void* self);
  static void OnShutdown(void* self);
  void Drain();

  jack_client_t* client_ = nullptr;
  jack_port_t* midiIn_ = nullptr;
  jack_port_t* audioIn_[2] = {nullptr, nullptr};
  jack_ringbuffer_t* midiQueue_ = nullptr;   // header + bytes per event
  jack_ringbuffer_t* audioQueue_ = nullptr;  // per cycle: first frame, count, left, right
  std::atomic<bool> stop_{false};
  std::atomic<bool> gone_{false};
  std::atomic<jack_nframes_t> reached_{0};
  std::thread drainer_;
  std::mutex mutex_;  // guards what follows
  std::vector<TJackMidiEvent> events_;
  TSound sound_;
  bool haveFirstFrame_ = false;
  std::string error_;
};

}  // namespace tvp::test
