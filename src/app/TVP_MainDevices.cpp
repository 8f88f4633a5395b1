// Reloading the audio and MIDI drivers while the program runs, so that devices
// plugged in after start can be used, and the settings-file export and import.
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "app/TVP_Main.h"
#include "platform/FileReplace.h"
#include "platform/audio/AudioDevices.h"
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

QString CannotCreateText(bool german, const QString& path) {
  return (german ? QStringLiteral("Die Datei \"%1\" kann nicht erstellt werden.")
                 : QStringLiteral("Cannot create file \"%1\"."))
      .arg(path);
}

// The text of a settings file as the settings store writes it: its values
// stand under "[General]".
bool HoldsSettings(const QByteArray& bytes) {
  for (const QString& line : tvp::text::SplitLines(tvp::text::DecodeTextBytes(bytes)))
    if (line.trimmed().compare(QLatin1String("[General]"), Qt::CaseInsensitive) == 0) return true;
  return false;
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
  LoadedEntryId = 0;
}

void TMainForm::ClearSongDisplayAfterReload() {
  if (LoadedSongListRow > 0 && SongList->Row() == LoadedSongListRow) L_SongName->setText(SongUnloadedText(GermanLanguage));
  ClearLoadedRowMark();
  ClearSongDisplays();
  // The remaining time of no song stands empty after a reload.
  L_RemainingTime->setText(QString());
}

namespace {

// What a song's routes are bound to: the port names, the synthesizer's route
// as an empty name.
QStringList RouteOutputs(const TMainForm& f) {
  QStringList outputs;
  for (int r = 0; r < std::min(f.MidiRouteElements, 9); ++r) {
    const TMidiRouting& route = f.MidiRouting[static_cast<size_t>(r)];
    outputs << (route.VudovoSynth ? QString() : route.OutputName);
  }
  return outputs;
}

}  // namespace

void TMainForm::PM_ReloadAudioMidiDriversClick() {
  const auto wait = [this](int ms) {
    if (DeviceReloadWait)
      DeviceReloadWait(ms);
    else
      tvp::ui::Pause(ms);
  };
  // A song that plays stops; a stopped one keeps its place (Stop pressed
  // again would take it back to its start).
  const auto songLoaded = [this] { return MidiFileLoaded || MP3FileLoaded; };
  const bool playing = (MidiFileLoaded && MidiPlayer && MidiPlayer->State == stPlaying) ||
                       (MP3FileLoaded && AudioPlayer && AudioPlayer->Playing);
  if (playing || !songLoaded()) {
    try {
      TS_StopClick();
    } catch (...) {
    }
  }
  // A loaded song stays loaded where its devices are there again: the audio
  // library stays up on its output that runs (again), and a MIDI song keeps
  // its routes when the MIDI set-up binds them to the same ports once more.
  // (A device back at another rate is set up anew, without the audio song.)
  const bool keep = songLoaded() && TakeUpReturnedAudioOutput() && songLoaded();
  const QStringList routesBefore = RouteOutputs(*this);
  if (!keep) {
    if (MidiFileLoaded) {
      ClearMidiMemory();
      ClearSongDisplayAfterReload();
    }
    UnloadAudioSongForDevices();
    ShutDownAudioForReload();
  }
  if (MidiPlayer) {
    // The set-up below lists the ports afresh and opens new outputs; the old
    // ones close when their routes are replaced.
    MidiPlayer->MidiOutputDevList.clear();
    MidiPlayer->MidiOutputDevListElm = 0;
  }
  wait(200);
  if (MidiPlayer) MidiPlayer->SetupTimerTimer();
  // The routes that the set-up did not open again have closed before the
  // audio output opens.
  tvp::midi::FinishClosingPorts();
  if (keep) {
    // The MIDI song's tracks go to its routes by number: with other routes
    // now it would play on the wrong ports.
    if (MidiFileLoaded && RouteOutputs(*this) != routesBefore) {
      if (MidiPlayer) MidiPlayer->FreeSoundCanvasStream();
      ClearMidiMemory();
      ClearSongDisplayAfterReload();
    }
    // With no song left the audio is set up again as well.
    if (songLoaded()) return;
    ShutDownAudioForReload();
  }
  wait(200);
  if (AudioPlayer) {
    AudioSetupFinished = false;
    AudioPlayer->SetupTimer->SetEnabled(true);
    if (DeviceReloadTimer) DeviceReloadTimer->SetEnabled(true);
  }
}

void TMainForm::ShutDownAudioForReload() {
  if (!AudioPlayer) return;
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

QStringList TMainForm::ListedAudioDevices() const {
  QStringList now;
  BASS_DEVICEINFO info;
  for (DWORD n = 1; n <= 64 && BASS_GetDeviceInfo(n, &info); ++n)
    now << ((info.flags & BASS_DEVICE_ENABLED) ? QString::fromLocal8Bit(info.name) : QString());
  return now;
}

void TMainForm::NumberAudioDevices(const QStringList& now) {
  // The devices keep their places in the engine's list, under the numbers
  // that the list read now gives them.
  for (TAudioPlayer::TDeviceList& device : AudioPlayer->MMEDeviceList)
    if (const qsizetype at = now.indexOf(device.Name); at >= 0) device.DeviceID = static_cast<int>(at) + 1;
  if (const qsizetype at = now.indexOf(MMEDeviceName); at >= 0) AudioPlayer->MMEDeviceID = static_cast<int>(at) + 1;
}

bool TMainForm::TakeUpReturnedAudioOutput() {
  TAudioPlayer* audio = AudioPlayer;
  if (!audio || !audio->OutputLost()) return audio && audio->BASSIsOK;
  // A device that is back (a sound server that runs again) opens again under
  // the same names and connections, and the loaded song stays where it stood.
  const int reopened = tvp::audio::ReopenLostOutput();
  const QStringList now = ListedAudioDevices();
  NumberAudioDevices(now);
  if (reopened == BASS_OK) return true;
  if (MMEDeviceName.isEmpty() || !now.contains(MMEDeviceName)) return false;
  // Back, but not as it ran (another rate): the audio is set up again on it
  // as at start, without the song that played on it.
  UnloadAudioSongForDevices();
  // The synthesizer's streams go with the library and are made again on the
  // device that is set up.
  TMidiPlayer* player = MidiPlayer;
  if (player && player->SoundCanvasInUse && player->State == stPlaying) TS_StopClick();
  if (player) player->ReleaseSynthesizer();
  audio->FreeBass();
  audio->SetupTimerTimer();
  if (player && player->SoundCanvas) player->ReopenSoundCanvasStream();
  return audio->BASSIsOK && !audio->OutputLost();
}

void TMainForm::TakeUpReturnedDevices() {
  TakeUpReturnedAudioOutput();
  if (MidiPlayer) MidiPlayer->TakeUpLostRoutes();
}

void TMainForm::ReadDevicesForOptions() {
  TakeUpReturnedDevices();
  if (MidiPlayer) MidiPlayer->ReadOutputDevices();
}

void TMainForm::PM_ExportSettingsClick() {
  QByteArray settings;
  if (!IniFileName.isEmpty() && QFileInfo(IniFileName).isFile()) {
    QFile file(IniFileName);
    if (file.open(QIODevice::ReadOnly)) settings = file.readAll();
  }
  if (settings.trimmed().isEmpty()) {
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
  // The settings file as it is, so that an import gives it back byte for byte.
  if (!tvp::files::ReplaceFileContents(target, settings))
    tvp::ui::ShowMessage(CannotCreateText(GermanLanguage, target));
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
  QFile file(source);
  const QByteArray settings = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  if (!file.isOpen() || file.error() != QFileDevice::NoError) {
    tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.")
                                         : QStringLiteral("Cannot read file \"%1\"."))
                             .arg(source));
    return;
  }
  // Only a file of the program's settings replaces them: one picked by
  // mistake (a song list, say) would leave every setting at its default.
  if (!HoldsSettings(settings)) {
    tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Die Datei %1 enthält keine Einstellungen für den Tarvo Player.")
                                         : QStringLiteral("The file %1 holds no settings of the Tarvo Player."))
                             .arg(quoted));
    return;
  }
  if (IniFileName.isEmpty() || !tvp::files::ReplaceFileContents(IniFileName, settings)) {
    tvp::ui::ShowMessage(CannotCreateText(GermanLanguage, IniFileName));
    return;
  }
  JustImportedSettings = true;
  tvp::ui::ShowMessage(GermanLanguage
                           ? QStringLiteral("Bitte den Tarvo Player neu starten, damit die neuen Einstellungen "
                                            "geladen werden.")
                           : QStringLiteral("Please restart the Tarvo Player in order to load the new settings."));
}
