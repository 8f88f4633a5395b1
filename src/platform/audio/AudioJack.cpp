// The JACK server's outputs through libjack. Every client of the server with
// two or more audio inputs is a device ("system (JACK)" for the sound card's
// outputs); opening one gives the program's JACK client the audio ports
// "out_1" and "out_2" (left, right) and connects them to that client's first
// two inputs. The ports' names stay the same whenever they are opened again,
// so a patch made to them holds.
//
// The device's process callback only copies out of the playback buffers. A
// server that goes away loses the device, which the library then reports; the
// next listing finds a server that runs again, as the program's client is
// opened anew.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "platform/audio/AudioChannel.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioLib.h"
#include "platform/audio/AudioPlayback.h"
#include "platform/sound/JackClient.h"

namespace tvp::audio {
namespace {

using tvp::sound::TJackClient;

constexpr const char* kPortNames[2] = {"out_1", "out_2"};

// The audio inputs of the server's clients, by client, in the server's order.
struct TJackTarget {
  std::string client;
  std::vector<std::string> inputs;
  bool physical = false;
};

std::vector<TJackTarget> AudioTargets(TJackClient& jack) {
  std::vector<TJackTarget> targets;
  const auto clientOf = [](const std::string& port) { return port.substr(0, port.find(':')); };
  for (const std::string& port : jack.PortNames(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput)) {
    const std::string client = clientOf(port);
    if (client == jack.Name()) continue;
    auto at = std::find_if(targets.begin(), targets.end(), [&](const TJackTarget& t) { return t.client == client; });
    if (at == targets.end()) at = targets.insert(targets.end(), TJackTarget{client, {}, false});
    at->inputs.push_back(port);
  }
  for (const std::string& port : jack.PortNames(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical))
    for (TJackTarget& t : targets) t.physical = t.physical || t.client == clientOf(port);
  std::erase_if(targets, [](const TJackTarget& t) { return t.inputs.size() < 2; });
  // The sound card's outputs first: the device that needs no choosing.
  std::stable_partition(targets.begin(), targets.end(), [](const TJackTarget& t) { return t.physical; });
  return targets;
}

class TJackOutput : public TOutput, public tvp::sound::TJackPart {
 public:
  explicit TJackOutput(std::shared_ptr<TJackClient> jack)
      : jack_(std::move(jack)), scratch_(static_cast<size_t>(kChunkFrames) * 2) {}

  ~TJackOutput() override {
    if (joined_)
      jack_->Leave(this, {ports_[0], ports_[1]});
    else
      jack_->UnregisterPorts({ports_[0], ports_[1]});
  }

  // Registers the ports, joins the cycles and connects to `target`; false
  // with a library error code when it cannot.
  bool Start(const TJackTarget& target, TOutputInfo& info, int& error) {
    // Both at once: the client leaves the server's cycles once for them.
    const std::vector<jack_port_t*> ports =
        jack_->RegisterPorts({kPortNames[0], kPortNames[1]}, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports.size() != 2) {
      error = BASS_ERROR_DRIVER;
      return false;
    }
    ports_[0] = ports[0];
    ports_[1] = ports[1];
    if (!jack_->Join(this)) {
      error = BASS_ERROR_START;
      return false;
    }
    joined_ = true;
    jack_nframes_t downstream = 0;
    for (int c = 0; c < 2; ++c) {
      const std::string& to = target.inputs[static_cast<size_t>(c)];
      const int connected = jack_->ConnectPorts(ports_[c], to);
      if (connected != 0 && connected != EEXIST) {
        error = BASS_ERROR_DEVICE;
        return false;
      }
      downstream = std::max(downstream, jack_->PlaybackLatency(to));
    }
    const auto rate = static_cast<int>(jack_->SampleRate());
    const jack_nframes_t period = jack_->BufferSize();
    if (rate <= 0) {
      error = BASS_ERROR_DEVICE;
      return false;
    }
    info.freq = info.minrate = info.maxrate = rate;
    info.minbufMs = static_cast<int>(std::ceil(period * 1000.0 / rate));
    // What a cycle writes is heard after the cycle and the way behind it.
    info.latencyMs = static_cast<int>(std::ceil((period + downstream) * 1000.0 / rate));
    return true;
  }

  bool Lost() const override { return !jack_->Alive(); }

  void Process(jack_nframes_t frames) override {
    // A server that runs without real time, or below the render, is passed.
    RaiseDeviceThread();
    auto* left = static_cast<float*>(jack_port_get_buffer(ports_[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(ports_[1], frames));
    for (jack_nframes_t done = 0; done < frames;) {
      const int n = static_cast<int>(std::min<jack_nframes_t>(frames - done, kChunkFrames));
      PullOutput(scratch_.data(), n);
      for (int i = 0; i < n; ++i) {
        left[done + i] = scratch_[2 * static_cast<size_t>(i)];
        right[done + i] = scratch_[2 * static_cast<size_t>(i) + 1];
      }
      done += static_cast<jack_nframes_t>(n);
    }
  }

  void ServerLost() override { ReportOutputLost(this); }

 private:
  const std::shared_ptr<TJackClient> jack_;
  jack_port_t* ports_[2] = {nullptr, nullptr};
  bool joined_ = false;
  std::vector<float> scratch_;  // the process callback's
};

class TJackBackend : public TDeviceBackend {
 public:
  std::vector<TDeviceDesc> Enumerate() override {
    targets_.clear();
    if (const auto jack = TJackClient::Connect()) targets_ = AudioTargets(*jack);
    std::vector<TDeviceDesc> list;
    for (const TJackTarget& t : targets_) list.push_back({t.client + " (JACK)", "JACK", true});
    return list;
  }

  // The sound card's outputs, listed first.
  int Preferred() const override { return targets_.empty() ? -1 : 0; }

  std::unique_ptr<TOutput> Open(int index, int, TOutputInfo& info, int& error) override {
    const auto jack = TJackClient::Connect();
    if (!jack || index < 0 || index >= static_cast<int>(targets_.size())) {
      error = BASS_ERROR_DEVICE;
      return nullptr;
    }
    auto out = std::make_unique<TJackOutput>(jack);
    if (!out->Start(targets_[static_cast<size_t>(index)], info, error)) return nullptr;
    return out;
  }

 private:
  std::vector<TJackTarget> targets_;  // as of the last listing
};

}  // namespace

std::unique_ptr<TDeviceBackend> MakeJackBackend() { return std::make_unique<TJackBackend>(); }

}  // namespace tvp::audio
