// Quitting and reloading the drivers on a JACK server, over and over: the
// MIDI routes' ports go from their own closing thread while the audio output
// goes from the main thread, on the one client of the program. No round may
// hang in libjack; a watchdog ends the test program when one does, so that the
// suite never waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include "platform/audio/AudioDevices.h"
#include "platform/sound/JackClient.h"
#include "platform/sound/SoundMessages.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"
#include "support/SongListFixtures.h"
#include "e2e/EndToEndRig.h"

using namespace tvp::test;
using namespace std::chrono_literals;

namespace {

// Ends the test program when it is not let go within `limit`: a thread stuck
// in libjack cannot be stopped otherwise.
class TWatchdog {
 public:
  TWatchdog(std::chrono::seconds limit, const char* what) : what_(what) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
        std::fprintf(stderr, "%s did not end within %lld s: a request on the JACK client hangs\n", what_,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~TWatchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  const char* what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

class JackQuit : public TEndToEndTest {};
class JackQuitProgram : public TJackEndToEndTest {};

std::string LibraryMessages() {
  std::string text;
  for (const std::string& line : tvp::sound::RecentSoundLibraryMessages()) text += line + "\n";
  return text;
}

}  // namespace

// The outputs themselves, as quitting closes them: the MIDI route first (its
// port goes once its last messages are out), then the audio output, with the
// small gaps that a window's destruction leaves between them. The ports go
// while the client is out of the server's cycles, as at quitting.
TEST_F(JackQuit, ClosingTheMidiRoutesAndTheAudioOutputAtOnceNeverHangs) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  TJackRecorder sink;
  ASSERT_TRUE(sink.Ok()) << sink.Error();
  const QString port = QString::fromStdString(sink.MidiInput());
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  std::unique_ptr<tvp::audio::TDeviceBackend> backend = tvp::audio::MakeJackBackend();
  ASSERT_FALSE(backend->Enumerate().empty());
  std::mt19937 random(29);
  int rounds = 0;
  {
    const tvp::sound::TJackTeardown teardown;
    const TWatchdog watchdog(30s, "closing the outputs");
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (; rounds < 400 && (rounds < 20 || std::chrono::steady_clock::now() < until); ++rounds) {
      tvp::audio::TOutputInfo info;
      int error = 0;
      std::unique_ptr<tvp::audio::TOutput> audio = backend->Open(0, TJackServer::kRate, info, error);
      ASSERT_NE(audio, nullptr) << "round " << rounds << ": error " << error << "\n" << LibraryMessages();
      TMidiOutput midiOut(system);
      ASSERT_TRUE(SelectPort(midiOut, port)) << rounds;
      ASSERT_TRUE(midiOut.Open()) << rounds;
      EXPECT_TRUE(midiOut.PutShort(0xB0, 123, 0));
      midiOut.Close();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
      audio.reset();
    }
  }
  // Nothing of ours is left on the server once the last port has gone.
  EXPECT_TRUE(RunUntil([&] { return sink.PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  EXPECT_TRUE(sink.PortsOf("Tarvo Player", JACK_DEFAULT_AUDIO_TYPE).empty());
}

// A driver reload keeps the audio output while a MIDI route goes: the client
// leaves the cycles for the port's removal and joins them again for the audio
// output, whose connections (the device's and a patch's) hold; it leaves them
// when the audio output closes too.
TEST_F(JackQuit, APortRemovedInATeardownLeavesTheOtherPortsConnectedAndInTheCycles) {
  TJackServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  TJackRecorder sink;
  ASSERT_TRUE(sink.Ok()) << sink.Error();
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  std::unique_ptr<tvp::audio::TDeviceBackend> backend = tvp::audio::MakeJackBackend();
  ASSERT_FALSE(backend->Enumerate().empty());
  tvp::audio::TOutputInfo info;
  int error = 0;
  std::unique_ptr<tvp::audio::TOutput> audio = backend->Open(0, TJackServer::kRate, info, error);
  ASSERT_NE(audio, nullptr) << error << "\n" << LibraryMessages();
  ASSERT_EQ(sink.ConnectAudioFrom("Tarvo Player"), 2);
  const std::vector<std::string> left = sink.ConnectionsOf("Tarvo Player:out_1");
  const std::vector<std::string> right = sink.ConnectionsOf("Tarvo Player:out_2");
  ASSERT_EQ(left.size(), 2u);
  ASSERT_EQ(right.size(), 2u);
  const TWatchdog watchdog(30s, "the teardown");
  const tvp::sound::TJackTeardown teardown;
  {
    TMidiOutput midiOut(system);
    ASSERT_TRUE(SelectPort(midiOut, QString::fromStdString(sink.MidiInput())) && midiOut.Open());
    EXPECT_TRUE(midiOut.PutShort(0xB0, 123, 0));
  }
  ASSERT_TRUE(RunUntil([&] { return sink.PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  const std::shared_ptr<tvp::sound::TJackClient> client = tvp::sound::TJackClient::Opened();
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->Active());
  EXPECT_TRUE(RunUntil([&] { return sink.ConnectionsOf("Tarvo Player:out_1") == left; }, 2s));
  EXPECT_TRUE(RunUntil([&] { return sink.ConnectionsOf("Tarvo Player:out_2") == right; }, 2s));
  EXPECT_FALSE(sink.MidiEvents().empty()) << "the route's last message was not sent";
  audio.reset();
  EXPECT_FALSE(client->Active());
  EXPECT_TRUE(sink.PortsOf("Tarvo Player", JACK_DEFAULT_AUDIO_TYPE).empty());
}

// The whole program on the JACK device with a JACK MIDI route: a song plays,
// the drivers are reloaded, the song plays again and the program quits while
// it plays, round after round.
TEST_F(JackQuitProgram, QuitAndDriverReloadWhileASongPlaysNeverHang) {
  const QString dir = NewScratchDir();
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 250000);
  TSmfTrack& notes = song.AddTrack();
  for (uint32_t n = 0; n < 64; ++n) notes.Note(n * 120, n % 4, static_cast<uint8_t>(48 + n % 24), 100, 100);
  const QString list = dir + "/Show.lst";
  QFile file(list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "001\tSong\t\t\t" + WriteSongFile(dir, song.Bytes())}));
  file.close();
  const QString port = QString::fromStdString(recorder->MidiInput());
  const QString settings =
      QStringLiteral("MMEDeviceName=system (JACK)\nMidiOutputPort1=%1\nSongList1FileName=%2").arg(port, list);
  const auto play = [&] {
    form->SongList->SelectRow(1);
    ASSERT_TRUE(form->LoadSelectedSong());
    form->TS_PlayClick();
    ASSERT_EQ(MidiPlayer->State, stPlaying);
  };
  int rounds = 0;
  {
    const TWatchdog watchdog(60s, "quitting and reloading");
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (; rounds < 8 && (rounds < 2 || std::chrono::steady_clock::now() < until); ++rounds) {
      StartProgram(settings);
      ASSERT_TRUE(AudioPlayer->BASSIsOK) << rounds;
      ASSERT_TRUE(form->MidiRouting[0].OutputComp && form->MidiRouting[0].OutputComp->IsOpen()) << rounds;
      play();
      RunFor(std::chrono::milliseconds(50 + 40 * rounds));
      ASSERT_TRUE(ReloadDrivers());
      ASSERT_TRUE(AudioPlayer->BASSIsOK) << rounds;
      if (!form->MidiFileLoaded) play();
      form->TS_PlayClick();
      RunFor(std::chrono::milliseconds(20 + 30 * rounds));
      form.reset();
    }
  }
  EXPECT_TRUE(RunUntil([&] { return recorder->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  EXPECT_TRUE(recorder->PortsOf("Tarvo Player", JACK_DEFAULT_AUDIO_TYPE).empty());
  EXPECT_FALSE(recorder->MidiEvents().empty()) << "the song was not heard";
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}
