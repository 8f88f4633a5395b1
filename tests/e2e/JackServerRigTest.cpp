// The tests' private JACK servers: JACK keeps eight server slots in its
// registry in /dev/shm and frees one only when its server ends cleanly or a
// server of the same name registers again. Servers of test programs that die
// must not use them up.
#include <gtest/gtest.h>

#include "support/JackServer.h"

using tvp::test::TJackServer;

TEST(JackServerRig, ServersThatDieOneAfterAnotherLeaveTheNextStartASlot) {
  // More rounds than the registry has slots.
  for (int round = 0; round < 12; ++round) {
    TJackServer server;
    ASSERT_TRUE(server.Start()) << "round " << round << ": " << server.Error();
    server.Kill();
    EXPECT_FALSE(server.Running());
  }
  // Only the last one's slot is still taken, until the next start.
  int taken = 0;
  for (const std::string& name : tvp::test::DeadJackServerNames()) taken += name.rfind("tvp-test-", 0) == 0;
  EXPECT_LE(taken, 1);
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
