// The song-list manager: a mode of the main window that puts the extra list
// beside the song list (kept in number order), and the transfer of the extra
// list's selected rows into the song list.
#include <QApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "app/TVP_Main.h"
#include "app/TVP_SmartCursor.h"
#include "platform/ui/Messages.h"
#include "songlist/TVP_SongListFile.h"

namespace {

// The song list's view commands, off while the manager is open.
const char* const kViewCommands[] = {
    "PMSort_Alphabet",    "PMSort_Date",       "PMSort_Genre",       "PMSort_Interpret",   "PMSort_Numeric",
    "PM_SortByAlphabet",  "PM_SortByDate",     "PM_SortByGenre",     "PM_SortByInterpret", "PM_SortByNumber",
    "MMV_SortByAlphabet", "MMV_SortByDate",    "MMV_SortByGenre",    "MMV_SortByInterpret", "MMV_SortByNumber"};

// The editing items shown only while the manager is open.
const char* const kManagerOnlyItems[] = {
    "PM_NewSongList", "PM_InsertSong",  "PM_EraseSong",   "PM_CopySong",     "PM_DeleteSong",
    "PM_EraseRange",  "PM_DeleteRange", "PM_SortRange",   "PM_MoveRange",    "PM_MultiMidiRouting",
    "PM_SepE2",       "PM_SepE3",       "MME_InsertSong", "MME_EraseSong",   "MME_CopySong",
    "MME_DeleteSong", "MME_EraseRange", "MME_DeleteRange", "MME_SortRange",  "MME_MoveRange",
    "MME_MultiMidiRouting", "MME_Sep2", "MME_Sep3"};

// A name without a menu item is passed over, so the name tables above may hold entries that the
// menus lack.
void SetItemEnabled(TMainForm& f, const QString& name, bool enabled) {
  if (TMenuItem* item = f.MenuItem(name)) item->setEnabled(enabled);
}
void SetItemEnabled(TMainForm& f, const char* name, bool enabled) {
  SetItemEnabled(f, QString::fromLatin1(name), enabled);
}

void SetItemText(TMainForm& f, const char* name, const QString& text) {
  if (TMenuItem* item = f.MenuItem(QString::fromLatin1(name))) item->setText(text);
}

// An entry counts as used by its file name alone. The choice of mode, the search for room and the
// copying in Btn_DoClick all rest on this test.
bool Used(const TSongData& e) { return !e.FileName.isEmpty(); }

// The columns 1..3 of song-list row `to` take the text and colours of `from`
// in the grid `source` (the number column stays).
void CopyRowCells(tvp::ui::TGridModel* source, int from, tvp::ui::TGridModel* dest, int to) {
  // Source and dest may be the same grid, as when Btn_DoClick moves a block. Column 0 is left out
  // because the number belongs to the row and not to the song.
  for (int c = 1; c <= 3; ++c) {
    dest->SetCell(c, to, source->PackedCell(c, from));
    dest->SetFontColor(c, to, source->FontColor(c, from));
    dest->SetBackground(c, to, source->Background(c, from));
  }
}

// The count of consecutive free positions from `first` on, up to and
// including `last`.
int FreeRun(const std::vector<TSongData>& list, int first, int last) {
  int count = 0;
  // The index is not checked here, so the list must reach up to last. With first 5, last 8 and
  // entry 7 used the result is 2; a first above last gives 0.
  for (int p = first; p <= last && !Used(list[static_cast<size_t>(p)]); ++p) ++count;
  return count;
}

}  // namespace

// The Tag of PM_Managers is the manager's state: 1 for open, and a missing item counts as closed.
bool TMainForm::SongListManagerOpen() const {
  const TMenuItem* item = MenuItem(QStringLiteral("PM_Managers"));
  return item && item->Tag == 1;
}

// Switches the manager on or off by the Tag of PM_Managers. Opening stores the widths and the
// lamps' visibility before changing them, and closing puts them back, so a new change to the
// layout needs its counterpart in the other branch.
void TMainForm::PMM_SonglistManagerClick() {
  TMenuItem* managers = MenuItem(QStringLiteral("PM_Managers"));
  const bool open = managers->Tag == 0;
  if (open) {
    HideControlsBlocker = true;
    if (WideMode) PM_ShowSongListClick();
    // Btn_DoClick uses a grid row directly as an index into SongData, which holds only in number
    // order. The sort therefore comes first, and the sort commands then stay off until the manager
    // closes.
    PMSort_NumericClick();
    for (const char* name : kViewCommands) SetItemEnabled(*this, name, false);
    for (int k = 1; k <= 3; ++k) {
      SetItemEnabled(*this, QStringLiteral("PM_LoadSongList%1").arg(k), false);
      SetItemEnabled(*this, QStringLiteral("PMFunc_LoadSongList%1").arg(k), false);
    }
    const QString text = GermanLanguage ? QStringLiteral("Songlistenverwaltung beenden")
                                        : QStringLiteral("Close song list management");
    for (const char* name : {"PM_Managers", "MMM_SonglistManager", "PMSF_ManageSongList"})
      SetItemText(*this, name, text);

    if (UseControls) {
      for (int i = 1; i <= 6; ++i) {
        // isHidden tells the lamp's own state even while a parent is not shown. It must be read
        // before the hide, since closing restores the lamps from it.
        BeatLEDvis[i] = !BeatLED[i]->isHidden();
        BeatLED[i]->hide();
      }
      const int topW = Panel_Top->width();
      // The outer buttons stand 80 from the panel's edges and Btn_Do in the middle. In a panel 800
      // wide, buttons 100 wide land at 80, 350 and 620.
      Btn_DestFunc->move(topW - Btn_DestFunc->width() - 80, Btn_DestFunc->y());
      Btn_Do->move((topW - Btn_Do->width()) / 2, Btn_Do->y());
      Btn_SourceFunc->move(80, Btn_SourceFunc->y());
      for (TButton* b : {Btn_SourceFunc, Btn_Do, Btn_DestFunc}) b->show();
      PanelTopHeight = 50;
      FormResize();
    }

    // Stored before the columns are narrowed below; the closing branch sets these four widths
    // again.
    SLMgr_SongListColWidth0 = SongList->ColumnWidth(0);
    SLMgr_SongListColWidth1 = SongList->ColumnWidth(1);
    SLMgr_SongListColWidth2 = SongList->ColumnWidth(2);
    SLMgr_SongListColWidth3 = SongList->ColumnWidth(3);
    Splitter->setEnabled(false);
    SongInfoPanelHeight = 0;
    SongList->setSelectionMode(QAbstractItemView::ContiguousSelection);
    SLMgr_SongsPanelWidth = SongsPanel->width();
    // Half of what the splitter leaves, so that both lists get equal room: 1000 with a splitter of
    // 6 gives 497.
    SongsPanel->resize((Panel_Middle->width() - Splitter->width()) / 2, SongsPanel->height());
    FormResize();
    SongList->SetColumnWidth(0, 50);
    // Lets pending layout events run before the grid's width is read for the column widths.
    QCoreApplication::processEvents();

    // The three text columns share the width left of the number column.
    const int rest = static_cast<int>(std::lround(SongList->width() - SongList->ColumnWidth(0) - 22));
    const int w = rest / 3;
    // The last column takes the remainder of the division, less 3. A grid 500 wide leaves 428
    // beside the number column, which makes columns of 142, 142 and 141.
    const int r = rest % 3;
    SongList->SetColumnWidth(1, w);
    SongList->SetColumnWidth(2, w);
    SongList->SetColumnWidth(3, w + r - 3);
    QCoreApplication::processEvents();

    // The extra list is set up once and the flag cleared, so closing and reopening the manager
    // does not by itself set it up again.
    if (InitializeSourceData) {
      InitializeExtraList();
      InitializeSourceData = false;
    }
    // Both grids get the same four widths, so their columns match.
    SourceSongList->SetColumnWidth(0, SongList->ColumnWidth(0));
    SourceSongList->SetColumnWidth(1, w);
    SourceSongList->SetColumnWidth(2, w);
    SourceSongList->SetColumnWidth(3, w + r - 3);
    SourceSongList->show();
    SourceSongList->raise();
    managers->Tag = 1;
  } else {
    managers->Tag = 0;
    SourceSongList->hide();
    SongInfoPanelHeight = 80;
    SongList->SetColumnWidth(0, SLMgr_SongListColWidth0);
    SongList->SetColumnWidth(1, SLMgr_SongListColWidth1);
    SongList->SetColumnWidth(2, SLMgr_SongListColWidth2);
    SongList->SetColumnWidth(3, SLMgr_SongListColWidth3);
    SongList->setSelectionMode(QAbstractItemView::SingleSelection);
    SongsPanel->resize(static_cast<int>(SLMgr_SongsPanelWidth), SongsPanel->height());
    Splitter->setEnabled(true);
    QCoreApplication::processEvents();
    if (UseControls) {
      for (int i = 1; i <= 6; ++i) BeatLED[i]->setVisible(BeatLEDvis[i]);
      for (TButton* b : {Btn_SourceFunc, Btn_Do, Btn_DestFunc}) b->hide();
      PanelTopHeight = 15;
    }
    FormResize();
    for (const char* name : kViewCommands) SetItemEnabled(*this, name, true);
    const QString presets[3] = {SongList1FileName, SongList2FileName, SongList3FileName};
    for (int k = 1; k <= 3; ++k) {
      // The preset that is loaded now stays disabled; the other ones can be chosen again.
      const bool enabled = LoadedSongListFileName != presets[k - 1];
      SetItemEnabled(*this, QStringLiteral("PM_LoadSongList%1").arg(k), enabled);
      SetItemEnabled(*this, QStringLiteral("PMFunc_LoadSongList%1").arg(k), enabled);
    }
    const QString text =
        GermanLanguage ? QStringLiteral("Songlistenverwaltung") : QStringLiteral("Manage song list");
    for (const char* name : {"PM_Managers", "MMM_SonglistManager"}) SetItemText(*this, name, text);
    HideControlsBlocker = false;
  }

  // The Tag is read anew because either branch has changed it since the start.
  const bool nowOpen = managers->Tag == 1;
  SetItemEnabled(*this, "PM_View", !nowOpen);
  for (const char* name : kManagerOnlyItems)
    if (TMenuItem* item = MenuItem(QString::fromLatin1(name))) item->setVisible(nowOpen);
  SongList->setFocus();
}

// Copies the selected rows S..E of the extra list into the song list from its current row P on. A
// used P pushes its block down (Insert), a free P is filled (Fill), and with SourceCtrlKeyDown set
// the rows are written over what stands there (Overwrite). The checks that can refuse the transfer
// all come before RecordUndo, so a refused transfer changes no entry.
void TMainForm::Btn_DoClick() {
  const int P = SongList->Row();
  if (P < 1 || P > MaxEntries || static_cast<size_t>(P) >= SongData.size()) return;
  int S = 0, E = 0;
  SourceSongList->Selection(S, E);
  // Row 0 is the grid's header row, never an entry.
  S = std::max(S, 1);
  // Without an entry row in the selection E stays below 1, and nothing is done. A selection 0..3
  // becomes 1..3.
  if (E < S) return;
  const int n = E - S + 1;

  std::vector<int> entries(static_cast<size_t>(n));
  bool anyFile = false;
  for (int r = S; r <= E; ++r) {
    const int f = SourceRowEntry(r);
    entries[static_cast<size_t>(r - S)] = f;
    // One existing file is enough to go on. Selected entries whose files are missing are then
    // copied as well.
    if (f > 0 && QFileInfo::exists(SourceData[static_cast<size_t>(f)].FileName)) anyFile = true;
  }
  if (!anyFile) return;

  // A full extra list put at position 1 replaces the whole song list, as an insert would find no
  // room for it once position 1 is used.
  if (n == MaxEntries && n == SourceDataElements && P == 1) SourceCtrlKeyDown = true;
  enum class TMode { Overwrite, Insert, Fill };
  const TMode mode = SourceCtrlKeyDown                       ? TMode::Overwrite
                     : Used(SongData[static_cast<size_t>(P)]) ? TMode::Insert
                                                              : TMode::Fill;

  // Room: the free run behind the block that holds P, or from P on.
  int B = 0;
  if (mode != TMode::Overwrite) {
    int room = 0;
    if (mode == TMode::Insert) {
      // With 5..7 used and P at 6, B becomes 8. If 8..10 are free and 11 is used, there is room
      // for 3 rows; entry 5 stays where it is.
      B = P + 1;
      while (B <= MaxEntries && Used(SongData[static_cast<size_t>(B)])) ++B;
      room = B <= MaxEntries ? FreeRun(SongData, B, MaxEntries) : 0;
    } else {
      room = FreeRun(SongData, P, MaxEntries);
    }
    if (room < n) {
      tvp::ui::ShowMessage(GermanLanguage
                               ? QStringLiteral("Ab der Position %1 ist nicht genug Platz bis zum nächsten Block\r"
                                                " um den selektierten Bereich einzufügen!")
                                     .arg(P)
                               : QStringLiteral("There is nt enough room at position %1\rto insert the selected block!")
                                     .arg(P));
      return;
    }
  }

  const auto busy = TSmartCursor::HourGlass();
  const int last = P + n - 1;
  // The undo step is recorded before the first entry changes.
  if (S == E)
    RecordUndo(GermanLanguage ? QStringLiteral("%1 Übernehmen").arg(P) : QStringLiteral("update pos %1").arg(P));
  else
    RecordUndo(GermanLanguage ? QStringLiteral("von %1 bis %2 Übernehmen").arg(P).arg(last)
                              : QStringLiteral("update position from %1 to %2").arg(P).arg(last));

  // Taken before the entries change, so that the end can tell whether this transfer removed the
  // loaded song's entry.
  const bool loadedInList = !LoadedEntryLeftList();
  tvp::ui::TGridModel* dest = SongList->Model();
  tvp::ui::TGridModel* source = SourceSongList->Model();
  const int playedColumn = SongListShowNumber ? 0 : 1;
  int maxRoute = 0;
  dest->BeginUpdate();
  if (mode == TMode::Insert) {
    // The block P..B-1 moves down by n; its number cells stay.
    for (int p = B + n - 1; p >= P + n; --p) {
      // The loop runs from the bottom up, so each entry is read before it is overwritten. With P
      // 6, B 8 and n 2, entry 7 goes to 9 first, then 6 to 8.
      SongData[static_cast<size_t>(p)] = SongData[static_cast<size_t>(p - n)];
      CopyRowCells(dest, p - n, dest, p);
      // CopyRowCells leaves out column 0, whose background can carry the played mark, so that
      // colour moves along here.
      dest->SetBackground(0, p, dest->Background(0, p - n));
    }
  }
  int d = P;
  // The limit on d matters for Overwrite, which has no room check: rows that would pass MaxEntries
  // are dropped.
  for (int r = S; r <= E && d <= MaxEntries; ++r, ++d) {
    const int f = entries[static_cast<size_t>(r - S)];
    if (f > 0 && Used(SourceData[static_cast<size_t>(f)])) {
      TSongData& e = SongData[static_cast<size_t>(d)];
      e = NewEntryCopy(SourceData[static_cast<size_t>(f)]);
      // The copy starts as unplayed, whatever the extra list's entry said; the colour of
      // playedColumn is reset below to match.
      e.Played = false;
      e.PlayedDbl = false;
      CopyRowCells(source, r, dest, d);
      for (int c = 1; c <= 3; ++c) {
        // Replaces the colours that CopyRowCells brought from the extra list, so in effect just
        // the texts are taken over.
        dest->SetFontColor(c, d, SLFontColor);
        dest->SetBackground(c, d, SLBackgroundColor);
      }
      dest->SetBackground(playedColumn, d, SLBackgroundColor);
      maxRoute = std::max(maxRoute, tvp::songlist::ScanMaxRoute(QString(e.RoutingMIDI)));
    } else if (mode == TMode::Insert) {
      // A gap of the extra list stays a gap, not a second copy of a moved entry.
      EmptySongListEntry(d);
    }
  }
  dest->EndUpdate();
  SongList->SetRowHeight(0, 2);

  // The extra list's own route count wins if it is 1..9 and covers the copied routings: 6 with a
  // highest output of 4 gives 6, while 2 gives 4.
  const int needed = SourceMidiRouteElm >= 1 && SourceMidiRouteElm <= 9 && SourceMidiRouteElm >= maxRoute
                         ? SourceMidiRouteElm
                         : maxRoute;
  // The number of devices is raised when needed and never lowered here.
  if (MidiRouteElements < needed) {
    VirtualMIDIEnabled = true;
    VirtualMIDIDevices = needed;
  }
  SongListNotSaved = true;
  SongList->SelectRow(P);
  // The info panel names the entry that now stands at P, unless the transfer
  // wrote over the loaded song's entry: then it says that the song left the list.
  if (!(loadedInList && LoadedEntryLeftList())) ShowRowInfo(P);
  // Overwrite holds for one transfer; the next one chooses its mode afresh.
  SourceCtrlKeyDown = false;
}

void TMainForm::Btn_SourceFuncClick() {
  // popup takes screen coordinates, so the form's position is added to the button's. The 25 and 3
  // place the menu below the button.
  PM_SourceFunc->popup(
      QPoint(x() + Btn_SourceFunc->x(), y() + 25 + Btn_SourceFunc->y() + Btn_SourceFunc->height() + 3));
}

void TMainForm::Btn_DestFuncClick() {
  // Opens 100 to the left of the button, which stands near the right edge of the panel.
  PM_DestFunc->popup(
      QPoint(x() + Btn_DestFunc->x() - 100, y() + 25 + Btn_DestFunc->y() + Btn_DestFunc->height() + 3));
}

// To be called once: a second call would connect the commands twice, and one click would then open
// the manager and close it again.
void TMainForm::ConnectManagerCommands() {
  for (const char* name : {"PMM_SonglistManager", "MMM_SonglistManager", "PMSF_ManageSongList"})
    if (TMenuItem* item = MenuItem(QString::fromLatin1(name)))
      QObject::connect(item, &QAction::triggered, this, [this] { PMM_SonglistManagerClick(); });
  QObject::connect(Btn_Do, &QPushButton::clicked, this, [this] { Btn_DoClick(); });
  QObject::connect(Btn_SourceFunc, &QPushButton::clicked, this, [this] { Btn_SourceFuncClick(); });
  QObject::connect(Btn_DestFunc, &QPushButton::clicked, this, [this] { Btn_DestFuncClick(); });
  if (TMenuItem* close = MenuItem(QStringLiteral("PMDF_Close")))
    QObject::connect(close, &QAction::triggered, this, [this] { PM_DestFunc->close(); });
  ConnectExtraListCommands();
  // With this policy the grid emits the signal connected below instead of handling the menu
  // itself.
  SourceSongList->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(SourceSongList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // For a scroll area the signal gives the point in viewport coordinates, so the viewport does
    // the mapping and not the grid.
    PM_SourceFunc->popup(SourceSongList->viewport()->mapToGlobal(at));
  });
}
