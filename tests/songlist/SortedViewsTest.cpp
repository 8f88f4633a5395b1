// The sorted views of the song list: the orders of the name and date views,
// the removal of doubles, the loaded mark, the selection after a change of
// view, the check marks and the refusals in manager mode.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include "app/TVP_Main.h"
#include "support/FormTest.h"

using namespace tvp::test;

namespace {

// Sets up a form with 100 empty entries in number order, so grid row n stands for entry n below a
// header row 0. Tests write entries straight into SongData, switch the view through a click
// handler, a menu action or ShowSortedView, and read the outcome back from the grid. Comparing the
// number cells as one string checks the order and the omissions together. Because asking for the
// current view again does not refill the grid, a test that changes data or settings has to pass
// through another view before it can see the effect.
class SortedViewsTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    dir = NewScratchDir();
    f->SetSongListSize(100);
    f->ShowSongListRows();
  }

  // Fills entry n and redraws its row. Without a file argument the entry gets a path in the
  // scratch directory, such as "/7.mid" for 7, but no file is created there. The name views list
  // such entries all the same; the date view does not.
  void Entry(int n, const QString& name, const QString& interpret = QString(), const QString& genre = QString(),
             const QString& file = QString()) {
    TSongData& e = f->SongData[n];
    e.SongName = name;
    e.Interpret = interpret;
    e.Genre = genre;
    // Tests for null rather than empty, so a caller can pass QStringLiteral("") to get an entry
    // that really has no file name, while an omitted argument gets the default path.
    e.FileName = file.isNull() ? dir + QStringLiteral("/%1.mid").arg(n) : file;
    // Writing to SongData does not touch the grid here, so the row is redrawn by hand. Entry
    // number and row number agree only in number order, so call this before switching to a sorted
    // view.
    f->ShowSongListRow(n);
  }
  // A file with the given modification time.
  QString TimedFile(const QString& name, const QDateTime& time) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();  // a later flush would stamp the file anew
    // The file must still be open at this point, since setFileTime works on the open handle. The
    // destructor closes it on return.
    EXPECT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    return path;
  }
  // The number cells of rows 1.. as one text.
  QString Numbers() const {
    // Starts below the header, so a grid with nothing but its header gives an empty string.
    QStringList cells;
    for (int r = 1; r < f->SongList->RowCount(); ++r) cells << f->SongList->Cells(0, r);
    return cells.join(QLatin1Char(' '));
  }
  int Row() const { return f->SongList->Row(); }
  bool Checked(const char* name) const { return f->MenuItem(QString::fromLatin1(name))->isChecked(); }

  QString dir;
};

TEST_F(SortedViewsTest, NameViewsOrderByTheirTextsThenTheOthersThenTheNumber) {
  Entry(5, QStringLiteral("Beta"), QStringLiteral("Band"), QStringLiteral("Rock"));
  Entry(3, QStringLiteral("alpha"), QString(), QStringLiteral("Pop"));
  Entry(9, QStringLiteral("Alpha"), QStringLiteral("Abba"), QStringLiteral("Pop"));
  Entry(14, QStringLiteral("Alpha"), QStringLiteral("Abba"), QStringLiteral("Disco"));
  Entry(12, QStringLiteral("Alpha"), QStringLiteral("Abba"), QStringLiteral("Pop"));
  // Has no name, so its file name stands in for it: Zeta.MID puts it after Beta in the alphabet
  // view. With no genre either, it comes last in the genre view.
  Entry(20, QString(), QStringLiteral("Cher"), QString(), dir + QStringLiteral("/Songs/Zeta.MID"));
  // Entries 30 and 31 have "-" and an empty text as file name. Both stay out of the sorted views,
  // although Aaa would otherwise come first by name.
  Entry(30, QStringLiteral("Aaa"), QStringLiteral("Zed"), QStringLiteral("Jazz"), QStringLiteral("-"));
  Entry(31, QStringLiteral("No file"), QString(), QString(), QStringLiteral(""));

  // Same name: with interpret before without; then genre; then number.
  f->PMSort_AlphabetClick();
  EXPECT_EQ(Numbers(), QStringLiteral("014 009 012 003 005 020"));
  EXPECT_EQ(f->SongList->Cells(1, 6), QStringLiteral("Zeta.MID"));  // the row shows the file name as it is
  EXPECT_TRUE(f->SortByAlphabet);
  EXPECT_FALSE(f->SortByNumber);

  // Entries without interpret come last; the rest by interpret, then name.
  f->PMSort_InterpretClick();
  // Abba (14, 9, 12), Band (5), Cher (20), then 3 without an interpret. Within Abba the names are
  // equal, so Disco puts 14 ahead of the two Pop entries, and the number decides between 9 and 12.
  EXPECT_EQ(Numbers(), QStringLiteral("014 009 012 005 020 003"));

  f->PMSort_GenreClick();
  EXPECT_EQ(Numbers(), QStringLiteral("014 009 012 003 005 020"));
  f->SongData[3].Genre = QStringLiteral("Ballad");
  // The genre view is already current and would not sort again, so the detour through the alphabet
  // view is what makes the new genre count. Ballad then comes before Disco and moves entry 3 to
  // the front.
  f->PMSort_AlphabetClick();
  f->PMSort_GenreClick();
  EXPECT_EQ(Numbers().left(3), QStringLiteral("003"));

  // The number view shows every position again.
  f->PMSort_NumericClick();
  EXPECT_EQ(f->SongList->RowCount(), 101);
  EXPECT_EQ(f->SongList->Cells(0, 31), QStringLiteral("031"));
  EXPECT_EQ(f->SongList->Cells(1, 30), QStringLiteral("Aaa"));
  EXPECT_TRUE(f->SortByNumber);
}

TEST_F(SortedViewsTest, DoublesGoOnlyWhenSetKeepingTheHighestNumber) {
  Entry(7, QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Pop"));
  Entry(12, QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Pop"));
  Entry(20, QStringLiteral("song"), QStringLiteral("Band"), QStringLiteral("Pop"));
  // Differs from 7 and 12 in genre alone, which is enough to keep it. The differing default file
  // names of 7 and 12, on the other hand, do not stop them from being doubles.
  Entry(25, QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Rock"));

  f->PMSort_AlphabetClick();
  EXPECT_EQ(Numbers(), QStringLiteral("007 012 020 025"));

  f->SortRemoveDoubles = true;
  for (TMainForm::TSortView view :
       {TMainForm::TSortView::Alphabet, TMainForm::TSortView::Interpret, TMainForm::TSortView::Genre}) {
    // Leaves the current view first. The alphabet view is still showing from the check above, and
    // without this step the first pass would find the old four rows.
    f->PMSort_NumericClick();
    f->ShowSortedView(view);
    // 7 and 12 are one song; 20 differs in case only and stays.
    EXPECT_EQ(Numbers(), QStringLiteral("012 020 025"));
  }
}

TEST_F(SortedViewsTest, DateViewShowsNewestFirstAndLeavesOutUnreadableTimes) {
  const QDateTime t(QDate(2021, 6, 1), QTime(12, 0, 0));
  Entry(1, QStringLiteral("Old"), {}, {}, TimedFile(QStringLiteral("old.mid"), t.addDays(-30)));
  Entry(2, QStringLiteral("New"), {}, {}, TimedFile(QStringLiteral("new.mid"), t));
  Entry(3, QStringLiteral("Twin"), {}, {}, TimedFile(QStringLiteral("twin.mid"), t.addDays(-1)));
  Entry(4, QStringLiteral("Twin too"), {}, {}, TimedFile(QStringLiteral("twin2.mid"), t.addDays(-1)));
  Entry(5, QStringLiteral("Gone"), {}, {}, dir + QStringLiteral("/gone.mid"));
  Entry(6, QStringLiteral("Seventies"), {}, {}, TimedFile(QStringLiteral("1975.mid"), QDateTime(QDate(1975, 1, 1), QTime(0, 0))));
  Entry(7, QStringLiteral("Future"), {}, {}, TimedFile(QStringLiteral("2050.mid"), QDateTime(QDate(2050, 1, 1), QTime(0, 0))));
  Entry(8, QStringLiteral("Copy"), {}, {}, TimedFile(QStringLiteral("copy.mid"), t.addDays(-1)));
  // Makes 8 a complete double of 3, file path included, so it also shares the time of twin.mid.
  f->SongData[8] = f->SongData[3];

  f->SortRemoveDoubles = true;  // the date view never removes doubles
  f->PMSort_DateClick();
  // Entries 3, 4 and 8 have the same time and fall back to number order. Entry 5 has no file on
  // disk, and the times from 1975 and 2050 are left out as well.
  EXPECT_EQ(Numbers(), QStringLiteral("002 003 004 008 001"));
  EXPECT_TRUE(f->SortByDate);
}

TEST_F(SortedViewsTest, AListWithoutSongsShowsAnEmptyGridInEverySortedView) {
  for (TMainForm::TSortView view : {TMainForm::TSortView::Alphabet, TMainForm::TSortView::Interpret,
                                    TMainForm::TSortView::Genre, TMainForm::TSortView::Date}) {
    f->ShowSortedView(view);
    // One row means the header alone; the number view then has 100 entry rows again, empty or not.
    EXPECT_EQ(f->SongList->RowCount(), 1);
    f->PMSort_NumericClick();
    EXPECT_EQ(f->SongList->RowCount(), 101);
  }
}

TEST_F(SortedViewsTest, TheSelectedEntryAndTheLoadedMarkFollowTheirRows) {
  Entry(40, QStringLiteral("Delta"));
  Entry(10, QStringLiteral("Bravo"));
  Entry(20, QStringLiteral("Charlie"));
  Entry(30, QStringLiteral("Alpha"));
  // The loaded state is set by hand in three places that have to agree: the number text, the grid
  // row and the asterisk in the number cell.
  f->LoadedSongNumberStr = QStringLiteral("020");
  f->LoadedSongListRow = 20;
  f->SongList->SetCells(0, 20, QStringLiteral("020*"));
  f->SongList->SelectRow(40);
  f->SongNameStr = QStringLiteral("x");
  f->SongNumberStr = QStringLiteral("4");

  f->PMSort_AlphabetClick();
  EXPECT_EQ(Numbers(), QStringLiteral("030 010 020* 040"));
  EXPECT_EQ(f->LoadedSongListRow, 3);
  // Delta was selected at row 40 and is the fourth name, so the selection follows the entry and
  // not the row index. In the same way the loaded row goes from 20 to 3 for Charlie.
  EXPECT_EQ(Row(), 4);
  EXPECT_TRUE(f->SongNameStr.isEmpty());
  EXPECT_TRUE(f->SongNumberStr.isEmpty());

  f->SongList->SelectRow(2);
  f->PMSort_NumericClick();
  // Row 2 of the alphabet view was Bravo, entry 10, so the way back leads to row 10.
  EXPECT_EQ(Row(), 10);
  EXPECT_EQ(f->SongList->Cells(0, 20), QStringLiteral("020*"));
  EXPECT_EQ(f->LoadedSongListRow, 20);

  // The loaded row itself, remembered without its mark.
  f->SongList->SelectRow(20);
  f->PMSort_GenreClick();
  // No entry has a genre, so the names decide and Charlie is third again. The selected cell read
  // "020*", so the entry is found only if the asterisk is ignored.
  EXPECT_EQ(Row(), 3);

  f->JumpAfterSort = true;
  f->PMSort_NumericClick();
  // With JumpAfterSort set, the selection goes to the first row instead of following entry 20.
  EXPECT_EQ(Row(), 1);
}

TEST_F(SortedViewsTest, TheCurrentViewAgainOnlyFocusesTheGrid) {
  Entry(2, QStringLiteral("B"));
  Entry(1, QStringLiteral("A"));
  f->PMSort_AlphabetClick();
  // Overwrites the cell in the grid only. Any refill would put the entry's number back, so a
  // surviving marker proves that the rows were not rebuilt.
  f->SongList->SetCells(0, 1, QStringLiteral("marker"));
  f->SongList->SelectRow(2);
  f->PMSort_AlphabetClick();
  EXPECT_EQ(f->SongList->Cells(0, 1), QStringLiteral("marker"));
  EXPECT_EQ(Row(), 2);
  f->PMSort_NumericClick();
  f->SongList->SetCells(0, 1, QStringLiteral("marker"));
  f->PMSort_NumericClick();
  EXPECT_EQ(f->SongList->Cells(0, 1), QStringLiteral("marker"));
}

TEST_F(SortedViewsTest, MenuItemsSwitchTheViewAndCarryItsCheckMark) {
  Entry(1, QStringLiteral("A"));
  const char* genre[] = {"MMV_SortByGenre", "PM_SortByGenre", "PMSort_Genre"};
  const char* others[] = {"MMV_SortByNumber",    "PM_SortByNumber",    "PMSort_Numeric",   "MMV_SortByAlphabet",
                          "PM_SortByAlphabet",   "PMSort_Alphabet",    "MMV_SortByInterpret", "PM_SortByInterpret",
                          "PMSort_Interpret",    "MMV_SortByDate",     "PM_SortByDate",    "PMSort_Date"};
  f->MenuItem(QStringLiteral("PMSort_Genre"))->trigger();
  EXPECT_TRUE(f->SortByGenre);
  for (const char* n : genre) EXPECT_TRUE(Checked(n)) << n;
  for (const char* n : others) EXPECT_FALSE(Checked(n)) << n;

  // The current view's item clicked again keeps its mark.
  f->MenuItem(QStringLiteral("MMV_SortByGenre"))->trigger();
  for (const char* n : genre) EXPECT_TRUE(Checked(n)) << n;

  // The list's reset to number order moves the marks back.
  f->ResetSongListSortOrder();
  EXPECT_TRUE(Checked("PMSort_Numeric"));
  EXPECT_FALSE(Checked("PM_SortByGenre"));
}

TEST_F(SortedViewsTest, NameViewsReleaseTheMarkerButtonsAndBringTheWideListBack) {
  Entry(5, QStringLiteral("Beta"));
  Entry(6, QStringLiteral("Alpha"));
  f->FKeysDown = true;
  f->TS_F[2]->SetStaysPressed(true);
  f->TS_F[2]->setChecked(true);
  f->PM_ShowSongListClick();  // wide mode: the list goes away
  // Makes sure the list is really hidden; otherwise the width check after the sort would pass
  // without showing anything.
  ASSERT_LE(f->SongsPanel->width(), 1);
  f->PMSort_AlphabetClick();
  EXPECT_FALSE(f->TS_F[2]->isChecked());
  EXPECT_EQ(f->SongsPanel->width(), static_cast<int>(f->SongListWidth));
  EXPECT_TRUE(f->WideModeTimer->Enabled());

  // The number view leaves the marker buttons alone.
  f->TS_F[2]->setChecked(true);
  // Hides the list a second time, so that the number view has to restore the width by itself.
  f->WideModeTimer->SetEnabled(false);
  f->SetSongListShown(false);
  f->PMSort_NumericClick();
  EXPECT_TRUE(f->TS_F[2]->isChecked());
  EXPECT_EQ(f->SongsPanel->width(), static_cast<int>(f->SongListWidth));
}

TEST_F(SortedViewsTest, ManagerModeRefusesTheSortedViewsButNotTheNumberView) {
  Entry(2, QStringLiteral("B"));
  Entry(1, QStringLiteral("A"));
  f->PMSort_GenreClick();
  // Showing the source list is what puts the form into manager mode. The genre view chosen
  // beforehand must survive the refused click, check marks included.
  f->SourceSongList->show();
  f->MenuItem(QStringLiteral("PM_SortByAlphabet"))->trigger();
  EXPECT_TRUE(f->SortByGenre);
  EXPECT_FALSE(Checked("PM_SortByAlphabet"));
  EXPECT_TRUE(Checked("PM_SortByGenre"));
  f->PMSort_NumericClick();
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_EQ(f->SongList->RowCount(), 101);
}

}  // namespace

TEST_F(SortedViewsTest, UndoInASortedViewBringsTheWholeListBackInNumberOrder) {
  Entry(5, QStringLiteral("Beta"));
  Entry(3, QStringLiteral("Alpha"));
  Entry(9, QStringLiteral("Gamma"));
  // The undo state is recorded before entry 9 is cleared, so it still holds Gamma. The cleared
  // entry has no file name and therefore drops out of the alphabet view.
  f->RecordUndo(QStringLiteral("Edit song"));
  f->SongData[9] = TSongData();
  f->ShowSongListRow(9);
  f->PMSort_AlphabetClick();
  ASSERT_EQ(Numbers(), QStringLiteral("003 005"));

  // The answer has to be in place before the click, which asks for confirmation.
  messages.Answers = {tvp::ui::mrYes};
  f->PM_UndoClick();
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_FALSE(f->SortByAlphabet);
  EXPECT_TRUE(Checked("PMSort_Numeric"));
  EXPECT_FALSE(Checked("PMSort_Alphabet"));
  EXPECT_EQ(f->MaxEntries, 100);
  // Entries count from 1, so 100 of them need 101 elements, with index 0 not standing for a song.
  EXPECT_EQ(f->SongData.size(), 101u);
  ASSERT_EQ(f->SongList->RowCount(), 101);
  EXPECT_EQ(f->SongList->rowHeight(0), 2);  // the thin header row
  // Each row must map to its own number again; a mapping left over from the alphabet view would
  // give 3 for row 1.
  for (int r = 1; r <= 100; ++r) ASSERT_EQ(f->SongListRowEntry(r), r);
  EXPECT_EQ(f->SongList->Cells(1, 9), QStringLiteral("Gamma"));
  EXPECT_EQ(f->SongList->Cells(1, 3), QStringLiteral("Alpha"));
  EXPECT_EQ(f->SongList->Cells(0, 100), QStringLiteral("100"));
}
