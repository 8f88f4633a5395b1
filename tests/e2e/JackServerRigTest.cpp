// The tests' private JACK servers: JACK keeps eight server slots in its
// registry in /dev/shm and frees one only when its server ends cleanly or a
// server of the same name registers again. Servers of test programs that die
// must not use them up. The test programs of a machine take turns in order.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "support/JackServer.h"
#include "support/MachineTurn.h"
#include "support/TestEnv.h"

using tvp::test::TJackServer;

TEST(JackServerRig, ServersThatDieOneAfterAnotherLeaveTheNextStartASlot) {
  // More rounds than the registry has slots.
  std::set<std::string> names;
  for (int round = 0; round < 12; ++round) {
    TJackServer server;
    ASSERT_TRUE(server.Start()) << "round " << round << ": " << server.Error();
    names.insert(server.Name());
    server.Kill();
    EXPECT_FALSE(server.Running());
  }
  // Of the names the rounds' servers took, only the last one's slot is still
  // taken, until the next start. (Dead servers that other programs left
  // under other names, ours among them, are no part of it.)
  std::vector<std::string> taken;
  for (const std::string& name : tvp::test::DeadJackServerNames())
    if (names.count(name)) taken.push_back(name);
  EXPECT_LE(taken.size(), 1u) << testing::PrintToString(taken);
}

// A machine whose registry is full of dead servers of older names of ours
// (test programs before the fixed names) still starts one, and frees them.
TEST(JackServerRig, ARegistryFullOfDeadServersOfOurNamesStillStartsOne) {
  int dead = 0;
  for (; dead < 8; ++dead) {
    TJackServer dying;
    if (!dying.StartNamed("tvp-dead-" + std::to_string(dead))) break;
    dying.Kill();
  }
  ASSERT_GT(dead, 0);
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  for (const std::string& name : tvp::test::DeadJackServerNames()) EXPECT_NE(name.rfind("tvp-dead-", 0), 0u) << name;
}

namespace {

constexpr const char* kTurnTest = "JackServerRig.ProgramsTakeTheMachinesTurnInTheOrderTheyAsk";

// The test below once more in a program of its own, as one of the programs
// that take the turn.
std::unique_ptr<QProcess> StartTurnTaker(const QString& log, int id) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TVP_TURN_LOG"), log);
  env.insert(QStringLiteral("TVP_TURN_ID"), QString::number(id));
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + kTurnTest});
  return process;
}

// As one of them: takes the turn, notes it and holds it for a while (the
// first one until it is killed).
void TakeTheTurnAndNoteIt(const QString& log) {
  const int id = qEnvironmentVariableIntValue("TVP_TURN_ID");
  std::string error;
  ASSERT_TRUE(tvp::test::TakeMachineJackTurn(error)) << error;
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write(QByteArray::number(id) + "\n");
  file.close();
  std::this_thread::sleep_for(id == 0 ? std::chrono::seconds(600) : std::chrono::milliseconds(200));
}

QStringList Noted(const QString& log) {
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits long: other suites on the machine may hold the turn meanwhile.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

// Test programs that start servers take the machine's turn in the order in
// which they ask for it, also when the one that holds it dies.
TEST(JackServerRig, ProgramsTakeTheMachinesTurnInTheOrderTheyAsk) {
  if (const QString log = qEnvironmentVariable("TVP_TURN_LOG"); !log.isEmpty()) return TakeTheTurnAndNoteIt(log);
  if (tvp::test::HoldsMachineJackTurn()) GTEST_SKIP() << "this program holds the turn (run the test alone)";
  const QString log = tvp::test::NewScratchDir() + "/turns.txt";
  std::vector<std::unique_ptr<QProcess>> takers;
  // The first holds the turn until it is killed; the others queue behind it
  // one after another, each for a short turn.
  takers.push_back(StartTurnTaker(log, 0));
  ASSERT_TRUE(WaitFor([&] { return Noted(log) == QStringList{"0"}; })) << "the first program got no turn";
  for (int id = 1; id <= 3; ++id) {
    takers.push_back(StartTurnTaker(log, id));
    const pid_t pid = static_cast<pid_t>(takers.back()->processId());
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<pid_t> queue = tvp::test::MachineJackTurnQueue();
      return std::find(queue.begin(), queue.end(), pid) != queue.end();
    })) << id << " did not queue";
  }
  kill(static_cast<pid_t>(takers.front()->processId()), SIGKILL);
  for (const auto& taker : takers) EXPECT_TRUE(taker->waitForFinished(600'000));
  EXPECT_EQ(Noted(log), (QStringList{"0", "1", "2", "3"}));
}

// A program of many tests of JACK (one run by hand) gives each of its tests
// the run limit of its own, and a test that runs over it ends the program.
TEST(JackServerRig, EachTestOfAProgramHasTheRunLimitOfItsOwn) {
  if (const int ms = qEnvironmentVariableIntValue("TVP_RUN_LIMIT_SLEEP_MS"); ms > 0) {
    tvp::test::LimitTestRunTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  struct TCase {
    int SleepMs, Repeat;
    bool Ends;
  };
  for (const TCase c : {TCase{1000, 4, false}, TCase{30'000, 1, true}}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TVP_TEST_RUN_LIMIT_MS"), QStringLiteral("3000"));
    env.insert(QStringLiteral("TVP_RUN_LIMIT_SLEEP_MS"), QString::number(c.SleepMs));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=JackServerRig.EachTestOfAProgramHasTheRunLimitOfItsOwn"),
                 QStringLiteral("--gtest_repeat=%1").arg(c.Repeat)});
    ASSERT_TRUE(child.waitForFinished(120'000)) << c.SleepMs;
    const QString err = QString::fromUtf8(child.readAllStandardError());
    if (c.Ends) {
      EXPECT_EQ(child.exitCode(), 3) << err.toStdString();
      EXPECT_TRUE(err.contains(QStringLiteral("did not end within 3 s"))) << err.toStdString();
    } else {
      EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
    }
  }
}
