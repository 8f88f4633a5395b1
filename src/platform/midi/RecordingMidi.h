// A MIDI system that records instead of playing: ports with names the test
// chooses, optional open and send failures, and a log of every message sent
// with its port and send time in microseconds. Tests and benchmarks install it
// with tvp::midi::TScopedMidiSystem.
#pragma once

#include <QStringList>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/midi/MidiOutput.h"

namespace tvp::midi {

struct TSentMessage {
  int Port = 0;        // the port's number in the recording system
  int64_t TimeUs = 0;  // when it was sent, by the system's clock
  std::vector<uint8_t> Bytes;
};

class TRecordingMidiSystem : public TMidiSystem {
 public:
  explicit TRecordingMidiSystem(QStringList portNames = {});

  // The ports, by number; takes effect at the next enumeration. A port whose
  // name left the list can no longer be opened.
  void SetPortNames(const QStringList& names);
  // Every open of that port fails with `error` (kMidiNoError: opens again).
  void FailOpen(int port, int error);
  // Sends to that port fail with `error`: all of them, or those that `which`
  // picks. kMidiNoError removes the failure.
  void FailSends(int port, int error, std::function<bool(const std::vector<uint8_t>&)> which = {});
  // Runs on the sender's thread before each send is logged (tests use it to
  // hold a sender at a known point).
  std::function<void(int port, const std::vector<uint8_t>& bytes)> BeforeSend;
  // The clock of the log (default: the steady clock in microseconds).
  void SetClock(std::function<int64_t()> nowUs);

  // The log, in send order.
  std::vector<TSentMessage> Sent() const;
  std::vector<TSentMessage> SentTo(int port) const;
  void ClearSent();
  void Reserve(size_t messages);
  // Opens that succeeded, per port.
  int OpenCount(int port) const;

  int PortCount() override;
  std::optional<QString> PortName(int port) override;
  std::unique_ptr<TMidiPort> Open(int port, const QString& name, int& error) override;

 private:
  class TPort;
  int Record(int port, const uint8_t* data, size_t size);

  struct TSendFailure {
    int Error = kMidiNoError;
    std::function<bool(const std::vector<uint8_t>&)> Which;
  };

  mutable std::mutex mutex_;
  QStringList names_;       // as set
  QStringList enumerated_;  // as of the last PortCount
  std::map<int, int> openFailures_;
  std::map<int, TSendFailure> sendFailures_;
  std::map<int, int> opens_;
  std::function<int64_t()> now_;
  std::vector<TSentMessage> sent_;
};

}  // namespace tvp::midi
