// MIDI output ports: the system's ports (ALSA sequencer and JACK, see
// SystemMidi.h) behind a small interface, so that tests and benchmarks can put
// a recording system in their place, and TMidiOutput, the output object that a
// route opens.
//
// Port names are the ones users see and store: the sequencer's client and port
// name without the client:port numbers, which change between runs, and JACK's
// full port names. A second
// port of the same name is told apart by " (2)", a third by " (3)" and so on.
//
// Nothing here throws: enumeration failures count as no port, and every
// operation that can fail returns false and leaves an error number.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace tvp::midi {

// Error numbers of the output layer.
enum TMidiErrorCode : int {
  kMidiNoError = 0,
  kMidiErrUnspecified = 1,
  kMidiErrBadDeviceId = 2,  // no such port (any more)
  kMidiErrNotOpen = 3,      // sending on a closed output
  kMidiErrDriver = 4,       // the sequencer refused
  kMidiErrNoMemory = 5,
  kMidiErrBadData = 6,      // an empty message
  kMidiErrTooLarge = 7,     // a message larger than the port carries at once
};

// One opened port. Send is called with the output's lock held, so one port
// never sees two sends at once.
class TMidiPort {
 public:
  virtual ~TMidiPort() = default;
  // Sends one whole message; kMidiNoError or an error number.
  virtual int Send(const uint8_t* data, size_t size) = 0;
  // The port went away with its server: nothing sent reaches anyone until
  // the port is opened again on a server that runs.
  virtual bool Lost() const { return false; }
};

// A set of output ports. Implementations are safe to call from any thread.
class TMidiSystem {
 public:
  virtual ~TMidiSystem() = default;
  // Number of output ports; 0 when there is no sequencer.
  virtual int PortCount() = 0;
  // The stable name of port `port` as of the last PortCount; nullopt when
  // there is no such port.
  virtual std::optional<QString> PortName(int port) = 0;
  // Opens the port named `name` (looked up again, since port numbers may have
  // moved since enumeration; `port` is the number it had then). Null and
  // `error` set when it cannot be opened.
  virtual std::unique_ptr<TMidiPort> Open(int port, const QString& name, int& error) = 0;
};

// The system that new outputs use: the installed one, else the system's ports.
std::shared_ptr<TMidiSystem> CurrentMidiSystem();
// Installs a system (null: back to the system's ports); returns the previous one.
std::shared_ptr<TMidiSystem> SetMidiSystem(std::shared_ptr<TMidiSystem> system);

// Installs a system for the lifetime of a scope.
class TScopedMidiSystem {
 public:
  explicit TScopedMidiSystem(std::shared_ptr<TMidiSystem> system) : previous_(SetMidiSystem(std::move(system))) {}
  ~TScopedMidiSystem() { SetMidiSystem(previous_); }
  TScopedMidiSystem(const TScopedMidiSystem&) = delete;
  TScopedMidiSystem& operator=(const TScopedMidiSystem&) = delete;

 private:
  std::shared_ptr<TMidiSystem> previous_;
};

// The port name without the sequencer's trailing " client:port" numbers.
QString StripPortNumbers(const QString& sequencerName);
// Stable names for a list of sequencer names: numbers stripped, repeated
// names numbered from their second occurrence on.
QStringList StablePortNames(const QStringList& sequencerNames);

// The exception of senders that raise what the output reports.
class EMidiOutputError : public std::runtime_error {
 public:
  EMidiOutputError(int error, const QString& port);
  int Error() const { return error_; }

 private:
  int error_;
};

}  // namespace tvp::midi

// One MIDI output: choose a device by number, open it, send short messages
// and system-exclusive buffers, close it. Sends from several threads are
// serialised.
class TMidiOutput {
 public:
  // On the current MIDI system.
  TMidiOutput();
  explicit TMidiOutput(std::shared_ptr<tvp::midi::TMidiSystem> system);
  ~TMidiOutput();
  TMidiOutput(const TMidiOutput&) = delete;
  TMidiOutput& operator=(const TMidiOutput&) = delete;

  // Number of devices (enumerates again).
  int NumDevs();
  // Selects device `id` (closing an open one); false with an error number when
  // there is no such device.
  bool SetDeviceID(int id);
  int DeviceID() const { return deviceId_; }
  // The selected device's name.
  QString ProductName() const;

  // Opens the selected device; opening an open output succeeds at once.
  bool Open();
  // Closes; a closed output stays closed.
  void Close();
  bool IsOpen() const;
  // Open, on a port that went away with its server (see TMidiPort::Lost).
  bool Lost() const;
  // Non-zero while the device is open.
  uintptr_t Handle() const;

  // A channel message: two bytes for C0..DF, three otherwise.
  bool PutShort(uint8_t status, uint8_t data1, uint8_t data2) {
    return SendShort(status, data1, data2) == tvp::midi::kMidiNoError;
  }
  // A system-exclusive buffer as given (F0 ... F7).
  bool PutLong(const uint8_t* data, size_t size) { return SendLong(data, size) == tvp::midi::kMidiNoError; }
  // As PutShort and PutLong, returning this send's error number
  // (kMidiNoError on success). Senders on several threads use these: by the
  // time one reads Error(), another's send may have replaced it.
  int SendShort(uint8_t status, uint8_t data1, uint8_t data2);
  int SendLong(const uint8_t* data, size_t size);

  // The last error number (kMidiNoError after a success).
  int Error() const { return error_.load(std::memory_order_relaxed); }

 private:
  int SendLocked(const uint8_t* data, size_t size);
  std::shared_ptr<tvp::midi::TMidiSystem> system_;
  mutable std::mutex mutex_;  // guards port_ and every send
  std::unique_ptr<tvp::midi::TMidiPort> port_;
  int deviceId_ = -1;
  QString name_;
  std::atomic<int> error_{tvp::midi::kMidiNoError};
};
