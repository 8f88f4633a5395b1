// The whole program started on the system's own MIDI ports and audio devices
// (no recording stand-ins), with the MIDI that it sends logged on the way.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "app/TVP_Status.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioLib.h"
#include "platform/midi/MidiOutput.h"
#include "platform/midi/SystemMidi.h"
#include "playback/TVP_Mixer.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/LoggingMidi.h"
#include "support/MachineTurn.h"
#include "support/TestEnv.h"

namespace tvp::test {

// Selects the MIDI port of that name; false when the list does not have it.
inline bool SelectPort(TMidiOutput& out, const QString& name) {
  const int ports = out.NumDevs();
  for (int d = 0; d < ports; ++d)
    if (out.SetDeviceID(d) && out.ProductName() == name) return true;
  return false;
}

class TEndToEndTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    LimitTestRunTime();
    // A test that starts a server of its own points the clients at it; the
    // next test finds the server it found.
    if (const char* name = std::getenv("JACK_DEFAULT_SERVER")) serverName_ = name;
    missedMark_ = tvp::audio::MissedOutputFrames();
    // Run by hand beside a busy machine, the program's render thread as it
    // runs where real-time scheduling is refused (servers likewise).
    if (WithoutRealtime()) tvp::audio::SetSchedulingRequestForTests([](pthread_t, int, const sched_param*) { return EPERM; });
  }
  void TearDown() override {
    ProgramKeptUp();
    form.reset();
    tvp::audio::SetSchedulingRequestForTests(nullptr);
    midiScope_.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    SetSystemLanguageNameForTests(nullptr);
    if (serverName_)
      setenv("JACK_DEFAULT_SERVER", serverName_->c_str(), 1);
    else
      unsetenv("JACK_DEFAULT_SERVER");
    TAppTest::TearDown();
  }

  // Runs the staged start-up on these settings.
  void StartProgram(const QString& ini) {
    SetSystemLanguageNameForTests([] { return QStringLiteral("english"); });
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[General]\n" + ini + "\n").toUtf8());
    file.close();
    midi = std::make_shared<TLoggingMidiSystem>(tvp::midi::MakeSystemMidiSystem());
    midiScope_ = std::make_unique<tvp::midi::TScopedMidiSystem>(midi);
    tvp::audio::SetDeviceBackend(nullptr);  // PortAudio
    form = std::make_unique<TMainForm>();
    StatusForm = new TStatusForm(form.get());
    for (int stage = 0; stage < 4; ++stage) form->SetupTimer->Fire();
    MixerForm->SetupTimer->Fire();
    ASSERT_TRUE(form->SettingsInitialized);
  }

  // Lets the program run (its timers and queued calls) until `done` or the time is up.
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static void RunFor(std::chrono::milliseconds time) { RunUntil([] { return false; }, time); }

  // Whether the program's output got every frame it asked for while a song
  // played, since the test began or the last look: else the program's own
  // render fell behind, and the test fails saying so and how its render
  // thread was scheduled. (Frames that the server skipped are the machine's:
  // no client was asked for them, and the recording lists them as skipped.)
  bool ProgramKeptUp() {
    const uint64_t now = tvp::audio::MissedOutputFrames(), missed = now - missedMark_;
    missedMark_ = now;
    const bool realtime = tvp::audio::RenderThreadRealtime();
    testing::Test::RecordProperty("render_thread", realtime ? "real-time" : "normal priority");
    EXPECT_EQ(missed, 0u) << "the program missed " << missed << " frames of its sound: its render thread (at "
                          << (realtime ? "real-time priority" : "normal priority, real-time scheduling refused")
                          << ") fell behind the output";
    return missed == 0;
  }

  // Starts `server` (again) with a new recording client `sink` on it; the
  // sink's old client goes first, so that it is not left on a dead server.
  static void StartServerWithSink(TJackServer& server, std::unique_ptr<TJackRecorder>& sink) {
    sink.reset();
    ASSERT_TRUE(server.Start()) << server.Error();
    sink = std::make_unique<TJackRecorder>();
    ASSERT_TRUE(sink->Ok()) << sink->Error();
  }
  // "Reload Audio/MIDI drivers" without its waits; true once the audio set-up has run.
  bool ReloadDrivers() {
    form->DeviceReloadWait = [](int) {};
    form->PM_ReloadAudioMidiDriversClick();
    return RunUntil([&] { return form->AudioSetupFinished && !form->DeviceReloadTimer->Enabled(); },
                    std::chrono::seconds(10));
  }

  // The options' OK with the first MIDI route moved to `port` and, unless
  // empty, the audio output to `device`.
  void ApplyOptions(const QString& port, const QString& device = QString()) {
    TOptionsForm::ShowModalForTests = [&](TOptionsForm& o) {
      o.UsedMidiPortsListBox->setCurrentRow(0);
      o.UsedMidiPortsListBoxClick();
      o.Btn_DontUseMidiClick();
      const QList<QListWidgetItem*> found = o.MidiPortListBox->findItems(port, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1);
      o.MidiPortListBox->setCurrentItem(found.front());
      o.MidiPortListBoxClick();
      o.Btn_UseMIDIClick();
      if (!device.isEmpty()) {
        ASSERT_GE(o.CB_AudioDevice->findText(device), 0);
        o.CB_AudioDevice->setCurrentIndex(o.CB_AudioDevice->findText(device));
      }
      o.Btn_CloseClick();
    };
    form->PM_ShowSettingsClick();
    TOptionsForm::ShowModalForTests = nullptr;
  }

  std::unique_ptr<TMainForm> form;
  std::shared_ptr<TLoggingMidiSystem> midi;

 private:
  std::unique_ptr<tvp::midi::TScopedMidiSystem> midiScope_;
  std::optional<std::string> serverName_;
  uint64_t missedMark_ = 0;
};

// The same on the test program's JACK server, with a recording client on it.
class TJackEndToEndTest : public TEndToEndTest {
 protected:
  void SetUp() override {
    TEndToEndTest::SetUp();
    ASSERT_NE(SharedJackServer(), nullptr);
    setenv("JACK_DEFAULT_SERVER", SharedJackServer()->Name().c_str(), 1);
    recorder = std::make_unique<TJackRecorder>();
    ASSERT_TRUE(recorder->Ok()) << recorder->Error() << "\n" << SharedJackServer()->Report();
  }
  void TearDown() override {
    TEndToEndTest::TearDown();
    recorder.reset();
  }
  std::unique_ptr<TJackRecorder> recorder;
};

}  // namespace tvp::test
