// The extra list of the song-list manager: its entries and grid, the size
// menu, emptying, loading from a song-list file, select all and its views.
// It is never written to a file.
#include <QFileInfo>
#include <QSpinBox>
#include <algorithm>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "editor/TVP_AutoImport.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_SongListFile.h"

using tvp::songlist::TFormatTag;
using tvp::songlist::TSongListReader;

namespace {

// Keeps SourceData and the rows of SourceSongList in step while the list is loaded, emptied,
// resized or sorted. Entries count from 1, so the vector has one slot more than the list has
// entries, and grid row 0 is a header. In number order row i shows entry i; in a sorted view the
// number in column 0 leads back from a row to its entry. The four SourceSortBy flags tell which
// view shows, and all are off after emptying or a load without entries. Resizing takes row and
// entry as equal, so the size menu is disabled in a sorted view.
const char* const kSourceViewItems[] = {"PMSF_SortByNumber", "PMSF_SortByAlphabet", "PMSF_SortByInterpret",
                                        "PMSF_SortByGenre"};

// The size items' name for a size: "PMSF_SDE0100" .. "PMSF_SDE9999".
QString SizeItemName(int size) { return QStringLiteral("PMSF_SDE%1").arg(size, 4, 10, QLatin1Char('0')); }

// The check mark of the size items on the item of `size` (none above 9999).
void CheckSizeItem(TMainForm& f, int size) {
  for (int s : kListSizeClasses) {
    // Leaving the loop here, rather than skipping the size, relies on kListSizeClasses being in
    // ascending order.
    if (s > 9999) break;
    if (TMenuItem* item = f.MenuItem(SizeItemName(s))) item->setChecked(s == size);
  }
}

// With -1 for `checked` no item matches and all four marks go out, which is how emptying and a
// load without entries call it.
void SetSourceViewItems(TMainForm& f, int checked, bool enabled) {
  for (int v = 0; v < 4; ++v) {
    TMenuItem* item = f.MenuItem(QString::fromLatin1(kSourceViewItems[v]));
    item->setChecked(v == checked);
    item->setEnabled(enabled);
  }
}

// At most one flag is set afterwards; a view of -1 clears all four. Callers set the menu marks
// separately, so both have to be changed together.
void SetSourceViewFlags(TMainForm& f, int view) {
  f.SourceSortByNumber = view == 0;
  f.SourceSortByAlphabet = view == 1;
  f.SourceSortByInterpret = view == 2;
  f.SourceSortByGenre = view == 3;
}

// Selects `target` so that it shows near the top of the grid.
void BringSourceRowIntoView(TMainForm& f, int target) {
  // The detour over a lower row makes the grid scroll past the target, so that the second call has
  // to scroll back up to it. With 101 rows and target 20, row 70 is selected and then 20; with
  // target 80, row 130 does not exist, so the last row, 100, is taken first.
  const int count = f.SourceSongList->RowCount();
  f.SourceSongList->SelectRow(target + 50 < count ? target + 50 : count - 1);
  f.SourceSongList->SelectRow(target);
}

// The entry number a number cell shows; 0 when none.
int CellNumber(const QString& cell) {
  bool ok = false;
  // The conversion is decimal, so leading zeros do no harm: "0007" gives 7. An empty cell or other
  // text fails the conversion and gives 0, which no entry has as its number.
  const int n = cell.trimmed().toInt(&ok);
  return ok && n > 0 ? n : 0;
}

}  // namespace

// Row and entry are separate because they differ in a sorted view, where entry 120 may stand in
// row 3. The entry must be a valid index of SourceData, so callers size the vector first.
void TMainForm::ShowSourceRow(int row, int entry, const QString& number) {
  WriteSongRow(SourceSongList, row, SourceData, entry, TSongText(number));
}

// Gives 0 for the header, for a row outside the grid and for a number that the list does not hold.
// When no view flag is set the number is read from the cell too, which works because the rows
// still show their numbers then.
int TMainForm::SourceRowEntry(int row) const {
  if (row < 1 || row >= SourceSongList->RowCount()) return 0;
  const int n = SourceSortByNumber ? row : CellNumber(SourceSongList->Cells(0, row));
  return n <= SourceDataElements && static_cast<size_t>(n) < SourceData.size() ? n : 0;
}

void TMainForm::InitializeExtraList() {
  // The additional slot lets entry numbers serve directly as indexes.
  SourceData.assign(static_cast<size_t>(SourceDataElements) + 1, TSongData());
  tvp::ui::TGridModel* m = SourceSongList->Model();
  m->BeginUpdate();
  SourceSongList->SetRowCount(SourceDataElements + 1);
  for (int i = 1; i <= SourceDataElements; ++i) ShowSourceRow(i, i, EntryNumberText(i, SourceDataElements));
  for (int c = 0; c < 4; ++c) {
    // Column 0 is left out here, so its header cell keeps its text while the other three are
    // cleared.
    if (c > 0) m->SetCell(c, 0, QString());
    m->SetFontColor(c, 0, SLFontColor);
    m->SetBackground(c, 0, SLBackgroundColor);
  }
  m->EndUpdate();
  // The header height is set again after the row count changes, here and in the other methods that
  // rebuild the grid.
  SourceSongList->SetRowHeight(0, 2);
}

// ---- Size ----

namespace {

// The extra list gets `size` entries: entries above it are dropped, new ones
// are empty and their rows numbered with the width of the new size. The size
// is stored.
void ResizeExtraList(TMainForm& f, int size) {
  // An empty vector gives -1 here, which the std::max below turns into a start at row 1.
  const int old = static_cast<int>(f.SourceData.size()) - 1;
  f.SourceData.resize(static_cast<size_t>(size) + 1);
  tvp::ui::TGridModel* m = f.SourceSongList->Model();
  m->BeginUpdate();
  f.SourceSongList->SetRowCount(size + 1);
  // Rows that existed before are not written again. Growing from 100 to 500 writes rows 101 to
  // 500, while rows 1 to 100 keep the number text they had; a caller that wants one width
  // throughout rewrites column 0 itself. When shrinking, the loop does not run. The row must equal
  // the entry here, so number order is a precondition.
  for (int i = std::max(old + 1, 1); i <= size; ++i) f.ShowSourceRow(i, i, EntryNumberText(i, size));
  m->EndUpdate();
  f.SourceSongList->SetRowHeight(0, 2);
  f.SourceDataElements = size;
  // Loading a file can also come through here, so a size taken from a file replaces the stored one
  // as well.
  f.WriteIntToUserRegistry(QStringLiteral("SourceDataElements"), size);
}

// The auto-import's start number reaches one past the list's end.
void LimitAutoImportStart(TMainForm& f) {
  // The form may not have been created yet, in which case there is no field to limit.
  if (AutoImportForm) AutoImportForm->E_StartNo->setMaximum(f.SourceDataElements + 1);
}

}  // namespace

void TMainForm::PMSF_SDE0100Click(TMenuItem* Sender) {
  const int n = Sender->Tag;
  // The mark is set before the early return, so choosing the current size again still leaves the
  // mark on it.
  CheckSizeItem(*this, n);
  if (n == SourceDataElements || n < 1) return;
  if (InitializeSourceData) {
    // The list does not exist yet: the first opening builds it at this size.
    SourceDataElements = n;
    WriteIntToUserRegistry(QStringLiteral("SourceDataElements"), n);
    return;
  }
  ResizeExtraList(*this, n);
}

// ---- Emptying ----

void TMainForm::PMSF_EmptyExtraSongListClick() {
  tvp::ui::TGridModel* m = SourceSongList->Model();
  // Brings the vector to full length first, because the loop below writes to each index up to
  // SourceDataElements.
  SourceData.resize(static_cast<size_t>(SourceDataElements) + 1);
  m->BeginUpdate();
  SourceSongList->SetRowCount(SourceDataElements + 1);
  for (int i = 1; i <= SourceDataElements; ++i) {
    SourceData[static_cast<size_t>(i)] = TSongData();
    ShowSourceRow(i, i, EntryNumberText(i, SourceDataElements));
  }
  m->EndUpdate();
  SourceSongList->SetRowHeight(0, 2);
  SourceSongList->SelectRow(1);
  // With no entries there is nothing to sort, so the view items are disabled and unmarked. The
  // next load that reads entries enables them again.
  SetSourceViewItems(*this, -1, false);
  SetSourceViewFlags(*this, -1);
  // The grid is in number order again, so its size may change.
  MenuItem(QStringLiteral("PMSF_SourceListElements"))->setEnabled(true);
}

// ---- Loading ----

void TMainForm::PMSF_LoadExtraSongListClick() {
  // The flag stays set while the dialog is open and during the load, and is cleared on cancel too.
  HideControlsBlocker = true;
  tvp::ui::TFileDialogRequest request;
  request.Title = OpenDialogTitle;
  request.FileName = LoadedSongListFileName;
  request.Filter = QStringLiteral("Song Liste ('*.lst') (*.lst)");
  request.DefaultExt = QStringLiteral("lst");
  const QString file = tvp::ui::ExecuteFileDialog(request, this);
  if (!file.isEmpty()) LoadExtraSongList(file);
  HideControlsBlocker = false;
}

// The list is emptied before the file is looked at, so a missing, unreadable or unknown file
// leaves an empty list and not the previous one. After that the order matters: the header is read
// first, then the list gets its size, and the entries come last because they are stored into
// SourceData at that size.
void TMainForm::LoadExtraSongList(const QString& FileName) {
  const auto busy = TSmartCursor::HourGlass();
  if (SourceData.empty()) InitializeExtraList();
  // From here on the list exists, so the size menu resizes it directly instead of just storing the
  // size for later.
  InitializeSourceData = false;

  // Every entry emptied, every row only its number.
  SourceData.resize(static_cast<size_t>(SourceDataElements) + 1);
  SourceSongList->Model()->BeginUpdate();
  SourceSongList->SetRowCount(SourceDataElements + 1);
  for (int i = 1; i <= SourceDataElements; ++i) {
    SourceData[static_cast<size_t>(i)] = TSongData();
    ShowSourceRow(i, i, EntryNumberText(i, SourceDataElements));
  }
  SourceSongList->Model()->EndUpdate();
  SourceSongList->SetRowHeight(0, 2);
  SourceMidiRouteElm = 0;

  TSongListReader reader;
  // A file that does not exist gives no message; the reader simply stays without lines.
  if (QFileInfo::exists(FileName)) {
    QString error;
    if (!reader.ReadFile(FileName, &error)) {
      tvp::ui::ShowMessage(GermanLanguage
                               ? QStringLiteral("Die Zusatz-Songliste \"%1\" konnte nicht gelesen werden:\r%2")
                                     .arg(FileName, error)
                               : QStringLiteral("The extra song list \"%1\" could not be read:\r%2").arg(FileName, error));
      // A fresh reader drops whatever the failed read left behind, so the steps below find no
      // lines and no cut-off ending to report.
      reader = TSongListReader();
    }
  }

  // Turns true only when the entries are read and the file column was seen. The views, their marks
  // and the sort flags all depend on it at the end.
  bool entryRead = false;
  if (reader.HasLines()) {
    const tvp::songlist::TSongListHeader h = reader.ReadHeader();
    if (h.Tag == TFormatTag::OtherVersion) {
      tvp::ui::ShowMessage(GermanLanguage
                               ? QStringLiteral("Format der Spezial-Songliste \"%1\" ist unbekannt!").arg(FileName)
                               : QStringLiteral("Format of special song list \"%1\" is unknown!").arg(FileName));
    } else {
      if (h.Size > 0) {
        // The header's size is turned into one of the menu's size classes, so that a size item can
        // be checked for it.
        const int size = ListSizeClass(h.Size);
        ResizeExtraList(*this, size);
        CheckSizeItem(*this, size);
        LimitAutoImportStart(*this);
      }
      // Without a size in the header, the highest entry number in the file decides. The list grows
      // when it is too small but does not shrink: with 500 elements and a highest number of 120 it
      // stays at 500.
      if (!h.SizeGiven && reader.HasLines()) {
        const std::optional<int> highest = reader.HighestEntryNumber();
        if (highest && *highest > SourceDataElements) {
          const int size = ListSizeClass(*highest);
          ResizeExtraList(*this, size);
          SourceSongList->Model()->BeginUpdate();
          // ResizeExtraList numbered just the added rows, so the numbers of all rows are written
          // again to share the width of the new size.
          for (int i = 1; i <= size; ++i) SourceSongList->SetCells(0, i, EntryNumberText(i, size));
          SourceSongList->Model()->EndUpdate();
          CheckSizeItem(*this, size);
          LimitAutoImportStart(*this);
        }
      }
      if (h.Tag == TFormatTag::Version40) {
        // SourceDataElements and the vector have their final size by now, and both are handed over
        // as the room for the entries.
        const TSongListReader::TEntryResult r = reader.ReadEntries(SourceData, SourceDataElements);
        entryRead = r.FileColumnSeen;
        if (entryRead) {
          tvp::ui::TGridModel* m = SourceSongList->Model();
          m->BeginUpdate();
          // The rows were filled with empty entries earlier, so they are all written again from
          // the data just read. Numbers are padded to four digits here: entry 7 shows as "0007".
          SourceSongList->SetRowCount(SourceDataElements + 1);
          for (int i = 1; i <= SourceDataElements; ++i)
            ShowSourceRow(i, i, QString::number(i).rightJustified(4, QLatin1Char('0')));
          m->EndUpdate();
          SourceSongList->SetRowHeight(0, 2);
          // Takes the larger of the header's route count and the highest route found in the
          // entries. A header count of 4 with a highest route of 6 gives 6, and a header count
          // below 1 is ignored.
          SourceMidiRouteElm =
              h.RouteCount >= 1 && h.RouteCount >= r.MaxRoute ? h.RouteCount : r.MaxRoute;
        }
      }
    }
  }

  // Reported after the entries are stored, so the message does not stop what was read from being
  // shown.
  if (reader.EndsInsideTag() || reader.LastLineMayBeCut())
    tvp::ui::ShowMessage(tvp::songlist::CutLineText(GermanLanguage, FileName, reader, 4));

  // The grid now shows number order in every case.
  SetSourceViewItems(*this, entryRead ? 0 : -1, entryRead);
  SetSourceViewFlags(*this, entryRead ? 0 : -1);
  MenuItem(QStringLiteral("PMSF_SourceListElements"))->setEnabled(true);

  int first = 0;
  for (int i = 1; i < SourceDataElements && first == 0; ++i)
    if (!SourceData[static_cast<size_t>(i)].FileName.isEmpty()) first = i;
  if (first == 0) {
    SourceSongList->SelectRow(1);
  } else {
    // Selecting a row further down first makes the grid scroll, so the first used entry shows with
    // entries below it. In a list of 500, a first entry of 100 selects 130 and then 100; a first
    // entry of 480 selects 500 and then 480.
    SourceSongList->SelectRow(first + 30 < SourceDataElements ? first + 30 : SourceDataElements);
    SourceSongList->SelectRow(first);
  }
}

// ---- Select all ----

void TMainForm::PMSF_SelectAllClick() {
  // The smaller of the two limits keeps the index inside the vector, and an empty vector gives -1,
  // so neither loop runs.
  const int count = std::min(SourceDataElements, static_cast<int>(SourceData.size()) - 1);
  int F = 0, L = 0;
  // One search runs from each end, so in number order the range goes from the first to the last
  // used entry and includes empty rows between them. With no used entry the selection stays as it
  // was.
  for (int i = 1; i <= count && F == 0; ++i)
    if (!SourceData[static_cast<size_t>(i)].FileName.isEmpty()) F = i;
  for (int i = count; i >= 1 && L == 0; --i)
    if (!SourceData[static_cast<size_t>(i)].FileName.isEmpty()) L = i;
  if (F == 0 || L == 0) return;
  // A sorted view shows only used entries: all of its rows.
  if (SourceSortByAlphabet || SourceSortByInterpret || SourceSortByGenre)
    SourceSongList->SelectRange(1, SourceSongList->RowCount() - 1);
  else
    SourceSongList->SelectRange(F, L);
}

// ---- Views ----

void TMainForm::ShowSourceSortedView(TSortView View) {
  // Sorting is skipped when the wanted view already shows; the grid just gets the focus back.
  const bool current = (View == TSortView::Alphabet && SourceSortByAlphabet) ||
                       (View == TSortView::Interpret && SourceSortByInterpret) ||
                       (View == TSortView::Genre && SourceSortByGenre);
  if (current) {
    SourceSongList->setFocus();
    return;
  }
  const auto busy = TSmartCursor::HourGlass();
  const int row = SourceSongList->Row();
  // The entry number has to be read before the rows are rewritten, since the same row may show
  // another entry afterwards.
  const int remembered = row >= 1 ? CellNumber(SourceSongList->Cells(0, row)) : 0;
  const std::vector<int> entries = SortedListEntries(SourceData, SourceDataElements, View, false);
  // With nothing to show, the grid, the flags and the size menu keep their present state.
  if (entries.empty()) {
    SourceSongList->setFocus();
    return;
  }
  tvp::ui::TGridModel* m = SourceSongList->Model();
  // Row 1 stays the target when the remembered entry is not part of this view, such as an empty
  // row selected in number order.
  int target = 1;
  m->BeginUpdate();
  SourceSongList->SetRowCount(static_cast<int>(entries.size()) + 1);
  for (size_t k = 0; k < entries.size(); ++k) {
    const int r = static_cast<int>(k) + 1;
    ShowSourceRow(r, entries[k], EntryNumberText(entries[k], SourceDataElements));
    if (entries[k] == remembered) target = r;
  }
  m->EndUpdate();
  SourceSongList->SetRowHeight(0, 2);

  const int view = View == TSortView::Alphabet ? 1 : View == TSortView::Interpret ? 2 : 3;
  for (int v = 0; v < 4; ++v) MenuItem(QString::fromLatin1(kSourceViewItems[v]))->setChecked(v == view);
  // ResizeExtraList writes entry i into row i, which would mix with the sorted rows, so the size
  // cannot be changed until number order returns.
  MenuItem(QStringLiteral("PMSF_SourceListElements"))->setEnabled(false);
  // Set before a row is selected, so that SourceRowEntry already reads the entry from the number
  // cell of the sorted grid.
  SetSourceViewFlags(*this, view);
  if (JumpAfterSort)
    SourceSongList->SelectRow(1);
  else
    BringSourceRowIntoView(*this, target);
  SourceSongList->setFocus();
}

void TMainForm::PMSF_SortByNumberClick() {
  if (SourceSortByNumber) {
    SourceSongList->setFocus();
    return;
  }
  const auto busy = TSmartCursor::HourGlass();
  const int row = SourceSongList->Row();
  const int remembered = row >= 1 ? CellNumber(SourceSongList->Cells(0, row)) : 0;
  // The rows below read each entry up to SourceDataElements, including the empty ones that a
  // sorted view left out.
  SourceData.resize(static_cast<size_t>(SourceDataElements) + 1);
  tvp::ui::TGridModel* m = SourceSongList->Model();
  m->BeginUpdate();
  SourceSongList->SetRowCount(SourceDataElements + 1);
  for (int r = 1; r <= SourceDataElements; ++r) ShowSourceRow(r, r, EntryNumberText(r, SourceDataElements));
  m->EndUpdate();
  SourceSongList->SetRowHeight(0, 2);

  for (int v = 0; v < 4; ++v) MenuItem(QString::fromLatin1(kSourceViewItems[v]))->setChecked(v == 0);
  MenuItem(QStringLiteral("PMSF_SourceListElements"))->setEnabled(true);
  SetSourceViewFlags(*this, 0);
  // A remembered number of 0, from the header or a cell without a number, or one beyond the list
  // falls back to row 1.
  if (JumpAfterSort)
    SourceSongList->SelectRow(1);
  else
    BringSourceRowIntoView(*this, remembered >= 1 && remembered <= SourceDataElements ? remembered : 1);
  SourceSongList->setFocus();
}

void TMainForm::ConnectExtraListCommands() {
  const auto connect = [this](const char* name, void (TMainForm::*handler)()) {
    // The menu item passes no handler arguments on; the lambda calls the member through its
    // pointer.
    QObject::connect(MenuItem(QString::fromLatin1(name)), &QAction::triggered, this,
                     [this, handler] { (this->*handler)(); });
  };
  connect("PMSF_LoadExtraSongList", &TMainForm::PMSF_LoadExtraSongListClick);
  connect("PMSF_EmptyExtraSongList", &TMainForm::PMSF_EmptyExtraSongListClick);
  connect("PMSF_SelectAll", &TMainForm::PMSF_SelectAllClick);
  const auto connectView = [this](const char* name, void (TMainForm::*handler)()) {
    TMenuItem* item = MenuItem(QString::fromLatin1(name));
    item->setCheckable(true);
    // A checkable item toggles its own mark on a click; the handler sets the
    // marks of the view that really shows.
    QObject::connect(item, &QAction::triggered, this, [this, handler] {
      (this->*handler)();
      const int view = SourceSortByNumber      ? 0
                       : SourceSortByAlphabet  ? 1
                       : SourceSortByInterpret ? 2
                       : SourceSortByGenre     ? 3
                                               : -1;
      // With no view flag set, view is -1 and the mark that the click has just toggled is removed.
      for (int v = 0; v < 4; ++v) MenuItem(QString::fromLatin1(kSourceViewItems[v]))->setChecked(v == view);
    });
  };
  connectView("PMSF_SortByNumber", &TMainForm::PMSF_SortByNumberClick);
  connectView("PMSF_SortByAlphabet", &TMainForm::PMSF_SortByAlphabetClick);
  connectView("PMSF_SortByInterpret", &TMainForm::PMSF_SortByInterpretClick);
  connectView("PMSF_SortByGenre", &TMainForm::PMSF_SortByGenreClick);
  for (int size : kListSizeClasses) {
    if (size > 9999) break;
    TMenuItem* item = MenuItem(SizeItemName(size));
    if (!item) continue;
    // PMSF_SDE0100Click reads the size from this tag, which lets one handler serve all size items.
    item->Tag = size;
    QObject::connect(item, &QAction::triggered, this, [this, item] { PMSF_SDE0100Click(item); });
  }
}
