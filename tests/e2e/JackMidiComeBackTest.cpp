// A MIDI song routed to another client's JACK MIDI input, around a server that
// goes away and runs again: the message of the loss says that the next Play or
// load takes the route up; once the server is back, that Play or load (or a
// driver reload, which keeps the song) sends through it again under the
// program's port name, connected as before, and a stopped song goes on where
// it stood.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "playback/TVP_MidiPlayer.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"
#include "support/SongListFixtures.h"
#include "e2e/EndToEndRig.h"

using namespace tvp::test;
using namespace std::chrono_literals;

namespace {

enum class TReturn { Play, Load, Reload };
struct TMidiComeBack {
  const char* Name;
  TReturn Way;
  bool German;
};
void PrintTo(const TMidiComeBack& way, std::ostream* out) { *out << way.Name; }

class JackMidiComeBack : public TEndToEndTest, public testing::WithParamInterface<TMidiComeBack> {};

size_t NotesIn(const std::vector<TJackMidiEvent>& events) {
  return static_cast<size_t>(
      std::count_if(events.begin(), events.end(), [](const TJackMidiEvent& e) { return (e.Bytes[0] & 0xF0) == 0x90; }));
}

// A note on every beat at 120 BPM.
QString BeatSong(const QString& dir, int beats) {
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  TSmfTrack& piano = song.AddTrack();
  for (int beat = 0; beat < beats; ++beat)
    piano.Note(static_cast<uint32_t>(beat) * 480, 0, static_cast<uint8_t>(60 + beat % 5), 100, 400);
  return WriteSongFile(dir, song.Bytes());
}

}  // namespace

TEST_P(JackMidiComeBack, AMidiSongSendsThroughTheServerThatRunsAgainUnderItsPortName) {
  const TMidiComeBack way = GetParam();
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  auto sink = std::make_unique<TJackRecorder>();
  ASSERT_TRUE(sink->Ok()) << sink->Error();
  const QString port = QString::fromStdString(sink->MidiInput());
  const QString dir = NewScratchDir();
  const QString list = dir + "/Show.lst";
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "001\tSong\t\t\t" + BeatSong(dir, 40),
                            "002\tNext\t\t\t" + BeatSong(dir, 8)}));
  file.close();
  StartProgram(QStringLiteral("MMEDeviceName=system (JACK)\nMidiOutputPort1=%1\nSongList1FileName=%2\nLang=%3")
                   .arg(port, list, way.German ? "de" : "en"));
  ASSERT_EQ(form->MidiRouting[0].OutputName, port);
  const std::string ours = "Tarvo Player:MIDI out 1";
  const auto load = [&](int entry) {
    form->SongList->SelectRow(entry);
    ASSERT_TRUE(form->LoadSelectedSong());
  };
  load(1);
  form->TS_PlayClick();
  ASSERT_EQ(MidiPlayer->State, stPlaying);
  ASSERT_TRUE(RunUntil([&] { return NotesIn(sink->MidiEvents()) >= 4; }, 10s)) << "the song did not arrive";
  EXPECT_EQ(sink->ConnectionsOf(ours), std::vector<std::string>{port.toStdString()});

  // The server dies: the song stops with the message that names the route and
  // tells what takes it up again, with no word of a menu command.
  server.Kill();
  ASSERT_TRUE(RunUntil([&] { return !messages.Shown.empty(); }, 5s)) << "the song went on without its route";
  const QString lost = messages.Shown.front().Text;
  const QStringList lines = lost.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 2) << lost.toStdString();
  if (way.German) {
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("Die MIDI-Route \"MIDI-Ausgang 1\" (Port \"%1\") ist weggefallen").arg(port)));
    EXPECT_TRUE(lines[0].endsWith("daher wurde der Song gestoppt.")) << lost.toStdString();
    EXPECT_EQ(lines[1],
              "Sobald der Server wieder da ist, nimmt das nächste Abspielen oder Laden die Route wieder auf.");
  } else {
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("The MIDI route \"MIDI output 1\" (port \"%1\") has gone away").arg(port)));
    EXPECT_TRUE(lines[0].endsWith("so the song was stopped.")) << lost.toStdString();
    EXPECT_EQ(lines[1], "Once the server is back, the next Play or Load takes the route up again.");
  }
  ASSERT_EQ(MidiPlayer->State, stStopped);
  const int stoppedAt = MidiPlayer->TimePosition;
  EXPECT_GE(stoppedAt, 1500);

  // It runs again; its clients come back, the program is not told.
  StartServerWithSink(server, sink);
  if (HasFatalFailure()) return;
  ASSERT_EQ(QString::fromStdString(sink->MidiInput()), port);
  messages.Shown.clear();
  switch (way.Way) {
    case TReturn::Play: break;
    case TReturn::Load: load(2); break;
    case TReturn::Reload:
      ASSERT_TRUE(ReloadDrivers());
      ASSERT_TRUE(form->MidiFileLoaded);
      EXPECT_EQ(MidiPlayer->TimePosition, stoppedAt);
      break;
  }
  form->TS_PlayClick();
  ASSERT_EQ(MidiPlayer->State, stPlaying) << (messages.Shown.empty() ? "" : messages.Shown.front().Text.toStdString());
  EXPECT_TRUE(RunUntil([&] { return NotesIn(sink->MidiEvents()) >= 3; }, 10s)) << "the song did not arrive again";
  EXPECT_EQ(sink->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE), std::vector<std::string>{ours});
  EXPECT_EQ(sink->ConnectionsOf(ours), std::vector<std::string>{port.toStdString()});
  // A song that was stopped goes on where it stood.
  if (way.Way != TReturn::Load) {
    EXPECT_GE(MidiPlayer->TimePosition, stoppedAt + 500);
  }
  form->TS_StopClick();
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, JackMidiComeBack,
                         testing::Values(TMidiComeBack{"ThenPlay", TReturn::Play, false},
                                         TMidiComeBack{"InGermanThenTheNextLoaded", TReturn::Load, true},
                                         TMidiComeBack{"ThenReload", TReturn::Reload, false}),
                         [](const testing::TestParamInfo<TMidiComeBack>& p) { return std::string(p.param.Name); });
