// MIDI through a real JACK server: the port list shows the inputs of other
// clients (also those that came after the start), a stored route binds to one
// by name, and a demo song played from the song list arrives there event for
// event, with Stop's silencing; a route closes without waiting for the server,
// routes opened again on a server that runs again keep their ports' names, a
// message larger than a period can carry is refused, not lost, and a server
// whose cycles fall behind the real time still carries every message at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <future>
#include <map>

#include "app/TVP_Options.h"
#include "platform/sound/JackClient.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "e2e/EndToEndRig.h"

using namespace tvp::test;
using namespace std::chrono_literals;

namespace {

class JackMidi : public TJackEndToEndTest {};

std::vector<std::vector<uint8_t>> BytesOf(const std::vector<tvp::midi::TSentMessage>& sent) {
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto& m : sent) bytes.push_back(m.Bytes);
  return bytes;
}
std::vector<std::vector<uint8_t>> BytesOf(const std::vector<TJackMidiEvent>& events) {
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto& e : events) bytes.push_back(e.Bytes);
  return bytes;
}

// The MIDI outputs alone, on a server of the test's own.
class JackMidiServer : public TEndToEndTest {};

// The process of the JACK server of that name; -1 when none runs.
pid_t ServerProcess(const std::string& name) {
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-n" && args[i + 1] == QByteArray::fromStdString(name) && args[0].endsWith("jackd"))
        return static_cast<pid_t>(entry.toInt());
  }
  return -1;
}

// Whether the program's JACK client takes part in the server's cycles.
bool ClientActive() {
  const auto client = tvp::sound::TJackClient::Connect();
  return client && client->Active();
}

}  // namespace

TEST_F(JackMidi, ADemoSongFromTheListArrivesEventForEventStopIncluded) {
  const QString port = QString::fromStdString(recorder->MidiInput());
  StartProgram(QStringLiteral("MidiOutputPort1=%1\nSongList1FileName=%2/Demo.lst\nQuickStart=1")
                   .arg(port, QStringLiteral(TVP_DEMO_DIR)));
  bool listed = false;
  for (const TMidiDevice& device : MidiPlayer->MidiOutputDevList) listed = listed || device.DeviceName == port;
  EXPECT_TRUE(listed);
  ASSERT_EQ(form->MidiRouting[0].OutputName, port);
  ASSERT_TRUE(form->MidiRouting[0].OutputComp && form->MidiRouting[0].OutputComp->IsOpen());
  // The options show it as the output in use.
  QStringList used;
  TOptionsForm::ShowModalForTests = [&](TOptionsForm& o) {
    for (int i = 0; i < o.UsedMidiPortsListBox->count(); ++i) used << o.UsedMidiPortsListBox->item(i)->text();
    o.Btn_CloseClick();
  };
  form->PM_ShowSettingsClick();
  TOptionsForm::ShowModalForTests = nullptr;
  EXPECT_EQ(used, QStringList{port});

  ASSERT_TRUE(form->SongData[1].FileName.endsWith(".mid"));
  form->SongList->SelectRow(1);
  ASSERT_TRUE(form->LoadSelectedSong());
  form->TS_PlayClick();
  ASSERT_EQ(MidiPlayer->State, stPlaying);
  RunFor(3s);
  form->TS_StopClick();
  ASSERT_EQ(MidiPlayer->State, stStopped);

  const std::vector<tvp::midi::TSentMessage> sent = midi->Sent();
  ASSERT_GT(sent.size(), 50u) << "the song did not play";
  std::vector<TJackMidiEvent> arrived;
  RunUntil([&] { return (arrived = recorder->MidiEvents()).size() >= sent.size(); }, 3s);
  const auto want = BytesOf(sent), got = BytesOf(arrived);
  const size_t same = std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first - want.begin();
  EXPECT_TRUE(same == want.size() && got.size() == want.size())
      << "sent " << want.size() << ", arrived " << got.size() << ", the same up to message " << same;

  // Stop silenced every channel after its last note.
  std::map<int, size_t> lastNote, lastSilence;
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::vector<uint8_t>& b = sent[i].Bytes;
    const int kind = b[0] & 0xF0, channel = b[0] & 0x0F;
    if (kind == 0x90) lastNote[channel] = i;
    if (kind == 0xB0 && b.size() == 3 && b[1] == 123) lastSilence[channel] = i;
  }
  EXPECT_FALSE(lastNote.empty());
  for (const auto& [channel, at] : lastNote)
    EXPECT_TRUE(lastSilence.count(channel) && lastSilence[channel] > at) << "channel " << channel + 1;

  // In frame order.
  for (size_t i = 1; i < arrived.size(); ++i)
    EXPECT_GE(static_cast<int32_t>(arrived[i].Frame - arrived[i - 1].Frame), 0) << i;
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_F(JackMidiServer, AServerThatGoesAwayFailsTheSendsAndOneThatComesIsFound) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  TMidiOutput out(system);
  QString port;
  {
    TJackRecorder sink;
    ASSERT_TRUE(sink.Ok()) << sink.Error();
    port = QString::fromStdString(sink.MidiInput());
    ASSERT_TRUE(SelectPort(out, port));
    ASSERT_TRUE(out.Open());
    EXPECT_TRUE(out.PutShort(0x90, 60, 100));
    std::vector<TJackMidiEvent> arrived;
    EXPECT_TRUE(RunUntil([&] { return !(arrived = sink.MidiEvents()).empty(); }, 2s));
  }

  // Gone while the route is open: its sends fail, the list is read again
  // without the server, and the route closes.
  server.Stop();
  EXPECT_TRUE(RunUntil([&] { return !out.PutShort(0x80, 60, 0); }, 2s));
  EXPECT_EQ(out.Error(), tvp::midi::kMidiErrDriver);
  TMidiOutput lister(system);
  EXPECT_FALSE(SelectPort(lister, port));
  EXPECT_FALSE(out.PutShort(0x80, 60, 0));
  out.Close();

  // A server that comes (back) is found at the next look at the list.
  ASSERT_TRUE(server.Start()) << server.Error();
  TJackRecorder sink;
  ASSERT_TRUE(sink.Ok()) << sink.Error();
  ASSERT_TRUE(SelectPort(out, QString::fromStdString(sink.MidiInput())));
  ASSERT_TRUE(out.Open());
  EXPECT_TRUE(out.PutShort(0x90, 62, 100));
  std::vector<TJackMidiEvent> arrived;
  EXPECT_TRUE(RunUntil([&] { return !(arrived = sink.MidiEvents()).empty(); }, 2s));
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].Bytes, (std::vector<uint8_t>{0x90, 62, 100}));
}

TEST_F(JackMidi, APortThatAppearsAfterTheStartIsOfferedWhenTheSettingsOpen) {
  StartProgram(QString());
  TJackRecorder late("tvp-late-" + std::to_string(getpid()));
  ASSERT_TRUE(late.Ok()) << late.Error();
  QStringList available;
  TOptionsForm::ShowModalForTests = [&](TOptionsForm& o) {
    for (int i = 0; i < o.MidiPortListBox->count(); ++i) available << o.MidiPortListBox->item(i)->text();
  };
  form->PM_ShowSettingsClick();
  TOptionsForm::ShowModalForTests = nullptr;
  EXPECT_TRUE(available.contains(QString::fromStdString(late.MidiInput()))) << available.join(", ").toStdString();
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

TEST_F(JackMidiServer, ARouteClosesWithoutWaitingForTheServerAndItsPortComesBackUnderItsName) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  const pid_t jackd = ServerProcess(server.Name());
  ASSERT_GT(jackd, 0);
  TJackRecorder sink;
  ASSERT_TRUE(sink.Ok()) << sink.Error();
  const QString port = QString::fromStdString(sink.MidiInput());
  TMidiOutput out(tvp::midi::MakeSystemMidiSystem());
  ASSERT_TRUE(SelectPort(out, port));
  // Listed, but out of the server's cycles until a route uses the client.
  EXPECT_FALSE(ClientActive());
  ASSERT_TRUE(out.Open());
  EXPECT_TRUE(ClientActive());
  const std::vector<std::string> ours = {"Tarvo Player:MIDI out 1"};
  EXPECT_EQ(sink.PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE), ours);
  EXPECT_TRUE(out.PutShort(0x90, 60, 100));

  // The server stalls, longer than a route's drain takes while it runs; the
  // silencing is queued and the route closed at once.
  ASSERT_EQ(kill(jackd, SIGSTOP), 0);
  EXPECT_TRUE(out.PutShort(0xB0, 123, 0));
  auto closed = std::async(std::launch::async, [&] { out.Close(); });
  const bool returned = closed.wait_for(5s) == std::future_status::ready;
  std::this_thread::sleep_for(400ms);
  kill(jackd, SIGCONT);
  EXPECT_TRUE(returned) << "closing the route waited for the stalled server";
  closed.wait();

  // What was queued arrives, then the port goes and the client leaves the cycles.
  std::vector<TJackMidiEvent> arrived;
  EXPECT_TRUE(RunUntil([&] { return (arrived = sink.MidiEvents()).size() >= 2; }, 5s));
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ(arrived[1].Bytes, (std::vector<uint8_t>{0xB0, 123, 0}));
  EXPECT_TRUE(RunUntil([&] { return sink.PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  EXPECT_TRUE(RunUntil([&] { return !ClientActive(); }, 5s));

  // Opened again, and opened again at once after a close: the same name.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SelectPort(out, port));
    ASSERT_TRUE(out.Open());
    EXPECT_EQ(sink.PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE), ours) << round;
    // The server shows a new connection to the other clients from its next cycle on.
    const std::vector<std::string> to{port.toStdString()};
    EXPECT_TRUE(RunUntil([&] { return sink.ConnectionsOf(ours[0]) == to; }, 2s)) << round;
    out.Close();
  }
}

TEST_F(JackMidiServer, RoutesOpenedAgainOnAServerThatRunsAgainTakeTheNamesTheirPortsHad) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  const std::string a = "tvp-a-" + std::to_string(getpid()), b = "tvp-b-" + std::to_string(getpid());
  TMidiOutput first(system), second(system);
  QString toA, toB;
  {
    TJackRecorder sinkA(a), sinkB(b);
    ASSERT_TRUE(sinkA.Ok() && sinkB.Ok()) << sinkA.Error() << sinkB.Error();
    toA = QString::fromStdString(sinkA.MidiInput());
    toB = QString::fromStdString(sinkB.MidiInput());
    ASSERT_TRUE(SelectPort(first, toA) && first.Open());
    ASSERT_TRUE(SelectPort(second, toB) && second.Open());
    // The server shows the new connection from its next cycle on.
    const std::vector<std::string> to{toB.toStdString()};
    EXPECT_TRUE(RunUntil([&] { return sinkB.ConnectionsOf("Tarvo Player:MIDI out 2") == to; }, 2s));
  }
  server.Kill();
  ASSERT_TRUE(RunUntil([&] { return first.Lost() && second.Lost(); }, 5s));

  // Back, but only the second route's input so far: its port keeps its
  // number, and the first's, opened once its input is back, keeps its own.
  ASSERT_TRUE(server.Start()) << server.Error();
  TJackRecorder sinkB(b);
  ASSERT_TRUE(sinkB.Ok()) << sinkB.Error();
  EXPECT_FALSE(SelectPort(first, toA));
  ASSERT_TRUE(SelectPort(second, toB) && second.Open());
  EXPECT_EQ(sinkB.PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE), std::vector<std::string>{"Tarvo Player:MIDI out 2"});
  TJackRecorder sinkA(a);
  ASSERT_TRUE(sinkA.Ok()) << sinkA.Error();
  ASSERT_TRUE(SelectPort(first, toA) && first.Open());
  std::vector<std::string> ports = sinkA.PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE);
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<std::string>{"Tarvo Player:MIDI out 1", "Tarvo Player:MIDI out 2"}));
  for (const auto& [ours, to] : {std::pair{"Tarvo Player:MIDI out 1", toA}, std::pair{"Tarvo Player:MIDI out 2", toB}})
    EXPECT_TRUE(RunUntil([&, ours = ours, to = to] { return sinkA.ConnectionsOf(ours) == std::vector{to.toStdString()}; }, 2s)) << ours;
}

TEST_F(JackMidiServer, AMessageLargerThanAPeriodCarriesIsRefusedAndOneThatFitsArrivesWhole) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  TJackRecorder sink;
  ASSERT_TRUE(sink.Ok()) << sink.Error();
  TMidiOutput out(tvp::midi::MakeSystemMidiSystem());
  ASSERT_TRUE(SelectPort(out, QString::fromStdString(sink.MidiInput())));
  ASSERT_TRUE(out.Open());
  const auto bulk = [](size_t size) {
    std::vector<uint8_t> sysex(size, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    return sysex;
  };
  // A bulk dump beyond a period's MIDI buffer (32 KB) cannot go as one
  // message: the send says so, and nothing of it leaves.
  const std::vector<uint8_t> tooLarge = bulk(40000), fits = bulk(16000);
  EXPECT_FALSE(out.PutLong(tooLarge.data(), tooLarge.size()));
  EXPECT_EQ(out.Error(), tvp::midi::kMidiErrTooLarge);
  // One that fits arrives whole, between the notes around it.
  EXPECT_TRUE(out.PutShort(0x90, 60, 100));
  EXPECT_TRUE(out.PutLong(fits.data(), fits.size()));
  EXPECT_TRUE(out.PutShort(0x80, 60, 0));
  std::vector<TJackMidiEvent> arrived;
  EXPECT_TRUE(RunUntil([&] { return (arrived = sink.MidiEvents()).size() >= 3; }, 5s));
  RunFor(100ms);
  arrived = sink.MidiEvents();
  ASSERT_EQ(arrived.size(), 3u);
  EXPECT_EQ(arrived[0].Bytes, (std::vector<uint8_t>{0x90, 60, 100}));
  EXPECT_EQ(arrived[1].Bytes, fits);
  EXPECT_EQ(arrived[2].Bytes, (std::vector<uint8_t>{0x80, 60, 0}));
}

// Another client holds each cycle up three times as long as a period lasts,
// so the server's clock falls behind the real time: every message still goes
// out in the cycle after its send, not when the server's clock gets there,
// and the last ones of a route that closes arrive.
TEST_F(JackMidiServer, AServerWhoseCyclesFallBehindTheRealTimeSendsEveryMessageInTheNextCycle) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  TJackRecorder sink;
  ASSERT_TRUE(sink.Ok()) << sink.Error();
  struct TSlowClient {
    jack_client_t* client = nullptr;
    TSlowClient() {
      client = jack_client_open(("tvp-slow-" + std::to_string(getpid())).c_str(), JackNoStartServer, nullptr);
      if (!client) return;
      jack_set_process_callback(
          client, [](jack_nframes_t, void*) {
            std::this_thread::sleep_for(8ms);
            return 0;
          },
          nullptr);
      jack_activate(client);
    }
    ~TSlowClient() {
      if (!client) return;
      jack_deactivate(client);
      jack_client_close(client);
    }
  } slow;
  ASSERT_NE(slow.client, nullptr);
  TMidiOutput out(tvp::midi::MakeSystemMidiSystem());
  ASSERT_TRUE(SelectPort(out, QString::fromStdString(sink.MidiInput())));
  ASSERT_TRUE(out.Open());
  RunFor(300ms);  // the server's clock well behind
  std::vector<int64_t> sentUs;
  for (uint8_t n = 0; n < 30; ++n) {
    EXPECT_TRUE(out.PutShort(0xB0, 1, n));
    sentUs.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    std::this_thread::sleep_for(20ms);
  }
  out.Close();
  std::vector<TJackMidiEvent> arrived;
  EXPECT_TRUE(RunUntil([&] { return (arrived = sink.MidiEvents()).size() >= sentUs.size(); }, 5s));
  ASSERT_EQ(arrived.size(), sentUs.size());
  for (size_t n = 0; n < arrived.size(); ++n) {
    EXPECT_EQ(arrived[n].Bytes, (std::vector<uint8_t>{0xB0, 1, static_cast<uint8_t>(n)}));
    EXPECT_LT(arrived[n].ReceivedUs - sentUs[n], 100000) << "message " << n << " arrived late";
  }
}
