// The installed MIDI system, stable port names and the output object.
#include "platform/midi/MidiOutput.h"

#include <QHash>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "platform/midi/SystemMidi.h"

namespace tvp::midi {

namespace {

// Holds the one MIDI system that new outputs share, makes port names that survive renumbering, and
// implements the output object. The shared system sits behind its own mutex and is made at the
// first request; an output keeps the system it was built with. On an output the order is to select
// a device, open it, then send: selecting stores number and name, and opening passes both on. Port
// changes and sends take the output's mutex.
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
  if (!s) s = MakeSystemMidiSystem();
  return s;
}

// The previous system may be null when none was installed or asked for yet. After a null is
// installed, the next CurrentMidiSystem call makes a new one.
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

// "Synth 20:0", "Synth 24:0" become "Synth", "Synth (2)": a new hash entry starts at 0, so the
// first occurrence counts as 1 and stays bare.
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
  // Must come before the lock, since Close takes the same non-recursive mutex. An unknown id thus
  // still closes the port, but leaves the earlier selection in place.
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
  // A system that returns no port and sets no error still yields a failure number.
  error_ = port_ ? kMidiNoError : (error != kMidiNoError ? error : kMidiErrUnspecified);
  return port_ != nullptr;
}

void TMidiOutput::Close() {
  // Declared outside the locked block, so the port is destroyed after the mutex is released.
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

bool TMidiOutput::Lost() const {
  std::lock_guard lock(mutex_);
  return port_ && port_->Lost();
}

uintptr_t TMidiOutput::Handle() const {
  std::lock_guard lock(mutex_);
  return reinterpret_cast<uintptr_t>(port_.get());
}

// The caller holds mutex_. A closed output is reported before an empty message is.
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
