// The song-list manager: opening and closing the mode, and the transfer of the
// extra list's rows into the song list (insert, fill, overwrite, room checks,
// undo, played marks, gaps, route count).
#include <gtest/gtest.h>

#include <QFile>

#include "app/TVP_Main.h"
#include "support/FormTest.h"

using namespace tvp::test;

namespace {

// Each test works on the form f through its two data arrays, SongData for the song list and
// SourceData for the extra list, and through the grids that show them. The helpers write an
// entry's data and then redraw its row, so both sides agree before a transfer. Messages that the
// form shows are collected in messages.Shown, which is how a test tells a refusal from a silent
// skip.
class ManagerTest : public tvp::test::TFormTest {
 protected:
  // The list gets 100 positions, so number cells have three digits and a full grid has 101 rows
  // with its header. MidiRouteElements starts at 9; the route count test lowers it to 2 to watch a
  // transfer raise the number of devices.
  void SetUp() override {
    TFormTest::SetUp();
    f->resize(1200, 800);
    f->FormResize();
    dir = NewScratchDir();
    f->SetSongListSize(100);
    f->ShowSongListRows();
    f->MidiRouteElements = 9;
  }

  // A transfer skips extra entries whose file does not exist, so this creates a real one-byte
  // file. A failed open is reported, but the path is still returned, because a fatal ASSERT cannot
  // be used in a function that returns a value.
  QString File(const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return path;
  }
  // Song-list positions first..last used, named "S<n>".
  void UseSongList(int first, int last) {
    // Both ends are included, so UseSongList(63, 63) fills exactly one position. The paths are
    // never created on disk: entries already in the song list move without a check of their files.
    for (int n = first; n <= last; ++n) {
      TSongData& e = f->SongData[n];
      e.SongName = QStringLiteral("S%1").arg(n);
      e.FileName = QStringLiteral("/songs/s%1.mid").arg(n);
      f->ShowSongListRow(n);
    }
  }
  // Extra entry n, named "X<n>", with a file that exists.
  void Extra(int n, const QString& routing = QString()) {
    // Called after Open() in these tests, so that the entry lands in an extra list that is already
    // set up. The routing text matters only to the route count test; elsewhere it is empty.
    TSongData& e = f->SourceData[n];
    e.SongName = QStringLiteral("X%1").arg(n);
    e.Interpret = QStringLiteral("Artist %1").arg(n);
    e.FileName = File(QStringLiteral("x%1.mid").arg(n));
    e.RoutingMIDI = routing;
    f->ShowSourceRow(n, n, EntryNumberText(n, f->SourceDataElements));
  }
  void Open() {
    // The same handler opens and closes the mode, so a call while it is open would close it. The
    // Tag of PM_Managers tells the state, 1 for open and 0 for closed. A failed ASSERT here leaves
    // only this helper, not the calling test.
    f->PMM_SonglistManagerClick();
    ASSERT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 1);
  }
  // Selects position p and the extra rows s..e, then transfers.
  void Transfer(int p, int s, int e) {
    // Both selections must be in place before the button handler runs, since it takes target and
    // source from them. SourceCtrlKeyDown, if a test sets it before this call, turns the transfer
    // into an overwrite.
    f->SongList->SelectRow(p);
    f->SourceSongList->SelectRange(s, e);
    f->Btn_DoClick();
  }
  QString Name(int p) const { return f->SongData[p].SongName; }
  QString UndoText() const { return f->MenuItem(QStringLiteral("PM_Undo"))->text(); }

  QString dir;
};

// Three rows inserted at 10 push S10..S60 down by three to 13..63, and position 64 stays free
// because the block ended at 60.
TEST_F(ManagerTest, InsertMovesTheBlockDownAndUndoRestoresIt) {
  Open();
  UseSongList(1, 60);
  for (int n = 1; n <= 3; ++n) Extra(n);
  // A full copy, so that the check after the undo covers every position and not just the moved
  // ones.
  const std::vector<TSongData> before = f->SongData;

  Transfer(10, 1, 3);

  EXPECT_EQ(Name(9), QStringLiteral("S9"));
  EXPECT_EQ(Name(10), QStringLiteral("X1"));
  EXPECT_EQ(Name(12), QStringLiteral("X3"));
  EXPECT_EQ(Name(13), QStringLiteral("S10"));
  EXPECT_EQ(Name(63), QStringLiteral("S60"));
  EXPECT_TRUE(f->SongData[64].FileName.isEmpty());
  EXPECT_EQ(f->SongList->Cells(1, 10), QStringLiteral("X1"));
  EXPECT_EQ(f->SongList->Cells(2, 10), QStringLiteral("Artist 1"));
  EXPECT_EQ(f->SongList->Cells(1, 63), QStringLiteral("S60"));
  EXPECT_EQ(f->SongList->Cells(0, 13), QStringLiteral("013"));  // the number column stays
  EXPECT_TRUE(f->SongListNotSaved);
  EXPECT_EQ(f->SongList->Row(), 10);
  // The text names the first and last position filled: 10 and 10 + 3 - 1 = 12.
  EXPECT_EQ(UndoText(), QStringLiteral("Undo - \"update position from 10 to 12\""));
  EXPECT_EQ(f->MenuItem(QStringLiteral("PMDF_Undo"))->text(), UndoText());
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMDF_Undo"))->isEnabled());
  EXPECT_TRUE(messages.Shown.empty());

  // The undo asks for confirmation, so the answer has to be queued before the handler is called.
  messages.Answers.push_back(tvp::ui::mrYes);
  f->PM_UndoClick();
  for (int n = 1; n <= 100; ++n) EXPECT_EQ(f->SongData[n].SongName, before[n].SongName) << n;
  EXPECT_EQ(f->SongList->Cells(1, 10), QStringLiteral("S10"));
}

TEST_F(ManagerTest, RoomChecksRefuseWithTheMessageAndChangeNothing) {
  Open();
  // Used are 1..60, 63 and 97, which leaves three free runs of different kinds: 61..62 and 64..96
  // end at another entry, 98..100 ends at the end of the list.
  UseSongList(1, 60);
  UseSongList(63, 63);
  UseSongList(97, 97);
  for (int n = 1; n <= 4; ++n) Extra(n);
  struct TCase {
    int position, rows;
    bool accepted;
  };
  // Insert at 10 (block ends at 60, free 61..62); fill at 61 (2 free before
  // 63) and at 98 (the run reaches the last position).
  const TCase cases[] = {{10, 3, false}, {61, 3, false}, {98, 4, false}, {10, 2, true}, {61, 2, true}, {98, 3, true}};
  // The cases share one list, so the refused ones come first and leave it untouched for the rest.
  // The accepted insert at 10 moves S10..S60 to 12..62, so position 61 then holds S59, and the
  // later case at 61 pushes the entries at 61..63 down as well.
  for (const TCase& c : cases) {
    const std::vector<TSongData> before = f->SongData;
    messages.Shown.clear();
    // With the Ctrl state set, the transfer would overwrite and skip the room check, so it is
    // cleared before each case.
    f->SourceCtrlKeyDown = false;
    Transfer(c.position, 1, c.rows);
    if (c.accepted) {
      EXPECT_TRUE(messages.Shown.empty()) << c.position << "/" << c.rows;
      EXPECT_EQ(Name(c.position), QStringLiteral("X1")) << c.position;
    } else {
      // This must be an ASSERT, because the next check reads element 0 of the list.
      ASSERT_EQ(messages.Shown.size(), 1u) << c.position << "/" << c.rows;
      EXPECT_EQ(messages.Shown[0].Text,
                QStringLiteral("There is nt enough room at position %1\rto insert the selected block!").arg(c.position));
      // All positions are compared, so a refusal that came after part of the rows had been written
      // would show up here.
      for (int n = 1; n <= 100; ++n) ASSERT_EQ(f->SongData[n].SongName, before[n].SongName) << n;
    }
  }
}

TEST_F(ManagerTest, RefusalKeepsCtrlStateAndUndo) {
  Open();
  // Every position is used, so the block that starts at 50 has no free position behind it and even
  // one row does not fit.
  UseSongList(1, 100);
  Extra(1);
  f->GermanLanguage = true;
  Transfer(50, 1, 1);  // insert into a full list: the block runs to the end
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("Ab der Position 50 ist nicht genug Platz bis zum nächsten Block\r"
                                                   " um den selektierten Bereich einzufügen!"));
  // A refused transfer must not offer an undo or mark the list as unsaved, since nothing was
  // changed.
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());
  EXPECT_FALSE(f->SongListNotSaved);
}

// From position 99, X1 goes to 99 and X2 to 100; X3 would need 101 and is dropped without a
// message.
TEST_F(ManagerTest, CtrlOverwritesWithoutRoomCheckAndDropsRowsBehindTheEnd) {
  Open();
  UseSongList(1, 100);
  for (int n = 1; n <= 3; ++n) Extra(n);
  // Set by hand in place of a held Ctrl key.
  f->SourceCtrlKeyDown = true;
  Transfer(99, 1, 3);
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(Name(98), QStringLiteral("S98"));
  EXPECT_EQ(Name(99), QStringLiteral("X1"));
  EXPECT_EQ(Name(100), QStringLiteral("X2"));
  // The transfer uses up the Ctrl state, so the next one inserts or fills again unless Ctrl is
  // pressed anew.
  EXPECT_FALSE(f->SourceCtrlKeyDown);
}

// The song list is full, so an insert would be refused. Selecting all 100 extra rows makes the
// transfer an overwrite even though the Ctrl state is not set.
TEST_F(ManagerTest, WholeListTransferOverwritesWithoutCtrl) {
  Open();
  UseSongList(1, 100);
  // Only odd entries are filled, so that every second row tests the skipping of free extra
  // entries.
  for (int n = 1; n <= 100; n += 2) Extra(n);
  Transfer(1, 1, 100);
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(Name(1), QStringLiteral("X1"));
  EXPECT_EQ(Name(2), QStringLiteral("S2"));  // a row without a file passes over its position
  EXPECT_EQ(Name(99), QStringLiteral("X99"));
  EXPECT_FALSE(f->SourceCtrlKeyDown);
}

TEST_F(ManagerTest, TransferredEntriesArriveUnplayedWithTheirOtherFields) {
  Open();
  Extra(1);
  Extra(3);
  // Set after Extra(), directly in the data, because the grid row plays no part in these fields.
  TSongData& x = f->SourceData[1];
  x.Played = true;
  x.PlayedDbl = true;
  x.PlayedIdx = 7;
  x.Modified = true;
  x.Tempo = QStringLiteral("+3");
  // Row 30 becomes the loaded row, so the test can see that a transfer to 20..22 leaves the mark
  // on another row alone.
  f->SongList->SelectRow(30);
  f->MarkLoadedSongListRow();  // "030*"
  Transfer(20, 1, 3);          // fill: the free extra entry 2 leaves position 21 free
  const TSongData& e = f->SongData[20];
  // Only the two played flags are reset on the way; PlayedIdx, Modified and Tempo arrive as they
  // were.
  EXPECT_FALSE(e.Played);
  EXPECT_FALSE(e.PlayedDbl);
  EXPECT_EQ(e.PlayedIdx, 7);
  EXPECT_TRUE(e.Modified);
  EXPECT_EQ(QString(e.Tempo), QStringLiteral("+3"));
  EXPECT_EQ(f->SongList->Cells(0, 20), QStringLiteral("020"));
  EXPECT_EQ(f->SongList->Cells(0, 30), QStringLiteral("030*"));
  EXPECT_TRUE(f->SongData[21].FileName.isEmpty());
  EXPECT_EQ(Name(22), QStringLiteral("X3"));
}

TEST_F(ManagerTest, InsertLeavesTheExtraListsGapsEmpty) {
  Open();
  UseSongList(1, 10);
  Extra(1);
  Extra(3);
  Transfer(5, 1, 3);
  EXPECT_EQ(Name(5), QStringLiteral("X1"));
  EXPECT_TRUE(f->SongData[6].FileName.isEmpty());
  EXPECT_TRUE(f->SongList->Cells(1, 6).isEmpty());
  EXPECT_EQ(Name(7), QStringLiteral("X3"));
  EXPECT_EQ(Name(8), QStringLiteral("S5"));
  EXPECT_EQ(Name(13), QStringLiteral("S10"));
}

// The info panel shows the selected position; a transfer there shows what it
// put in.
TEST_F(ManagerTest, TheInfoPanelNamesTheEntryATransferPutsAtTheSelectedPosition) {
  Open();
  UseSongList(1, 5);
  Extra(1);
  // Position 13 lies beyond the used 1..5. The panel therefore starts with a number and an empty
  // name, and a name seen later can come only from the transfer.
  f->SongList->SelectRow(13);
  f->SongListCellClick(0, 13);
  ASSERT_EQ(f->L_SongNumber->text(), QStringLiteral("013"));
  ASSERT_TRUE(f->L_SongName->text().isEmpty());
  Transfer(13, 1, 1);
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("013"));
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("X1"));
}

TEST_F(ManagerTest, NothingHappensWithoutPositionOrExistingFile) {
  Open();
  UseSongList(1, 5);
  TSongData& x = f->SourceData[1];
  x.SongName = QStringLiteral("Gone");
  // The scratch directory never gets this file. With row 2 free, the selection 1..2 then holds
  // nothing to transfer, and S3 must not be pushed down.
  x.FileName = dir + QStringLiteral("/missing.mid");
  Transfer(3, 1, 2);
  EXPECT_EQ(Name(3), QStringLiteral("S3"));
  EXPECT_FALSE(f->SongListNotSaved);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());
  EXPECT_TRUE(messages.Shown.empty());

  // Now a transferable entry exists, so the missing target position is the only reason left for
  // nothing to happen.
  Extra(2);
  f->SongList->clearSelection();
  // clearSelection() leaves the grid's current index in place, so it is reset too; otherwise a
  // current row could still count as the position.
  f->SongList->setCurrentIndex(QModelIndex());
  f->SourceSongList->SelectRange(1, 2);
  f->Btn_DoClick();
  EXPECT_FALSE(f->SongListNotSaved);
}

TEST_F(ManagerTest, RouteCountRaisesVirtualMidiRoutes) {
  Open();
  // Starts below both expected counts, so each transfer has to raise it. The larger of the scanned
  // route number and SourceMidiRouteElm wins: 4 against 3 first, then 6 for the second transfer.
  f->MidiRouteElements = 2;
  Extra(1, QStringLiteral("#1 T05:4"));
  f->SourceMidiRouteElm = 3;  // below the transfer's highest route: the scan counts
  Transfer(1, 1, 1);
  EXPECT_TRUE(f->VirtualMIDIEnabled);
  EXPECT_EQ(f->VirtualMIDIDevices, 4);
  // A single row gives the short text with one position instead of a range.
  EXPECT_EQ(UndoText(), QStringLiteral("Undo - \"update pos 1\""));

  Extra(2, QStringLiteral("#1"));
  f->SourceMidiRouteElm = 6;
  Transfer(10, 2, 2);
  EXPECT_EQ(f->VirtualMIDIDevices, 6);
}

TEST_F(ManagerTest, TransferFromASortedViewTakesTheEntryOfTheNumberCell) {
  Open();
  Extra(5);
  // Changes only the data; the sort below rebuilds the rows, so the new names decide the order.
  // Alpha, entry 9, comes to row 1, and a transfer that took row numbers for entry numbers would
  // look at the free entry 1.
  f->SourceData[5].SongName = QStringLiteral("Beta");
  Extra(9);
  f->SourceData[9].SongName = QStringLiteral("Alpha");
  f->PMSF_SortByAlphabetClick();
  ASSERT_EQ(f->SourceSongList->Cells(0, 1), QStringLiteral("009"));
  Transfer(1, 1, 1);
  EXPECT_EQ(Name(1), QStringLiteral("Alpha"));
}

TEST_F(ManagerTest, OpeningSwitchesToNumberOrderAndClosingRestoresTheLayout) {
  TSongData& e = f->SongData[3];
  e.SongName = QStringLiteral("Song");
  e.FileName = File(QStringLiteral("song.mid"));
  f->ShowSongListRow(3);
  f->PMSort_AlphabetClick();
  ASSERT_TRUE(f->SortByAlphabet);
  // The loaded list is also preset 1, so closing must leave that menu item disabled. Preset 3
  // differs from it only in the case of one letter and must become available again.
  f->LoadedSongListFileName = QStringLiteral("/lists/a.lst");
  f->SongList1FileName = QStringLiteral("/lists/a.lst");
  f->SongList2FileName = QStringLiteral("/lists/b.lst");
  f->SongList3FileName = QStringLiteral("/lists/A.lst");  // case counts
  // Hidden items read as disabled: show the preset items as with existing files.
  for (const char* name : {"PM_LoadSongList1", "PMFunc_LoadSongList2", "PM_LoadSongList3"})
    f->MenuItem(QString::fromLatin1(name))->setVisible(true);
  // Taken before opening, as the values that closing has to bring back.
  const double width1 = f->SongList->ColumnWidth(1);
  const int songsWidth = f->SongsPanel->width();

  Open();
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_EQ(f->SongList->RowCount(), 101);
  EXPECT_TRUE(f->HideControlsBlocker);
  EXPECT_FALSE(f->SourceSongList->isHidden());
  EXPECT_EQ(f->SourceSongList->RowCount(), 101);
  EXPECT_EQ(f->SourceSongList->Cells(0, 100), QStringLiteral("100"));
  // False once the mode has been opened; the next test shows that the extra list then survives
  // closing and reopening.
  EXPECT_FALSE(f->InitializeSourceData);
  for (const char* name : {"PMSort_Alphabet", "PM_SortByNumber", "MMV_SortByDate", "PM_LoadSongList2",
                           "PMFunc_LoadSongList3", "PM_View"})
    EXPECT_FALSE(f->MenuItem(QString::fromLatin1(name))->isEnabled()) << name;
  for (const char* name : {"PM_InsertSong", "PM_SepE2", "PM_MultiMidiRouting", "MME_MoveRange", "MME_Sep3"})
    EXPECT_TRUE(f->MenuItem(QString::fromLatin1(name))->isVisible()) << name;
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->text(), QStringLiteral("Close song list management"));
  EXPECT_EQ(f->MenuItem(QStringLiteral("MMM_SonglistManager"))->text(), QStringLiteral("Close song list management"));
  EXPECT_FALSE(f->Btn_Do->isHidden());
  EXPECT_FALSE(f->Btn_SourceFunc->isHidden());
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(f->BeatLED[i]->isHidden()) << i;
  EXPECT_EQ(f->Panel_Top->height(), 50);
  EXPECT_EQ(f->SongInfoPanel->height(), 0);
  EXPECT_EQ(f->SongList->ColumnWidth(0), 50);
  EXPECT_EQ(f->SourceSongList->ColumnWidth(0), 50);
  EXPECT_EQ(f->SourceSongList->ColumnWidth(1), f->SongList->ColumnWidth(1));
  // A transfer and the range commands need a run of rows; closing goes back to single selection.
  EXPECT_EQ(f->SongList->selectionMode(), QAbstractItemView::ContiguousSelection);
  // Other commands see the mode.
  f->PMSort_GenreClick();
  // The direct call bypasses the disabled menu item, so the handler itself has to ignore the
  // command while the mode is open.
  EXPECT_TRUE(f->SortByNumber);

  f->PMM_SonglistManagerClick();
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 0);
  EXPECT_TRUE(f->SourceSongList->isHidden());
  // The layout comes back, but the alphabetical view does not: the list stays in number order.
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_FALSE(f->HideControlsBlocker);
  EXPECT_EQ(f->SongList->ColumnWidth(1), width1);
  EXPECT_EQ(f->SongsPanel->width(), songsWidth);
  EXPECT_EQ(f->Panel_Top->height(), 15);
  EXPECT_GT(f->SongInfoPanel->height(), 0);
  EXPECT_TRUE(f->Btn_Do->isHidden());
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(f->BeatLED[i]->isHidden()) << i;
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMSort_Alphabet"))->isEnabled());
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PM_View"))->isEnabled());
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_LoadSongList1"))->isEnabled());
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMFunc_LoadSongList2"))->isEnabled());
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PM_LoadSongList3"))->isEnabled());
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_InsertSong"))->isVisible());
  EXPECT_FALSE(f->MenuItem(QStringLiteral("MME_Sep2"))->isVisible());
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->text(), QStringLiteral("Manage song list"));
  EXPECT_EQ(f->SongList->selectionMode(), QAbstractItemView::SingleSelection);
}

// Without controls the transfer buttons stay hidden and the top panel keeps its height of 15
// instead of growing to 50.
TEST_F(ManagerTest, ReopeningKeepsTheExtraListAndNoControlsMeansNoButtons) {
  f->UseControls = false;
  Open();
  Extra(4);
  EXPECT_TRUE(f->Btn_Do->isHidden());
  EXPECT_TRUE(f->Btn_DestFunc->isHidden());
  EXPECT_EQ(f->Panel_Top->height(), 15);
  // Closes the mode; the ASSERT in the following Open() would fail if this call had not switched
  // it off.
  f->PMM_SonglistManagerClick();
  Open();
  EXPECT_EQ(f->SourceData[4].SongName, QStringLiteral("X4"));
  EXPECT_EQ(f->SourceSongList->Cells(1, 4), QStringLiteral("X4"));
  EXPECT_EQ(f->SourceSongList->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Three menu items lead to the same switch, so triggering them in turn gives open, closed, open.
TEST_F(ManagerTest, MenuItemsSwitchTheMode) {
  f->MenuItem(QStringLiteral("PMM_SonglistManager"))->trigger();
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 1);
  f->MenuItem(QStringLiteral("PMSF_ManageSongList"))->trigger();
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 0);
  f->MenuItem(QStringLiteral("MMM_SonglistManager"))->trigger();
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 1);
}

}  // namespace
