// Quitting, reloading the drivers and the options' OK on a JACK server, over
// and over: the MIDI routes' ports go from their own closing thread while the
// audio output goes from the main thread, on the one client of the program.
// Every port is registered and removed while the client is out of the
// server's cycles (the client's requests are watched for it), and what plays
// on the other ports meanwhile arrives whole. No round may hang in libjack; a
// watchdog ends the test program when one does, so that the suite never waits
// for it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <unistd.h>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioLib.h"
#include "platform/sound/JackClient.h"
#include "platform/sound/SoundMessages.h"
#include "app/TVP_Options.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"
#include "support/SongListFixtures.h"
#include "support/WavWriter.h"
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

// A server of the test's own with a recording client on it.
class JackQuit : public TEndToEndTest {
 protected:
  void SetUp() override {
    TEndToEndTest::SetUp();
    ASSERT_TRUE(server.Start()) << server.Error();
    sink = std::make_unique<TJackRecorder>();
    ASSERT_TRUE(sink->Ok()) << sink->Error();
    input = QString::fromStdString(sink->MidiInput());
  }
  void TearDown() override {
    sink.reset();
    TEndToEndTest::TearDown();
  }
  TJackServer server;
  std::unique_ptr<TJackRecorder> sink;
  QString input;  // the sink's MIDI input
};
class JackQuitProgram : public TJackEndToEndTest {};

// The client's requests that change its ports, each with whether the client
// took part in the server's cycles as it made it.
class TRequestLog {
 public:
  TRequestLog() {
    tvp::sound::SetJackRequestWatchForTests([this](tvp::sound::TJackRequest request, bool inTheCycles) {
      std::lock_guard lock(mutex_);
      const bool portChange = request == tvp::sound::TJackRequest::RegisterPort ||
                              request == tvp::sound::TJackRequest::UnregisterPort;
      if (portChange) ++portChanges_;
      if (portChange && inTheCycles)
        inTheCycles_ += request == tvp::sound::TJackRequest::RegisterPort ? "registered " : "removed ";
      if (request == tvp::sound::TJackRequest::Activate && refuse_ > 0) {
        --refuse_;
        return -1;
      }
      return 0;
    });
  }
  ~TRequestLog() { tvp::sound::SetJackRequestWatchForTests(nullptr); }
  TRequestLog(const TRequestLog&) = delete;
  TRequestLog& operator=(const TRequestLog&) = delete;

  int PortChanges() const {
    std::lock_guard lock(mutex_);
    return portChanges_;
  }
  // The port changes made in the cycles ("registered removed ..."); empty when none.
  std::string InTheCycles() const {
    std::lock_guard lock(mutex_);
    return inTheCycles_;
  }
  // The next `n` activations fail as the server's refusal would.
  void RefuseActivations(int n) {
    std::lock_guard lock(mutex_);
    refuse_ = n;
  }

 private:
  mutable std::mutex mutex_;
  int portChanges_ = 0;
  int refuse_ = 0;
  std::string inTheCycles_;
};

// A song list of these entries in `dir`; its path.
QString WriteList(const QString& dir, const QStringList& entries) {
  const QString list = dir + "/Show.lst";
  QFile file(list);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(ListFileBytes(QStringList{"YUVO_Format_4.0", "SongListElements=100"} + entries));
  return list;
}

// A MIDI song of `notes` short notes, four a beat at 240 BPM, in `dir`.
QString WriteNotes(const QString& dir, uint32_t notes) {
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 250000);
  TSmfTrack& track = song.AddTrack();
  for (uint32_t n = 0; n < notes; ++n) track.Note(n * 120, n % 4, static_cast<uint8_t>(48 + n % 24), 100, 100);
  return WriteSongFile(dir, song.Bytes());
}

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
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  std::unique_ptr<tvp::audio::TDeviceBackend> backend = tvp::audio::MakeJackBackend();
  ASSERT_FALSE(backend->Enumerate().empty());
  std::mt19937 random(29);
  int rounds = 0;
  {
    const TWatchdog watchdog(30s, "closing the outputs");
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (; rounds < 400 && (rounds < 20 || std::chrono::steady_clock::now() < until); ++rounds) {
      tvp::audio::TOutputInfo info;
      int error = 0;
      std::unique_ptr<tvp::audio::TOutput> audio = backend->Open(0, TJackServer::kRate, info, error);
      ASSERT_NE(audio, nullptr) << "round " << rounds << ": error " << error << "\n" << LibraryMessages();
      TMidiOutput midiOut(system);
      ASSERT_TRUE(SelectPort(midiOut, input)) << rounds;
      ASSERT_TRUE(midiOut.Open()) << rounds;
      EXPECT_TRUE(midiOut.PutShort(0xB0, 123, 0));
      midiOut.Close();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
      audio.reset();
    }
  }
  // Nothing of ours is left on the server once the last port has gone.
  EXPECT_TRUE(RunUntil([&] { return sink->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  EXPECT_TRUE(sink->PortsOf("Tarvo Player", JACK_DEFAULT_AUDIO_TYPE).empty());
}

// A driver reload keeps the audio output while a MIDI route goes: the client
// leaves the cycles for the port's removal and joins them again for the audio
// output, whose connections (the device's and a patch's) hold; it leaves them
// when the audio output closes too.
TEST_F(JackQuit, APortRemovedInATeardownLeavesTheOtherPortsConnectedAndInTheCycles) {
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  std::unique_ptr<tvp::audio::TDeviceBackend> backend = tvp::audio::MakeJackBackend();
  ASSERT_FALSE(backend->Enumerate().empty());
  tvp::audio::TOutputInfo info;
  int error = 0;
  std::unique_ptr<tvp::audio::TOutput> audio = backend->Open(0, TJackServer::kRate, info, error);
  ASSERT_NE(audio, nullptr) << error << "\n" << LibraryMessages();
  ASSERT_EQ(sink->ConnectAudioFrom("Tarvo Player"), 2);
  // A connection shows from the server's next cycle on.
  ASSERT_TRUE(RunUntil([&] { return sink->ConnectionsOf("Tarvo Player:out_1").size() == 2; }, 2s));
  ASSERT_TRUE(RunUntil([&] { return sink->ConnectionsOf("Tarvo Player:out_2").size() == 2; }, 2s));
  const std::vector<std::string> left = sink->ConnectionsOf("Tarvo Player:out_1");
  const std::vector<std::string> right = sink->ConnectionsOf("Tarvo Player:out_2");
  const TWatchdog watchdog(30s, "the teardown");
  {
    TMidiOutput midiOut(system);
    ASSERT_TRUE(SelectPort(midiOut, input) && midiOut.Open());
    EXPECT_TRUE(midiOut.PutShort(0xB0, 123, 0));
  }
  ASSERT_TRUE(RunUntil([&] { return sink->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  const std::shared_ptr<tvp::sound::TJackClient> client = tvp::sound::TJackClient::Opened();
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->Active());
  EXPECT_TRUE(RunUntil([&] { return sink->ConnectionsOf("Tarvo Player:out_1") == left; }, 2s));
  EXPECT_TRUE(RunUntil([&] { return sink->ConnectionsOf("Tarvo Player:out_2") == right; }, 2s));
  EXPECT_FALSE(sink->MidiEvents().empty()) << "the route's last message was not sent";
  audio.reset();
  EXPECT_FALSE(client->Active());
  EXPECT_TRUE(sink->PortsOf("Tarvo Player", JACK_DEFAULT_AUDIO_TYPE).empty());
}

// A part whose cycle never ends (a hang in the server's thread): leaving the
// cycles reports it and goes on, as libjack ends the process thread wherever
// it stands, so that quitting never hangs on it.
TEST_F(JackQuit, ACycleThatNeverEndsIsReportedAndTheClientLeavesTheCyclesAllTheSame) {
  const std::shared_ptr<tvp::sound::TJackClient> client = tvp::sound::TJackClient::Connect();
  ASSERT_NE(client, nullptr);
  struct THanging : tvp::sound::TJackPart {
    std::atomic<bool> entered{false};
    void Process(jack_nframes_t) override {
      entered = true;
      for (;;) std::this_thread::sleep_for(1ms);
    }
  } part;
  ASSERT_TRUE(client->Join(&part));
  ASSERT_TRUE(RunUntil([&] { return part.entered.load(); }, 2s));
  const TWatchdog watchdog(30s, "leaving the cycles");
  const auto start = std::chrono::steady_clock::now();
  client->Leave(&part);
  EXPECT_LT(std::chrono::steady_clock::now() - start, tvp::sound::TJackClient::kCallbackLimit + 5s);
  EXPECT_FALSE(client->Active());
  EXPECT_NE(LibraryMessages().find("a cycle of the JACK client did not end within"), std::string::npos)
      << LibraryMessages();
}

// The audio output and the MIDI routes opened and closed in every order that
// quitting, a driver reload and the options' OK take: every port is
// registered and removed while the client is out of the server's cycles, and
// the ports that stay keep their connections and run in the cycles.
TEST_F(JackQuit, PortsAreRegisteredAndRemovedOnlyWhileTheClientIsOutOfTheCycles) {
  enum TStep { OpenAudio, CloseAudio, OpenMidi1, CloseMidi1, OpenMidi2, CloseMidi2 };
  const struct {
    const char* name;
    std::vector<TStep> steps;
  } sequences[] = {
      {"audio, then a route", {OpenAudio, OpenMidi1, CloseMidi1, CloseAudio}},
      {"a route, then audio", {OpenMidi1, OpenAudio, CloseAudio, CloseMidi1}},
      {"two routes beside audio", {OpenAudio, OpenMidi1, OpenMidi2, CloseMidi1, CloseAudio, CloseMidi2}},
      {"audio again beside a route", {OpenMidi1, OpenAudio, CloseAudio, OpenAudio, CloseMidi1, CloseAudio}},
  };
  const TWatchdog watchdog(60s, "opening and closing the outputs");
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    const TRequestLog log;
    const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
    std::unique_ptr<tvp::audio::TDeviceBackend> backend = tvp::audio::MakeJackBackend();
    ASSERT_FALSE(backend->Enumerate().empty());
    std::unique_ptr<tvp::audio::TOutput> audio;
    std::unique_ptr<TMidiOutput> routes[2];
    const auto midiPorts = [&] { return sink->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).size(); };
    for (const TStep step : sequence.steps) {
      const size_t before = midiPorts();
      switch (step) {
        case OpenAudio: {
          tvp::audio::TOutputInfo info;
          int error = 0;
          audio = backend->Open(0, TJackServer::kRate, info, error);
          ASSERT_NE(audio, nullptr) << error << "\n" << LibraryMessages();
          break;
        }
        case CloseAudio: audio.reset(); break;
        case OpenMidi1:
        case OpenMidi2: {
          auto& route = routes[step == OpenMidi1 ? 0 : 1];
          route = std::make_unique<TMidiOutput>(system);
          ASSERT_TRUE(SelectPort(*route, input) && route->Open());
          EXPECT_TRUE(route->PutShort(0xB0, 123, 0));
          break;
        }
        case CloseMidi1:
        case CloseMidi2:
          routes[step == CloseMidi1 ? 0 : 1].reset();
          // The port goes from its own thread once its last message is out.
          ASSERT_TRUE(RunUntil([&] { return midiPorts() == before - 1; }, 5s));
          break;
      }
      // What stays is connected and runs in the cycles.
      if (audio) {
        EXPECT_TRUE(RunUntil([&] { return sink->ConnectionsOf("Tarvo Player:out_1").size() == 1; }, 2s)) << step;
      }
      for (const auto& route : routes) {
        if (route) {
          EXPECT_TRUE(route->PutShort(0xB0, 121, 0)) << step;
        }
      }
      const std::shared_ptr<tvp::sound::TJackClient> client = tvp::sound::TJackClient::Opened();
      ASSERT_NE(client, nullptr);
      EXPECT_EQ(client->Active(), audio || routes[0] || routes[1]) << step;
    }
    EXPECT_GT(log.PortChanges(), 0);
    EXPECT_EQ(log.InTheCycles(), "");
  }
}

namespace {

// A ramp on both channels that climbs by kRampStep a frame and starts again
// every kRampFrames: at the sink, each frame is the one before it plus a step,
// so a period heard twice shows as a step back.
constexpr int kRampFrames = 24000;
constexpr float kRampStep = 0.5f / kRampFrames;
DWORD Ramp(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* frame = static_cast<int64_t*>(user);
  auto* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / (2 * sizeof(float)); ++i, ++*frame)
    out[2 * i] = out[2 * i + 1] = 0.05f + static_cast<float>(*frame % kRampFrames) * kRampStep;
  return length;
}

// Where the sound neither climbs on by a step nor starts the ramp again: the
// sample indexes, at most a few. Next to a silence the client fades the sound
// out and in, a cycle each: those samples are passed over, and across them and
// the silence the ramp goes on by a frame for every sample that sounded, so
// that a period heard twice or lost shows there too.
std::vector<size_t> RampBreaks(const std::vector<float>& sound) {
  const auto period = static_cast<size_t>(TJackServer::kPeriod);
  std::vector<bool> faded(sound.size());
  for (size_t i = 0; i < sound.size(); ++i)
    if (sound[i] == 0.0f)
      for (size_t j = i > period ? i - period : 0; j <= i + period && j < sound.size(); ++j) faded[j] = true;
  const auto frameOf = [](float v) { return std::lround((v - 0.05f) / kRampStep); };
  std::vector<size_t> breaks;
  size_t last = sound.size();  // the last sample looked at
  long sounded = 0;            // the samples that sounded since
  for (size_t i = 0; i < sound.size() && breaks.size() < 5; ++i) {
    if (sound[i] != 0.0f) ++sounded;
    if (faded[i]) continue;
    if (last < sound.size() && ((frameOf(sound[i]) - frameOf(sound[last]) - sounded) % kRampFrames + kRampFrames) % kRampFrames != 0)
      breaks.push_back(i);
    last = i;
    sounded = 0;
  }
  return breaks;
}

// Whether a tenth of a second of sound has reached the sink.
bool HeardSound(TJackRecorder& sink) {
  const std::vector<float> left = sink.Sound().Left;
  return std::count_if(left.begin(), left.end(), [](float v) { return std::abs(v) > 0.05f; }) >= TJackServer::kRate / 10;
}

}  // namespace

// A MIDI route streams numbered messages and the audio output plays a ramp
// while another route's port is registered and removed, over and over: the
// client leaves the cycles for each change and joins them again with its
// connections as they were before any part runs, so every message arrives
// once and in order, and the cycles in between carry silence, never a period
// heard twice or a message sent again.
TEST_F(JackQuit, WhatPlaysWhileAnotherPortChangesArrivesWholeOnceAndInOrder) {
  tvp::audio::SetDeviceBackend(tvp::audio::MakeJackBackend());
  ASSERT_TRUE(BASS_Init(1, TJackServer::kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  int64_t rampFrame = 0;
  const HSTREAM ramp = BASS_StreamCreate(TJackServer::kRate, 2, BASS_SAMPLE_FLOAT, Ramp, &rampFrame);
  ASSERT_NE(ramp, 0u);
  ASSERT_EQ(sink->ConnectAudioFrom("Tarvo Player"), 2);
  ASSERT_TRUE(BASS_ChannelPlay(ramp, true));
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  TMidiOutput stream(system);
  ASSERT_TRUE(SelectPort(stream, input) && stream.Open());
  std::this_thread::sleep_for(100ms);
  sink->Clear();

  const TWatchdog watchdog(60s, "the port changes");
  std::atomic<bool> stop{false};
  std::vector<int> sent;
  struct TJoined {  // the sender ends with the test, whatever fails
    std::thread thread;
    std::atomic<bool>& stop;
    ~TJoined() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } sender{std::thread([&] {
    for (int n = 0; !stop && n < 16384 * 16; ++n) {
      if (stream.PutShort(static_cast<uint8_t>(0xA0 | n >> 14), static_cast<uint8_t>(n >> 7 & 127),
                          static_cast<uint8_t>(n & 127)))
        sent.push_back(n);
      std::this_thread::sleep_for(300us);
    }
  }), stop};
  for (int change = 0; change < 6; ++change) {
    {
      TMidiOutput other(system);
      ASSERT_TRUE(SelectPort(other, input) && other.Open()) << change;
      std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(RunUntil([&] { return sink->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).size() == 1; }, 5s));
    std::this_thread::sleep_for(30ms);
  }
  stop = true;
  sender.thread.join();
  std::this_thread::sleep_for(100ms);

  std::vector<int> heard;
  for (const TJackMidiEvent& e : sink->MidiEvents())
    if (e.Bytes.size() == 3 && (e.Bytes[0] & 0xF0) == 0xA0) heard.push_back((e.Bytes[0] & 15) << 14 | e.Bytes[1] << 7 | e.Bytes[2]);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(heard.size(), sent.size());
  const auto differs = std::mismatch(sent.begin(), sent.end(), heard.begin(), heard.end());
  EXPECT_TRUE(differs.first == sent.end() && differs.second == heard.end())
      << "message " << (differs.first - sent.begin()) << " of " << sent.size() << " was "
      << (differs.second == heard.end() ? -1 : *differs.second) << " at the sink";
  const TJackRecorder::TSound sound = sink->Sound();
  EXPECT_GT(sound.Left.size(), static_cast<size_t>(TJackServer::kRate / 2));
  for (const std::vector<float>* channel : {&sound.Left, &sound.Right}) {
    const std::vector<size_t> breaks = RampBreaks(*channel);
    EXPECT_TRUE(breaks.empty()) << "the sound broke at sample " << breaks.front() << " (" << (*channel)[breaks.front() - 1]
                                << " then " << (*channel)[breaks.front()] << ")";
  }
  BASS_StreamFree(ramp);
  BASS_Free();
}

namespace {

// A held level on both channels.
DWORD Level(HSTREAM, void* buffer, DWORD length, void*) {
  std::fill_n(static_cast<float*>(buffer), length / sizeof(float), 0.25f);
  return length;
}

}  // namespace

TEST_F(JackQuit, PortChangesOneRightAfterAnotherNeverStepTheSound) {
  // MIDI routes opened and closed one right after another, as the closing of
  // several routes at quitting does: the client leaves the cycles and joins
  // them again for each, and may leave again before a cycle has played. The
  // sound of a held level fades out and in around every hush and never steps.
  tvp::audio::SetDeviceBackend(tvp::audio::MakeJackBackend());
  ASSERT_TRUE(BASS_Init(1, TJackServer::kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM level = BASS_StreamCreate(TJackServer::kRate, 2, BASS_SAMPLE_FLOAT, Level, nullptr);
  ASSERT_NE(level, 0u);
  ASSERT_EQ(sink->ConnectAudioFrom("Tarvo Player"), 2);
  ASSERT_TRUE(BASS_ChannelPlay(level, true));
  ASSERT_TRUE(RunUntil([&] { const auto heard = sink->Sound(); return !heard.Left.empty() && heard.Left.back() != 0; }, 5s));
  sink->Clear();
  const std::shared_ptr<tvp::midi::TMidiSystem> system = tvp::midi::MakeSystemMidiSystem();
  const TWatchdog watchdog(60s, "the port changes");
  for (int round = 0; round < 8; ++round) {
    {
      std::vector<std::unique_ptr<TMidiOutput>> routes;
      for (int n = 0; n < 3; ++n) {
        routes.push_back(std::make_unique<TMidiOutput>(system));
        ASSERT_TRUE(SelectPort(*routes.back(), input) && routes.back()->Open()) << round;
      }
    }
    ASSERT_TRUE(RunUntil([&] { return sink->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  }
  std::this_thread::sleep_for(50ms);
  const TJackRecorder::TSound sound = sink->Sound();
  // A fade over a cycle of 128 frames moves the level by at most 0.006 a
  // frame; a step moves it by 0.25. Frames the server skipped are left out.
  const auto nextToASkip = [&](size_t i) {
    return std::any_of(sound.Skipped.begin(), sound.Skipped.end(),
                       [&](const TJackRecorder::TSound::TSkip& s) { return i >= s.At && i < s.At + s.Count + 1; });
  };
  size_t hushes = 0;
  for (const std::vector<float>* channel : {&sound.Left, &sound.Right})
    for (size_t i = 1; i < channel->size(); ++i) {
      if ((*channel)[i] == 0.0f && (*channel)[i - 1] != 0.0f) ++hushes;
      if (nextToASkip(i)) continue;
      ASSERT_LT(std::fabs((*channel)[i] - (*channel)[i - 1]), 0.02f)
          << "the sound stepped from " << (*channel)[i - 1] << " to " << (*channel)[i] << " at sample " << i;
    }
  EXPECT_GT(hushes, 0u) << "the port changes never left the cycles";
  BASS_StreamFree(level);
  BASS_Free();
}

// The whole program on the JACK device with a JACK MIDI route: a song plays,
// the drivers are reloaded, the song plays again and the program quits while
// it plays, round after round.
TEST_F(JackQuitProgram, QuitAndDriverReloadWhileASongPlaysNeverHang) {
  const QString dir = NewScratchDir();
  const QString list = WriteList(dir, {"001\tSong\t\t\t" + WriteNotes(dir, 64)});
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

// A performer's evening on JACK: a song plays, the drivers are reloaded while
// it stays loaded, the options move the MIDI route and the audio output to
// another client while it plays, and the program quits. Every port of the
// program is registered and removed while its client is out of the server's
// cycles, and the song is heard where its route leads.
TEST_F(JackQuitProgram, TheReloadTheOptionsAndQuittingChangePortsOnlyOutOfTheCycles) {
  TJackRecorder other("tvp-other-" + std::to_string(getpid()));
  ASSERT_TRUE(other.Ok()) << other.Error();
  const QString dir = NewScratchDir();
  const QString list = WriteList(dir, {"001\tSong\t\t\t" + WriteNotes(dir, 256)});
  const QString port = QString::fromStdString(recorder->MidiInput());
  const QString otherPort = QString::fromStdString(other.MidiInput());
  const QString otherDevice = QString::fromStdString(other.Name()) + " (JACK)";
  const TRequestLog log;
  const TWatchdog watchdog(60s, "the evening");
  StartProgram(QStringLiteral("MMEDeviceName=system (JACK)\nMidiOutputPort1=%1\nSongList1FileName=%2").arg(port, list));
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  const auto play = [&] {
    form->SongList->SelectRow(1);
    ASSERT_TRUE(form->LoadSelectedSong());
    form->TS_PlayClick();
    ASSERT_EQ(MidiPlayer->State, stPlaying);
  };
  play();
  RunFor(200ms);
  ASSERT_TRUE(ReloadDrivers());
  ASSERT_TRUE(form->MidiFileLoaded) << "the reload did not keep the song";
  form->TS_PlayClick();
  ASSERT_EQ(MidiPlayer->State, stPlaying);
  RunFor(200ms);
  EXPECT_FALSE(recorder->MidiEvents().empty()) << "the song was not heard";

  ApplyOptions(otherPort, otherDevice);
  EXPECT_EQ(form->MMEDeviceName, otherDevice);
  ASSERT_EQ(form->MidiRouting[0].OutputName, otherPort);
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  if (MidiPlayer->State != stPlaying) form->TS_PlayClick();
  EXPECT_TRUE(RunUntil([&] { return !other.MidiEvents().empty(); }, 2s)) << "the song was not heard on its new route";
  EXPECT_TRUE(RunUntil([&] { return other.ConnectionsOf("Tarvo Player:out_1").size() == 1; }, 2s));
  form.reset();

  EXPECT_TRUE(RunUntil([&] { return recorder->PortsOf("Tarvo Player", JACK_DEFAULT_MIDI_TYPE).empty(); }, 5s));
  EXPECT_TRUE(recorder->PortsOf("Tarvo Player", JACK_DEFAULT_AUDIO_TYPE).empty());
  EXPECT_GT(log.PortChanges(), 0);
  EXPECT_EQ(log.InTheCycles(), "");
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

// A port change while an audio song plays, and the server refuses the client
// its way back into the cycles: the output counts as lost, the song stops
// with the message of a server that went away, and the next Play takes the
// output up again under the client's name and plays on.
TEST_F(JackQuitProgram, AClientRefusedItsWayBackIntoTheCyclesIsALostOutputThatPlayTakesUp) {
  TJackRecorder other("tvp-other-" + std::to_string(getpid()));
  ASSERT_TRUE(other.Ok()) << other.Error();
  const QString dir = NewScratchDir();
  ASSERT_TRUE(WriteWav(dir + "/Tone.wav", Sine(20.0, 440, 0.3)));
  const QString list = WriteList(dir, {"001\tTone\t\t\t" + dir + "/Tone.wav"});
  const QString port = QString::fromStdString(recorder->MidiInput());
  StartProgram(QStringLiteral("MMEDeviceName=system (JACK)\nMidiOutputPort1=%1\nSongList1FileName=%2").arg(port, list));
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom("Tarvo Player") == 2; }, 5s));
  const auto heard = [&] { return HeardSound(*recorder); };
  form->SongList->SelectRow(1);
  ASSERT_TRUE(form->LoadSelectedSong());
  recorder->Clear();
  form->TS_PlayClick();
  ASSERT_TRUE(AudioPlayer->Playing);
  ASSERT_TRUE(RunUntil(heard, 5s)) << "the song was not heard";

  TRequestLog log;
  log.RefuseActivations(1);
  ApplyOptions(QString::fromStdString(other.MidiInput()));
  ASSERT_TRUE(RunUntil([&] { return !AudioPlayer->Playing; }, 5s)) << "the song went on without its sound";
  const auto lost = std::find_if(messages.Shown.begin(), messages.Shown.end(), [](const auto& m) {
    return m.Text.startsWith("The audio output \"system (JACK)\" has gone away");
  });
  ASSERT_NE(lost, messages.Shown.end()) << (messages.Shown.empty() ? std::string("no message") : messages.Shown.front().Text.toStdString());
  EXPECT_TRUE(lost->Text.contains("so the song was stopped"));
  EXPECT_TRUE(AudioPlayer->OutputLost());

  messages.Shown.clear();
  recorder->Clear();
  form->TS_PlayClick();
  ASSERT_TRUE(AudioPlayer->Playing);
  EXPECT_FALSE(AudioPlayer->OutputLost());
  EXPECT_EQ(recorder->PortsOf("Tarvo Player", JACK_DEFAULT_AUDIO_TYPE).size(), 2u);
  ASSERT_TRUE(RunUntil([&] { return recorder->ConnectAudioFrom("Tarvo Player") == 2; }, 5s));
  EXPECT_TRUE(RunUntil([&] { return HeardSound(*recorder); }, 5s)) << "the song was not heard after the take-up";
  form->TS_StopClick();
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}
