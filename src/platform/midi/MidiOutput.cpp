// MIDI output ports over RtMidi (ALSA sequencer) and the output object.
#include "platform/midi/MidiOutput.h"

#include <rtmidi/RtMidi.h>

#include <QHash>
#include <QRegularExpression>
#include <string>
#include <vector>

namespace tvp::midi {

namespace {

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

// An RtMidi output whose errors are collected instead of thrown or printed.
struct TRtOut {
  std::unique_ptr<RtMidiOut> out;
  int error = kMidiNoError;

  static void OnError(RtMidiError::Type type, const std::string&, void* user) {
    if (type == RtMidiError::DEBUG_WARNING) return;
    static_cast<TRtOut*>(user)->error = ErrorOf(type);
  }
  // False when there is no sequencer.
  bool Create() {
    try {
      out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
    } catch (const RtMidiError&) {
      out.reset();
      return false;
    } catch (const std::exception&) {
      out.reset();
      return false;
    }
    out->setErrorCallback(&TRtOut::OnError, this);
    return true;
  }
  QStringList Names() {
    QStringList raw;
    error = kMidiNoError;
    const unsigned n = out->getPortCount();
    for (unsigned i = 0; i < n; ++i) raw << QString::fromStdString(out->getPortName(i));
    return StablePortNames(raw);
  }
};

class TRtMidiPort : public TMidiPort {
 public:
  explicit TRtMidiPort(std::unique_ptr<TRtOut> out) : out_(std::move(out)) {}
  ~TRtMidiPort() override {
    if (out_->out) out_->out->closePort();
  }
  int Send(const uint8_t* data, size_t size) override {
    out_->error = kMidiNoError;
    out_->out->sendMessage(data, size);
    return out_->error;
  }

 private:
  std::unique_ptr<TRtOut> out_;
};

class TAlsaMidiSystem : public TMidiSystem {
 public:
  int PortCount() override {
    std::lock_guard lock(mutex_);
    if (!enumerator_.out && !enumerator_.Create()) {
      names_.clear();
      return 0;
    }
    names_ = enumerator_.Names();
    return static_cast<int>(names_.size());
  }

  std::optional<QString> PortName(int port) override {
    std::lock_guard lock(mutex_);
    if (port < 0 || port >= names_.size()) return std::nullopt;
    return names_[port];
  }

  std::unique_ptr<TMidiPort> Open(int port, const QString& name, int& error) override {
    auto out = std::make_unique<TRtOut>();
    if (!out->Create()) {
      error = kMidiErrDriver;
      return nullptr;
    }
    const QStringList names = out->Names();
    // The number may have moved since enumeration: the name decides.
    int index = port >= 0 && port < names.size() && names[port] == name ? port : int(names.indexOf(name));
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
  std::mutex mutex_;
  TRtOut enumerator_;
  QStringList names_;
};

std::mutex& SystemMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TMidiSystem>& InstalledSystem() {
  static std::shared_ptr<TMidiSystem> s;
  return s;
}

}  // namespace

std::shared_ptr<TMidiSystem> CurrentMidiSystem() {
  std::lock_guard lock(SystemMutex());
  std::shared_ptr<TMidiSystem>& s = InstalledSystem();
  if (!s) s = std::make_shared<TAlsaMidiSystem>();
  return s;
}

std::shared_ptr<TMidiSystem> SetMidiSystem(std::shared_ptr<TMidiSystem> system) {
  std::lock_guard lock(SystemMutex());
  std::shared_ptr<TMidiSystem> previous = std::move(InstalledSystem());
  InstalledSystem() = std::move(system);
  return previous;
}

QString StripPortNumbers(const QString& sequencerName) {
  static const QRegularExpression numbers(QStringLiteral(" \\d+:\\d+$"));
  QString name = sequencerName;
  name.remove(numbers);
  return name;
}

QStringList StablePortNames(const QStringList& sequencerNames) {
  QStringList names;
  QHash<QString, int> seen;
  for (const QString& raw : sequencerNames) {
    const QString name = StripPortNumbers(raw);
    const int n = ++seen[name];
    names << (n == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(n));
  }
  return names;
}

EMidiOutputError::EMidiOutputError(int error, const QString& port)
    : std::runtime_error(QStringLiteral("MIDI output \"%1\": error %2").arg(port).arg(error).toStdString()),
      error_(error) {}

}  // namespace tvp::midi

using namespace tvp::midi;

TMidiOutput::TMidiOutput() : TMidiOutput(CurrentMidiSystem()) {}

TMidiOutput::TMidiOutput(std::shared_ptr<TMidiSystem> system) : system_(std::move(system)) {}

TMidiOutput::~TMidiOutput() { Close(); }

int TMidiOutput::NumDevs() { return system_ ? system_->PortCount() : 0; }

bool TMidiOutput::SetDeviceID(int id) {
  Close();
  std::lock_guard lock(mutex_);
  const std::optional<QString> name = system_ ? system_->PortName(id) : std::nullopt;
  if (!name) {
    error_ = kMidiErrBadDeviceId;
    return false;
  }
  deviceId_ = id;
  name_ = *name;
  error_ = kMidiNoError;
  return true;
}

QString TMidiOutput::ProductName() const {
  std::lock_guard lock(mutex_);
  return name_;
}

bool TMidiOutput::Open() {
  std::lock_guard lock(mutex_);
  if (port_) return true;
  if (!system_ || deviceId_ < 0) {
    error_ = kMidiErrBadDeviceId;
    return false;
  }
  int error = kMidiNoError;
  port_ = system_->Open(deviceId_, name_, error);
  error_ = port_ ? kMidiNoError : (error != kMidiNoError ? error : kMidiErrUnspecified);
  return port_ != nullptr;
}

void TMidiOutput::Close() {
  std::unique_ptr<TMidiPort> port;
  {
    std::lock_guard lock(mutex_);
    port = std::move(port_);
  }
}

bool TMidiOutput::IsOpen() const {
  std::lock_guard lock(mutex_);
  return port_ != nullptr;
}

uintptr_t TMidiOutput::Handle() const {
  std::lock_guard lock(mutex_);
  return reinterpret_cast<uintptr_t>(port_.get());
}

int TMidiOutput::SendLocked(const uint8_t* data, size_t size) {
  const int error = !port_ ? kMidiErrNotOpen : size == 0 ? kMidiErrBadData : port_->Send(data, size);
  error_.store(error, std::memory_order_relaxed);
  return error;
}

int TMidiOutput::SendShort(uint8_t status, uint8_t data1, uint8_t data2) {
  const uint8_t message[3] = {status, data1, data2};
  const size_t size = status >= 0xC0 && status <= 0xDF ? 2 : 3;
  std::lock_guard lock(mutex_);
  return SendLocked(message, size);
}

int TMidiOutput::SendLong(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  return SendLocked(data, size);
}
