// The machine's JACK turn: a queue of tickets in /dev/shm and the machine's
// lock.
//
// A program that asks takes a ticket, a file numbered one above the highest in
// the queue's folder, and keeps it locked for as long as it lives. The lowest
// living ticket is the head of the queue: its program takes the machine's lock
// (which test programs of older checkouts take without queueing) and with it
// the turn. A program that ends lets go of its ticket with its lock, and the
// next one that looks at the queue removes the file. Without the queue the
// lock goes to whichever waiter looks first, and on a machine where several
// suites and loops of tests ask at once, one test may wait for many others.
#include "support/MachineTurn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tvp::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);
// The limits come from the build, which bounds the test programs' runs by
// them (tests/CMakeLists.txt).
#ifndef TVP_JACK_TEST_RUN_LIMIT_S
#define TVP_JACK_TEST_RUN_LIMIT_S 120
#endif
#ifndef TVP_JACK_TURN_WAIT_LIMIT_S
#define TVP_JACK_TURN_WAIT_LIMIT_S 900
#endif
// A test of JACK ends within this, besides its wait for the turn (the tests
// of the limit itself set a shorter one in TVP_TEST_RUN_LIMIT_MS).
int64_t RunLimitMs() {
  static const int64_t limit = [] {
    const char* text = std::getenv("TVP_TEST_RUN_LIMIT_MS");
    const long long ms = text ? std::atoll(text) : 0;
    return ms > 0 ? static_cast<int64_t>(ms) : int64_t{TVP_JACK_TEST_RUN_LIMIT_S * 1000};
  }();
  return limit;
}
// The head of the queue is stuck when it holds the turn this long in one
// test: its own run limit would have ended it long before.
constexpr auto kHoldLimit = std::chrono::seconds(300);
// A program waits no longer than this for its turn in all (the queue ahead of
// it on a machine where many suites run), so that its run has a bound.
constexpr auto kWaitLimit = std::chrono::seconds(TVP_JACK_TURN_WAIT_LIMIT_S);

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What the run limit counts, from the start of the test that runs: made once
// and never freed, as its thread runs until the program ends.
class TRunClock {
 public:
  void StartTest(const testing::TestInfo& info) {
    std::lock_guard lock(mutex_);
    test_ = std::string(info.test_suite_name()) + "." + info.name();
    testStart_ = Clock::now();
    waited_ = Clock::duration::zero();
  }
  void StartWaiting() {
    std::lock_guard lock(mutex_);
    waitingSince_ = Clock::now();
  }
  void EndWaiting() {
    std::lock_guard lock(mutex_);
    if (waitingSince_) waited_ += Clock::now() - *waitingSince_;
    waitingSince_.reset();
  }
  // The test that runs, the ms it has run besides its waits and the ms it waited.
  std::string Test(int64_t& ranMs, int64_t& waitedMs) const {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const auto waited = waited_ + (waitingSince_ ? now - *waitingSince_ : Clock::duration::zero());
    ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - testStart_ - waited).count();
    waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    return test_;
  }

 private:
  mutable std::mutex mutex_;
  std::string test_;
  Clock::time_point testStart_ = Clock::now();
  Clock::duration waited_{};                     // the test's waits for the turn that are over
  std::optional<Clock::time_point> waitingSince_;  // while the program waits
};
std::atomic<TRunClock*> runClock{nullptr};

[[noreturn]] void WatchRun(const TRunClock* clock) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    int64_t ranMs = 0, waitedMs = 0;
    const std::string test = clock->Test(ranMs, waitedMs);
    if (ranMs <= RunLimitMs()) continue;
    std::fprintf(stderr, "%s did not end within %" PRId64 " s (besides %" PRId64
                 " s of waiting for the machine's JACK turn): it hangs\n",
                 test.c_str(), RunLimitMs() / 1000, waitedMs / 1000);
    std::fflush(stderr);
    std::_Exit(3);
  }
}

// The ticket of the program that holds the turn, touched as each of its tests
// starts: a program that runs many tests in its turn is not stuck.
std::atomic<int> heldTicketFd{-1};

// Each test of the program that runs after the limit was set has the limit's
// time of its own.
class TRunLimitListener : public testing::EmptyTestEventListener {
 public:
  explicit TRunLimitListener(TRunClock* clock) : clock_(clock) {}
  void OnTestStart(const testing::TestInfo& info) override {
    clock_->StartTest(info);
    if (const int fd = heldTicketFd.load(); fd >= 0) futimens(fd, nullptr);
  }

 private:
  TRunClock* clock_;
};

// Marks the program's wait for the turn, which the run limit does not count.
class TWaiting {
 public:
  TWaiting() {
    if (TRunClock* clock = runClock.load()) clock->StartWaiting();
  }
  ~TWaiting() {
    if (TRunClock* clock = runClock.load()) clock->EndWaiting();
  }
  TWaiting(const TWaiting&) = delete;
  TWaiting& operator=(const TWaiting&) = delete;
};

constexpr const char* kTicketPrefix = "turn-";

std::string QueueDir() { return "/dev/shm/tvp-jack-turns-" + std::to_string(getuid()); }

std::mutex turnMutex;
bool turnHeld = false;  // guarded by turnMutex

struct TTicket {
  uint64_t Number = 0;
  std::string Path;
  timespec Touched{};  // as the head found it
};

std::vector<TTicket> Tickets(const std::string& dir) {
  std::vector<TTicket> tickets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kTicketPrefix, 0) != 0) continue;
    const uint64_t number = std::strtoull(name.c_str() + std::strlen(kTicketPrefix), nullptr, 10);
    if (number > 0) tickets.push_back({number, entry.path().string()});
  }
  return tickets;
}

// Whether the ticket's program still lives (it keeps the file locked), and
// its process id as it wrote it.
bool Alive(const std::string& path, std::string& pid) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  char text[32] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  pid = got > 0 ? std::string(text, strnlen(text, static_cast<size_t>(got))) : std::string();
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return locked;
}

// The queue's own lock, held while a ticket is made or the queue is read, so
// that no reader finds a ticket that is made but not yet locked.
class TQueueLock {
 public:
  explicit TQueueLock(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TQueueLock() { flock(fd_, LOCK_UN); }
  TQueueLock(const TQueueLock&) = delete;
  TQueueLock& operator=(const TQueueLock&) = delete;

 private:
  int fd_;
};

// The lowest living ticket below `mine` (its number 0 when there is none);
// the files of dead ones are removed.
TTicket HeadBefore(uint64_t mine, const std::string& dir, int queueFd, std::string& pid) {
  const TQueueLock lock(queueFd);
  TTicket head;
  for (const TTicket& ticket : Tickets(dir)) {
    if (ticket.Number >= mine) continue;
    std::string who;
    if (!Alive(ticket.Path, who)) {
      std::error_code error;
      std::filesystem::remove(ticket.Path, error);
    } else if (head.Number == 0 || ticket.Number < head.Number) {
      head = ticket;
      pid = who;
    }
  }
  if (struct stat st{}; head.Number != 0 && stat(head.Path.c_str(), &st) == 0) head.Touched = st.st_mtim;
  return head;
}

}  // namespace

void LimitTestRunTime() {
  if (runClock.load()) return;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return;  // not in a test
  auto* clock = new TRunClock;
  clock->StartTest(*info);
  TRunClock* none = nullptr;
  if (!runClock.compare_exchange_strong(none, clock)) {
    delete clock;
    return;
  }
  // The listeners take this one over; it is called in a test, not amid a call to them.
  testing::UnitTest::GetInstance()->listeners().Append(new TRunLimitListener(clock));
  std::thread(WatchRun, clock).detach();
}

std::vector<pid_t> MachineJackTurnQueue() {
  const std::string dir = QueueDir();
  const int queueFd = open((dir + "/queue.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (queueFd < 0) return {};
  std::vector<TTicket> tickets;
  std::vector<pid_t> queue;
  {
    const TQueueLock lock(queueFd);
    tickets = Tickets(dir);
    std::sort(tickets.begin(), tickets.end(), [](const TTicket& a, const TTicket& b) { return a.Number < b.Number; });
    for (const TTicket& ticket : tickets) {
      std::string pid;
      if (Alive(ticket.Path, pid)) queue.push_back(static_cast<pid_t>(std::atol(pid.c_str())));
    }
  }
  close(queueFd);
  return queue;
}

bool HoldsMachineJackTurn() {
  std::lock_guard lock(turnMutex);
  return turnHeld;
}

bool TakeMachineJackTurn(std::string& error) {
  std::lock_guard lock(turnMutex);
  if (turnHeld) return true;
  LimitTestRunTime();
  const TWaiting waiting;
  const auto asked = Clock::now();

  const std::string dir = QueueDir();
  const std::string machinePath = "/dev/shm/tvp-jack-tests-" + std::to_string(getuid()) + ".lock";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
  }
  const int queueFd = open((dir + "/queue.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int machineFd = open(machinePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  uint64_t mine = 0;
  std::string ticketPath;
  int ticketFd = -1;
  if (queueFd >= 0 && machineFd >= 0) {
    const TQueueLock queue(queueFd);
    for (const TTicket& ticket : Tickets(dir)) mine = std::max(mine, ticket.Number);
    char name[48];
    std::snprintf(name, sizeof name, "/%s%020" PRIu64, kTicketPrefix, ++mine);
    ticketPath = dir + name;
    ticketFd = open(ticketPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (ticketFd >= 0 && flock(ticketFd, LOCK_EX | LOCK_NB) == 0) {
      const std::string pid = std::to_string(getpid()) + "\n";
      if (write(ticketFd, pid.data(), pid.size()) < 0) {
        // The number alone keeps the place; the process id only names it.
      }
    } else if (ticketFd >= 0) {
      close(ticketFd);
      ticketFd = -1;
    }
  }
  const auto fail = [&](const std::string& why) {
    error = why;
    for (int fd : {ticketFd, queueFd, machineFd})
      if (fd >= 0) close(fd);
    if (ticketFd >= 0) unlink(ticketPath.c_str());
    return false;
  };
  if (ticketFd < 0) return fail("cannot queue for the machine's JACK turn in " + dir + ": " + std::strerror(errno));

  // The head of the queue, and since when it runs its test: one that holds
  // the turn for far longer than a test may run is stuck.
  TTicket head;
  auto headSince = Clock::now();
  for (;;) {
    std::string pid;
    TTicket now = HeadBefore(mine, dir, queueFd, pid);
    if (now.Number == 0) {
      if (flock(machineFd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EWOULDBLOCK && errno != EINTR) return fail("cannot lock " + machinePath + ": " + std::strerror(errno));
      now.Number = mine;  // a program that takes the lock without queueing has it
      pid = "of an older checkout";
    }
    if (now.Number != head.Number || now.Touched.tv_sec != head.Touched.tv_sec ||
        now.Touched.tv_nsec != head.Touched.tv_nsec) {
      head = now;
      headSince = Clock::now();
    } else if (Clock::now() - headSince > kHoldLimit) {
      return fail("the test program " + pid + " has held the machine's JACK turn in one test for over " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kHoldLimit).count()) + " s (" +
                  machinePath + ")");
    }
    if (Clock::now() - asked > kWaitLimit)
      return fail("waited over " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kWaitLimit).count()) +
                  " s for the machine's JACK turn, held by the test program " + pid + " (" + machinePath + ")");
    std::this_thread::sleep_for(kPoll);
  }
  close(queueFd);
  // The ticket and the lock stay open until the program ends, and with them the turn.
  turnHeld = true;
  heldTicketFd = ticketFd;
  if (const int64_t waited = MsSince(asked); waited >= 1000)
    std::fprintf(stderr, "Waited %.1f s for the machine's JACK turn\n", double(waited) / 1000.0);
  return true;
}

}  // namespace tvp::test
