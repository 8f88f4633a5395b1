// Picture and text entries and their pages: loading them into the picture view
// or the lyrics viewer, and turning pages by timer shot and by page index.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include "app/TVP_Main.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

// Fixture around a bare main form, without a MIDI rig. Tests put files into a scratch folder,
// point a list entry at one with Entry, call a Load method with that number, and then read the
// form's public state.
class Pages : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    // The window must be shown because the tests ask isVisible(), which is false for any child of
    // a hidden window.
    form->show();
    dir = NewScratchDir();
  }
  void TearDown() override {
    // The form goes before the base fixture is torn down, the reverse of SetUp.
    form.reset();
    TAppTest::TearDown();
  }

  QString Path(const QString& name) const { return dir + QLatin1Char('/') + name; }

  // A small picture; the format follows the name's extension.
  QString Picture(const QString& name) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = Path(name);
    // The format is given explicitly and the name compared in lower case, so "G_1.PNG" is written
    // as PNG; any other extension gives a JPEG. EXPECT is used since ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_TRUE(image.save(path, name.toLower().endsWith(".png") ? "PNG" : "JPG")) << name.toStdString();
    return path;
  }
  QString Bytes(const QString& name, const QByteArray& bytes) {
    const QString path = Path(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Written by size, so zero bytes such as those in UTF-16 text are kept. The file is closed on
    // return, before a caller loads it.
    f.write(bytes);
    return path;
  }
  // Lines are joined, not ended, by CR LF, so the last one has no break and an empty list makes an
  // empty file.
  QString Text(const QString& name, const QStringList& lines) { return Bytes(name, lines.join("\r\n").toUtf8()); }

  // Fills in the entry only; a Load call has to follow. Without a song name the label falls back
  // to the file name, and an empty transpose text leaves chords as they are.
  void Entry(int number, const QString& file, const QString& songName = QString(),
             const QString& transpose = QString()) {
    form->SongData[number].FileName = file;
    form->SongData[number].SongName = songName;
    form->SongData[number].Transpose = transpose;
  }

  // The lyrics viewer shows `lines` lines per page, and the window knows it.
  void ViewerLines(int lines) {
    TMemo* v = form->LyricsViewer;
    // Height for exactly the wanted lines: their spacing plus the frame above and below. The
    // ASSERT checks the result, since the page positions expected by the tests are multiples of
    // this number.
    v->resize(v->width(), lines * v->fontMetrics().lineSpacing() + 2 * v->frameWidth());
    ASSERT_EQ(v->LinesPerPage(), lines);
    form->NumberOfDisplayedLines = lines;
  }

  // Looks at the pixmap, not at the widget's visibility, so a viewer that is visible but empty
  // counts as showing nothing.
  bool PictureShown() const { return !form->ImageViewer->pixmap().isNull(); }
  // Both buttons must be red. Red() is not the opposite of White(): one button of each colour
  // makes both false.
  bool Red() const {
    return form->TS_PageDown->FontColor() == tvp::ui::claRed && form->TS_PageUp->FontColor() == tvp::ui::claRed;
  }
  bool White() const {
    return form->TS_PageDown->FontColor() == tvp::ui::claWhite &&
           form->TS_PageUp->FontColor() == tvp::ui::claWhite;
  }

  std::unique_ptr<TMainForm> form;
  QString dir;
};

QStringList Numbered(int count) {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines;
}

}  // namespace

// ---- Picture entries ----

TEST_F(Pages, PictureEntryIsAPageSetOnlyAsPageOneWithPageTwoBesideIt) {
  struct Case {
    QStringList files;
    QString entry;
    bool scroller;
  };
  // A set needs an entry that is page one and a page two beside it: "D_2" fails although "D_3"
  // exists, and "F_x1" fails because its digit does not directly follow the underscore.
  const Case cases[] = {
      {{"A_1.png", "A_2.png"}, "A_1.png", true},
      {{"B_1.png"}, "B_1.png", false},
      {{"C_01.jpg", "C_02.jpg"}, "C_01.jpg", true},
      {{"D_2.png", "D_3.png"}, "D_2.png", false},
      {{"E.png"}, "E.png", false},
      {{"F_x1.png", "F_x2.png"}, "F_x1.png", false},
      // Names from Windows folders: another case of the page file is the same file.
      {{"G_1.PNG", "g_2.png"}, "G_1.PNG", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.toStdString());
    // All cases share one folder, so each has a letter of its own to keep its pages apart from the
    // others.
    for (const QString& f : c.files) Picture(f);
    // Values a text entry and a timed song would leave behind. They are set again for each case,
    // so the checks below show that every load clears them.
    form->TXTLoaded = form->TextFileLoaded = form->TXTScroller = true;
    form->ImageScrollElm = 3;
    form->LastEditedPosition = "001";
    Entry(1, Path(c.entry));
    // "C_01.jpg" goes through this method too, so it is not bound to PNG files.
    form->LoadPNG(1);
    EXPECT_EQ(form->ImageFileName, Path(c.entry));
    EXPECT_TRUE(form->ImageLoaded);
    EXPECT_TRUE(PictureShown());
    EXPECT_TRUE(form->ImageViewer->isVisible());
    EXPECT_FALSE(form->LyricsViewer->isVisible());
    EXPECT_TRUE(form->ScrollDisplay);
    EXPECT_FALSE(form->TextFileLoaded || form->TXTLoaded || form->TXTScroller);
    EXPECT_EQ(form->ImageScrollElm, 0);
    EXPECT_TRUE(form->LastEditedPosition.isEmpty());
    EXPECT_EQ(form->ImageScroller, c.scroller);
    EXPECT_TRUE(c.scroller ? Red() : White());
  }
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(Pages, EntryLabelIsTheNumberToTheListsWidthAndTheSongOrFileName) {
  Picture("Sheet.jpg");
  struct Case {
    int maxEntries;
    QString songName;
    QString label;
  };
  // The number is padded to as many digits as MaxEntries has: 500 gives three, 9999 four and 15000
  // five. The last case has no song name and shows the file name without its folder.
  const Case cases[] = {{500, "My Song", "007 My Song"},
                        {9999, "My Song", "0007 My Song"},
                        {15000, "", "00007 Sheet.jpg"}};
  for (const Case& c : cases) {
    form->MaxEntries = c.maxEntries;
    Entry(7, Path("Sheet.jpg"), c.songName);
    // Red beforehand, so that the white expected below must come from the load.
    form->L_SongName->SetFontColor(tvp::ui::claRed);
    form->LoadJPG(7);
    EXPECT_EQ(form->L_SongName->text(), c.label);
    EXPECT_EQ(form->L_SongName->FontColor(), tvp::ui::claWhite);
  }
}

TEST_F(Pages, UnreadablePictureIsReportedAndShowsNothing) {
  Bytes("Broken_1.png", "this is no picture");
  // A good page two lies beside the broken page one, so ImageScroller staying false comes from the
  // failed load and not from a missing page.
  Picture("Broken_2.png");
  Entry(1, Path("Broken_1.png"));
  form->LoadPNG(1);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.contains(Path("Broken_1.png")));
  EXPECT_FALSE(form->ImageLoaded);
  EXPECT_FALSE(form->ImageScroller);
  EXPECT_FALSE(PictureShown());
  EXPECT_TRUE(White());

  Entry(2, Path("Missing.png"));
  form->LoadPNG(2);
  // Messages add up over the test, so a missing file brings the count from one to two.
  EXPECT_EQ(messages.Shown.size(), 2u);
  EXPECT_FALSE(form->ImageLoaded);
}

TEST_F(Pages, PictureIsFittedIntoTheViewKeepingItsShape) {
  QImage image(80, 60, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(Path("Wide.png"), "PNG"));
  Entry(1, Path("Wide.png"));
  form->ImageViewer->resize(40, 40);
  form->LoadPNG(1);
  // The smaller ratio decides: 40/80 = 0.5 against 40/60, so 80x60 becomes 40x30.
  EXPECT_EQ(form->ImageViewer->pixmap().size(), QSize(40, 30));
  form->ImageViewer->resize(320, 120);
  // Resizing alone fits the picture again, without another load, and may enlarge it: 120/60 = 2 is
  // less than 320/80 = 4, giving 160x120.
  EXPECT_EQ(form->ImageViewer->pixmap().size(), QSize(160, 120));
}

// ---- Picture pages ----

TEST_F(Pages, TimerTurnsToTheNextPictureUpToTheLastPageOfItsScheme) {
  for (int i = 1; i <= 9; ++i) Picture(QStringLiteral("One_%1.png").arg(i));
  Entry(1, Path("One_1.png"));
  form->LoadPNG(1);
  ASSERT_TRUE(form->ImageScroller);
  // Page indexes count from 0 and file numbers from 1, so after the first shot index 1 goes with
  // "One_2.png", and after the eighth index 8 with "One_9.png".
  for (int page = 1; page <= 8; ++page) {
    // Enabled before each shot to show that firing switches the timer off again: one shot turns
    // one page.
    form->ImageScrollTimer->SetEnabled(true);
    form->ImageScrollTimer->Fire();
    EXPECT_FALSE(form->ImageScrollTimer->Enabled());
    EXPECT_EQ(form->CurrentImgScrollPage, page);
    EXPECT_EQ(form->ImageFileName, Path(QStringLiteral("One_%1.png").arg(page + 1)));
  }
  // "_9" is the last page of the one-digit scheme, even with a "_10" beside it.
  Picture("One_10.png");
  form->ImageScrollTimer->Fire();
  EXPECT_EQ(form->ImageFileName, Path("One_9.png"));
  EXPECT_EQ(form->CurrentImgScrollPage, 8);

  // Two digits: "_09" goes on to "_10"; "_99" is the last.
  for (const char* name : {"Two_09.jpg", "Two_10.jpg", "Two_99.jpg"}) Picture(name);
  form->ImageFileName = Path("Two_09.jpg");
  // The next page is worked out from the number in ImageFileName, so setting the name is enough to
  // change to another set. Page 10 has index 9.
  form->ImageScrollTimer->Fire();
  EXPECT_EQ(form->ImageFileName, Path("Two_10.jpg"));
  EXPECT_EQ(form->CurrentImgScrollPage, 9);
  form->ImageScrollTimer->Fire();  // no "_11": the page stays
  EXPECT_EQ(form->ImageFileName, Path("Two_10.jpg"));
  form->ImageFileName = Path("Two_99.jpg");
  form->ImageScrollTimer->Fire();
  EXPECT_EQ(form->ImageFileName, Path("Two_99.jpg"));
}

TEST_F(Pages, PicturePagesTurnOnlyWhenTurnableOrTimed) {
  Picture("Song_1.png");
  Picture("Song_2.png");
  // The name is set without LoadPNG, which would find page two and make the pages turnable by
  // hand.
  form->ImageFileName = Path("Song_1.png");
  form->ImageScroller = false;
  form->ImageScrollElm = 0;
  form->ImageScrollTimer->Fire();
  // With neither ImageScroller nor page times, both ways of turning do nothing, although
  // "Song_2.png" exists.
  form->ShowImgScrollPage(1);
  EXPECT_EQ(form->ImageFileName, Path("Song_1.png"));

  // Page times of a song turn its pages although they are not turned by hand.
  form->ImageScrollElm = 1;
  form->ImageScrollTimer->Fire();
  EXPECT_EQ(form->ImageFileName, Path("Song_2.png"));
  EXPECT_EQ(form->CurrentImgScrollPage, 1);

  // A name without a page number turns nothing.
  Picture("Song.png");
  form->ImageFileName = Path("Song.png");
  form->ImageScrollTimer->Fire();
  // Index 0 would be page 1, but without an underscore and number in the name there is no scheme
  // to build a page name from.
  form->ShowImgScrollPage(0);
  EXPECT_EQ(form->ImageFileName, Path("Song.png"));
}

TEST_F(Pages, ShowImgScrollPageGoesStraightToAnIndexThatExists) {
  for (const char* name : {"S_01.jpg", "S_03.jpg", "S_12.jpg"}) Picture(name);
  form->ImageScroller = true;
  form->ImageFileName = Path("S_03.jpg");
  form->CurrentImgScrollPage = 2;
  // Index 11 is page 12. The jump needs only that file, not the pages between, and the new name
  // keeps the two digits of the old one.
  form->ShowImgScrollPage(11);
  EXPECT_EQ(form->ImageFileName, Path("S_12.jpg"));
  EXPECT_EQ(form->CurrentImgScrollPage, 11);
  EXPECT_TRUE(PictureShown());
  form->ShowImgScrollPage(0);
  EXPECT_EQ(form->ImageFileName, Path("S_01.jpg"));
  EXPECT_EQ(form->CurrentImgScrollPage, 0);

  // The page shown is not loaded again; missing and impossible pages change nothing.
  form->ImageViewer->clear();
  // Index 0 is the page on view, 1 would be the absent "S_02.jpg", -1 would be page 0, and 99 and
  // 1000 need more than two digits.
  for (int index : {0, 1, -1, 99, 1000}) {
    form->ShowImgScrollPage(index);
    EXPECT_EQ(form->ImageFileName, Path("S_01.jpg")) << index;
    EXPECT_EQ(form->CurrentImgScrollPage, 0);
  }
  // The view was emptied before the loop, so a picture here would mean that index 0 had loaded its
  // page again.
  EXPECT_FALSE(PictureShown());
}

TEST_F(Pages, BrokenNextPageKeepsTheTurnWithoutAMessage) {
  Picture("P_1.png");
  Bytes("P_2.png", "broken");
  Picture("P_3.png");
  Entry(1, Path("P_1.png"));
  form->LoadPNG(1);
  form->ImageScrollTimer->Fire();
  // Name and index move on although the view stays empty. The next shot therefore counts from page
  // 2 and reaches page 3 instead of trying the broken file again. LoadPNG, by contrast, reports an
  // unreadable picture.
  EXPECT_EQ(form->ImageFileName, Path("P_2.png"));
  EXPECT_EQ(form->CurrentImgScrollPage, 1);
  EXPECT_FALSE(PictureShown());
  form->ImageScrollTimer->Fire();
  EXPECT_EQ(form->ImageFileName, Path("P_3.png"));
  EXPECT_TRUE(PictureShown());
  EXPECT_TRUE(messages.Shown.empty());
}

// ---- Text entries ----

TEST_F(Pages, TextEntryFillsTheViewerWithOnePageOfRoomBehindIt) {
  ViewerLines(20);
  // From here to the entry, the form gets leftovers of a picture and a song, each of which LoadTXT
  // has to reset.
  form->ImageLoaded = form->ImageScroller = true;
  form->ImageScrollElm = 2;
  form->CurrentTXTScrollPage = 3;
  form->TXTScrollElm = 4;  // left by a song before
  form->Tempo_Tag = 5;
  form->TS_BassNDrums->Tag = 1;
  form->MaxEntries = 500;
  Entry(2, Text("Notes.txt", Numbered(30)), "Notes", "3");
  form->LoadTXT(2);

  EXPECT_EQ(form->TXTFileName, Path("Notes.txt"));
  EXPECT_TRUE(form->TextFileLoaded);
  // A text entry sets TextFileLoaded, while TXTLoaded marks a text file found beside a song, so
  // the two are never both expected.
  EXPECT_FALSE(form->TXTLoaded);
  EXPECT_TRUE(form->ScrollDisplay);
  EXPECT_FALSE(form->ImageLoaded || form->ImageScroller);
  EXPECT_EQ(form->ImageScrollElm, 0);
  EXPECT_FALSE(form->ImageViewer->isVisible());
  EXPECT_TRUE(form->LyricsViewer->isVisible());
  // 30 lines of text and 20 empty ones, one viewer page, which lets the last line be scrolled up
  // to the top.
  EXPECT_EQ(form->LyricsViewer->LineCount(), 50);
  EXPECT_EQ(form->LyricsViewer->Line(29), "line 30");
  EXPECT_EQ(form->BackupTextArrayElm, 30);
  // One entry more than BackupTextArrayElm counts.
  ASSERT_EQ(form->BackupTextArray.size(), 31u);
  EXPECT_EQ(form->BackupTextArray[0].Text, "line 1");
  EXPECT_EQ(form->HyphenArrayElements, 30);
  EXPECT_EQ(form->CurrentTXTScrollPage, 0);
  EXPECT_EQ(form->TXTScrollElm, 0);
  // 50 lines are more than the 20 of a page, so the pages can be turned.
  EXPECT_TRUE(form->TXTScroller);
  EXPECT_TRUE(Red());
  EXPECT_EQ(int(form->Transpose_Tag), 3);
  EXPECT_EQ(form->Transpose_Org, 3);
  // A text has no tempo, so the tag goes back to 0 and both labels show a dash.
  EXPECT_EQ(int(form->Tempo_Tag), 0);
  EXPECT_EQ(form->L_Tempo->text(), "-");
  EXPECT_EQ(form->TS_TempoNull->text(), "-");
  EXPECT_EQ(form->L_Transpose->text(), "3");
  EXPECT_EQ(form->TS_TransposeNull->text(), "3");
  EXPECT_EQ(form->TS_BassNDrums->Tag, 0);
  EXPECT_EQ(form->L_SongName->text(), "002 Notes");

  // Text pages: a shot turns one viewer page; an index goes straight to it.
  form->TXTScrollTimer->SetEnabled(true);
  form->TXTScrollTimer->Fire();
  EXPECT_FALSE(form->TXTScrollTimer->Enabled());
  // A page begins at its index times the lines per page: 1 x 20 = 20.
  EXPECT_EQ(form->LyricsViewer->FirstVisibleLine(), 20);
  EXPECT_EQ(form->CurrentTXTScrollPage, 1);
  form->ShowTXTScrollPage(0);
  EXPECT_EQ(form->LyricsViewer->FirstVisibleLine(), 0);
  EXPECT_EQ(form->CurrentTXTScrollPage, 0);
  form->ShowTXTScrollPage(1);
  EXPECT_EQ(form->LyricsViewer->FirstVisibleLine(), 20);
  EXPECT_EQ(form->CurrentTXTScrollPage, 1);
  // A negative index ends at the first page instead of being ignored, unlike ShowImgScrollPage,
  // which changes nothing.
  form->ShowTXTScrollPage(-4);
  EXPECT_EQ(form->LyricsViewer->FirstVisibleLine(), 0);
  EXPECT_EQ(form->CurrentTXTScrollPage, 0);
}

TEST_F(Pages, ShortAndEmptyTextsAndTheirPages) {
  ViewerLines(20);
  struct Case {
    QStringList lines;
    QString transpose;
    int viewerLines;
    bool scroller;
    QString firstLine;
  };
  const Case cases[] = {
      {{}, "", 20, false, ""},                      // empty: one page of room only
      {{"just one line"}, "", 21, true, "just one line"},  // the room makes it longer than a page
      {{"C G Am", "la", "la", "la"}, "2", 24, true, "C G Am"},  // 4 lines are never transposed
      // 5 lines with a transposed chord line: the room goes, the text fits one page.
      {{"C G Am", "la", "la", "la", "la"}, "2", 5, false, "D A Bm"},
  };
  // The scroller flag follows from the line count against the 20 lines of a page: 0 + 20 = 20 is
  // not more than a page, 1 + 20 = 21 is. Each case overwrites the same file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.join('|').toStdString());
    Entry(1, Text("T.txt", c.lines), "T", c.transpose);
    form->LoadTXT(1);
    EXPECT_EQ(form->LyricsViewer->LineCount(), c.viewerLines);
    EXPECT_EQ(form->TXTScroller, c.scroller);
    EXPECT_TRUE(c.scroller ? Red() : White());
    EXPECT_EQ(form->LyricsViewer->Line(0), c.firstLine);
    // When the text fits on one page, neither a timer shot nor a page index may move the view or
    // the page counter.
    if (!c.scroller) {
      form->LyricsViewer->SetFirstVisibleLine(0);
      form->TXTScrollTimer->Fire();
      form->ShowTXTScrollPage(2);
      EXPECT_EQ(form->LyricsViewer->FirstVisibleLine(), 0);
      EXPECT_EQ(form->CurrentTXTScrollPage, 0);
    }
  }
}

TEST_F(Pages, TransposesChordLinesAndLabelledChordsOfALongerText) {
  ViewerLines(20);
  // "Intro:" and "Refrain:" are labels because of the colon. "Go C G" has none, so its chords stay
  // as written, and seven lines are enough for transposing.
  const QStringList lines = {"Intro: C G", "C G Am", "We sing along", "Am F", "Refrain: Am G", "Go C G", "the end"};
  Entry(1, Text("Chords.txt", lines), "", "+2");
  form->LoadTXT(1);
  EXPECT_EQ(form->LyricsViewer->Lines(),
            QStringList({"Intro: D A", "D A Bm", "We sing along", "Bm G", "Refrain: Bm A", "Go C G", "the end"}));
  EXPECT_EQ(form->BackupTextArray[1].Text, "C G Am");  // kept untransposed
  EXPECT_EQ(int(form->Transpose_Tag), 2);
  // A transposed text has no empty page behind it, and seven lines fit into 20.
  EXPECT_FALSE(form->TXTScroller);

  // German chord names and flats: H for B, B for B flat; the button shows " / b".
  form->UseGermanChords = true;
  Entry(2, Text("German.txt", {"B F", "la", "la", "la", "H E"}), "", "-1");
  form->LoadTXT(2);
  // German B is B flat, so one semitone down is A, and F becomes E.
  EXPECT_EQ(form->LyricsViewer->Line(0), "A E");
  // H is B natural and goes down to B flat, written B; E goes down to Eb.
  EXPECT_EQ(form->LyricsViewer->Line(4), "B Eb");
  EXPECT_EQ(form->TS_TransposeNull->text(), "-1 / b");
}

TEST_F(Pages, TextIsDecodedByItsByteOrderMarkAndTrimmedAtTheEnd) {
  ViewerLines(10);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and "\x9Fe" would be one escape. The trailing spaces, the empty line and the line of blanks
  // are dropped, which leaves two lines.
  Entry(1, Bytes("Utf8.txt", QByteArray("\xEF\xBB\xBF") + "Gr\xC3\xBC\xC3\x9F" "e\r\nzwei  \r\n\r\n \t\r\n"));
  form->LoadTXT(1);
  EXPECT_EQ(form->BackupTextArrayElm, 2);
  EXPECT_EQ(form->LyricsViewer->Line(0), QString::fromUtf8("Grüße"));
  EXPECT_EQ(form->LyricsViewer->Line(1), "zwei");

  // No byte order mark here: the single byte FC is read as "ü", although it is not valid UTF-8.
  // The split keeps "de" out of the escape.
  Entry(2, Bytes("Ansi.txt", "M\xFC" "de\n"));
  form->LoadTXT(2);
  EXPECT_EQ(form->LyricsViewer->Line(0), QString::fromUtf8("Müde"));

  QByteArray utf16("\xFF\xFE");
  // The mark FF FE means little endian, so the low byte of each character comes first; "h" becomes
  // 68 00.
  for (QChar c : QString::fromUtf8("Ähre")) utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  Entry(3, Bytes("Utf16.txt", utf16));
  form->LoadTXT(3);
  EXPECT_EQ(form->LyricsViewer->Line(0), QString::fromUtf8("Ähre"));
}

TEST_F(Pages, UnreadableTextIsReportedAndLeavesNoTextShown) {
  ViewerLines(10);
  Entry(1, Text("Old.txt", Numbered(12)));
  // A good text is loaded first, so that the failing load has lines and flags to clear.
  form->LoadTXT(1);
  ASSERT_TRUE(form->TextFileLoaded);
  Entry(2, Path("Gone.txt"));
  form->LoadTXT(2);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.contains(Path("Gone.txt")));
  // Even the empty page is gone, unlike an empty but readable file, which leaves one page of empty
  // lines.
  EXPECT_EQ(form->LyricsViewer->LineCount(), 0);
  EXPECT_FALSE(form->TextFileLoaded || form->TXTScroller || form->ScrollDisplay);
  EXPECT_EQ(form->BackupTextArrayElm, 0);
  EXPECT_TRUE(White());

  // A folder under a text entry's name is no file either.
  QDir().mkpath(Path("Folder.txt"));
  Entry(3, Path("Folder.txt"));
  form->LoadTXT(3);
  // The folder exists but cannot be read as a file, so it adds a second message just as the
  // missing file added the first.
  EXPECT_EQ(messages.Shown.size(), 2u);
}
