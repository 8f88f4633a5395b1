// The private JACK server of a test program.
#include "support/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/sound/SoundMessages.h"
#include "support/MachineTurn.h"
#include "support/TestEnv.h"

namespace tvp::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartWait = std::chrono::seconds(20);  // a loaded machine under the sanitizers
constexpr auto kStopWait = std::chrono::seconds(5);

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Servers still running when the program ends are killed by this.
std::mutex& RunningMutex() {
  static std::mutex m;
  return m;
}
struct TRunning {
  pid_t Pid;
  std::string Name;
};
std::vector<TRunning>& RunningServers() {
  static std::vector<TRunning> servers;
  return servers;
}
bool Tracked(pid_t pid) {
  std::lock_guard lock(RunningMutex());
  return std::any_of(RunningServers().begin(), RunningServers().end(), [pid](const TRunning& r) { return r.Pid == pid; });
}
void Track(pid_t pid, const std::string& name, bool running);
void StopAtExit();

// Waits up to `wait` for the child to end; true when it has.
bool Reaped(pid_t pid, Clock::duration wait, int* status = nullptr) {
  const auto deadline = Clock::now() + wait;
  do {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return false;
}

// The semaphores and sockets that the server and its clients leave in
// /dev/shm carry the server's name, which is ours alone.
void RemoveLeftovers(const std::string& name) {
  const std::string uid = std::to_string(getuid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("jack_sem." + uid + "_" + name + "_", 0) == 0 || file.rfind("jack_" + name + "_", 0) == 0)
      std::filesystem::remove(entry.path(), error);
  }
}

// Leftovers of servers that test programs named after their process id, as
// they once did, when such a program died (an abort kills the server before
// it can clean up).
void RemoveLeftoversOfDeadPrograms() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string file = entry.path().filename().string();
    const size_t at = file.find("tvp-");
    if (at == std::string::npos || file.rfind("jack", 0) != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(file.c_str() + at + 4));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove(entry.path(), error);
  }
}

// Ends a server of ours: asked first, killed when it does not end.
void EndServer(pid_t pid, const std::string& name) {
  kill(-pid, SIGTERM);
  if (!Reaped(pid, kStopWait)) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  Track(pid, name, false);
  RemoveLeftovers(name);
}

void StopAtExit() {
  std::vector<TRunning> servers;
  {
    std::lock_guard lock(RunningMutex());
    servers = RunningServers();
  }
  for (const TRunning& server : servers) EndServer(server.Pid, server.Name);
}

void Track(pid_t pid, const std::string& name, bool running) {
  // The list must outlive the exit handler: made before it is registered.
  static std::once_flag registered;
  std::call_once(registered, [] {
    RunningMutex();
    RunningServers();
    std::atexit(&StopAtExit);
  });
  std::lock_guard lock(RunningMutex());
  std::erase_if(RunningServers(), [pid](const TRunning& r) { return r.Pid == pid; });
  if (running) RunningServers().push_back({pid, name});
}

// jackd's path, found before forking (the child only calls what is safe there).
std::string JackdPath() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/jackd";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string FindJackd(std::string& error) {
  const std::string jackd = JackdPath();
  if (jackd.empty()) error = "jackd is not installed (package jackd2)";
  return jackd;
}

// JACK's registry of servers: a header, then eight slots of a process id and
// the text "jack-<uid>:<server name>:". Read only, and only when its header
// has the layout of the JACK we build against.
constexpr const char* kRegistryPath = "/dev/shm/jack-shm-registry";
constexpr uint32_t kRegistryMagic = 0x4a41434b;
constexpr size_t kSlotsAt = 24;
constexpr size_t kSlotCount = 8;
constexpr size_t kSlotSize = 264;  // a pid and 257 characters, padded
constexpr size_t kHeaderLength = kSlotsAt + kSlotCount * kSlotSize;

struct TServerSlot {
  pid_t Pid;
  std::string Name;
};

std::vector<TServerSlot> RegisteredServers() {
  std::vector<TServerSlot> servers;
  std::ifstream in(kRegistryPath, std::ios::binary);
  std::vector<char> header(kHeaderLength);
  if (!in.read(header.data(), static_cast<std::streamsize>(header.size()))) return servers;
  const auto u32 = [&header](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, header.data() + at, sizeof v);
    return v;
  };
  if (u32(0) != kRegistryMagic || u32(16) != kHeaderLength) return servers;
  const std::string prefix = "jack-" + std::to_string(getuid()) + ":";
  for (size_t i = 0; i < kSlotCount; ++i) {
    const char* slot = header.data() + kSlotsAt + i * kSlotSize;
    int32_t pid = 0;
    std::memcpy(&pid, slot, sizeof pid);
    const std::string text(slot + sizeof pid, strnlen(slot + sizeof pid, kSlotSize - sizeof pid));
    if (pid == 0 || text.size() <= prefix.size() + 1 || text.rfind(prefix, 0) != 0 || text.back() != ':') continue;
    servers.push_back({pid, text.substr(prefix.size(), text.size() - prefix.size() - 1)});
  }
  return servers;
}

// As JACK judges a slot: its server lives while a signal can reach its process.
bool SlotAlive(const TServerSlot& slot) { return kill(slot.Pid, 0) == 0; }

// The fixed names of the tests' servers: a dead one's slot is taken over by
// the next server of its name.
constexpr int kServerNames = 4;
std::string ServerName(int k) { return "tvp-test-" + std::to_string(k); }
bool IsServerName(const std::string& name) {
  for (int k = 0; k < kServerNames; ++k)
    if (name == ServerName(k)) return true;
  return false;
}

bool TrackedName(const std::string& name) {
  std::lock_guard lock(RunningMutex());
  return std::any_of(RunningServers().begin(), RunningServers().end(),
                     [&name](const TRunning& r) { return r.Name == name; });
}

bool Answers(const std::string& name) {
  jack_status_t status{};
  // A client's socket is named without its server: a name of this program's own.
  static const std::string probeName = "tvp-probe-" + std::to_string(getpid());
  jack_client_t* probe = jack_client_open(
      probeName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name.c_str());
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

// Whether a running server has the name, this program's or another's.
bool NameInUse(const std::string& name, const std::vector<TServerSlot>& servers) {
  if (TrackedName(name)) return true;
  return std::any_of(servers.begin(), servers.end(),
                     [&name](const TServerSlot& s) { return s.Name == name && SlotAlive(s); }) ||
         Answers(name);
}

// A name that no server has (for TNoJackServer).
std::string UniqueName() {
  static std::atomic<int> counter{0};
  return "tvp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

TJackServer::~TJackServer() { Stop(); }

bool TJackServer::Start(bool realtime) {
  if (Running()) return true;
  if (!TakeMachineJackTurn(error_)) return false;
  tvp::sound::RouteSoundLibraryMessages();
  RemoveLeftoversOfDeadPrograms();
  const std::string jackd = FindJackd(error_);
  if (jackd.empty()) return false;
  ReclaimDeadSlots(jackd);
  const std::vector<TServerSlot> servers = RegisteredServers();
  std::string tried;
  for (int k = 0; k < kServerNames; ++k) {
    const std::string name = ServerName(k);
    if (NameInUse(name, servers)) continue;
    if (Launch(jackd, name, realtime)) {
      Choose();
      return true;
    }
    tried += "\n" + error_;
  }
  error_ = "no server could be started under a free name of the tests" + (tried.empty() ? std::string(": all in use") : tried);
  return false;
}

bool TJackServer::StartNamed(const std::string& name, bool realtime) {
  if (Running()) return true;
  if (!TakeMachineJackTurn(error_)) return false;
  tvp::sound::RouteSoundLibraryMessages();
  const std::string jackd = FindJackd(error_);
  if (jackd.empty()) return false;
  if (!Launch(jackd, name, realtime)) return false;
  Choose();
  return true;
}

void TJackServer::ReclaimDeadSlots(const std::string& jackd) {
  for (const TServerSlot& slot : RegisteredServers()) {
    if (slot.Name.rfind("tvp-", 0) != 0 || IsServerName(slot.Name) || SlotAlive(slot)) continue;
    TJackServer reclaimer;
    if (reclaimer.Launch(jackd, slot.Name, false)) reclaimer.Stop();
  }
}

bool TJackServer::Launch(const std::string& jackd, const std::string& name, bool realtime) {
  name_ = name;
  // What a killed server of this name left (it has no running server now).
  RemoveLeftovers(name_);
  log_ = NewScratchDir().toStdString() + "/jackd.log";
  const std::string rate = std::to_string(kRate), period = std::to_string(kPeriod);
  realtime = realtime && !WithoutRealtime();
  std::vector<const char*> argv = {jackd.c_str(), realtime ? "--realtime" : "--no-realtime", "--sync", "--port-max", "64", "-n", name_.c_str(), "-d",
                                   "dummy", "-r", rate.c_str(), "-p", period.c_str(), nullptr};
  const int logFd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);  // the test program is already gone
    if (logFd >= 0) {
      dup2(logFd, STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
    }
    execv(jackd.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  if (logFd >= 0) close(logFd);
  if (pid < 0) {
    error_ = "cannot fork for jackd";
    return false;
  }
  pid_ = pid;
  Track(pid_, name_, true);

  const auto deadline = Clock::now() + kStartWait;
  while (!Answers(name_)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      Track(pid_, name_, false);
      pid_ = -1;
      error_ = "jackd " + name_ + " ended (status " + std::to_string(status) + "):\n" + ReadText(log_);
      return false;
    }
    if (Clock::now() > deadline) {
      Stop();
      error_ = "jackd " + name_ + " did not answer:\n" + ReadText(log_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void TJackServer::Choose() const {
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}

void TJackServer::Stop() {
  if (!Running()) return;
  // At exit the server may already have been ended (and its number reused).
  if (Tracked(pid_)) EndServer(pid_, name_);
  pid_ = -1;
}

void TJackServer::Kill() {
  if (!Running()) return;
  if (Tracked(pid_)) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    Track(pid_, name_, false);
  }
  pid_ = -1;
}

std::string TJackServer::Report() const {
  std::string state = "server " + name_;
  if (pid_ <= 0) return state + " not started";
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, WNOHANG);
  state += ended == pid_ ? " ended with status " + std::to_string(status) : " running";
  return state + ", its log:\n" + ReadText(log_);
}

bool WithoutRealtime() {
  const char* value = std::getenv("TVP_TEST_NO_REALTIME");
  return value && *value && std::string(value) != "0";
}

std::vector<std::string> DeadJackServerNames() {
  std::vector<std::string> names;
  for (const TServerSlot& slot : RegisteredServers())
    if (!SlotAlive(slot)) names.push_back(slot.Name);
  return names;
}

TJackServer* SharedJackServer() {
  static TJackServer server;
  if (!server.Running() && !server.Start()) {
    ADD_FAILURE() << "The private JACK server did not start: " << server.Error();
    return nullptr;
  }
  return &server;
}

TNoJackServer::TNoJackServer() {
  if (const char* name = std::getenv("JACK_DEFAULT_SERVER")) {
    previous_ = name;
    had_ = true;
  }
  setenv("JACK_DEFAULT_SERVER", UniqueName().append("-none").c_str(), 1);
}

TNoJackServer::~TNoJackServer() {
  if (had_)
    setenv("JACK_DEFAULT_SERVER", previous_.c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace tvp::test
