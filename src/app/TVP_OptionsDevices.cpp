// The options dialog's OK steps that act on devices: setting the audio library
// up again on another output device, and rebuilding the MIDI routes from the
// MIDI page.
#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "editor/TVP_Edit.h"
#include "platform/midi/MidiOutput.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_AudioPlayerRules.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

QString Lang(const TMainForm& f, const char* de, const char* en) { return QString::fromUtf8(f.GermanLanguage ? de : en); }

// The song-entry editor's box and label of a route name the route's output.
void ShowRouteInEditor(int route, const QString& port, const QString& name) {
  if (!EditForm || route < 1 || route > 9) return;
  const QString hint = name.isEmpty() ? port : port + QStringLiteral(" (") + name + QLatin1Char(')');
  EditForm->CB_MIDI[static_cast<size_t>(route)]->setToolTip(hint);
  EditForm->L_MIDI[static_cast<size_t>(route)]->setToolTip(hint);
}

}  // namespace

void TOptionsForm::SwitchAudioDevice(TMainForm& f) {
  if (!AudioPlayer || AudioPlayer->MMEDeviceList.empty()) return;
  const int index = CB_AudioDevice->currentIndex();
  if (index < 0 || CB_AudioDevice->currentText() == f.MMEDeviceName) return;
  TAudioPlayer& a = *AudioPlayer;

  // The audio song cannot stay open on a library that is set up again.
  if (f.MP3FileLoaded) {
    if (a.Playing) f.TS_StopClick();
    a.CloseFile();
    f.MP3FileLoaded = false;
    f.MP3FileName.clear();
  }
  // A song whose entry left the list is let go too, so that an undo gives the
  // entry back unmarked.
  if (f.LoadedSongListRow > 0 || f.LoadedEntryLeftList()) {
    f.ClearLoadedRowMark();
    f.LyricsViewer->ClearLines();
    f.LyricsViewer->setVisible(true);
    for (QSlider* bar : {f.TrackBar, f.TrackBar_Alt, f.TrackBar_Big}) bar->setValue(0);
    f.L_SongName->setText(Lang(f, "... Song entfernt", "... song unloaded"));
  }
  // The synthesizer's streams go with the library: a MIDI song that plays
  // through it stops first, and both streams are made again on the device
  // that the library runs on afterwards.
  TMidiPlayer* player = MidiPlayer;
  if (player && player->SoundCanvasInUse && player->State == stPlaying) f.TS_StopClick();
  if (player) player->ReleaseSynthesizer();
  try {
    BASS_Free();
  } catch (...) {
  }

  const int previousID = a.MMEDeviceID;
  QString step;
  try {
    step = QStringLiteral("MME_a");
    const QString chosen = CB_AudioDevice->currentText();
    step = QStringLiteral("Set MMEDeviceID from Index ") + QString::number(index);
    a.MMEDeviceID = a.MMEDeviceList.at(static_cast<size_t>(index)).DeviceID;
    step = QStringLiteral("\"BASS Init\" for device ") + QString::number(a.MMEDeviceID);
    a.BASSIsOK = BASS_Init(a.MMEDeviceID, 44100, 0, &f, nullptr);
    if (a.BASSIsOK) {
      // The name is kept only for a device that runs.
      f.MMEDeviceName = chosen;
      f.WriteStrToUserRegistry(QStringLiteral("MMEDeviceName"), f.MMEDeviceName);
    } else {
      tvp::ui::ShowMessage(Lang(f, "OP: Fehler beim Setzen des Ausgangs: ", "OP: Error setting output: ") +
                           a.GetBassError());
      // Back to the device that ran before, so that the program keeps its sound.
      a.MMEDeviceID = previousID;
      step = QStringLiteral("\"BASS Init\" for device ") + QString::number(a.MMEDeviceID);
      a.BASSIsOK = BASS_Init(a.MMEDeviceID, 44100, 0, &f, nullptr);
      if (!a.BASSIsOK) return;
      tvp::ui::ShowMessage(Lang(f, "OP: Zurück zum vorherigen Audio-Ausgang: ",
                                "OP: Back to the previous audio output: ") +
                           f.MMEDeviceName);
    }
    step = QStringLiteral("BASS_GetInfo");
    const bool haveInfo = BASS_GetInfo(&a.BASSInfo);
    if (!haveInfo)
      tvp::ui::ShowMessage(Lang(f, "OP: Konnte \"BASSInfo\" nicht lesen: ", "OP: Can't read \"BASSInfo\": ") +
                           a.GetBassError());
    a.MMEDeviceSampleRate = tvp::audioengine::ChooseOutputRate(a.BASSInfo.freq, a.BASSInfo.minrate, a.BASSInfo.maxrate);
    a.SampleRate = a.MMEDeviceSampleRate;

    a.AudioUpdatePeriod = 100;
    int buffer = 3 * a.AudioUpdatePeriod;
    if (!BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, static_cast<DWORD>(a.AudioUpdatePeriod))) {
      buffer = f.MMEPlaybackBuffer;
      tvp::ui::ShowMessage(QStringLiteral("Can't set \"BASS_CONFIG_UPDATEPERIOD\" to ") +
                           QString::number(a.AudioUpdatePeriod) + QStringLiteral(": ") + a.GetBassError());
    }
    if (buffer != 0) BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(buffer));
    a.MMEOutputOffset = BASS_GetConfig(BASS_CONFIG_BUFFER);
    if (a.MMEOutputOffset == static_cast<uint32_t>(-1)) {
      a.MMEOutputOffset = 500;
      tvp::ui::ShowMessage(Lang(f, "Konnte \"BASS_CONFIG_BUFFER\" nicht lesen: ", "Can't read \"BASS_CONFIG_BUFFER\": ") +
                           a.GetBassError());
    }
    // The latency counts the playback buffer that the new device runs with,
    // not the one before the switch, so audio lyrics stay with the sound.
    step = QStringLiteral("set MMEOutputLatency");
    a.CountOutputLatency(haveInfo);

    // Whether the device takes float output.
    a.MMEMixerStreamHandle = BASS_StreamCreate(static_cast<DWORD>(a.MMEDeviceSampleRate), 2, BASS_SAMPLE_FLOAT,
                                               STREAMPROC_DUMMY, nullptr);
    a.MMEUseFloatingPoint = a.MMEMixerStreamHandle != 0;
    BASS_StreamFree(a.MMEMixerStreamHandle);
    a.MMEMixerStreamHandle = 0;
    a.MMERunning = true;
    if (player) {
      player->SetupMidiFont();
      player->ReopenSoundCanvasStream();
    }
  } catch (...) {
    a.BASSIsOK = false;
    tvp::ui::ShowMessage(Lang(f, "OP: Fehler beim Setzen vom Audio-Ausgang: ", "OP: Error setting audio output: ") +
                         step);
  }
}

bool TOptionsForm::RebuildMidiRoutes(TMainForm& f) {
  if (!GB_MidiOutputs->isEnabled() || !MidiConfigChanged || !MidiPlayer || MidiPlayer->MidiOutputDevListElm <= 0)
    return true;
  TMidiPlayer& player = *MidiPlayer;
  const int used = std::min(UsedMidiPortsListBox->count(), 9);
  if (used == 0) {
    tvp::ui::ShowMessage(Lang(f, "Bitte wählen Sie mindestens einen Midi-Ausgang aus.",
                              "Please select at least one MIDI output to use."));
    return false;
  }

  // The player thread reads the routes while it plays: it is held between
  // ticks until the new routes stand.
  const int heldTag = player.MidiPlayerThread.Tag.exchange(99);
  player.WaitForTickEnd();

  // A playing song leaves no note hanging on the ports closed here; a port
  // that refuses is closed all the same.
  const bool playing = player.State == stPlaying;
  int paced = 0;
  for (int k = 0; k < f.MidiRouteElements && k < 9; ++k) {
    TMidiRouting& route = f.MidiRouting[static_cast<size_t>(k)];
    if (route.VudovoSynth || route.VSTi || !route.OutputComp || !route.OutputComp->IsOpen()) continue;
    if (playing) f.SilencePortRoute(route, paced);
    route.OutputComp->Close();
  }

  const int devices = std::min<int>(player.MidiOutputDevListElm, static_cast<int>(player.MidiOutputDevList.size()));
  int r = 0;
  for (int i = 0; i < used; ++i) {
    const QString port = UsedMidiPortsListBox->item(i)->text();
    const QString name = i < UsedMidiPortNamesListBox->count() ? UsedMidiPortNamesListBox->item(i)->text() : QString();
    f.WriteStrToUserRegistry(QStringLiteral("MidiOutputPort%1").arg(i + 1), port);
    f.WriteStrToUserRegistry(QStringLiteral("MidiOutputName%1").arg(i + 1), name);

    TMidiRouting route;
    route.Delay = 0;
    route.Instrument = name;
    route.OutputName = port;
    route.MSWavetable = port.contains(QLatin1String("Microsoft GS Wavetable"));
    const TMidiDevice* device = nullptr;
    for (int d = 0; d < devices && !device; ++d)
      if (player.MidiOutputDevList[static_cast<size_t>(d)].DeviceName == port)
        device = &player.MidiOutputDevList[static_cast<size_t>(d)];
    // A port that is gone gives no route; the next line takes its place.
    if (!device) continue;
    route.VudovoSynth = device->VudovoSynth;
    route.OutputDevID = device->DeviceID;
    route.VSTi = device->VSTi;
    route.VSTiHandle = device->VSTiHandle;
    route.VSTiUniqueID = device->VSTiUniqueID;
    if (!route.VudovoSynth && tvp::playback::OpenPortRoute(route, f.GermanLanguage)) ShowRouteInEditor(r + 1, port, name);
    f.MidiRouting[static_cast<size_t>(r++)] = std::move(route);
  }
  // The table beyond the new routes holds no outputs any more.
  for (int k = r; k < 9; ++k) f.MidiRouting[static_cast<size_t>(k)] = TMidiRouting();
  f.MidiRouteElements = r;
  player.MidiPlayerThread.Tag = heldTag == 99 ? 99 : 0;

  for (int k = used + 1; k <= 9; ++k) {
    f.DeleteFromUserRegistry(QStringLiteral("MidiOutputPort%1").arg(k));
    f.DeleteFromUserRegistry(QStringLiteral("MidiOutputName%1").arg(k));
  }
  for (int k = 1; k <= 9; ++k) {
    if (DefaultMIDIRoute[static_cast<size_t>(k)] == f.DefaultMIDIRoute[static_cast<size_t>(k)]) continue;
    f.DefaultMIDIRoute[static_cast<size_t>(k)] = DefaultMIDIRoute[static_cast<size_t>(k)];
    f.WriteBoolToUserRegistry(QStringLiteral("DefaultMIDIRoute%1").arg(k), f.DefaultMIDIRoute[static_cast<size_t>(k)]);
  }
  return true;
}
