// The machine's turn of the test programs that start JACK servers, and the
// time limit of a test program that takes it.
//
// JACK's registry of servers and the sockets of servers and clients are the
// machine's (in /dev/shm), and a client's socket is named without its server,
// so that the program's client "Tarvo Player" on two private servers would take
// each other's socket as it opens. The test programs of a machine that start a
// server (several suites at once, other checkouts) take turns, in the order in
// which they ask: a program holds its turn from its first server start until
// it ends, as ctest's resource lock makes the tests of one suite take turns.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tvp::test {

// Waits for this program's turn and takes it; true at once when it has it.
// False with `error` only when the program at the head of the queue has held
// the turn in one of its tests for far longer than a test may run, or when
// the wait has gone on for longer than the build's bound on it (15 minutes).
bool TakeMachineJackTurn(std::string& error);
bool HoldsMachineJackTurn();
// The processes in the machine's queue for the turn, in the order they asked.
std::vector<pid_t> MachineJackTurnQueue();

// From the first call on, ends the test program when one of its tests runs
// for longer than a test of JACK may (a request that hangs in libjack cannot
// be stopped otherwise); its wait for the machine's turn does not count. Does
// nothing outside a test (in a benchmark).
void LimitTestRunTime();

}  // namespace tvp::test
