// The ALSA sequencer's ports over RtMidi, and the system's ports of all MIDI
// systems as one set with stable names.
#include "platform/midi/SystemMidi.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <mutex>
#include <string>

#include "platform/sound/SoundMessages.h"

namespace tvp::midi {

namespace {

// Lists and opens ALSA ports through RtMidi, and merges the ports of several sources into one
// numbered list. The combined system keeps the list of its last count for name lookups, but an
// open enumerates again, finds the port by its stable name and passes the source its own index and
// raw name. The ALSA source then checks these against a new listing, because ports can move in
// between. RtMidi's errors arrive through a callback that stores them in the object making the
// call.
constexpr const char* kClientName = "Tarvo Player";

int ErrorOf(RtMidiError::Type type) {
  switch (type) {
    case RtMidiError::INVALID_DEVICE:
    case RtMidiError::INVALID_PARAMETER:
    case RtMidiError::NO_DEVICES_FOUND:
      return kMidiErrBadDeviceId;
    case RtMidiError::INVALID_USE:
      return kMidiErrNotOpen;
    case RtMidiError::MEMORY_ERROR:
      return kMidiErrNoMemory;
    case RtMidiError::DRIVER_ERROR:
    case RtMidiError::SYSTEM_ERROR:
    case RtMidiError::THREAD_ERROR:
    case RtMidiError::WARNING:  // a refused send is reported as a warning
      return kMidiErrDriver;
    default:
      return kMidiErrUnspecified;
  }
}

// RtMidi prints what goes wrong while it creates its sequencer client and
// throws; asking ALSA first keeps a machine without a sequencer quiet.
bool SequencerPresent() {
  tvp::sound::RouteSoundLibraryMessages();
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return false;
  snd_seq_close(seq);
  return true;
}

// An RtMidi output whose errors are collected instead of thrown or printed.
struct TRtOut {
  std::unique_ptr<RtMidiOut> out;
  // The callback only ever sets this, so it is cleared before each call whose result matters.
  int error = kMidiNoError;

  static void OnError(RtMidiError::Type type, const std::string& text, void* user) {
    tvp::sound::NoteSoundLibraryMessage("RtMidi", text);
    // Logged, but it leaves the error alone, so a debug notice cannot make a send or an open count
    // as failed.
    if (type == RtMidiError::DEBUG_WARNING) return;
    static_cast<TRtOut*>(user)->error = ErrorOf(type);
  }
  // False when there is no sequencer.
  bool Create() {
    if (!SequencerPresent()) return false;
    try {
      out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
    } catch (const std::exception& e) {
      tvp::sound::NoteSoundLibraryMessage("RtMidi", e.what());
      out.reset();
      return false;
    }
    // RtMidi keeps this address, so the object must stay where it is once created; open ports
    // therefore hold it by pointer. Errors of the constructor come before this point, as
    // exceptions.
    out->setErrorCallback(&TRtOut::OnError, this);
    return true;
  }
  QStringList Names() {
    QStringList raw;
    error = kMidiNoError;
    const unsigned n = out->getPortCount();
    for (unsigned i = 0; i < n; ++i) raw << QString::fromStdString(out->getPortName(i));
    return raw;
  }
};

class TRtMidiPort : public TMidiPort {
 public:
  explicit TRtMidiPort(std::unique_ptr<TRtOut> out) : out_(std::move(out)) {}
  ~TRtMidiPort() override {
    if (out_->out) out_->out->closePort();
  }
  int Send(const uint8_t* data, size_t size) override {
    // RtMidi reports a refused message before sendMessage returns, so the value read afterwards
    // belongs to this message.
    out_->error = kMidiNoError;
    out_->out->sendMessage(data, size);
    return out_->error;
  }

 private:
  std::unique_ptr<TRtOut> out_;
};

class TAlsaPortSource : public TPortSource {
 public:
  QStringList RawNames() override {
    // A failed attempt leaves `out` null, so the next enumeration tries again and finds a
    // sequencer that started later.
    if (!enumerator_.out && !enumerator_.Create()) return {};
    return enumerator_.Names();
  }

  std::unique_ptr<TMidiPort> Open(int index, const QString& rawName, int& error) override {
    // Each open port has an RtMidi client of its own, apart from the enumerator, so closing one
    // leaves the others alone.
    auto out = std::make_unique<TRtOut>();
    if (!out->Create()) {
      error = kMidiErrDriver;
      return nullptr;
    }
    // The number may have moved since enumeration: the name decides.
    const QStringList names = out->Names();
    // If A, B, C has become B, C, index 2 for C is out of range and the search gives 1. An index
    // that still fits is kept, since a search would return the first of two equal names.
    if (index < 0 || index >= names.size() || names[index] != rawName) index = int(names.indexOf(rawName));
    if (index < 0) {
      error = kMidiErrBadDeviceId;
      return nullptr;
    }
    out->error = kMidiNoError;
    out->out->openPort(static_cast<unsigned>(index), "Out");
    if (out->error != kMidiNoError || !out->out->isPortOpen()) {
      error = out->error != kMidiNoError ? out->error : kMidiErrDriver;
      return nullptr;
    }
    error = kMidiNoError;
    return std::make_unique<TRtMidiPort>(std::move(out));
  }

 private:
  TRtOut enumerator_;
};

class TCombinedMidiSystem : public TMidiSystem {
 public:
  explicit TCombinedMidiSystem(std::vector<std::unique_ptr<TPortSource>> sources) : sources_(std::move(sources)) {}

  int PortCount() override {
    std::lock_guard lock(mutex_);
    ports_ = Enumerate();
    return static_cast<int>(ports_.size());
  }

  std::optional<QString> PortName(int port) override {
    std::lock_guard lock(mutex_);
    // Before the first PortCount the list is empty, so any number gives nullopt.
    if (port < 0 || port >= static_cast<int>(ports_.size())) return std::nullopt;
    return ports_[static_cast<size_t>(port)].Name;
  }

  std::unique_ptr<TMidiPort> Open(int port, const QString& name, int& error) override {
    // Held through the source's own open, so sources are never enumerated and opened at the same
    // time through this system. `ports_` is left alone: numbers keep their meaning until the next
    // PortCount.
    std::lock_guard lock(mutex_);
    // Ports may have come and gone since enumeration: the name decides.
    const std::vector<TPort> now = Enumerate();
    const TPort* found = nullptr;
    if (port >= 0 && port < static_cast<int>(now.size()) && now[static_cast<size_t>(port)].Name == name)
      found = &now[static_cast<size_t>(port)];
    for (size_t i = 0; !found && i < now.size(); ++i)
      if (now[i].Name == name) found = &now[i];
    if (!found) {
      error = kMidiErrBadDeviceId;
      return nullptr;
    }
    return sources_[found->Source]->Open(found->Index, found->RawName, error);
  }

 private:
  struct TPort {
    QString Name;  // stable
    size_t Source = 0;
    int Index = 0;
    QString RawName;
  };

  std::vector<TPort> Enumerate() {
    std::vector<TPort> ports;
    QStringList raw;
    for (size_t s = 0; s < sources_.size(); ++s) {
      const QStringList names = sources_[s]->RawNames();
      // With two ports in the first source and three in the second, port 3 is source 1, index 1.
      for (int i = 0; i < names.size(); ++i) ports.push_back({QString(), s, i, names[i]});
      raw << names;
    }
    // Named in one pass over all sources, so that twins in different sources get different names.
    // `raw` has the order of `ports`, which lets the next loop pair them by position.
    const QStringList stable = StablePortNames(raw);
    for (size_t i = 0; i < ports.size(); ++i) ports[i].Name = stable[static_cast<qsizetype>(i)];
    return ports;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<TPortSource>> sources_;
  std::vector<TPort> ports_;  // as of the last PortCount
};

}  // namespace

std::unique_ptr<TPortSource> MakeAlsaPortSource() { return std::make_unique<TAlsaPortSource>(); }

std::shared_ptr<TMidiSystem> MakeCombinedMidiSystem(std::vector<std::unique_ptr<TPortSource>> sources) {
  return std::make_shared<TCombinedMidiSystem>(std::move(sources));
}

std::shared_ptr<TMidiSystem> MakeSystemMidiSystem() {
  std::vector<std::unique_ptr<TPortSource>> sources;
  // The order sets the port numbers and which of two twins keeps the name without a suffix.
  sources.push_back(MakeAlsaPortSource());
  sources.push_back(MakeJackPortSource());
  return MakeCombinedMidiSystem(std::move(sources));
}

}  // namespace tvp::midi
