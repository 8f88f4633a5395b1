// A started program on recorded MIDI ports and fake audio devices, for the
// tests of the options dialog's device steps and the driver reload.
#pragma once

#include <QFile>
#include <QSettings>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "app/TVP_Status.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioLib.h"
#include "platform/midi/RecordingMidi.h"
#include "platform/ui/FileDialogs.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/TestEnv.h"

namespace tvp::test {

// Audio devices that each report their own rates and latency.
class TPerDeviceAudio : public tvp::audio::TDeviceBackend {
 public:
  explicit TPerDeviceAudio(std::vector<std::pair<tvp::audio::TDeviceDesc, tvp::audio::TOutputInfo>> devices)
      : devices_(std::move(devices)) {}
  std::vector<tvp::audio::TDeviceDesc> Enumerate() override {
    std::vector<tvp::audio::TDeviceDesc> list;
    for (const auto& d : devices_) list.push_back(d.first);
    return list;
  }
  std::unique_ptr<tvp::audio::TOutput> Open(int index, int, tvp::audio::TOutputInfo& info, int& error) override {
    const auto& device = devices_[static_cast<size_t>(index)];
    if (refused_.count(device.first.name)) {
      error = BASS_ERROR_DEVICE;
      return nullptr;
    }
    info = device.second;
    return tvp::audio::OpenSilentOutput(info.freq);
  }
  // The device stays listed but no longer opens (unplugged after start).
  void Refuse(const std::string& name) { refused_.insert(name); }

 private:
  std::vector<std::pair<tvp::audio::TDeviceDesc, tvp::audio::TOutputInfo>> devices_;
  std::set<std::string> refused_;
};

class TDeviceAppTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    SetSystemLanguageNameForTests([] { return QStringLiteral("english"); });
    previousDialogs_ = tvp::ui::SetFileDialogService(&dialogs);
  }
  void TearDown() override {
    TOptionsForm::ShowModalForTests = nullptr;
    form.reset();
    midiScope_.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    tvp::ui::SetFileDialogService(previousDialogs_);
    SetSystemLanguageNameForTests(nullptr);
    TAppTest::TearDown();
  }

  // Runs the whole start-up on these settings, MIDI ports and audio devices.
  void Start(const QString& ini, QStringList ports,
             std::vector<std::pair<tvp::audio::TDeviceDesc, tvp::audio::TOutputInfo>> devices = {
                 {{"Speakers", "alsa"}, {}}}) {
    auto audio = std::make_unique<TPerDeviceAudio>(std::move(devices));
    perDevice = audio.get();
    StartWith(ini, std::move(ports), std::move(audio));
  }
  // The same start-up on any audio device backend.
  void StartWith(const QString& ini, QStringList ports, std::unique_ptr<tvp::audio::TDeviceBackend> audio) {
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[General]\n" + ini + "\n").toUtf8());
    file.close();
    midi = std::make_shared<tvp::midi::TRecordingMidiSystem>(ports);
    midiScope_ = std::make_unique<tvp::midi::TScopedMidiSystem>(midi);
    tvp::audio::SetDeviceBackend(std::move(audio));
    form = std::make_unique<TMainForm>();
    StatusForm = new TStatusForm(form.get());
    // The program shows its window before the set-up stages run.
    if (ShowBeforeSetUp) form->show();
    for (int stage = 0; stage < 4; ++stage) form->SetupTimer->Fire();
    MixerForm->SetupTimer->Fire();
    ASSERT_TRUE(form->SettingsInitialized);
    d = OptionsForm;
  }

  // Opens the dialog and runs `step` while it is shown.
  void Open(const std::function<void(TOptionsForm&)>& step = [](TOptionsForm&) {}) {
    TOptionsForm::ShowModalForTests = step;
    form->PM_ShowSettingsClick();
  }
  void OpenAndOk(const std::function<void(TOptionsForm&)>& change = [](TOptionsForm&) {}) {
    Open([&](TOptionsForm& o) {
      change(o);
      o.Btn_CloseClick();
    });
  }

  QString Str(const QString& name) { return form->ReadStrFromUserRegistry(name, QStringLiteral("<none>")); }
  QStringList Texts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }
  QStringList RoutePorts() {
    QStringList ports;
    for (int i = 0; i < form->MidiRouteElements; ++i) ports << form->MidiRouting[static_cast<size_t>(i)].OutputName;
    return ports;
  }

  bool ShowBeforeSetUp = false;
  std::unique_ptr<TMainForm> form;
  TOptionsForm* d = nullptr;
  tvp::ui::TRecordingFileDialogs dialogs;
  std::shared_ptr<tvp::midi::TRecordingMidiSystem> midi;
  TPerDeviceAudio* perDevice = nullptr;  // the devices of Start

 private:
  std::unique_ptr<tvp::midi::TScopedMidiSystem> midiScope_;
  tvp::ui::TFileDialogService* previousDialogs_ = nullptr;
};

}  // namespace tvp::test
