// The folder auto-import: scan, order and duplicate filter, growth of the extra
// list, the run of the dialog over a folder, and the entries the song-entry
// editor stores from it.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "platform/ui/FileDialogs.h"
#include "support/FormTest.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates an empty file together with its missing parent folders; the scan tests need only the
// names, not any content. The ASSERT leaves this helper alone when it fails, so the calling test
// goes on without the file.
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Files and folders under names given as the file system's bytes, as a disk
// written by an older system holds them. They go with the object: the scratch
// folder's own clean-up lists names through Qt, which leaves such names out.
class TNativeFiles {
 public:
  // Entries go in reverse order of their making, so the files inside a folder are gone before the
  // folder itself, which rmdir removes only when it is empty. unlink fails on a folder, and that
  // failure is what leads to rmdir; the list therefore needs no mark for the kind of each entry.
  ~TNativeFiles() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (::unlink(it->constData()) != 0) ::rmdir(it->constData());
  }
  // The folder must not exist yet, since mkdir fails on an existing one. It is recorded only after
  // success, so the destructor does not touch a folder this object did not make.
  void Folder(const QByteArray& path) {
    ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.toStdString();
    made_.push_back(path);
  }
  // Goes through the POSIX calls so that the bytes of the name reach the disk unconverted. The
  // parent folder has to be made with Folder first, because open creates no folders.
  void File(const QByteArray& path, const tvp::test::TBytes& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    // Recorded as soon as the file exists, before the write is checked, so that a failed write
    // still leaves nothing behind.
    made_.push_back(path);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

 private:
  // In order of creation, parents before their contents; the destructor relies on this order.
  std::vector<QByteArray> made_;
};


// Makes the paths relative to the scratch folder, so that the expected lists can be written
// without its changing name.
QStringList Names(const QStringList& paths, const QString& root) {
  QStringList out;
  for (const QString& p : paths) out << QDir(root).relativeFilePath(p);
  return out;
}

}  // namespace

TEST(AutoImportFilterTest, MidiAndMultiTrackSetsStandForTheirAudioFiles) {
  struct Case {
    QStringList files;
    QStringList kept;
  };
  // A MIDI file replaces audio files of its own name. A "_multi" file replaces audio files that
  // begin with the part before "_multi": "song_multi.mid" removes "song_x.wav" and also
  // "songbook.mp3", while "songs.mid" stays because it is a MIDI file. Two "_multi" files of one
  // set both stay. The expected lists are in sorted order whatever the input order, and "B.MID"
  // against "b.Mp3" shows that case does not count.
  const Case cases[] = {
      {{"/s/a.wav", "/s/a.mp3", "/s/a.mid"}, {"/s/a.mid"}},
      {{"/s/set_multi.wav", "/s/set_bass.wav", "/s/set_drums.wav"}, {"/s/set_multi.wav"}},
      {{"/s/set_multi.wav", "/s/set_bass.wav", "/s/set_multi.mp3"}, {"/s/set_multi.mp3", "/s/set_multi.wav"}},
      {{"/s/song_multi.mid", "/s/songbook.mp3", "/s/song_x.wav", "/s/songs.mid", "/s/other.mp3"},
       {"/s/other.mp3", "/s/song_multi.mid", "/s/songs.mid"}},
      // A set removes files before and behind it; the file that moves up is
      // still examined and removes its own audio file.
      {{"/s/b_multi.wav", "/s/b_one.wav", "/s/b_two.wav", "/s/c.mid", "/s/c.wav"}, {"/s/b_multi.wav", "/s/c.mid"}},
      {{"/s/B.MID", "/s/b.Mp3", "/s/A.wav"}, {"/s/A.wav", "/s/B.MID"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tvp::FilterImportFiles(c.files), c.kept) << c.files.join(' ').toStdString();
}

TEST(AutoImportFilterTest, TheExtraListGrowsToTheNextSizeClass) {
  struct Case {
    int count, start, current, want;
  };
  // The list grows when start + count exceeds the current size. 11 + 89 = 100 keeps 100, while 11
  // + 90 = 101 gives 200, although the last file would land on position 100. The sum also picks
  // the class: 1 + 600 = 601 gives 700, and 1500 + 4000 = 5500 gives 9999, the largest size,
  // beyond which nothing grows.
  const Case cases[] = {
      {95, 10, 100, 200}, {90, 11, 100, 200}, {89, 11, 100, 100}, {0, 1, 100, 100},
      {4000, 1500, 100, 9999}, {5000, 1, 9999, 9999}, {1, 100, 100, 200}, {600, 1, 300, 700},
  };
  for (const Case& c : cases) EXPECT_EQ(tvp::GrownSourceListSize(c.count, c.start, c.current), c.want) << c.count;
}

TEST(AutoImportScanTest, SubFoldersAreReadOnceAndOnlyWhenAsked) {
  const QString root = tvp::test::NewScratchDir();
  // The tree mixes what must be found (an upper-case extension, a nested folder, a hidden folder)
  // with what must be passed over: a text file and, further down, a link that points nowhere.
  Touch(root + "/a.mid");
  Touch(root + "/notes.txt");
  Touch(root + "/sub/b.MP3");
  Touch(root + "/sub/deeper/c.wav");
  Touch(root + "/.hidden/d.mid");
  // A link back to the main folder must not loop.
  ASSERT_TRUE(QFile::link(root, root + "/sub/loop"));
  ASSERT_TRUE(QFile::link(root + "/missing", root + "/dangling"));

  QStringList flat = tvp::ScanSongFolder(root, false).Files;
  EXPECT_EQ(Names(flat, root), QStringList{"a.mid"});

  // Sorted before comparing, so the test does not depend on the order in which the scan reads the
  // folders.
  QStringList all = Names(tvp::ScanSongFolder(root, true).Files, root);
  all.sort();
  EXPECT_EQ(all, (QStringList{".hidden/d.mid", "a.mid", "sub/b.MP3", "sub/deeper/c.wav"}));

  EXPECT_TRUE(tvp::ScanSongFolder(root + "/missing", true).Files.isEmpty());
}

TEST(AutoImportScanTest, TheDepthIsBounded) {
  const QString root = tvp::test::NewScratchDir();
  QString path = root;
  // One file on each level makes the number of files found equal to the number of levels read. The
  // main folder holds no song itself, so a result of kMaxScanDepth means that the two deepest
  // levels were not entered.
  for (int level = 1; level <= tvp::kMaxScanDepth + 2; ++level) {
    path += "/d";
    Touch(path + QStringLiteral("/f%1.mid").arg(level));
  }
  EXPECT_EQ(tvp::ScanSongFolder(root, true).Files.size(), tvp::kMaxScanDepth);
}

// Song files whose names on disk are not UTF-8 are found and left out, those
// in a folder of such a name too, and the order and duplicate filter treats
// them as the others: only what would have been imported is named.
TEST(AutoImportScanTest, NamesThatAreNotUtf8AreFoundAndFilteredAsTheOthers) {
  const QString root = tvp::test::NewScratchDir();
  const QByteArray native = QFile::encodeName(root);
  TNativeFiles files;
  // The byte E9 is "é" in Latin-1 but does not form valid UTF-8 in these names. The song inside
  // this folder has a plain name of its own and is left out because of its path.
  files.Folder(native + "/Alt\xE9");
  for (const char* name : {"/a.mid", "/a.wav", "/caf\xE9.mid", "/caf\xE9.mp3", "/Set\xE9_multi.wav", "/Set\xE9_bass.wav",
                           "/r\xE9sum\xE9.txt", "/Alt\xE9/b.mid"})
    files.File(native + name, {});
  tvp::TFolderScan scan = tvp::ScanSongFolder(root, true);
  // The two files are a.mid and a.wav. The five left out are both "café" files, both "Seté" files
  // and the song in "Alté"; the text file counts in neither list.
  EXPECT_EQ(scan.Files.size(), 2);
  EXPECT_EQ(scan.LeftOut.size(), 5u);
  // The filter works on both lists: a.wav yields to a.mid, the "café" mp3 to its MIDI file, and
  // "Seté_bass" to the multi-track file. This leaves one file to import and three to name.
  tvp::FilterImportScan(scan);
  EXPECT_EQ(scan.Files, QStringList{root + "/a.mid"});
  QStringList shown;
  for (const auto& file : scan.LeftOut) {
    EXPECT_EQ(file.Reason, tvp::songlist::TLeftOutReason::ForeignName);
    shown << file.Shown;
  }
  // The shown names carry a readable "é" in place of the raw byte. "café" stands before "Seté", so
  // upper and lower case do not separate the order.
  EXPECT_EQ(shown, (QStringList{root + "/Alté/b.mid", root + "/café.mid", root + "/Seté_multi.wav"}));
}

// Runs the dialog with recording hooks instead of the song-entry editor, so these tests see which
// position and file the run hands over and how it reacts to the answer.
class AutoImportTest : public tvp::test::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    f = form.get();
    f->GermanLanguage = false;
    f->SourceDataElements = 100;
    // One row more than there are entries: row 0 is not a song position, so position n stands in
    // row n.
    f->SourceSongList->SetRowCount(101);
    f->MidiRouteElements = 2;
    dlg = new TAutoImportForm(f);
    dlg->Hooks.ProcessMessages = [] {};
    // The call is recorded before its outcome is decided, so failed files appear in the record
    // too. The two special names cover both ways to fail: an exception and a plain false.
    dlg->Hooks.StoreFile = [this](int position, const QString& file) {
      stored.emplace_back(position, file);
      if (file.endsWith("bad.mid")) throw std::runtime_error("unreadable");
      return !file.endsWith("refused.mid");
    };
    // Only records the wanted size; the entries behind the list are not resized in this fixture.
    // AutoImportEditorTest checks them.
    dlg->Hooks.ResizeSourceData = [this](int size) { resized.push_back(size); };
    dlg->Hooks.RunFinished = [this](int outputs) { finishedOutputs = outputs; };
    folder = tvp::test::NewScratchDir();
  }
  void TearDown() override {
    // The dialog was built on the form and is deleted while the form still exists.
    delete dlg;
    form.reset();
    TAppTest::TearDown();
  }

  std::unique_ptr<TMainForm> form;
  TMainForm* f = nullptr;
  TAutoImportForm* dlg = nullptr;
  QString folder;
  // Position and path of each StoreFile call in order, whether the file was stored or not.
  std::vector<std::pair<int, QString>> stored;
  std::vector<int> resized;
  // Stays 0 until the RunFinished hook is called, which lets a test see that no run took place.
  int finishedOutputs = 0;
};

TEST_F(AutoImportTest, ARunNumbersTheFilesFromTheStartNumberAndCountsWhatWasStored) {
  Touch(folder + "/b.mid");
  Touch(folder + "/b.mp3");
  Touch(folder + "/a bad.mid");
  Touch(folder + "/b refused.mid");
  Touch(folder + "/sub/c.wav");
  // Five files are on disk, but b.mp3 yields to b.mid, so four reach the store hook. "b
  // refused.mid" comes before "b.mid" because a space sorts before a dot.
  dlg->E_MainFolder->setText(folder);
  dlg->CB_WithSubDirs->setChecked(true);
  dlg->E_StartNo->setValue(7);
  dlg->Btn_OkClick();

  // Files that fail or are not stored keep their positions; they are named
  // as left out.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0], std::make_pair(7, folder + "/a bad.mid"));
  EXPECT_EQ(stored[1], std::make_pair(8, folder + "/b refused.mid"));
  EXPECT_EQ(stored[2], std::make_pair(9, folder + "/b.mid"));
  EXPECT_EQ(stored[3], std::make_pair(10, folder + "/sub/c.wav"));
  ASSERT_FALSE(messages.Shown.empty());
  EXPECT_EQ(messages.Shown.back().Text, "2 songs added!\r\r2 files left out, they could not be stored:\r\"" + folder +
                                            "/a bad.mid\"\r\"" + folder + "/b refused.mid\"");
  // Four positions were used from 7 on, the two failed ones included, so the next free number is 7
  // + 4 = 11.
  EXPECT_EQ(dlg->E_StartNo->value(), 11);  // a second run appends behind
  EXPECT_FALSE(dlg->Processing());
  EXPECT_TRUE(dlg->Btn_Ok->isEnabled());
  EXPECT_EQ(dlg->Btn_Cancel->text(), "Close");
  EXPECT_TRUE(resized.empty());
  // The output selection was left alone and gives one output. That is within the two routes, so no
  // virtual devices are switched on.
  EXPECT_EQ(finishedOutputs, 1);
  EXPECT_FALSE(f->VirtualMIDIEnabled);
}

TEST_F(AutoImportTest, AMissingFolderChangesNothing) {
  dlg->E_MainFolder->setText(folder + "/nowhere");
  dlg->Btn_OkClick();
  // A single message and no closing one: the run ends before any file is handed over and before
  // RunFinished.
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Directory not found:\r" + folder + "/nowhere");
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(finishedOutputs, 0);
}

TEST_F(AutoImportTest, TheListGrowsAndTheRunStopsBeyondItsLastPosition) {
  for (int i = 0; i < 12; ++i) Touch(folder + QStringLiteral("/s%1.mid").arg(i, 2, 10, QLatin1Char('0')));
  dlg->E_MainFolder->setText(folder);
  // A spin box clamps a value to its range, so the maximum has to be raised before the value is
  // set.
  dlg->E_StartNo->setMaximum(200);
  dlg->E_StartNo->setValue(95);
  dlg->Btn_OkClick();
  // 95 + 12 = 107 is beyond 100, so the list grows once to 200, and the files take positions 95 to
  // 106.
  EXPECT_EQ(resized, std::vector<int>{200});
  EXPECT_EQ(f->SourceDataElements, 200);
  EXPECT_EQ(f->SourceSongList->RowCount(), 201);
  // A row that did not exist before the run carries its four-digit position, so the new rows are
  // numbered as well as added.
  EXPECT_EQ(f->SourceSongList->Cells(0, 150), "0150");
  EXPECT_EQ(stored.size(), 12u);
  EXPECT_TRUE(f->MenuItem("PMSF_SDE0200")->isChecked());
  EXPECT_FALSE(f->MenuItem("PMSF_SDE0100")->isChecked());

  // At the largest size nothing grows: the import stops at the first position
  // beyond the list and keeps what it stored.
  stored.clear();
  f->SourceDataElements = 9999;
  f->SourceSongList->SetRowCount(10000);
  dlg->E_StartNo->setMaximum(10000);
  dlg->E_StartNo->setValue(9995);
  messages.Shown.clear();
  dlg->Btn_OkClick();
  // The positions 9995 to 9999 take five of the twelve files; the sixth would need 10000. The
  // message about the limit comes first, and the closing message then counts the five that were
  // kept.
  EXPECT_EQ(stored.size(), 5u);
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_EQ(messages.Shown[0].Text, "Current number greater than 9999!\r\rAborting import.");
  EXPECT_EQ(messages.Shown[1].Text, "5 songs added!");
}

TEST_F(AutoImportTest, CancelStopsTheImportAndOutputsBeyondTheRoutesAreVirtual) {
  for (int i = 0; i < 4; ++i) Touch(folder + QStringLiteral("/s%1.mid").arg(i));
  dlg->E_MainFolder->setText(folder);
  dlg->CB_MidiOutputs->setCurrentIndex(4);  // 5 outputs, 2 routes
  EXPECT_EQ(dlg->L_MidiOutputs->FontColor(), 0xFFFF0000u);
  // Replaces the hook of the fixture. The cancel arrives while the second file is being stored;
  // that file still counts, and the third and fourth are not handed over.
  dlg->Hooks.StoreFile = [this](int position, const QString& file) {
    stored.emplace_back(position, file);
    if (stored.size() == 2) dlg->Btn_CancelClick();  // pressed while running
    return true;
  };
  dlg->Btn_OkClick();
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(messages.Shown.back().Text, "2 songs added!");
  // Five outputs exceed the two routes, so the run switches virtual MIDI on with five devices, and
  // the label then loses the colour it had before the run.
  EXPECT_TRUE(f->VirtualMIDIEnabled);
  EXPECT_EQ(f->VirtualMIDIDevices, 5);
  EXPECT_EQ(finishedOutputs, 5);
  EXPECT_EQ(dlg->L_MidiOutputs->FontColor(), 0xFF000000u);

  // A cancel during the scan imports nothing.
  stored.clear();
  // The hook is called from within the run, so the cancel falls after the start and before the
  // first file is stored.
  dlg->Hooks.ProcessMessages = [this] { dlg->SetCancelOperation(); };
  dlg->Btn_OkClick();
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(messages.Shown.back().Text, "No songs added!");
  EXPECT_FALSE(dlg->Processing());
}

TEST_F(AutoImportTest, OpeningPresetsTheDialogFromTheLists) {
  // The list file need not exist; its path alone supplies the folder that the dialog proposes.
  f->LoadedSongListFileName = folder + "/list.lst";
  f->VirtualMIDIEnabled = true;
  f->VirtualMIDIDevices = 4;
  f->PMSF_AutoImportClick();
  ASSERT_NE(AutoImportForm, nullptr);
  EXPECT_TRUE(AutoImportForm->isVisible());
  EXPECT_EQ(AutoImportForm->E_MainFolder->text(), QFileInfo(folder).absoluteFilePath());
  EXPECT_EQ(AutoImportForm->CB_MidiOutputs->currentText(), "4");
  // One more than the 100 entries, so that a start number just behind a full list can be chosen
  // and the run can grow the list.
  EXPECT_EQ(AutoImportForm->E_StartNo->maximum(), 101);
  EXPECT_EQ(AutoImportForm->windowTitle(), " Automatic Import");
  EXPECT_FALSE(f->HideControlsBlocker);

  f->SortByNumber = false;
  // Hidden first, so that the last check proves the second click opened the dialog again: the
  // message about the sorting does not keep it closed.
  AutoImportForm->hide();
  f->PMSF_AutoImportClick();
  ASSERT_FALSE(messages.Shown.empty());
  EXPECT_EQ(messages.Shown.back().Text, "This function is only allowed for numerical sorted list!");
  EXPECT_TRUE(AutoImportForm->isVisible());
}

TEST_F(AutoImportTest, ChoosingTheFolderStoresIt) {
  tvp::ui::TRecordingFileDialogs dialogs;
  // The service now points to a local object. The previous one is put back before the first
  // ASSERT, because a failing ASSERT leaves the test at once and would keep a pointer to a
  // destroyed object.
  auto* previous = tvp::ui::SetFileDialogService(&dialogs);
  dialogs.Answers.push_back(folder);
  dlg->E_MainFolderButtonClick();
  tvp::ui::SetFileDialogService(previous);
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_TRUE(dialogs.Shown[0].Folder);
  EXPECT_EQ(dialogs.Shown[0].Title, "Select the folder where the songs are");
  EXPECT_EQ(dlg->E_MainFolder->text(), folder);
  // Read back from the stored settings, with an empty default, so the check passes only if the
  // choice was saved and not merely shown.
  EXPECT_EQ(f->ReadStrFromUserRegistry("AutoImportPath", ""), folder);
}

namespace {

// The dialog with the hooks of normal use: the editor stores into the extra list.
class AutoImportEditorTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SetSongListSize(100);
    f->ShowSongListRows();
    f->SourceDataElements = 100;
    f->MidiRouteElements = 2;
    folder = tvp::test::NewScratchDir();
    // The editor really reads these files, so they need valid content: a tempo track and a track
    // with one note. No title is written into them, which leaves the file name as the source of
    // the song name.
    tvp::test::TSmfFile smf(1, 480);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().Note(0, 0, 60, 90, 100);
    const tvp::test::TBytes b = smf.Bytes();
    const QByteArray song(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    // One name has the " - " that separates title and performer, the other has none.
    for (const char* name : {"Alpha - Band.mid", "Zeta.mid"}) {
      QFile file(folder + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(song);
    }
    Touch(folder + "/Alpha - Band.mp3");  // stands behind the MIDI file of its name
  }
  // The closing message of a run that could store neither file.
  QString NothingStored() const {
    // The order is that of the run, Alpha before Zeta, and the mp3 is not named because the filter
    // removed it earlier.
    return "0 songs added!\r\r2 files left out, they could not be stored:\r\"" + folder + "/Alpha - Band.mid\"\r\"" +
           folder + "/Zeta.mid\"";
  }
  // Uses the global dialog, creating it when there is none. Only ProcessMessages is replaced, so
  // storing goes through the hooks that the dialog brings along.
  TAutoImportForm& Dialog() {
    if (!AutoImportForm) AutoImportForm = new TAutoImportForm(f);
    AutoImportForm->Hooks.ProcessMessages = [] {};
    AutoImportForm->E_MainFolder->setText(folder);
    return *AutoImportForm;
  }

  QString folder;
};

TEST_F(AutoImportEditorTest, TheEditorStoresEachFileIntoTheExtraList) {
  f->PMM_SonglistManagerClick();
  // Cleared after the manager was opened, so that the check at the end speaks for the import
  // alone.
  f->SongListNotSaved = false;
  // A mark from an earlier song on a position the run will fill; the import has to replace the
  // whole entry, not only its file name.
  f->SourceData[6].Played = true;
  f->PMSF_SortByAlphabetClick();
  TAutoImportForm& dlg = Dialog();
  dlg.E_StartNo->setValue(5);
  dlg.CB_MidiOutputs->setCurrentIndex(2);
  dlg.Btn_OkClick();

  ASSERT_FALSE(messages.Shown.empty());
  EXPECT_EQ(messages.Shown.back().Text, "2 songs added!");
  EXPECT_EQ(QString(f->SourceData[5].FileName), folder + "/Alpha - Band.mid");
  EXPECT_EQ(QString(f->SourceData[5].SongName), "Alpha");
  EXPECT_EQ(QString(f->SourceData[5].Interpret), "Band");
  EXPECT_EQ(f->SourceSongList->Cells(1, 5), "Alpha");
  EXPECT_EQ(QString(f->SourceData[6].FileName), folder + "/Zeta.mid");
  EXPECT_FALSE(f->SourceData[6].Played);
  EXPECT_TRUE(f->SourceData[7].FileName.isEmpty());
  // Index 2 of the selection stands for three outputs, and the run passes that number on to the
  // extra list.
  EXPECT_EQ(f->SourceMidiRouteElm, 3);
  // The run needs the extra list in numerical order and leaves it so, whatever sorting was chosen
  // before.
  EXPECT_TRUE(f->SourceSortByNumber);
  EXPECT_FALSE(f->SourceSortByAlphabet);
  EXPECT_EQ(dlg.E_StartNo->value(), 7);
  EXPECT_FALSE(EditForm->RemoteControl);
  // The song list is not touched.
  EXPECT_TRUE(f->SongData[5].FileName.isEmpty());
  EXPECT_FALSE(f->SongListNotSaved);
}

TEST_F(AutoImportEditorTest, TheRunGrowsTheExtraListEntriesToo) {
  f->PMM_SonglistManagerClick();
  TAutoImportForm& dlg = Dialog();
  dlg.E_StartNo->setValue(100);
  dlg.Btn_OkClick();
  EXPECT_EQ(f->SourceDataElements, 200);
  // 100 + 2 = 102 exceeds 100, so the entries grow to positions 0 to 200. The ASSERT protects the
  // access to entry 101 on the next line.
  ASSERT_EQ(f->SourceData.size(), 201u);
  EXPECT_EQ(QString(f->SourceData[101].FileName), folder + "/Zeta.mid");
}

TEST_F(AutoImportEditorTest, WithoutTheExtraListShownNothingOverwritesTheSongList) {
  // The manager is not opened in this test. The entry sits on the first position of the run, where
  // a store into the wrong list would overwrite it.
  f->SongData[5].FileName = QStringLiteral("/keep.mid");
  TAutoImportForm& dlg = Dialog();
  dlg.E_StartNo->setValue(5);
  dlg.Btn_OkClick();
  EXPECT_EQ(QString(f->SongData[5].FileName), "/keep.mid");
  EXPECT_TRUE(f->SongData[6].FileName.isEmpty());
  EXPECT_FALSE(f->SongListNotSaved);
  EXPECT_EQ(messages.Shown.back().Text, NothingStored());
}

TEST_F(AutoImportEditorTest, ClosingTheManagerWhileAFileIsAnalysedStoresNothingIntoTheSongList) {
  f->PMM_SonglistManagerClick();
  f->SongData[5].FileName = QStringLiteral("/keep.mid");
  f->SongListNotSaved = false;
  TAutoImportForm& dlg = Dialog();
  dlg.E_StartNo->setValue(5);
  // The performer closes the manager while the editor reads the first file.
  dlg.Hooks.ProcessMessages = [this] {
    // Waits until the editor has a file name, so the manager closes in the middle of the first
    // file. The click toggles the manager; the test of Tag keeps later calls from opening it
    // again.
    if (EditForm && !EditForm->E_FileName->text().isEmpty() && f->MenuItem("PM_Managers")->Tag == 1)
      f->PMM_SonglistManagerClick();
  };
  dlg.Btn_OkClick();
  EXPECT_EQ(QString(f->SongData[5].FileName), "/keep.mid");
  EXPECT_TRUE(f->SongData[6].FileName.isEmpty());
  EXPECT_FALSE(f->SongListNotSaved);
  // The file under analysis goes into neither list, and the second one fails too, which is why the
  // closing message names both.
  EXPECT_TRUE(f->SourceData[5].FileName.isEmpty());
  EXPECT_EQ(messages.Shown.back().Text, NothingStored());
}

TEST_F(AutoImportEditorTest, OpeningClosesTheEditorWithoutStoring) {
  f->SongData[3].FileName = folder + "/Zeta.mid";
  f->SongData[3].Tempo = QStringLiteral("0");
  f->ShowSongListRows();
  f->SongList->SelectRow(3);
  f->PM_EditSongClick();
  ASSERT_TRUE(EditForm->isVisible());
  // A change typed into the editor but not confirmed. Opening the import must drop it, so the
  // entry may not carry this name afterwards.
  EditForm->E_SongName->setText("Changed");
  f->PMSF_AutoImportClick();
  EXPECT_FALSE(EditForm->isVisible());
  EXPECT_FALSE(EditForm->MidiFileLoaded);
  EXPECT_NE(QString(f->SongData[3].SongName), "Changed");
}

}  // namespace


// A folder as older systems and odd names leave it: a Latin-1 name
// ("caf\xE9.mid"), a song in a sub-folder with a Latin-1 name, a name with a
// line feed, and a name beyond Windows-1252. Every file a list can hold is
// imported, the others are named in the closing message with the reason, and
// each imported song plays after its list was saved and read back.
class AutoImportRoundTripTest : public tvp::test::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<tvp::test::TMidiRig>();
    f = rig->Form.get();
    f->GermanLanguage = false;
    rig->SetupRoutes({QStringLiteral("Port A")});
    f->SetSongListSize(100);
    f->ShowSongListRows();
    f->SourceDataElements = 100;
    folder = tvp::test::NewScratchDir();
    f->LoadedSongListFileName = folder + "/list.lst";  // the logs go beside it
  }
  void TearDown() override {
    // The rig owns the form that f points to; it is released before the base class takes down its
    // environment.
    rig.reset();
    TAppTest::TearDown();
  }

  std::unique_ptr<tvp::test::TMidiRig> rig;
  TMainForm* f = nullptr;
  QString folder;
};

TEST_F(AutoImportRoundTripTest, EverySongIsImportedAndPlaysFromTheSavedListOrIsNamedAsLeftOut) {
  tvp::test::TSmfFile smf(0, 480);
  smf.AddTrack().Tempo(0, 500000).Note(0, 0, 60, 90, 480);
  const tvp::test::TBytes song = smf.Bytes();
  const QByteArray native = QFile::encodeName(folder);
  TNativeFiles files;
  // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
  // one of them.
  files.Folder(native + "/Gr\xFC\xDF" "e");
  // Six files, each with the same valid song as content, so only the name decides. Two are
  // imported, two have names that are not UTF-8, one has a line feed, and the text file is neither
  // imported nor named.
  for (const QByteArray& name : {QByteArray("ok.mid"), QByteArray("caf\xE9.mid"), QByteArray("new\nsong.mid"),
                                 QByteArray("\xCE\xA9mega.mid"), QByteArray("Gr\xFC\xDF" "e/intro.mid"),
                                 QByteArray("r\xE9sum\xE9.txt")})
    files.File(native + '/' + name, song);

  f->PMM_SonglistManagerClick();
  auto* dlg = new TAutoImportForm(f);
  dlg->Hooks.ProcessMessages = [] {};
  dlg->E_MainFolder->setText(folder);
  dlg->CB_WithSubDirs->setChecked(true);
  dlg->Btn_OkClick();
  ASSERT_FALSE(messages.Shown.empty());
  // The reasons form separate groups, each with its own count. The line feed is shown as "↵", so
  // that the name stays on one line of the message.
  EXPECT_EQ(messages.Shown.back().Text,
            "2 songs added!\r\r"
            "2 files left out, their names are written in another character set than UTF-8 (please rename them):\r"
            "\"" + folder + "/café.mid\"\r\"" + folder + "/Grüße/intro.mid\"\r\r"
            "1 file left out, its name holds a line break or a tab (please rename it):\r"
            "\"" + folder + "/new↵song.mid\"");
  const QStringList imported = {folder + "/ok.mid", folder + "/Ωmega.mid"};
  for (int n = 1; n <= 2; ++n) EXPECT_EQ(QString(f->SourceData[n].FileName), imported[n - 1]);
  EXPECT_TRUE(f->SourceData[3].FileName.isEmpty());

  // Into the song list, saved, read back, and each song loads from it.
  for (int n = 1; n <= 2; ++n) f->SongData[n] = f->SourceData[n];
  // The second click closes the manager, so that saving and loading work with the song list again.
  f->PMM_SonglistManagerClick();
  const QString list = folder + "/Imported.lst";
  ASSERT_TRUE(f->SaveSongList(list));
  // The entries are emptied so that what is checked below can only come from the saved list.
  for (int n = 1; n <= 2; ++n) f->SongData[n] = TSongData();
  messages.Shown.clear();
  f->LoadSongList(list, true);
  EXPECT_TRUE(messages.Shown.empty());
  f->QuickStart = false;
  f->AutoPlay = false;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(QString(f->SongData[n].FileName), imported[n - 1]);
    f->SongList->SelectRow(n);
    // Reset for each song, otherwise the second one could pass on the flag left by the first.
    f->MidiFileLoaded = false;
    EXPECT_TRUE(f->LoadSelectedSong());
    EXPECT_TRUE(f->MidiFileLoaded);
  }

  // The same in German, appended behind the first run.
  f->GermanLanguage = true;
  f->PMM_SonglistManagerClick();
  dlg->Btn_OkClick();
  EXPECT_EQ(messages.Shown.back().Text,
            "2 Songs hinzugefügt!\r\r"
            "2 Dateien ausgelassen, ihre Namen sind in einem anderen Zeichensatz als UTF-8 geschrieben (bitte "
            "umbenennen):\r"
            "\"" + folder + "/café.mid\"\r\"" + folder + "/Grüße/intro.mid\"\r\r"
            "1 Datei ausgelassen, ihr Name enthält einen Zeilenumbruch oder Tabulator (bitte umbenennen):\r"
            "\"" + folder + "/new↵song.mid\"");
  // The first run used positions 1 and 2 and moved the start number to 3, so the second song of
  // this run stands on 4.
  EXPECT_EQ(QString(f->SourceData[4].FileName), imported[1]);
}
