// Reloading the audio and MIDI drivers while the program runs, so that devices
// plugged in after start can be used, and the settings-file export and import.
#include <QFileInfo>
#include <QThread>

#include "app/TVP_Main.h"
#include "platform/midi/SystemMidi.h"
#include "platform/ui/Pause.h"
#include "platform/text/TextFile.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

QString SongUnloadedText(bool german) {
  return german ? QStringLiteral("... Song entfernt") : QStringLiteral("... song unloaded");
}

}  // namespace

void TMainForm::ConnectDeviceCommands() {
  for (const char* item : {"PM_ReloadAudioMidiDrivers", "MMS_ReloadAudioMidiDrivers"})
    QObject::connect(MenuItem(QString::fromLatin1(item)), &QAction::triggered, this,
                     [this] { PM_ReloadAudioMidiDriversClick(); });
  for (const char* item : {"PM_ExportSettings", "MMS_ExportSettings"})
    QObject::connect(MenuItem(QString::fromLatin1(item)), &QAction::triggered, this,
                     [this] { PM_ExportSettingsClick(); });
  for (const char* item : {"PM_ImportSettings", "MMS_ImportSettings"})
    QObject::connect(MenuItem(QString::fromLatin1(item)), &QAction::triggered, this,
                     [this] { PM_ImportSettingsClick(); });
}

void TMainForm::CreateDeviceTimers() {
  DeviceReloadTimer = new TTimer(this, QStringLiteral("DeviceReloadTimer"), 100);
  DeviceReloadTimer->OnTimer = [this] { DeviceReloadTimerTimer(); };
}

void TMainForm::ClearLoadedRowMark() {
  if (LoadedSongListRow > 0 && LoadedSongListRow < SongList->RowCount())
    SongList->SetCells(0, LoadedSongListRow, SongList->Cells(0, LoadedSongListRow).left(EntryNumberWidth(MaxEntries)));
  LoadedSongListRow = 0;
  LoadedSongNumberStr.clear();
}

void TMainForm::ClearSongDisplayAfterReload() {
  if (LoadedSongListRow > 0 && SongList->Row() == LoadedSongListRow) L_SongName->setText(SongUnloadedText(GermanLanguage));
  ClearLoadedRowMark();
  ClearSongDisplays();
  // The remaining time of no song stands empty after a reload.
  L_RemainingTime->setText(QString());
}

void TMainForm::PM_ReloadAudioMidiDriversClick() {
  const auto wait = [this](int ms) {
    if (DeviceReloadWait)
      DeviceReloadWait(ms);
    else
      tvp::ui::Pause(ms);
  };
  try {
    TS_StopClick();
  } catch (...) {
  }
  if (MidiFileLoaded) {
    ClearMidiMemory();
    ClearSongDisplayAfterReload();
  }
  if (MidiPlayer) {
    // The set-up below lists the ports afresh and opens new outputs; the old
    // ones close when their routes are replaced.
    MidiPlayer->MidiOutputDevList.clear();
    MidiPlayer->MidiOutputDevListElm = 0;
  }
  UnloadAudioSongForDevices();
  if (AudioPlayer) {
    if (AudioPlayer->MMEMixerStreamHandle != 0) {
      BASS_ChannelStop(AudioPlayer->MMEMixerStreamHandle);
      BASS_StreamFree(AudioPlayer->MMEMixerStreamHandle);
      AudioPlayer->MMEMixerStreamHandle = 0;
    }
    // The synthesizer's streams go with the library; the audio set-up makes
    // them again.
    if (MidiPlayer) MidiPlayer->ReleaseSynthesizer();
    AudioPlayer->BASSIsOK = false;
    try {
      BASS_Free();
    } catch (...) {
    }
  }
  wait(200);
  if (MidiPlayer) MidiPlayer->SetupTimerTimer();
  // The routes that the set-up did not open again have closed before the
  // audio output opens.
  tvp::midi::FinishClosingPorts();
  wait(200);
  if (AudioPlayer) {
    AudioSetupFinished = false;
    AudioPlayer->SetupTimer->SetEnabled(true);
    if (DeviceReloadTimer) DeviceReloadTimer->SetEnabled(true);
  }
}

void TMainForm::DeviceReloadTimerTimer() {
  if (!AudioSetupFinished) return;
  DeviceReloadTimer->SetEnabled(false);
  // At start the synthesizer is the first output when the MIDI set-up runs;
  // the reload's MIDI set-up ran before it was back.
  if (!MidiPlayer || !MidiPlayer->SoundCanvas) return;
  MidiPlayer->MidiOutputDevList.clear();
  MidiPlayer->MidiOutputDevListElm = 0;
  MidiPlayer->AddSoftSynthDevice();
  MidiPlayer->SetupTimerTimer();
}

void TMainForm::UnloadAudioSongForDevices() {
  if (!MP3FileLoaded || !AudioPlayer) return;
  try {
    AudioPlayer->CloseFile();
  } catch (...) {
  }
  MP3FileLoaded = false;
  MP3FileName.clear();
  ClearSongDisplayAfterReload();
}

void TMainForm::StopForLostAudioOutput() {
  try {
    TS_StopClick();
  } catch (...) {
  }
  if (AudioPlayer) AudioPlayer->ShowOutputLost(true);
}

void TMainForm::ReadDevicesForOptions() {
  TAudioPlayer* audio = AudioPlayer;
  if (audio && audio->OutputLost()) {
    // The list read now shows whether the device is back (a sound server that
    // runs again); only then is the audio set up again on it, as at start.
    QStringList now;
    BASS_DEVICEINFO info;
    for (DWORD n = 1; n <= 64 && BASS_GetDeviceInfo(n, &info); ++n)
      now << ((info.flags & BASS_DEVICE_ENABLED) ? QString::fromLocal8Bit(info.name) : QString());
    const bool back = !MMEDeviceName.isEmpty() && now.contains(MMEDeviceName);
    if (!back) {
      // The devices keep their places in the engine's list, under the numbers
      // that the list read now gives them.
      for (TAudioPlayer::TDeviceList& device : audio->MMEDeviceList)
        if (const qsizetype at = now.indexOf(device.Name); at >= 0) device.DeviceID = static_cast<int>(at) + 1;
    } else {
      UnloadAudioSongForDevices();
      // The synthesizer's streams go with the library and are made again on
      // the device that is set up.
      TMidiPlayer* player = MidiPlayer;
      if (player && player->SoundCanvasInUse && player->State == stPlaying) TS_StopClick();
      if (player) player->ReleaseSynthesizer();
      audio->FreeBass();
      audio->SetupTimerTimer();
      if (player && player->SoundCanvas) player->ReopenSoundCanvasStream();
    }
  }
  if (MidiPlayer) MidiPlayer->ReadOutputDevices();
}

void TMainForm::PM_ExportSettingsClick() {
  if (IniFileName.isEmpty() || !QFileInfo::exists(IniFileName)) {
    tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Es gibt noch keine Einstellungen zum Speichern ...")
                                        : QStringLiteral("There are no settings to be saved yet ..."));
    return;
  }
  tvp::ui::TFileDialogRequest request;
  request.Save = true;
  request.FileName = GermanLanguage ? QStringLiteral("Tarvo-Player_Einstellungen.txt")
                                    : QStringLiteral("Tarvo-Player_Settings.txt");
  const QString target = tvp::ui::ExecuteFileDialog(request, this);
  if (target.isEmpty()) return;
  QStringList lines;
  if (!tvp::text::ReadTextLines(IniFileName, lines) || lines.isEmpty()) return;
  QString error;
  if (!tvp::text::WriteTextLines(target, lines, tvp::text::TTextEncoding::Windows1252, &error))
    tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Die Datei \"%1\" kann nicht erstellt werden.")
                                         : QStringLiteral("Cannot create file \"%1\"."))
                             .arg(target));
}

void TMainForm::PM_ImportSettingsClick() {
  tvp::ui::TFileDialogRequest request;
  request.FileName = QStringLiteral("Trackvane8_Settings.txt");
  const QString source = tvp::ui::ExecuteFileDialog(request, this);
  if (source.isEmpty()) return;
  const QString quoted = QLatin1Char('"') + QFileInfo(source).fileName() + QLatin1Char('"');
  const QString question = GermanLanguage ? QStringLiteral("Sollen die Einstellungen aus der Datei ") + quoted +
                                                QStringLiteral(" geladen werden?")
                                          : QStringLiteral("Load the settings from the file ") + quoted +
                                                QStringLiteral("?");
  if (!tvp::ui::AskYesNo(question, true)) return;
  QStringList lines;
  if (!tvp::text::ReadTextLines(source, lines)) {
    tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.")
                                         : QStringLiteral("Cannot read file \"%1\"."))
                             .arg(source));
    return;
  }
  if (IniFileName.isEmpty() || !tvp::text::WriteTextLines(IniFileName, lines)) {
    tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Die Datei \"%1\" kann nicht erstellt werden.")
                                         : QStringLiteral("Cannot create file \"%1\"."))
                             .arg(IniFileName));
    return;
  }
  JustImportedSettings = true;
  tvp::ui::ShowMessage(GermanLanguage
                           ? QStringLiteral("Bitte den Tarvo Player neu starten, damit die neuen Einstellungen "
                                            "geladen werden.")
                           : QStringLiteral("Please restart the Tarvo Player in order to load the new settings."));
}
