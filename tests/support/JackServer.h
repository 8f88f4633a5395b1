// A private JACK server for end-to-end tests: jackd with the dummy back-end,
// which every JACK client of the process (our MIDI outputs, PortAudio's JACK
// host, the recorder) finds through JACK_DEFAULT_SERVER. It never outlives the
// test program: it is stopped at the end, at exit, and killed by the system
// when the program dies (a crash, an abort, a time-out).
//
// JACK's registry in /dev/shm has eight server slots, and a killed server's
// slot is freed only when a server of the same name registers again. So the
// servers take their names from a small fixed set (the first one that no
// running server has), and a start first frees the slots that dead servers
// of other names of ours hold.
//
// JACK's registry and sockets are the machine's: the test programs of one
// machine that start servers take turns (support/MachineTurn.h), each holding
// its turn from its first start to its end.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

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
  // does not. Points JACK_DEFAULT_SERVER at it. It asks for real-time
  // scheduling, as a stage machine runs it, so that a busy machine does not
  // hold its cycles back; where the system refuses, jackd runs on without.
  // TVP_TEST_NO_REALTIME set (a run by hand) starts it without, as the
  // system would.
  bool Start(bool realtime = true);
  // The same under this name, which no running server may have.
  bool StartNamed(const std::string& name, bool realtime = true);
  void Stop();
  // Ends the server as a crash would (SIGKILL): its slot in JACK's registry
  // and its files in /dev/shm stay behind.
  void Kill();
  bool Running() const { return pid_ > 0; }
  const std::string& Name() const { return name_; }
  const std::string& Error() const { return error_; }
  // Whether the server still runs, and what it wrote: for failure messages.
  std::string Report() const;

 private:
  // Runs jackd under name and waits until it answers.
  bool Launch(const std::string& jackd, const std::string& name, bool realtime);
  // Points JACK_DEFAULT_SERVER at this server.
  void Choose() const;
  // Frees the registry slots of dead servers of our names outside the fixed
  // set: a server of the same name registers and ends cleanly.
  static void ReclaimDeadSlots(const std::string& jackd);

  std::string name_;
  std::string log_;
  std::string error_;
  pid_t pid_ = -1;
};

// This user's servers in JACK's registry whose process is gone: their slots
// stay taken until a server of the same name registers.
std::vector<std::string> DeadJackServerNames();

// The server that the test program's JACK tests share, started on first use.
// Null, after a failed test assertion, when it cannot be started.
TJackServer* SharedJackServer();

// TVP_TEST_NO_REALTIME is set: the tests' servers and the program's render
// thread run without real-time scheduling, as where the system refuses it.
bool WithoutRealtime();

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
