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
//
// Ports are registered and removed only while the client is out of the
// server's cycles: libjack's notification thread walks the client's list of
// ports while the client is active, unguarded, and a port added or removed
// meanwhile crashes it. So a port change of an active client leaves the
// cycles, makes the change and joins them again where a part still runs on
// it. Leaving undoes the ports' connections: they are made again before any
// part runs again, so that what a part still has to send (the silencing of a
// stop) reaches where it did. The cycles in which no part runs carry silence
// on every port; the audio ports fade out in the last cycle before the client
// leaves while parts run, and in again in the first after it joins, so that a
// song that plays through a port change (a MIDI route that the options open)
// or to the end of the program is heard with a short hush and no click. A client that cannot join the cycles again is closed and
// counts as one whose server went away, so that its parts say so.
//
// Every wait for the server's threads is bounded: a cycle or a loss report
// that does not end is reported in the sound libraries' log, and the client
// leaves the cycles all the same (libjack ends the process thread wherever it
// stands).
//
// Locks: the audio library's (it opens and closes the audio output) or the
// MIDI port source's first, then the MIDI outputs' (platform/midi/JackMidi.cpp),
// then `requests_`; the registry's is taken under the first two only, never
// with the others. The process callback and the loss reports take none, so a
// part's ServerLost may run under `requests_`.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvp::sound {

// A part of the program that runs in the server's cycles.
class TJackPart {
 public:
  virtual ~TJackPart() = default;
  // The server's real-time thread: one cycle of `frames` frames. Never waits.
  virtual void Process(jack_nframes_t frames) = 0;
  // The server went away, or the client could not join its cycles again: the
  // part must not use the client from now on. libjack's thread, or the thread
  // of the request that found it.
  virtual void ServerLost() {}
  // Whether it still has something to end before it leaves (any thread).
  virtual bool Ending() const { return false; }
};

// For tests: the client's requests that change its ports or its place in the
// server's cycles, as they are made. `inTheCycles` tells whether the client
// takes part in the server's cycles at that moment as libjack was told: a
// jack_activate that succeeded and no jack_deactivate since. A nonzero answer
// to an activation fails it with that code, the server not asked. The watch
// runs on the requesting thread and must not call the client.
enum class TJackRequest { RegisterPort, UnregisterPort, Activate, Deactivate };
using TJackRequestWatch = std::function<int(TJackRequest request, bool inTheCycles)>;
void SetJackRequestWatchForTests(TJackRequestWatch watch);

class TJackClient {
 public:
  // The client on the server that JACK_DEFAULT_SERVER names (else the default
  // server): the open one, or a new one when none is open, its server went away
  // or another server is named now. Null when no server answers.
  static std::shared_ptr<TJackClient> Connect();

  ~TJackClient();
  TJackClient(const TJackClient&) = delete;
  TJackClient& operator=(const TJackClient&) = delete;

  // False once the server went away (or the client could not join its cycles
  // again); Handle() must not be used then.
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
  // Ports of `names`, all or none (a failed one takes those before it back).
  std::vector<jack_port_t*> RegisterPorts(const std::vector<std::string>& names, const char* type,
                                          unsigned long flags);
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
  // The size of a port's buffer of that type in bytes; 0 for a dead client.
  size_t PortBufferSize(const char* type) const;

  // Waits until no part has anything left to end (the MIDI outputs' ports that
  // still send their last messages), at most `limit`.
  void WaitForParts(std::chrono::milliseconds limit) const;
  // The open client, if any; opens none.
  static std::shared_ptr<TJackClient> Opened();

  static constexpr const char* kName = "Tarvo Player";
  // How long a cycle or a loss report may run before it counts as hung.
  static constexpr std::chrono::milliseconds kCallbackLimit{2000};

 private:
  struct TPort {
    jack_port_t* Port;
    bool Midi;
  };
  // The connections of the client's ports, by port.
  using TLinks = std::vector<std::pair<jack_port_t*, std::vector<std::string>>>;

  TJackClient(jack_client_t* client, std::string server);
  static int OnProcess(jack_nframes_t frames, void* self);
  static void OnShutdown(void* self);
  // The rest holds `requests_`.
  bool AnyPart() const;
  // Waits until no loss report runs (and no cycle, for a client that is not
  // in the cycles as it should: a dead one).
  void WaitForCallbacks() const;
  // Out of the cycles: no part runs in a cycle from now on and the one under
  // way ends first.
  void Deactivate();
  // Into the cycles, the parts held until the connections `links` stand
  // again; 0, or the error (and out of them) where the server does not let it.
  int Activate(const TLinks& links);
  TLinks Links() const;
  // Runs `change` (of the ports or the parts) while the client is out of the
  // cycles, and joins them again afterwards where a part still runs on it.
  template <class F>
  void OutOfTheCycles(F change);
  // The client could not join the cycles again: it is closed, and its parts
  // are told as where the server goes away.
  void Lose(int error);
  void RemovePorts(const std::vector<jack_port_t*>& ports);
  // libjack's requests that the test watch sees.
  jack_port_t* PortRegister(const std::string& name, const char* type, unsigned long flags);
  void PortUnregister(jack_port_t* port);
  int ActivateClient();
  void DeactivateClient();

  static constexpr size_t kMaxParts = 4;
  jack_client_t* const client_;
  const std::string server_;  // the server name it was opened for
  std::string name_;
  std::atomic<bool> alive_{true};
  mutable std::mutex requests_;  // one request at a time; guards the activation
  bool active_ = false;
  bool libjackActive_ = false;  // as libjack was told, for the test watch
  // The registered ports: changed only while no cycle runs (out of the
  // cycles, under `requests_`), so the resting cycles read them unguarded.
  std::vector<TPort> ports_;
  std::array<std::atomic<TJackPart*>, kMaxParts> parts_{};
  std::atomic<int> inCycle_{0};     // process cycles running now
  std::atomic<uint64_t> cycles_{0};  // process cycles begun
  std::atomic<int> inCallback_{0};  // loss reports running now
  // The cycles run no part and write silence: leaving them, or joining them
  // before the connections stand again.
  std::atomic<bool> resting_{false};
  // The next cycle's audio fades out, after which the cycles rest; the
  // cycle clears it once it has.
  std::atomic<bool> fadeOut_{false};
  // Whether the last cycle sounded (the process thread's own): a cycle that
  // follows a silent one fades in.
  std::atomic<bool> sounding_{false};
  // How long leaving waits for the cycle that fades out, and joining for the
  // cycles that take its connections up.
  static constexpr std::chrono::milliseconds kFadeLimit{100};
  static void FadePorts(const std::vector<TPort>& ports, jack_nframes_t frames, bool in);
};

}  // namespace tvp::sound
