// The song list in the main window: the start-up reader, loading and sizing,
// the row form and info panel, saving with its backup copy, undo, and the file
// commands with their questions and dialogs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>

#include "app/TVP_Main.h"
#include "platform/FileReplace.h"
#include "platform/ui/FileDialogs.h"
#include "songlist/TVP_Keyboard.h"
#include "songlist/TVP_SongListFile.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"

using tvp::test::ListFileBytes;
using tvp::test::ReadWholeFile;
using tvp::test::WriteScratchFile;
using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

class SongListFormTest : public tvp::test::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    previousDialogs_ = tvp::ui::SetFileDialogService(&dialogs);
  }
  void TearDown() override {
    tvp::ui::SetFileDialogService(previousDialogs_);
    TAppTest::TearDown();
  }

  // The stored settings the window starts with (English unless told).
  std::unique_ptr<TMainForm> MakeForm(const QString& ini = QString()) {
    QFile f(settingsPath);
    if (f.open(QIODevice::WriteOnly))
      f.write(("[General]\n" + (ini.contains(QLatin1String("Lang=")) ? QString() : QStringLiteral("Lang=en\n")) + ini)
                  .toUtf8());
    f.close();
    auto form = std::make_unique<TMainForm>();
    form->MeasureTextWidth = [](const QString& text, const QFont&) { return 7 * static_cast<int>(text.size()); };
    return form;
  }

  static QString Ini(const QString& key, const QString& value) { return key + QLatin1Char('=') + value + "\n"; }

  static QStringList Row(const TMainForm& f, int row) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells << f.SongList->Cells(c, row);
    return cells;
  }

  QString LastMessage() const { return messages.Shown.empty() ? QString() : messages.Shown.back().Text; }

  tvp::ui::TRecordingFileDialogs dialogs;

 private:
  tvp::ui::TFileDialogService* previousDialogs_ = nullptr;
};

const QStringList kShow = {"YUVO_Format_4.0",
                           "SongListElements=1000",
                           "MidiRouteElements=4",
                           "FunctionKeys=30:Opener;200:F 2",
                           "0001\tSummer Night\tThe Lanterns\tPop\t/m/summer.mid\t0\t0\t1\t\t#1",
                           "0002\t\tMira Holm\tSchlager\t/m/Songs/Harbour.mid\t0\t0\t1\t\t#1 T03:6",
                           "0030\tBlue Train\t\tBlues\t/m/blue.mp3"};

}  // namespace

TEST_F(SongListFormTest, StartupReaderShowsFirstPresetList) {
  const QString file = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  auto f = MakeForm(Ini("SongList1FileName", file));
  f->SetupFirstSongList();

  EXPECT_EQ(f->MaxEntries, 1000);
  EXPECT_EQ(f->ReadIntFromUserRegistry(QStringLiteral("MaxEntries"), -1), 1000);
  EXPECT_EQ(f->SongList->RowCount(), 1001);
  EXPECT_EQ(Row(*f, 1), (QStringList{"0001", "Summer Night", "The Lanterns", "Pop"}));
  EXPECT_EQ(Row(*f, 2), (QStringList{"0002", "Harbour.mid", "Mira Holm", "Schlager"}));
  EXPECT_EQ(Row(*f, 3), (QStringList{"0003", "", "", ""}));
  EXPECT_EQ(Row(*f, 1000)[0], QStringLiteral("1000"));
  EXPECT_TRUE(f->SongListLoaded);
  EXPECT_EQ(f->LoadedSongListFileName, file);
  EXPECT_EQ(f->L_Tempo->toolTip(), file);
  EXPECT_EQ(f->SongList->Row(), 1);
  // Entry 2 routes a track to output 6, more than the header's 4 and the 0 set up here.
  EXPECT_TRUE(f->VirtualMIDIEnabled);
  EXPECT_EQ(f->VirtualMIDIDevices, 6);
  EXPECT_EQ(f->SongListF[1], 30);
  EXPECT_EQ(f->TS_F[1]->text(), QStringLiteral("Opener"));
  EXPECT_EQ(f->SongList->Model()->FontColor(2, 1), f->SLFontColor);
  EXPECT_EQ(f->SongList->Model()->Background(0, 1), f->SLBackgroundColor);
}

TEST_F(SongListFormTest, StartupWithoutListNumbersEmptyRows) {
  auto f = MakeForm();
  f->SetupFirstSongList();
  EXPECT_EQ(f->SongList->RowCount(), 501);
  EXPECT_EQ(Row(*f, 1), (QStringList{"001", "", "", ""}));
  EXPECT_EQ(Row(*f, 500)[0], QStringLiteral("500"));
  EXPECT_FALSE(f->SongListLoaded);
  EXPECT_TRUE(f->LoadedSongListFileName.isEmpty());
  EXPECT_TRUE(messages.Shown.empty());
}

// The stored widths of the first three columns, the visibility switches, and
// the last column, which fills the rest of the list (kRest) as at every
// resize, whatever width was stored for it.
TEST_F(SongListFormTest, ColumnsFollowSettings) {
  constexpr int kRest = -1;
  struct Case {
    QString ini;
    std::array<int, 4> widths;
    QStringList row;
  };
  const Case cases[] = {
      {QString(), {40, 90, 90, kRest}, {"0001", "Summer Night", "The Lanterns", "Pop"}},
      {"SongListColWidth3=38\n", {40, 90, 90, kRest}, {"0001", "Summer Night", "The Lanterns", "Pop"}},
      {"SwapGenre=1\nSongListShowGenre=0\n", {40, 90, 0, kRest}, {"0001", "Summer Night", "Pop", "The Lanterns"}},
      {"SongListShowNumber=0\nSongListShowInterpret=0\n", {0, 90, 0, kRest}, {"0001", "Summer Night", "The Lanterns", "Pop"}},
      {"SongListShowGenre=0\n", {40, 90, 90, 0}, {"0001", "Summer Night", "The Lanterns", "Pop"}},
      {"SongListColWidth0=0\nSongListColWidth2=0\nSongListColWidth3=0\n", {60, 90, 120, kRest}, {"0001", "Summer Night", "The Lanterns", "Pop"}},
  };
  for (const Case& c : cases) {
    const QString file = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
    auto f = MakeForm(Ini("SongList1FileName", file) + c.ini);
    f->SetupFirstSongList();
    std::array<int, 4> widths = c.widths;
    if (widths[3] == kRest) {
      widths[3] = f->SongList->width() - widths[0] - widths[1] - widths[2] - 22;
      ASSERT_GT(widths[3], 5);
    }
    for (int col = 0; col < 4; ++col) EXPECT_EQ(f->SongList->ColumnWidth(col), widths[col]) << c.ini.toStdString();
    EXPECT_EQ(Row(*f, 1), c.row) << c.ini.toStdString();
  }
}

TEST_F(SongListFormTest, LoadingSizesTheList) {
  struct Case {
    int stored;
    QStringList lines;
    int size;
    int lastEntry;  // the highest entry that must have been read
  };
  const Case cases[] = {
      {1000, {"YUVO_Format_4.0", "SongListElements=100", "050\tA\t\t\ta.mid", "150\tB\t\t\tb.mid"}, 100, 50},
      {1000, {"YUVO_Format_4.0", "0050\tA\t\t\ta.mid", "1234\tB\t\t\tb.mid"}, 1500, 1234},
      {1000, {"YUVO_Format_4.0", "SongListElements=-5", "0050\tA\t\t\ta.mid", "1234\tB\t\t\tb.mid"}, 1000, 50},
      {100, {"YUVO_Format_4.0", "SongListElements=150", "150\tA\t\t\ta.mid"}, 200, 150},
      {500, {"YUVO_Format_4.0", "00050\tA\t\t\ta.mid", "100000\tB\t\t\tb.mid"}, 99999, 50},
  };
  for (const Case& c : cases) {
    const QString file = WriteScratchFile(QStringLiteral("List.lst"), ListFileBytes(c.lines));
    auto f = MakeForm(Ini("MaxEntries", QString::number(c.stored)));
    f->SetupFirstSongList();
    f->LoadSongList(file, true);
    EXPECT_EQ(f->MaxEntries, c.size) << c.lines.join('|').toStdString();
    EXPECT_EQ(f->SongData.size(), static_cast<size_t>(c.size) + 1);
    EXPECT_EQ(f->SongList->RowCount(), c.size + 1);
    EXPECT_EQ(f->ReadIntFromUserRegistry(QStringLiteral("MaxEntries"), -1), c.size);
    EXPECT_FALSE(f->SongData[static_cast<size_t>(c.lastEntry)].FileName.isEmpty());
    EXPECT_EQ(f->SongList->Cells(0, 1), EntryNumberText(1, c.size));
  }
}

TEST_F(SongListFormTest, OtherFormatVersionIsRefusedAndCanBeUndone) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QString old = WriteScratchFile(QStringLiteral("Old.lst"),
                                       ListFileBytes({"YUVO_Format_3.1", "FunctionKeys=7:Old", "001\tA\t\t\ta.mid"}));
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->LoadSongList(old, true);

  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(), QStringLiteral("Format of song list \"%1\" is unknown!").arg(old));
  EXPECT_TRUE(f->SongData[1].FileName.isEmpty());
  EXPECT_EQ(f->SongListF[1], 100);
  EXPECT_EQ(f->SongNameF[1], QStringLiteral("F 1"));
  // The list no longer belongs to the file it came from.
  EXPECT_TRUE(f->LoadedSongListFileName.isEmpty());

  TMenuItem* undo = f->MenuItem(QStringLiteral("PM_Undo"));
  EXPECT_EQ(undo->text(), QStringLiteral("Undo - \"Load song list\""));
  EXPECT_TRUE(f->MenuItem(QStringLiteral("MME_Undo"))->isEnabled());
  messages.Answers = {mrYes};
  f->PM_UndoClick();
  EXPECT_EQ(LastMessage(), QStringLiteral("Really undo the last command \"Load song list\" ?"));
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbNo);
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));
  EXPECT_EQ(Row(*f, 1)[1], QStringLiteral("Summer Night"));
  EXPECT_EQ(f->LoadedSongListFileName, show);
  EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PMDF_Undo"))->isEnabled());
}

TEST_F(SongListFormTest, UnreadableFileIsReportedAndChangesNothing) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QString folder = tvp::test::NewScratchDir() + QStringLiteral("/Folder.lst");
  QDir().mkpath(folder);
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->LoadSongList(folder, true);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("The song list \"%1\" could not be read:\r").arg(folder)));
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));
  EXPECT_EQ(f->LoadedSongListFileName, show);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());
}

TEST_F(SongListFormTest, ListFileNameFollowsWhatWasLoaded) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QString empty = WriteScratchFile(QStringLiteral("Empty.lst"), ListFileBytes({"YUVO_Format_4.0"}));
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->LoadSongList(empty, true);  // a song list without entries: the list now belongs to it
  EXPECT_FALSE(f->SongListLoaded);
  EXPECT_EQ(f->LoadedSongListFileName, empty);
  f->LoadSongList(show, true);
  EXPECT_EQ(f->LoadedSongListFileName, show);
  f->LoadSongList(QStringLiteral("/no/such/file.lst"), true);  // nothing at all
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Undo"))->text(), QStringLiteral("Undo - \"Load song list\""));
  EXPECT_TRUE(messages.Shown.empty());
}

// A file without the list's tag line (random bytes, a text file of entry
// lines, an empty file) is no song list: it is refused by name, and the list,
// its file, its markers and the undo command stay as they were. The start-up
// reader says the same and starts with the empty list.
TEST_F(SongListFormTest, FileThatIsNoSongListIsRefusedAndKeepsTheList) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  QByteArray noise(3000, '\0');
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
  const QString files[] = {
      WriteScratchFile(QStringLiteral("Noise.lst"), noise),
      WriteScratchFile(QStringLiteral("Notes.txt"), ListFileBytes({"001\tA\t\t\ta.mid", "YUVO_Format_4.0"})),
      WriteScratchFile(QStringLiteral("Empty.lst"), QByteArray()),
  };
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    auto f = MakeForm(Ini("SongList1FileName", show));
    f->SetupFirstSongList();
    f->LoadSongList(file, true);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(LastMessage(), QStringLiteral("The file \"%1\" is not a song list!").arg(file));
    EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));
    EXPECT_EQ(Row(*f, 1)[1], QStringLiteral("Summer Night"));
    EXPECT_EQ(f->MaxEntries, 1000);
    EXPECT_EQ(f->SongListF[1], 30);
    EXPECT_EQ(f->LoadedSongListFileName, show);
    EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());
    messages.Shown.clear();
  }
  auto g = MakeForm(Ini("SongList1FileName", files[0]) + "Lang=de\n");
  g->SetupFirstSongList();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(), QStringLiteral("Die Datei \"%1\" ist keine Songliste!").arg(files[0]));
  EXPECT_EQ(g->SongList->RowCount(), 501);
  EXPECT_TRUE(g->LoadedSongListFileName.isEmpty());
}

// A song list whose lines are partly unreadable loads every line it can and
// says once how many it passed over: lines whose first column is no entry
// number. Blank lines, and lines numbered beyond the list, are passed over
// without a word as before.
TEST_F(SongListFormTest, UnreadableLinesAreCountedOnce) {
  QByteArray cut = ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "FunctionKeys=30:Opener",
                                  "001\tSummer Night\tThe Lanterns\tPop\t/m/summer.mid\t0\t0\t1"});
  cut += "002\tHarbour\tMira H";
  for (int i = 0; i < 400; ++i) cut += char((i * 7919 + 13) % 251);  // what follows is lost
  cut += "\r\n\r\n 003 \tBlue Train\t\tBlues\t/m/blue.mp3\r\n0\tZero\t\t\tz.mid\r\n";
  const QString damaged = WriteScratchFile(QStringLiteral("Damaged.lst"), cut);
  for (const bool german : {false, true}) {
    auto f = MakeForm(german ? QStringLiteral("Lang=de\n") : QString());
    f->SetupFirstSongList();
    messages.Shown.clear();
    f->LoadSongList(damaged, true);
    ASSERT_EQ(messages.Shown.size(), 1u);
    const QString text = LastMessage();
    const QString count = QRegularExpression(QStringLiteral(" ha[ts] (\\d+) un")).match(text).captured(1);
    EXPECT_EQ(text, german ? QStringLiteral("Die Songliste \"%1\" hat %2 unlesbare Zeilen; sie wurden übergangen.")
                                 .arg(damaged, count)
                           : QStringLiteral("The song list \"%1\" has %2 unreadable lines; they were passed over.")
                                 .arg(damaged, count));
    EXPECT_GE(count.toInt(), 2);  // the noise after line 002 and the line numbered 0
    EXPECT_EQ(f->SongData[1].FileName, QStringLiteral("/m/summer.mid"));
    EXPECT_EQ(f->SongData[2].SongName, QStringLiteral("Harbour"));
    EXPECT_EQ(f->SongData[3].FileName, QStringLiteral("/m/blue.mp3"));
    EXPECT_EQ(f->SongListF[1], 30);
    EXPECT_TRUE(f->SongListLoaded);
    EXPECT_EQ(f->LoadedSongListFileName, damaged);
  }
  // One unreadable line; the list's own lines and a line beyond its size say nothing.
  const QString one = WriteScratchFile(QStringLiteral("One.lst"),
                                       ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "", "001\tA\t\t\ta.mid",
                                                      "Notes about tonight", "150\tB\t\t\tb.mid"}));
  auto f = MakeForm();
  f->SetupFirstSongList();
  messages.Shown.clear();
  f->LoadSongList(one, true);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(), QStringLiteral("The song list \"%1\" has 1 unreadable line; it was passed over.").arg(one));
  messages.Shown.clear();
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  f->LoadSongList(show, true);
  EXPECT_TRUE(messages.Shown.empty());
}

// A list that a text editor saved with "trim trailing whitespace": every line
// lost its empty trailing columns, and the last one its line end too. The last
// line loads as the ones before it do, without a word, and a save writes every
// entry back.
TEST_F(SongListFormTest, AListWhoseLinesAnEditorTrimmedLoadsAndSavesEveryEntry) {
  QByteArray trimmed = ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "MidiRouteElements=1",
                                      "FunctionKeys=30:Opener", "001\tSummer Night\tThe Lanterns\tPop\t/m/summer.mid\t0\t0",
                                      "002\tHarbour\tMira Holm\tSchlager\t/m/harbour.mid\t0\t0"});
  trimmed += "010\tNight Tram Shuffle\tThe Lanterns\tSwing\t/m/tram.mid\t2\t1";
  const QString edited = WriteScratchFile(QStringLiteral("Trimmed.lst"), trimmed);
  for (const bool startUp : {false, true}) {
    SCOPED_TRACE(startUp ? "start-up reader" : "load");
    auto f = MakeForm(Ini("SongList1FileName", edited));
    messages.Shown.clear();
    if (startUp) {
      f->SetupFirstSongList();
    } else {
      f->SetupFirstSongList();
      messages.Shown.clear();
      f->LoadSongList(edited, true);
    }
    EXPECT_TRUE(messages.Shown.empty()) << LastMessage().toStdString();
    EXPECT_EQ(f->SongData[10].FileName, QStringLiteral("/m/tram.mid"));
    EXPECT_EQ(f->SongData[10].Tempo, QStringLiteral("2"));
    EXPECT_EQ(f->SongData[10].Transpose, QStringLiteral("1"));
    EXPECT_EQ(Row(*f, 10), (QStringList{"010", "Night Tram Shuffle", "The Lanterns", "Swing"}));

    const QString saved = WriteScratchFile(QStringLiteral("Saved.lst"), {});
    ASSERT_TRUE(f->SaveSongList(saved));
    auto g = MakeForm();
    g->SetupFirstSongList();
    g->LoadSongList(saved, true);
    for (int n : {1, 2, 10}) {
      EXPECT_EQ(g->SongData[n].FileName, f->SongData[n].FileName) << n;
      EXPECT_EQ(g->SongData[n].SongName, f->SongData[n].SongName) << n;
      EXPECT_EQ(g->SongData[n].Tempo, f->SongData[n].Tempo) << n;
    }
  }
}

// A list cut short inside line 002's file path, as a save stopped by a pulled
// USB stick leaves it: entry 001 loads as it was saved, line 002 loads as it
// stands, and every reader of list files says once which line to check,
// numbered as its list numbers it, since the line stops inside the columns
// that the line before it carries. The marker rewrite keeps that line without
// its line end, so the next load says it again. A file cut inside its tag line
// is no list to load and says so.
TEST_F(SongListFormTest, AListThatMayBeCutShortLoadsItsLastLineAndSaysWhichToCheck) {
  const QByteArray whole = ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "MidiRouteElements=1",
                                          "FunctionKeys=30:Opener",
                                          "001\tSummer Night\tThe Lanterns\tPop\t/m/summer.mid\t0\t0\t1",
                                          "002\tHarbour\tMira Holm\tSchlager\t/m/Songs/Harbour.mid\t0\t0\t1"});
  const QString cut = WriteScratchFile(QStringLiteral("Cut.lst"), whole.left(whole.indexOf("/m/Songs/") + 9));
  const auto text = [](bool german, const QString& path, const QString& line) {
    return german ? QStringLiteral("Die Songliste \"%1\" ist vielleicht unvollständig: sie endet ohne Zeilenende in "
                                   "Zeile %2, die weniger Spalten hat als die Zeilen davor. Die Zeile wurde gelesen, "
                                   "wie sie ist; bitte prüfen Sie sie.")
                        .arg(path, line)
                  : QStringLiteral("The song list \"%1\" may be cut short: it ends without a line end in line %2, "
                                   "which has fewer columns than the lines before it. The line was read as it "
                                   "stands; please check it.")
                        .arg(path, line);
  };
  for (const bool german : {false, true}) {
    auto f = MakeForm(german ? QStringLiteral("Lang=de\n") : QString());
    f->SetupFirstSongList();
    messages.Shown.clear();
    f->LoadSongList(cut, true);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(LastMessage(), text(german, cut, QStringLiteral("002")));
    EXPECT_EQ(f->SongData[1].FileName, QStringLiteral("/m/summer.mid"));
    EXPECT_EQ(Row(*f, 1), (QStringList{"001", "Summer Night", "The Lanterns", "Pop"}));
    EXPECT_EQ(f->SongData[2].FileName, QStringLiteral("/m/Songs/"));
    EXPECT_EQ(Row(*f, 2), (QStringList{"002", "Harbour", "Mira Holm", "Schlager"}));
    EXPECT_EQ(f->SongListF[1], 30);
    EXPECT_EQ(f->LoadedSongListFileName, cut);
  }

  // The start-up reader and the extra list, whose rows have four digits.
  auto f = MakeForm(Ini("SongList1FileName", cut));
  messages.Shown.clear();
  f->SetupFirstSongList();
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(), text(false, cut, QStringLiteral("002")));
  EXPECT_EQ(f->SongData[1].FileName, QStringLiteral("/m/summer.mid"));
  EXPECT_EQ(f->SongData[2].SongName, QStringLiteral("Harbour"));
  messages.Shown.clear();
  f->LoadExtraSongList(cut);
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(), text(false, cut, QStringLiteral("0002")));
  EXPECT_EQ(f->SourceData[1].FileName, QStringLiteral("/m/summer.mid"));
  EXPECT_EQ(f->SourceData[2].SongName, QStringLiteral("Harbour"));
  // A played list counts its songs from 1 without leading zeros.
  messages.Shown.clear();
  f->LoadPlayedSongs(cut);
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(), text(false, cut, QStringLiteral("2")));
  EXPECT_EQ(f->PlayedSongsIndex, 2);

  // Cut inside the tag line: the list stays as it is.
  const QString tag = WriteScratchFile(QStringLiteral("Tag.lst"), QByteArray("YUVO_Form"));
  messages.Shown.clear();
  f->LoadSongList(tag, true);
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(),
            QStringLiteral("The song list \"%1\" is cut short: the list ends inside its first line, which was not "
                           "loaded.")
                .arg(tag));
  EXPECT_EQ(f->SongData[1].FileName, QStringLiteral("/m/summer.mid"));
  EXPECT_EQ(f->LoadedSongListFileName, cut);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());

  // The marker rewrite leaves the line as it found it.
  f->SongNameF[1] = QStringLiteral("Start");
  ASSERT_TRUE(f->WriteMarkersToSongListFile());
  const QByteArray rewritten = ReadWholeFile(cut);
  EXPECT_TRUE(rewritten.contains("FunctionKeys=30:Start;"));
  EXPECT_TRUE(rewritten.endsWith("\t/m/Songs/"));
  messages.Shown.clear();
  f->LoadSongList(cut, true);
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(LastMessage(), text(false, cut, QStringLiteral("002")));
  EXPECT_EQ(f->SongNameF[1], QStringLiteral("Start"));

  // A whole list says nothing.
  messages.Shown.clear();
  f->LoadSongList(WriteScratchFile(QStringLiteral("Whole.lst"), whole), true);
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_EQ(f->SongData[2].FileName, QStringLiteral("/m/Songs/Harbour.mid"));

  // The list as this program saves it, then saved by a text editor without
  // the line end of its last line: every entry loads, and nothing is said.
  const QString saved = WriteScratchFile(QStringLiteral("Saved.lst"), {});
  ASSERT_TRUE(f->SaveSongList(saved));
  const QByteArray bytes = ReadWholeFile(saved);
  ASSERT_TRUE(bytes.endsWith("\r\n"));
  const QString edited = WriteScratchFile(QStringLiteral("Edited.lst"), bytes.chopped(2));
  for (const bool startUp : {false, true}) {
    auto g = MakeForm(Ini("SongList1FileName", edited));
    messages.Shown.clear();
    if (startUp)
      g->SetupFirstSongList();
    else
      g->LoadSongList(edited, true);
    EXPECT_TRUE(messages.Shown.empty()) << startUp;
    EXPECT_EQ(g->SongData[2].FileName, QStringLiteral("/m/Songs/Harbour.mid")) << startUp;
    EXPECT_EQ(Row(*g, 2), (QStringList{"002", "Harbour", "Mira Holm", "Schlager"})) << startUp;
  }
}

TEST_F(SongListFormTest, PlayedSongsMarkTheirEntries) {
  for (const bool doubles : {false, true}) {
    const QString file = WriteScratchFile(
        QStringLiteral("Gig.lst"),
        ListFileBytes({"YUVO_Format_4.0", "001\tA\t\t\t/m/a.mid", "002\tB\t\t\t/m/b.mid", "003\tA again\t\t\t/m/a.mid",
                       "004\tCase\t\t\t/m/A.mid"}));
    auto f = MakeForm(Ini("GEMADoubles", doubles ? "1" : "0") + "SongListShowNumber=0\n");
    f->SetupFirstSongList();
    f->PlayedSongsIndex = 1;
    f->PlayedSongs[1].FileName = QStringLiteral("/m/a.mid");
    f->LoadSongList(file, true);
    EXPECT_TRUE(f->SongData[1].Played);
    EXPECT_FALSE(f->SongData[2].Played);
    EXPECT_EQ(f->SongData[3].Played, doubles);
    EXPECT_FALSE(f->SongData[4].Played);  // the file name compares with its case
    EXPECT_EQ(f->SongList->Model()->Background(1, 1), f->SLPlayedSelColor);
    EXPECT_EQ(f->SongList->Model()->Background(0, 1), f->SLBackgroundColor);
    EXPECT_EQ(f->SongList->Model()->Background(1, 3), doubles ? f->SLPlayedSelColor : f->SLBackgroundColor);
  }
}

TEST_F(SongListFormTest, SaveKeepsPreviousVersionAndMovesListToNewName) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QByteArray original = ReadWholeFile(show);
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->SongData[5].FileName = QStringLiteral("/m/new.mid");
  f->SongListNotSaved = true;

  dialogs.Answers = {show};
  f->PM_SaveSongListClick();
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_TRUE(dialogs.Shown[0].Save);
  EXPECT_EQ(dialogs.Shown[0].FileName, show);
  EXPECT_EQ(dialogs.Shown[0].DefaultExt, QStringLiteral("lst"));
  const QString backup = QFileInfo(show).absolutePath() + QStringLiteral("/Show_Previous.lst");
  EXPECT_EQ(ReadWholeFile(backup), original);
  EXPECT_TRUE(ReadWholeFile(show).contains("\r\n0005\t\t\t\t/m/new.mid\t"));
  EXPECT_FALSE(f->SongListNotSaved);
  EXPECT_TRUE(messages.Shown.empty());

  // Saving again replaces the backup with the version just written.
  const QByteArray second = ReadWholeFile(show);
  dialogs.Answers = {show};
  f->PM_SaveSongListClick();
  EXPECT_EQ(ReadWholeFile(backup), second);

  // Save as another name: the list now belongs to that file.
  const QString other = QFileInfo(show).absolutePath() + QStringLiteral("/Other.lst");
  dialogs.Answers = {other};
  f->PM_SaveSongListClick();
  EXPECT_EQ(f->LoadedSongListFileName, other);
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(show).absolutePath() + QStringLiteral("/Other_Previous.lst")));
}

TEST_F(SongListFormTest, ASaveStoppedBetweenItsStepsLosesNoVersionAndItsLeftoversGoLater) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QString folder = QFileInfo(show).absolutePath();
  const QString backup = folder + QStringLiteral("/Show_Previous.lst");
  {
    QFile old(backup);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("YUVO_Format_4.0\r\n");
  }
  const QByteArray previous = ReadWholeFile(backup);
  const QByteArray original = ReadWholeFile(show);
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->SongData[5].FileName = QStringLiteral("/m/new.mid");

  // Each save stops, as a crash would, right before one of its temporary files
  // replaces its target; at that moment both versions must be whole.
  struct TStop {
    QString Target;
    QString Temporary;
    QByteArray ListThen, BackupThen;
  } stop;
  tvp::files::SetBeforeReplaceHook([&](const QString& temporary, const QString& target) {
    if (target != stop.Target) return true;
    stop.Temporary = temporary;
    stop.ListThen = ReadWholeFile(show);
    stop.BackupThen = ReadWholeFile(backup);
    return false;
  });
  struct TResetHook {
    ~TResetHook() { tvp::files::SetBeforeReplaceHook(nullptr); }
  } resetHook;

  stop.Target = backup;
  dialogs.Answers = {show};
  f->PM_SaveSongListClick();
  EXPECT_EQ(stop.BackupThen, previous);
  EXPECT_EQ(stop.ListThen, original);
  EXPECT_EQ(ReadWholeFile(backup), previous);  // the stopped copy replaced nothing
  EXPECT_TRUE(QFileInfo(stop.Temporary).fileName().startsWith(QStringLiteral("Show_Previous.lst")));
  // The list's own save went on here and removed what the copy left.
  EXPECT_FALSE(QFileInfo::exists(stop.Temporary));
  const QByteArray saved = ReadWholeFile(show);
  ASSERT_TRUE(saved.contains("/m/new.mid"));

  stop = {show, {}, {}, {}};
  messages.Shown.clear();
  dialogs.Answers = {show};
  f->PM_SaveSongListClick();
  EXPECT_EQ(stop.ListThen, saved);
  EXPECT_EQ(stop.BackupThen, saved);  // the new previous version is in place
  EXPECT_EQ(ReadWholeFile(show), saved);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("The song list")));
  // What the stopped save left goes with the next load.
  ASSERT_TRUE(QFileInfo::exists(stop.Temporary));
  f->LoadSongList(show, true);
  EXPECT_FALSE(QFileInfo::exists(stop.Temporary));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("Show.lst"), QStringLiteral("Show_Previous.lst")}));
}

TEST_F(SongListFormTest, GermanBackupName) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  auto f = MakeForm(Ini("SongList1FileName", show) + "Lang=de\n");
  f->SetupFirstSongList();
  dialogs.Answers = {show};
  f->PM_SaveSongListClick();
  EXPECT_TRUE(QFileInfo::exists(QFileInfo(show).absolutePath() + QStringLiteral("/Show_Vorversion.lst")));
}

TEST_F(SongListFormTest, FailedWriteIsReportedAndKeepsOldFile) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->SongListNotSaved = true;

  // A folder that cannot exist: its path runs through a file.
  const QString blocked = show + QStringLiteral("/sub/Show.lst");
  EXPECT_FALSE(f->SaveSongList(blocked));
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("The song list \"%1\" could not be saved:\r").arg(blocked)));
  EXPECT_FALSE(LastMessage().section(QLatin1Char('\r'), 1).isEmpty());  // the system's reason follows
  EXPECT_TRUE(f->SongListNotSaved);
  EXPECT_EQ(f->LoadedSongListFileName, show);

  // An existing file whose name leaves no room for the temporary file or the
  // backup name: neither can be made, both are reported, the file stays whole.
  const QString longName = QString(246, QLatin1Char('x')) + QStringLiteral(".lst");
  const QString existing = WriteScratchFile(longName, ListFileBytes(kShow));
  ASSERT_TRUE(QFileInfo::exists(existing));
  const QByteArray before = ReadWholeFile(existing);
  messages.Shown.clear();
  dialogs.Answers = {existing};
  f->PM_SaveSongListClick();
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("Error renaming the file\r\r%1\r%2")
                                        .arg(existing, tvp::songlist::BackupFileName(existing, false)));
  EXPECT_TRUE(messages.Shown[1].Text.startsWith(QStringLiteral("The song list")));
  EXPECT_EQ(ReadWholeFile(existing), before);
  EXPECT_EQ(f->LoadedSongListFileName, show);
  EXPECT_TRUE(f->SongListNotSaved);
}

TEST_F(SongListFormTest, NewListAndItsUndo) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();

  messages.Answers = {mrNo};
  f->PM_NewSongListClick();
  EXPECT_EQ(LastMessage(), QStringLiteral("Do you really want to discard the current song list?"));
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbNo);
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));
  EXPECT_EQ(f->SongListF[1], 30);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());

  // The second marker bank shown and the on-screen keyboard open.
  f->TS_ShiftClick();
  f->TS_KeyboardClick();
  ASSERT_TRUE(KeyboardForm && KeyboardForm->isVisible());
  messages.Answers = {mrYes};
  f->PM_NewSongListClick();
  EXPECT_TRUE(f->SongData[1].FileName.isEmpty());
  EXPECT_EQ(Row(*f, 1), (QStringList{"0001", "", "", ""}));
  EXPECT_EQ(f->MaxEntries, 1000);
  EXPECT_EQ(f->SongListF[1], 100);
  EXPECT_EQ(f->TS_Shift->Tag, 0);
  EXPECT_EQ(f->TS_F[1]->text(), QStringLiteral("F 1"));
  EXPECT_EQ(f->TS_F[12]->text(), QStringLiteral("F 12"));
  EXPECT_FALSE(KeyboardForm->isVisible());
  EXPECT_TRUE(f->SortByNumber);
  EXPECT_FALSE(f->VirtualMIDIEnabled);
  EXPECT_TRUE(f->LoadedSongListFileName.isEmpty());  // the mixer and the markers patch no file now
  EXPECT_EQ(f->MenuItem(QStringLiteral("MME_Undo"))->text(), QStringLiteral("Undo - \"New Song-List\""));

  messages.Answers = {mrNo};
  f->PM_UndoClick();
  EXPECT_TRUE(f->SongData[1].FileName.isEmpty());
  messages.Answers = {mrYes};
  f->PM_UndoClick();
  EXPECT_EQ(f->SongData[30].FileName, QStringLiteral("/m/blue.mp3"));
  EXPECT_EQ(Row(*f, 30), (QStringList{"0030", "Blue Train", "", "Blues"}));
  EXPECT_EQ(Row(*f, 2)[1], QStringLiteral("Harbour.mid"));
  EXPECT_EQ(f->LoadedSongListFileName, show);
}

// The mixer and the marker writer rewrite LoadedSongListFileName: after an undo
// it must name the file of the list that came back, never the list undone.
TEST_F(SongListFormTest, UndoGivesTheListBackItsFile) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QString other = WriteScratchFile(QStringLiteral("Other.lst"),
                                         ListFileBytes({"YUVO_Format_4.0", "001\tOther\t\t\to.mid"}));
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->LoadSongList(other, true);
  ASSERT_EQ(f->LoadedSongListFileName, other);
  messages.Answers = {mrYes};
  f->PM_UndoClick();
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));
  EXPECT_EQ(f->LoadedSongListFileName, show);

  // An edit saved under another name: its undo copy goes with the list.
  const QString copy = QFileInfo(show).absolutePath() + QStringLiteral("/Copy.lst");
  f->RecordUndo(QStringLiteral("Edit song"));
  f->SongData[1].SongName = QStringLiteral("Edited");
  dialogs.Answers = {copy};
  f->PM_SaveSongListClick();
  ASSERT_EQ(f->LoadedSongListFileName, copy);
  messages.Answers = {mrYes};
  f->PM_UndoClick();
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));
  EXPECT_EQ(f->LoadedSongListFileName, copy);
}

TEST_F(SongListFormTest, UndoAfterLoadingSmallerListBringsBackWholeList) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QString small = WriteScratchFile(QStringLiteral("Small.lst"),
                                         ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "001\tS\t\t\ts.mid"}));
  auto f = MakeForm(Ini("SongList1FileName", show));
  f->SetupFirstSongList();
  f->LoadSongList(small, true);
  ASSERT_EQ(f->MaxEntries, 100);
  messages.Answers = {mrYes};
  f->PM_UndoClick();
  EXPECT_EQ(f->MaxEntries, 1000);
  EXPECT_EQ(f->ReadIntFromUserRegistry(QStringLiteral("MaxEntries"), -1), 1000);
  EXPECT_EQ(f->SongList->RowCount(), 1001);
  EXPECT_EQ(f->SongData[30].SongName, QStringLiteral("Blue Train"));
  EXPECT_EQ(Row(*f, 30)[0], QStringLiteral("0030"));
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));
}

TEST_F(SongListFormTest, LoadCommandAsksAboutUnsavedChanges) {
  const QString show = WriteScratchFile(QStringLiteral("Show.lst"), ListFileBytes(kShow));
  const QString other = WriteScratchFile(QStringLiteral("Other.lst"),
                                         ListFileBytes({"YUVO_Format_4.0", "001\tOther\t\t\to.mid"}));
  auto f = MakeForm(Ini("SongList1FileName", show) + Ini("SongList2FileName", other));
  f->SetupFirstSongList();
  f->SongListNotSaved = true;

  messages.Answers = {mrNo};
  f->PM_LoadSongListClick();
  EXPECT_TRUE(dialogs.Shown.empty());
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbNo);

  messages.Answers = {mrYes};
  f->PM_LoadSongListClick();  // cancelled in the dialog
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_FALSE(dialogs.Shown[0].Save);
  EXPECT_EQ(dialogs.Shown[0].FileName, show);
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Summer Night"));

  messages.Answers = {mrYes};
  dialogs.Answers = {other};
  f->PM_LoadSongListClick();
  EXPECT_EQ(f->SongData[1].SongName, QStringLiteral("Other"));
  EXPECT_TRUE(f->SongListNotSaved);  // loading does not save
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PM_LoadSongList1"))->isEnabled());
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PMFunc_LoadSongList2"))->isEnabled());
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(SongListFormTest, PresetListsLoadOnceAndShowTheirFirstEntry) {
  QStringList thirty = {"YUVO_Format_4.0", "SongListElements=1000", "0030\tThirty\t\t\tt.mid"};
  QStringList late = {"YUVO_Format_4.0", "SongListElements=1000", "0980\tLate\t\t\tl.mid"};
  const QString first = WriteScratchFile(QStringLiteral("First.lst"), ListFileBytes(kShow));
  const QString second = WriteScratchFile(QStringLiteral("Second.lst"), ListFileBytes(thirty));
  const QString third = WriteScratchFile(QStringLiteral("Third.lst"), ListFileBytes(late));
  auto f = MakeForm(Ini("SongList1FileName", first) + Ini("SongList2FileName", second) +
                    Ini("SongList3FileName", third));
  f->SetupFirstSongList();
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_LoadSongList1"))->isEnabled());
  std::vector<int> selected;
  f->SongList->OnSelChanged = [&](int row) { selected.push_back(row); };

  f->PM_LoadSongList2Click();
  EXPECT_EQ(f->SongData[30].SongName, QStringLiteral("Thirty"));
  EXPECT_EQ(std::vector<int>(selected.end() - 2, selected.end()), (std::vector<int>{80, 30}));
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_LoadSongList2"))->isEnabled());
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PMFunc_LoadSongList2"))->isEnabled());
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMFunc_LoadSongList1"))->isEnabled());
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PM_LoadSongList3"))->isEnabled());

  // The key form does nothing while the preset's item is disabled.
  f->SongData[30].SongName = QStringLiteral("changed");
  f->LoadPresetSongList(2, true);
  EXPECT_EQ(f->SongData[30].SongName, QStringLiteral("changed"));

  f->PMFunc_LoadSongList3Click();
  EXPECT_EQ(std::vector<int>(selected.end() - 2, selected.end()), (std::vector<int>{999, 980}));

  f->SongList3FileName.clear();
  f->PM_LoadSongList3Click();
  EXPECT_EQ(LastMessage(), QStringLiteral("First enter the third song list."));
}

TEST_F(SongListFormTest, CellClickShowsEntryInInfoPanel) {
  const QString dir = tvp::test::NewScratchDir();
  const QString song = dir + QStringLiteral("/Harbour Lights.mid");
  QFile(song).open(QIODevice::WriteOnly);
  const QString file = WriteScratchFile(
      QStringLiteral("Show.lst"),
      ListFileBytes({"YUVO_Format_4.0", "001\tLantern Lane\t\t\t" + song, "002\t\t\t\t" + song,
                     "003\tGone\t\t\t/no/such/file.mid", "004\tPause\t\t\t-"}));
  auto f = MakeForm(Ini("SongList1FileName", file));
  f->SetupFirstSongList();

  struct Case { int row; QString number, name; };
  const Case cases[] = {{1, "001", "Lantern Lane"},
                        {2, "002", "Harbour Lights.mid"},
                        {3, "003", "... File not found!"},
                        {4, "004", ""},
                        {5, "005", ""}};
  for (const Case& c : cases) {
    f->SongListCellClick(1, c.row);
    EXPECT_EQ(f->L_SongNumber->text(), c.number);
    EXPECT_EQ(f->L_SongName->text(), c.name);
    EXPECT_EQ(f->L_SongName->FontColor(), f->SIPSelectionColor);
  }

  // The loaded row carries "*": its number shows without it, in the loaded colour.
  f->SongList->SetCells(0, 1, QStringLiteral("001*"));
  f->SongNameStr = QStringLiteral("lan");
  f->SongListCellClick(0, 1);
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("001"));
  EXPECT_EQ(f->L_SongNumber->FontColor(), f->SIPFontColor);
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("<font color=\"green\">Lan</font>tern Lane"));
  // A search typed in capitals marks the same prefix.
  f->SongNameStr = QStringLiteral("LAN");
  f->SongListCellClick(0, 1);
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("<font color=\"green\">Lan</font>tern Lane"));
}

// A list loaded after the performer worked in another: the info panel names
// the entry now selected, in the selection's colour, and no row of the new
// list carries the loaded mark of the old one, in number order or sorted.
TEST_F(SongListFormTest, AListLoadShowsTheSelectedEntryOfTheNewList) {
  const QString song = WriteScratchFile(QStringLiteral("Harbour.mid"), QByteArray("MThd"));
  const QString first = WriteScratchFile(
      QStringLiteral("First.lst"),
      ListFileBytes({"YUVO_Format_4.0", "001\tOpener\t\t\t" + song, "002\tGone\t\t\t/no/such/file.mid"}));
  const QString second = WriteScratchFile(
      QStringLiteral("Second.lst"),
      ListFileBytes({"YUVO_Format_4.0", "001\tHarbour Lights\t\t\t" + song, "002\tZebra Dance\t\t\t" + song}));
  auto f = MakeForm(Ini("SongList1FileName", first) + Ini("SongList2FileName", second));
  f->SIPFontColor = 0xFFFFFFFF;
  f->SIPSelectionColor = 0xFFFFFF00;
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"the load command", [&] {
         dialogs.Answers = {second};
         f->PM_LoadSongListClick();
       }},
      {"the preset's menu item", [&] { f->PM_LoadSongList2Click(); }},
      {"the preset's key", [&] { f->LoadPresetSongList(2, true); }},
  };
  for (const auto& [what, load] : ways) {
    SCOPED_TRACE(what);
    f->LoadSongList(first, true);
    for (int k = 1; k <= 3; ++k) f->MenuItem(QStringLiteral("PM_LoadSongList%1").arg(k))->setEnabled(true);
    // Entry 001 is loaded, and entry 002 was tried last: its file is gone.
    f->SongList->SelectRow(1);
    f->MarkLoadedSongListRow();
    f->SongList->SelectRow(2);
    f->SongListCellClick(0, 2);
    ASSERT_EQ(f->L_SongName->text(), QStringLiteral("... File not found!"));

    load();
    ASSERT_EQ(f->LoadedSongListFileName, second);
    EXPECT_EQ(f->SongList->Row(), 1);
    EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("001"));
    EXPECT_EQ(f->L_SongName->text(), QStringLiteral("Harbour Lights"));
    EXPECT_EQ(f->L_SongName->FontColor(), f->SIPSelectionColor);
    EXPECT_EQ(f->L_SongNumber->FontColor(), f->SIPSelectionColor);
    EXPECT_EQ(f->LoadedSongListRow, 0);
    f->PMSort_AlphabetClick();
    for (int r = 1; r <= 2; ++r) EXPECT_FALSE(f->SongList->Cells(0, r).endsWith(QLatin1Char('*'))) << r;
    f->PMSort_NumericClick();
  }
}
