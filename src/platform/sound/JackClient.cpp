// The program's JACK client and the parts that run in its cycles.
#include "platform/sound/JackClient.h"

#include <algorithm>
#include <cstdlib>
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

std::atomic<int> teardowns{0};

std::string NamedServer() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name ? name : "";
}

}  // namespace

TJackTeardown::TJackTeardown() { teardowns.fetch_add(1); }
TJackTeardown::~TJackTeardown() { teardowns.fetch_sub(1); }
bool TJackTeardown::Standing() { return teardowns.load() > 0; }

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
  if (!active_) {
    if (jack_activate(client_) != 0) {
      slot->store(nullptr);
      return false;
    }
    active_ = true;
  }
  return true;
}

void TJackClient::Leave(TJackPart* part, const std::vector<jack_port_t*>& ports) {
  std::lock_guard lock(requests_);
  bool any = false;
  for (auto& s : parts_) {
    if (s.load() == part) s.store(nullptr);
    any = any || s.load() != nullptr;
  }
  WaitForCallbacks();
  // Out of the cycles while nothing runs on the client.
  if (!any && active_ && Alive()) {
    Deactivate();
  }
  RemovePorts(ports);
}

bool TJackClient::Active() const {
  std::lock_guard lock(requests_);
  return active_ && Alive();
}

template <class F>
void TJackClient::OutOfTheCycles(F change) {
  if (!active_ || !TJackTeardown::Standing()) {
    change();
    return;
  }
  // Leaving the cycles undoes the ports' connections: they are noted first.
  std::vector<std::pair<jack_port_t*, std::vector<std::string>>> links;
  for (jack_port_t* port : ports_) {
    std::vector<std::string> to;
    if (const char** names = jack_port_get_connections(port)) {
      for (const char** n = names; *n; ++n) to.emplace_back(*n);
      jack_free(names);
    }
    links.emplace_back(port, std::move(to));
  }
  Deactivate();
  change();
  const bool used = std::any_of(parts_.begin(), parts_.end(), [](const auto& s) { return s.load() != nullptr; });
  if (!used || jack_activate(client_) != 0) return;
  active_ = true;
  for (const auto& [port, to] : links) {
    if (std::find(ports_.begin(), ports_.end(), port) == ports_.end()) continue;
    const bool output = (jack_port_flags(port) & JackPortIsOutput) != 0;
    for (const std::string& other : to) {
      if (output)
        jack_connect(client_, jack_port_name(port), other.c_str());
      else
        jack_connect(client_, other.c_str(), jack_port_name(port));
    }
  }
}

jack_port_t* TJackClient::RegisterPort(const std::string& name, const char* type, unsigned long flags) {
  std::lock_guard lock(requests_);
  if (!Alive()) return nullptr;
  jack_port_t* port = jack_port_register(client_, name.c_str(), type, flags, 0);
  if (port) ports_.push_back(port);
  return port;
}

void TJackClient::UnregisterPorts(const std::vector<jack_port_t*>& ports) {
  std::lock_guard lock(requests_);
  RemovePorts(ports);
}

void TJackClient::RemovePorts(const std::vector<jack_port_t*>& ports) {
  if (!Alive() || std::all_of(ports.begin(), ports.end(), [](jack_port_t* p) { return !p; })) return;
  OutOfTheCycles([&] {
    for (jack_port_t* port : ports) {
      if (!port) continue;
      jack_port_unregister(client_, port);
      std::erase(ports_, port);
    }
  });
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
  while (inCycle_.load() > 0 || inCallback_.load() > 0) std::this_thread::yield();
}

void TJackClient::Deactivate() {
  // libjack ends the process thread wherever it stands once the server has
  // let the client go, a late cycle's callback included: no part runs in a
  // cycle from here on, the one under way ends first, and a cycle cut short
  // in our callback is not counted afterwards.
  resting_ = true;
  while (inCycle_.load() > 0) std::this_thread::yield();
  jack_deactivate(client_);
  inCycle_ = 0;
  resting_ = false;
  active_ = false;
}

int TJackClient::OnProcess(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<TJackClient*>(arg);
  self->inCycle_.fetch_add(1);
  if (!self->resting_.load())
    for (auto& s : self->parts_)
      if (TJackPart* part = s.load()) part->Process(frames);
  self->inCycle_.fetch_sub(1);
  return 0;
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
