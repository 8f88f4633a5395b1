// Output devices of the audio library: the no-sound thread and PortAudio.
#include "platform/audio/AudioDevices.h"

#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/AudioChannel.h"
#include "platform/audio/AudioLib.h"
#include "platform/sound/SoundMessages.h"

namespace tvp::audio {
namespace {

// The no-sound device takes its sound in steps this long, like a sound card's period.
constexpr auto kSilentPeriod = std::chrono::milliseconds(5);

// Takes the sound out of the playback buffers in real time and throws it away.
class TSilentOutput : public TOutput {
 public:
  explicit TSilentOutput(int freq) : freq_(freq), scratch_(static_cast<size_t>(kChunkFrames) * 2) {
    thread_ = std::thread([this] { Run(); });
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
  auto* out = static_cast<float*>(output);
  while (frames > 0) {
    const int n = static_cast<int>(std::min<unsigned long>(frames, kChunkFrames));
    PullOutput(out, n);
    out += static_cast<size_t>(n) * 2;
    frames -= static_cast<unsigned long>(n);
  }
  return paContinue;
}

// Tells when the JACK server under PortAudio's JACK host goes away, which
// PortAudio has no call for: a client of our own, opened on that server right
// after PortAudio's, hears of it.
class TJackWatch {
 public:
  // Null when the server does not answer any more.
  static std::shared_ptr<TJackWatch> Open() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Tarvo Player watch", JackNoStartServer, &status);
    if (!client) return nullptr;
    auto watch = std::shared_ptr<TJackWatch>(new TJackWatch(client));
    jack_on_shutdown(client, &TJackWatch::OnShutdown, watch.get());
    return watch;
  }
  // A client whose server went away is left to libjack, which frees it when
  // the next client opens in this process.
  ~TJackWatch() {
    if (!gone_) jack_client_close(client_);
  }
  bool Gone() const { return gone_; }

 private:
  explicit TJackWatch(jack_client_t* client) : client_(client) {}
  static void OnShutdown(void* self) { static_cast<TJackWatch*>(self)->gone_ = true; }

  jack_client_t* client_;
  std::atomic<bool> gone_{false};
};

class TPaOutput : public TOutput {
 public:
  // `jack`: the watch of the JACK server that the stream plays to, if it does.
  TPaOutput(PaStream* s, std::shared_ptr<TJackWatch> jack) : stream_(s), jack_(std::move(jack)) {}
  ~TPaOutput() override {
    // A stream of a JACK server that went away is left: stopping or closing it
    // would touch the dead (perhaps freed) client.
    if (jack_ && jack_->Gone()) return;
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
  }

 private:
  PaStream* stream_;
  std::shared_ptr<TJackWatch> jack_;
};

// The name of the device that follows the system's choice.
constexpr const char* kDefaultName = "Default";

// A device's name with its sound system, so that names stay apart across
// systems: "system (JACK)", "default (ALSA)".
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

// The output to play through without a choice: a running JACK server's (of
// PortAudio's JACK host `jack`, if there is one), else the system's default output.
PaDeviceIndex PreferredOutput(PaHostApiIndex jack) {
  if (jack >= 0) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(jack);
    if (api && api->defaultOutputDevice >= 0) return api->defaultOutputDevice;
  }
  return Pa_GetDefaultOutputDevice();
}

class TPortAudioBackend : public TDeviceBackend {
 public:
  ~TPortAudioBackend() override { Terminate(); }
  std::vector<TDeviceDesc> Enumerate() override {
    // A new initialisation sees devices that were plugged in since the last one.
    if (!JackGone()) {
      Terminate();
      // The hosts' probing (no card, no JACK server) goes to our log, not stderr;
      // the JACK host replaces JACK's error function, so ours is put back after.
      tvp::sound::RouteSoundLibraryMessages();
      initialised_ = Pa_Initialize() == paNoError;
      tvp::sound::RouteSoundLibraryMessages();
      jackHost_ = initialised_ ? Pa_HostApiTypeIdToHostApiIndex(paJACK) : -1;
      if (jackHost_ >= 0) watch_ = TJackWatch::Open();
    }
    indexes_.clear();
    std::vector<TDeviceDesc> list;
    if (!initialised_) return list;
    const bool jackGone = JackGone();
    const int n = Pa_GetDeviceCount();
    for (int i = 0; i < n; ++i) {
      const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
      if (!d || d->maxOutputChannels < 2 || (jackGone && d->hostApi == jackHost_)) continue;
      const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
      list.push_back({DeviceName(d, api), api && api->name ? api->name : "", true});
      indexes_.push_back(i);
    }
    // "Default" first: the output that needs no choosing.
    const PaDeviceIndex preferred = PreferredOutput(jackGone ? -1 : jackHost_);
    auto at = std::find(indexes_.begin(), indexes_.end(), preferred);
    if (at != indexes_.end()) {
      const TDeviceDesc& d = list[static_cast<size_t>(at - indexes_.begin())];
      list.insert(list.begin(), TDeviceDesc{kDefaultName, d.driver, true});
      indexes_.insert(indexes_.begin(), preferred);
    }
    return list;
  }

  std::unique_ptr<TOutput> Open(int index, int freq, TOutputInfo& info, int& error) override {
    if (!initialised_ || index < 0 || index >= static_cast<int>(indexes_.size())) {
      error = BASS_ERROR_DEVICE;
      return nullptr;
    }
    const PaDeviceIndex dev = indexes_[static_cast<size_t>(index)];
    const PaDeviceInfo* d = Pa_GetDeviceInfo(dev);
    const bool jack = d && d->hostApi == jackHost_;
    if (!d || (jack && JackGone())) {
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
    return std::make_unique<TPaOutput>(s, jack ? watch_ : nullptr);
  }

 private:
  // Whether the server of PortAudio's JACK host went away. PortAudio's client
  // is dead then and its JACK host fails on it in Pa_Terminate (or, once
  // libjack freed the client, crashes), so this initialisation is kept for
  // good, its JACK devices left out.
  bool JackGone() const { return jackHost_ >= 0 && (!watch_ || watch_->Gone()); }

  void Terminate() {
    if (!initialised_ || JackGone()) return;
    watch_.reset();
    Pa_Terminate();
    initialised_ = false;
    jackHost_ = -1;
  }

  bool initialised_ = false;
  PaHostApiIndex jackHost_ = -1;  // PortAudio's JACK host, when it has one
  std::shared_ptr<TJackWatch> watch_;
  std::vector<PaDeviceIndex> indexes_;
};

}  // namespace

std::unique_ptr<TOutput> OpenSilentOutput(int freq) { return std::make_unique<TSilentOutput>(freq); }

std::unique_ptr<TDeviceBackend> MakePortAudioBackend() { return std::make_unique<TPortAudioBackend>(); }

}  // namespace tvp::audio
