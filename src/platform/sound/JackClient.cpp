// The program's JACK client and the parts that run in its cycles.
#include "platform/sound/JackClient.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/sound/SoundMessages.h"

namespace tvp::sound {
namespace {

// Never destroyed: a part may still ask while the program's statics go.
std::mutex& RegistryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// The open client; it closes when its last user lets it go.
std::weak_ptr<TJackClient>& CurrentClient() {
  static auto* client = new std::weak_ptr<TJackClient>;
  return *client;
}

std::mutex& WatchMutex() {
  static auto* m = new std::mutex;
  return *m;
}
TJackRequestWatch& Watch() {
  static auto* watch = new TJackRequestWatch;
  return *watch;
}
int Watched(TJackRequest request, bool inTheCycles) {
  std::lock_guard lock(WatchMutex());
  return Watch() ? Watch()(request, inTheCycles) : 0;
}

std::string NamedServer() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name ? name : "";
}

// Waits until `done`, at most the callbacks' limit; false when it did not come.
template <class F>
bool WaitForCallback(F done) {
  const auto until = std::chrono::steady_clock::now() + TJackClient::kCallbackLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

void ReportHang(const char* what) {
  NoteSoundLibraryMessage("JACK", std::string(what) + " did not end within " +
                                      std::to_string(TJackClient::kCallbackLimit.count()) +
                                      " ms: the client goes on without waiting for it");
}

}  // namespace

void SetJackRequestWatchForTests(TJackRequestWatch watch) {
  std::lock_guard lock(WatchMutex());
  Watch() = std::move(watch);
}

std::shared_ptr<TJackClient> TJackClient::Connect() {
  std::lock_guard lock(RegistryMutex());
  if (std::shared_ptr<TJackClient> current = CurrentClient().lock())
    if (current->Current()) return current;
  // A client of a server that went away, or of another one, is let go; its
  // users still hold it and find it dead or stay on their server.
  const std::string server = NamedServer();
  RouteSoundLibraryMessages();
  jack_status_t status{};
  jack_client_t* handle = jack_client_open(kName, JackNoStartServer, &status);
  if (!handle) return nullptr;
  auto client = std::shared_ptr<TJackClient>(new TJackClient(handle, server));
  jack_on_shutdown(handle, &TJackClient::OnShutdown, client.get());
  if (jack_set_process_callback(handle, &TJackClient::OnProcess, client.get()) != 0) return nullptr;
  CurrentClient() = client;
  return client;
}

TJackClient::TJackClient(jack_client_t* client, std::string server) : client_(client), server_(std::move(server)) {
  const char* name = jack_get_client_name(client_);
  name_ = name ? name : kName;
}

bool TJackClient::Current() const { return Alive() && server_ == NamedServer(); }

std::shared_ptr<TJackClient> TJackClient::Opened() {
  std::lock_guard lock(RegistryMutex());
  return CurrentClient().lock();
}

TJackClient::~TJackClient() {
  std::lock_guard lock(requests_);
  if (!alive_) return;
  if (active_) Deactivate();
  jack_client_close(client_);
}

bool TJackClient::Join(TJackPart* part) {
  std::lock_guard lock(requests_);
  if (!Alive()) return false;
  std::atomic<TJackPart*>* slot = nullptr;
  for (auto& s : parts_) {
    if (s.load() == part) return true;
    if (!slot && !s.load()) slot = &s;
  }
  if (!slot) return false;
  slot->store(part);
  if (!active_ && Activate({}) != 0) {
    slot->store(nullptr);
    return false;
  }
  return true;
}

void TJackClient::Leave(TJackPart* part, const std::vector<jack_port_t*>& ports) {
  std::lock_guard lock(requests_);
  // Out of the cycles before the part goes, so that no cycle leaves its ports
  // as it last wrote them.
  OutOfTheCycles([&] {
    for (auto& s : parts_)
      if (s.load() == part) s.store(nullptr);
    WaitForCallbacks();
    RemovePorts(ports);
  });
}

bool TJackClient::Active() const {
  std::lock_guard lock(requests_);
  return active_ && Alive();
}

bool TJackClient::AnyPart() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const auto& s) { return s.load() != nullptr; });
}

TJackClient::TLinks TJackClient::Links() const {
  TLinks links;
  for (const TPort& p : ports_) {
    std::vector<std::string> to;
    if (const char** names = jack_port_get_connections(p.Port)) {
      for (const char** n = names; *n; ++n) to.emplace_back(*n);
      jack_free(names);
    }
    if (!to.empty()) links.emplace_back(p.Port, std::move(to));
  }
  return links;
}

template <class F>
void TJackClient::OutOfTheCycles(F change) {
  if (!active_ || !Alive()) {
    change();
    return;
  }
  // Leaving the cycles undoes the ports' connections: they are noted first.
  const TLinks links = Links();
  Deactivate();
  change();
  if (!AnyPart() || !Alive()) return;
  if (const int error = Activate(links); error != 0) Lose(error);
}

void TJackClient::Deactivate() {
  // libjack ends the process thread wherever it stands once the server has
  // let the client go, a late cycle's callback included: no part runs in a
  // cycle from here on, the one under way ends first, and a cycle cut short
  // in our callback is not counted afterwards.
  if (AnyPart() && !resting_.load()) {
    // The parts' sound fades out in one more cycle; a server whose cycles
    // stand still is left all the same.
    fadeOut_ = true;
    const auto until = std::chrono::steady_clock::now() + kFadeLimit;
    while (fadeOut_.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    fadeOut_ = false;
  }
  resting_ = true;
  if (!WaitForCallback([this] { return inCycle_.load() == 0; })) ReportHang("a cycle of the JACK client");
  DeactivateClient();
  inCycle_ = 0;
  active_ = false;
}

int TJackClient::Activate(const TLinks& links) {
  resting_ = true;
  if (const int error = ActivateClient(); error != 0) {
    // libjack counts a client whose activation the server refused as active
    // and runs its process thread: both end here.
    DeactivateClient();
    inCycle_ = 0;
    return error;
  }
  active_ = true;
  // An inactive client has no connections: they are made again before the
  // parts run, so that nothing they send goes nowhere.
  for (const auto& [port, to] : links) {
    const bool output = (jack_port_flags(port) & JackPortIsOutput) != 0;
    for (const std::string& other : to) {
      const int connected = output ? jack_connect(client_, jack_port_name(port), other.c_str())
                                   : jack_connect(client_, other.c_str(), jack_port_name(port));
      if (connected != 0 && connected != EEXIST)
        NoteSoundLibraryMessage("JACK", std::string("cannot connect ") + jack_port_name(port) + " and " + other +
                                            " again (error " + std::to_string(connected) + ")");
    }
  }
  if (!links.empty()) {
    // The server takes the connections up at a cycle's start: the parts
    // wait for two, so that the cycle in which they fade in is heard. A
    // server whose cycles stand still is not waited for longer.
    const uint64_t from = cycles_.load();
    const auto until = std::chrono::steady_clock::now() + kFadeLimit;
    while (cycles_.load() < from + 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // The first cycle of the parts fades in from the silence of the rest.
  resting_ = false;
  return 0;
}

void TJackClient::Lose(int error) {
  NoteSoundLibraryMessage("JACK", "the client cannot join the server's cycles again (error " + std::to_string(error) +
                                      "): it is closed as if the server had gone away");
  // Out of the cycles already, so nothing runs on it; its ports go with it.
  jack_client_close(client_);
  alive_ = false;
  for (auto& s : parts_)
    if (TJackPart* part = s.load()) part->ServerLost();
}

std::vector<jack_port_t*> TJackClient::RegisterPorts(const std::vector<std::string>& names, const char* type,
                                                      unsigned long flags) {
  std::lock_guard lock(requests_);
  std::vector<jack_port_t*> ports;
  if (!Alive()) return ports;
  const bool midi = std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) == 0;
  OutOfTheCycles([&] {
    for (const std::string& name : names) {
      jack_port_t* port = PortRegister(name, type, flags);
      if (!port) break;
      ports.push_back(port);
      ports_.push_back({port, midi});
    }
    if (ports.size() == names.size()) return;
    RemovePorts(ports);
    ports.clear();
  });
  // Registered on a client that could not join the cycles again: gone with it.
  if (!Alive()) ports.clear();
  return ports;
}

jack_port_t* TJackClient::RegisterPort(const std::string& name, const char* type, unsigned long flags) {
  const std::vector<jack_port_t*> ports = RegisterPorts({name}, type, flags);
  return ports.empty() ? nullptr : ports.front();
}

void TJackClient::UnregisterPorts(const std::vector<jack_port_t*>& ports) {
  std::lock_guard lock(requests_);
  if (!Alive() || std::all_of(ports.begin(), ports.end(), [](jack_port_t* p) { return !p; })) return;
  OutOfTheCycles([&] { RemovePorts(ports); });
}

void TJackClient::RemovePorts(const std::vector<jack_port_t*>& ports) {
  if (!Alive()) return;
  for (jack_port_t* port : ports) {
    if (!port) continue;
    PortUnregister(port);
    std::erase_if(ports_, [port](const TPort& p) { return p.Port == port; });
  }
}

int TJackClient::ConnectPorts(jack_port_t* from, const std::string& to) {
  std::lock_guard lock(requests_);
  return Alive() ? jack_connect(client_, jack_port_name(from), to.c_str()) : -1;
}

std::vector<std::string> TJackClient::PortNames(const char* type, unsigned long flags) const {
  std::vector<std::string> names;
  std::lock_guard lock(requests_);
  if (!Alive()) return names;
  const char** ports = jack_get_ports(client_, nullptr, type, flags);
  for (const char** p = ports; p && *p; ++p) names.emplace_back(*p);
  if (ports) jack_free(ports);
  return names;
}

bool TJackClient::HasPort(const std::string& name) const {
  std::lock_guard lock(requests_);
  return Alive() && jack_port_by_name(client_, name.c_str()) != nullptr;
}

jack_nframes_t TJackClient::PlaybackLatency(const std::string& port) const {
  std::lock_guard lock(requests_);
  jack_port_t* p = Alive() ? jack_port_by_name(client_, port.c_str()) : nullptr;
  if (!p) return 0;
  jack_latency_range_t range{};
  jack_port_get_latency_range(p, JackPlaybackLatency, &range);
  return range.max;
}

jack_nframes_t TJackClient::SampleRate() const {
  std::lock_guard lock(requests_);
  return Alive() ? jack_get_sample_rate(client_) : 0;
}

jack_nframes_t TJackClient::BufferSize() const {
  std::lock_guard lock(requests_);
  return Alive() ? jack_get_buffer_size(client_) : 0;
}

size_t TJackClient::PortBufferSize(const char* type) const {
  std::lock_guard lock(requests_);
  return Alive() ? jack_port_type_get_buffer_size(client_, type) : 0;
}

void TJackClient::WaitForParts(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      // A part stays while this lock is held: Leave takes it too.
      std::lock_guard lock(requests_);
      bool ending = false;
      for (const auto& s : parts_)
        if (TJackPart* part = s.load()) ending = ending || part->Ending();
      if (!ending || !Alive()) return;
    }
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void TJackClient::WaitForCallbacks() const {
  // A callback that may have read a part's slot before it was cleared has
  // begun before this look; one that begins now finds the slot empty.
  if (!WaitForCallback([this] { return inCycle_.load() == 0 && inCallback_.load() == 0; }))
    ReportHang("a callback of the JACK client");
}

jack_port_t* TJackClient::PortRegister(const std::string& name, const char* type, unsigned long flags) {
  Watched(TJackRequest::RegisterPort, libjackActive_);
  return jack_port_register(client_, name.c_str(), type, flags, 0);
}

void TJackClient::PortUnregister(jack_port_t* port) {
  Watched(TJackRequest::UnregisterPort, libjackActive_);
  jack_port_unregister(client_, port);
}

int TJackClient::ActivateClient() {
  const int refused = Watched(TJackRequest::Activate, libjackActive_);
  const int result = refused != 0 ? refused : jack_activate(client_);
  libjackActive_ = result == 0;
  return result;
}

void TJackClient::DeactivateClient() {
  Watched(TJackRequest::Deactivate, libjackActive_);
  jack_deactivate(client_);
  libjackActive_ = false;
}

int TJackClient::OnProcess(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<TJackClient*>(arg);
  self->inCycle_.fetch_add(1);
  self->cycles_.fetch_add(1);
  // The sound fades in after every silence and out before the rest. Leaving
  // right after joining, before a cycle has sounded, has nothing to fade:
  // the parts rest at once, so that none of their sound goes unheard.
  const bool fadeOut = self->fadeOut_.load();
  const bool sounding = self->sounding_.load(std::memory_order_relaxed);
  if (fadeOut && !sounding) self->resting_ = true;
  if (self->resting_.load()) {
    // No part writes its ports: silence, and no MIDI message sent again.
    for (const TPort& p : self->ports_) {
      void* buffer = jack_port_get_buffer(p.Port, frames);
      if (!buffer) continue;
      if (p.Midi)
        jack_midi_clear_buffer(buffer);
      else
        std::memset(buffer, 0, frames * sizeof(float));
    }
    self->sounding_.store(false, std::memory_order_relaxed);
  } else {
    for (auto& s : self->parts_)
      if (TJackPart* part = s.load()) part->Process(frames);
    if (fadeOut) {
      FadePorts(self->ports_, frames, false);
      // The cycles after this one rest until the client leaves.
      self->resting_ = true;
      self->sounding_.store(false, std::memory_order_relaxed);
    } else if (!sounding) {
      FadePorts(self->ports_, frames, true);
      self->sounding_.store(true, std::memory_order_relaxed);
    }
  }
  // Faded out or rested at once: leaving goes on.
  if (fadeOut) self->fadeOut_ = false;
  self->inCycle_.fetch_sub(1);
  return 0;
}

void TJackClient::FadePorts(const std::vector<TPort>& ports, jack_nframes_t frames, bool in) {
  // A raised cosine over the cycle: no step in the sound nor in its slope.
  const double step = 3.14159265358979323846 / (static_cast<double>(frames) + 1);
  for (const TPort& p : ports) {
    if (p.Midi) continue;
    auto* buffer = static_cast<float*>(jack_port_get_buffer(p.Port, frames));
    if (!buffer) continue;
    for (jack_nframes_t i = 0; i < frames; ++i) {
      const double c = std::cos(step * (static_cast<double>(i) + 1));
      buffer[i] *= static_cast<float>(in ? 0.5 - 0.5 * c : 0.5 + 0.5 * c);
    }
  }
}

void TJackClient::OnShutdown(void* arg) {
  auto* self = static_cast<TJackClient*>(arg);
  // Counted before it is seen dead: whoever finds the client dead and waits
  // for the callbacks waits for this one too.
  self->inCallback_.fetch_add(1);
  self->alive_ = false;
  for (auto& s : self->parts_)
    if (TJackPart* part = s.load()) part->ServerLost();
  self->inCallback_.fetch_sub(1);
}

}  // namespace tvp::sound
