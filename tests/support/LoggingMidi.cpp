// The logging MIDI system.
#include "support/LoggingMidi.h"

#include <chrono>

namespace tvp::test {

using namespace tvp::midi;

// Open wraps each port of the inner system in one that forwards a message first and, when that
// succeeds, appends it to the system's shared list. The mutex guards that list for sending ports,
// Sent and Reserve alike. Ports hold a reference to the system, so it must outlive them.
class TLoggingMidiSystem::TPort : public TMidiPort {
 public:
  TPort(TLoggingMidiSystem& system, int port, std::unique_ptr<TMidiPort> inner)
      : system_(system), port_(port), inner_(std::move(inner)) {}
  int Send(const uint8_t* data, size_t size) override {
    // Taken before the message is passed on, so the time the inner port spends sending cannot make
    // it later than the arrival.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const int error = inner_->Send(data, size);
    if (error == kMidiNoError) {
      // Locked only after the inner send, so a slow port does not hold up the others.
      std::lock_guard lock(system_.mutex_);
      system_.sent_.push_back({port_, now, std::vector<uint8_t>(data, data + size)});
    }
    return error;
  }
  bool Lost() const override { return inner_->Lost(); }

 private:
  TLoggingMidiSystem& system_;
  int port_;
  std::unique_ptr<TMidiPort> inner_;
};

std::vector<TSentMessage> TLoggingMidiSystem::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void TLoggingMidiSystem::Reserve(size_t messages) {
  std::lock_guard lock(mutex_);
  sent_.reserve(messages);
}

std::unique_ptr<TMidiPort> TLoggingMidiSystem::Open(int port, const QString& name, int& error) {
  std::unique_ptr<TMidiPort> inner = inner_->Open(port, name, error);
  if (!inner) return nullptr;
  return std::make_unique<TPort>(*this, port, std::move(inner));
}

}  // namespace tvp::test
