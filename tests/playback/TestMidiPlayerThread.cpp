// The player thread on the real clock: it plays on time, and freeing the song
// or ending the program while it plays never leaves it reading freed memory.
#include <gtest/gtest.h>

#include <thread>

#include "support/MidiFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {
TBytes BusySong() {
  TSmfFile file(1, 480);
  file.AddTrack();
  for (uint8_t c = 0; c < 8; ++c) {
    auto& track = file.AddTrack();
    for (uint32_t tick = 0; tick < 20000; tick += 5) track.Note(tick, c, uint8_t(40 + c), 90, 4);
  }
  return file.Bytes();
}
}  // namespace

class MidiPlayerThread : public TAppTest {};

TEST_F(MidiPlayerThread, PlaysFreesAndEndsWhilePlaying) {
  auto rig = std::make_unique<TMidiRig>(TMidiRig::TOptions{.RealClock = true, .StartThread = true});
  rig->SetupRoutes({"Port A"});
  for (int round = 0; round < 3; ++round) {
    rig->Open(BusySong());
    rig->PlayFromStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(rig->Player->State, stPlaying);
    // Freeing stops the player first; the thread must not walk the chains.
    rig->Form->ClearMidiMemory();
    EXPECT_EQ(rig->Player->State, stStopped);
    EXPECT_EQ(rig->Player->MidiPlayerThread.Tag, 99);
  }
  EXPECT_GT(rig->System->Sent().size(), 50u);
  // The program ends while a song plays: the thread is joined first.
  rig->Open(BusySong());
  rig->PlayFromStart();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rig.reset();
}

TEST_F(MidiPlayerThread, TempoChangesAndStopsRaceTheTicks) {
  TMidiRig rig(TMidiRig::TOptions{.RealClock = true, .StartThread = true});
  rig.SetupRoutes({"Port A", "Port B"});
  rig.Open(BusySong());
  for (int round = 0; round < 20; ++round) {
    rig.Player->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    rig.Form->Tempo_Tag = (round % 5) * 4 - 8;
    rig.Player->TempoChanged = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    rig.Player->Stop();
    EXPECT_EQ(rig.Player->MidiPlayerThread.Tag, 99);
    // A rebuild from the user interface while stopped.
    rig.Form->ApplyTempoOffset();
  }
}
