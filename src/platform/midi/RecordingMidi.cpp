// The recording MIDI system.
#include "platform/midi/RecordingMidi.h"

#include <chrono>

namespace tvp::midi {

// Stands in for real MIDI ports by keeping sent messages in memory with their port and time. A
// port only forwards to its system's Record, which runs the hook, applies a failure set for that
// port, and otherwise appends the message. Ports refer to the system without owning it, so it must
// outlive them. The names, failures, clock and recorded messages share one mutex.
class TRecordingMidiSystem::TPort : public TMidiPort {
 public:
  TPort(TRecordingMidiSystem& system, int port) : system_(system), port_(port) {}
  int Send(const uint8_t* data, size_t size) override { return system_.Record(port_, data, size); }

 private:
  TRecordingMidiSystem& system_;
  int port_;
};

TRecordingMidiSystem::TRecordingMidiSystem(QStringList portNames) : names_(std::move(portNames)) {
  now_ = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

// PortName keeps answering from the old list until the next PortCount, while Open looks at the new
// names at once.
void TRecordingMidiSystem::SetPortNames(const QStringList& names) {
  std::lock_guard lock(mutex_);
  names_ = names;
}

void TRecordingMidiSystem::FailOpen(int port, int error) {
  std::lock_guard lock(mutex_);
  if (error == kMidiNoError)
    openFailures_.erase(port);
  else
    openFailures_[port] = error;
}

// An empty `which` fails each send to the port; otherwise just the messages it returns true for.
// kMidiNoError lifts the failure.
void TRecordingMidiSystem::FailSends(int port, int error, std::function<bool(const std::vector<uint8_t>&)> which) {
  std::lock_guard lock(mutex_);
  if (error == kMidiNoError)
    sendFailures_.erase(port);
  else
    sendFailures_[port] = {error, std::move(which)};
}

void TRecordingMidiSystem::SetClock(std::function<int64_t()> nowUs) {
  std::lock_guard lock(mutex_);
  now_ = std::move(nowUs);
}

std::vector<TSentMessage> TRecordingMidiSystem::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<TSentMessage> TRecordingMidiSystem::SentTo(int port) const {
  std::lock_guard lock(mutex_);
  std::vector<TSentMessage> out;
  for (const TSentMessage& m : sent_)
    if (m.Port == port) out.push_back(m);
  return out;
}

void TRecordingMidiSystem::ClearSent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

void TRecordingMidiSystem::Reserve(size_t messages) {
  std::lock_guard lock(mutex_);
  sent_.reserve(messages);
}

int TRecordingMidiSystem::OpenCount(int port) const {
  std::lock_guard lock(mutex_);
  const auto it = opens_.find(port);
  return it == opens_.end() ? 0 : it->second;
}

int TRecordingMidiSystem::PortCount() {
  std::lock_guard lock(mutex_);
  enumerated_ = StablePortNames(names_);
  return static_cast<int>(enumerated_.size());
}

std::optional<QString> TRecordingMidiSystem::PortName(int port) {
  std::lock_guard lock(mutex_);
  if (port < 0 || port >= enumerated_.size()) return std::nullopt;
  return enumerated_[port];
}

std::unique_ptr<TMidiPort> TRecordingMidiSystem::Open(int port, const QString& name, int& error) {
  std::lock_guard lock(mutex_);
  const QStringList names = StablePortNames(names_);
  // The number counts only if it still carries that name. With ports A, B changed to X, A, B,
  // opening 1 as "B" finds A there and falls back to the search, which gives 2.
  const int index = port >= 0 && port < names.size() && names[port] == name ? port : int(names.indexOf(name));
  if (index < 0) {
    error = kMidiErrBadDeviceId;
    return nullptr;
  }
  // Looked up by the port's present index, not by the number the caller passed.
  if (const auto it = openFailures_.find(index); it != openFailures_.end()) {
    error = it->second;
    return nullptr;
  }
  ++opens_[index];
  error = kMidiNoError;
  return std::make_unique<TPort>(*this, index);
}

int TRecordingMidiSystem::Record(int port, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::function<void(int, const std::vector<uint8_t>&)> hook;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so the hook can call this system itself and a
    // slow one does not block other threads here.
    hook = BeforeSend;
  }
  if (hook) hook(port, bytes);
  std::lock_guard lock(mutex_);
  if (const auto it = sendFailures_.find(port); it != sendFailures_.end())
    if (!it->second.Which || it->second.Which(bytes)) return it->second.Error;
  // The time is taken under the lock, so the order of the list is the order in which the clock was
  // read.
  sent_.push_back({port, now_(), std::move(bytes)});
  return kMidiNoError;
}

}  // namespace tvp::midi
