// MIDI outputs to the JACK server: one client of ours with an output port per
// opened route, connected to the chosen input of another client.
//
// A send never waits: it stamps the message with the current frame time and
// puts it into the port's lock-free queue; the process callback writes it one
// period later at that frame offset, so the spacing of the player's sends is
// kept. A full queue (a stalled server) or a server that went away fails the
// send with an error number instead of holding the player back.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi/SystemMidi.h"
#include "platform/sound/SoundMessages.h"

namespace tvp::midi {

namespace {

constexpr const char* kClientName = "Tarvo Player";
constexpr size_t kQueueBytes = 256 * 1024;  // seconds of dense music
// How long closing a port waits for its queued messages (the all-notes-off of
// a stop right before the end) to reach the server.
constexpr auto kDrainWait = std::chrono::milliseconds(200);

struct TQueuedHeader {
  jack_nframes_t Frame;  // the frame time of the send
  uint32_t Size;
};

// One registered output port and its queue.
struct TJackOut {
  jack_port_t* Port = nullptr;
  jack_ringbuffer_t* Queue = nullptr;
};

using TOutList = std::vector<TJackOut*>;

class TJackClient {
 public:
  // Null when no server answers.
  static std::shared_ptr<TJackClient> Connect() {
    tvp::sound::RouteSoundLibraryMessages();
    jack_status_t status{};
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!client) return nullptr;
    auto self = std::shared_ptr<TJackClient>(new TJackClient(client));
    jack_on_shutdown(client, &TJackClient::OnShutdown, self.get());
    if (jack_set_process_callback(client, &TJackClient::OnProcess, self.get()) != 0 || jack_activate(client) != 0)
      return nullptr;  // closed by the destructor
    return self;
  }

  // A client whose server went away is not closed: the next client that
  // opens in this process (ours, PortAudio's) makes libjack free it, so it may
  // already be gone and is never touched again.
  ~TJackClient() {
    if (alive_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
    delete outs_.load();
  }

  bool Alive() const { return alive_.load(); }

  // The MIDI inputs of the other clients (ours has outputs only).
  QStringList Inputs() {
    QStringList names;
    if (!Alive()) return names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    for (const char** p = ports; p && *p; ++p) names << QString::fromUtf8(*p);
    if (ports) jack_free(ports);
    return names;
  }

  // A new output port connected to `destination`.
  TJackOut* AddOutput(const QString& destination, int& error) {
    std::lock_guard lock(changeMutex_);
    if (!Alive()) {
      error = kMidiErrDriver;
      return nullptr;
    }
    const std::string name = "MIDI out " + std::to_string(++portNumber_);
    jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!port) {
      error = kMidiErrDriver;
      return nullptr;
    }
    const int connected = jack_connect(client_, jack_port_name(port), destination.toUtf8().constData());
    if (connected != 0 && connected != EEXIST) {
      jack_port_unregister(client_, port);
      error = jack_port_by_name(client_, destination.toUtf8().constData()) ? kMidiErrDriver : kMidiErrBadDeviceId;
      return nullptr;
    }
    auto* out = new TJackOut{port, jack_ringbuffer_create(kQueueBytes)};
    if (!out->Queue) {
      jack_port_unregister(client_, port);
      delete out;
      error = kMidiErrNoMemory;
      return nullptr;
    }
    TOutList list = *outs_.load();
    list.push_back(out);
    Publish(std::move(list));
    error = kMidiNoError;
    return out;
  }

  void RemoveOutput(TJackOut* out) {
    // What is still queued (the silencing of a stop) goes out first.
    const auto deadline = std::chrono::steady_clock::now() + kDrainWait;
    while (Alive() && jack_ringbuffer_read_space(out->Queue) > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(changeMutex_);
    TOutList list = *outs_.load();
    std::erase(list, out);
    Publish(std::move(list));
    if (Alive()) jack_port_unregister(client_, out->Port);
    jack_ringbuffer_free(out->Queue);
    delete out;
  }

  // Queues one message; never waits.
  int Send(TJackOut* out, const uint8_t* data, size_t size) {
    if (!Alive()) return kMidiErrDriver;
    const TQueuedHeader header{jack_frame_time(client_), static_cast<uint32_t>(size)};
    const size_t total = sizeof header + size;
    if (jack_ringbuffer_write_space(out->Queue) < total) return kMidiErrDriver;
    jack_ringbuffer_write(out->Queue, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(out->Queue, reinterpret_cast<const char*>(data), size);
    return kMidiNoError;
  }

 private:
  explicit TJackClient(jack_client_t* client) : client_(client), outs_(new TOutList) {}

  // Makes `list` the one the process callback reads, and frees the old one
  // once no callback can be reading it.
  void Publish(TOutList list) {
    TOutList* old = outs_.exchange(new TOutList(std::move(list)));
    while (inProcess_.load()) std::this_thread::yield();
    delete old;
  }

  static void OnShutdown(void* self) { static_cast<TJackClient*>(self)->alive_ = false; }

  static int OnProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<TJackClient*>(arg);
    self->inProcess_.store(true);
    const TOutList* outs = self->outs_.load();
    // Messages sent during the last cycle go out at their offsets in this one.
    const jack_nframes_t origin = jack_last_frame_time(self->client_) - frames;
    for (TJackOut* out : *outs) WriteQueued(*out, frames, origin);
    self->inProcess_.store(false);
    return 0;
  }

  static void WriteQueued(TJackOut& out, jack_nframes_t frames, jack_nframes_t origin) {
    void* buffer = jack_port_get_buffer(out.Port, frames);
    jack_midi_clear_buffer(buffer);
    jack_nframes_t last = 0;
    TQueuedHeader header{};
    while (jack_ringbuffer_peek(out.Queue, reinterpret_cast<char*>(&header), sizeof header) == sizeof header) {
      const size_t total = sizeof header + header.Size;
      if (jack_ringbuffer_read_space(out.Queue) < total) break;  // still being written
      const auto offset = static_cast<int32_t>(header.Frame - origin);
      if (offset >= static_cast<int32_t>(frames)) break;  // sent in this cycle: the next one
      const jack_nframes_t at = offset < static_cast<int32_t>(last) ? last : static_cast<jack_nframes_t>(offset);
      jack_midi_data_t* data = header.Size > 0 ? jack_midi_event_reserve(buffer, at, header.Size) : nullptr;
      if (!data && header.Size > 0 && jack_midi_get_event_count(buffer) > 0) break;  // full: next cycle
      jack_ringbuffer_read_advance(out.Queue, sizeof header);
      if (data) {
        jack_ringbuffer_read(out.Queue, reinterpret_cast<char*>(data), header.Size);
        last = at;
      } else {
        jack_ringbuffer_read_advance(out.Queue, header.Size);  // larger than a whole period's buffer
      }
    }
  }

  jack_client_t* client_;
  std::atomic<bool> alive_{true};
  std::mutex changeMutex_;
  std::atomic<TOutList*> outs_;
  std::atomic<bool> inProcess_{false};
  int portNumber_ = 0;
};

class TJackPort : public TMidiPort {
 public:
  TJackPort(std::shared_ptr<TJackClient> client, TJackOut* out) : client_(std::move(client)), out_(out) {}
  ~TJackPort() override { client_->RemoveOutput(out_); }
  int Send(const uint8_t* data, size_t size) override { return client_->Send(out_, data, size); }

 private:
  std::shared_ptr<TJackClient> client_;
  TJackOut* out_;
};

class TJackPortSource : public TPortSource {
 public:
  QStringList RawNames() override {
    std::lock_guard lock(mutex_);
    return Client() ? client_->Inputs() : QStringList();
  }

  std::unique_ptr<TMidiPort> Open(int, const QString& rawName, int& error) override {
    std::lock_guard lock(mutex_);
    if (!Client()) {
      error = kMidiErrDriver;
      return nullptr;
    }
    TJackOut* out = client_->AddOutput(rawName, error);
    if (!out) return nullptr;
    return std::make_unique<TJackPort>(client_, out);
  }

 private:
  // The client, connected anew when the server went away or was not there.
  TJackClient* Client() {
    if (!client_ || !client_->Alive()) client_ = TJackClient::Connect();
    return client_.get();
  }

  std::mutex mutex_;
  std::shared_ptr<TJackClient> client_;
};

}  // namespace

std::unique_ptr<TPortSource> MakeJackPortSource() { return std::make_unique<TJackPortSource>(); }

}  // namespace tvp::midi
