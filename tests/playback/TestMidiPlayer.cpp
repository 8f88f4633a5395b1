// The MIDI player: the tick with a clock the test moves, the handshake with
// Stop, the end of a song, tempo changes and waiting transpositions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <future>
#include <thread>

#include "model/TVP_TimeZones.h"
#include "playback/TVP_Mixer.h"
#include "playback/TVP_PatchNames.h"
#include "support/MidiFixtures.h"
#include "support/SongFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;
using Bytes = std::vector<uint8_t>;

namespace {

// Ticks of a time in ms at 120 BPM and time base 480 (ms a multiple of 25).
constexpr uint32_t At(int ms) { return static_cast<uint32_t>(ms) * 24 / 25; }

// Each test gets a rig with three ports. Ports and MidiRouting count from 0, while TrkOutput
// counts routes from 1, so route 1 sends to port 0 and route 3 to port 2.
class MidiPlayerTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->SetupRoutes({"Port A", "Port B", "Port C"});
    ASSERT_EQ(f().MidiRouteElements, 3);
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& f() { return *rig->Form; }
  TMidiPlayer& player() { return *rig->Player; }
  // Routes track t to exactly these routes.
  void Route(int t, std::initializer_list<int> routes) {
    // All outputs are cleared before the wanted ones are set, so routes left over from loading the
    // song cannot add messages to the counts.
    for (int n = 1; n <= 9; ++n) f().MidiTrack[t].TrkOutput[n] = false;
    for (int n : routes) f().MidiTrack[t].TrkOutput[n] = true;
  }
  std::unique_ptr<TMidiRig> rig;
};

}  // namespace

TEST_F(MidiPlayerTest, EachRouteGetsTheMessageInRouteOrderAndADelaySendsEarly) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Program(0, 0, 5).Note(At(1000), 0, 60, 100, At(500));
  rig->Open(file.Bytes());
  // Route 2 is skipped on purpose: the program goes to ports 0 and 2 in that order, and port 1
  // must stay empty.
  Route(1, {1, 3});
  f().MidiTrack[1].TrkDelay = 20;
  rig->PlayFromStart();
  rig->TickAt(0);
  const auto sent = rig->System->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Port, 0);
  EXPECT_EQ(sent[1].Port, 2);
  EXPECT_EQ(sent[1].Bytes, (Bytes{0xC0, 5}));
  // A delay of 20 sends the track's events 20 ms early: the note at 1000 is due at 980, so the
  // tick at 979 must not send it yet.
  rig->TickAt(979);
  EXPECT_EQ(rig->System->Sent().size(), 2u);
  rig->TickAt(980);
  ASSERT_EQ(rig->System->Sent().size(), 4u);
  EXPECT_EQ(rig->System->Sent()[2].Bytes, (Bytes{0x90, 60, 100}));
  EXPECT_TRUE(rig->BytesTo(1).empty());
}

TEST_F(MidiPlayerTest, AMutedTrackStartsNoNoteButReleasesItsNotesAndAMarkedEventSendsNothing) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack()
      .Program(0, 2, 7)
      .Controller(0, 2, 10, 64)
      .Controller(0, 2, 11, 90)
      .Sysex(0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7})
      .Note(At(100), 2, 60, 100, At(100))
      .Note(At(300), 2, 62, 100, At(100));
  rig->Open(file.Bytes());
  Route(1, {1});
  f().MidiTrack[1].TrkMute = true;
  // Marking a single event is independent of muting the track. Controller 11 is marked here and is
  // missing from the messages below, while controller 10 goes out.
  for (PtrMidiEvent ev : ChainOf(f().MidiTrack[1]))
    if (ev->Command == 0xB2 && ev->Value[0] == 11) ev->Muted = true;
  rig->PlayFromStart();
  rig->TickAt(250);
  // Controllers, programs and system-exclusive messages go out; the note does
  // not start, and the release of a note that does not sound is harmless.
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xC2, 7},
                                                 {0xB2, 10, 64},
                                                 {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
                                                 {0x82, 60, 17}}));
  // The note that was held back must not reach the meter, and its release must not count NotesOn
  // below 0.
  EXPECT_EQ(player().RMSValue[1].Peak, 0);
  EXPECT_EQ(player().RMSValue[1].NotesOn, 0);

  // A note that sounds when the track is muted is released on time.
  f().MidiTrack[1].TrkMute = false;
  rig->System->ClearSent();
  // The tick to 350 starts the note of 300 ms with the track unmuted. The mute that follows must
  // still let the release at 400 through, or the note would hang.
  rig->TickAt(350);
  EXPECT_EQ(player().RMSValue[1].NotesOn, 1);
  f().MidiTrack[1].TrkMute = true;
  rig->TickAt(450);
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0x92, 62, 100}, {0x82, 62, 17}}));
  EXPECT_EQ(player().RMSValue[1].NotesOn, 0);
}

TEST_F(MidiPlayerTest, ProgramsVolumesAndNotesAreKeptForTheMixer) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Text(0, 3, "Lead").Program(At(100), 0, 1);
  file.AddTrack()
      .Program(At(100), 1, 40)
      .Controller(At(100), 1, 7, 90)
      .NoteOn(At(200), 1, 60, 80)
      .NoteOn(At(200), 1, 64, 110)
      .NoteOff(At(400), 1, 60)
      .NoteOff(At(400), 1, 64);
  rig->Open(file.Bytes());
  rig->PlayFromStart();
  rig->TickAt(100);
  EXPECT_EQ(f().MidiTrack[2].TrkPatchNumber, 40);
  EXPECT_EQ(f().MidiTrack[2].TrkVolume, 90);
  EXPECT_EQ(player().LastPatch[2], 40);
  // The tick just records the program in LastPatch and raises UpdatePatches. The labels are
  // written by the timer's handler, which then clears the flag and puts LastPatch back to -1,
  // meaning nothing is waiting.
  EXPECT_TRUE(player().UpdatePatches);
  player().PatchNameUpdateTimerTimer();
  EXPECT_FALSE(player().UpdatePatches);
  EXPECT_EQ(MixerForm->L_Patch[1]->text(), "Lead");  // a named track keeps its name
  EXPECT_EQ(MixerForm->L_Patch[2]->text(), "Violin");
  EXPECT_EQ(player().LastPatch[1], -1);
  EXPECT_EQ(player().LastPatch[2], -1);

  rig->TickAt(200);
  EXPECT_EQ(player().RMSValue[2].NotesOn, 2);
  player().UpdateRMS();
  // With two notes sounding at velocities 80 and 110 the meter shows the louder one, not their
  // sum.
  EXPECT_EQ(player().RMSValue[2].Level, 110);
  rig->TickAt(400);
  EXPECT_EQ(player().RMSValue[2].NotesOn, 0);
  int ticks = 0;
  // The limit of 100 ends the loop even if the meter never reaches 0. From 110 it has to fall in
  // fewer steps than the 30 a full meter takes.
  while (player().RMSValue[2].Level > 0 && ticks < 100) {
    player().UpdateRMS();
    ++ticks;
  }
  EXPECT_LT(ticks, 30);
}

TEST(MidiPlayerMeters, AFullMeterFallsToZeroOnItsThirtiethStep) {
  TMeterEntry meter;
  meter.Level = 127;
  // Over these sixteen steps the meter loses a tenth of its level, rounded down: 127 loses 12, 115
  // loses 11, 104 loses 10. They add up to 100 and leave 27.
  const int steps[] = {12, 11, 10, 9, 8, 7, 7, 6, 5, 5, 4, 4, 3, 3, 3, 3};
  int level = 127;
  for (int step : steps) {
    tvp::playback::FallMeter(meter);
    level -= step;
    ASSERT_EQ(meter.Level, level);
  }
  // The count starts with the sixteen steps already checked, so the remaining 27 must be gone in
  // fourteen more.
  int n = 16;
  while (meter.Level > 0) {
    tvp::playback::FallMeter(meter);
    ++n;
  }
  EXPECT_EQ(n, 30);
  // A held note keeps the meter up.
  meter.Peak = 100;
  // The level stands at 0 here. With a note held, FallMeter lifts it to Peak and keeps it there
  // instead of letting it fall.
  meter.NotesOn = 1;
  for (int i = 0; i < 5; ++i) tvp::playback::FallMeter(meter);
  EXPECT_EQ(meter.Level, 100);
}

TEST_F(MidiPlayerTest, TheSongEndsAfterItsPostRoll) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Note(0, 4, 60, 100, At(1000));
  rig->Open(file.Bytes());
  const int end = player().SongLength + player().PostRollTime;
  rig->PlayFromStart();
  EXPECT_TRUE(player().PatchNameUpdateTimer->Enabled());
  // The end is exclusive: at exactly song length plus post-roll the player still plays, and one
  // millisecond later it stops.
  rig->TickAt(end);
  EXPECT_EQ(player().State, stPlaying);
  rig->System->ClearSent();
  rig->TickAt(end + 1);
  EXPECT_EQ(player().State, stStopped);
  // A Tag of 99 marks the player's thread as parked; the tests here use it to tell that no further
  // tick will do any work.
  EXPECT_EQ(player().MidiPlayerThread.Tag, 99);
  // Controllers 120 and 123 are All Sound Off and All Notes Off. They go to channel 4, the one the
  // track plays on.
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB4, 120, 0}, {0xB4, 123, 0}}));
  // The timers are checked after the event loop has run, because the end of the song is noticed in
  // the player's tick and the timers belong to the user interface thread.
  QCoreApplication::processEvents();
  EXPECT_FALSE(player().PatchNameUpdateTimer->Enabled());
  EXPECT_FALSE(f().BeatLEDTimer->Enabled());
  rig->TickAt(end + 50);  // parked: nothing more
  EXPECT_EQ(rig->BytesTo(0).size(), 2u);
}

TEST_F(MidiPlayerTest, ATempoChangeWhilePlayingKeepsTheTick) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000).Tempo(At(3000), 400000);
  file.AddTrack().Note(0, 0, 60, 100, At(10000));
  rig->Open(file.Bytes());
  rig->PlayFromStart();
  rig->TickAt(2000);
  const int oldLength = player().SongLength;
  // The tick must be taken before the tempo changes, since the conversion uses the current zones.
  // 2000 ms at 120 BPM are 4 quarters, or tick 1920.
  const auto tick = tvp::model::MsToTick(*f().Zones(), 2000);
  f().Tempo_Tag = 30;
  // The test raises the flag as a request; the next tick rebuilds the tempo map and clears it.
  player().TempoChanged = true;
  rig->FakeClock->AdvanceMs(1);
  player().PlayMidiData();
  EXPECT_FALSE(player().TempoChanged);
  EXPECT_EQ(f().MidiTempo[0].Tempo, 150);
  // The place in the music stays and its time changes: tick 1920 is 4 quarters, which take 400 ms
  // each at 150 BPM, so the position goes from 2000 to 1600 ms.
  EXPECT_EQ(player().TimePosition, tvp::model::TickToMs(*f().Zones(), *tick).value());
  EXPECT_LT(player().SongLength, oldLength);
  // The song became shorter in milliseconds, so the new length and a request to redraw the slider
  // are left for the user interface.
  EXPECT_EQ(player().UpdateMaxTime, player().SongLength.load());
  EXPECT_TRUE(player().UpdateTrackBar);
  // The song goes on from there at the new tempo.
  rig->FakeClock->AdvanceMs(400);
  player().PlayMidiData();
  // 400 ms of clock time must add exactly 400 ms to the converted position, which shows that the
  // start time was moved along with it.
  EXPECT_EQ(player().TimePosition, tvp::model::TickToMs(*f().Zones(), *tick).value() + 400);
}

TEST_F(MidiPlayerTest, AStopDuringATickParksTheThreadForGood) {
  TSmfFile file(1, 480);
  file.AddTrack();
  auto& track = file.AddTrack();
  for (int i = 0; i < 20; ++i) track.Note(At(25 * i), 0, 60, 100, At(25));
  rig->Open(file.Bytes());
  rig->PlayFromStart();
  std::promise<void> entered;
  std::atomic<bool> first{true};
  const std::thread::id ui = std::this_thread::get_id();
  rig->System->BeforeSend = [&](int, const Bytes&) {
    // Sends from the test's own thread pass, since Stop sends its silencing messages there and
    // would otherwise wait for itself. That check comes first, so those sends do not use up the
    // flag that picks the first send of the ticker.
    if (std::this_thread::get_id() == ui || !first.exchange(false)) return;
    entered.set_value();
    // Hold the tick until Stop has parked the thread.
    for (int i = 0; i < 5000 && player().MidiPlayerThread.Tag != 99; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // The clock is set by hand to 200 ms into the song because the tick has to run on another
  // thread, and TickAt would run it on this one.
  rig->FakeClock->SetMs(player().StopWatchOriginUs() / 1000 + player().StartTime + 200);
  std::thread ticker([&] { player().PlayMidiData(); });
  // Stop must not be called before the tick is inside a send, otherwise the two would not overlap
  // and the test would prove nothing.
  entered.get_future().wait();
  player().Stop();
  ticker.join();
  EXPECT_EQ(player().MidiPlayerThread.Tag, 99);
  EXPECT_EQ(player().State, stStopped);
  const size_t sent = rig->System->Sent().size();
  rig->TickAt(500);
  // A tick that was under way during Stop must not bring the player back to life, so a later tick
  // sends nothing more.
  EXPECT_EQ(rig->System->Sent().size(), sent);
}

TEST_F(MidiPlayerTest, StopSilencesEveryRoutedChannelPacedPerPort) {
  TSmfFile file(1, 480);
  file.AddTrack();
  auto& mixed = file.AddTrack();
  for (uint8_t c = 0; c < 16; ++c) mixed.Note(0, c, 60, 100, 10);
  file.AddTrack().Note(0, 2, 60, 100, 10);
  rig->Open(file.Bytes());
  // A channel value of 16 stands for a track with notes on several channels; single channels are 0
  // to 15. Stop then has to silence all sixteen.
  ASSERT_EQ(f().MidiTrack[1].TrkMidiChannel, 16);
  Route(1, {1});
  Route(2, {2, 3});
  rig->PlayFromStart();
  rig->System->ClearSent();
  rig->FakeClock->ClearSleeps();
  player().Stop();
  const auto port0 = rig->System->SentTo(0);
  // Sixteen channels with two messages each, 120 before 123, make 32.
  ASSERT_EQ(port0.size(), 32u);
  for (size_t i = 0; i < port0.size(); ++i) {
    const uint8_t channel = static_cast<uint8_t>(i / 2);
    EXPECT_EQ(port0[i].Bytes, (Bytes{uint8_t(0xB0 + channel), uint8_t(i % 2 ? 123 : 120), 0})) << i;
    // Pauses of 15 ms after messages 12 and 22 (and 32).
    const int64_t expected = port0[0].TimeUs + (i >= 12 ? 15000 : 0) + (i >= 22 ? 15000 : 0);
    EXPECT_EQ(port0[i].TimeUs, expected) << i;
  }
  // The third pause follows message 32. The two messages on each of the other ports add none,
  // since the count is kept per port.
  EXPECT_EQ(rig->FakeClock->Sleeps(), (std::vector<int>{15, 15, 15}));
  EXPECT_EQ(rig->BytesTo(1), (std::vector<Bytes>{{0xB2, 120, 0}, {0xB2, 123, 0}}));
  EXPECT_EQ(rig->BytesTo(2).size(), 2u);
  EXPECT_EQ(player().State, stStopped);
}

TEST_F(MidiPlayerTest, ARefusingPortIsReportedAfterEveryRouteWasSilenced) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Note(0, 0, 60, 100, At(100)).Controller(At(200), 0, 10, 1).Note(At(300), 0, 62, 100, At(100));
  rig->Open(file.Bytes());
  Route(1, {1, 2});
  // Port 0 refuses everything. The track has five events, two notes with their releases and a
  // controller, and port 1 must get them all in spite of it.
  rig->System->FailSends(0, tvp::midi::kMidiErrDriver);
  rig->PlayFromStart();
  for (int ms = 0; ms <= 450; ms += 50) rig->TickAt(ms);
  // Route 2 got every event once, though route 1 refused each of them.
  EXPECT_EQ(rig->BytesTo(1).size(), 5u);
  EXPECT_EQ(player().DebugData1, 1);
  EXPECT_EQ(player().DebugData2, 0);
  EXPECT_THROW(player().Stop(), tvp::midi::EMidiOutputError);
  EXPECT_EQ(player().State, stStopped);
  // Two silencing messages were added to the five events, so Stop finished its work on every route
  // and set the state before it raised the error.
  EXPECT_EQ(rig->BytesTo(1).size(), 7u);
}

TEST_F(MidiPlayerTest, ARefusedSysexIsShownOncePerSongFromTheUserInterfaceThread) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Sysex(0, {0x43, 0x10, 0xF7}).Sysex(At(100), {0x43, 0x11, 0xF7}).Note(At(200), 0, 60, 100, At(100));
  // The refusal is limited to system-exclusive messages, so the notes can show that the song goes
  // on.
  const auto sysex = [](const Bytes& b) { return b[0] == 0xF0; };
  for (int error : {int(tvp::midi::kMidiErrTooLarge), int(tvp::midi::kMidiErrDriver)}) {
    SCOPED_TRACE(error);
    messages.Shown.clear();
    rig->System->ClearSent();
    rig->Open(file.Bytes());  // a song opened afresh is reported afresh
    Route(1, {1, 2});
    rig->System->FailSends(0, error, sysex);
    // Two messages refused on two routes make four refusals, yet a single message box is expected,
    // and it names the first route.
    rig->System->FailSends(1, error, sysex);
    rig->PlayFromStart();
    for (int ms = 0; ms <= 300; ms += 50) rig->TickAt(ms);
    EXPECT_TRUE(messages.Shown.empty()) << "shown from the player's tick";
    // The tick just queues the report. It appears when the event loop runs, as a dialog must not
    // be opened from the player's thread.
    QCoreApplication::processEvents();
    player().Stop();
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Type, tvp::ui::TMsgDlgType::mtError);
    const QString text = messages.Shown[0].Text;
    EXPECT_TRUE(text.startsWith("Error: the MIDI route \"MIDI output 1\" (port \"Port A\")")) << text.toStdString();
    // The 4 bytes include the leading 0xF0, which the fixture adds to the three bytes given. The
    // wording depends on whether the message was too large or the driver refused it.
    EXPECT_TRUE(text.contains(error == tvp::midi::kMidiErrTooLarge
                                  ? "cannot carry the system-exclusive message of 4 bytes on track 1 at once"
                                  : "refused the system-exclusive message of 4 bytes on track 1 (error 4)"))
        << text.toStdString();
    // The notes went out all the same.
    EXPECT_EQ(rig->BytesTo(0).front(), (Bytes{0x90, 60, 100}));
  }
}

TEST_F(MidiPlayerTest, ARefusedSendRaisesWhileAnotherThreadSendsToThePort) {
  // Both threads use the same port, but just the 0xB1 messages are refused. If the result of a
  // send were kept per port, a success of the other thread could overwrite the error before it is
  // read.
  rig->System->FailSends(0, tvp::midi::kMidiErrDriver, [](const Bytes& b) { return b[0] == 0xB1; });
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; !done; ++i) {
      player().SendMidiData(0, 0xB0, 7, 100);
      // The record of sent messages is emptied now and then, because the loop runs until the other
      // thread is done and the record would keep growing.
      if (i % 1000 == 0) rig->System->ClearSent();
    }
  });
  int unreported = 0;
  for (int i = 0; i < 10000; ++i) {
    try {
      player().SendMidiData(0, 0xB1, 7, 100);
      ++unreported;
    } catch (const tvp::midi::EMidiOutputError& e) {
      ASSERT_EQ(e.Error(), tvp::midi::kMidiErrDriver);
    }
  }
  // The flag has to be set before the join, as it is what ends the other thread's loop.
  done = true;
  other.join();
  EXPECT_EQ(unreported, 0);
}

TEST_F(MidiPlayerTest, PlayDoesNotStartWhenARoutesPortCannotOpen) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Note(0, 0, 60, 100, 10);
  rig->Open(file.Bytes());
  // The port was opened when the routes were set up. It is closed here so that Play has to open it
  // again and meets the failure.
  f().MidiRouting[1].OutputComp->Close();
  rig->System->FailOpen(1, tvp::midi::kMidiErrDriver);
  rig->PlayFromStart();
  EXPECT_EQ(player().State, stStopped);
  EXPECT_EQ(player().MidiPlayerThread.Tag, 99);
  EXPECT_FALSE(player().PatchNameUpdateTimer->Enabled());
}

TEST_F(MidiPlayerTest, WithoutRoutesNothingIsSentButThePositionRuns) {
  // This test uses a second rig without ports beside the fixture's own. The position must follow
  // the clock even though there is nowhere to send to.
  TMidiRig bare({.Ports = {}});
  bare.SetupRoutes({});
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Note(0, 0, 60, 100, 10);
  bare.Open(file.Bytes());
  bare.PlayFromStart();
  bare.TickAt(150);
  EXPECT_EQ(bare.Player->State, stPlaying);
  EXPECT_EQ(bare.Player->TimePosition, 150);
  EXPECT_TRUE(bare.System->Sent().empty());
}

TEST_F(MidiPlayerTest, AWaitingTranspositionCutsTheMelodicChannelsAtItsTime) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Note(0, 0, 60, 100, At(5000));
  file.AddTrack().Note(0, 9, 36, 100, At(5000));
  rig->Open(file.Bytes());
  rig->PlayFromStart();
  rig->TickAt(0);
  rig->System->ClearSent();
  f().Transpose_Tag = -3;
  f().TransposeTime = 1500;
  f().TransposeDelayed = true;
  // The change is due at 1500 exactly, so at 1499 nothing may be cut yet.
  rig->TickAt(1499);
  EXPECT_TRUE(rig->System->Sent().empty());
  rig->TickAt(1500);
  EXPECT_FALSE(f().TransposeDelayed);
  // The time is moved behind the end of the song, so the transposition that was just carried out
  // does not come due again.
  EXPECT_EQ(f().TransposeTime, player().SongLength + 100000);
  EXPECT_EQ(player().TransposeNew, -3);
  // Channel 9 is the drum channel. Its note numbers choose instruments, not pitches, so it is not
  // transposed and its sound is not cut.
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
}

TEST_F(MidiPlayerTest, BeatMarkersReachTheBeatLights) {
  TSmfFile file(1, 480);
  file.AddTrack().TimeSignature(0, 4, 2).TimeSignature(At(2000), 3, 2);
  file.AddTrack().Note(0, 0, 60, 100, At(4000));
  rig->Open(file.Bytes());
  rig->PlayFromStart();
  rig->TickAt(0);
  EXPECT_EQ(f().BeatLEDTimerTag, 1);
  rig->TickAt(400);  // beat 2 at 500 ms, lit 100 ms early
  EXPECT_EQ(f().BeatLEDTimerTag, 2);
  // The change to 3/4 lies at 2000 ms and is also announced 100 ms early. The 3 in the changer's
  // tag is the new number of beats, and the lights start again at beat 1.
  rig->TickAt(1900);
  EXPECT_EQ(f().BeatLEDChangerTag, 16 + 3);
  EXPECT_EQ(f().BeatLEDTimerTag, 1);
}

TEST_F(MidiPlayerTest, QuickStartPacesTheSetUpMessages) {
  const Bytes gsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  // 199 data bytes and the closing 0xF7 make 200, long enough for the longer pause of 100 ms.
  Bytes long200(199, 0x10);
  long200.push_back(0xF7);
  struct Case {
    const char* name;
    Bytes sysex;      // empty: none
    int controllers;  // set-up controllers before the note
    int sysexDelay;
    bool hurry;
    std::vector<int> sleeps;
  };
  const Case cases[] = {
      {"GS reset", gsReset, 0, 30, false, {30, 10}},
      {"long sysex", long200, 0, 30, false, {100, 10}},
      {"GS reset without reset delay", gsReset, 0, 0, false, {5, 10}},
      {"15 controllers", {}, 15, 30, false, {15, 5, 10}},
      {"15 controllers in a hurry", {}, 15, 30, true, {15, 5}},
  };
  // A GS reset waits QS_SysexDelay, or 5 ms if that is 0. Of 15 controllers the first ten cost
  // QS_DelayFor10Events and the other five 5 ms. A last pause of 10 ms follows, which is left out
  // in a hurry.
  for (const Case& c : cases) {
    TSmfFile file(1, 480);
    file.AddTrack();
    auto& track = file.AddTrack();
    if (!c.sysex.empty()) track.Sysex(0, c.sysex);
    for (int i = 0; i < c.controllers; ++i) track.Controller(At(25 * i), 0, 10, uint8_t(i));
    track.Note(At(1000), 0, 60, 100, At(100));
    rig->Open(file.Bytes());
    Route(1, {1});
    f().FirstNoteTimePos = 1000;
    f().QS_SysexDelay = c.sysexDelay;
    f().QS_DelayFor10Events = 15;
    f().HurryUpLoading = c.hurry;
    rig->System->ClearSent();
    rig->FakeClock->ClearSleeps();
    player().PlayToFirstNote();
    EXPECT_EQ(rig->FakeClock->Sleeps(), c.sleeps) << c.name;
    // The count excludes the note itself: the quick start sends what lies before it, places the
    // song there and leaves the player stopped.
    EXPECT_EQ(rig->BytesTo(0).size(), size_t(c.controllers + (c.sysex.empty() ? 0 : 1))) << c.name;
    EXPECT_EQ(player().TimePosition, 1000) << c.name;
    EXPECT_EQ(player().State, stStopped) << c.name;
  }
}

// The controllers alternate between two tracks at 100, 200, 300 and 400 ms, so sending one track
// after the other would give the wrong order.
TEST_F(MidiPlayerTest, QuickStartSendsTheSetUpInTimeOrderUpToALateFirstNote) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Controller(At(100), 0, 10, 1).Controller(At(300), 0, 10, 3).Note(At(1000), 0, 60, 100, At(100));
  file.AddTrack().Controller(At(200), 1, 10, 2).Controller(At(400), 1, 10, 4).Note(At(1000), 1, 62, 100, At(100));
  rig->Open(file.Bytes());
  Route(1, {1});
  Route(2, {1});
  // The notes lie a billion milliseconds into the song.
  constexpr int kFirstNote = 1'000'000'000;
  // Note start and release are shifted by the same amount, so the start lands exactly on
  // kFirstNote and the release 100 ms later. A search that went on millisecond by millisecond
  // would need a billion rounds to get there.
  for (int t : {1, 2})
    for (PtrMidiEvent ev : ChainOf(f().MidiTrack[t]))
      if (ev->TimePosition >= 1000) ev->TimePosition = ev->TimePosition + (kFirstNote - 1000);
  // The length has to grow with the notes, since a position behind the end of the song is not
  // accepted.
  player().SongLength = kFirstNote + 1000;
  f().FirstNoteTimePos = kFirstNote;
  rig->FakeClock->ClearSleeps();
  player().PlayToFirstNote();
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 10, 1}, {0xB1, 10, 2}, {0xB0, 10, 3}, {0xB1, 10, 4}}));
  EXPECT_EQ(rig->FakeClock->Sleeps(), (std::vector<int>{4, 10}));
  EXPECT_EQ(player().TimePosition, kFirstNote);
  for (int t : {1, 2}) EXPECT_EQ(f().MidiTrack[t].TrkPlayEvent->TimePosition, kFirstNote) << t;
}

TEST_F(MidiPlayerTest, QuickStartSendsNoBankSelectToAWavetableSynthesizer) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack()
      .Controller(0, 0, 0, 8)
      .Controller(0, 0, 32, 1)
      .Program(0, 0, 16)
      .Sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .Note(At(500), 0, 60, 100, 10);
  rig->Open(file.Bytes());
  Route(1, {1, 2});
  // MidiRouting[1] is route 2, as this array counts from 0. Of the four set-up messages it gets
  // just the program; controllers 0 and 32, which select the bank, and the system-exclusive
  // message are held back.
  f().MidiRouting[1].MSWavetable = true;
  f().FirstNoteTimePos = 500;
  f().PreRollYamahaMotif = 100;
  player().PlayToFirstNote();
  EXPECT_EQ(rig->BytesTo(0).size(), 4u);
  EXPECT_EQ(rig->BytesTo(1), (std::vector<Bytes>{{0xC0, 16}}));
  EXPECT_EQ(player().TimePosition, 400);  // the pre-roll before the first note
}

TEST_F(MidiPlayerTest, MovingPlacesCursorsOnTheFirstEventAtOrAfterThePosition) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Program(0, 0, 1).Controller(At(500), 0, 10, 20).Program(At(1000), 0, 5).Note(At(1500), 0, 60, 90, 10);
  file.AddTrack().Program(0, 1, 0).Program(At(2000), 1, 40).Note(At(2500), 1, 60, 90, At(1000));
  rig->Open(file.Bytes());
  // A position behind the end of the song is not clamped to the end; the player goes to 0.
  player().MoveToPosition(player().SongLength + 1);
  EXPECT_EQ(player().TimePosition, 0);

  player().MoveToPosition(1000);
  EXPECT_EQ(player().TimePosition, 1000);
  // The program at 1000 ms is not yet counted at position 1000, because the cursor stands on it
  // and it is still to be sent. The patch shown is the one from 0 ms.
  EXPECT_EQ(f().MidiTrack[1].TrkPatchNumber, 1);
  player().Play();
  rig->TickAt(1000);
  // The program at 1000 ms is sent; what lies before it is not.
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xC0, 5}}));
  player().Stop();

  // Patch labels change only where a jump crossed a program change.
  QLabel* label = MixerForm->L_Patch[2];
  // Track 2 changes its program at 2000 ms. Jumps to 3000 and back to 1000 cross that change and
  // rewrite the label, while the move from 1000 to 1500 crosses nothing and leaves the marker "X".
  player().MoveToPosition(3000);
  EXPECT_EQ(label->text(), "Violin");
  label->setText("X");
  player().MoveToPosition(1000);  // back over the change at 2000 ms
  EXPECT_EQ(label->text(), "Piano 1");
  label->setText("X");
  player().MoveToPosition(1500);
  EXPECT_EQ(label->text(), "X");
}

TEST_F(MidiPlayerTest, ASecondStopRewinds) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack().Program(0, 0, 24).Note(At(500), 0, 60, 90, At(500));
  rig->Open(file.Bytes());
  rig->PlayFromStart();
  rig->TickAt(700);
  player().Stop();
  EXPECT_EQ(player().TimePosition, 700);
  // Play resumes where the first stop left the song.
  player().Play();
  // The start time is set 700 ms into the past, so that the stopwatch less StartTime gives the old
  // position at once.
  EXPECT_EQ(player().StartTime, player().StopWatchMs() - 700);
  player().Stop();
  EXPECT_NE(f().MidiTrack[1].TrkPlayEvent, f().MidiTrack[1].TrkFirstEvent);
  MixerForm->L_Patch[1]->setText("X");
  // The song is already stopped here, and this is what turns Stop into a rewind. The Stop before
  // it ended a playing song and kept the cursors where they were.
  player().Stop();
  EXPECT_EQ(player().TimePosition, 0);
  // The loop starts at 0 to include the first track of the file, which holds no notes but has a
  // cursor as well.
  for (int t = 0; t <= f().NumberOfSourceTracks; ++t)
    EXPECT_EQ(f().MidiTrack[t].TrkPlayEvent, f().MidiTrack[t].TrkFirstEvent);
  // The rewind also rewrites the patch label, replacing the marker with the name of program 24.
  EXPECT_EQ(MixerForm->L_Patch[1]->text(), "Nylon-str.Gt");
}
