// Printing: the line breaker and page placement of printed text, the four list
// layouts over the covered rows, the lyrics print, the text copy and the PDF.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPrinter>

#include "app/TVP_Main.h"
#include "songlist/TVP_Print.h"
#include "support/SongListFixtures.h"
#include "support/FormTest.h"

using tvp::songlist::PlacePrintLines;
using tvp::songlist::WrapPrintLine;

namespace {

// Counts each character as one unit, so the width of 11 in the cases below means 11 characters.
int CharWidth(const QString& s) { return static_cast<int>(s.size()); }

TEST(PrintLayout, WrapPrintLineBreaksAtLastBlankOrHard) {
  // An empty line yields one empty line and not none, so blank lines survive on paper. A blank at
  // the break is dropped, also when it is the first character that no longer fits: "abcdefghijk
  // lmn" gives 11 characters and then "lmn".
  struct Case {
    const char* line;
    QStringList expected;
  } cases[] = {
      {"", {""}},
      {"abcde fghij", {"abcde fghij"}},    // exactly the usable width (11)
      {"abcde fghijk", {"abcde", "fghijk"}},  // one more: at the blank, which is on neither line
      {"abcdefghijklmnop", {"abcdefghijk", "lmnop"}},  // no blank: cut at the last character that fits
      {"ab cd ef gh ij kl mn", {"ab cd ef gh", "ij kl mn"}},
      {"abcdefghijk lmn", {"abcdefghijk", "lmn"}},  // the first character that no longer fits is the blank
  };
  for (const auto& c : cases) EXPECT_EQ(WrapPrintLine(QString::fromLatin1(c.line), 11, CharWidth), c.expected) << c.line;
}

TEST(PrintLayout, WrapPrintLineMakesProgressWithCharactersWiderThanThePage) {
  // Each character is 10 wide on a page of 5, so nothing ever fits. One character must be taken
  // per line all the same, or the loop would never end.
  const QStringList lines = WrapPrintLine(QStringLiteral("abc"), 5, [](const QString& s) { return 10 * int(s.size()); });
  EXPECT_EQ(lines, (QStringList{"a", "b", "c"}));
}

TEST(PrintLayout, PagesBreakBeforeTheBottomMarginAndLaterPagesHoldOneLineMore) {
  // Line height 10 on a page 1000 high: the first line sits at 210; a page
  // breaks when 600 <= y + 20.
  const auto places = PlacePrintLines(200, 10, 1000);
  ASSERT_EQ(places.size(), 200u);
  EXPECT_EQ(places[0].Page, 0);
  EXPECT_EQ(places[0].Top, 210);
  auto linesOn = [&](int page) {
    return std::count_if(places.begin(), places.end(), [page](const auto& p) { return p.Page == page; });
  };
  // Tops go up in steps of 10 from 210, so 57 lines end at 770 on the first page, and 58 lines end
  // at 780 on the second.
  EXPECT_EQ(linesOn(0), 57);
  EXPECT_EQ(linesOn(1), 58);
  EXPECT_EQ(places[57].Page, 1);
  EXPECT_EQ(places[57].Top, 210);
  for (const auto& p : places) EXPECT_LE(p.Top, 800);
}

TEST(PrintLayout, APageTooSmallForItsMarginsStillTakesOneLineEach) {
  // On a page 300 high the first line already reaches the bottom margin. Each line still gets a
  // page, and the first stays on page 0 instead of leaving an empty sheet in front.
  const auto places = PlacePrintLines(3, 10, 300);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].Page, 0);
  EXPECT_EQ(places[2].Page, 2);
}

class PrintTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SetSongListSize(100);
    dir = tvp::test::NewScratchDir();
    f->LoadedSongListFileName = dir + QStringLiteral("/show.lst");
    f->ExecPrintDialog = [this](QPrinter& printer) {
      // Counted before the answer is looked at, so a cancelled dialog counts as well.
      ++dialogs;
      if (!confirm) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdfPath());
      return true;
    };
  }
  // Replaces the whole entry and does not redraw its row, so the rows must be shown afterwards, as
  // Show does.
  void Entry(int n, const QString& file, const QString& name, const QString& artist = QString()) {
    TSongData e;
    e.FileName = file;
    e.SongName = name;
    e.Interpret = artist;
    f->SongData[n] = e;
  }
  // A small show: a heading, three songs (one without a name), a free row.
  void Show() {
    Entry(1, "-", "Pause");
    Entry(2, "/s/zebra.mid", "zebra", "Band Z");
    Entry(3, "/s/Apple.mp3", "Apple", "Band A");
    Entry(5, "/s/nameless.wav", "", "Band N");
    f->ShowSongListRows();
    // A single selected row does not limit a print: the layouts still cover the whole list. Only a
    // range of rows does.
    f->SongList->SelectRow(2);
  }
  QString pdfPath() const { return dir + QStringLiteral("/out.pdf"); }
  QString copyPath() const { return dir + QStringLiteral("/SongListForPrinting.txt"); }
  // Drops the one empty piece after the final line end, while empty lines at the front stay, such
  // as the one before a heading.
  QStringList CopyLines(const QString& path) const {
    QStringList lines = QString::fromLatin1(tvp::test::ReadWholeFile(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }

  QString dir;
  bool confirm = true;
  int dialogs = 0;
};

TEST_F(PrintTest, ListLayoutsInTheNumericView) {
  Show();
  // A heading gets an empty line before it and shows its number only in the layout with number,
  // name and artist. The alphabetical layout leaves it out, and the song without a name is listed,
  // and sorted, under its file name.
  struct Case {
    TMainForm::TPrintLayout layout;
    QStringList expected;
  } cases[] = {
      {TMainForm::TPrintLayout::Number, {"", "\tPause", "002\tzebra", "003\tApple", "005\tnameless.wav"}},
      {TMainForm::TPrintLayout::NumberNameInterpret,
       {"", "001\tPause", "002\tzebra\tBand Z", "003\tApple\tBand A", "005\tnameless.wav\tBand N"}},
      {TMainForm::TPrintLayout::NameInterpret,
       {"", "\tPause", "zebra\tBand Z", "Apple\tBand A", "nameless.wav\tBand N"}},
      {TMainForm::TPrintLayout::Alpha, {"003\tApple", "005\tnameless.wav", "002\tzebra"}},
  };
  for (const auto& c : cases) {
    bool fromEntry = false;
    EXPECT_EQ(f->ComposePrintList(c.layout, &fromEntry), c.expected) << int(c.layout);
    EXPECT_TRUE(fromEntry);
  }
}

TEST_F(PrintTest, LoadedMarkIsDroppedAndASelectedRangeLimitsTheRows) {
  Show();
  f->LoadedSongNumberStr = QStringLiteral("003");
  // The cell carries a star for the loaded song, and the printed number must be 003 without it.
  f->SongList->SetCells(0, 3, QStringLiteral("003*"));
  f->SongList->SelectRange(2, 3);
  bool fromEntry = false;
  EXPECT_EQ(f->ComposePrintList(TMainForm::TPrintLayout::Number, &fromEntry),
            (QStringList{"002\tzebra", "003\tApple"}));
  // A range of free rows composes nothing.
  f->SongList->SelectRange(6, 9);
  EXPECT_TRUE(f->ComposePrintList(TMainForm::TPrintLayout::Number, &fromEntry).isEmpty());
  // With no row composed there is no entry behind the text, and the flag says so.
  EXPECT_FALSE(fromEntry);
}

TEST_F(PrintTest, InTheAlphabeticalViewByNumberPrintsEveryEntryInNumberOrder) {
  Show();
  f->PMSort_AlphabetClick();
  // Without this check the expectations below could be tested against the numeric view.
  ASSERT_FALSE(f->SortByNumber);
  f->SongList->SelectRow(1);
  bool fromEntry = false;
  // The number layout returns to number order whatever the view, whereas the name layout below
  // follows the alphabetical rows. The heading is in neither.
  EXPECT_EQ(f->ComposePrintList(TMainForm::TPrintLayout::Number, &fromEntry),
            (QStringList{"002\tzebra", "003\tApple", "005\tnameless.wav"}));
  EXPECT_EQ(f->ComposePrintList(TMainForm::TPrintLayout::NameInterpret, &fromEntry),
            (QStringList{"Apple\tBand A", "nameless.wav\tBand N", "zebra\tBand Z"}));
}

TEST_F(PrintTest, ListPrintWritesTheCopyAndPrintsThePdf) {
  Show();
  f->MMF_PrintRangeNumberClick();
  EXPECT_EQ(CopyLines(copyPath()), (QStringList{"", "\tPause", "002\tzebra", "003\tApple", "005\tnameless.wav"}));
  EXPECT_EQ(dialogs, 1);
  EXPECT_GT(QFileInfo(pdfPath()).size(), 0);
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(PrintTest, CancelledDialogPrintsNothingButTheCopyIsWritten) {
  Show();
  // The text copy does not depend on the dialog: it is written even if the print is refused.
  confirm = false;
  f->GermanLanguage = true;
  f->MMF_PrintRangeAlphaClick();
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/SongListeZumDrucken.txt")));
  EXPECT_FALSE(QFileInfo::exists(pdfPath()));
}

TEST_F(PrintTest, EmptyListPrintsAndWritesNothing) {
  // No entries were set, so the command ends before the dialog and the copy, and without a
  // message.
  f->ShowSongListRows();
  f->MMF_PrintRangeNumberNSIClick();
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(QFileInfo::exists(copyPath()));
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(PrintTest, LoadedLyricsNeedASongWithSyllables) {
  Show();
  f->MMF_PrintLoadedLyricsClick();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("First load a song!"));
  f->LoadedSongNumberStr = QStringLiteral("005");
  f->HyphenArrayElements = 0;
  f->MMF_PrintLoadedLyricsClick();
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_EQ(messages.Shown[1].Text, QStringLiteral("No embedded lyrics found!"));
  // Both refusals come before the print dialog is opened.
  EXPECT_EQ(dialogs, 0);

  f->HyphenArrayElements = 4;
  // The printed text is taken from the viewer's lines; the syllable count only decides whether
  // there are lyrics to print.
  f->LyricsViewer->SetLines({QStringLiteral("Hello my"), QStringLiteral("friend")});
  f->MMF_PrintLoadedLyricsClick();
  // Song 5 has no name, so its file name serves as the title, followed by an empty line.
  EXPECT_EQ(CopyLines(dir + QStringLiteral("/TextForPrinting.txt")),
            (QStringList{"nameless.wav", "", "Hello my", "friend"}));
  EXPECT_GT(QFileInfo(pdfPath()).size(), 0);
}

TEST_F(PrintTest, LongLinesAndManyLinesPrintOnSeveralPages) {
  QStringList lines;
  // Every seventh line is repeated 40 times and can be broken at blanks. The run of 5000 x below
  // has none and must be cut hard, and 300 lines are there to run over the page end.
  for (int i = 0; i < 300; ++i) lines << QStringLiteral("line %1 ").arg(i).repeated(i % 7 == 0 ? 40 : 1);
  lines << QString(5000, QLatin1Char('x'));
  f->MemoToPrint->SetLines(lines);
  f->PrintMemo();
  EXPECT_GT(QFileInfo(pdfPath()).size(), 0);
}

}  // namespace
