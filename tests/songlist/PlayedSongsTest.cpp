// The played-song list: recording entries, the played marks, the GEMA report and
// the played list with their free names, loading a played list back, and the
// save, load and reset commands with the automatic save at exit.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "app/TVP_Main.h"
#include "platform/ui/FileDialogs.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"

using tvp::test::ListFileBytes;
using tvp::test::NewScratchDir;
using tvp::test::ReadWholeFile;
using tvp::test::WriteScratchFile;

namespace {

// MakeForm hands this time to each form's clock. The file names expected below carry the stamp
// 2024-05-17_21-30, so the minutes are kept and the 12 seconds are dropped.
const QDateTime kNow(QDate(2024, 5, 17), QTime(21, 30, 12));

// Each test gets a recording dialog service in place of the real one and an empty scratch folder,
// then builds its forms with MakeForm. A form is not shared between tests, but the recorded
// dialogs and messages belong to the fixture, so a test with several forms sees the records of all
// of them in one sequence.
class PlayedSongsTest : public tvp::test::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    // The service is global and points at a member of this fixture, so the earlier one is
    // remembered here and put back in TearDown.
    previousDialogs_ = tvp::ui::SetFileDialogService(&dialogs);
    dir = NewScratchDir();
  }
  void TearDown() override {
    // This must happen before the fixture is destroyed, otherwise the global service would still
    // point at the dead dialogs member.
    tvp::ui::SetFileDialogService(previousDialogs_);
    TAppTest::TearDown();
  }

  // Writes the settings file first and builds the form afterwards, because the form takes its
  // language and list options from that file. The ini lines come after GEMAList=1, so a test can
  // pass GEMAList=0 to switch the list off. Lang=en is added only if ini names no language, which
  // keeps the English message texts predictable.
  std::unique_ptr<TMainForm> MakeForm(const QString& ini = QString()) {
    QFile file(settingsPath);
    if (file.open(QIODevice::WriteOnly))
      file.write(("[General]\nGEMAList=1\n" +
                  (ini.contains(QLatin1String("Lang=")) ? QString() : QStringLiteral("Lang=en\n")) + ini)
                     .toUtf8());
    // Closing flushes the settings to disk before the form below is constructed.
    file.close();
    auto form = std::make_unique<TMainForm>();
    // Seven units for each character keep text measuring independent of the fonts installed on the
    // machine.
    form->MeasureTextWidth = [](const QString& text, const QFont&) { return 7 * static_cast<int>(text.size()); };
    form->PlayedSongsClock = [] { return kNow.toMSecsSinceEpoch(); };
    form->SetSongListSize(100);
    form->ShowSongListRows();
    // Guards the colour checks of the tests: with equal colours, a marked row and an unmarked row
    // could not be told apart.
    EXPECT_NE(form->SLPlayedSelColor, form->SLBackgroundColor);
    return form;
  }

  // Sets the three named fields of entry n, leaves its other fields as they are, and redraws row n
  // as entry n. A test that wants a sorted view must therefore rearrange the rows after its Entry
  // calls, or they would be overwritten.
  static void Entry(TMainForm& f, int n, const QString& file, const QString& name = QString(),
                    const QString& interpret = QString()) {
    f.SongData[n].FileName = file;
    f.SongData[n].SongName = name;
    f.SongData[n].Interpret = interpret;
    f.ShowSongListRow(n);
  }

  // Records entry n as the play command does.
  static void Record(TMainForm& f, int n) {
    // AddPlayedSong stores at the current PlayedSongsIndex, so the index has to move first. It
    // starts at 0, which puts the first song in slot 1 and leaves slot 0 unused.
    ++f.PlayedSongsIndex;
    f.AddPlayedSong(n);
  }

  // Takes the row first and the column as an option, while the model's Background wants the column
  // first.
  TAlphaColor Colour(const TMainForm& f, int row, int col = 0) const {
    return f.SongList->Model()->Background(col, row);
  }

  QString Path(const QString& name) const { return dir + QLatin1Char('/') + name; }

  // Reads a written file as Latin-1 and splits it at CR LF. The last line must be terminated too;
  // that terminator is cut off before the split so that it does not yield an extra empty line at
  // the end.
  static QStringList Lines(const QString& path) {
    QString text = QString::fromLatin1(ReadWholeFile(path));
    EXPECT_TRUE(text.endsWith(QLatin1String("\r\n"))) << path.toStdString();
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
  }

  QString LastMessage() const { return messages.Shown.empty() ? QString() : messages.Shown.back().Text; }

  tvp::ui::TRecordingFileDialogs dialogs;
  QString dir;

 private:
  tvp::ui::TFileDialogService* previousDialogs_ = nullptr;
};

}  // namespace

TEST_F(PlayedSongsTest, AddPlayedSongCopiesTheEntryAndGrowsTheList) {
  auto f = MakeForm();
  Entry(*f, 5, "/m/five.mid", "Five", "Band");
  // The blanks around L1 show that recording copies the field untouched. Trimming happens later,
  // when the played list is written.
  f->SongData[5].LoopStr = " L1 ";
  f->SongData[5].PlayedIdx = 3;
  f->SongData[5].Modified = true;
  Record(*f, 5);
  EXPECT_EQ(f->PlayedSongsIndex, 1);
  EXPECT_EQ(f->PlayedSongs[1].FileName, QStringLiteral("/m/five.mid"));
  EXPECT_EQ(f->PlayedSongs[1].LoopStr, QStringLiteral(" L1 "));
  EXPECT_EQ(f->PlayedSongs[1].PlayedIdx, 3);
  EXPECT_TRUE(f->PlayedSongs[1].Modified);
  // One recorded song leaves the list at its starting size of 50 elements, which are the slots 0
  // to 49.
  EXPECT_EQ(f->PlayedSongsElements, 50);

  // The 50th and 51st song grow the list one element at a time.
  f->PlayedSongsIndex = 49;
  // The index becomes 50, one past the last slot 49, so the list must grow to 51 elements. The
  // next call needs slot 51 and so 52 elements.
  Record(*f, 5);
  EXPECT_EQ(f->PlayedSongsElements, 51);
  Record(*f, 5);
  EXPECT_EQ(f->PlayedSongsElements, 52);
  EXPECT_EQ(f->PlayedSongs.size(), 52u);
  EXPECT_EQ(f->PlayedSongs[51].SongName, QStringLiteral("Five"));

  // A number outside the list copies nothing.
  f->PlayedSongsIndex = 1;
  // The form has 100 entries, so 101 and -1 lie outside. The index is deliberately not raised
  // here: a wrong copy would land in slot 1 and show up in the check below.
  f->AddPlayedSong(101);
  f->AddPlayedSong(-1);
  EXPECT_EQ(f->PlayedSongs[1].FileName, QStringLiteral("/m/five.mid"));
}

TEST_F(PlayedSongsTest, MarkPlayedDoublesFindsTheEntriesInAnySortOrder) {
  for (const bool showNumber : {true, false}) {
    auto f = MakeForm(showNumber ? QString() : QStringLiteral("SongListShowNumber=0\n"));
    // With the number column switched off, the mark is looked for in column 1 instead of column 0.
    const int col = showNumber ? 0 : 1;
    Entry(*f, 3, "/m/Song.mid");
    // Differs from the played name only in case and still counts as a double, since marking
    // ignores case.
    Entry(*f, 7, "/M/song.MID");
    Entry(*f, 9, "/m/other.mid");
    Entry(*f, 20, "/m/song.mid");
    // A sorted view: row 2 shows entry 20, row 20 entry 2.
    f->ShowSongListRow(2, 20);
    f->ShowSongListRow(20, 2);
    // Names entry 3 as the one being played, which is why MarkPlayedDoubles passes over it
    // although its file name matches.
    f->GemaSongNumber = 3;
    f->MarkPlayedDoubles(QStringLiteral("/m/Song.mid"));
    EXPECT_FALSE(f->SongData[3].Played);  // the played entry itself is the play command's
    EXPECT_TRUE(f->SongData[7].Played);
    EXPECT_TRUE(f->SongData[20].Played);
    EXPECT_FALSE(f->SongData[9].Played);
    EXPECT_FALSE(f->SongData[0].Played);
    EXPECT_EQ(Colour(*f, 7, col), f->SLPlayedSelColor);
    // Row 2 shows entry 20, so the mark must appear there. Row 20 shows the free entry 2 and must
    // stay plain; colouring by entry number instead of by row would swap the two.
    EXPECT_EQ(Colour(*f, 2, col), f->SLPlayedSelColor);
    EXPECT_EQ(Colour(*f, 20, col), f->SLBackgroundColor);
    EXPECT_EQ(Colour(*f, 3, col), f->SLBackgroundColor);
    EXPECT_EQ(Colour(*f, 9, col), f->SLBackgroundColor);

    // An empty name marks no free position.
    f->MarkPlayedDoubles(QString());
    // Entry 50 has an empty file name, so a plain comparison with an empty string would have
    // matched it and every other free position.
    EXPECT_FALSE(f->SongData[50].Played);
  }
}

TEST_F(PlayedSongsTest, ReportListsThePlayedSongsInPlayOrder) {
  auto f = MakeForm(QStringLiteral("Lang=de\n"));
  Entry(*f, 1, "/m/a.mid", "Title", "Artist");
  // With neither artist nor title, the report writes five dashes for the artist and the file name
  // without its folder for the title.
  Entry(*f, 2, "/m/Sub/other.mid", "", "");
  // The CR and the LF inside the title are each replaced by one blank, hence the two blanks in the
  // expected line. Left as they are, they would break the entry over two report lines.
  Entry(*f, 3, "/m/c.mid", "Über\r\nLine", "Mötley");
  Record(*f, 1);
  Record(*f, 2);
  Record(*f, 3);
  ASSERT_TRUE(f->SavePlayedSongsReport(Path("GEMA.txt")));
  const QByteArray bytes = ReadWholeFile(Path("GEMA.txt"));
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  // The umlauts are single bytes here, F6 and DC. The literal is split after \xDC because b and e
  // are hex digits too and would otherwise be read as part of the escape.
  EXPECT_TRUE(bytes.contains("3. M\xF6tley\t\xDC" "ber  Line\r\n"));
  // The date follows the system locale and not the interface language, so the expected text is
  // built with the same locale call rather than written out.
  EXPECT_EQ(Lines(Path("GEMA.txt")),
            (QStringList{"Liste der gespielten Songs am " + QLocale::system().toString(kNow.date(), QLocale::ShortFormat),
                         "", "1. Artist\tTitle", "2. -----\tother.mid",
                         QString::fromLatin1("3. M\xF6tley\t\xDC" "ber  Line")}));
  // A name the code page cannot hold makes the file UTF-8 with its mark, not "?".
  f->PlayedSongs[1].Interpret = QStringLiteral("\u0141ukasz");
  ASSERT_TRUE(f->SavePlayedSongsReport(Path("Utf.txt")));
  const QByteArray utf = ReadWholeFile(Path("Utf.txt"));
  EXPECT_TRUE(utf.startsWith("\xEF\xBB\xBF"));
  // The first letter, U+0141, is the byte pair C5 81 in UTF-8.
  EXPECT_TRUE(utf.contains("1. \xC5\x81ukasz\tTitle\r\n"));
}

TEST_F(PlayedSongsTest, ReportAndListNumberWidthFollowsTheCount) {
  // The numbers are padded to the digits of the highest one: 9 songs need one digit, 10 make the
  // first number 01, and 100 make it 001. The counts sit on both sides of each change of width.
  const struct {
    int count;
    QString first, last;
  } cases[] = {{9, "1", "9"}, {10, "01", "10"}, {99, "01", "99"}, {100, "001", "100"}, {120, "001", "120"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto f = MakeForm();
    Entry(*f, 1, "/m/a.mid", "A", "X");
    // The same entry is recorded again and again; each start makes a line of its own, as repeated
    // songs are not merged.
    for (int i = 0; i < c.count; ++i) Record(*f, 1);
    const QString report = Path(QStringLiteral("R%1.txt").arg(c.count));
    ASSERT_TRUE(f->SavePlayedSongsReport(report));
    // Gets the same .txt name as the report; the writer itself changes the extension to .lst.
    ASSERT_TRUE(f->SavePlayedSongsList(report));
    const QStringList lines = Lines(report);
    // Two lines come before the songs: the heading and an empty line in the report, the format tag
    // and the route count in the list. The first song is therefore at index 2, and 9 songs give 11
    // lines.
    ASSERT_EQ(lines.size(), c.count + 2);
    EXPECT_EQ(lines[2], c.first + ". X\tA");
    EXPECT_EQ(lines.last(), c.last + ". X\tA");
    const QStringList list = Lines(Path(QStringLiteral("R%1.lst").arg(c.count)));
    ASSERT_EQ(list.size(), c.count + 2);
    EXPECT_TRUE(list[2].startsWith(c.first + "\tA\tX\t"));
    EXPECT_TRUE(list.last().startsWith(c.last + "\tA\tX\t"));
  }
}

TEST_F(PlayedSongsTest, PlayedListIsASongListInPlayOrderAndLoadsBack) {
  auto f = MakeForm();
  // These two settings supply the MidiRouteElements=6 header line of the written list.
  f->VirtualMIDIEnabled = true;
  f->VirtualMIDIDevices = 6;
  // The outer blanks are trimmed on writing and the tab inside the artist becomes a blank, because
  // tabs separate the fields of a line.
  Entry(*f, 40, "/m/forty.mid", " Forty ", "Band\tOne");
  TSongData& e = f->SongData[40];
  e.Genre = "Pop";
  e.Tempo = "-2";
  e.Transpose = "+1";
  e.Transp_IT = "2";
  e.LoopStr = "L";
  e.RoutingMIDI = "#1 T03:6";
  e.RoutingASIO = "ra";
  e.MixLevels = "m";
  e.AudioOffset = "ao";
  e.RemoteKBMS = "rk";
  e.LayerData = "ld";
  e.Singer = "si";
  e.CustomField = "cf\r\nx";
  e.DisplayMode = "dm";
  Entry(*f, 7, "/m/seven.mp3", "Seven");
  Record(*f, 40);
  Record(*f, 7);
  ASSERT_TRUE(f->SavePlayedSongsList(Path("Gig.txt")));
  EXPECT_FALSE(QFileInfo::exists(Path("Gig.txt")));
  // The leading number is the place in the play order, not the entry number: entry 40 becomes 1
  // and entry 7 becomes 2. Empty fields keep their tabs, so every value stays in its column when
  // the line is read back.
  EXPECT_EQ(Lines(Path("Gig.lst")),
            (QStringList{"YUVO_Format_4.0", "MidiRouteElements=6",
                         "1\tForty\tBand One\tPop\t/m/forty.mid\t-2\t+1\t2\tL\t#1 T03:6\tra\tm\tao\trk\tld\tsi\tcf  x\tdm",
                         "2\tSeven\t\t\t/m/seven.mp3\t\t\t\t\t\t\t\t\t\t\t\t\t"}));

  // Loaded into a fresh window, the list gives back the songs and their marks.
  auto g = MakeForm();
  Entry(*g, 12, "/m/seven.mp3");
  Entry(*g, 13, "/m/seven.mp3");
  Entry(*g, 14, "/M/SEVEN.MP3");
  g->LoadPlayedSongs(Path("Gig.lst"));
  // The highest number read is 2, so the index becomes 2 and the list shrinks to three elements,
  // slot 0 included.
  EXPECT_EQ(g->PlayedSongsIndex, 2);
  EXPECT_EQ(g->PlayedSongsElements, 3);
  ASSERT_EQ(g->PlayedSongs.size(), 3u);
  EXPECT_EQ(g->PlayedSongs[1].SongName, QStringLiteral("Forty"));
  EXPECT_EQ(g->PlayedSongs[1].Interpret, QStringLiteral("Band One"));
  EXPECT_EQ(g->PlayedSongs[1].RoutingMIDI, QStringLiteral("#1 T03:6"));
  EXPECT_EQ(g->PlayedSongs[2].FileName, QStringLiteral("/m/seven.mp3"));
  // The tempo was written as an empty field and comes back as "0", so a round trip does not
  // restore every empty field as empty.
  EXPECT_EQ(g->PlayedSongs[2].Tempo, QStringLiteral("0"));
  // Without GemaDoubles only the first entry of the file is marked; the
  // comparison keeps case.
  EXPECT_TRUE(g->SongData[12].Played);
  EXPECT_FALSE(g->SongData[13].Played);
  EXPECT_FALSE(g->SongData[14].Played);
  EXPECT_EQ(Colour(*g, 12), g->SLPlayedSelColor);
  EXPECT_EQ(Colour(*g, 13), g->SLBackgroundColor);
}

TEST_F(PlayedSongsTest, LoadingMarksEveryDoubleAndTheRowsOfASortedView) {
  auto f = MakeForm(QStringLiteral("GEMADoubles=1\n"));
  // The tag is accepted in lower case, the other header lines and the junk line are passed over,
  // and the songs do not have to be in number order.
  const QString file = WriteScratchFile(
      "Played.lst", ListFileBytes({"yuvo_format_4.0", "SongListElements=100", "MidiRouteElements=2",
                                   "FunctionKeys=1:A", "3\tThree\t\t\t/m/three.mid", "junk", "1\tOne\t\t\t/m/one.mid"}));
  Entry(*f, 5, "/m/three.mid");
  Entry(*f, 8, "/m/three.mid");
  Entry(*f, 9, "/m/one.mid");
  // Row 5 shows entry 60, row 60 entry 5.
  f->ShowSongListRow(5, 60);
  f->ShowSongListRow(60, 5);
  f->LoadPlayedSongs(file);
  // The index follows the highest number, 3, and not the two songs found. The missing number 2
  // stays behind as an empty slot.
  EXPECT_EQ(f->PlayedSongsIndex, 3);
  EXPECT_EQ(f->PlayedSongsElements, 4);
  EXPECT_TRUE(f->PlayedSongs[2].FileName.isEmpty());
  EXPECT_TRUE(f->SongData[5].Played);
  EXPECT_TRUE(f->SongData[8].Played);
  EXPECT_TRUE(f->SongData[9].Played);
  // Entry 5 is on row 60, so its mark shows there, while row 5 shows the free entry 60 and stays
  // plain.
  EXPECT_EQ(Colour(*f, 60), f->SLPlayedSelColor);
  EXPECT_EQ(Colour(*f, 5), f->SLBackgroundColor);
  EXPECT_EQ(Colour(*f, 8), f->SLPlayedSelColor);
  EXPECT_EQ(Colour(*f, 9), f->SLPlayedSelColor);
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(PlayedSongsTest, LoadingAFileOfNoPlayedSongsLeavesTheList) {
  // Each of these files must leave the recorded list alone. Only a tag with another version number
  // is reported; a file without a tag, without songs or without content is passed over silently.
  const struct {
    const char* what;
    QByteArray bytes;
    bool message;
  } cases[] = {
      {"other version", ListFileBytes({"YUVO_Format_3.0", "1\tX\t\t\t/m/x.mid"}), true},
      {"no tag", ListFileBytes({"1\tX\t\t\t/m/x.mid", "2\tY\t\t\t/m/y.mid"}), false},
      {"only headers", ListFileBytes({"YUVO_Format_4.0", "MidiRouteElements=2"}), false},
      {"empty", QByteArray(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The messages outlive the form of a case, so they are cleared to keep one case from answering
    // for the next.
    messages.Shown.clear();
    auto f = MakeForm();
    Entry(*f, 4, "/m/four.mid", "Four");
    Record(*f, 4);
    const QString file = WriteScratchFile("P.lst", c.bytes);
    f->LoadPlayedSongs(file);
    EXPECT_EQ(f->PlayedSongsIndex, 1);
    // Still the starting size: a load that took effect would have resized the list to the highest
    // number plus one.
    EXPECT_EQ(f->PlayedSongsElements, 50);
    EXPECT_EQ(f->PlayedSongs[1].SongName, QStringLiteral("Four"));
    if (c.message)
      EXPECT_EQ(LastMessage(), "Format of song list \"" + file + "\" is unknown!");
    else
      EXPECT_TRUE(messages.Shown.empty());
  }
  // A missing file changes nothing either.
  auto f = MakeForm();
  f->LoadPlayedSongs(Path("missing.lst"));
  EXPECT_EQ(f->PlayedSongsIndex, 0);
}

TEST_F(PlayedSongsTest, LoadingSkipsNumbersBeyondAnyList) {
  auto f = MakeForm();
  const QString file = WriteScratchFile(
      "Huge.lst", ListFileBytes({"YUVO_Format_4.0", "2147483647\tBig\t\t\t/m/big.mid", "2\tTwo\t\t\t/m/two.mid"}));
  f->LoadPlayedSongs(file);
  // 2147483647 is the largest 32-bit int, so a size of that number plus one would overflow. The
  // line is skipped, and the one after it is still read and sets the index to 2.
  EXPECT_EQ(f->PlayedSongsIndex, 2);
  EXPECT_EQ(f->PlayedSongsElements, 3);
  EXPECT_EQ(f->PlayedSongs[2].SongName, QStringLiteral("Two"));
}

TEST_F(PlayedSongsTest, WritersTakeFreeNamesAndKeepEveryEarlierFile) {
  auto f = MakeForm();
  Entry(*f, 1, "/m/a.mid", "A");
  Record(*f, 1);
  const QString report = Path("G.txt");
  ASSERT_TRUE(f->SavePlayedSongsReport(report));
  ASSERT_TRUE(f->SavePlayedSongsList(report));
  ASSERT_TRUE(f->SavePlayedSongsReport(report));
  ASSERT_TRUE(f->SavePlayedSongsList(report));
  // The first pair takes the plain names and the second pair gets _1, since both writers look for
  // a free name before writing.
  for (const char* name : {"G.txt", "G.lst", "G_1.txt", "G_1.lst"}) EXPECT_TRUE(QFileInfo::exists(Path(name))) << name;

  // The two checks are independent: only the list of the first save is left.
  QFile::remove(Path("G.txt"));
  QFile::remove(Path("G_1.txt"));
  QFile::remove(Path("G_1.lst"));
  // G.txt is free again while G.lst is still taken, so the report gets the plain name and the list
  // becomes G_1.lst. A report and its list can thus end up with different numbers.
  ASSERT_TRUE(f->SavePlayedSongsReport(report));
  ASSERT_TRUE(f->SavePlayedSongsList(report));
  EXPECT_TRUE(QFileInfo::exists(Path("G.txt")));
  EXPECT_FALSE(QFileInfo::exists(Path("G_1.txt")));
  EXPECT_TRUE(QFileInfo::exists(Path("G_1.lst")));

  // Past "_9" the numbering goes on; no earlier report is overwritten.
  for (int k = 2; k <= 9; ++k) {
    QFile file(Path(QStringLiteral("G_%1.txt").arg(k)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
  }
  // G.txt exists but G_1.txt was removed above, so the search stops at _1. The next report finds
  // _1 to _9 taken and moves on to _10.
  ASSERT_TRUE(f->SavePlayedSongsReport(report));
  EXPECT_EQ(ReadWholeFile(Path("G_9.txt")), QByteArray("keep"));
  EXPECT_TRUE(QFileInfo::exists(Path("G_1.txt")));
  ASSERT_TRUE(f->SavePlayedSongsReport(report));
  EXPECT_TRUE(QFileInfo::exists(Path("G_10.txt")));
}

TEST_F(PlayedSongsTest, WritersDoNothingWithoutPlayedSongs) {
  auto f = MakeForm();
  // Having nothing to write counts as success, so callers do not take an empty list for a failed
  // save.
  EXPECT_TRUE(f->SavePlayedSongsReport(Path("N.txt")));
  EXPECT_TRUE(f->SavePlayedSongsList(Path("N.txt")));
  EXPECT_TRUE(QDir(dir).isEmpty());
}

TEST_F(PlayedSongsTest, SaveCommandProposesAStampedNameAndWritesBothFiles) {
  auto f = MakeForm(QStringLiteral("Lang=de\n"));
  // Nothing played: the message and no dialog.
  f->MMF_SavePlayedClick();
  EXPECT_EQ(LastMessage(), QStringLiteral("Es gibt noch keine gespielten Songs!"));
  EXPECT_TRUE(dialogs.Shown.empty());
  EXPECT_FALSE(f->HideControlsBlocker);

  // The proposed name takes its folder from the loaded list, as no report folder has been set.
  f->LoadedSongListFileName = Path("Show.lst");
  Entry(*f, 2, "/m/b.mid", "Bee");
  Record(*f, 2);
  // Cancel writes nothing.
  f->MMF_SavePlayedClick();
  // No answer was queued, and the recording dialog treats that as Cancel.
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_TRUE(dialogs.Shown[0].Save);
  EXPECT_EQ(dialogs.Shown[0].Title, QStringLiteral(" GEMA-Liste speichern..."));
  EXPECT_EQ(dialogs.Shown[0].FileName, Path("GEMA_2024-05-17_21-30.txt"));
  EXPECT_EQ(dialogs.Shown[0].DefaultExt, QStringLiteral("txt"));
  // The folder is remembered even though the dialog was cancelled, while the saved flag and the
  // report name stay untouched.
  EXPECT_EQ(f->GemaDirectory, dir);
  EXPECT_FALSE(f->PlayedSongsSaved);
  EXPECT_TRUE(f->GemaFileName.isEmpty());
  EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());

  const QString chosen = NewScratchDir() + "/Abend.txt";
  dialogs.Answers.push_back(chosen);
  f->MMF_SavePlayedClick();
  EXPECT_EQ(f->GemaFileName, chosen);
  EXPECT_TRUE(f->PlayedSongsSaved);
  EXPECT_EQ(Lines(chosen).last(), QStringLiteral("1. -----\tBee"));
  // Cuts the four characters of ".txt" to reach the list written beside the report.
  EXPECT_TRUE(QFileInfo::exists(chosen.left(chosen.size() - 4) + ".lst"));
  EXPECT_FALSE(f->HideControlsBlocker);

  // An English interface without a folder or a list proposes the bare name.
  auto g = MakeForm();
  Entry(*g, 2, "/m/b.mid", "Bee");
  Record(*g, 2);
  g->MMF_SavePlayedClick();
  EXPECT_EQ(dialogs.Shown.back().FileName, QStringLiteral("PlayedSongs_2024-05-17_21-30.txt"));
}

TEST_F(PlayedSongsTest, SaveCommandReportsAFailedWrite) {
  auto f = MakeForm();
  Entry(*f, 2, "/m/b.mid", "Bee");
  Record(*f, 2);
  // The folder does not exist, so the report cannot be created there. The saved flag must stay
  // down, since the save at exit relies on it to know that songs are still unsaved.
  dialogs.Answers.push_back(Path("no/such/folder/G.txt"));
  f->MMF_SavePlayedClick();
  EXPECT_FALSE(f->PlayedSongsSaved);
  EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("The file could not be saved: \"") + Path("no/such/folder/G.txt")))
      << LastMessage().toStdString();
}

TEST_F(PlayedSongsTest, ExitSavesUnsavedSongsIntoAnExistingFolder) {
  struct Case {
    const char* what;
    QString ini;
    bool saved;
    bool folderExists;
    bool written;
  };
  const Case cases[] = {
      {"unsaved", QString(), false, true, true},
      {"no auto save", "GEMAAutoSave=0\n", false, true, false},
      {"list off", "GEMAList=0\n", false, true, false},
      {"already saved", QString(), true, true, false},
      {"folder missing", QString(), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name "gone" is only appended and the folder is never created, which makes the missing
    // folder case.
    const QString folder = NewScratchDir() + (c.folderExists ? "" : "/gone");
    auto f = MakeForm(c.ini + "GemaDirectory=" + folder + "\n");
    Entry(*f, 2, "/m/b.mid", "Bee");
    Record(*f, 2);
    f->PlayedSongsSaved = c.saved;
    // A missing folder is said, and the default answer keeps the program running.
    EXPECT_EQ(f->SavePlayedSongsOnExit(), c.folderExists);
    const QString report = folder + "/PlayedSongs_2024-05-17_21-30.txt";
    // The return value tells whether the program may close, not whether files were written: the
    // cases with nothing to save return true as well, and only the missing folder gives false.
    EXPECT_EQ(QFileInfo::exists(report), c.written);
    EXPECT_EQ(QFileInfo::exists(folder + "/PlayedSongs_2024-05-17_21-30.lst"), c.written);
  }

  // With a report saved before, the exit writes beside it, under free names;
  // without a folder setting the list's folder is used.
  auto f = MakeForm();
  f->LoadedSongListFileName = Path("Show.lst");
  Entry(*f, 2, "/m/b.mid", "Bee");
  Record(*f, 2);
  // Only the report is written in advance, so at exit Saved.txt is taken and the new report
  // becomes Saved_1.txt, while Saved.lst is still free.
  ASSERT_TRUE(f->SavePlayedSongsReport(Path("Saved.txt")));
  f->GemaFileName = Path("Saved.txt");
  EXPECT_TRUE(f->SavePlayedSongsOnExit());
  EXPECT_TRUE(f->PlayedSongsSaved);
  EXPECT_EQ(f->GemaDirectory, dir);
  EXPECT_TRUE(QFileInfo::exists(Path("Saved_1.txt")));
  EXPECT_TRUE(QFileInfo::exists(Path("Saved.lst")));
}

TEST_F(PlayedSongsTest, ResetAsksThenEmptiesTheListAndTheMarks) {
  auto f = MakeForm();
  Entry(*f, 3, "/m/c.mid", "C");
  Record(*f, 3);
  // Record only adds to the played list, so the mark and its colour are set by hand to give the
  // reset something to clear.
  f->SongData[3].Played = true;
  f->SongList->Model()->SetBackground(0, 3, f->SLPlayedSelColor);
  // Jumping to 60 makes the next record use slot 61, past the 50 starting elements, so that the
  // reset has to shrink the list again.
  f->PlayedSongsIndex = 60;
  Record(*f, 3);

  messages.Answers.push_back(tvp::ui::mrNo);
  f->MMF_ResetPlayedClick();
  EXPECT_EQ(messages.Shown.back().Text, QStringLiteral("Do you realy want to reset the played song list?"));
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbYes);
  EXPECT_EQ(f->PlayedSongsIndex, 61);
  EXPECT_TRUE(f->SongData[3].Played);

  f->MMF_ResetPlayedClick();  // the default answer: Yes
  EXPECT_EQ(f->PlayedSongsIndex, 0);
  EXPECT_EQ(f->PlayedSongsElements, 50);
  ASSERT_EQ(f->PlayedSongs.size(), 50u);
  EXPECT_TRUE(f->PlayedSongs[1].FileName.isEmpty());
  EXPECT_FALSE(f->SongData[3].Played);
  EXPECT_EQ(Colour(*f, 3), f->SLBackgroundColor);
  EXPECT_FALSE(f->PlayedSongsSaved);
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(PlayedSongsTest, MenuCommandsOpenTheListDialogAndCarryShortcuts) {
  auto f = MakeForm(QStringLiteral("Lang=de\n"));
  EXPECT_EQ(f->MenuItem("MMF_LoadPlayed")->text(), QStringLiteral("gespielte Songs laden"));
  EXPECT_EQ(f->MenuItem("MMF_SavePlayed")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
  EXPECT_EQ(f->MenuItem("MMF_ResetPlayed")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+R")));
  EXPECT_EQ(f->MenuItem("MMF_LoadPlayed")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+L")));

  // Goes through the menu item instead of calling the handler, which also checks that the two are
  // connected.
  f->MenuItem("MMF_SavePlayed")->trigger();
  EXPECT_EQ(LastMessage(), QStringLiteral("Es gibt noch keine gespielten Songs!"));

  f->GemaFileName = Path("GEMA_x.txt");
  const QString list = WriteScratchFile("P.lst", ListFileBytes({"YUVO_Format_4.0", "1\tOne\t\t\t/m/one.mid"}));
  dialogs.Answers.push_back(list);
  f->MenuItem("MMF_LoadPlayed")->trigger();
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_FALSE(dialogs.Shown[0].Save);
  // The dialog proposes the name of the last report, .txt ending included, while its default
  // extension is lst.
  EXPECT_EQ(dialogs.Shown[0].FileName, Path("GEMA_x.txt"));
  EXPECT_EQ(dialogs.Shown[0].DefaultExt, QStringLiteral("lst"));
  EXPECT_EQ(f->PlayedSongsIndex, 1);
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(PlayedSongsTest, LoadingAPlayedListAsksBeforeReplacingUnsavedRecordings) {
  auto f = MakeForm();
  Entry(*f, 2, "/m/b.mid", "Bee");
  // Five recordings against one song in the file let the index tell whether the load took place.
  for (int i = 0; i < 5; ++i) Record(*f, 2);
  f->PlayedSongsSaved = false;
  const QString list = WriteScratchFile("One.lst", ListFileBytes({"YUVO_Format_4.0", "1\tOne\t\t\t/m/one.mid"}));

  messages.Answers = {tvp::ui::mrNo};
  f->MMF_LoadPlayedClick();
  EXPECT_EQ(LastMessage(), QStringLiteral("The played songs have been recorded but not saved.\r"
                                          "Do you still want to load played songs?"));
  // The default is No here, unlike the reset question, and the refusal comes before a file dialog
  // is opened.
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbNo);
  EXPECT_TRUE(dialogs.Shown.empty());
  EXPECT_EQ(f->PlayedSongsIndex, 5);
  EXPECT_FALSE(f->HideControlsBlocker);

  messages.Answers = {tvp::ui::mrYes};
  dialogs.Answers.push_back(list);
  f->MMF_LoadPlayedClick();
  EXPECT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_EQ(f->PlayedSongsIndex, 1);

  // Saved recordings are replaced without a question.
  const size_t shown = messages.Shown.size();
  f->PlayedSongsSaved = true;
  dialogs.Answers.push_back(list);
  f->MMF_LoadPlayedClick();
  EXPECT_EQ(messages.Shown.size(), shown);
  EXPECT_EQ(dialogs.Shown.size(), 2u);
}

// The song loaded from entry 5 plays on while another list is loaded: its next
// start is recorded as itself, neither as the new list's entry 5 nor as an
// empty line, and no entry of the new list is marked for it.
TEST_F(PlayedSongsTest, ASongLoadedBeforeAListLoadIsRecordedAsItself) {
  // The new list either holds a different song at number 5 or leaves 5 free. Reading entry 5 at
  // recording time would give the wrong song in the first case and an empty line in the second.
  const struct {
    const char* what;
    const char* line;
  } cases[] = {
      {"another song at its number", "005\tOther\t\t\t/m/other.mid"},
      {"its number free", "001\tFirst\t\t\t/m/first.mid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = MakeForm();
    Entry(*f, 5, "/m/five.mid", "Five");
    f->GemaSongListRow = 5;  // as the load of entry 5 left them
    f->GemaSongNumber = 5;
    // This is a copy of the entry, so it survives LoadSongList replacing SongData.
    f->GemaLoadedEntry = f->SongData[5];
    f->LoadSongList(WriteScratchFile("Next.lst", ListFileBytes({"YUVO_Format_4.0", QString::fromLatin1(c.line)})), true);
    f->RecordPlayedSong();
    ASSERT_EQ(f->PlayedSongsIndex, 1);
    EXPECT_EQ(f->PlayedSongs[1].FileName, QStringLiteral("/m/five.mid"));
    EXPECT_EQ(f->PlayedSongs[1].SongName, QStringLiteral("Five"));
    EXPECT_FALSE(f->SongData[5].Played);
    EXPECT_NE(Colour(*f, 5), f->SLPlayedSelColor);
    f->RecordPlayedSong();  // started again: once
    EXPECT_EQ(f->PlayedSongsIndex, 1);
  }
}
