// MIDI outputs to the JACK server: output ports of the program's JACK client,
// one per opened route, each connected to the chosen input of another client.
//
// A send never waits: it stamps the message with the time of the send and
// puts it into the port's lock-free queue; the process callback writes it one
// period later at that time's frame offset, so the spacing of the player's
// sends is kept (one that waited a whole period goes at once, where the
// server's clock lags behind). A full queue (a stalled server), a server that went away and
// a message larger than a period's MIDI buffer can hold fail the send with an
// error number instead of holding the player back or losing it unseen.
//
// Ports are named "MIDI out 1", "MIDI out 2", ...: the lowest number not in
// use, so that a route opened again (a driver reload, a changed routing) keeps
// the name a patch knows. Closing a port does not wait: what it still has
// queued (the silencing of a stop) goes out first, and a thread of its own
// then removes the port; a route opened again to the same input meanwhile
// takes that port back. A route opened again to the same input on a server
// that runs again after it went away takes the number its port had there.
// The client takes part in the server's cycles only while a port is open.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/midi/SystemMidi.h"
#include "platform/sound/JackClient.h"
#include "platform/sound/SoundMessages.h"

namespace tvp::midi {

namespace {

using tvp::sound::TJackClient;
using Clock = std::chrono::steady_clock;

constexpr size_t kQueueBytes = 256 * 1024;  // seconds of dense music
// How long a closed port may take to send what it had queued, in the
// server's cycles: a server held up (a busy machine, a stalled process
// thread) does not use it up, unless it runs no cycle for longer than a
// callback may take.
constexpr auto kDrainWait = std::chrono::milliseconds(200);
// Room that a MIDI buffer's own bookkeeping takes, for a limit on the size of
// one message before the first cycle has measured it.
constexpr size_t kBufferOverhead = 64;

struct TQueuedHeader {
  jack_time_t Time;  // when it was sent
  uint32_t Size;
};

// One registered output port and its queue.
struct TJackOut {
  jack_port_t* Port = nullptr;
  int Number = 0;
  std::string Destination;
  jack_ringbuffer_t* Queue = nullptr;
  // Closing: the port sends what it has queued and is then removed.
  std::atomic<bool> Closing{false};
  // Guarded by the outputs' mutex: the cycle it closed in, and when it goes
  // whatever it still holds.
  uint64_t ClosedInCycle = 0;
  Clock::time_point GiveUpBy;
  // The cycle in which its queue was seen empty while closing; 0: not yet.
  std::atomic<uint64_t> EmptySince{0};
};

using TOutList = std::vector<TJackOut*>;
// Port numbers by the input each port was connected to.
using TNumbers = std::vector<std::pair<std::string, int>>;

// The MIDI output ports on one JACK client.
class TJackMidiOuts : public tvp::sound::TJackPart {
 public:
  // `numbers`: those the ports had on a server that went away, for the ports
  // to the same inputs.
  TJackMidiOuts(std::shared_ptr<TJackClient> client, TNumbers numbers)
      : client_(std::move(client)), earlier_(std::move(numbers)), outs_(new TOutList) {
    closer_ = std::thread([this] { CloseLoop(); });
  }

  // Ports still closing send what they had queued first (see kDrainWait).
  ~TJackMidiOuts() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    closer_.join();
    if (joined_) client_->Leave(this);
    delete outs_.load();
  }

  const std::shared_ptr<TJackClient>& Client() const { return client_; }
  bool Ending() const override { return closing_.load() > 0; }
  bool Alive() const { return client_->Alive(); }

  // The numbers of the ports that are open, by their inputs.
  TNumbers Numbers() {
    std::lock_guard lock(mutex_);
    TNumbers numbers;
    for (const auto& out : all_)
      if (!out->Closing) numbers.emplace_back(out->Destination, out->Number);
    return numbers;
  }

  // The MIDI inputs of the server's clients (ours has outputs only).
  QStringList Inputs() {
    QStringList names;
    for (const std::string& port : client_->PortNames(JACK_DEFAULT_MIDI_TYPE, JackPortIsInput))
      names << QString::fromStdString(port);
    return names;
  }

  // An output port connected to `destination`.
  TJackOut* AddOutput(const QString& destination, int& error) {
    const std::string to = destination.toStdString();
    std::lock_guard lock(mutex_);
    if (!Alive()) {
      error = kMidiErrDriver;
      return nullptr;
    }
    // A port to that input that still sends its last messages is taken back.
    for (const auto& out : all_) {
      if (!out->Closing || out->Destination != to) continue;
      const int connected = client_->ConnectPorts(out->Port, to);
      if (connected != 0 && connected != EEXIST) break;
      out->Closing = false;
      --closing_;
      out->EmptySince = 0;
      error = kMidiNoError;
      return out.get();
    }
    const int number = NumberFor(to);
    const std::string name = "MIDI out " + std::to_string(number);
    jack_port_t* port = client_->RegisterPort(name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (!port) {
      error = kMidiErrDriver;
      LeaveWhenUnused();
      return nullptr;
    }
    // Joined once the port stands, so that a client that ran no part yet
    // registers it before it first joins the cycles.
    if (!joined_) {
      if (!client_->Join(this)) {
        client_->UnregisterPort(port);
        error = kMidiErrDriver;
        return nullptr;
      }
      joined_ = true;
    }
    const int connected = client_->ConnectPorts(port, to);
    if (connected != 0 && connected != EEXIST) {
      client_->UnregisterPort(port);
      error = client_->HasPort(to) ? kMidiErrDriver : kMidiErrBadDeviceId;
      LeaveWhenUnused();
      return nullptr;
    }
    bufferSize_ = client_->PortBufferSize(JACK_DEFAULT_MIDI_TYPE);
    rate_ = client_->SampleRate();
    if (const jack_nframes_t period = client_->BufferSize())
      drainCycles_ = std::max<uint64_t>(2, rate_.load() * kDrainWait.count() / 1000 / period);
    auto out = std::make_unique<TJackOut>();
    out->Port = port;
    out->Number = number;
    out->Destination = to;
    out->Queue = jack_ringbuffer_create(kQueueBytes);
    if (!out->Queue) {
      client_->UnregisterPort(port);
      error = kMidiErrNoMemory;
      LeaveWhenUnused();
      return nullptr;
    }
    TOutList list = *outs_.load();
    list.push_back(out.get());
    Publish(std::move(list));
    all_.push_back(std::move(out));
    error = kMidiNoError;
    return all_.back().get();
  }

  // Closes the port without waiting: it is removed once it has sent what it
  // has queued.
  void RemoveOutput(TJackOut* out) {
    {
      std::lock_guard lock(mutex_);
      out->ClosedInCycle = cycles_.load();
      out->GiveUpBy = Clock::now() + kDrainWait + TJackClient::kCallbackLimit;
      out->EmptySince = 0;
      if (!out->Closing.exchange(true)) ++closing_;
    }
    wake_.notify_all();
  }

  // Queues one message; never waits.
  int Send(TJackOut* out, const uint8_t* data, size_t size) {
    if (!Alive()) return kMidiErrDriver;
    if (size > MaxMessage()) return kMidiErrTooLarge;
    const TQueuedHeader header{jack_get_time(), static_cast<uint32_t>(size)};
    const size_t total = sizeof header + size;
    if (jack_ringbuffer_write_space(out->Queue) < total) return kMidiErrDriver;
    jack_ringbuffer_write(out->Queue, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(out->Queue, reinterpret_cast<const char*>(data), size);
    return kMidiNoError;
  }

  void Process(jack_nframes_t frames) override {
    inProcess_.store(true);
    const uint64_t cycle = cycles_.fetch_add(1) + 1;
    const TOutList* outs = outs_.load();
    jack_client_t* client = client_->Handle();
    // Messages sent during the last cycle go out at their offsets in this one.
    const jack_nframes_t origin = jack_last_frame_time(client) - frames;
    const jack_time_t now = jack_get_time();
    const uint64_t rate = rate_.load();
    const jack_time_t period = rate > 0 ? frames * 1000000ull / rate : 0;
    for (TJackOut* out : *outs) {
      WriteQueued(client, *out, frames, origin, now - period);
      if (out->Closing.load() && out->EmptySince.load() == 0 && jack_ringbuffer_read_space(out->Queue) == 0)
        out->EmptySince.store(cycle);
    }
    inProcess_.store(false);
  }

 private:
  // The largest message one period can carry: measured in the cycles, else
  // what the server's MIDI buffer size allows (read as the port opened: a
  // send must not use a client that may be closed meanwhile).
  size_t MaxMessage() {
    if (const size_t measured = maxEvent_.load()) return measured;
    const size_t buffer = bufferSize_.load();
    return buffer > kBufferOverhead ? buffer - kBufferOverhead : 0;
  }

  bool InUse(int number) const {
    return std::any_of(all_.begin(), all_.end(), [number](const auto& out) { return out->Number == number; });
  }

  // The number a port to `destination` had before, if free; else the lowest
  // free one.
  int NumberFor(const std::string& destination) const {
    for (const auto& [to, number] : earlier_)
      if (to == destination && !InUse(number)) return number;
    for (int n = 1;; ++n)
      if (!InUse(n)) return n;
  }

  // Removes `ports`, and leaves the server's cycles when no port is left (the
  // caller holds the mutex, so that no port opens meanwhile under the name of
  // one that is still there). The last ones go once the client is out of the
  // cycles where nothing else runs on it.
  void LeaveWhenUnused(const std::vector<jack_port_t*>& ports = {}) {
    if (!all_.empty() || !joined_) {
      if (!ports.empty()) client_->UnregisterPorts(ports);
      return;
    }
    joined_ = false;
    client_->Leave(this, ports);
  }

  // Makes `list` the one the process callback reads, and frees the old one
  // once no callback can be reading it. A callback that does not end (one
  // that libjack ended in its midst, after a hang) keeps the old list.
  void Publish(TOutList list) {
    TOutList* old = outs_.exchange(new TOutList(std::move(list)));
    const auto until = Clock::now() + TJackClient::kCallbackLimit;
    while (inProcess_.load()) {
      if (Clock::now() >= until) {
        tvp::sound::NoteSoundLibraryMessage("JACK", "a cycle of the MIDI outputs did not end: their old list is kept");
        return;
      }
      std::this_thread::yield();
    }
    delete old;
  }

  // A closing port is done once its queue was empty for a whole cycle, the
  // server went away, or it could not send it all in its drain's cycles.
  bool Done(const TJackOut& out, Clock::time_point now) const {
    if (!Alive() || now >= out.GiveUpBy) return true;
    const uint64_t cycles = cycles_.load(), empty = out.EmptySince.load();
    return (empty != 0 && cycles > empty) || cycles - out.ClosedInCycle >= drainCycles_.load();
  }

  void CloseLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto now = Clock::now();
      bool pending = false;
      std::vector<std::unique_ptr<TJackOut>> done;
      for (auto it = all_.begin(); it != all_.end();) {
        if ((*it)->Closing && Done(**it, now)) {
          done.push_back(std::move(*it));
          it = all_.erase(it);
        } else {
          pending = pending || (*it)->Closing;
          ++it;
        }
      }
      if (!done.empty()) {
        TOutList list;
        for (const auto& out : all_) list.push_back(out.get());
        Publish(std::move(list));
        std::vector<jack_port_t*> ports;
        for (const auto& out : done) ports.push_back(out->Port);
        LeaveWhenUnused(ports);
        for (const auto& out : done) jack_ringbuffer_free(out->Queue);
        closing_ -= static_cast<int>(done.size());
      }
      if (stopping_ && !pending) return;
      if (pending)
        wake_.wait_for(lock, std::chrono::milliseconds(2));
      else
        wake_.wait(lock, [this] {
          return stopping_ || std::any_of(all_.begin(), all_.end(), [](const auto& out) { return out->Closing.load(); });
        });
    }
  }

  // Writes what was sent before this cycle; what was sent before `due` (a
  // period ago) goes now even where the server's clock puts it later: a
  // server whose cycles fall behind the real time (held up by a slow client)
  // would hold it back for ever.
  void WriteQueued(jack_client_t* client, TJackOut& out, jack_nframes_t frames, jack_nframes_t origin,
                   jack_time_t due) {
    void* buffer = jack_port_get_buffer(out.Port, frames);
    jack_midi_clear_buffer(buffer);
    maxEvent_.store(jack_midi_max_event_size(buffer));
    jack_nframes_t last = 0;
    TQueuedHeader header{};
    while (jack_ringbuffer_peek(out.Queue, reinterpret_cast<char*>(&header), sizeof header) == sizeof header) {
      const size_t total = sizeof header + header.Size;
      if (jack_ringbuffer_read_space(out.Queue) < total) break;  // still being written
      auto offset = static_cast<int32_t>(jack_time_to_frames(client, header.Time) - origin);
      if (offset >= static_cast<int32_t>(frames)) {
        if (header.Time >= due) break;  // sent in this cycle: the next one
        offset = 0;
      }
      const jack_nframes_t at = offset < static_cast<int32_t>(last) ? last : static_cast<jack_nframes_t>(offset);
      jack_midi_data_t* data = header.Size > 0 ? jack_midi_event_reserve(buffer, at, header.Size) : nullptr;
      if (!data && header.Size > 0 && jack_midi_get_event_count(buffer) > 0) break;  // full: next cycle
      jack_ringbuffer_read_advance(out.Queue, sizeof header);
      if (data) {
        jack_ringbuffer_read(out.Queue, reinterpret_cast<char*>(data), header.Size);
        last = at;
      } else {
        // Larger than a whole period's buffer: refused at the send unless the
        // server's buffers shrank since.
        jack_ringbuffer_read_advance(out.Queue, header.Size);
      }
    }
  }

  const std::shared_ptr<TJackClient> client_;
  const TNumbers earlier_;
  // Guards what follows, but the list the callback reads; taken after the
  // port source's and before the client's (its requests).
  std::mutex mutex_;
  std::vector<std::unique_ptr<TJackOut>> all_;
  bool joined_ = false;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::atomic<TOutList*> outs_;
  std::atomic<bool> inProcess_{false};
  std::atomic<uint64_t> cycles_{0};
  std::atomic<size_t> maxEvent_{0};
  std::atomic<size_t> bufferSize_{0};  // of a MIDI port, in bytes
  std::atomic<uint64_t> drainCycles_{2};  // kDrainWait in the server's cycles
  std::atomic<uint64_t> rate_{0};         // the server's sample rate
  std::atomic<int> closing_{0};  // ports that still send their last messages
  std::thread closer_;
};

class TJackPort : public TMidiPort {
 public:
  TJackPort(std::shared_ptr<TJackMidiOuts> outs, TJackOut* out) : outs_(std::move(outs)), out_(out) {}
  ~TJackPort() override { outs_->RemoveOutput(out_); }
  int Send(const uint8_t* data, size_t size) override { return outs_->Send(out_, data, size); }
  bool Lost() const override { return !outs_->Alive(); }

 private:
  std::shared_ptr<TJackMidiOuts> outs_;
  TJackOut* out_;
};

class TJackPortSource : public TPortSource {
 public:
  QStringList RawNames() override {
    std::lock_guard lock(mutex_);
    return Outs() ? outs_->Inputs() : QStringList();
  }

  std::unique_ptr<TMidiPort> Open(int, const QString& rawName, int& error) override {
    std::lock_guard lock(mutex_);
    if (!Outs()) {
      error = kMidiErrDriver;
      return nullptr;
    }
    TJackOut* out = outs_->AddOutput(rawName, error);
    if (!out) return nullptr;
    return std::make_unique<TJackPort>(outs_, out);
  }

 private:
  // The ports on the program's client, on a new one when the server went
  // away or another one is named.
  TJackMidiOuts* Outs() {
    // Those of a server that went away or is no longer named go first, so
    // that this process is a client of one server at a time; their numbers
    // stay for the ports opened again.
    if (outs_ && !outs_->Client()->Current()) {
      if (TNumbers numbers = outs_->Numbers(); !numbers.empty()) numbers_ = std::move(numbers);
      outs_.reset();
    }
    std::shared_ptr<TJackClient> client = TJackClient::Connect();
    if (!client) {
      outs_.reset();
      return nullptr;
    }
    if (!outs_ || outs_->Client() != client) outs_ = std::make_shared<TJackMidiOuts>(std::move(client), numbers_);
    return outs_.get();
  }

  std::mutex mutex_;  // taken first: before the client registry's and the outputs'
  std::shared_ptr<TJackMidiOuts> outs_;
  TNumbers numbers_;  // of the ports on the last server that went away
};

}  // namespace

std::unique_ptr<TPortSource> MakeJackPortSource() { return std::make_unique<TJackPortSource>(); }

void FinishClosingPorts() {
  // The closing thread takes a little longer than a port's own drain time.
  if (const auto client = TJackClient::Opened()) client->WaitForParts(kDrainWait + std::chrono::milliseconds(100));
}

}  // namespace tvp::midi
