// The main window's opening and freeing of a MIDI file: each step writes its
// breadcrumb to DebugMessage_OMF first, so that a failure names the step.
#include <QFile>

#include "app/TVP_Main.h"
#include "model/TVP_CountIn.h"
#include "model/TVP_OpenMidiFile.h"
#include "model/TVP_TimeZones.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"

namespace model = tvp::model;

namespace {
constexpr tvp::ui::TAlphaColor kBassLabelColor = 0xFF00FF00;
constexpr tvp::ui::TAlphaColor kDrumsLabelColor = 0xFFFF0000;

// Returns the names by value for routes 0 to 8, so later changes to MidiRouting don't reach an
// array already handed out. OpenMidiFile and PrepareMixerForSong each take a new one.
std::array<QString, 9> RouteNamesOf(const TMainForm& form) {
  std::array<QString, 9> names;
  for (int n = 0; n < 9; ++n) names[n] = form.MidiRouting[n].Instrument;
  return names;
}
}  // namespace

void TMainForm::StopMidiPlayerForOpen() {
  // Stands for the stop button's handler, which stops a playing song and
  // keeps a port's refusal to itself.
  if (!MidiPlayer || MidiPlayer->State != stPlaying) return;
  // Anything not derived from std::exception still passes to the caller.
  try {
    MidiPlayer->Stop();
  } catch (const std::exception&) {
    // The player is stopped; a port refused the silencing.
  }
}

// Takes the form back to having no song. The order matters: playback is stopped and the running
// tick is over before FreeSongEvents releases what that tick could be reading.
void TMainForm::ClearMidiMemory() {
  // The player must not walk the chains while they are freed.
  if (MidiPlayer) {
    StopMidiPlayerForOpen();
    MidiPlayer->MidiPlayerThread.Tag = 99;
    MidiPlayer->WaitForTickEnd();
  }
  // A half-built song of a failed open is freed as well.
  FreeSongEvents(*this);
  // With the flag down, the next OpenMidiFile takes its other branch and does not come through
  // here.
  MidiFileLoaded = false;
  MidiFileName.clear();
  NumberOfSourceTracks = 0;
  PromtelDataLoaded = false;
  MidiTrack.clear();
}

void TMainForm::ReadVolumeValues() { model::ReadVolumeValues(*this, MidiPlayer ? MidiPlayer->SongLength.load() : 0); }

// Throws EInOutError when the file cannot be opened or read in full, and EMidiError when its size
// is out of range. By then the previous song is already freed, so a failed open leaves no song
// loaded.
void TMainForm::OpenMidiFile(const QString& FileToOpen, bool UpdateMixer) {
  DebugMessage_OMF = QStringLiteral("OMF_0");
  DebugMessage_OMF = QStringLiteral("OMF_1");
  if (MidiFileLoaded) {
    DebugMessage_OMF = QStringLiteral("OMF_2");
    StopMidiPlayerForOpen();
    DebugMessage_OMF = QStringLiteral("OMF_3");
    ClearMidiMemory();
  } else if (MidiPlayer) {
    // Decoding frees what a failed open left; no tick may read it then.
    StopMidiPlayerForOpen();
    MidiPlayer->MidiPlayerThread.Tag = 99;
    MidiPlayer->WaitForTickEnd();
  }
  if (MidiPlayer) MidiPlayer->TimePosition = 0;
  DebugMessage_OMF = QStringLiteral("OMF_4");
  if (MidiPlayer) {
    MidiPlayer->VelocityArray.fill(0);
    MidiPlayer->SysexRefusalReported = false;
  }
  MidiFileWithNotes = false;
  MidiMasterVolume = false;

  DebugMessage_OMF = QStringLiteral("OMF_5");
  QFile file(FileToOpen);
  if (!file.open(QIODevice::ReadOnly)) throw model::EInOutError(FileToOpen, GermanLanguage);
  const qint64 size = file.size();
  // Zero is tested before the minimum, so an empty file gets its own message and not the one for a
  // short file.
  if (size == 0) throw EMidiError(model::EmptyFileText(GermanLanguage));
  if (size < model::kMinMidiFileSize) throw EMidiError(model::FileTooShortText(GermanLanguage));
  if (size > model::kMaxMidiFileSize) throw EMidiError(model::FileTooLargeText(GermanLanguage, size));
  MidiData.resize(static_cast<size_t>(size));
  DebugMessage_OMF = QStringLiteral("OMF_6");
  if (file.read(reinterpret_cast<char*>(MidiData.data()), size) != size) {
    // A partial read must not stay behind in the buffer that DecodeMidiData takes its bytes from.
    MidiData.clear();
    throw model::EInOutError(FileToOpen, GermanLanguage);
  }
  file.close();

  DebugMessage_OMF = QStringLiteral("OMF_7");
  DecodeMidiData();
  MidiData.clear();
  // clear() keeps the capacity; this asks for the memory of the raw file to be given back once it
  // is decoded.
  MidiData.shrink_to_fit();

  DebugMessage_OMF = QStringLiteral("OMF_8");
  model::CompleteTempoTimeSignMaps(*this);

  // A caller passing UpdateMixer as false keeps the count-in, even with the setting on, and
  // DrumsTrack is not looked up again.
  if (RemoveCountIn && UpdateMixer) {
    DebugMessage_OMF = QStringLiteral("OMF_9");
    DrumsTrack = model::FindDrumsTrack(*this);
    model::TCountInSwitches switches;
    switches.RemoveCountInRadical = RemoveCountInRadical;
    switches.RemoveCountInMeasure = RemoveCountInMeasure;
    switches.QuickStart = QuickStart;
    switches.HurryUpLoading = HurryUpLoading;
    DebugMessage_OMF = QStringLiteral("OMF_a");
    model::RemoveDrumsTrackCountIn(*this, switches);
  }

  DebugMessage_OMF = QStringLiteral("OMF_b");
  // Without a time signature the bar counts as four beats. LED 1 follows the setting alone: a
  // numerator of 3 shows LEDs 1 to 3 and hides 4 to 6, while 7 shows all six.
  const int numerator = TimeSignature.empty() ? 4 : TimeSignature[0].Numerator;
  BeatLED[1]->setVisible(ShowBeatLEDs);
  for (int k = 2; k <= 6; ++k) BeatLED[k]->setVisible(ShowBeatLEDs && numerator >= k);

  DebugMessage_OMF = QStringLiteral("OMF_c");
  SetTimeZones();
  BackupTempo.resize(static_cast<size_t>(std::max(MidiTempoElements, 0)));
  // Bounded by the element count and by the vector's real size, so a count larger than the vector
  // cannot read past its end.
  for (int j = 0; j < MidiTempoElements && j < static_cast<int>(MidiTempo.size()); ++j) BackupTempo[j] = MidiTempo[j].Tempo;
  BuildMidiClockTrack();

  DebugMessage_OMF = QStringLiteral("OMF_d");
  CurrentTimeZone = 0;
  ComputeEventTimes();
  // ComputeEventTimes has just stored this length in the player. Without a player it is 0 here,
  // and the sliders below get an empty range.
  const int songLength = MidiPlayer ? MidiPlayer->SongLength.load() : 0;
  model::SetZoneTimesBeyondSong(*this, songLength);

  DebugMessage_OMF = QStringLiteral("OMF_e");
  if (MidiPlayer) {
    // One entry more than the track count, so a track number from 0 up to NumberOfSourceTracks is
    // a valid index. The -1 lies outside the MIDI range of 0 to 127 and cannot match a real
    // program.
    MidiPlayer->LastPatch.assign(static_cast<size_t>(NumberOfSourceTracks + 1), TShared<int8_t>(-1));
    std::array<int8_t, 16> none;
    none.fill(-1);
    MidiPlayer->TrackVolumes.assign(static_cast<size_t>(NumberOfSourceTracks + 1), none);
  }
  model::TakeFirstBankAndProgram(*this);

  BackupSongPosition = QStringLiteral("1:01");
  L_SongPosition->setText(BackupSongPosition);
  const QString tempo = MidiTempo.empty() ? QString() : QString::number(MidiTempo[0].Tempo);
  L_Tempo->setText(tempo);
  TS_TempoNull->setText(tempo);

  DebugMessage_OMF = QStringLiteral("OMF_f");
  TrackBarLastPosition = 0;
  for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) {
    bar->setMinimum(0);
    // The value drops to 0 before the maximum changes, so a shorter song cannot clamp an old
    // position: 180000 goes to 0 first, then the maximum falls to 120000.
    bar->setValue(0);
    bar->setMaximum(songLength);
  }
  if (MidiPlayer) {
    MidiPlayer->TimePosition = 0;
    // A length of 999 gets 100, a length of 1000 the configured time.
    MidiPlayer->PostRollTime = songLength >= 1000 ? MidiDefaultPostRollTime : 100;
  }

  DebugMessage_OMF = QStringLiteral("OMF_g");
  model::TTrackRoutingSource routing;
  if (!CurrentMIDIRouting.isEmpty()) {
    DebugMessage_OMF = QStringLiteral("OMF_h");
    ReadCurrRouting();
    routing.EntryRouting = &StdTrackRouting;
  } else {
    DebugMessage_OMF = QStringLiteral("OMF_i");
  }
  routing.UseDefaultMidiRouting = UseDefaultMidiRouting;
  routing.DefaultMIDIRouteArray = DefaultMIDIRouteArray;
  routing.DefaultMIDIRoute = DefaultMIDIRoute;
  routing.RouteCount = MidiRouteElements;
  routing.RouteNames = RouteNamesOf(*this);
  // The call runs for every song; only its result decides whether the pre-roll is written. Routes
  // are assigned before the mixer is prepared.
  if (model::AssignTrackRoutes(*this, routing)) PreRollYamahaMotif = YamahaMotifPreRollTime;

  if (UpdateMixer && MixerForm) {
    DebugMessage_OMF = QStringLiteral("OMF_j");
    PrepareMixerForSong();
  }
  if (MixerForm) MixerForm->RefreshLabels();

  DebugMessage_OMF = QStringLiteral("OMF_k");
  L_SongName->setToolTip(FileToOpen);
  MidiFileName = FileToOpen;
  // Raised only after the steps that can throw above, so a failure in one of them leaves it false.
  MidiFileLoaded = true;
  MidiQuantizePosition = false;
  Tempo_Tag = 0;
}

// MixerForm must exist; the caller checks it. Strips are numbered from 1 and matched to the track
// of the same index, so track 0 has none, and tracks beyond kStrips are handled without one.
void TMainForm::PrepareMixerForSong() {
  TMixerForm& mixer = *MixerForm;
  constexpr int strips = TMixerForm::kStrips;
  const int tracks = NumberOfSourceTracks;
  const int lastStrip = std::min(tracks - 1, strips);
  mixer.SetClientWidth(tracks * 40);

  DebugMessage_OMF = QStringLiteral("OMF_j0");
  for (int n = 1; n <= strips; ++n) mixer.L_Track[n]->SetFontColor(TMixerForm::kStripLabelColor);
  for (int t = 1; t <= lastStrip; ++t) {
    const int channel = MidiTrack[t].TrkMidiChannel;
    // Channels are stored from 0 and shown from 1: 9 appears as "10", while -1 and 16 appear as
    // "--".
    mixer.L_Track[t]->setText(channel == -1 || channel == 16 ? QStringLiteral("--") : QString::number(channel + 1));
  }

  DebugMessage_OMF = QStringLiteral("OMF_j1");
  model::MarkBassAndDrums(*this, RouteNamesOf(*this));
  for (int t = 1; t <= lastStrip; ++t) {
    if (MidiTrack[t].TrkBass) mixer.L_Track[t]->SetFontColor(kBassLabelColor);
    // Comes second, so a track marked as both bass and drums ends up in the drums colour.
    if (MidiTrack[t].TrkDrums) mixer.L_Track[t]->SetFontColor(kDrumsLabelColor);
  }
  // Must precede the loops below, which copy TrkVolume into the backups, sliders and snapshot.
  ReadVolumeValues();

  // Strips without a track, or whose track has no volume, keep this state: at 100 and disabled.
  for (int n = 1; n <= strips; ++n) {
    mixer.DIBSlider[n]->setValue(100);
    mixer.DIBSlider[n]->setEnabled(false);
  }
  // Runs over the tracks, not the strips, so a track without a strip still gets its volume backed
  // up.
  for (int t = 1; t < tracks; ++t) {
    TMyTrack& track = MidiTrack[t];
    const bool hasVolume = track.TrkVolume != -1;
    track.TrkVolumeBackup = track.TrkVolume;
    if (t <= strips) {
      mixer.DIBSlider[t]->setEnabled(hasVolume);
      if (hasVolume) mixer.DIBSlider[t]->setValue(track.TrkVolume);
    }
  }
  // Indexed by track number, hence the extra entry. A track without a volume counts as 100, the
  // same value its slider shows.
  SliderSnapshot.assign(static_cast<size_t>(std::max(tracks + 1, 1)), 0);
  for (int t = 1; t <= tracks && t < static_cast<int>(MidiTrack.size()); ++t)
    SliderSnapshot[t] = MidiTrack[t].TrkVolume != -1 ? int(MidiTrack[t].TrkVolume) : 100;
  mixer.MidiMasterTrackIndex = model::MasterTrackIndex(*this, SliderSnapshot);
  MidiVolume = 0;
  mixer.L_Master->Tag = 0;
  // Every track of the new song starts audible, whatever the strips showed before.
  for (int n = 1; n <= strips; ++n) {
    mixer.Mute[n]->setChecked(false);
    mixer.Mute[n]->SetFontColor(tvp::ui::claWhite);
  }
  for (int t = 1; t < tracks; ++t) DisplayPatchName(t);
}
