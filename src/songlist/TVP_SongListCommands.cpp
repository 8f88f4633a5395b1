// The song-list file commands (new, load, save, the three preset lists) and the
// wiring of the song-list handlers to the window's menus and grid.
#include <QFileInfo>

#include "app/TVP_Main.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_AudioPlayer.h"
#include "songlist/TVP_SongListFile.h"

namespace {

// Replaces, stores or empties the current song list on a menu command or key and keeps the window
// in step with it. LoadedSongListFileName is the shared link: the dialogs propose it, loading
// compares the presets with it, and saving and a new list change it. The menu paths hold
// HideControlsBlocker while loading or saving and then return the focus to the grid, so each early
// exit has to release it. ConnectSongListCommands ties the menu items and grid events to these
// handlers.
const QString kListFilter = QStringLiteral("Song Liste ('*.lst') (*.lst)");

// Any number other than 1 or 2 gives the third list.
QString PresetFileName(const TMainForm& f, int preset) {
  switch (preset) {
    case 1: return f.SongList1FileName;
    case 2: return f.SongList2FileName;
    default: return f.SongList3FileName;
  }
}

// Each preset has an item in two menus, and both have to change together.
void EnablePresetItems(TMainForm& f, int preset, bool enabled) {
  f.MenuItem(QStringLiteral("PM_LoadSongList%1").arg(preset))->setEnabled(enabled);
  f.MenuItem(QStringLiteral("PMFunc_LoadSongList%1").arg(preset))->setEnabled(enabled);
}

}  // namespace

// Preset has to be 1 to 3, since it also indexes the word tables below. From a key the method
// gives up silently where the menu path shows a message, and it leaves HideControlsBlocker,
// MarkedSongsShowing and the focus alone.
void TMainForm::LoadPresetSongList(int Preset, bool FromKey) {
  const QString file = PresetFileName(*this, Preset);
  if (FromKey) {
    // A disabled item marks the preset that is already loaded, so its key does nothing.
    if (!MenuItem(QStringLiteral("PM_LoadSongList%1").arg(Preset))->isEnabled() || file.isEmpty() ||
        !QFileInfo::exists(file))
      return;
  } else if (file.isEmpty()) {
    static const char* const german[] = {"Erste", "Zweite", "Dritte"};
    static const char* const english[] = {"first", "second", "third"};
    tvp::ui::ShowMessage(
        GermanLanguage ? QStringLiteral("Bitte zuerst die %1 Songliste auswählen.").arg(QLatin1String(german[Preset - 1]))
                       : QStringLiteral("First enter the %1 song list.").arg(QLatin1String(english[Preset - 1])));
    return;
  }
  if (!FromKey) HideControlsBlocker = true;
  LoadSongList(file, true);

  // The first used entry near the top of the view.
  int firstUsed = 0;
  // The loop stops at the first entry with a file name; firstUsed stays 0 in an empty list, and
  // the selection is then left as it is.
  for (int n = 1; n <= MaxEntries && !firstUsed; ++n)
    if (!SongData[static_cast<size_t>(n)].FileName.isEmpty()) firstUsed = n;
  if (firstUsed) {
    // Selecting a row further down first makes the grid scroll, so that the used row then comes
    // into view from below. With 100 entries, a first used entry 1 goes by way of row 51, and
    // entry 60 by way of row 99.
    SongList->SelectRow(firstUsed + 50 < MaxEntries ? firstUsed + 50 : MaxEntries - 1);
    SongList->SelectRow(firstUsed);
    ShowListLoadInfo(firstUsed);
  }

  if (!FromKey) MarkedSongsShowing = false;
  // The preset just loaded is disabled and the other two are enabled, which is the state the key
  // path tests above.
  for (int k = 1; k <= 3; ++k) EnablePresetItems(*this, k, k != Preset);
  CloseKeyboard();
  if (!FromKey) {
    HideControlsBlocker = false;
    SongList->setFocus();
  }
}

void TMainForm::PM_LoadSongListClick() {
  HideControlsBlocker = true;
  // Run on each way out from here on, including a refused question and a cancelled dialog.
  const auto done = [this] {
    HideControlsBlocker = false;
    SongList->setFocus();
  };
  if (SongListNotSaved &&
      !tvp::ui::AskYesNo(GermanLanguage ? QStringLiteral("Die aktuelle Songliste wurde geändert und nicht gespeichert.\r"
                                                         "Wollen Sie trotzdem eine neue Songliste laden?")
                                        : QStringLiteral("The current song list has been changed but not saved.\r"
                                                         "Do you stil want to load a new song list?"),
                         false)) {
    done();
    return;
  }
  tvp::ui::TFileDialogRequest request;
  request.Title = OpenDialogTitle;
  request.FileName = LoadedSongListFileName;
  request.Filter = kListFilter;
  request.DefaultExt = QStringLiteral("lst");
  const QString file = tvp::ui::ExecuteFileDialog(request, this);
  // An empty name means that no file was chosen; the current list stays.
  if (file.isEmpty()) {
    done();
    return;
  }
  LoadSongList(file, true);
  MarkedSongsShowing = false;
  if (MenuItem(QStringLiteral("PMFunc_SongLists"))->isVisible()) {
    // A preset's items are disabled when the list now loaded is that preset's file, even though it
    // was picked in the dialog. Case is ignored in the comparison.
    for (int k = 1; k <= 3; ++k)
      EnablePresetItems(*this, k,
                        PresetFileName(*this, k).compare(LoadedSongListFileName, Qt::CaseInsensitive) != 0);
  }
  CloseKeyboard();
  done();
}

void TMainForm::PM_SaveSongListClick() {
  HideControlsBlocker = true;
  tvp::ui::TFileDialogRequest request;
  request.Save = true;
  request.Title = SaveDialogTitle;
  request.FileName = LoadedSongListFileName;
  request.Filter = kListFilter;
  request.DefaultExt = QStringLiteral("lst");
  const QString file = tvp::ui::ExecuteFileDialog(request, this);
  if (!file.isEmpty()) {
    if (QFileInfo::exists(file)) {
      // The previous version stays beside the new one.
      const QString backup = tvp::songlist::BackupFileName(file, GermanLanguage);
      // The copy has to be made before SaveSongList writes to the same name. If it fails, the user
      // is told and the save still goes ahead.
      switch (tvp::songlist::MakeBackupCopy(file, backup)) {
        case tvp::songlist::TBackupResult::Done: break;
        case tvp::songlist::TBackupResult::DeleteFailed:
          tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Fehler beim Löschen der Datei")
                                               : QStringLiteral("Error deleting the file")) +
                               QStringLiteral("\r\r") + backup);
          break;
        case tvp::songlist::TBackupResult::CopyFailed:
          tvp::ui::ShowMessage((GermanLanguage ? QStringLiteral("Fehler beim Umbenennen der Datei")
                                               : QStringLiteral("Error renaming the file")) +
                               QStringLiteral("\r\r") + file + QLatin1Char('\r') + backup);
          break;
      }
    }
    // After a save under another name the list belongs to that file, and so
    // does the undo copy of an edit of this list.
    if (SaveSongList(file)) {
      // This comparison needs the old name, so it comes before LoadedSongListFileName is changed.
      // If the save fails, both names stay as they were.
      if (BackupListFileName == LoadedSongListFileName) BackupListFileName = file;
      LoadedSongListFileName = file;
    }
  }
  HideControlsBlocker = false;
  SongList->setFocus();
}

void TMainForm::PM_NewSongListClick() {
  if (!tvp::ui::AskYesNo(GermanLanguage ? QStringLiteral("Wollen Sie wirklich die aktuelle Songliste verlassen?")
                                        : QStringLiteral("Do you really want to discard the current song list?"),
                         false)) {
    SongList->setFocus();
    return;
  }
  // Recorded before anything is cleared, so that the undo copy holds the old entries.
  RecordUndo(GermanLanguage ? QStringLiteral("Songliste neu") : QStringLiteral("New Song-List"));

  // The loaded song goes with the old list; freed, its file loads again from
  // an entry of the new one.
  TS_StopClick();
  if (MidiFileLoaded || PromtelDataLoaded) ClearMidiMemory();
  if (MP3FileLoaded && AudioPlayer) AudioPlayer->CloseFile();
  MP3FileName.clear();
  MP3FileLoaded = false;
  ClearSongDisplays();
  ClearLoadedRowMark();

  // The entries are reset in place and the array keeps its size. Their EntryId becomes 0 as well,
  // so an id held from the old list finds no entry in the new one.
  for (TSongData& e : SongData) e = TSongData();
  ShowSongListRows();
  SongList->SelectRow(1);
  L_SongName->clear();
  L_SongNumber->clear();
  ResetSongListSortOrder();
  SetDefaultMarkers();
  // The keys show the first bank again, "F 1" .. "F 12".
  SetMarkerBank(0);
  MarkedSongsShowing = false;
  // No preset is loaded any more, so all three can be chosen.
  if (MenuItem(QStringLiteral("PMFunc_SongLists"))->isVisible())
    for (int k = 1; k <= 3; ++k) EnablePresetItems(*this, k, true);
  VirtualMIDIEnabled = false;
  // The new list belongs to no file until it is saved.
  LoadedSongListFileName.clear();
  CloseKeyboard();
  SongList->setFocus();
}

void TMainForm::ConnectSongListCommands() {
  // Lets several menu items share one handler; the member pointer is copied into each connection
  // because it has to outlive this call.
  const auto connectItems = [this](std::initializer_list<const char*> names, void (TMainForm::*handler)()) {
    for (const char* name : names)
      QObject::connect(MenuItem(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  connectItems({"PM_NewSongList", "PMDF_NewSongList", "MMF_NewSongList"}, &TMainForm::PM_NewSongListClick);
  connectItems({"PM_LoadSongList", "PMDF_LoadSongList", "MMF_LoadSongList"}, &TMainForm::PM_LoadSongListClick);
  connectItems({"PM_SaveSongList", "PMDF_SaveSongList", "MMF_SaveSongList"}, &TMainForm::PM_SaveSongListClick);
  connectItems({"PM_LoadSongList1"}, &TMainForm::PM_LoadSongList1Click);
  connectItems({"PM_LoadSongList2"}, &TMainForm::PM_LoadSongList2Click);
  connectItems({"PM_LoadSongList3"}, &TMainForm::PM_LoadSongList3Click);
  connectItems({"PMFunc_LoadSongList1"}, &TMainForm::PMFunc_LoadSongList1Click);
  connectItems({"PMFunc_LoadSongList2"}, &TMainForm::PMFunc_LoadSongList2Click);
  connectItems({"PMFunc_LoadSongList3"}, &TMainForm::PMFunc_LoadSongList3Click);
  connectItems({"PM_Undo", "MME_Undo", "PMDF_Undo"}, &TMainForm::PM_UndoClick);

  SongList->OnCellClick = [this](int col, int row) { SongListCellClick(col, row); };
  // Every command that changes entries rewrites their rows in one update.
  SongList->Model()->OnUpdateEnd = [this] { FollowHeldEntries(); };
  // Qt emits customContextMenuRequested only under this policy. For a scroll area the position is
  // relative to the viewport, which is why the viewport maps it to the screen.
  SongList->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(SongList, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& at) { PopupMenu->popup(SongList->viewport()->mapToGlobal(at)); });

  // The start-up reader loads preset 1, so its items start disabled; the list
  // starts in number order.
  EnablePresetItems(*this, 1, false);
  ResetSongListSortOrder();
}
