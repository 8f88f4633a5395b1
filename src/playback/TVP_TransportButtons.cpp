// The Play, Stop and MIDI Reset buttons and the diagnostic logs.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "app/TVP_Main.h"
#include "platform/ui/Pause.h"
#include "platform/midi/MidiOutput.h"
#include "platform/text/TextFile.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "songlist/TVP_SongData.h"

namespace {

constexpr tvp::ui::TAlphaColor kPlayRed = 0xFFFF0000;
constexpr tvp::ui::TAlphaColor kPlayGreen = 0xFF00FF00;
constexpr tvp::ui::TAlphaColor kWhite = 0xFFFFFFFF;
constexpr tvp::ui::TAlphaColor kWhiteSmoke = 0xFFF5F5F5;

// Remaining time below which Play preloads the selected entry.
constexpr int kPreloadWindowMs = 8000;

bool HasStream(const TTrackRecord& t) { return t.StreamHandle != 0; }

// Milliseconds since the system started.
qint64 TickCount() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void TMainForm::TransportPause(int Ms) {
  if (TransportSleep)
    TransportSleep(Ms);
  else
    tvp::ui::Pause(Ms);
}

void TMainForm::SongChainModeOff() {
  SongChainMode = false;
  if (TMenuItem* item = MenuItem(QStringLiteral("PMFunc_SongChain"))) item->setChecked(false);
  L_SongPosition->SetFontColor(SIPFontColor);
}

void TMainForm::SetSliderStart(int v) {
  // The minimum first: a value below it would be held at the old minimum.
  TrackBar_Big->setMinimum(std::min(v, TrackBar_Big->maximum()));
  TrackBar_Big->setValue(v);
}

bool TMainForm::PreloadSelectedEntry() {
  const bool midiNearEnd = MidiFileLoaded && MidiRouteElements > 0 && MidiPlayer &&
                           MidiPlayer->State == stPlaying &&
                           MidiPlayer->SongLength - MidiPlayer->TimePosition < kPreloadWindowMs;
  const bool audioNearEnd = !midiNearEnd && MP3FileLoaded && AudioPlayer && AudioPlayer->Playing &&
                            AudioPlayer->SongLength - TrackBar_Big->value() < kPreloadWindowMs;
  if (!midiNearEnd && !audioNearEnd) return false;

  // The selected row must be a numbered entry other than the loaded one (whose
  // number cell carries the loaded mark) and name a file.
  const int row = SongList->Row();
  if (row < 1 || SongList->Cells(0, row).length() != EntryNumberWidth(MaxEntries)) return false;
  const int entry = SongListRowEntry(row);
  if (entry < 1 || entry >= static_cast<int>(SongData.size()) || SongData[entry].FileName.isEmpty()) return false;

  (midiNearEnd ? MidiDisplayTimer : AudioDisplayTimer)->SetEnabled(false);
  HurryUpLoading = true;
  bool loaded = false;
  try {
    loaded = LoadSelectedSong();
    if (loaded) {
      if (MidiFileLoaded && MidiPlayer && FirstNoteTimePos > 0) {
        MidiPlayer->PlayToFirstNote();
        QCoreApplication::processEvents();
        TransportPause(10);
        const int start = FirstNoteTimePos - PreRollYamahaMotif;
        SetSliderStart(start < 1 ? FirstNoteTimePos : start);
      } else if (MP3FileLoaded && AudioPlayer && AudioPlayer->PositionOfFirstAudio > 0) {
        SetSliderStart(AudioPlayer->PositionOfFirstAudio);
        QCoreApplication::processEvents();
        TransportPause(10);
        TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
      }
      TransportPause(20);
    }
  } catch (const std::exception&) {
    // A failed preload or quick start: whatever is loaded now is started.
  }
  HurryUpLoading = false;
  // A song that still plays after a failed preload keeps its display.
  if (!loaded) {
    if (MidiFileLoaded && MidiPlayer && MidiPlayer->State == stPlaying) MidiDisplayTimer->SetEnabled(true);
    if (MP3FileLoaded && AudioPlayer && AudioPlayer->Playing) AudioDisplayTimer->SetEnabled(true);
  }
  return loaded;
}

void TMainForm::RecordPlayedSong() {
  if (!GemaList) return;
  // The loaded entry while it names the file it was loaded with, else the
  // copy taken at the load.
  TSongData* entry = nullptr;
  const bool numbered = GemaSongListRow > 0 && GemaSongNumber >= 1 && GemaSongNumber <= MaxEntries &&
                        GemaSongNumber < static_cast<int>(SongData.size());
  const bool inList =
      numbered && (!GemaLoadedEntry || SongData[GemaSongNumber].FileName == GemaLoadedEntry->FileName);
  if (inList)
    entry = &SongData[GemaSongNumber];
  else if (GemaLoadedEntry)
    entry = &*GemaLoadedEntry;
  if (!entry) return;
  const bool haveLast = PlayedSongsIndex >= 0 && PlayedSongsIndex < static_cast<int>(PlayedSongs.size());
  // A song played twice in a row is recorded once.
  if (haveLast && PlayedSongs[PlayedSongsIndex].FileName == entry->FileName) return;
  PlayedSongsIndex += 1;
  AddPlayedSong(*entry);
  PlayedSongsSaved = false;
  PlayedReportWritten = PlayedListWritten = false;
  if (!inList) {
    if (GemaDoubles) MarkPlayedDoubles(entry->FileName);
    return;
  }
  entry->Played = true;
  // The row that shows the entry: the one it was loaded from, unless the view
  // has changed since.
  int row = GemaSongListRow;
  if (row >= SongList->RowCount() || SongListRowEntry(row) != GemaSongNumber) {
    row = 0;
    for (int r = 1; r < SongList->RowCount() && row == 0; ++r)
      if (SongListRowEntry(r) == GemaSongNumber) row = r;
  }
  if (row > 0) {
    // Rewriting the row for its played colour must keep the loaded entry's
    // mark: the song end and the preload recognise the loaded row by it.
    const QString numberCell = SongList->Cells(0, row);
    ShowSongListRow(row, GemaSongNumber);
    if (row == LoadedSongListRow) SongList->SetCells(0, row, numberCell);
  }
  if (GemaDoubles) MarkPlayedDoubles(entry->FileName);
}

void TMainForm::TS_PlayClick() {
  if (BusyLoadingSelectedSong || BusyStartingPlayback) return;
  BusyStartingPlayback = true;
  struct TBusyGuard {
    bool& flag;
    ~TBusyGuard() { flag = false; }
  } busy{BusyStartingPlayback};

  // A sound server that runs again after it went away plays the song on.
  TakeUpReturnedDevices();
  if (SuperQuickStart) PreloadSelectedEntry();

  auto startedPlaying = [this] {
    TS_Play->SetFontColor(kPlayRed);
    if (AudioPlayer) AudioPlayer->HideSoundGaps();
    RecordPlayedSong();
    if (HideControlsOnPlay) {
      HideControlsCounter = 0;
      HideControlsMode = true;
      HideControlsTimer->SetEnabled(true);
    }
  };

  if (MidiFileLoaded && MidiRouteElements > 0 && MidiPlayer) {
    if (MidiFadeTimer->Tag == 1) {
      // A fade-out early in the song turns back into a fade-in.
      if (MidiPlayer->SongLength > 30000 && MidiPlayer->TimePosition < 35000) MidiFadeTimer->Tag = 2;
    } else {
      // The display timer moves the slider while the song plays; those moves must not seek.
      SetTrackBarBigChangeAttached(false);
      if (MidiPlayer->State != stPlaying) {
        MidiPlayer->Play();
        if (MidiPlayer->State == stPlaying) {
          startedPlaying();
          MidiDisplayTimer->SetEnabled(true);
        } else {
          // A port did not open: nothing plays, so the slider seeks again.
          if (MP3FileLoaded && AudioPlayer && AudioPlayer->Playing) AudioPlayer->Stop();
          TS_Play->SetFontColor(kWhite);
          SetTrackBarBigChangeAttached(true);
        }
      }
    }
  }

  if (MP3FileLoaded && AudioPlayer) {
    if (AudioFadeTimer->Tag == 1) {
      if (AudioPlayer->SongLength > 30000 && AudioCurrentPosition < 35000) {
        AudioFadeTimer->Tag = 2;
        AudioPlayer->FadeOutInProgress = false;
        AudioPlayer->FadeOutCancelInProgress = true;
      }
    } else {
      SetTrackBarBigChangeAttached(false);
      if (!AudioPlayer->Playing) {
        const int value = TrackBar_Big->value();
        PositionAudioTracks(value);
        const bool fadeIn = value > TrackBar_Big->minimum() + 50;
        for (int t = 1; t <= AudioPlayer->TracksElements; ++t) {
          TTrackRecord& track = AudioPlayer->Tracks[t];
          if (track.Mute) continue;
          // The start values first, the flag the callback reads last.
          track.FadeBlockCnt = 100;
          track.FadeCoeff = 0.00001f;
          track.FadeSamplesCnt = 0;
          track.FastFadeIn = fadeIn;
        }
        AudioPlayer->Play();
        if (AudioPlayer->Playing) {
          startedPlaying();
          TransportPause(200);
          AudioDisplayTimer->SetEnabled(true);
        } else {
          TS_Play->SetFontColor(kWhite);
          SetTrackBarBigChangeAttached(true);
        }
      }
    }
  }
}

void TMainForm::TS_StopClick() {
  try {
    DebugMessage_STOP = QStringLiteral("Stop_0");
    if (AudioFadeTimer->Enabled()) {
      DebugMessage_STOP = QStringLiteral("Stop_2");
      if (AudioFadeTimer->Tag == 1) {
        // The fade ends on its next tick, which stops the song.
        AudioFadeVolume = 2;
        return;
      }
      if (AudioFadeTimer->Tag == 2) AudioFadeVolume = AudioFadeStartVolume - 1;
    }
    DebugMessage_STOP = QStringLiteral("Stop_3");
    if (MidiFadeTimer->Enabled()) {
      if (MidiFadeTimer->Tag == 1) {
        MidiFadeMaxVol = 2;
        return;
      }
      if (MidiFadeTimer->Tag == 2) MidiFadeMaxVol = MidiFadeMaxVolBackup;
    }

    DebugMessage_STOP = QStringLiteral("Stop_4");
    TS_Fade->SetFontColor(kWhiteSmoke);
    TS_Play->SetFontColor(kWhiteSmoke);
    // The panel hidden for playing comes back.
    if (HideControlsOnPlay && HideControlsMode) PM_ShowControlsClick();

    DebugMessage_STOP = QStringLiteral("Stop_m0");
    if (MidiFileLoaded && MidiPlayer) {
      if (MidiPlayer->State == stPlaying) {
        DebugMessage_STOP = QStringLiteral("Stop_m1");
        MidiDisplayTimer->SetEnabled(false);
        MidiPlayer->Stop();
        DebugMessage_STOP = QStringLiteral("Stop_m2");
        if (ShowBeatLEDs) ShowBeatLEDsResting();
        DebugMessage_STOP = QStringLiteral("Stop_m4");
        SongChainModeOff();
        DebugMessage_STOP = QStringLiteral("Stop_m5");
        SetTrackBarBigChangeAttached(true);
        for (int t = 1; t < NumberOfSourceTracks && t <= kMaxSourceTracks; ++t)
          DisplayMidiTrackLevel(t, MidiPlayer->RMSValue[t].Level);
        DebugMessage_STOP = QStringLiteral("Stop_m6a");
      } else {
        // A second stop rewinds.
        DebugMessage_STOP = QStringLiteral("Stop_n1");
        for (int t = 1; t < NumberOfSourceTracks; ++t) DisplayPatchName(t);
        DebugMessage_STOP = QStringLiteral("Stop_n2");
        if (SongChainModeCountDown) SongChainModeOff();
        L_RemainingTime->setText(SongLengthStr);
        L_SongPosition->setText(QStringLiteral("1:01"));
        DebugMessage_STOP = QStringLiteral("Stop_n3");
        int start = 0;
        if (QuickStart && FirstNoteTimePos > 0) {
          start = FirstNoteTimePos - PreRollYamahaMotif;
          if (start <= 0) start = FirstNoteTimePos;
        }
        for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) bar->setValue(start);
        TS_Play->SetFontColor(start > 0 ? kPlayGreen : kWhite);
        DebugMessage_STOP = QStringLiteral("Stop_n4");
        TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
      }
    }

    DebugMessage_STOP = QStringLiteral("Stop_a0");
    if (MP3FileLoaded && AudioPlayer) {
      TAudioPlayer& ap = *AudioPlayer;
      const int tracks = std::min(ap.TracksElements, TAudioPlayer::kMaxTracks);
      if (ap.Playing) {
        DebugMessage_STOP = QStringLiteral("Stop_a2");
        AudioDisplayTimer->SetEnabled(false);
        DebugMessage_STOP = QStringLiteral("Stop_a3");
        std::array<bool, TAudioPlayer::kMaxTracks + 1> muted{};
        for (int t = 1; t <= tracks; ++t) muted[t] = ap.Tracks[t].Mute;
        if (!HurryUpLoading) {
          // A soft stop: a short fade-out on every sounding track first.
          for (int t = 1; t <= tracks; ++t) {
            TTrackRecord& track = ap.Tracks[t];
            if (!HasStream(track) || track.Mute) continue;
            track.FadeBlockCnt = 1000;
            track.FadeCoeff = 1.0f;
            track.FadeSamplesCnt = 0;
            track.FastFadeOut = true;
          }
          for (int wait = 0; wait < 50; ++wait) {
            bool allMuted = true;
            for (int t = 1; t <= tracks; ++t)
              if (HasStream(ap.Tracks[t]) && !ap.Tracks[t].Mute) allMuted = false;
            if (allMuted) break;
            QCoreApplication::processEvents();
            TransportPause(5);
          }
        }
        DebugMessage_STOP = QStringLiteral("Stop_a4");
        ap.Stop();
        DebugMessage_STOP = QStringLiteral("Stop_a5");
        for (int t = 1; t <= tracks; ++t) {
          ap.Tracks[t].FastFadeOut = false;
          ap.Tracks[t].Mute = muted[t];
        }
        DebugMessage_STOP = QStringLiteral("Stop_a7");
        for (int t = 1; t <= tracks; ++t) DisplayAudioTrackLevel(t, 0);
        TransportPause(10);
        for (int t = 1; t <= tracks; ++t) DisplayAudioTrackLevel(t, 0);
        DebugMessage_STOP = QStringLiteral("Stop_a8");
        SongChainModeOff();
        SetTrackBarBigChangeAttached(true);
      } else {
        DebugMessage_STOP = QStringLiteral("Stop_b1");
        DebugMessage_STOP = QStringLiteral("Stop_b2");
        ap.RewindTracks();
        DebugMessage_STOP = QStringLiteral("Stop_b3");
        if (SongChainModeCountDown) SongChainModeOff();
        L_RemainingTime->setText(SongLengthStr);
        L_SongPosition->setText(QStringLiteral("0:00"));
        DebugMessage_STOP = QStringLiteral("Stop_b5");
        for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) bar->setValue(0);
        CurrentHyphen = -1;
        CurrentLine = 0;
        FirstLine = true;
        FirstVisibleLine = 0;
        StopCol = 0;
        LyricsViewer->SetFirstVisibleLine(0);
        LyricsViewer->SetSelection(0, 0);
        DebugMessage_STOP = QStringLiteral("Stop_b6");
        TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
      }
    }
  } catch (const std::exception&) {
    // A port that refused the silencing leaves the song stopped: with nothing
    // playing the slider must seek again.
    const bool midiPlays = MidiFileLoaded && MidiPlayer && MidiPlayer->State == stPlaying;
    const bool audioPlays = MP3FileLoaded && AudioPlayer && AudioPlayer->Playing;
    if (!midiPlays && !audioPlays) SetTrackBarBigChangeAttached(true);
    const QString song = MidiFileLoaded  ? MidiFileName
                         : MP3FileLoaded ? MP3FileName
                                         : QStringLiteral("NO playable song loaded (yet)!");
    AppendDebugLog(QStringLiteral("_StopSong.txt"), DebugMessage_STOP + QStringLiteral("\t\t") + song);
  }
}

void TMainForm::TS_ResetClick() {
  if (!MidiFileLoaded || !MidiPlayer || MidiPlayer->State != stPlaying) return;
  int k = 0;  // messages sent to ports, for the pacing across all ports
  int firstError = tvp::midi::kMidiNoError;
  QString failedPort;
  for (int r = 0; r < std::min(MidiRouteElements, 9); ++r) {
    const TMidiRouting& route = MidiRouting[r];
    if (route.VudovoSynth) {
      // The synthesizer plays the song file itself; nothing goes to it.
      for (int c = 0; c < 16; ++c) {
        MidiPlayer->SendMidiData(r, static_cast<uint8_t>(0xB0 + c), 120, 0);
        MidiPlayer->SendMidiData(r, static_cast<uint8_t>(0xB0 + c), 123, 0);
      }
      continue;
    }
    // Every port is silenced even when one refuses; the refusal is raised after.
    const int error = SilencePortRoute(route, k);
    if (error && !firstError) {
      firstError = error;
      failedPort = route.OutputName;
    }
  }
  if (firstError) throw tvp::midi::EMidiOutputError(firstError, failedPort);
}

int TMainForm::SilencePortRoute(const TMidiRouting& Route, int& Paced) {
  int firstError = tvp::midi::kMidiNoError;
  for (int c = 0; c < 16; ++c) {
    const auto status = static_cast<uint8_t>(0xB0 + c);
    for (uint8_t controller : {uint8_t(120), uint8_t(123)}) {
      const int error =
          Route.OutputComp ? Route.OutputComp->SendShort(status, controller, 0) : int(tvp::midi::kMidiErrNotOpen);
      if (error && !firstError) firstError = error;
    }
    Paced += 2;
    if (Paced > 10) {
      TransportPause(15);
      Paced -= 10;
    }
  }
  return firstError;
}

void TMainForm::AppendDebugLog(const QString& FileSuffix, const QString& Text) {
  const QString folder =
      LoadedSongListFileName.isEmpty() ? QDir::currentPath() : QFileInfo(LoadedSongListFileName).absolutePath();
  const QString path = QDir(folder).filePath(FileSuffix);
  QStringList lines;
  // A log that exists but cannot be read is left as it is rather than replaced.
  if (QFileInfo::exists(path) && !tvp::text::ReadTextLines(path, lines)) {
    qWarning("Diagnostic log %s cannot be read", qUtf8Printable(path));
    return;
  }
  lines << QString::number(TickCount()) + QStringLiteral(" - ") + Text;
  const bool ansi = tvp::text::FitsWindows1252(lines.join(QString()));
  QString error;
  if (!tvp::text::WriteTextLines(path, lines,
                                 ansi ? tvp::text::TTextEncoding::Windows1252 : tvp::text::TTextEncoding::Utf8Bom,
                                 &error))
    qWarning("Diagnostic log %s cannot be written: %s", qUtf8Printable(path), qUtf8Printable(error));
}
