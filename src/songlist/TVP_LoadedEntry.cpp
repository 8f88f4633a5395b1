// The entries that the window holds while the list is edited: the loaded
// entry (its mark, its number and row, and the numbers the mixer and the
// played-song record took from it at the load) and the entry editor's entry.
// Each is held by the id that its record carries; after every change of the
// entries they are looked up again, so that a store reaches the entry it
// belongs to wherever an edit put it, and none when the edit took it out of
// the list.
#include <algorithm>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "playback/TVP_Mixer.h"

namespace {

constexpr TAlphaColor kOpaque = 0xFF000000;

int NumberOf(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  return ok ? n : 0;
}

}  // namespace

int TMainForm::LoadedEntryNumber() const {
  const int n = NumberOf(LoadedSongNumberStr);
  return n >= 1 && n <= MaxEntries && static_cast<size_t>(n) < SongData.size() ? n : 0;
}

int TMainForm::SongListRowOfEntry(int n) const {
  if (n < 1) return 0;
  if (SortByNumber && n < SongList->RowCount() && SongListRowEntry(n) == n) return n;
  for (int row = 1; row < SongList->RowCount(); ++row)
    if (SongListRowEntry(row) == n) return row;
  return 0;
}

void TMainForm::FollowHeldEntries() {
  FollowLoadedEntry();
  FollowEditorEntry();
  if (LastEditedEntryId != 0 && !LastEditedPosition.isEmpty()) {
    // An entry just stored loads again; none when it left the list.
    const int n = FindEntry(SongData, LastEditedEntryId, NumberOf(LastEditedPosition), MaxEntries);
    LastEditedPosition = n > 0 ? EntryNumberText(n, MaxEntries) : QString();
  }
}

void TMainForm::FollowEditorEntry() {
  if (!EditForm || EditForm->HeldEntryId == 0) return;
  TEditForm& e = *EditForm;
  const int n = FindEntry(SongData, e.HeldEntryId, e.PositionInArray, MaxEntries);
  if (n > 0) {
    // The caption names the position the entry now has, in the list's width.
    const QString number = EntryNumberText(n, MaxEntries);
    const QString title = e.windowTitle();
    if (number != e.PositionString && !e.PositionString.isEmpty() && title.endsWith(e.PositionString))
      e.setWindowTitle(title.left(title.size() - e.PositionString.size()) + number);
    e.PositionString = number;
  }
  // Without its entry the editor keeps the number it had, to name it. The
  // row follows a change of the view too, which moves rows, not entries.
  e.PositionInArray = n;
  e.PositionInGrid = SongListRowOfEntry(n);
}

TEditForm* TMainForm::EditorShowingEntry(int n) {
  if (!EditForm || !EditForm->isVisible() || n < 1 || static_cast<size_t>(n) >= SongData.size()) return nullptr;
  const TSongData& entry = SongData[static_cast<size_t>(n)];
  if (EditForm->HeldEntryId == 0 || entry.EntryId != EditForm->HeldEntryId || entry.FileName.isEmpty()) return nullptr;
  return EditForm->E_FileName->text().trimmed().compare(QString(entry.FileName).trimmed(), Qt::CaseInsensitive) == 0
             ? EditForm
             : nullptr;
}

void TMainForm::FollowLoadedEntry() {
  if (LoadedEntryId == 0 || !SongList) return;
  tvp::ui::TGridModel* m = SongList->Model();
  const int before = LoadedEntryNumber();
  const int n = FindEntry(SongData, LoadedEntryId, before, MaxEntries);
  const QString number = n > 0 ? EntryNumberText(n, MaxEntries) : QString();
  const QString marked = number + QLatin1Char('*');
  const bool rowValid = LoadedSongListRow > 0 && LoadedSongListRow < m->RowCount();
  if (n > 0 && n == before && number == LoadedSongNumberStr && rowValid && m->Cell(0, LoadedSongListRow) == marked)
    return;

  const int row = SongListRowOfEntry(n);
  if (rowValid && LoadedSongListRow != row) {
    const QString cell = m->Cell(0, LoadedSongListRow);
    if (cell.endsWith(QLatin1Char('*'))) m->SetCell(0, LoadedSongListRow, cell.chopped(1));
  }
  if (row > 0) m->SetCell(0, row, marked);
  LoadedSongListRow = row;
  LoadedSongNumberStr = number;
  // The load gave these the loaded entry's number; they had none while it was
  // out of the list. The played-song record finds the row again by the number
  // when the row shows another entry.
  if (MixerForm && MixerForm->PositionInSongData == before) MixerForm->PositionInSongData = n;
  if (GemaSongNumber == before) {
    GemaSongNumber = n;
    GemaSongListRow = n == 0 ? 0 : row > 0 ? row : std::max(GemaSongListRow, 1);
  }
  if (before == 0) {
    // Back in the list (an undo): the info panel names the song again.
    if (row > 0) ShowRowInfo(row);
    return;
  }
  if (n == 0) {
    // The song plays on without an entry: nothing is stored for it any more.
    L_SongName->setTextFormat(Qt::PlainText);
    L_SongName->setText(GermanLanguage ? QStringLiteral("... Song nicht mehr in der Liste")
                                       : QStringLiteral("... song no longer in the list"));
    L_SongNumber->setText(EntryNumberText(before, MaxEntries));
    L_SongName->SetFontColor(SIPFontColor | kOpaque);
    L_SongNumber->SetFontColor(SIPFontColor | kOpaque);
  }
}

void TMainForm::HoldEditorEntry(TEditForm& Editor, int Position) {
  Editor.HeldEntryId = Position >= 1 && static_cast<size_t>(Position) < SongData.size()
                           ? HoldEntry(SongData[static_cast<size_t>(Position)])
                           : 0;
}
