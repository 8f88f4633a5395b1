// Inside the audio library: the output devices. Device 0 ("no sound") is a
// thread that pulls the playback buffers in real time and discards the sound;
// devices 1.. come from a backend (the JACK server's outputs through libjack
// and the other sound systems' through PortAudio, unless a test installs its
// own). An output only pulls: the render thread fills what it pulls from.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tvp::audio {

struct TDeviceDesc {
  std::string name;
  std::string driver;
  bool enabled = true;
};

// What an opened output reports.
struct TOutputInfo {
  int freq = 44100;
  int minrate = 44100;
  int maxrate = 44100;
  int minbufMs = 0;
  int latencyMs = 0;
};

// A running output; destroying it stops it (after a render that runs has ended).
class TOutput {
 public:
  virtual ~TOutput() = default;
  // The device went away (a sound server that ended): it pulls no more.
  virtual bool Lost() const { return false; }
};

// Tells the library that `output` was lost; from any thread. `output` is only
// compared with the output in use, never used.
void ReportOutputLost(const TOutput* output);

// Opens the initialised output again once its device is listed again (a sound
// server that runs again after it went away), at the rate it ran at, and lets
// the lost one go: the streams, their positions and the playback stay as they
// are. BASS_OK (also for an output that was not lost), or a library error code
// with the output still lost: BASS_ERROR_INIT (none initialised),
// BASS_ERROR_DEVICE (its device is not listed), BASS_ERROR_FORMAT (the device
// runs at another rate now) or the device's own error.
int ReopenLostOutput();

class TDeviceBackend {
 public:
  virtual ~TDeviceBackend() = default;
  // The outputs of the system, in a stable order.
  virtual std::vector<TDeviceDesc> Enumerate() = 0;
  // Opens output `index` (of Enumerate) near `freq` Hz and starts it; nullptr
  // with a BASS error code in `error` when it cannot.
  virtual std::unique_ptr<TOutput> Open(int index, int freq, TOutputInfo& info, int& error) = 0;
  // The output (of the last Enumerate) that plays without a choice; -1: none.
  virtual int Preferred() const { return -1; }
};

// The no-sound output at `freq` Hz.
std::unique_ptr<TOutput> OpenSilentOutput(int freq);
// The outputs of the JACK server that JACK_DEFAULT_SERVER names, through libjack.
std::unique_ptr<TDeviceBackend> MakeJackBackend();
// The outputs of the other sound systems (ALSA, OSS) through PortAudio, which
// is kept off the JACK server.
std::unique_ptr<TDeviceBackend> MakePortAudioBackend();
// The system's outputs: "Default" (the JACK server's sound card outputs while a
// server runs, else the system's default output), then JACK's, then the others.
std::unique_ptr<TDeviceBackend> MakeSystemBackend();

// Replaces the backend (nullptr: the system's again). Only while no device is
// initialised; the device list is read afresh on the next enumeration.
void SetDeviceBackend(std::unique_ptr<TDeviceBackend> backend);

// Writes `frames` frames of interleaved stereo float into `out`: the sum of
// the playing channels' buffers. Takes no lock and reads no file, so a
// device's real-time callback may call it.
void PullOutput(float* out, int frames);

}  // namespace tvp::audio
