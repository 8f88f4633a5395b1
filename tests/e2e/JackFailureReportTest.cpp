// Songs that cannot play as they were meant to, through a real JACK server:
// a MIDI song whose route went away with the server stops with a message and
// plays again once the server is back; a system-exclusive message larger than
// the port can carry is reported once while the rest of the song plays; and a
// MIDI file larger than the built-in synthesizer reads fails to load with its
// reason instead of playing as silence.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cmath>

#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "platform/audio/AudioMidiFile.h"
#include "support/MidiFixtures.h"
#include "support/SongListFixtures.h"
#include "support/WavWriter.h"
#include "e2e/EndToEndRig.h"

using namespace tvp::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kClient = "Tarvo Player";

// A song list of these entries (number, name, file) in the folder.
QString WriteList(const QString& dir, const QStringList& files) {
  QStringList lines = {"YUVO_Format_4.0", "SongListElements=100"};
  for (int n = 0; n < files.size(); ++n)
    lines << QStringLiteral("%1\tSong %2\t\t\t%3").arg(n + 1, 3, 10, QLatin1Char('0')).arg(n + 1).arg(files[n]);
  const QString list = dir + "/Show.lst";
  QFile file(list);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ListFileBytes(lines));
  return list;
}

// A piano note on every beat at 120 BPM, after `lead` ticks; `setUp` comes first.
TBytes BeatSong(int beats, uint32_t lead = 0, const std::function<void(TSmfTrack&)>& setUp = {}) {
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  TSmfTrack& piano = song.AddTrack();
  if (setUp) setUp(piano);
  piano.Program(0, 0, 0);
  for (int beat = 0; beat < beats; ++beat)
    piano.Note(lead + static_cast<uint32_t>(beat) * 480, 0, static_cast<uint8_t>(60 + beat % 5), 100, 400);
  return song.Bytes();
}

size_t NotesIn(const std::vector<TJackMidiEvent>& events) {
  return static_cast<size_t>(
      std::count_if(events.begin(), events.end(), [](const TJackMidiEvent& e) { return (e.Bytes[0] & 0xF0) == 0x90; }));
}

class JackFailureReport : public TEndToEndTest {
 protected:
  void SetUp() override {
    TEndToEndTest::SetUp();
    dir = NewScratchDir();
  }
  void Load(int entry) {
    form->SongList->SelectRow(entry);
    ASSERT_TRUE(form->LoadSelectedSong());
  }
  QString dir;
};

class JackFailureReportShared : public TJackEndToEndTest {
 protected:
  void SetUp() override {
    TJackEndToEndTest::SetUp();
    dir = NewScratchDir();
  }
  QString dir;
};

}  // namespace

TEST_F(JackFailureReport, AMidiSongStopsWithAMessageNamingItsRouteWhenTheServerGoesAndPlaysOnceItIsBack) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  auto sink = std::make_unique<TJackRecorder>();
  ASSERT_TRUE(sink->Ok()) << sink->Error();
  const QString port = QString::fromStdString(sink->MidiInput());
  const QString midiSong = WriteSongFile(dir, BeatSong(60));
  const QString audioSong = dir + "/Tone.wav";
  ASSERT_TRUE(WriteWav(audioSong, Sine(4.0, 440.0, 0.2)));
  StartProgram(QStringLiteral("MMEDeviceName=system (JACK)\nMidiOutputPort1=%1\nSongList1FileName=%2")
                   .arg(port, WriteList(dir, {midiSong, audioSong})));
  ASSERT_EQ(form->MidiRouting[0].OutputName, port);
  ASSERT_FALSE(form->MidiRouting[0].VudovoSynth);

  Load(1);
  form->TS_PlayClick();
  ASSERT_EQ(MidiPlayer->State, stPlaying);
  ASSERT_TRUE(RunUntil([&] { return NotesIn(sink->MidiEvents()) >= 3; }, 5s)) << "the song did not arrive";

  // The server dies: the song stops at once and the message names the route.
  server.Kill();
  ASSERT_TRUE(RunUntil([&] { return !messages.Shown.empty(); }, 5s)) << "the song went on without its route";
  ASSERT_EQ(messages.Shown.size(), 1u);
  const QString text = messages.Shown.front().Text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("The MIDI route \"MIDI output 1\" (port \"%1\") has gone away").arg(port)))
      << text.toStdString();
  EXPECT_TRUE(text.contains("so the song was stopped")) << text.toStdString();
  EXPECT_EQ(MidiPlayer->State, stStopped);
  EXPECT_FALSE(form->MidiDisplayTimer->Enabled());
  EXPECT_NE(form->TS_Play->FontColor(), 0xFFFF0000u) << "Play stays lit";
  const QString beat = form->L_SongPosition->text();
  RunFor(600ms);
  EXPECT_EQ(form->L_SongPosition->text(), beat) << "the beat counter runs on";

  // Play while the server is away: said so, and nothing starts.
  messages.Shown.clear();
  form->TS_PlayClick();
  EXPECT_EQ(MidiPlayer->State, stStopped);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown.front().Text.contains(QStringLiteral("(port \"%1\") has gone away").arg(port)));
  EXPECT_TRUE(messages.Shown.front().Text.contains("so nothing can be played"));
  // An audio song meanwhile says the same of its output.
  messages.Shown.clear();
  Load(2);
  form->TS_PlayClick();
  EXPECT_FALSE(AudioPlayer->Playing);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown.front().Text.startsWith("The audio output \"system (JACK)\" has gone away"));

  // The server back and the drivers reloaded: the MIDI song plays again.
  StartServerWithSink(server, sink);
  if (HasFatalFailure()) return;
  ASSERT_EQ(QString::fromStdString(sink->MidiInput()), port);
  messages.Shown.clear();
  ASSERT_TRUE(ReloadDrivers());
  // The audio song tried meanwhile stays loaded; the MIDI song is loaded again.
  ASSERT_TRUE(form->MP3FileLoaded) << "the reload unloaded the song";
  Load(1);
  form->TS_PlayClick();
  ASSERT_EQ(MidiPlayer->State, stPlaying);
  EXPECT_TRUE(RunUntil([&] { return NotesIn(sink->MidiEvents()) >= 3; }, 5s)) << "the song did not arrive again";
  form->TS_StopClick();
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

class JackBulkSysex : public JackFailureReportShared, public testing::WithParamInterface<bool> {};

TEST_P(JackBulkSysex, ABulkDumpThePortCannotCarryIsReportedOnceAndTheSongPlaysOn) {
  // Track 1 opens with a dump of 40,000 bytes (F0 included) and a small one.
  std::vector<uint8_t> dump(39999, 0x11), small(999, 0x22);
  dump.back() = small.back() = 0xF7;
  const QString file = WriteSongFile(dir, BeatSong(6, 480, [&](TSmfTrack& t) { t.Sysex(0, dump).Sysex(10, small); }));
  const QString port = QString::fromStdString(recorder->MidiInput());
  StartProgram(QStringLiteral("MidiOutputPort1=%1\nQuickStart=%2\nSongList1FileName=%3")
                   .arg(port)
                   .arg(GetParam() ? 1 : 0)
                   .arg(WriteList(dir, {file})));
  form->SongList->SelectRow(1);
  ASSERT_TRUE(form->LoadSelectedSong());
  for (int round = 0; round < 2; ++round) {
    form->TS_PlayClick();
    ASSERT_EQ(MidiPlayer->State, stPlaying) << round;
    RunUntil([&] { return NotesIn(recorder->MidiEvents()) >= 3u * (round + 1); }, 10s);
    form->TS_StopClick();
    form->TS_StopClick();  // back to the start
  }
  RunFor(100ms);

  // Once for the song, as an error that names the size and the route.
  ASSERT_EQ(messages.Shown.size(), 1u);
  const tvp::ui::TMessage& shown = messages.Shown.front();
  EXPECT_EQ(shown.Type, tvp::ui::TMsgDlgType::mtError);
  EXPECT_TRUE(shown.Text.contains(QStringLiteral("route \"MIDI output 1\" (port \"%1\")").arg(port)))
      << shown.Text.toStdString();
  EXPECT_TRUE(shown.Text.contains("40000 bytes")) << shown.Text.toStdString();
  // The small dump and the notes arrived; nothing of the large one did.
  const std::vector<TJackMidiEvent> arrived = recorder->MidiEvents();
  EXPECT_GE(NotesIn(arrived), 6u);
  std::vector<size_t> sysex;
  for (const TJackMidiEvent& e : arrived)
    if (e.Bytes[0] == 0xF0) sysex.push_back(e.Bytes.size());
  EXPECT_EQ(sysex, std::vector<size_t>(GetParam() ? 1 : 2, 1000u));
}

INSTANTIATE_TEST_SUITE_P(QuickStart, JackBulkSysex, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "On" : "Off"; });

TEST_F(JackFailureReportShared, AMidiFileTheSynthesizerCannotPlayFailsToLoadWithItsReason) {
  // A song; the same song padded with zeros after its last track to just
  // beyond the limit, which the readers check before they read; and one with
  // a time-code division of 112 frames a second, which the decoder reads as
  // ticks per quarter and the synthesizer refuses.
  const TBytes bytes = BeatSong(4);
  const QString good = WriteSongFile(dir, bytes);
  const QString large = dir + "/Large.mid";
  {
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    ASSERT_TRUE(file.resize(static_cast<qint64>(tvp::audio::kMaxSmfBytes) + 1));
  }
  TBytes odd = bytes;
  odd[12] = 0x90;
  odd[13] = 0x01;
  StartProgram(QStringLiteral("MMEDeviceName=system (JACK)\nSongList1FileName=%1")
                   .arg(WriteList(dir, {good, large, WriteSongFile(dir, odd)})));
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  ASSERT_TRUE(form->MidiRouting[0].VudovoSynth);
  ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom(kClient) == 2; }, 5s));
  const auto heard = [&] {
    const TJackRecorder::TSound sound = recorder->Sound();
    return std::any_of(sound.Left.begin(), sound.Left.end(), [](float s) { return std::fabs(s) > 1e-3f; });
  };

  struct TCase {
    int Entry;
    const char* Reason;  // empty: the song plays
  };
  for (const TCase& c : {TCase{1, ""}, TCase{2, "Error in midifile: file too large (33 MB, at most 32 MB)!"},
                         TCase{1, ""}, TCase{3, "The built-in synthesizer cannot read this midi file."}}) {
    SCOPED_TRACE(c.Entry);
    form->SongList->SelectRow(c.Entry);
    const bool loaded = form->LoadSelectedSong();
    RunFor(300ms);  // what the song before left in the buffer plays out
    recorder->Clear();
    form->TS_PlayClick();
    if (!*c.Reason) {
      EXPECT_TRUE(loaded);
      ASSERT_EQ(MidiPlayer->State, stPlaying);
      EXPECT_TRUE(RunUntil(heard, 5s)) << "the song was not heard";
      form->TS_StopClick();
      continue;
    }
    // The song does not load, and says why; Play then plays nothing.
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(form->MidiFileLoaded);
    EXPECT_EQ(form->L_SongName->text(), "ERROR loading midi file");
    const QStringList shown = form->LyricsViewer->Lines();
    EXPECT_TRUE(shown.join(' ').contains(c.Reason)) << shown.join('|').toStdString();
    EXPECT_EQ(MidiPlayer->State, stStopped);
    RunFor(500ms);
    EXPECT_FALSE(heard());
  }
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}
