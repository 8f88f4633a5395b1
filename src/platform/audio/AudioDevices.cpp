// Output devices of the audio library: the no-sound thread, PortAudio's
// outputs and the system's list of JACK's and PortAudio's outputs.
#include "platform/audio/AudioDevices.h"

#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/AudioChannel.h"
#include "platform/audio/AudioLib.h"
#include "platform/audio/AudioPlayback.h"
#include "platform/sound/SoundMessages.h"

namespace tvp::audio {
namespace {

// The no-sound device takes its sound in steps this long, like a sound card's period.
constexpr auto kSilentPeriod = std::chrono::milliseconds(5);

// Takes the sound out of the playback buffers in real time and throws it
// away, on a thread that runs above the render where the system allows, as a
// sound card's thread does.
class TSilentOutput : public TOutput {
 public:
  explicit TSilentOutput(int freq) : freq_(freq), scratch_(static_cast<size_t>(kChunkFrames) * 2) {
    thread_ = std::thread([this] { Run(); });
    pthread_setname_np(thread_.native_handle(), "tvp-no-sound");
    RequestRealtime(thread_.native_handle(), kDevicePriority);
  }
  ~TSilentOutput() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int64_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, kSilentPeriod, [this] { return stop_; });
      if (stop_) break;
      lock.unlock();
      const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
      auto due = static_cast<int64_t>(elapsed * freq_) - done;
      // After a long stall (a debugger, a suspended machine) do not race to catch up.
      if (due > freq_) {
        done += due - freq_ / 10;
        due = freq_ / 10;
      }
      while (due > 0) {
        const int n = static_cast<int>(std::min<int64_t>(due, kChunkFrames));
        PullOutput(scratch_.data(), n);
        due -= n;
        done += n;
      }
      lock.lock();
    }
  }

  const int freq_;
  std::vector<float> scratch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// ---- PortAudio ----

int PaCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void*) {
  // PortAudio's ALSA host runs its real-time thread at the lowest priority.
  RaiseDeviceThread();
  auto* out = static_cast<float*>(output);
  while (frames > 0) {
    const int n = static_cast<int>(std::min<unsigned long>(frames, kChunkFrames));
    PullOutput(out, n);
    out += static_cast<size_t>(n) * 2;
    frames -= static_cast<unsigned long>(n);
  }
  return paContinue;
}

class TPaOutput : public TOutput {
 public:
  explicit TPaOutput(PaStream* s) : stream_(s) {}
  ~TPaOutput() override {
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }

 private:
  PaStream* stream_;
};

// A device's name with its sound system, so that names stay apart across
// systems: "default (ALSA)".
std::string DeviceName(const PaDeviceInfo* d, const PaHostApiInfo* api) {
  std::string name = d->name ? d->name : "";
  const char* host = nullptr;
  if (api) {
    switch (api->type) {
      case paALSA: host = "ALSA"; break;
      case paJACK: host = "JACK"; break;
      case paOSS: host = "OSS"; break;
      default: host = api->name; break;
    }
  }
  if (host && *host) name += std::string(" (") + host + ")";
  return name;
}

// PortAudio's JACK host would open a client of its own on a running server,
// one it cannot give up again once that server went away. The JACK server is
// played through libjack, so while PortAudio initialises it looks for a server
// of a name that none has.
class TJackServerHidden {
 public:
  TJackServerHidden() {
    if (const char* name = std::getenv(kVariable)) {
      previous_ = name;
      had_ = true;
    }
    setenv(kVariable, "tvp-none-for-portaudio", 1);
  }
  ~TJackServerHidden() {
    if (had_)
      setenv(kVariable, previous_.c_str(), 1);
    else
      unsetenv(kVariable);
  }
  TJackServerHidden(const TJackServerHidden&) = delete;
  TJackServerHidden& operator=(const TJackServerHidden&) = delete;

 private:
  static constexpr const char* kVariable = "JACK_DEFAULT_SERVER";
  std::string previous_;
  bool had_ = false;
};

class TPortAudioBackend : public TDeviceBackend {
 public:
  ~TPortAudioBackend() override { Terminate(); }
  std::vector<TDeviceDesc> Enumerate() override {
    // A new initialisation sees devices that were plugged in since the last one.
    Terminate();
    {
      const TJackServerHidden hidden;
      // The hosts' probing (no card, no JACK server) goes to our log, not
      // stderr; the JACK host replaces JACK's error function, so ours is put
      // back after.
      tvp::sound::RouteSoundLibraryMessages();
      initialised_ = Pa_Initialize() == paNoError;
      tvp::sound::RouteSoundLibraryMessages();
    }
    indexes_.clear();
    preferred_ = -1;
    std::vector<TDeviceDesc> list;
    if (!initialised_) return list;
    const int n = Pa_GetDeviceCount();
    const PaDeviceIndex preferred = Pa_GetDefaultOutputDevice();
    for (int i = 0; i < n; ++i) {
      const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
      const PaHostApiInfo* api = d ? Pa_GetHostApiInfo(d->hostApi) : nullptr;
      if (!d || d->maxOutputChannels < 2 || (api && api->type == paJACK)) continue;
      if (i == preferred) preferred_ = static_cast<int>(indexes_.size());
      list.push_back({DeviceName(d, api), api && api->name ? api->name : "", true});
      indexes_.push_back(i);
    }
    return list;
  }

  int Preferred() const override { return preferred_; }

  std::unique_ptr<TOutput> Open(int index, int freq, TOutputInfo& info, int& error) override {
    if (!initialised_ || index < 0 || index >= static_cast<int>(indexes_.size())) {
      error = BASS_ERROR_DEVICE;
      return nullptr;
    }
    const PaDeviceIndex dev = indexes_[static_cast<size_t>(index)];
    const PaDeviceInfo* d = Pa_GetDeviceInfo(dev);
    if (!d) {
      error = BASS_ERROR_DEVICE;
      return nullptr;
    }
    PaStreamParameters p{};
    p.device = dev;
    p.channelCount = 2;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = d->defaultLowOutputLatency;
    double rate = freq;
    if (Pa_IsFormatSupported(nullptr, &p, rate) != paFormatIsSupported) rate = d->defaultSampleRate;
    PaStream* s = nullptr;
    if (Pa_OpenStream(&s, nullptr, &p, rate, paFramesPerBufferUnspecified, paNoFlag, PaCallback, nullptr) !=
        paNoError) {
      error = BASS_ERROR_DRIVER;
      return nullptr;
    }
    // The ALSA host's callback thread is real-time only when asked to be (where the system allows).
    if (const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi); api && api->type == paALSA)
      PaAlsa_EnableRealtimeScheduling(s, 1);
    if (Pa_StartStream(s) != paNoError) {
      Pa_CloseStream(s);
      error = BASS_ERROR_START;
      return nullptr;
    }
    const PaStreamInfo* si = Pa_GetStreamInfo(s);
    info.freq = static_cast<int>(std::lround(rate));
    info.minrate = info.maxrate = info.freq;
    info.minbufMs = static_cast<int>(std::ceil(d->defaultLowOutputLatency * 1000));
    info.latencyMs = si ? static_cast<int>(std::ceil(si->outputLatency * 1000)) : info.minbufMs;
    return std::make_unique<TPaOutput>(s);
  }

 private:
  void Terminate() {
    if (!initialised_) return;
    Pa_Terminate();
    initialised_ = false;
  }

  bool initialised_ = false;
  std::vector<PaDeviceIndex> indexes_;
  int preferred_ = -1;
};

// The name of the device that follows the system's choice.
constexpr const char* kDefaultName = "Default";

// JACK's outputs and the others' as one list, behind "Default".
class TSystemBackend : public TDeviceBackend {
 public:
  std::vector<TDeviceDesc> Enumerate() override {
    entries_.clear();
    std::vector<TDeviceDesc> list;
    int preferred = -1;
    for (size_t b = 0; b < parts_.size(); ++b) {
      const std::vector<TDeviceDesc> devices = parts_[b]->Enumerate();
      const int own = parts_[b]->Preferred();
      for (size_t i = 0; i < devices.size(); ++i) {
        if (preferred < 0 && static_cast<int>(i) == own) preferred = static_cast<int>(list.size());
        list.push_back(devices[i]);
        entries_.push_back({b, static_cast<int>(i)});
      }
    }
    // "Default" first: the output that needs no choosing.
    if (preferred >= 0) {
      const TEntry entry = entries_[static_cast<size_t>(preferred)];
      list.insert(list.begin(), TDeviceDesc{kDefaultName, list[static_cast<size_t>(preferred)].driver, true});
      entries_.insert(entries_.begin(), entry);
    }
    hasDefault_ = preferred >= 0;
    return list;
  }

  int Preferred() const override { return hasDefault_ ? 0 : -1; }

  std::unique_ptr<TOutput> Open(int index, int freq, TOutputInfo& info, int& error) override {
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
      error = BASS_ERROR_DEVICE;
      return nullptr;
    }
    const TEntry& entry = entries_[static_cast<size_t>(index)];
    return parts_[entry.Backend]->Open(entry.Index, freq, info, error);
  }

 private:
  struct TEntry {
    size_t Backend;
    int Index;
  };
  std::vector<std::unique_ptr<TDeviceBackend>> parts_ = [] {
    std::vector<std::unique_ptr<TDeviceBackend>> parts;
    parts.push_back(MakeJackBackend());
    parts.push_back(MakePortAudioBackend());
    return parts;
  }();
  std::vector<TEntry> entries_;
  bool hasDefault_ = false;
};

}  // namespace

std::unique_ptr<TOutput> OpenSilentOutput(int freq) { return std::make_unique<TSilentOutput>(freq); }

std::unique_ptr<TDeviceBackend> MakePortAudioBackend() { return std::make_unique<TPortAudioBackend>(); }

std::unique_ptr<TDeviceBackend> MakeSystemBackend() { return std::make_unique<TSystemBackend>(); }

}  // namespace tvp::audio
