// Moving through the song list: cursor and page moves, the page turning of the
// picture and text display, the buttons' auto-repeat, Esc, the keypad, the
// type-ahead delete key and the extra list's keys.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>

#include "app/TVP_Main.h"
#include "support/FormTest.h"

using namespace tvp::test;

namespace {

// The tests set the form's state directly, call a handler or send a signal, and then read the
// selected row. Row 0 is the header, so in this unsorted list row n shows entry n.
class NavigateTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    dir = NewScratchDir();
    f->SetSongListSize(100);
    f->ShowSongListRows();
    // The page size for list moves, so a page key goes ten rows up or down.
    f->NumberOfDisplayedRows = 10;
  }

  // The viewer has to load a real picture, so an image is saved; QImage picks the format from the
  // file extension.
  QString Png(const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  void Entry(int n, const QString& file, const QString& name) {
    f->SongData[n].FileName = file;
    f->SongData[n].SongName = name;
    f->ShowSongListRow(n);
  }
  // The loaded row is kept in three places: its row number, its plain number text and the "*" in
  // its cell. The text is read before the star is added, so it stays without one.
  void Mark(int row) {
    f->LoadedSongListRow = row;
    f->LoadedSongNumberStr = f->SongList->Cells(0, row);
    f->SongList->SetCells(0, row, f->LoadedSongNumberStr + QLatin1Char('*'));
  }
  int Row() const { return f->SongList->Row(); }
  void Select(int row) { f->SongList->SelectRow(row); }

  QString dir;
};

TEST_F(NavigateTest, CursorMovesWrapAndShowTheRow) {
  const QString song = Png("song.png");
  Entry(1, song, QStringLiteral("Opener"));
  Entry(100, dir + QStringLiteral("/gone.mid"), QStringLiteral("Gone"));
  Mark(1);
  f->SIPFontColor = 0xFF111111;
  f->SIPSelectionColor = 0xFF222222;
  // A held display focus, a red page button and a half-typed name are what a cursor move has to
  // reset.
  f->ScrollDisplay = true;
  f->TS_PageDown->SetFontColor(tvp::ui::claRed);
  f->SongNameStr = QStringLiteral("op");

  Select(100);
  // From the last row the cursor wraps to row 1, not to the header.
  f->MoveCursorDown();
  EXPECT_EQ(Row(), 1);
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("001"));
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("Opener"));
  EXPECT_EQ(f->L_SongName->FontColor(), 0xFF111111u);  // the loaded row
  EXPECT_FALSE(f->ScrollDisplay);
  EXPECT_EQ(f->TS_PageDown->FontColor(), tvp::ui::claWhite);
  EXPECT_TRUE(f->SongNameStr.isEmpty());

  f->MoveCursorUp();
  EXPECT_EQ(Row(), 100);
  // Entry 100 has a path to a file that was never created. Row 99 below has no entry at all and
  // shows an empty name instead of this text.
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("... File not found!"));
  EXPECT_EQ(f->L_SongNumber->FontColor(), 0xFF222222u);
  f->MoveCursorUp();
  EXPECT_EQ(Row(), 99);
  EXPECT_TRUE(f->L_SongName->text().isEmpty());
  f->MoveCursorDown();
  EXPECT_EQ(Row(), 100);
}

TEST_F(NavigateTest, PageMovesStopAtTheEnds) {
  struct Case {
    int from;
    bool down;
    int to;
  };
  // Page moves stop where cursor moves wrap: 89 gives 99, 90 gives 100 and 100 stays. Upwards, 11
  // gives 1, and 10 would give 0, the header, so it stops at 1.
  const Case cases[] = {{5, true, 15},   {89, true, 99},  {90, true, 100}, {100, true, 100},
                        {25, false, 15}, {11, false, 1},  {10, false, 1},  {1, false, 1}};
  for (const Case& c : cases) {
    Select(c.from);
    // Put back for each case, because every page move, even one that cannot go further, must clear
    // the typed digits.
    f->SongNumberStr = QStringLiteral("4");
    if (c.down)
      f->MovePageDown();
    else
      f->MovePageUp();
    EXPECT_EQ(Row(), c.to) << c.from << (c.down ? " down" : " up");
    EXPECT_TRUE(f->SongNumberStr.isEmpty());
  }
  // A number cell that is no number shows as entry 0.
  f->SongList->SetCells(0, 20, QStringLiteral("x"));
  // Ten rows down is row 20, whose number cell was just spoilt.
  Select(10);
  f->MovePageDown();
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("0000"));
}

TEST_F(NavigateTest, PageKeysTurnPicturePagesWhileTheDisplayHasTheFocus) {
  const QString p1 = Png("song_1.png");
  const QString p2 = Png("song_2.png");
  const QString p3 = Png("song_3.png");
  f->ImageFileName = p1;
  // Page keys turn pictures only with ImageScroller and ScrollDisplay set and with ImageScrollElm
  // at 0, which means turning by hand.
  f->ImageScroller = true;
  f->ImageScrollElm = 0;
  f->ScrollDisplay = true;
  Select(5);
  // There is no song_4.png, so the third press stays on page 3 and the counter stays at 2.
  const QString pages[] = {p2, p3, p3};
  const int counters[] = {1, 2, 2};
  for (int i = 0; i < 3; ++i) {
    f->MovePageDown();
    EXPECT_EQ(f->ImageFileName, pages[i]);
    EXPECT_EQ(f->CurrentImgScrollPage, counters[i]);
  }
  // Set below the true value on purpose: the previous page comes from the file name, and the
  // counter stops at 0 instead of going negative.
  f->CurrentImgScrollPage = 1;
  const QString back[] = {p2, p1, p1};
  const int backCounters[] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    f->MovePageUp();
    EXPECT_EQ(f->ImageFileName, back[i]);
    EXPECT_EQ(f->CurrentImgScrollPage, backCounters[i]);
  }
  EXPECT_EQ(Row(), 5);  // the list stays
  EXPECT_FALSE(f->ImageViewer->pixmap().isNull());

  // Two-digit pages, and an upper-case extension is written in lower case.
  const QString j9 = dir + QStringLiteral("/set_09.JPG");
  QFile::copy(p1, j9);
  const QString j10 = Png("set_10.jpg");
  // The lower-case twin must exist, because going back from page 10 builds the name with ".jpg".
  // The number keeps its two digits, so 10 - 1 gives "09".
  QFile::copy(p1, dir + QStringLiteral("/set_09.jpg"));
  f->ImageFileName = j9;
  f->MovePageDown();
  EXPECT_EQ(f->ImageFileName, j10);
  f->MovePageUp();
  EXPECT_EQ(f->ImageFileName, dir + QStringLiteral("/set_09.jpg"));

  // Timed pages are not turned by hand; without the focus the list moves.
  f->ImageScrollElm = 2;
  f->MovePageDown();
  EXPECT_EQ(f->ImageFileName, dir + QStringLiteral("/set_09.jpg"));
  EXPECT_EQ(Row(), 5);
  f->ScrollDisplay = false;
  f->MovePageDown();
  EXPECT_EQ(Row(), 15);
}

TEST_F(NavigateTest, PageKeysScrollTheTextPage) {
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
  f->resize(1024, 768);
  f->show();
  f->LyricsViewer->SetLines(lines);
  // Layout has to run at the real window size before the viewer can tell how many lines fit on a
  // page.
  QCoreApplication::processEvents();
  const int perPage = f->LyricsViewer->LinesPerPage();
  ASSERT_GT(perPage, 0);
  f->TXTScroller = true;
  f->ScrollDisplay = true;
  f->NumberOfDisplayedLines = 7;
  Select(5);
  f->MovePageDown();
  f->MovePageDown();
  EXPECT_EQ(f->LyricsViewer->FirstVisibleLine(), 14);
  EXPECT_EQ(f->CurrentTXTScrollPage, 2);
  f->LyricsViewer->SetFirstVisibleLine(perPage + 3);
  f->MovePageUp();
  EXPECT_EQ(f->LyricsViewer->FirstVisibleLine(), 3);
  f->MovePageUp();
  EXPECT_EQ(f->LyricsViewer->FirstVisibleLine(), 0);
  // Only paging down counts pages here, so the counter is still 2 after the way back.
  EXPECT_EQ(f->CurrentTXTScrollPage, 2);
  EXPECT_EQ(Row(), 5);
}

TEST_F(NavigateTest, HeldButtonsRepeatAndPageButtonsMoveOnRelease) {
  Select(10);
  f->HideControlsCounter = 4;
  // Sends the button's own signal, so the connection to the handler is tested too.
  emit f->TS_Down->pressed();
  EXPECT_EQ(Row(), 11);
  EXPECT_TRUE(f->CursorTimer->Enabled());
  EXPECT_EQ(f->CursorTimer->Interval(), 500);
  // The Tag tells the timer which move to repeat: 1 down, 2 up, 3 page down, 4 page up, and 0 when
  // no button is held.
  EXPECT_EQ(f->CursorTimer->Tag, 1);
  EXPECT_EQ(f->HideControlsCounter, 0);
  f->HideControlsCounter = 4;
  // Fire() runs the timer's handler at once, without waiting. The first repeat comes after 500 ms,
  // and from then on the interval is 30.
  f->CursorTimer->Fire();
  f->CursorTimer->Fire();
  EXPECT_EQ(Row(), 13);
  EXPECT_EQ(f->CursorTimer->Interval(), 30);
  EXPECT_EQ(f->HideControlsCounter, 0);
  emit f->TS_Down->released();
  EXPECT_FALSE(f->CursorTimer->Enabled());
  EXPECT_EQ(f->CursorTimer->Tag, 0);

  emit f->TS_Up->pressed();
  EXPECT_EQ(Row(), 12);
  EXPECT_EQ(f->CursorTimer->Tag, 2);
  emit f->TS_Up->released();

  // A tap on a page button moves once, on release.
  emit f->TS_PageDown->pressed();
  EXPECT_EQ(Row(), 12);
  EXPECT_EQ(f->CursorTimer->Tag, 3);
  EXPECT_EQ(f->CursorTimer->Interval(), 500);
  emit f->TS_PageDown->released();
  EXPECT_EQ(Row(), 22);
  emit f->TS_PageUp->pressed();
  EXPECT_EQ(f->CursorTimer->Tag, 4);
  // A repeat while the button is held moves 22 to 12, and the release then moves once more to 2.
  f->CursorTimer->Fire();
  EXPECT_EQ(Row(), 12);
  emit f->TS_PageUp->released();
  EXPECT_EQ(Row(), 2);
  EXPECT_FALSE(f->CursorTimer->Enabled());

  // The right button does nothing at all.
  f->HideControlsCounter = 4;
  // The handlers are called directly, because the pressed and released signals do not say which
  // mouse button was used.
  f->TS_PageDownMouseDown(Qt::RightButton, Qt::NoModifier, 1, 1);
  f->TS_DownMouseDown(Qt::RightButton, Qt::NoModifier, 1, 1);
  EXPECT_FALSE(f->CursorTimer->Enabled());
  f->TS_PageDownMouseUp(Qt::RightButton, Qt::NoModifier, 1, 1);
  EXPECT_EQ(Row(), 2);
  EXPECT_EQ(f->HideControlsCounter, 4);
}

TEST_F(NavigateTest, EscReturnsToTheLoadedRow) {
  Mark(40);
  Select(3);
  f->SongNameStr = QStringLiteral("ab");
  f->TS_Esc->click();
  EXPECT_EQ(Row(), 40);
  EXPECT_TRUE(f->SongNameStr.isEmpty());
  // The mark is found also when the loaded row's number is stale.
  f->LoadedSongListRow = 7;
  // The stored row now says 7 while the star is still in row 40, so the star has to decide.
  Select(3);
  f->TS_EscClick();
  EXPECT_EQ(Row(), 40);
  // Without a loaded row: row 1.
  f->SongList->SetCells(0, 40, QStringLiteral("040"));
  // The star is gone, and the stored row 7 must not be used in its place.
  Select(3);
  f->TS_EscClick();
  EXPECT_EQ(Row(), 1);
}

TEST_F(NavigateTest, KeypadDigitsSelectByNumber) {
  struct Case {
    int size;
    QString digits;
    int row;  // 0: the selection stays at row 50
    QString text;
  };
  const Case cases[] = {
      {100, QStringLiteral("12"), 12, QStringLiteral("12")},
      {100, QStringLiteral("0"), 0, QString()},
      {100, QStringLiteral("10"), 10, QStringLiteral("10")},
      {100, QStringLiteral("1004"), 4, QStringLiteral("4")},  // a fourth digit starts anew
      {100, QStringLiteral("100"), 100, QStringLiteral("100")},
      {100, QStringLiteral("1000"), 100, QStringLiteral("100")},  // a zero after w digits is ignored
      {100, QStringLiteral("99"), 9, QStringLiteral("99")},      // no row 099 (its cell is no number): stays at 009
      {1000, QStringLiteral("12"), 12, QStringLiteral("12")},
      {1000, QStringLiteral("125"), 125, QStringLiteral("125")},
  };
  // The list is rebuilt for each case, which also removes the marks and spoilt cells of the
  // previous one.
  for (const Case& c : cases) {
    f->SetSongListSize(c.size);
    f->ShowSongListRows();
    f->SongList->SetCells(0, 99, QStringLiteral("x"));
    // Row 12 reads "012*", so the cases that type 12 also show that the star does not hide a row
    // from the number search.
    Mark(12);
    Select(50);
    f->SongNumberStr.clear();
    // The digits start a new kind of search, so typed name and genre text have to go.
    f->SongNameStr = QStringLiteral("abc");
    f->GenreStr = QStringLiteral("g");
    // The row follows each digit: "1004" passes through 1, 10 and 100, and then the 4 starts a new
    // number and selects row 4. For "99" the first digit selects row 9, and the second finds no
    // row and leaves it there.
    for (QChar d : c.digits) f->TS_Num[d.digitValue()]->click();
    EXPECT_EQ(Row(), c.row ? c.row : 50) << c.size << " " << c.digits.toStdString();
    EXPECT_EQ(f->SongNumberStr, c.text) << c.digits.toStdString();
    EXPECT_TRUE(f->SongNameStr.isEmpty());
    EXPECT_TRUE(f->GenreStr.isEmpty());
  }
}

TEST_F(NavigateTest, DeleteShortensTheSearchAndReturnsToTheLoadedRow) {
  // Only grid cells are filled, since the search compares the shown text. Summer Night and Sunday
  // share "su", and the first of them, row 2, has to win.
  const char* names[] = {"Alpha", "Summer Night", "Sunday", "Blue"};
  for (int i = 0; i < 4; ++i) {
    f->SongList->SetCells(1, i + 1, QString::fromLatin1(names[i]));
    f->SongList->SetCells(3, i + 1, QString::fromLatin1(i == 2 ? "Rock" : "Pop"));
  }
  Mark(4);

  f->SortByAlphabet = true;
  f->SongNameStr = QStringLiteral("sum");
  f->SongNumberStr = QStringLiteral("1");
  f->TS_DeleteClick();
  EXPECT_EQ(f->SongNameStr, QStringLiteral("su"));
  EXPECT_TRUE(f->SongNumberStr.isEmpty());
  EXPECT_EQ(Row(), 2);
  // Going from "su" to "s" and then to nothing ends the search, and the selection returns to the
  // loaded row 4.
  f->TS_DeleteClick();
  f->TS_DeleteClick();
  EXPECT_TRUE(f->SongNameStr.isEmpty());
  EXPECT_EQ(Row(), 4);
  f->SortByAlphabet = false;

  // The genre view searches the genre column (column 2 with SwapGenre).
  f->SortByGenre = true;
  // After the delete "r" is left, which matches Rock in row 3, column 3.
  f->GenreStr = QStringLiteral("ro");
  f->TS_DeleteClick();
  EXPECT_EQ(Row(), 3);
  f->SwapGenre = true;
  // With SwapGenre the search must find Rap in row 1; if it still used column 3 it would stop at
  // Rock in row 3.
  f->SongList->SetCells(2, 1, QStringLiteral("Rap"));
  f->GenreStr = QStringLiteral("ra");
  f->TS_DeleteClick();
  EXPECT_EQ(Row(), 1);
  f->SortByGenre = false;

  // Digits in any view.
  f->SongNumberStr = QStringLiteral("30");
  // The 3 that is left selects row 3, and deleting it too returns to the loaded row 4. No sort
  // flag is set at this point.
  f->TS_DeleteClick();
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("3"));
  EXPECT_EQ(Row(), 3);
  f->TS_Delete->click();
  EXPECT_TRUE(f->SongNumberStr.isEmpty());
  EXPECT_EQ(Row(), 4);
  // Nothing typed: nothing moves.
  Select(9);
  f->TS_DeleteClick();
  EXPECT_EQ(Row(), 9);
}

TEST_F(NavigateTest, ExtraListKeys) {
  TGrid* g = f->SourceSongList;
  g->SetRowCount(11);
  // The named rows 3..7 form one block between free rows, which gives the End and Home keys a near
  // and a far target.
  for (int r = 3; r <= 7; ++r) g->SetCells(1, r, QStringLiteral("Song %1").arg(r));
  QChar none;
  // The handler can change the key it is given. The lambda returns the result, where 0 means that
  // the key was used up and the grid should not act on it.
  auto down = [&](uint16_t key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    f->SourceSongListKeyDown(key, none, mods);
    return key;
  };
  struct Case {
    uint16_t key;
    int from, to;
  };
  // Key 35 is End and 36 is Home. End goes to the last named row, 7, and from there or beyond to
  // the last row, 10. Home goes from 5 to the first named row, 3, and from there or above it to 0.
  for (const Case c : {Case{35, 2, 7}, Case{35, 7, 10}, Case{35, 9, 10}, Case{36, 5, 3}, Case{36, 3, 0},
                       Case{36, 1, 0}}) {
    g->SelectRow(c.from);
    EXPECT_EQ(down(c.key), c.key);
    EXPECT_EQ(g->Row(), c.to) << c.key << " from " << c.from;
  }

  EXPECT_EQ(down(17, Qt::ControlModifier), 0);
  EXPECT_TRUE(f->SourceCtrlKeyDown);
  // Ctrl+A selects rows 1..10 without the header.
  EXPECT_EQ(down(65, Qt::ControlModifier), 0);
  int first = 0, last = 0;
  g->Selection(first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 10);
  // The release handler also changes its key, so it needs a variable of its own.
  uint16_t key = 17;
  f->SourceSongListKeyUp(key, none, Qt::NoModifier);
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(f->SourceCtrlKeyDown);
  EXPECT_EQ(down(65), 65);  // A alone selects nothing

  // The grid's own key events reach the handlers.
  g->SelectRow(2);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(g, &end);
  EXPECT_EQ(g->Row(), 7);
  QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  QCoreApplication::sendEvent(g, &ctrl);
  EXPECT_TRUE(f->SourceCtrlKeyDown);
  // The release of Ctrl itself arrives without the Ctrl modifier, so the handler has to go by the
  // key.
  QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  QCoreApplication::sendEvent(g, &ctrlUp);
  EXPECT_FALSE(f->SourceCtrlKeyDown);
}

}  // namespace
