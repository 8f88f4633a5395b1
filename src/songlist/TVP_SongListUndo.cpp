// The one-level undo of the song list: the copy, the caption naming the edit,
// and the undo command.
#include "app/TVP_Main.h"
#include "platform/ui/Messages.h"

namespace {

const char* const kUndoItems[] = {"PM_Undo", "MME_Undo", "PMDF_Undo"};

void SetUndoItems(TMainForm& f, const QString& caption, bool enabled) {
  for (const char* name : kUndoItems) {
    TMenuItem* item = f.MenuItem(QString::fromLatin1(name));
    item->setText(caption);
    item->setEnabled(enabled);
  }
}

QString PlainUndoCaption(bool german) { return german ? QStringLiteral("Rückgängig") : QStringLiteral("Undo"); }

}  // namespace

void TMainForm::RecordUndo(const QString& EditName) {
  SetUndoItems(*this, PlainUndoCaption(GermanLanguage) + QStringLiteral(" - \"") + EditName + QLatin1Char('"'),
               true);
  // The copy names the same entries, so that an undo gives back what the
  // window held in them.
  StampEntryIds(SongData);
  BackupData = SongData;
  BackupListFileName = LoadedSongListFileName;
  UndoCopyAsSaved = !SongListNotSaved;
}

void TMainForm::PM_UndoClick() {
  // The edit's name, read back from between the caption's double quotes.
  QString edit = MenuItem(QStringLiteral("PM_Undo"))->text();
  edit.remove(0, edit.indexOf(QLatin1Char('"')) + 1);
  const qsizetype close = edit.indexOf(QLatin1Char('"'));
  if (close >= 0) edit.truncate(close);
  const QString question = GermanLanguage
                               ? QStringLiteral("Wollen Sie den letzten Befehl \"%1\" rückgängig machen?").arg(edit)
                               : QStringLiteral("Really undo the last command \"%1\" ?").arg(edit);
  if (!BackupData.empty() && tvp::ui::AskYesNo(question, false)) {
    if (BackupData.size() != SongData.size() || !SortByNumber) {
      // The copy came from a list of another size (or a sorted view is shown):
      // the whole list returns, in number order.
      if (BackupData.size() != SongData.size()) SetSongListSize(static_cast<int>(BackupData.size()) - 1);
      SongData = BackupData;
      ResetSongListSortOrder();
      ShowSongListRows();
      SongList->SelectRow(1);
    } else {
      // Rows keep their number cells (and the loaded row its mark).
      tvp::ui::TGridModel* m = SongList->Model();
      int first = 0, last = 0;
      SongList->Selection(first, last);
      m->BeginUpdate();
      SongData = BackupData;
      const int width = EntryNumberWidth(MaxEntries);
      for (int row = 1; row <= MaxEntries; ++row) {
        const bool marked = m->PackedCell(0, row).size() > width;
        const QString cell = marked ? m->Cell(0, row) : QString();
        ShowSongListRow(row, row);
        if (marked) m->SetCell(0, row, cell);
      }
      m->EndUpdate();
      SongList->SetRowHeight(0, 2);
      if (first >= 0) SongList->SelectRange(first, last);
    }
    LoadedSongListFileName = BackupListFileName;
    // The list that comes back is not what its file holds when it had unsaved
    // changes then, or when a save has written the list undone since.
    if (!UndoCopyAsSaved) SongListNotSaved = true;
    SetUndoItems(*this, PlainUndoCaption(GermanLanguage), false);
  }
  HideControlsBlocker = false;
  SongList->setFocus();
}
