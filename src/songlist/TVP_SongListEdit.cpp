// Editing the song list: inserting, erasing, copying and clearing positions,
// and clearing, erasing, sorting and moving ranges. Every edit asks first,
// records the one-level undo under its own name and marks the list unsaved.
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_MoveRange.h"
#include "songlist/TVP_SongListFile.h"

using tvp::ui::AskYesNo;
using tvp::ui::ShowMessage;

namespace {

bool IsFree(const TSongData& e) { return e.FileName.isEmpty(); }
bool IsPlaceholder(const TSongData& e) { return e.FileName == QLatin1String("-"); }
bool IsSong(const TSongData& e) { return !IsFree(e) && !IsPlaceholder(e); }

QString Text(bool german, const char* de, const char* en) {
  return german ? QString::fromUtf8(de) : QString::fromUtf8(en);
}

// Holds the panel-hiding guard while a command runs; on every way out the
// guard is cleared and the list takes the focus.
class TEditGuard {
 public:
  explicit TEditGuard(TMainForm& f) : f_(f) { f_.HideControlsBlocker = true; }
  ~TEditGuard() {
    f_.HideControlsBlocker = false;
    f_.SongList->setFocus();
  }
  TEditGuard(const TEditGuard&) = delete;
  TEditGuard& operator=(const TEditGuard&) = delete;

 private:
  TMainForm& f_;
};

// One grid update around the changes of a command. The update resets the
// grid's view, so the selection and the thin header row are put back after it.
class TGridUpdate {
 public:
  explicit TGridUpdate(TMainForm& f) : f_(f) {
    f_.SongList->Selection(first_, last_);
    f_.SongList->Model()->BeginUpdate();
  }
  ~TGridUpdate() {
    f_.SongList->Model()->EndUpdate();
    f_.SongList->SetRowHeight(0, 2);
    if (first_ >= 0) f_.SongList->SelectRange(first_, last_);
  }
  TGridUpdate(const TGridUpdate&) = delete;
  TGridUpdate& operator=(const TGridUpdate&) = delete;

 private:
  TMainForm& f_;
  int first_ = -1;
  int last_ = -1;
};

// Refuses a single-position command outside number order.
bool NumberOrder(TMainForm& f) {
  if (f.SortByNumber) return true;
  ShowMessage(Text(f.GermanLanguage, "Diese Funktion ist nur bei numerischer Sortierung erlaubt !",
                   "This function is only allowed for numerical sorted list!"));
  return false;
}

// The selected position; 0 when no entry row is selected.
int SelectedPosition(const TMainForm& f) {
  const int row = f.SongList->Row();
  return row >= 1 && row <= f.MaxEntries ? row : 0;
}

// The selected range of entry rows; false when none is selected.
bool SelectedRange(const TMainForm& f, int& first, int& last) {
  f.SongList->Selection(first, last);
  first = std::max(first, 1);
  last = std::min(last, f.MaxEntries);
  return first <= last;
}

// Refuses a range command on a single row.
bool RangeOfTwo(TMainForm& f, int first, int last) {
  if (first != last) return true;
  ShowMessage(Text(f.GermanLanguage, "Bitte selektieren Sie einen Bereich.", "Please select any range."));
  return false;
}

QString RangeQuestion(bool german, const char* de, const char* en, int first, int last, bool crInEnglish = true) {
  if (german) return QString::fromUtf8(de).arg(first).arg(QLatin1Char('\r')).arg(last);
  return QString::fromUtf8(en).arg(first).arg(crInEnglish ? QStringLiteral("\r") : QString()).arg(last);
}

// Where inserting at p stops moving entries: the block from p moves down by
// one into the first free position behind it, and a placeholder that ends the
// block in front of a free position is overwritten. Returns the first position
// that keeps its entry, or last + 1 when the block runs to the end of the
// list, whose last entry then has no room.
int InsertStop(const std::vector<TSongData>& list, int p, int last) {
  for (int r = p + 1; r <= last; ++r) {
    const TSongData& prev = list[static_cast<size_t>(r) - 1];
    if (prev.FileName.trimmed().isEmpty()) return r;
    if (IsPlaceholder(prev) && list[static_cast<size_t>(r)].FileName.trimmed().isEmpty()) return r;
  }
  return last + 1;
}

}  // namespace

void TMainForm::ShowEditedSongListRow(int r) {
  tvp::ui::TGridModel* m = SongList->Model();
  if (r < 1 || r >= m->RowCount() || static_cast<size_t>(r) >= SongData.size()) return;
  const TSongData& e = SongData[static_cast<size_t>(r)];
  const TSongText name = tvp::songlist::ShownSongName(e);
  const TSongText interpret = tvp::songlist::TrimmedText(e.Interpret);
  const TSongText genre = tvp::songlist::TrimmedText(e.Genre);
  m->SetCell(1, r, name);
  m->SetCell(2, r, SwapGenre ? genre : interpret);
  m->SetCell(3, r, SwapGenre ? interpret : genre);
}

void TMainForm::EmptySongListEntry(int p) {
  if (p < 1 || static_cast<size_t>(p) >= SongData.size()) return;
  SongData[static_cast<size_t>(p)] = TSongData();
  ShowEditedSongListRow(p);
}

// ---- Single positions ----

void TMainForm::PM_DeleteSongClick() {
  TEditGuard guard(*this);
  if (!NumberOrder(*this)) return;
  const int p = SelectedPosition(*this);
  if (p == 0) return;
  if (!AskYesNo(GermanLanguage ? QStringLiteral("Wollen Sie die Position %1 wirklich löschen?").arg(p)
                               : QStringLiteral("Really delete song at position %1?").arg(p),
                false))
    return;
  RecordUndo(GermanLanguage ? QStringLiteral("Song löschen") : QStringLiteral("Delete song"));
  {
    TGridUpdate update(*this);
    EmptySongListEntry(p);
  }
  SongListNotSaved = true;
}

void TMainForm::PM_EraseSongClick() {
  TEditGuard guard(*this);
  if (!NumberOrder(*this)) return;
  const int p0 = SelectedPosition(*this);
  if (p0 == 0) return;
  if (!AskYesNo(GermanLanguage ? QStringLiteral("Wollen Sie die Position %1 wirklich entfernen?").arg(p0)
                               : QStringLiteral("Really erase song at position %1?").arg(p0),
                false))
    return;
  RecordUndo(GermanLanguage ? QStringLiteral("Song entfernen") : QStringLiteral("Erase song"));
  {
    TGridUpdate update(*this);
    // The rest of the block moves up by one; a placeholder ends the move.
    int p = p0;
    for (; p < MaxEntries; ++p) {
      const TSongData& next = SongData[static_cast<size_t>(p) + 1];
      if (IsFree(next) || IsPlaceholder(next)) break;
      SongData[static_cast<size_t>(p)] = next;
      ShowEditedSongListRow(p);
    }
    EmptySongListEntry(p);
  }
  SongListNotSaved = true;
}

void TMainForm::PM_InsertSongClick() {
  TEditGuard guard(*this);
  if (!NumberOrder(*this)) return;
  const int p = SelectedPosition(*this);
  if (p == 0 || IsFree(SongData[static_cast<size_t>(p)])) return;
  QString question = GermanLanguage ? QStringLiteral("Wollen Sie an der Position %1 einen Song einfügen?").arg(p)
                                    : QStringLiteral("Really insert new song at position %1?").arg(p);
  const int stop = InsertStop(SongData, p, MaxEntries);
  const TSongData& last = SongData[static_cast<size_t>(MaxEntries)];
  if (stop > MaxEntries && !last.FileName.trimmed().isEmpty()) {
    // A block that runs to the end of the list pushes its last entry out: the
    // question names it.
    const TSongText name = tvp::songlist::ShownSongName(last);
    question += GermanLanguage
                    ? QStringLiteral("\rDabei fällt der Song an der letzten Position %1 \"%2\" aus der Liste.")
                          .arg(MaxEntries)
                          .arg(QString(name))
                    : QStringLiteral("\rThe song at the last position %1 \"%2\" drops out of the list.")
                          .arg(MaxEntries)
                          .arg(QString(name));
  }
  if (!AskYesNo(question, false)) return;
  RecordUndo(GermanLanguage ? QStringLiteral("Song einfügen") : QStringLiteral("Insert song"));
  {
    TGridUpdate update(*this);
    for (int r = p + 1; r < stop && r <= MaxEntries; ++r) {
      SongData[static_cast<size_t>(r)] = BackupData[static_cast<size_t>(r) - 1];
      ShowEditedSongListRow(r);
    }
    EmptySongListEntry(p);
  }
  SongListNotSaved = true;
  PrepareEditorForInsert(p);
}

void TMainForm::PM_CopySongClick() {
  TEditGuard guard(*this);
  if (!NumberOrder(*this)) return;
  if (!CopyToPositionForm) CopyToPositionForm = new TCopyToPositionForm(this);
  TCopyToPositionForm& dialog = *CopyToPositionForm;
  // Repeated copies are offered consecutive destinations.
  dialog.E_DestPosition->setValue(dialog.E_DestPosition->value() + 1);
  dialog.move(geometry().center() - dialog.rect().center());
  dialog.show();
  dialog.raise();
  dialog.E_DestPosition->setFocus();
  dialog.E_DestPosition->selectAll();
}

bool TMainForm::CopySelectedSongTo(int Dest) {
  if (Dest > MaxEntries) {
    ShowMessage(GermanLanguage ? QStringLiteral("Bitte Position kleiner als %1 eingeben!").arg(MaxEntries)
                               : QStringLiteral("Please enter a position smaller than %1").arg(MaxEntries));
    return false;
  }
  // The dialog stays open without waiting, so the view may have been sorted
  // meanwhile; rows then no longer stand for their entries.
  if (!NumberOrder(*this)) return false;
  TEditGuard guard(*this);
  const int s = SongList->Row();
  if (Dest < 1 || Dest == s) return true;
  if (s >= 1 && s <= MaxEntries && !IsFree(SongData[static_cast<size_t>(s)])) {
    RecordUndo(GermanLanguage ? QStringLiteral("Song kopieren") : QStringLiteral("Copy song"));
    SongData[static_cast<size_t>(Dest)] = NewEntryCopy(SongData[static_cast<size_t>(s)]);
    TGridUpdate update(*this);
    ShowEditedSongListRow(Dest);
  }
  SongListNotSaved = true;
  return true;
}

// ---- Ranges ----

void TMainForm::PM_DeleteRangeClick() {
  TEditGuard guard(*this);
  int first = 0, last = 0;
  if (!SelectedRange(*this, first, last) || !RangeOfTwo(*this, first, last)) return;
  if (!AskYesNo(RangeQuestion(GermanLanguage, "Wollen Sie den Inhalt im Bereich von Position %1%2 bis %3 wirklich löschen?",
                              "Really delete the range from position %1%2 to %3?", first, last),
                false))
    return;
  RecordUndo(GermanLanguage ? QStringLiteral("Bereich löschen") : QStringLiteral("Delete range"));
  {
    TGridUpdate update(*this);
    for (int r = first; r <= last; ++r) EmptySongListEntry(r);
  }
  SongList->SelectRow(first);
  SongListNotSaved = true;
}

void TMainForm::PM_EraseRangeClick() {
  TEditGuard guard(*this);
  int first = 0, last = 0;
  if (!SelectedRange(*this, first, last) || !RangeOfTwo(*this, first, last)) return;
  // Songs may be erased only within one block; free positions and
  // placeholders may be erased together.
  bool anySong = false, allSongs = true;
  for (int r = first; r <= last; ++r) {
    const bool song = IsSong(SongData[static_cast<size_t>(r)]);
    anySong = anySong || song;
    allSongs = allSongs && song;
  }
  if (anySong && !allSongs) {
    ShowMessage(Text(GermanLanguage, "Bitte Bereich nur innerhalb von belegten Positionen eines Blocks wählen.",
                     "Please select range only within used positions of a block."));
    return;
  }
  if (!AskYesNo(RangeQuestion(GermanLanguage, "Wollen Sie den Bereich von Position %1%2 bis %3 wirklich entfernen?",
                              "Really erase the range from position %1%2 to %3?", first, last),
                false))
    return;
  RecordUndo(GermanLanguage ? QStringLiteral("Bereich entfernen") : QStringLiteral("Erase range"));
  const int n = last - first + 1;
  {
    TGridUpdate update(*this);
    // The used positions behind the range move up by n; the n positions
    // behind their new end are emptied.
    for (int r = first;; ++r) {
      const int s = r + n;
      if (s > MaxEntries || IsFree(SongData[static_cast<size_t>(s)])) {
        for (int e = r; e < r + n && e <= MaxEntries; ++e) EmptySongListEntry(e);
        break;
      }
      SongData[static_cast<size_t>(r)] = SongData[static_cast<size_t>(s)];
      ShowEditedSongListRow(r);
    }
  }
  SongList->SelectRow(first);
  SongListNotSaved = true;
}

void TMainForm::PM_SortRangeClick() {
  TEditGuard guard(*this);
  int first = 0, last = 0;
  if (!SelectedRange(*this, first, last) || !RangeOfTwo(*this, first, last)) return;
  if (!AskYesNo(RangeQuestion(GermanLanguage, "Wollen Sie den Bereich von Position %1%2 bis %3 wirklich sortieren?",
                              "Really sort the range from position %1%2 to %3?", first, last, false),
                false))
    return;
  SongList->SelectRow(first);
  RecordUndo(GermanLanguage ? QStringLiteral("Bereich sortieren") : QStringLiteral("Sort range"));
  const int n = last - first + 1;
  const int width = EntryNumberWidth(MaxEntries);
  // Placeholders and then free positions go to the end; a zero-padded index
  // behind the name keeps equal names in their order.
  struct TKey {
    QString Text;
    int Index;
  };
  std::vector<TKey> keys;
  keys.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TSongData& e = SongData[static_cast<size_t>(first + i)];
    QString name;
    if (IsPlaceholder(e))
      name = QStringLiteral("üüüüüüüüa");
    else if (!e.SongName.isEmpty())
      name = QString(e.SongName).toLower();
    else if (!e.FileName.isEmpty())
      name = tvp::songlist::FileNamePart(e.FileName).toLower();
    else
      name = QStringLiteral("üüüüüüüüb");
    keys.push_back({name + QLatin1Char('\t') + QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0')), i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
    return QString::localeAwareCompare(a.Text.toLower(), b.Text.toLower()) < 0;
  });
  {
    TGridUpdate update(*this);
    for (int k = 0; k < n; ++k) {
      SongData[static_cast<size_t>(first + k)] = BackupData[static_cast<size_t>(first + keys[static_cast<size_t>(k)].Index)];
      ShowEditedSongListRow(first + k);
    }
  }
  SongListNotSaved = true;
}

void TMainForm::PM_MoveRangeClick() {
  TEditGuard guard(*this);
  int first = 0, last = 0;
  if (!SelectedRange(*this, first, last)) return;
  const QString question =
      first == last
          ? (GermanLanguage ? QStringLiteral("Wollen Sie die Position %1 wirklich verschieben?").arg(first)
                            : QStringLiteral("Really move the position %1?").arg(first))
          : RangeQuestion(GermanLanguage, "Wollen Sie den Bereich von Position %1%2 bis %3 wirklich verschieben?",
                          "Really move the range from position %1%2 to %3?", first, last);
  if (!AskYesNo(question, false)) return;
  int dest = 0;
  {
    auto dialog = std::make_unique<TMoveToRange>(this, GermanLanguage);
    if (dialog->ShowModal() != QDialog::Accepted) return;
    dialog->DestPosition->interpretText();
    dest = dialog->DestPosition->value();
  }
  const int n = last - first + 1;
  // The range must land inside the list.
  if (dest < 1 || dest > MaxEntries - n + 1) {
    ShowMessage(GermanLanguage
                    ? QStringLiteral("Bitte eine Position von 1 bis %1 eingeben!").arg(MaxEntries - n + 1)
                    : QStringLiteral("Please enter a position from 1 to %1!").arg(MaxEntries - n + 1));
    return;
  }
  SongList->SelectRow(dest);
  RecordUndo(GermanLanguage ? QStringLiteral("Bereich verschieben") : QStringLiteral("Move range"));
  {
    TGridUpdate update(*this);
    // The source is taken out first, so source and destination may overlap.
    TmpSongData.assign(static_cast<size_t>(MaxEntries) + 1, TSongData());
    for (int r = first; r <= last; ++r) {
      TmpSongData[static_cast<size_t>(r)] = SongData[static_cast<size_t>(r)];
      EmptySongListEntry(r);
    }
    for (int k = 0; k < n; ++k) {
      SongData[static_cast<size_t>(dest + k)] = TmpSongData[static_cast<size_t>(first + k)];
      ShowEditedSongListRow(dest + k);
    }
    TmpSongData = std::vector<TSongData>();
  }
  SongListNotSaved = true;
}

void TMainForm::ConnectEditCommands() {
  const struct {
    const char* name;
    void (TMainForm::*handler)();
  } commands[] = {{"InsertSong", &TMainForm::PM_InsertSongClick},   {"EraseSong", &TMainForm::PM_EraseSongClick},
                  {"CopySong", &TMainForm::PM_CopySongClick},       {"DeleteSong", &TMainForm::PM_DeleteSongClick},
                  {"EraseRange", &TMainForm::PM_EraseRangeClick},   {"DeleteRange", &TMainForm::PM_DeleteRangeClick},
                  {"SortRange", &TMainForm::PM_SortRangeClick},     {"MoveRange", &TMainForm::PM_MoveRangeClick}};
  for (const auto& c : commands)
    for (const char* prefix : {"PM_", "MME_", "PMDF_"})
      QObject::connect(MenuItem(QString::fromLatin1(prefix) + QString::fromLatin1(c.name)), &QAction::triggered,
                       this, [this, h = c.handler] { (this->*h)(); });
}
