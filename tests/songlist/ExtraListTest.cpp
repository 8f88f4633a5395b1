// The extra list: loading a list file (sizing, other versions, what it leaves
// alone), the size menu, emptying, select all and its four views.
#include <gtest/gtest.h>

#include <QSpinBox>

#include "app/TVP_Main.h"
#include "editor/TVP_AutoImport.h"
#include "support/SongListFixtures.h"
#include "support/FormTest.h"

using namespace tvp::test;

namespace {

// Loads, resizes, empties and sorts the extra list and checks that its data, grid, menu marks and
// stored size agree. List files are written to a scratch folder and read through
// LoadExtraSongList, which settles the size, fills SourceData and draws the rows. Entries count
// from 1, so the array and the grid both hold one element more than the list size. Sorted views
// rearrange only the grid, whose number column leads back to the entry. The song list is set to
// 100 entries so that tests can show it stays untouched.
class ExtraListTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SetSongListSize(100);
    f->ShowSongListRows();
    // This click toggles the manager, so one call opens it for every test.
    f->PMM_SonglistManagerClick();
  }

  // A tagged list file with the given header lines and entries "<n>\tName n\tI\tG\t/f/n.mid".
  QString ListFile(const QStringList& header, const std::vector<int>& entries) {
    // The format line has to come first; a file with another version is refused.
    QStringList lines{QStringLiteral("YUVO_Format_4.0")};
    lines << header;
    // One arg() call replaces every %1, so 7 gives "7", "Name 7", "I7", "G7" and "/f/7.mid",
    // separated by tabs.
    for (int n : entries) lines << QStringLiteral("%1\tName %1\tI%1\tG%1\t/f/%1.mid").arg(n);
    return WriteScratchFile(QStringLiteral("extra.lst"), ListFileBytes(lines));
  }
  bool Checked(const QString& name) const { return f->MenuItem(name)->isChecked(); }
  // The fallback of -1 is no possible size, so a value that was never stored cannot pass for one.
  int StoredSize() { return f->ReadIntFromUserRegistry(QStringLiteral("SourceDataElements"), -1); }
  // Changes the data and redraws row n with entry n, which is right only in the number view, where
  // row and entry number are the same.
  void Entry(int n, const QString& name, const QString& file) {
    f->SourceData[n].SongName = name;
    f->SourceData[n].FileName = file;
    f->ShowSourceRow(n, n, EntryNumberText(n, f->SourceDataElements));
  }
  // Row 0 holds the headings and is left out. The result gives the order of entries in a sorted
  // view as one string.
  QString Numbers() const {
    QStringList cells;
    for (int r = 1; r < f->SourceSongList->RowCount(); ++r) cells << f->SourceSongList->Cells(0, r);
    return cells.join(QLatin1Char(' '));
  }

};

// The auto-import's start number follows the size a load sets.
TEST_F(ExtraListTest, EntriesWithoutSizeHeaderGrowTheListToTheirClass) {
  // The form has to exist before the load, so that its start number field can receive the new
  // limit.
  AutoImportForm = new TAutoImportForm(f);
  struct TCase {
    int startSize, highest, size;
    const char* checked;  // nullptr: no size item carries the mark
  };
  // 1234 grows the list to the next size, 1500. 12000 leads to 15000, for which no menu item is
  // marked. 250 fits into 1000 and leaves it: without a size header a load does not shrink the
  // list.
  const TCase cases[] = {{100, 1234, 1500, "PMSF_SDE1500"}, {100, 12000, 15000, nullptr}, {1000, 250, 1000, "PMSF_SDE1000"}};
  for (const TCase& c : cases) {
    // One handler serves the size items and takes the size from the item passed in. Padding to
    // four digits turns 100 into PMSF_SDE0100.
    f->PMSF_SDE0100Click(f->MenuItem(QStringLiteral("PMSF_SDE%1").arg(c.startSize, 4, 10, QLatin1Char('0'))));
    ASSERT_EQ(f->SourceDataElements, c.startSize);
    f->LoadExtraSongList(ListFile({}, {3, c.highest}));
    EXPECT_EQ(f->SourceDataElements, c.size) << c.highest;
    // The limit is checked only where the load itself changed the size.
    if (c.size != c.startSize) {
      EXPECT_EQ(AutoImportForm->E_StartNo->maximum(), c.size + 1);
    }
    EXPECT_EQ(static_cast<int>(f->SourceData.size()), c.size + 1);
    EXPECT_EQ(f->SourceSongList->RowCount(), c.size + 1);
    EXPECT_EQ(StoredSize(), c.size);
    EXPECT_EQ(QString(f->SourceData[c.highest].SongName), QStringLiteral("Name %1").arg(c.highest));
    // With no expected item, none of the three may be checked; otherwise exactly the named one.
    for (const char* item : {"PMSF_SDE1000", "PMSF_SDE1500", "PMSF_SDE9999"})
      EXPECT_EQ(Checked(QString::fromLatin1(item)), c.checked && qstrcmp(item, c.checked) == 0) << item;
  }
  EXPECT_EQ(f->MaxEntries, 100);  // the song list keeps its size
}

// A size header is binding in both directions: 50 is raised to the smallest size, 100, although
// the list stood at 1000 before.
TEST_F(ExtraListTest, SizeHeaderSetsTheClassAlsoSmaller) {
  AutoImportForm = new TAutoImportForm(f);
  f->PMSF_SDE0100Click(f->MenuItem(QStringLiteral("PMSF_SDE1000")));
  f->LoadExtraSongList(ListFile({QStringLiteral("SongListElements=50"), QStringLiteral("MidiRouteElements=3")}, {7}));
  EXPECT_EQ(f->SourceDataElements, 100);
  EXPECT_EQ(AutoImportForm->E_StartNo->maximum(), 101);
  EXPECT_EQ(f->SourceSongList->RowCount(), 101);
  EXPECT_EQ(StoredSize(), 100);
  EXPECT_TRUE(Checked(QStringLiteral("PMSF_SDE0100")));
  EXPECT_EQ(f->SourceMidiRouteElm, 3);
  // A load writes four-digit numbers even into a list of 100, whereas a redraw of the number view
  // gives three digits.
  EXPECT_EQ(f->SourceSongList->Cells(0, 7), QStringLiteral("0007"));
  EXPECT_EQ(f->SourceSongList->Cells(1, 7), QStringLiteral("Name 7"));
  // The selection moves to the first entry loaded, here 7.
  EXPECT_EQ(f->SourceSongList->Row(), 7);
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMSF_SortByGenre"))->isEnabled());
  EXPECT_TRUE(Checked(QStringLiteral("PMSF_SortByNumber")));
}

// The file carries a function key header and an entry 5, both of which also exist for the song
// list. Neither may reach SongListF or SongData, and no undo is offered.
TEST_F(ExtraListTest, LoadingLeavesTheSongListItsMarkersAndTheUndoAlone) {
  f->SongData[5].SongName = QStringLiteral("Mine");
  f->LoadedSongListFileName = QStringLiteral("/lists/main.lst");
  f->SongListF[1] = 42;
  f->LoadExtraSongList(ListFile({QStringLiteral("FunctionKeys=7:Intro")}, {2, 5}));
  EXPECT_EQ(f->SongListF[1], 42);
  EXPECT_EQ(QString(f->SongData[5].SongName), QStringLiteral("Mine"));
  EXPECT_EQ(f->LoadedSongListFileName, QStringLiteral("/lists/main.lst"));
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());
  EXPECT_FALSE(f->VirtualMIDIEnabled);
  EXPECT_EQ(QString(f->SourceData[5].SongName), QStringLiteral("Name 5"));
  // A file without the routing header leaves the count at 0.
  EXPECT_EQ(f->SourceMidiRouteElm, 0);
}

TEST_F(ExtraListTest, AnotherFormatVersionIsRefusedAndLeavesTheListEmpty) {
  f->LoadExtraSongList(ListFile({}, {4}));
  // Makes sure there is something to lose, so the empty entry after the refusal means that the old
  // content was cleared.
  ASSERT_FALSE(f->SourceData[4].FileName.isEmpty());
  // Any value other than 0 will do; it shows that the refusal resets the count.
  f->SourceMidiRouteElm = 5;
  const QString other = WriteScratchFile(QStringLiteral("old.lst"),
                                         ListFileBytes({QStringLiteral("YUVO_Format_3.1"),
                                                        QStringLiteral("001\tOld\t\t\t/f/old.mid")}));
  f->LoadExtraSongList(other);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("Format of special song list \"%1\" is unknown!").arg(other));
  EXPECT_TRUE(f->SourceData[4].FileName.isEmpty());
  EXPECT_TRUE(f->SourceData[1].FileName.isEmpty());
  EXPECT_TRUE(f->SourceSongList->Cells(1, 4).isEmpty());
  EXPECT_EQ(f->SourceMidiRouteElm, 0);
  // With an empty list there is nothing to sort, so the view items are disabled until a list is
  // loaded.
  for (const char* item : {"PMSF_SortByNumber", "PMSF_SortByAlphabet"})
    EXPECT_FALSE(f->MenuItem(QString::fromLatin1(item))->isEnabled()) << item;

  // A name that names no file reads as an empty file, silently.
  messages.Shown.clear();
  f->LoadExtraSongList(QStringLiteral("/no/such/list.lst"));
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(f->SourceSongList->Row(), 1);
}

TEST_F(ExtraListTest, SizeMenuChangesOnlyTheMarkForTheCurrentSizeAndDropsEntriesWhenSmaller) {
  f->PMSF_SDE0100Click(f->MenuItem(QStringLiteral("PMSF_SDE1000")));
  ASSERT_EQ(f->SourceSongList->RowCount(), 1001);
  EXPECT_EQ(f->SourceSongList->Cells(0, 1000), QStringLiteral("1000"));
  EXPECT_EQ(f->SourceSongList->Cells(0, 100), QStringLiteral("100"));  // existing rows keep their text
  // One entry lies inside the coming size of 200 and one beyond it.
  Entry(150, QStringLiteral("Kept"), QStringLiteral("/f/a.mid"));
  Entry(500, QStringLiteral("Dropped"), QStringLiteral("/f/b.mid"));

  // Choosing the current size again must neither remove its check mark nor rebuild the list to
  // another length.
  f->PMSF_SDE0100Click(f->MenuItem(QStringLiteral("PMSF_SDE1000")));
  EXPECT_TRUE(Checked(QStringLiteral("PMSF_SDE1000")));
  EXPECT_EQ(f->SourceSongList->RowCount(), 1001);

  f->PMSF_SDE0100Click(f->MenuItem(QStringLiteral("PMSF_SDE0200")));
  // Entry 500 is lost without a question.
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(f->SourceDataElements, 200);
  EXPECT_EQ(static_cast<int>(f->SourceData.size()), 201);
  EXPECT_EQ(f->SourceSongList->RowCount(), 201);
  EXPECT_EQ(StoredSize(), 200);
  EXPECT_TRUE(Checked(QStringLiteral("PMSF_SDE0200")));
  EXPECT_FALSE(Checked(QStringLiteral("PMSF_SDE1000")));
  EXPECT_EQ(QString(f->SourceData[150].SongName), QStringLiteral("Kept"));

  // Growing again must not bring the dropped entry back, neither in the data nor as old text in
  // the grid.
  f->PMSF_SDE0100Click(f->MenuItem(QStringLiteral("PMSF_SDE1000")));
  EXPECT_TRUE(f->SourceData[500].FileName.isEmpty());
  EXPECT_TRUE(f->SourceSongList->Cells(1, 500).isEmpty());
}

TEST_F(ExtraListTest, SortedViewsShowOnlySongsAndKeepTheSelectedEntry) {
  // A sorted view of a list without songs changes nothing.
  f->PMSF_SortByAlphabetClick();
  EXPECT_FALSE(f->SourceSortByAlphabet);
  EXPECT_EQ(f->SourceSongList->RowCount(), 101);

  f->LoadExtraSongList(ListFile({}, {3, 12, 40}));
  // Only the data is changed, not the grid, so the order that follows proves that sorting reads
  // SourceData.
  f->SourceData[3].SongName = QStringLiteral("Zulu");
  f->SourceData[40].SongName = QStringLiteral("Alpha");
  // Its name would put it first in the alphabet; it must still be missing from the sorted view.
  Entry(20, QStringLiteral("Aaa"), QStringLiteral("-"));  // a placeholder
  f->SourceSongList->SelectRow(12);
  ASSERT_EQ(f->SourceSongList->Cells(0, 12), QStringLiteral("0012"));

  f->PMSF_SortByAlphabetClick();
  // Alpha (40), Name 12 (12) and Zulu (3), by name. The selected entry 12 is now in row 2, and the
  // selection follows it there.
  EXPECT_EQ(Numbers(), QStringLiteral("040 012 003"));
  EXPECT_EQ(f->SourceSongList->Row(), 2);
  EXPECT_TRUE(f->SourceSortByAlphabet);
  EXPECT_TRUE(Checked(QStringLiteral("PMSF_SortByAlphabet")));
  EXPECT_FALSE(Checked(QStringLiteral("PMSF_SortByNumber")));
  // The size cannot be changed while the rows are sorted; the number view enables the menu again.
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PMSF_SourceListElements"))->isEnabled());

  f->PMSF_SortByNumberClick();
  EXPECT_EQ(f->SourceSongList->RowCount(), 101);
  EXPECT_EQ(f->SourceSongList->Row(), 12);
  EXPECT_EQ(f->SourceSongList->Cells(0, 12), QStringLiteral("012"));
  // The placeholder was hidden, not removed: the number view shows it at its position again.
  EXPECT_EQ(f->SourceSongList->Cells(1, 20), QStringLiteral("Aaa"));
  EXPECT_TRUE(f->SourceSongList->Cells(1, 21).isEmpty());
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMSF_SourceListElements"))->isEnabled());

  f->JumpAfterSort = true;
  f->PMSF_SortByInterpretClick();  // "I12" < "I3" < "I40"
  EXPECT_EQ(Numbers(), QStringLiteral("012 003 040"));
  EXPECT_EQ(f->SourceSongList->Row(), 1);
}

TEST_F(ExtraListTest, EmptyingAndSelectAll) {
  f->LoadExtraSongList(ListFile({}, {4, 9, 30}));
  // The selection runs from the first used entry to the last, 4 to 30, free rows between them
  // included.
  f->PMSF_SelectAllClick();
  int first = 0, last = 0;
  f->SourceSongList->Selection(first, last);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(last, 30);

  // Emptying starts from a sorted view with three rows, so it also has to bring back the full grid
  // of 100 numbered rows.
  f->PMSF_SortByGenreClick();
  f->PMSF_EmptyExtraSongListClick();
  EXPECT_TRUE(f->SourceData[9].FileName.isEmpty());
  EXPECT_EQ(f->SourceSongList->RowCount(), 101);
  EXPECT_EQ(f->SourceSongList->Cells(0, 9), QStringLiteral("009"));
  EXPECT_TRUE(f->SourceSongList->Cells(1, 9).isEmpty());
  EXPECT_EQ(f->SourceSongList->Row(), 1);
  // An empty list has no active view at all, not even the number view.
  EXPECT_FALSE(f->SourceSortByGenre || f->SourceSortByNumber);
  for (const char* item : {"PMSF_SortByNumber", "PMSF_SortByGenre"}) {
    EXPECT_FALSE(f->MenuItem(QString::fromLatin1(item))->isEnabled()) << item;
    EXPECT_FALSE(Checked(QString::fromLatin1(item))) << item;
  }

  // Select all in an empty list keeps the selection.
  f->SourceSongList->SelectRow(5);
  f->PMSF_SelectAllClick();
  f->SourceSongList->Selection(first, last);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 5);
}

}  // namespace
