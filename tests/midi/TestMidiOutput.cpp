// The MIDI output layer: stable port names, the output object over a system
// of ports, its failures, and serialised sends.
#include <gtest/gtest.h>

#include <thread>

#include "platform/midi/MidiOutput.h"
#include "platform/midi/RecordingMidi.h"
#include "platform/midi/SystemMidi.h"

using namespace tvp::midi;

// Exercises the output object against replaceable port systems, so that sends, opens and failures
// can be observed without hardware. An output is used in a fixed order: select a device by its
// number, open it, send short or long messages, close it. Calls that fail return false, and the
// reason is then read from Error. The recording system keeps the messages per port, and two small
// systems defined further down count overlapping sends and note which source opened a port. The
// naming function is tested on its own, as devices are later found again by these names.
TEST(MidiPortNames, NumbersAreStrippedAndTwinsNumbered) {
  const QStringList raw = {"Midi Through:Midi Through Port-0 14:0", "USB MIDI:USB MIDI MIDI 1 20:0",
                           "USB MIDI:USB MIDI MIDI 1 24:0", "Synth 7:3", "Keys:Out 2", "USB MIDI:USB MIDI MIDI 1 28:0"};
  // Only a closing number pair such as " 20:0" or " 7:3" is dropped, so "Port-0" and "Out 2" keep
  // their digits. Names that become equal are numbered in list order, starting with (2) at the
  // second one.
  const QStringList expected = {"Midi Through:Midi Through Port-0", "USB MIDI:USB MIDI MIDI 1",
                                "USB MIDI:USB MIDI MIDI 1 (2)", "Synth", "Keys:Out 2",
                                "USB MIDI:USB MIDI MIDI 1 (3)"};
  EXPECT_EQ(StablePortNames(raw), expected);
}

TEST(MidiOutput, ShortMessagesHaveTheirLengthAndSysexPassesWhole) {
  auto system = std::make_shared<TRecordingMidiSystem>(QStringList{"A", "B"});
  TMidiOutput out(system);
  ASSERT_EQ(out.NumDevs(), 2);
  ASSERT_TRUE(out.SetDeviceID(1));
  EXPECT_EQ(out.ProductName(), "B");
  // The handle is 0 until the output is open, even though a device is already selected.
  EXPECT_EQ(out.Handle(), 0u);
  ASSERT_TRUE(out.Open());
  EXPECT_NE(out.Handle(), 0u);
  EXPECT_TRUE(out.Open());  // an open output opens at once
  EXPECT_EQ(system->OpenCount(1), 1);
  // Status bytes from 0xC0 to 0xDF, program change and channel pressure, take one data byte, so
  // the second argument is dropped and two bytes go out. The other three send all three bytes.
  for (uint8_t status : {0x90, 0xB3, 0xC0, 0xDF, 0xE0}) EXPECT_TRUE(out.PutShort(status, 1, 2));
  const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_TRUE(out.PutLong(sysex, sizeof sysex));
  const auto sent = system->SentTo(1);
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0].Bytes, (std::vector<uint8_t>{0x90, 1, 2}));
  EXPECT_EQ(sent[1].Bytes.size(), 3u);
  EXPECT_EQ(sent[2].Bytes, (std::vector<uint8_t>{0xC0, 1}));
  EXPECT_EQ(sent[3].Bytes.size(), 2u);
  EXPECT_EQ(sent[4].Bytes.size(), 3u);
  EXPECT_EQ(sent[5].Bytes, std::vector<uint8_t>(std::begin(sysex), std::end(sysex)));
  out.Close();
  // After Close the device is still selected, but a send is refused with its own error number.
  EXPECT_FALSE(out.PutShort(0x90, 1, 2));
  EXPECT_EQ(out.Error(), kMidiErrNotOpen);
}

TEST(MidiOutput, FailuresLeaveTheirErrorNumber) {
  auto system = std::make_shared<TRecordingMidiSystem>(QStringList{"A", "B"});
  TMidiOutput out(system);
  out.NumDevs();
  // With two ports the valid numbers are 0 and 1, so 2 is the first one out of range. The refused
  // call selects nothing, which is why the Open below fails too.
  EXPECT_FALSE(out.SetDeviceID(2));
  EXPECT_EQ(out.Error(), kMidiErrBadDeviceId);
  EXPECT_FALSE(out.Open());  // nothing selected

  system->FailOpen(0, kMidiErrDriver);
  ASSERT_TRUE(out.SetDeviceID(0));
  EXPECT_FALSE(out.Open());
  EXPECT_EQ(out.Error(), kMidiErrDriver);
  // Setting no error lifts the failure, and the same output can then be opened without selecting
  // the device again.
  system->FailOpen(0, kMidiNoError);
  ASSERT_TRUE(out.Open());

  // Only messages starting with 0x91 fail, so one open port can show both a failed and a good
  // send.
  system->FailSends(0, kMidiErrDriver, [](const std::vector<uint8_t>& b) { return b[0] == 0x91; });
  EXPECT_FALSE(out.PutShort(0x91, 60, 100));
  EXPECT_EQ(out.Error(), kMidiErrDriver);
  EXPECT_TRUE(out.PutShort(0x90, 60, 100));
  // A successful send clears the number left by the failed one.
  EXPECT_EQ(out.Error(), kMidiNoError);
  EXPECT_EQ(system->SentTo(0).size(), 1u);
}

TEST(MidiOutput, OpensByNameAfterThePortsMoved) {
  auto system = std::make_shared<TRecordingMidiSystem>(QStringList{"A", "B"});
  TMidiOutput out(system);
  out.NumDevs();
  ASSERT_TRUE(out.SetDeviceID(1));
  system->SetPortNames({"New", "A", "B"});
  ASSERT_TRUE(out.Open());
  out.PutShort(0x90, 1, 1);
  // "B" was device 1 when selected and is port 2 at opening. The message must arrive at 2, since
  // port 1 is now "A".
  EXPECT_EQ(system->SentTo(2).size(), 1u);

  TMidiOutput gone(system);
  gone.NumDevs();
  // Device 0 is "New" at this moment. Once it is gone, "A" takes index 0, and opening must fail
  // rather than use that port instead.
  ASSERT_TRUE(gone.SetDeviceID(0));
  system->SetPortNames({"A", "B"});
  EXPECT_FALSE(gone.Open());
  EXPECT_EQ(gone.Error(), kMidiErrBadDeviceId);
}

namespace {
// A port that notes when two sends overlap.
class TOverlapSystem : public TMidiSystem {
 public:
  // The number of Send calls running at this moment. The counters are atomic because the test must
  // stay correct even if sends do overlap.
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> sends{0};
  int PortCount() override { return 1; }
  std::optional<QString> PortName(int port) override {
    return port == 0 ? std::optional<QString>(QStringLiteral("P")) : std::nullopt;
  }
  std::unique_ptr<TMidiPort> Open(int, const QString&, int& error) override {
    struct TPort : TMidiPort {
      TOverlapSystem* s;
      int Send(const uint8_t*, size_t) override {
        // fetch_add returns the value from before, so anything but 0 means another thread is still
        // inside Send.
        if (s->inside.fetch_add(1) != 0) s->overlaps++;
        // Giving up the time slice while inside makes an overlap far more likely to show if sends
        // were not serialised.
        std::this_thread::yield();
        s->inside.fetch_sub(1);
        s->sends++;
        return kMidiNoError;
      }
    };
    auto port = std::make_unique<TPort>();
    // The port keeps a plain pointer, so the system must outlive it. In the test the shared
    // pointer is declared before the output and is therefore destroyed after it.
    port->s = this;
    error = kMidiNoError;
    return port;
  }
};
}  // namespace

TEST(MidiOutput, SendsFromSeveralThreadsAreSerialised) {
  auto system = std::make_shared<TOverlapSystem>();
  TMidiOutput out(system);
  ASSERT_TRUE(out.SetDeviceID(0));
  ASSERT_TRUE(out.Open());
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&out, t] {
      const uint8_t sysex[] = {0xF0, 0x41, 0xF7};
      // Odd turns send short messages and even turns long ones, so both ways of sending compete
      // with each other. Four threads with 2000 turns each make the 8000 sends expected below.
      for (int i = 0; i < 2000; ++i) (i % 2 ? out.PutShort(0x90 + t, 60, 1) : out.PutLong(sysex, 3));
    });
  // All threads must end before the counters are compared and before the output they refer to is
  // destroyed.
  for (std::thread& s : senders) s.join();
  EXPECT_EQ(system->sends, 8000);
  EXPECT_EQ(system->overlaps, 0);
}

TEST(MidiOutput, SystemPortsNeverThrow) {
  // On a machine without a sequencer there are no ports, and no failure.
  TMidiOutput out(CurrentMidiSystem());
  // n is one past the last device whatever the machine offers, so selecting it fails and nothing
  // is opened or sent on a real port.
  const int n = out.NumDevs();
  EXPECT_GE(n, 0);
  EXPECT_FALSE(out.SetDeviceID(n));
  EXPECT_FALSE(out.Open());
  EXPECT_FALSE(out.PutShort(0x90, 60, 100));
}

namespace {
// One MIDI system's ports by raw names; opens are noted.
class TFakeSource : public TPortSource {
 public:
  explicit TFakeSource(QStringList names) : names(std::move(names)) {}
  // The list is read anew at each call, so a test can move or remove ports by assigning names.
  QStringList RawNames() override { return names; }
  std::unique_ptr<TMidiPort> Open(int index, const QString& rawName, int& error) override {
    // Noted as "index=name" before the open, which shows both where the port was found and under
    // which raw name.
    opened << QStringLiteral("%1=%2").arg(index).arg(rawName);
    auto system = std::make_shared<TRecordingMidiSystem>(QStringList{rawName});
    system->PortCount();
    return system->Open(0, rawName, error);
  }
  QStringList names;
  QStringList opened;
};
}  // namespace

TEST(SystemMidiPorts, BothSystemsFormOneListAndAPortOpensWhereItLives) {
  auto alsa = std::make_unique<TFakeSource>(QStringList{"Synth:In 20:0", "Synth:In 24:0"});
  auto jack = std::make_unique<TFakeSource>(QStringList{"Synth:In", "fluid:midi_00"});
  // The sources are about to be moved into the combined system, which owns them from then on.
  // These pointers stay usable as long as that system lives.
  TFakeSource* alsaSource = alsa.get();
  TFakeSource* jackSource = jack.get();
  std::vector<std::unique_ptr<TPortSource>> sources;
  sources.push_back(std::move(alsa));
  sources.push_back(std::move(jack));
  const std::shared_ptr<TMidiSystem> system = MakeCombinedMidiSystem(std::move(sources));
  TMidiOutput out(system);
  ASSERT_EQ(out.NumDevs(), 4);
  QStringList names;
  for (int d = 0; d < 4; ++d) {
    ASSERT_TRUE(out.SetDeviceID(d));
    names << out.ProductName();
  }
  // Twins are counted across both sources: the two from the first take the plain name and (2), so
  // the equal name in the second becomes (3).
  EXPECT_EQ(names, QStringList({"Synth:In", "Synth:In (2)", "Synth:In (3)", "fluid:midi_00"}));

  // The twin from JACK opens there.
  ASSERT_TRUE(out.SetDeviceID(2));
  ASSERT_TRUE(out.Open());
  // Device 2 follows the two ports of the first source, so it is index 0 in the second and is
  // opened by its raw name, without the "(3)".
  EXPECT_EQ(jackSource->opened, QStringList({"0=Synth:In"}));
  EXPECT_TRUE(alsaSource->opened.isEmpty());

  // A port that moved since the enumeration opens by its name; one that went does not.
  TMidiOutput fluid(system);
  ASSERT_TRUE(fluid.SetDeviceID(3));
  jackSource->names = {"Synth:In", "new:in", "fluid:midi_00"};
  ASSERT_TRUE(fluid.Open());
  EXPECT_EQ(jackSource->opened.last(), "2=fluid:midi_00");
  // Closing comes first because an output that is still open would report success without looking
  // for the port.
  fluid.Close();
  jackSource->names = {"Synth:In"};
  EXPECT_FALSE(fluid.Open());
  EXPECT_EQ(fluid.Error(), kMidiErrBadDeviceId);
}
