// Loading the selected entry of the song list: the refusals, the dispatch by
// file type to the loaders, the loaded row's mark, automatic play, quick start,
// the advance to the next entry; the double click and song-chain mode.
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QTextDocument>
#include <chrono>
#include <thread>

#include "app/TVP_Main.h"
#include "platform/ui/Pause.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_Keyboard.h"

namespace {

constexpr TAlphaColor kSilver = 0xFFC0C0C0;
constexpr TAlphaColor kGreen = 0xFF00FF00;

// The lines broken at spaces where they are wider than the shown viewer, so
// that each is seen whole; a hidden viewer shows nothing to fit.
QStringList FitToViewer(const TMemo& viewer, const QStringList& lines) {
  if (!viewer.isVisible()) return lines;
  const QFontMetrics fm(viewer.font());
  const int margin = static_cast<int>(viewer.document()->documentMargin());
  const int room = viewer.viewport()->width() - 2 * margin - fm.averageCharWidth();
  QStringList fitted;
  for (const QString& line : lines) {
    QString part;
    for (const QString& word : line.split(QLatin1Char(' '))) {
      const QString longer = part.isEmpty() ? word : part + QLatin1Char(' ') + word;
      if (!part.isEmpty() && fm.horizontalAdvance(longer) > room) {
        fitted.append(part);
        part = word;
      } else {
        part = longer;
      }
    }
    fitted.append(part);
  }
  return fitted;
}

// Clears the flag when the load returns, whichever way.
struct TBusyGuard {
  bool& flag;
  explicit TBusyGuard(bool& f) : flag(f) { flag = true; }
  ~TBusyGuard() { flag = false; }
};

}  // namespace

void TMainForm::SelectWait(int ms) {
  // 0 lets the pending messages run; more is a blocking wait.
  if (LoadSelectedSongWait)
    LoadSelectedSongWait(ms);
  else
    tvp::ui::Pause(ms, ms <= 0);
}

QString TMainForm::SelectedNumberText() const {
  const int width = EntryNumberWidth(MaxEntries);
  QString text = SongList->Cells(0, SongList->Row()).left(width);
  // Filled with leading zeros, as the number cells are written.
  if (!text.isEmpty() && text.size() < width) text = QString(width - text.size(), QLatin1Char('0')) + text;
  return text;
}

void TMainForm::MarkLoadedSongListRow() {
  const int width = EntryNumberWidth(MaxEntries);
  if (LoadedSongListRow > 0 && LoadedSongListRow < SongList->RowCount())
    SongList->SetCells(0, LoadedSongListRow, SongList->Cells(0, LoadedSongListRow).left(width));
  LoadedSongListRow = SongList->Row();
  LoadedSongNumberStr = SongList->Cells(0, LoadedSongListRow).left(width);
  const int entry = LoadedEntryNumber();
  LoadedEntryId = entry > 0 ? HoldEntry(SongData[static_cast<size_t>(entry)]) : 0;
  LoadFailureShown = false;
  SongList->SetCells(0, LoadedSongListRow, LoadedSongNumberStr + QLatin1Char('*'));
}

void TMainForm::AdvanceToNextEntry() {
  if (!SongListAutoIncrement) return;
  const int row = SongList->Row();
  if (row < 0 || row >= SongList->RowCount() - 1) return;
  const QString next = SongList->Cells(0, row + 1);
  if (next.size() != EntryNumberWidth(MaxEntries)) return;
  const int entry = next.toInt();
  if (entry < 1 || static_cast<size_t>(entry) >= SongData.size()) return;
  if (SongData[static_cast<size_t>(entry)].FileName.isEmpty()) return;
  SongList->SelectRow(row + 1);
  SongListCellClick(0, row + 1);
}

void TMainForm::EndSongChainMode(TAlphaColor PositionColor) {
  SongChainMode = false;
  MenuItem(QStringLiteral("PMFunc_SongChain"))->setChecked(false);
  L_SongPosition->SetFontColor(PositionColor);
}

void TMainForm::ShowSongStateText(const QString& NumberText, const QString& Text) {
  L_SongName->setTextFormat(Qt::PlainText);
  L_SongName->setText(Text);
  L_SongNumber->setText(NumberText);
  L_SongName->SetFontColor(kSilver);
  L_SongNumber->SetFontColor(kSilver);
}

void TMainForm::ShowLoadFailure(int SongNumber, const QString& Error, const QStringList& Reasons) {
  // The row was marked before the loader ran; no song stands behind it now.
  ClearLoadedRowMark();
  ClearSongDisplays();
  ShowSongStateText(EntryNumberText(SongNumber, MaxEntries), Error);
  LyricsViewer->SetLines(FitToViewer(*LyricsViewer, QStringList{Error} + Reasons));
  LoadFailureShown = true;
}

void TMainForm::ShowRefusal(const QString& NumberText, const QString& Text) {
  ShowSongStateText(NumberText, Text);
  // The reasons of a failed load belong to that entry, not to this one.
  if (LoadFailureShown) LyricsViewer->ClearLines();
  LoadFailureShown = false;
}

void TMainForm::LoadWithReportsAfter(const std::function<void()>& Load) {
  tvp::ui::THeldMessages reports;
  Load();
  reports.Release();
}

bool TMainForm::LoadSelectedSong() {
  // 1. While a song plays, only the preloading of the next song may load.
  if (SelectOnlyWhenStopped && !HurryUpLoading) {
    const bool midiPlays = MidiFileLoaded && MidiPlayer && MidiPlayer->State == stPlaying;
    const bool audioPlays = MP3FileLoaded && AudioPlayer && AudioPlayer->Playing;
    if (midiPlays || audioPlays) return false;
  }
  // 2. A load ends every type-ahead search.
  ClearTypeAhead();

  // 3. The entry of the selected row.
  int row = SongList->Row();
  const QString numberText = SelectedNumberText();
  bool ok = false;
  int entry = numberText.toInt(&ok);
  if (!ok || entry < 0 || static_cast<size_t>(entry) >= SongData.size()) entry = 0;
  const TSongData none;
  const TSongData& song = static_cast<size_t>(entry) < SongData.size() ? SongData[static_cast<size_t>(entry)] : none;
  const QString fileName = song.FileName;
  const QString trimmed = fileName.trimmed();

  // 4. A free position: in the song-list manager the entry editor opens for it.
  if (trimmed.isEmpty()) {
    if (SongChainMode)
      EndSongChainMode(kSilver);
    else if (MenuItem(QStringLiteral("PM_Managers"))->Tag == 1)
      PM_EditSongClick();
    return false;
  }
  // 5. A placeholder entry.
  if (trimmed == QLatin1String("-")) {
    if (SongChainMode) EndSongChainMode(kSilver);
    L_SongName->clear();
    L_SongNumber->setText(numberText);
    return false;
  }
  // 6. The waits below process messages; a second call meanwhile is refused.
  if (BusyLoadingSelectedSong) return false;
  TBusyGuard busy(BusyLoadingSelectedSong);

  const QString lastEdited = LastEditedPosition.endsWith(QLatin1Char('*')) ? LastEditedPosition.chopped(1)
                                                                           : LastEditedPosition;
  const bool justEdited = !lastEdited.isEmpty() && numberText == lastEdited;

  // 7. A missing file.
  if (!QFileInfo(fileName).isFile()) {
    ShowRefusal(numberText, GermanLanguage ? QStringLiteral("... Datei nicht gefunden!")
                                           : QStringLiteral("... File not found!"));
    if (SongChainMode) {
      EndSongChainMode(kSilver);
    } else if (SongListAutoIncrement && row >= 0 && row < SongList->RowCount() - 1) {
      const QString next = SongList->Cells(0, row + 1);
      const int nextEntry = next.toInt(&ok);
      if (next.size() == EntryNumberWidth(MaxEntries) && ok && nextEntry >= 1 && nextEntry <= MaxEntries &&
          static_cast<size_t>(nextEntry) < SongData.size() &&
          QFileInfo(SongData[static_cast<size_t>(nextEntry)].FileName).isFile())
        SongList->SelectRow(row + 1);
    }
    return false;
  }

  // 8. The on-screen keyboard closes on a load when so set, and the list goes
  // back to number order when the keyboard is to do so on closing. The entry's
  // row is selected again there, so that the loaded mark lands on it.
  if (CloseKeysOnLoad && KeyboardForm && KeyboardForm->isVisible()) {
    KeyboardForm->hide();
    if (KeyboardForm->DoSortByNumber && !SortByNumber) {
      PMSort_NumericClick();
      if (entry >= 1 && entry < SongList->RowCount() && SongList->Row() != entry) BringSongListRowIntoView(entry);
      row = SongList->Row();
    }
  }

  // A sound server that runs again after it went away takes the song.
  TakeUpReturnedDevices();
  // 9. Dispatch by the file's extension.
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == QLatin1String("mp3") || ext == QLatin1String("wav")) {
    // 10. Audio.
    if (!AudioPlayer || !AudioPlayer->BASSIsOK) {
      tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Sie haben keine Audio-Schnittstelle in Ihrem Computer!\r\n"
                                                           "Daher ist keine Audio-Wiedergabe möglich!")
                                          : QStringLiteral("There is no audio interface in your computer!\r\n"
                                                           "Therefor no audio playback posible!"));
      return false;
    }
    if (MP3FileName.compare(fileName, Qt::CaseInsensitive) == 0) {
      if (SongChainMode) EndSongChainMode(SIPFontColor);
      return false;
    }
    MarkLoadedSongListRow();
    // Messages run in the waits and while the song opens: an edit of the list
    // meanwhile may move the entry, which the loaded mark follows.
    const TSongData loading = song;
    TS_StopClick();
    LL_SongPosition->setText(GermanLanguage ? QStringLiteral("ZEIT") : QStringLiteral("TIME"));
    for (int i = 1; i <= 6; ++i) BeatLED[i]->hide();
    LyricsViewer->ClearLines();
    LyricsViewer->show();
    ImageViewer->hide();
    SelectWait(0);
    // An entry that left the list meanwhile loads nothing.
    LoadWithReportsAfter([this] { LoadMultiAudio(LoadedEntryNumber()); });
    const bool loaded = MP3FileLoaded;
    SelectWait(0);
    if (loaded) L_SongPosition->setText(QStringLiteral("0:00"));
    LevelsFromSongList = loading.MixLevels;
    if (MixerForm) {
      MixerForm->PositionInSongData = LoadedEntryNumber();
      if (!LevelsFromSongList.isEmpty()) MixerForm->SetNewLevels(LevelsFromSongList);
    }
    if (QuickStart) AudioPlayer->ParseAudioTracks();
    if (loaded) {
      if (GemaList) {
        GemaSongListRow = LoadedSongListRow;
        GemaSongNumber = LoadedEntryNumber();
        GemaLoadedEntry = loading;
      }
      if (!HurryUpLoading && !SongChainMode) {
        const int firstAudio = AudioPlayer->PositionOfFirstAudio;
        if (QuickStart && firstAudio > 0) {
          TrackBar_Big->setMinimum(firstAudio);
          TrackBar_Big->setValue(firstAudio);
          TrackBar_Alt->setValue(firstAudio);
          TrackBar->setValue(firstAudio);
          SelectWait(0);
          SelectWait(10);
          TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
          SelectWait(0);
        } else {
          SelectWait(200);
        }
        if (AutoPlay) {
          SelectWait(200);
          BusyLoadingSelectedSong = false;
          TS_PlayClick();
        }
      }
      AdvanceToNextEntry();
    }
    SongList->setFocus();
    return loaded;
  }

  if (ext == QLatin1String("mid")) {
    // 11. MIDI.
    if (MidiRouteElements == 0) {
      tvp::ui::ShowMessage(GermanLanguage ? QStringLiteral("Die Midi-Schnittstelle ist noch nicht konfiguriert!\r\n"
                                                           "Daher ist keine Midi-Wiedergabe möglich!")
                                          : QStringLiteral("The midi interface is not yet setup!\r\n"
                                                           "Therefor no midi playback posible!"));
      return false;
    }
    // The loaded file again only when its entry was just edited, so that its new settings apply.
    if (MidiFileName.compare(fileName, Qt::CaseInsensitive) == 0 && !justEdited) {
      if (SongChainMode) EndSongChainMode(kSilver);
      return false;
    }
    MarkLoadedSongListRow();
    LL_SongPosition->setText(GermanLanguage ? QStringLiteral("TAKT") : QStringLiteral("BEAT"));
    LoadWithReportsAfter([this, entry] { LoadMidi(entry); });
    if (!MidiFileLoaded) return false;
    if (GemaList) {
      GemaSongListRow = row;
      GemaSongNumber = entry;
      GemaLoadedEntry = SongData[static_cast<size_t>(entry)];
    }
    if (!HurryUpLoading) {
      const bool quickStart = QuickStart && FirstNoteTimePos > 0;
      // Plays silently up to the first note and puts the sliders there.
      const auto toFirstNote = [this](bool markPlay) {
        if (MidiPlayer) MidiPlayer->PlayToFirstNote();
        SelectWait(0);
        if (markPlay) TS_Play->SetFontColor(kGreen);
        SelectWait(10);
        int position = FirstNoteTimePos - PreRollYamahaMotif;
        if (position < 1) position = FirstNoteTimePos;
        TrackBar_Big->setMinimum(position);
        TrackBar_Big->setValue(position);
        TrackBar_Alt->setValue(position);
        TrackBar->setValue(position);
      };
      if (AutoPlay && !SongChainMode) {
        SelectWait(0);
        if (quickStart)
          toFirstNote(false);
        else
          SelectWait(200);
        BusyLoadingSelectedSong = false;
        TS_PlayClick();
      } else if (quickStart) {
        toFirstNote(true);
        SelectWait(100);
      } else {
        TS_Play->SetFontColor(tvp::ui::claWhite);
      }
    }
    AdvanceToNextEntry();
    return true;
  }

  // 12. Text and picture pages. A file of another type is refused before the
  // loaded song is touched, so that a wrong entry costs no song.
  if (ext != QLatin1String("txt") && ext != QLatin1String("png") && ext != QLatin1String("jpg")) {
    ShowRefusal(numberText, GermanLanguage ? QStringLiteral("... Dateityp nicht unterstützt!")
                                           : QStringLiteral("... File type not supported!"));
    return false;
  }
  // The loaded song goes first, and nothing of it stays on screen: its
  // picture neither, which a picture entry of the same file shows afresh.
  SelectWait(0);
  const bool songLoaded = MidiFileLoaded || PromtelDataLoaded || MP3FileLoaded;
  if (MidiFileLoaded || PromtelDataLoaded) {
    TS_StopClick();
    ClearMidiMemory();
  }
  if (MP3FileLoaded) {
    TS_StopClick();
    if (AudioPlayer) AudioPlayer->CloseFile();
    MP3FileLoaded = false;
    MP3FileName.clear();
  }
  if (songLoaded) {
    ClearSongDisplays();
    ImageFileName.clear();
    ImageLoaded = false;
  }
  // The quick start may have raised the slider's minimum.
  TrackBar_Big->setMinimum(0);
  TrackBar_Big->setValue(0);
  TS_TempoNull->setText(QStringLiteral("-"));
  TS_TransposeNull->setText(QStringLiteral("0"));
  TS_BassNDrums->Tag = 0;
  for (TButton* b : {TS_TempoNull, TS_TransposeNull, TS_BassNDrums}) b->SetFontColor(tvp::ui::claWhite);
  for (int i = 1; i <= 6; ++i) BeatLED[i]->hide();
  CurrentImgScrollPage = 0;
  ImageScrollElm = 0;

  if (ext == QLatin1String("txt")) {
    if (TXTFileName.compare(fileName, Qt::CaseInsensitive) == 0 && !justEdited) return false;
    MarkLoadedSongListRow();
    LL_SongPosition->setText(GermanLanguage ? QStringLiteral("TAKT") : QStringLiteral("BEAT"));
    ImageFileName.clear();
    ImageLoaded = false;
    ImageScrollElm = 0;
    ImageScroller = false;
    ImageViewer->hide();
    ScrollDisplay = false;
    L_RemainingTime->setText(QStringLiteral("-"));
    LoadTXT(entry);
    AdvanceToNextEntry();
    return true;
  }
  // Pictures.
  if (ImageFileName.compare(fileName, Qt::CaseInsensitive) == 0 && !justEdited) return false;
  MarkLoadedSongListRow();
  LyricsViewer->ClearLines();
  ScrollDisplay = false;
  TextFileLoaded = false;
  TXTFileName.clear();
  TXTLoaded = false;
  Tempo_Tag = 0;
  Transpose_Tag = 0;
  Transpose_Org = 0;
  L_RemainingTime->clear();
  for (TLabel* l : {L_Tempo, L_Transpose}) l->setText(QStringLiteral("-"));
  for (TButton* b : {TS_TempoNull, TS_TransposeNull}) b->setText(QStringLiteral("-"));
  TS_BassNDrums->Tag = 0;
  if (ext == QLatin1String("png"))
    LoadPNG(entry);
  else
    LoadJPG(entry);
  AdvanceToNextEntry();
  return true;
}

void TMainForm::SongListDblClick() {
  // Opens the entry editor for the selected row (unless SLDoubleClickDisable,
  // outside the song-list manager).
  if (SLDoubleClickDisable && MenuItem(QStringLiteral("PM_Managers"))->Tag == 0) return;
  PM_EditSongClick();
}

void TMainForm::PMFunc_SongChainClick() {
  SongChainMode = !SongChainMode;
  MenuItem(QStringLiteral("PMFunc_SongChain"))->setChecked(SongChainMode);
  if (SongChainMode) {
    L_SongPosition->SetFontColor(tvp::ui::claRed);
    // From the loaded row the chain goes on with the following entry.
    const int row = SongList->Row();
    if (row >= 0 && SongList->Cells(0, row).size() != EntryNumberWidth(MaxEntries) && row + 1 < SongList->RowCount())
      SongList->SelectRow(row + 1);
  } else {
    L_SongPosition->SetFontColor(SIPFontColor);
  }
}
