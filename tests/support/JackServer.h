// A private JACK server for end-to-end tests: jackd with the dummy back-end
// under a name of this process's own, which every JACK client of the process
// (our MIDI outputs, PortAudio's JACK host, the recorder) finds through
// JACK_DEFAULT_SERVER. It never outlives the test program: it is stopped at
// the end, at exit, and killed by the system when the program dies (a crash,
// an abort, a time-out).
#pragma once

#include <string>
#include <sys/types.h>

namespace tvp::test {

class TJackServer {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kPeriod = 128;

  TJackServer() = default;
  ~TJackServer();
  TJackServer(const TJackServer&) = delete;
  TJackServer& operator=(const TJackServer&) = delete;

  // Starts the server and waits until it answers; false with Error() when it
  // does not. Points JACK_DEFAULT_SERVER at it. Tests run it without
  // real-time scheduling; benchmarks ask for it as a stage machine has it.
  bool Start(bool realtime = false);
  void Stop();
  bool Running() const { return pid_ > 0; }
  const std::string& Name() const { return name_; }
  const std::string& Error() const { return error_; }
  // Whether the server still runs, and what it wrote: for failure messages.
  std::string Report() const;

 private:
  std::string name_;
  std::string log_;
  std::string error_;
  pid_t pid_ = -1;
};

// The server that the test program's JACK tests share, started on first use.
// Null, after a failed test assertion, when it cannot be started.
TJackServer* SharedJackServer();

// Points JACK_DEFAULT_SERVER at a name no server has, for the length of a scope.
class TNoJackServer {
 public:
  TNoJackServer();
  ~TNoJackServer();

 private:
  std::string previous_;
  bool had_ = false;
};

}  // namespace tvp::test
