// The assign-file import: reading and checking assign files, filling the extra
// list, and the dialog's run through the main window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_AssignImport.h"
#include "editor/TVP_LyrImportAssign.h"
#include "support/FormTest.h"

namespace {

// Every text goes through the cleaning first, so the functions tested below get trimmed lines
// without blank ones, and the literals may carry stray spaces and line ends.
QStringList Lines(const char* text) { return tvp::CleanAssignLines(QString::fromUtf8(text)); }

TEST(AssignImportRead, CleansLinesAndStrayUtf8Mark) {
  // The three leading characters are the bytes of a UTF-8 mark read as single characters. If they
  // stayed, the first line would not begin with "s1=". The line of blanks is dropped, which leaves
  // two of three.
  const QStringList lines = tvp::CleanAssignLines(QStringLiteral("\u00EF\u00BB\u00BFs1=C:\\A.MID\r\n   \r\n  n: Song \n"));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("s1=C:\\A.MID"));
  EXPECT_EQ(lines[1], QStringLiteral("n: Song"));
}

// The header is what stands before the first song line. The highest output may come from the "#"
// line or from a track line, in any order within it: "4,6" and "6,4" both give 6.
TEST(AssignImportRead, HighestOutputFromHeader) {
  struct Case { const char* text; int highest; };
  const Case cases[] = {
      {"#1,2\nt3:4,6\ns1=C:\\A.MID", 6},
      {"#1,2\nt3:6,4\ns1=C:\\A.MID", 6},
      {"#1,2\nt0:8\ns1=C:\\A.MID", 2},     // track 0 does not count
      {"#3\nt1-4:5\ns1=C:\\A.MID", 5},     // a track range counts
      {"s1=C:\\A.MID\n#9", 0},              // no header
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the 0 expected for a file without header must have been written by the
    // call.
    int highest = -1;
    EXPECT_TRUE(tvp::AssignHighestOutput(Lines(c.text), highest, nullptr)) << c.text;
    EXPECT_EQ(highest, c.highest) << c.text;
  }
  int highest = 0;
  QString error;
  // A track that is neither a number nor a range fails the read and fills the error text. The
  // cases above pass nullptr, so the text is optional.
  EXPECT_FALSE(tvp::AssignHighestOutput(Lines("#1\ntx:4\ns1=C:\\A.MID"), highest, &error));
  EXPECT_FALSE(error.isEmpty());
}

// Each "qN:M" fills slot N of five as "CPN=QN,M:1" and the other slots get "-". A lone "l" puts
// one L in front of the whole string, wherever the cues stand.
TEST(AssignImportRead, CueStrings) {
  EXPECT_EQ(tvp::AssignCueString(QStringLiteral("q1:12 q3:40 l")), QStringLiteral("LCP1=Q1,12:1;CP2=-;CP3=Q3,40:1;CP4=-;CP5=-"));
  EXPECT_EQ(tvp::AssignCueString(QStringLiteral("q1:12 q3:40")), QStringLiteral("CP1=Q1,12:1;CP2=-;CP3=Q3,40:1;CP4=-;CP5=-"));
  EXPECT_EQ(tvp::AssignCueString(QStringLiteral("q5:7")), QStringLiteral("CP1=-;CP2=-;CP3=-;CP4=-;CP5=Q5,7:1"));
  // With no usable cue the result is empty, not five slots of "-".
  EXPECT_EQ(tvp::AssignCueString(QStringLiteral("q1:x q2:")), QString());
}

TEST(AssignImportRead, CheckPassRefusals) {
  struct Case { const char* text; const char* start; };
  const Case cases[] = {
      {"s1=C:\\A.MID\ns2 C:\\B.MID", "The format of this Assign file"},
      {"s*=C:\\A.MID", "* instead of position"},
      {"sA01=C:\\A.MID", "Assign files with banks"},
  };
  for (const Case& c : cases) {
    int highest = 0;
    QString message;
    EXPECT_FALSE(tvp::AssignCheckPass(Lines(c.text), false, highest, message)) << c.text;
    EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.start))) << message.toStdString();
  }
  int highest = 0;
  QString message;
  EXPECT_FALSE(tvp::AssignCheckPass(Lines("sb1=C:\\A.MID"), true, highest, message));
  EXPECT_EQ(message.split(u'\r').size(), 19);
  // Leading zeros do not matter, so "s0012" counts as 12, and "sx" is let through without raising
  // the highest position, which stays 250.
  EXPECT_TRUE(tvp::AssignCheckPass(Lines("#1\ns0012=C:\\A.MID\ns250=C:\\B.MID\nsx=C:\\C.MID"), false, highest, message));
  EXPECT_EQ(highest, 250);
}

// Sizes round up in steps that widen with the number: 250 goes to 300, but 1234 to 1500 and not
// 1300. 9999 is the ceiling, also for positions beyond it.
TEST(AssignImportRead, ListSizes) {
  EXPECT_EQ(tvp::ImportListSize(1), 100);
  EXPECT_EQ(tvp::ImportListSize(250), 300);
  EXPECT_EQ(tvp::ImportListSize(1234), 1500);
  EXPECT_EQ(tvp::ImportListSize(5001), 9999);
  EXPECT_EQ(tvp::ImportListSize(20000), 9999);
}

// Runs the import pass alone: files and questions are answered from the members below, so no disk,
// dialog or main window takes part. The check pass is not run here either.
class AssignImportPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // "-" marks a drive without a folder. Index 0 is drive B, so drive C is index 1.
    env.Folders.fill(QStringLiteral("-"));
    env.Folders[1] = QStringLiteral("/media/c\\");  // drive C, ending in a backslash
    env.FileExists = [this](const QString& p) { return existing.contains(p); };
    env.Ask = [this](const QString& q) {
      asked << q;
      return answer;
    };
    // One entry more than the 100 songs, because the position is used directly as the index and
    // entry 0 stays unused.
    entries.assign(101, TSongData());
  }
  tvp::TAssignImportResult Run(const char* text) { return tvp::RunAssignImport(Lines(text), env, entries); }

  tvp::TAssignImportEnv env;
  QStringList existing;
  QStringList asked;
  bool answer = false;
  std::vector<TSongData> entries;
};

TEST_F(AssignImportPass, FillsEntriesWithProperties) {
  // Must be the translated path: the folder replaces "C:\" with its own backslash kept, and the
  // backslashes after it become slashes.
  existing << QStringLiteral("/media/c\\SONGS/HELLO.MID");
  // Song 12 gathers its "#" and "t" lines into one routing string, although "trp" stands between
  // them. The header's "t1:2" is not part of it, the name inside the braces does not replace
  // "Hello", and "m5" has no effect.
  const auto r = Run("#1,2\nt1:2\n"
                     "s0012=C:\\SONGS\\HELLO.MID\nn: Hello \n#1 \nt2:2\ntrp:+2\nt3:1\nq1:12 l\n{\nn: inner\n}\nm5\n"
                     "s13=\nn: no file\ntrp:-1\n"
                     "s14=J:\\X.MID\n"
                     "sx=C:\\SONGS\\HELLO.MID\n");
  EXPECT_EQ(r.End, tvp::TAssignImportEnd::Done);
  EXPECT_EQ(r.Imported, 3);  // 12, 13 and the position that is no number; J is passed over
  const TSongData& e = entries[12];
  EXPECT_EQ(QString(e.FileName), QStringLiteral("/media/c\\SONGS/HELLO.MID"));
  EXPECT_EQ(QString(e.SongName), QStringLiteral("Hello"));
  EXPECT_EQ(QString(e.RoutingMIDI), QStringLiteral("#1 t2:2 t3:1"));
  EXPECT_EQ(QString(e.Transpose), QStringLiteral("+2"));
  EXPECT_EQ(QString(e.LoopStr), QStringLiteral("LCP1=Q1,12:1;CP2=-;CP3=-;CP4=-;CP5=-"));
  EXPECT_TRUE(entries[13].FileName.isEmpty());
  EXPECT_TRUE(entries[13].SongName.isEmpty());  // a name needs a file
  EXPECT_EQ(QString(entries[13].Transpose), QStringLiteral("-1"));
  EXPECT_TRUE(entries[14].FileName.isEmpty());
  // "sx" counts as imported but must not land in entry 0, where a failed number conversion would
  // put it.
  EXPECT_TRUE(entries[0].FileName.isEmpty());
}

TEST_F(AssignImportPass, MissingFilesAskUntilNo) {
  // No file exists in this test, so each song would raise a question. The first No skips all three
  // songs; with Yes both songs of the second run are asked about.
  const auto r = Run("s1=C:\\A.MID\ns2=C:\\B.MID\ns3=C:\\C.MID");
  EXPECT_EQ(r.Imported, 0);
  ASSERT_EQ(asked.size(), 1);  // No turns further questions off
  EXPECT_TRUE(asked[0].startsWith(QStringLiteral("File \"/media/c\\A.MID\" not found!")));
  answer = true;
  asked.clear();
  Run("s1=C:\\A.MID\ns2=C:\\B.MID");
  EXPECT_EQ(asked.size(), 2);
  env.CheckForFile = false;
  EXPECT_EQ(Run("s1=C:\\A.MID").Imported, 1);
  EXPECT_EQ(QString(entries[1].FileName), QStringLiteral("/media/c\\A.MID"));
}

TEST_F(AssignImportPass, StopsAtUnassignedDriveAndUnknownCommand) {
  // Without this the missing files would be passed over, and entry 1 could not show what was read
  // before the stop.
  env.CheckForFile = false;
  auto r = Run("s1=C:\\A.MID\ns2=D:\\B.MID\ns3=C:\\C.MID");
  EXPECT_EQ(r.End, tvp::TAssignImportEnd::UnassignedDrive);
  EXPECT_EQ(r.Message, QStringLiteral("There is no assignement for Miditemp drive \"D\"\rImport aborted!"));
  // The pass does not undo its work: song 1 stays in the entries when song 2 stops it. A caller
  // that must keep its list on failure cannot hand over the list itself.
  EXPECT_FALSE(entries[1].FileName.isEmpty());
  EXPECT_TRUE(entries[3].FileName.isEmpty());
  env.AssignFileName = QStringLiteral("x.asg");
  r = Run("#1\nfoo\ns1=C:\\A.MID");
  EXPECT_EQ(r.End, tvp::TAssignImportEnd::UnknownCommand);
  EXPECT_EQ(r.Message, QStringLiteral("Unknown command in \"x.asg\"\rImport aborted!"));
  // The player's "wva" lines before the first song are passed over.
  EXPECT_EQ(Run("#1\nwva1\ns1=C:\\A.MID").End, tvp::TAssignImportEnd::Done);
}

// Takes the whole way through the main window: settings in the registry, the menu click, the
// dialog's OK and a real assign file on disk.
class AssignImportForm : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SourceDataElements = 100;
    // The vector holds one entry more than SourceDataElements. The name "old" in entry 5 later
    // tells whether the list was replaced or left alone.
    f->SourceData.assign(101, TSongData());
    f->SourceData[5].SongName = QStringLiteral("old");
    dir = tvp::test::NewScratchDir();
    QDir().mkpath(dir + QStringLiteral("/c/SONGS"));
    // Opening for writing creates the file; it may stay empty, as the import only needs it to
    // exist.
    QFile(dir + QStringLiteral("/c/SONGS/HELLO.MID")).open(QIODevice::WriteOnly);
  }
  void TearDown() override {
    // RunModal is static and would otherwise answer the dialog of later tests too.
    TLyrImportAssign::RunModal = nullptr;
    TFormTest::TearDown();
  }
  // Runs the import from the menu with this assign file text.
  void Import(const QByteArray& asg) {
    // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
    const QString path = dir + QStringLiteral("/songs.asg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(asg);
    file.close();
    // The dialog takes its file and folders from these keys, so they must be written before the
    // menu click.
    f->WriteStrToUserRegistry(QStringLiteral("ImpAss_AssignFileName"), path);
    f->WriteStrToUserRegistry(QStringLiteral("ImpAss_DirectoryC"), dir + QStringLiteral("/c"));
    // Stands in for the modal loop, which would wait for a user: presses OK at once and returns
    // the dialog's result.
    TLyrImportAssign::RunModal = [](TLyrImportAssign& d) {
      d.Btn_OkClick();
      return d.result();
    };
    f->PMSF_ImportAssignClick();
  }
  QString dir;
};

TEST_F(AssignImportForm, ImportsIntoTheExtraListAndGrowsIt) {
  Import("#1,2\r\nt3:4,6\r\ns0150=C:\\SONGS\\HELLO.MID\r\nn:Hello\r\ns0151=C:\\SONGS\\GONE.MID\r\n");
  // Position 151 is beyond the 100 elements, so the size becomes 200, in the field, the registry
  // and the checked menu item alike. The vector and the grid have 201 with row 0.
  EXPECT_EQ(f->SourceDataElements, 200);
  EXPECT_EQ(f->ReadIntFromUserRegistry(QStringLiteral("SourceDataElements"), 0), 200);
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMSF_SDE0200"))->isChecked());
  EXPECT_EQ(f->SourceMidiRouteElm, 6);
  ASSERT_EQ(f->SourceData.size(), 201u);
  EXPECT_TRUE(f->SourceData[5].SongName.isEmpty());  // the import replaces the list
  EXPECT_EQ(QString(f->SourceData[150].SongName), QStringLiteral("Hello"));
  EXPECT_EQ(f->SourceSongList->RowCount(), 201);
  EXPECT_EQ(f->SourceSongList->Cells(0, 150), QStringLiteral("0150"));
  EXPECT_EQ(f->SourceSongList->Cells(1, 150), QStringLiteral("Hello"));
  EXPECT_EQ(f->SourceSongList->Row(), 150);
  EXPECT_TRUE(f->SourceSortByAlphabet);
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMSF_SortByAlphabet"))->isChecked());
  ASSERT_GE(messages.Shown.size(), 2u);  // the not-found question, then the count
  EXPECT_EQ(messages.Shown.back().Text, QStringLiteral("Imported one song!"));
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(AssignImportForm, RefusedFileChangesNothing) {
  Import("s*=C:\\SONGS\\HELLO.MID\r\n");
  EXPECT_EQ(QString(f->SourceData[5].SongName), QStringLiteral("old"));
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("* instead of position is not supported."));
  // A broken header stops before anything changes as well.
  messages.Shown.clear();
  Import("#1\r\ntx:4\r\ns1=C:\\SONGS\\HELLO.MID\r\n");
  EXPECT_EQ(QString(f->SourceData[5].SongName), QStringLiteral("old"));
  EXPECT_EQ(messages.Shown.size(), 1u);
}

TEST_F(AssignImportForm, AFailedImportLeavesTheExtraListAsItWas) {
  // SetUp put "old" into SourceData only; showing the rows gives the grid check below something to
  // compare.
  f->ImportShowSourceRows(false);
  const struct {
    const char* asg;
    const char* message;
  } cases[] = {
      // A song beyond the size would grow the list; the unassigned drive of the
      // second song stops the import after the first was read.
      {"s0150=C:\\SONGS\\HELLO.MID\r\nn:Hello\r\ns0002=D:\\X.MID\r\n",
       "There is no assignement for Miditemp drive \"D\"\rImport aborted!"},
      {"#1\r\nfoo\r\ns0150=C:\\SONGS\\HELLO.MID\r\n", "Unknown command in \"%1/songs.asg\"\rImport aborted!"},
  };
  for (const auto& c : cases) {
    messages.Shown.clear();
    // Neither file's header yields 4, so a 4 afterwards proves that the highest output was not
    // stored.
    f->SourceMidiRouteElm = 4;
    f->WriteStrToUserRegistry(QStringLiteral("ImpAss_DirectoryD"), QStringLiteral("-"));
    Import(c.asg);
    ASSERT_EQ(messages.Shown.size(), 1u) << c.asg;
    EXPECT_EQ(messages.Shown[0].Text, QString::fromUtf8(c.message).replace(QStringLiteral("%1"), dir));
    EXPECT_EQ(f->SourceDataElements, 100);
    // The default 0 comes back because the failed import wrote no size to the registry.
    EXPECT_EQ(f->ReadIntFromUserRegistry(QStringLiteral("SourceDataElements"), 0), 0);
    ASSERT_EQ(f->SourceData.size(), 101u);
    EXPECT_EQ(QString(f->SourceData[5].SongName), QStringLiteral("old"));
    EXPECT_EQ(f->SourceSongList->Cells(1, 5), QStringLiteral("old"));
    EXPECT_EQ(f->SourceMidiRouteElm, 4);
  }
}

TEST_F(AssignImportForm, DriveBoxesFollowTheirFolders) {
  f->WriteStrToUserRegistry(QStringLiteral("ImpAss_DirectoryB"), QStringLiteral("-"));
  f->WriteStrToUserRegistry(QStringLiteral("ImpAss_DirectoryC"), QStringLiteral("/x"));
  // Returns without OK, so the dialog stays as it was filled on opening and can be examined
  // afterwards.
  TLyrImportAssign::RunModal = [](TLyrImportAssign&) { return 0; };
  f->PMSF_ImportAssignClick();
  TLyrImportAssign& d = *LyrImportAssign;
  EXPECT_FALSE(d.CB_Drive[0]->isChecked());
  EXPECT_FALSE(d.E_Directory[0]->isEnabled());
  EXPECT_TRUE(d.CB_Drive[1]->isChecked());
  d.CB_Drive[1]->setChecked(false);
  // setChecked emits no click, so the handler is called by hand.
  d.CB_DriveClick(1);
  EXPECT_EQ(d.E_Directory[1]->text(), QStringLiteral("-"));
  // Unchecking changes only the edit box; the stored folder stays, since OK was not pressed.
  EXPECT_EQ(f->ReadStrFromUserRegistry(QStringLiteral("ImpAss_DirectoryC"), QString()), QStringLiteral("/x"));
  d.CB_Drive[1]->setChecked(true);
  d.CB_DriveClick(1);
  // Checking the box again does not bring the old folder back, it only lets the user enter one.
  EXPECT_EQ(d.E_Directory[1]->text(), QStringLiteral("-"));
  EXPECT_TRUE(d.E_Directory[1]->isEnabled());
}

TEST_F(AssignImportForm, OpeningClosesTheEditorAndTheImportStartsFromNumberOrder) {
  if (!EditForm) EditForm = new TEditForm(f);
  EditForm->show();
  f->SourceData[5].FileName = QStringLiteral("/x.mid");
  f->PMSF_SortByAlphabetClick();
  ASSERT_TRUE(f->SourceSortByAlphabet);
  f->MenuItem(QStringLiteral("PMSF_SortByNumber"))->setEnabled(true);
  // A refused file ends the import right after its start.
  Import("s*=C:\\SONGS\\HELLO.MID\r\n");
  EXPECT_FALSE(EditForm->isVisible());
  // A completed import ends sorted by alphabet, so only one that stops early lets the number order
  // from its start be seen.
  EXPECT_TRUE(f->SourceSortByNumber);
  EXPECT_FALSE(f->SourceSortByAlphabet);
}

}  // namespace
