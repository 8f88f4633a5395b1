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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/sound/SoundMessages.h"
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

// Leftovers of the servers of test programs that died (an abort kills the
// server before it can clean up): their names hold the program's process id.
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

bool Answers(const std::string& name) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open(
      "tvp-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name.c_str());
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

std::string UniqueName() {
  static std::atomic<int> counter{0};
  return "tvp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

TJackServer::~TJackServer() { Stop(); }

bool TJackServer::Start(bool realtime) {
  if (Running()) return true;
  tvp::sound::RouteSoundLibraryMessages();
  RemoveLeftoversOfDeadPrograms();
  name_ = UniqueName();
  log_ = NewScratchDir().toStdString() + "/jackd.log";
  const std::string jackd = JackdPath();
  if (jackd.empty()) {
    error_ = "jackd is not installed (package jackd2)";
    return false;
  }
  const std::string rate = std::to_string(kRate), period = std::to_string(kPeriod);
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
      RemoveLeftovers(name_);
      pid_ = -1;
      error_ = "jackd ended (status " + std::to_string(status) + "):\n" + ReadText(log_);
      return false;
    }
    if (Clock::now() > deadline) {
      Stop();
      error_ = "jackd did not answer:\n" + ReadText(log_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  return true;
}

void TJackServer::Stop() {
  if (!Running()) return;
  // At exit the server may already have been ended (and its number reused).
  if (Tracked(pid_)) EndServer(pid_, name_);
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
