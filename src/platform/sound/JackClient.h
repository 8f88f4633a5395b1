// The program's one client of the JACK server, "Tarvo Player". The audio
// output's ports ("out_1", "out_2") and the MIDI outputs' ports ("MIDI out 1",
// ...) live on it, so that a patch finds all of them under one client name.
//
// The client opens when a part of the program first asks for the server, and
// stays open while a part holds it (the MIDI outputs, for their listings, as
// long as the program runs); it takes part in the server's cycles only while a
// part runs on it (an open audio device, an open MIDI route). A client whose
// server went away is dead: it is never touched again (libjack frees it when
// the next client of the process opens), and the next Connect opens a new one
// on the server that runs then.
//
// libjack's requests on one client must not run from two threads at once (two
// of them wait on the same socket for each other's answers for ever), and the
// MIDI outputs close their ports from a thread of their own. So every request
// to the server (registering, removing and connecting ports, listing them,
// joining and leaving the cycles, closing) goes through this class, which makes
// them one at a time. Handle() is for the calls of the process cycle and the
// clock only.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvp::sound {

// Quitting and reloading the drivers, once the sound has stopped: while one
// stands, the client leaves the server's cycles before a port of it is
// removed, and joins them again afterwards only where a part still runs on
// it, its other ports connected as they were. libjack's notification thread
// walks the client's list of ports while the client is active, unguarded; a
// port removed meanwhile crashes it.
class TJackTeardown {
 public:
  TJackTeardown();
  ~TJackTeardown();
  TJackTeardown(const TJackTeardown&) = delete;
  TJackTeardown& operator=(const TJackTeardown&) = delete;
  static bool Standing();
};

// A part of the program that runs in the server's cycles.
class TJackPart {
 public:
  virtual ~TJackPart() = default;
  // The server's real-time thread: one cycle of `frames` frames. Never waits.
  virtual void Process(jack_nframes_t frames) = 0;
  // libjack's thread: the server went away. The part must not use the client
  // from now on.
  virtual void ServerLost() {}
  // Whether it still has something to end before it leaves (any thread).
  virtual bool Ending() const { return false; }
};

class TJackClient {
 public:
  // The client on the server that JACK_DEFAULT_SERVER names (else the default
  // server): the open one, or a new one when none is open, its server went away
  // or another server is named now. Null when no server answers.
  static std::shared_ptr<TJackClient> Connect();

  ~TJackClient();
  TJackClient(const TJackClient&) = delete;
  TJackClient& operator=(const TJackClient&) = delete;

  // False once the server went away; Handle() must not be used then.
  bool Alive() const { return alive_.load(); }
  // Alive, and on the server that Connect would choose now.
  bool Current() const;
  jack_client_t* Handle() const { return client_; }
  // The client's name as the server knows it.
  std::string Name() const { return name_; }

  // Runs `part` in the server's cycles from now on (the client takes part in
  // them while it runs a part). False when the server does not let it.
  bool Join(TJackPart* part);
  // Runs `part` no more and removes `ports` (its last ones); returns once no
  // cycle or loss report uses it.
  void Leave(TJackPart* part, const std::vector<jack_port_t*>& ports = {});
  // Whether the client takes part in the server's cycles.
  bool Active() const;

  // The requests, one at a time; a dead client answers each as a failed one.
  jack_port_t* RegisterPort(const std::string& name, const char* type, unsigned long flags);
  void UnregisterPort(jack_port_t* port) { UnregisterPorts({port}); }
  void UnregisterPorts(const std::vector<jack_port_t*>& ports);
  // jack_connect's answer: 0, EEXIST or another error (-1 for a dead client).
  int ConnectPorts(jack_port_t* from, const std::string& to);
  // The full names of the server's ports of that type with all of `flags`.
  std::vector<std::string> PortNames(const char* type, unsigned long flags) const;
  bool HasPort(const std::string& name) const;
  // The largest playback latency of that port in frames; 0 when there is none.
  jack_nframes_t PlaybackLatency(const std::string& port) const;
  jack_nframes_t SampleRate() const;
  jack_nframes_t BufferSize() const;

  // Waits until no part has anything left to end (the MIDI outputs' ports that
  // still send their last messages), at most `limit`.
  void WaitForParts(std::chrono::milliseconds limit) const;
  // The open client, if any; opens none.
  static std::shared_ptr<TJackClient> Opened();

  static constexpr const char* kName = "Tarvo Player";

 private:
  TJackClient(jack_client_t* client, std::string server);
  static int OnProcess(jack_nframes_t frames, void* self);
  static void OnShutdown(void* self);
  void WaitForCallbacks() const;
  void Deactivate();  // holding `requests_`
  // Runs `change` of the port list, out of the cycles while a teardown stands
  // (the caller holds `requests_`).
  template <class F>
  void OutOfTheCycles(F change);
  void RemovePorts(const std::vector<jack_port_t*>& ports);  // holding `requests_`

  static constexpr size_t kMaxParts = 4;
  jack_client_t* const client_;
  const std::string server_;  // the server name it was opened for
  std::string name_;
  std::atomic<bool> alive_{true};
  mutable std::mutex requests_;  // one request at a time; guards the activation
  bool active_ = false;
  std::vector<jack_port_t*> ports_;  // the registered ones, guarded by `requests_`
  std::array<std::atomic<TJackPart*>, kMaxParts> parts_{};
  std::atomic<int> inCycle_{0};     // process cycles running now
  std::atomic<int> inCallback_{0};  // loss reports running now
  std::atomic<bool> resting_{false};  // leaving the cycles: they run no part
};

}  // namespace tvp::sound
