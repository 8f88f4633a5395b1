// Inside the audio library: the output devices. Device 0 ("no sound") is a
// thread that pulls the mix in real time and discards it; devices 1.. come
// from a backend (PortAudio unless a test installs its own).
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
};

class TDeviceBackend {
 public:
  virtual ~TDeviceBackend() = default;
  // The outputs of the system, in a stable order.
  virtual std::vector<TDeviceDesc> Enumerate() = 0;
  // Opens output `index` (of Enumerate) near `freq` Hz and starts it; nullptr
  // with a BASS error code in `error` when it cannot.
  virtual std::unique_ptr<TOutput> Open(int index, int freq, TOutputInfo& info, int& error) = 0;
};

// The no-sound output at `freq` Hz.
std::unique_ptr<TOutput> OpenSilentOutput(int freq);
// The system's outputs through PortAudio.
std::unique_ptr<TDeviceBackend> MakePortAudioBackend();

// Replaces the backend (nullptr: PortAudio again). Only while no device is
// initialised; the device list is read afresh on the next enumeration.
void SetDeviceBackend(std::unique_ptr<TDeviceBackend> backend);

// Pulls `frames` frames of interleaved stereo float from every playing channel
// and sums them into `out` (which it clears first). Called by the outputs.
void RenderOutput(float* out, int frames);

// The update period in ms that the outputs use.
int OutputUpdatePeriodMs();

}  // namespace tvp::audio
