// A MIDI system that passes everything on to another one (the system's own
// ports in end-to-end tests) and keeps what was sent through it, with the
// send times, so a test can compare it with what arrived.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/RecordingMidi.h"

namespace tvp::test {

class TLoggingMidiSystem : public tvp::midi::TMidiSystem {
 public:
  explicit TLoggingMidiSystem(std::shared_ptr<tvp::midi::TMidiSystem> inner) : inner_(std::move(inner)) {}

  // What was sent (Port: the port's number at opening), in send order; sends
  // that failed are left out.
  std::vector<tvp::midi::TSentMessage> Sent() const;
  void Reserve(size_t messages);

  int PortCount() override { return inner_->PortCount(); }
  std::optional<QString> PortName(int port) override { return inner_->PortName(port); }
  std::unique_ptr<tvp::midi::TMidiPort> Open(int port, const QString& name, int& error) override;

 private:
  class TPort;
  std::shared_ptr<tvp::midi::TMidiSystem> inner_;
  mutable std::mutex mutex_;
  std::vector<tvp::midi::TSentMessage> sent_;
};

}  // namespace tvp::test
