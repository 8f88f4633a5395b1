// The patch-file import: taking patches apart, cue points and routing lines,
// filling the extra list, and the dialog's run through the main window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_LyrImportPatch.h"
#include "editor/TVP_PatchImport.h"
#include "support/FormTest.h"

namespace {

// One song patch of the device's file form.
QString SongPatch(int bank, int program, const QString& name, const QString& mf, const QString& mi = QString(),
                  int layer = 9) {
  // Layer 9 marks a song patch, and tests pass 8 to get another kind. The last arg call fills
  // name, mf and mi in one pass, so a percent sign with a digit inside the name is not taken for a
  // placeholder.
  return QStringLiteral("Patch[ [LA=%1, BA=%2, PR=%3] NA=\"%4\" BO=[ AU=[ERT=1,PAN=[0]] MF=[%5] MI=[%6] ] ]\n")
      .arg(layer).arg(bank).arg(program).arg(name, mf, mi);
}

QString File(const QStringList& patches) { return QStringLiteral("Header\nPatches\n") + patches.join(QString()); }

TEST(PatchImportRead, PositionsLayersAndNames) {
  const QString artist = QStringLiteral("Title") + QString(50, u' ') + QStringLiteral("Artist");
  // Three traps in one file: a title and an artist in one name parted by blanks, a patch of
  // another layer, and a name that contains the word "Patch".
  const auto patches = tvp::SplitPatches(File({SongPatch(1, 5, artist, QString()), SongPatch(0, 0, "X", "", "", 8),
                                               SongPatch(0, 3, "Patchwork, Part 1", QString())}));
  ASSERT_EQ(patches.size(), 3u);  // a name holding "Patch" opens no patch
  const auto a = tvp::ParsePatch(patches[0]);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->Song);
  // The position is bank times 128 plus program plus 1: 1 * 128 + 5 + 1 = 134.
  EXPECT_EQ(a->Position, 134);
  EXPECT_EQ(a->SongName, QStringLiteral("Title"));
  EXPECT_EQ(a->Interpret, QStringLiteral("Artist"));
  // A patch of another layer is still taken apart, but it is not reported as a song.
  EXPECT_FALSE(tvp::ParsePatch(patches[1])->Song);
  EXPECT_EQ(tvp::ParsePatch(patches[2])->SongName, QStringLiteral("Patchwork, Part 1"));
  EXPECT_FALSE(tvp::ParsePatch(QStringLiteral(" no brackets ")));
  EXPECT_FALSE(tvp::ParsePatch(QStringLiteral("[ unclosed")));
  // Only song patches count. The layer 8 patch would be at 78 * 128 + 15 + 1 = 10000, yet the
  // result is 10 from bank 0, program 9.
  EXPECT_EQ(tvp::PatchHighestPosition(File({SongPatch(0, 9, "a", ""), SongPatch(78, 15, "b", "", "", 8)})), 10);
  // A bank too large for any list gives a position beyond the largest one,
  // without overflowing.
  for (const char* bank : {"20000000", "2147483647"}) {
    // 20000000 * 128 is 2560000000, already more than a 32-bit int holds, and the second bank is
    // the largest int itself.
    const auto huge = tvp::ParsePatch(QStringLiteral("[[LA=9,BA=%1,PR=127]]").arg(QLatin1String(bank)));
    ASSERT_TRUE(huge);
    EXPECT_GT(huge->Position, 9999) << bank;
  }
  // A patch that cannot be taken apart ends the check pass.
  EXPECT_EQ(tvp::PatchHighestPosition(QStringLiteral("Patches Patch[[LA=9,BA=0,PR=1]] Patch oops Patch[[LA=9,BA=1,PR=1]]")), 2);
}

TEST(PatchImportRead, MediaGroupAndCuePoints) {
  const auto p = tvp::ParsePatch(tvp::SplitPatches(File({SongPatch(
      0, 0, "S", "FN=\"/hdd/songs/a.mp3\",TR=-2,ILOOP=1,CP=[P=[NA=\"first\",PO=1.30],P=[NA=chorus,PO=2.05.5],P=[NA=,PO=3.00]]")}))[0]);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->FilePath, QStringLiteral("/hdd/songs/a.mp3"));
  EXPECT_EQ(p->Transpose, QStringLiteral("-2"));
  // The leading L goes with ILOOP=1. Points in a time become colons and a third part is dropped,
  // so 2.05.5 gives 2:05. A cue point without a name becomes "-" even though it has a time, and
  // the text is filled up to five points.
  EXPECT_EQ(p->LoopStr, QStringLiteral("LCP1=first,1:30;CP2=chorus,2:05;CP3=-;CP4=-;CP5=-"));
  const auto q = tvp::ParsePatch(tvp::SplitPatches(File({SongPatch(0, 0, "S", "FN=\"\"")}))[0]);
  // An empty FN counts as no file, and the fields that are absent get their defaults: transpose
  // "0" and five unused cue points.
  EXPECT_FALSE(q->HasFile);
  EXPECT_EQ(q->Transpose, QStringLiteral("0"));
  EXPECT_EQ(q->LoopStr, QStringLiteral("CP1=-;CP2=-;CP3=-;CP4=-;CP5=-"));
}

TEST(PatchImportRead, RoutingLines) {
  struct Case { const char* lines; int format; int lastTrack; const char* routing; };
  // In format 1 the track is IP minus 64 and the number after the colon is OP plus 1: IP=66 and
  // OP=2 give T02:3, while OP=16 gives 9. Format 0 takes the track from the channel instead, so
  // IC=2 gives T03. Differing IC and OC, an unreadable number or channel 20 yield no routing. In
  // the mask case places 0 and 2 are set, and only T02 comes out.
  const Case cases[] = {
      {"JOIN\nOM=YES,OR=YES,IP=66,OP=2,IC=3,OC=3", 1, 4, "#0 T02:3"},
      {"JOIN\nOM=YES,OR=YES,IP=66,OP=2,IC=3,OC=4", 1, 4, ""},
      {"JOIN\nOM=YES,OR=YES,IP=66,OP=16,IC=3,OC=3", 1, 4, "#0 T02:9"},
      {"JOIN\nOM=YES,OR=YES,IP=64,OP=0,IC=0,OC=0,MSK_IP=\"10100000000000000000000000000000\"", 1, 4, "#0 T02:1"},
      {"JOIN\nOM=YES,OR=YES,IP=6x,OP=2,IC=3,OC=3", 1, 4, ""},
      {"JOIN\nOM=NO,OR=NO,IP=64,OP=1,IC=2,OC=2", 0, 0, "#0 T03:2"},
      {"JOIN\nOM=NO,OR=NO,IP=64,OP=1,IC=20,OC=20", 0, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tvp::PatchRoutingString(QString::fromLatin1(c.lines), c.format, c.lastTrack),
              QString::fromLatin1(c.routing))
        << c.lines;
}

class PatchImportPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder is given without a closing slash and one with it, and both must join to a clean
    // path. The "-" marks a drive without a folder.
    env.FolderHD = QStringLiteral("/music");
    env.FolderCD = QStringLiteral("-");
    env.FolderSM = QStringLiteral("/sm/");
    // The callbacks read the fixture's members when they are called, so a test may still change
    // existing and answer after SetUp.
    env.FileExists = [this](const QString& p) { return existing.contains(p); };
    env.Ask = [this](const QString& q) {
      asked << q;
      return answer;
    };
    env.ReadTags = [](const QString&, QString& t, QString& a, QString& g) {
      t = QStringLiteral("Tag Title"), a = QStringLiteral("Tag Artist"), g = QStringLiteral("Pop");
      return true;
    };
    env.OpenMidi = [](const QString&, int& format, int& last) {
      format = 1, last = 3;
      return true;
    };
    // Slot 0 plus positions 1 to 200.
    entries.assign(201, TSongData());
  }
  tvp::TPatchImportResult Run(const QStringList& patches) { return tvp::RunPatchImport(File(patches), env, entries); }

  tvp::TPatchImportEnv env;
  QStringList existing, asked;
  int answer = tvp::ui::mrNo;
  std::vector<TSongData> entries;
};

TEST_F(PatchImportPass, FillsEntries) {
  existing << QStringLiteral("/music/a.mp3") << QStringLiteral("/sm/b.MID");
  // The drive part is matched without regard to case, and "/smartmedia" leads to the SM folder.
  const auto r = Run({SongPatch(0, 0, "A", "FN=\"/HDD/a.mp3\",TR=1"),
                      SongPatch(0, 1, "B", "FN=\"/smartmedia/b.MID\"", "JOIN\nOM=YES,OR=YES,IP=65,OP=0,IC=1,OC=1"),
                      SongPatch(0, 2, "C", "FN=\"-\""), SongPatch(78, 15, "too far", "FN=\"/hdd/a.mp3\"")});
  // The last patch is at position 10000, beyond the 200 entries. It is passed over and the run
  // still ends as done.
  EXPECT_EQ(r.End, tvp::TPatchImportEnd::Done);
  EXPECT_EQ(QString(entries[1].FileName), QStringLiteral("/music/a.mp3"));
  EXPECT_EQ(QString(entries[1].SongName), QStringLiteral("Tag Title"));  // the tag overrides the patch's name
  EXPECT_EQ(QString(entries[1].Interpret), QStringLiteral("Tag Artist"));
  EXPECT_EQ(QString(entries[1].Genre), QStringLiteral("Pop"));
  EXPECT_EQ(QString(entries[1].Transpose), QStringLiteral("1"));
  // ReadTags would have given "Tag Title", so for a MIDI file the patch's own name stays.
  EXPECT_EQ(QString(entries[2].SongName), QStringLiteral("B"));
  EXPECT_EQ(QString(entries[2].RoutingMIDI), QStringLiteral("#0 T01:1"));
  EXPECT_EQ(QString(entries[3].FileName), QStringLiteral("-"));
  // The placeholder "-" is not among the existing files, yet no question is asked about it.
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(PatchImportPass, MissingFilesAndUnassignedDrives) {
  // Nothing was added to existing, so both files are missing.
  auto r = Run({SongPatch(0, 0, "A", "FN=\"/hdd/x.mid\",TR=3"), SongPatch(0, 1, "B", "FN=\"/hdd/y.mid\"")});
  EXPECT_EQ(r.End, tvp::TPatchImportEnd::Done);
  EXPECT_TRUE(entries[1].SongName.isEmpty());
  EXPECT_TRUE(entries[1].FileName.isEmpty());
  EXPECT_TRUE(entries[1].Transpose.isEmpty());  // the rest of the patch is passed over
  EXPECT_EQ(asked.size(), 1);                   // No turns the questions off
  asked.clear();
  answer = tvp::ui::mrCancel;  // closing the question ends the reading
  EXPECT_EQ(Run({SongPatch(0, 0, "A", "FN=\"/hdd/x.mid\""), SongPatch(0, 1, "B", "FN=\"/hdd/y.mid\"")}).End,
            tvp::TPatchImportEnd::Cancelled);
  // The second patch also lacks its file, but the reading ended at the first question.
  EXPECT_EQ(asked.size(), 1);
  r = Run({SongPatch(0, 0, "A", "FN=\"/cd/x.mid\"")});
  // An unassigned drive ends the run with a message of its own, whatever the answer to questions
  // is set to.
  EXPECT_EQ(r.End, tvp::TPatchImportEnd::UnassignedDrive);
  EXPECT_EQ(r.Message, QStringLiteral("There is no assignement for Halvrix \"CD\" drive.\rPlease set one and restart!"));
}

TEST(PatchImportRead, MidiFileHeader) {
  const QString dir = tvp::test::NewScratchDir();
  QFile file(dir + QStringLiteral("/t.mid"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file holds header bytes only, without track data behind them, so the reader must manage
  // with the header alone.
  file.write(QByteArray::fromHex("4d546864000000060001000301e0"));
  file.close();
  // Values that no good header gives, so the results checked below must come from the call.
  int format = -1, last = -1;
  EXPECT_TRUE(tvp::ReadMidiFileHeader(file.fileName(), format, last));
  EXPECT_EQ(format, 1);
  EXPECT_EQ(last, 2);
  EXPECT_FALSE(tvp::ReadMidiFileHeader(dir + QStringLiteral("/none.mid"), format, last));
}

class PatchImportForm : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SourceDataElements = 100;
    f->SourceData.assign(101, TSongData());
    // A marker that tells later whether an import replaced the extra list or left it alone.
    f->SourceData[5].SongName = QStringLiteral("old");
    dir = tvp::test::NewScratchDir();
  }
  void TearDown() override {
    // RunModal is static and outlives the form; left set, it would press OK in dialogs opened by
    // later tests.
    TLyrImportPatch::RunModal = nullptr;
    TFormTest::TearDown();
  }
  // Runs a whole import without a modal loop: the patch file and the folders are put into the
  // registry as the dialog's settings, then RunModal is replaced by a function that presses OK
  // once. A failing ASSERT in here leaves only this helper, not the calling test.
  void Import(const QString& text) {
    const QString path = dir + QStringLiteral("/songs.pch");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    f->WriteStrToUserRegistry(QStringLiteral("ImpPch_PatchFileName"), path);
    f->WriteStrToUserRegistry(QStringLiteral("ImpPch_DirectoryHD"), dir);
    f->WriteStrToUserRegistry(QStringLiteral("ImpPch_DirectoryCD"), QStringLiteral("-"));
    TLyrImportPatch::RunModal = [](TLyrImportPatch& d) {
      d.Btn_OkClick();
      return d.result();
    };
    f->PMSF_ImportPatchClick();
  }
  QString dir;
};

TEST_F(PatchImportForm, ImportsIntoTheExtraList) {
  // The temporary QFile creates an empty file and closes it at the end of the statement. Being
  // there is all the import needs from it.
  QFile(dir + QStringLiteral("/a.wav")).open(QIODevice::WriteOnly);
  Import(File({SongPatch(1, 5, "Song", "FN=\"/hdd/a.wav\"")}));
  // Bank 1, program 5 is position 134, which does not fit into 100 entries, so the list grew.
  EXPECT_EQ(f->SourceDataElements, 200);
  // The marker is gone: a finished import replaces the old contents and does not merge with them.
  EXPECT_TRUE(f->SourceData[5].SongName.isEmpty());
  EXPECT_EQ(QString(f->SourceData[134].FileName), dir + QStringLiteral("/a.wav"));
  EXPECT_EQ(f->SourceSongList->Cells(0, 134), QStringLiteral("0134"));
  EXPECT_EQ(f->SourceSongList->Cells(1, 134), QStringLiteral("Song"));
  EXPECT_EQ(f->SourceSongList->Row(), 134);
  EXPECT_TRUE(f->SourceSortByAlphabet);
  EXPECT_FALSE(LyrImportPatch->ProcessingImport);
  EXPECT_TRUE(messages.Shown.empty());  // no count message
}

TEST_F(PatchImportForm, UnassignedDriveStopsAndMissingFileChangesNothing) {
  f->ImportShowSourceRows(false);
  // Another marker, compared after the import was stopped.
  f->SourceMidiRouteElm = 4;
  // The first song is read and would grow the list before the second one stops the import.
  QFile(dir + QStringLiteral("/a.wav")).open(QIODevice::WriteOnly);
  // Position 134 would need a longer list, and the second song names the CD drive, which Import
  // leaves unassigned. The checks below show that nothing is taken over from a run that stops.
  Import(File({SongPatch(1, 5, "Song", "FN=\"/hdd/a.wav\""), SongPatch(0, 1, "Song", "FN=\"/cd/a.wav\"")}));
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.startsWith(QStringLiteral("There is no assignement for Halvrix \"CD\"")));
  EXPECT_FALSE(f->SourceSortByAlphabet);
  EXPECT_FALSE(LyrImportPatch->ProcessingImport);
  // The extra list stays as it was.
  EXPECT_EQ(f->SourceDataElements, 100);
  ASSERT_EQ(f->SourceData.size(), 101u);
  EXPECT_EQ(QString(f->SourceData[5].SongName), QStringLiteral("old"));
  EXPECT_EQ(f->SourceSongList->Cells(1, 5), QStringLiteral("old"));
  EXPECT_EQ(f->SourceMidiRouteElm, 4);
  // The default of 0 comes back, so no new list size was saved either.
  EXPECT_EQ(f->ReadIntFromUserRegistry(QStringLiteral("SourceDataElements"), 0), 0);
  f->WriteStrToUserRegistry(QStringLiteral("ImpPch_PatchFileName"), dir + QStringLiteral("/none.pch"));
  // The dialog already exists and OK is pressed on it directly, so its field has to be set besides
  // the registry value.
  LyrImportPatch->E_PatchFileName->setText(dir + QStringLiteral("/none.pch"));
  LyrImportPatch->Btn_OkClick();
  EXPECT_EQ(QString(f->SourceData[5].SongName), QStringLiteral("old"));
  EXPECT_TRUE(f->SourceSortByAlphabet);  // only the sort state changes
}

TEST_F(PatchImportForm, OpeningClosesTheEditor) {
  if (!EditForm) EditForm = new TEditForm(f);
  EditForm->show();
  // The text holds no patches, so it is the opening of the import that closes the editor and not a
  // song read from it.
  Import(QString());
  EXPECT_FALSE(EditForm->isVisible());
}

}  // namespace
