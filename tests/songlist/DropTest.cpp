// Dropping files onto the main window: which drags are taken, the refusals and
// their messages, the single-entry question with its undo copy, and the batch
// question for the extra list, and the entries the editor stores from them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "support/SmfWriter.h"
#include "support/SongListFixtures.h"
#include "support/FormTest.h"

using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

// Sends hand-built Qt drop and drag-enter events to the main window and judges the outcome by the
// messages shown, the undo copy, the song arrays and the editor form. A test scripts its replies
// in messages.Answers before a drop and reads messages.Shown afterwards; that list grows from drop
// to drop, so it is cleared where a later check needs only the new texts. The fixture leaves song
// 1 filled and the free row 4 selected, so a single file is offered position 4. Several usable
// files go to the extra list instead, starting at the row selected there.
class DropTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->SetSongListSize(100);
    TSongData e;
    e.FileName = QStringLiteral("/s/a.mid");
    e.SongName = QStringLiteral("A");
    f->SongData[1] = e;
    // The grid is drawn after the entry is set, so cell (1, 1) shows "A"; the batch test that
    // closes the manager relies on that text staying.
    f->ShowSongListRows();
    f->SongList->SelectRow(4);
    dir = tvp::test::NewScratchDir();
  }
  // One byte is enough for tests about names, questions and refusals. It is no readable MIDI file,
  // so tests that need the editor to load a song use MidiFiles() instead.
  QString File(const QString& name) {
    return tvp::test::WriteScratchFile(name, QByteArray("x"));
  }
  // Drops local paths through the window's own drop handler.
  bool Drop(const QStringList& paths) {
    // The event keeps only a pointer to this object, so it has to outlive the dropEvent call.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    f->dropEvent(&event);
    return event.isAccepted();
  }
  // Texts in the order shown, for comparing a whole dialogue at once. Default buttons are not
  // included and have to be read from messages.Shown.
  QStringList Texts() const {
    QStringList t;
    for (const auto& m : messages.Shown) t << m.Text;
    return t;
  }

  // Fresh for each test. It also serves as the dropped folder and as the parent of paths that must
  // not exist.
  QString dir;
};

// A path sent as plain text is not a file address, and a web address is not a local file. Both
// must pass without a message, while the window itself goes on accepting drops.
TEST_F(DropTest, DragsWithoutLocalFilesAreNotTaken) {
  QMimeData text;
  text.setText(QStringLiteral("/s/a.mid"));
  QDropEvent event(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // The flag is cleared by hand so that an accepted event could only come from the handler.
  event.ignore();
  f->dropEvent(&event);
  EXPECT_FALSE(event.isAccepted());
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/a.mid"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  f->dragEnterEvent(&enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_TRUE(messages.Shown.empty());
  EXPECT_TRUE(f->acceptDrops());
}

// The drop event itself is still accepted in the alphabetical view; the refusal shows only in the
// message and in the untouched data.
TEST_F(DropTest, SortedByNameRefusesAndChangesNothing) {
  f->PMSort_AlphabetClick();
  const QString song = File(QStringLiteral("b.mid"));
  EXPECT_TRUE(Drop({song}));
  EXPECT_EQ(Texts(), QStringList{"This function is only allowed for numerical sorted list!"});
  // Any of the three states proves that song 1 was not copied for an undo. The order matters:
  // index 1 is read only once the copy is known to be non-empty and as long as the list.
  EXPECT_TRUE(f->BackupData.empty() || f->BackupData.size() != f->SongData.size() ||
              QString(f->BackupData[1].FileName).isEmpty());
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(DropTest, OneFileRefusals) {
  const QString txt = File(QStringLiteral("notes.txt"));
  const QString folder = dir;
  const QString missing = dir + QStringLiteral("/gone.mid");
  // Dropped alone, an unusable path ends in a refusal that gives its reason. Among several paths
  // the wording differs and the remaining files are still considered.
  struct Case {
    QString path;
    QString expected;
  } cases[] = {
      {txt, QStringLiteral("File extension \".txt\" not supported!")},
      {folder, "\"" + folder + "\" is a directory!\rPlease drag'n'drop only files."},
      {missing, "\"" + missing + "\" not found!\rPlease try again."},
  };
  for (const auto& c : cases) {
    messages.Shown.clear();
    Drop({c.path});
    EXPECT_EQ(Texts(), QStringList{c.expected});
  }
  // The language is looked up when the message is built, so the same file now gets the German text
  // without a new window.
  f->GermanLanguage = true;
  messages.Shown.clear();
  Drop({txt});
  EXPECT_EQ(Texts(), QStringList{"Dateierweiterung \".txt\" wird nicht unterstützt!"});
}

// Dropped files that a list cannot name: a Latin-1 name on disk, which the
// drag's address keeps percent-encoded, and a name holding a line feed. Alone,
// each is refused with a message naming it; among others, one message names
// them all and the rest are entered as before.
TEST_F(DropTest, FilesAListCannotNameAreLeftOutWithTheirNames) {
  // Drop() cannot be used here: QUrl::fromLocalFile encodes names as UTF-8, so a lone Latin-1 byte
  // can only arrive as a raw address list, with its lines ended by CR LF.
  const auto dropAddresses = [this](const QList<QByteArray>& addresses) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), addresses.join("\r\n") + "\r\n");
    QDropEvent event(QPointF(10, 10), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    f->dropEvent(&event);
    EXPECT_TRUE(event.isAccepted());
  };
  // E9 is "é" in Latin-1 but is not valid UTF-8 before a full stop. No such file is written, so
  // this also shows that the name is judged without a "not found" message.
  const QByteArray latin1 = QUrl::fromLocalFile(dir).toEncoded() + "/caf%E9.mid";
  const QString foreign = "\"" + dir + "/café.mid\"";
  const QString lineFeed = File(QStringLiteral("new\nsong.mid"));
  // The message shows the line feed as the sign U+21B5, which keeps the name on one line.
  const QString shownLineFeed = "\"" + QString(lineFeed).replace(u'\n', QChar(0x21B5)) + "\"";
  const QString good = File(QStringLiteral("good.mid"));

  dropAddresses({latin1});
  EXPECT_EQ(Texts(), QStringList{"1 file left out, its name is written in another character set than UTF-8 (please "
                                 "rename it):\r" + foreign});
  messages.Shown.clear();
  Drop({lineFeed});
  EXPECT_EQ(Texts(), QStringList{"1 file left out, its name holds a line break or a tab (please rename it):\r" +
                                 shownLineFeed});
  EXPECT_TRUE(f->SongData[4].FileName.isEmpty());

  messages.Shown.clear();
  // Ok answers the combined notice, No the question that follows for the one file left.
  messages.Answers = {tvp::ui::mrOk, mrNo};
  // Encoding turns the line feed into %0A, so the name does not split the address list. With two
  // of three files left out, the good one is treated like a single drop, at position 004.
  dropAddresses({latin1, QUrl::fromLocalFile(lineFeed).toEncoded(), QUrl::fromLocalFile(good).toEncoded()});
  EXPECT_EQ(Texts(), (QStringList{"1 file left out, its name is written in another character set than UTF-8 (please "
                                  "rename it):\r" + foreign +
                                  "\r\r1 file left out, its name holds a line break or a tab (please rename it):\r" +
                                  shownLineFeed,
                                  "Should the song \"" + good + "\" be inserted at the position \"004\"?"}));
  f->GermanLanguage = true;
  messages.Shown.clear();
  Drop({lineFeed});
  EXPECT_EQ(Texts(), QStringList{"1 Datei ausgelassen, ihr Name enthält einen Zeilenumbruch oder Tabulator (bitte "
                                 "umbenennen):\r" + shownLineFeed});
}

// The extension is matched regardless of case. No must leave the undo disabled; Yes makes a copy
// of the list as it was, with song 1 still in it.
TEST_F(DropTest, OneUpperCaseMidiFileAsksForTheSelectedPositionAndTakesTheUndoCopy) {
  const QString song = File(QStringLiteral("Song.MID"));
  messages.Answers = {mrNo};
  Drop({song});
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Should the song \"" + song + "\" be inserted at the position \"004\"?");
  // Yes is the default here, unlike the erase question, which defaults to No.
  EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbYes);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());

  messages.Answers = {mrYes};
  Drop({song});
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Undo"))->text(), QStringLiteral("Undo - \"Edit song\""));
  EXPECT_TRUE(f->MenuItem(QStringLiteral("PMDF_Undo"))->isEnabled());
  ASSERT_EQ(f->BackupData.size(), f->SongData.size());
  EXPECT_EQ(QString(f->BackupData[1].FileName), QStringLiteral("/s/a.mid"));
}

// The folder is announced, the .doc is passed over without a word, and the single .wav left leads
// to the song list question rather than the batch question.
TEST_F(DropTest, SeveralPathsWithAFolderLeaveOneFileForTheMainList) {
  const QString song = File(QStringLiteral("c.wav"));
  const QString other = File(QStringLiteral("readme.doc"));
  // Ok closes the notice about the folder, No declines the insertion.
  messages.Answers = {tvp::ui::mrOk, mrNo};
  Drop({dir, other, song});
  const QStringList t = Texts();
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[0], "\"" + dir + "\" is a directory and will be ignored ...");
  EXPECT_EQ(t[1], "Should the song \"" + song + "\" be inserted at the position \"004\"?");
}

// The missing file is named, the unsupported one is not, and a closing message says that nothing
// remained.
TEST_F(DropTest, SeveralPathsWithoutUsableFile) {
  const QString missing = dir + QStringLiteral("/gone.mp3");
  Drop({missing, File(QStringLiteral("x.txt"))});
  EXPECT_EQ(Texts(), (QStringList{"\"" + missing + "\" not found and will be ignored ...",
                                  "... no supported file found!"}));
}

TEST_F(DropTest, TwelveFilesListTenPathsSortedInTheBatchQuestion) {
  QStringList paths;
  // Counting down from S12 to S01 makes the drop order the reverse of the expected one, so the
  // test fails if the paths are not sorted.
  for (int i = 12; i >= 1; --i) paths << File(QStringLiteral("S%1.mid").arg(i, 2, 10, QLatin1Char('0')));
  QStringList sorted = paths;
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  ASSERT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 0);
  messages.Answers = {mrNo};
  Drop(paths);
  ASSERT_EQ(messages.Shown.size(), 1u);
  QString expected = QStringLiteral("Should the following 12 songs: \r\r");
  // S01 to S10 are listed; S11 and S12 appear only in the count of 12 and behind the dots.
  for (int i = 0; i < 10; ++i) expected += "\"" + sorted[i] + "\"\r";
  // The position is the text of the selected row's number cell, so it follows whatever number
  // format the extra list shows.
  expected += QStringLiteral(" .... \r\rbe inserted starting with position \"") + f->SourceSongList->Cells(0, f->SourceSongList->Row()) +
              QStringLiteral("\"?");
  EXPECT_EQ(messages.Shown[0].Text, expected);
  // The drop opened the manager for the question and closes it after No.
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 0);

  // A manager that was open stays open after No.
  f->PMM_SonglistManagerClick();
  // With the manager already open, No must not close it: the batch closes only what it opened
  // itself.
  messages.Answers = {mrNo};
  Drop(paths);
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 1);
}

// Three MIDI files, of which the middle one the editor cannot read.
QStringList MidiFiles() {
  // A tempo track and a note track make a song the editor can load; 500000 microseconds per
  // quarter note are 120 beats per minute.
  tvp::test::TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 500000);
  smf.AddTrack().Note(0, 0, 60, 90, 100);
  const tvp::test::TBytes b = smf.Bytes();
  const QByteArray song(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  // "Alpha - Band" is split at the dash into song name and interpret. The broken file has the
  // right extension and first four bytes, so it gets past the name checks and fails only when
  // read.
  return {tvp::test::WriteScratchFile(QStringLiteral("Alpha - Band.mid"), song),
          tvp::test::WriteScratchFile(QStringLiteral("Broken.mid"), QByteArray("MThd broken")),
          tvp::test::WriteScratchFile(QStringLiteral("Gamma.mid"), song)};
}

TEST_F(DropTest, BatchEntersTheFilesIntoTheExtraListAndStopsAtItsEnd) {
  const QStringList paths = MidiFiles();
  f->SourceDataElements = 100;
  f->PMM_SonglistManagerClick();
  // Cleared so that a true value at the end could only come from the batch.
  f->SongListNotSaved = false;
  // The editor the performer has open on an entry is taken for the batch: it
  // does not stay shown with the batch's last file, where its OK would store
  // that file into the song list.
  f->EditSong(1);
  ASSERT_TRUE(EditForm->isVisible());
  // From 1 there is room for everything; from 100, the last position, only the first file fits.
  for (int start : {1, 100}) {
    SCOPED_TRACE(start);
    messages.Shown.clear();
    // Without emptying, entries from the first round could pass for results of the second.
    f->PMSF_EmptyExtraSongListClick();
    f->SourceSongList->SelectRow(start);
    messages.Answers = {mrYes};
    Drop(paths);
    const QStringList t = Texts();
    // Alpha goes to 1, Broken is skipped without a message, and Gamma follows at 2, leaving 3
    // free. The two messages are the question and the count.
    if (start == 1) {
      // The unreadable file is skipped and takes no position.
      ASSERT_EQ(t.size(), 2);
      EXPECT_EQ(t[1], QStringLiteral("2 songs added!"));
      EXPECT_EQ(QString(f->SourceData[1].FileName), paths[0]);
      EXPECT_EQ(QString(f->SourceData[1].SongName), QStringLiteral("Alpha"));
      EXPECT_EQ(QString(f->SourceData[1].Interpret), QStringLiteral("Band"));
      EXPECT_EQ(f->SourceSongList->Cells(1, 1), QStringLiteral("Alpha"));
      EXPECT_EQ(QString(f->SourceData[2].FileName), paths[2]);
      EXPECT_TRUE(f->SourceData[3].FileName.isEmpty());
    } else {
      // Alpha takes 100 and the next file would need 101, so the end of the list is reported
      // before the count of 1.
      ASSERT_EQ(t.size(), 3);
      EXPECT_EQ(t[1], QStringLiteral("Reached end of song list!\rPlease insert songs at another position\ror extend your song list."));
      EXPECT_EQ(t[2], QStringLiteral("1 songs added!"));
      EXPECT_EQ(QString(f->SourceData[100].FileName), paths[0]);
    }
  }
  // Nothing went into the song list.
  EXPECT_FALSE(EditForm->isVisible());
  EXPECT_EQ(QString(f->SongData[1].FileName), QStringLiteral("/s/a.mid"));
  EXPECT_TRUE(f->SongData[4].FileName.isEmpty());
  EXPECT_FALSE(f->SongListNotSaved);
  // The batch switches must be back in their resting state, or the next normal use of the editor
  // would behave as if a batch were running.
  EXPECT_FALSE(EditForm->RemoteControl);
  EXPECT_TRUE(EditForm->MetaRoutingAskFor);
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Managers"))->Tag, 1);
}

TEST_F(DropTest, ClosingTheManagerDuringABatchStoresNothingIntoTheSongList) {
  const QStringList paths = MidiFiles();
  f->SourceDataElements = 100;
  f->PMM_SonglistManagerClick();
  f->SourceSongList->SelectRow(1);
  f->SongListNotSaved = false;
  // The manager is closed by an event that arrives while the first file is entered.
  QTimer::singleShot(0, f, [this] {
    // The click toggles the manager, so the tag is checked first; otherwise it could open a closed
    // one.
    if (f->MenuItem(QStringLiteral("PM_Managers"))->Tag == 1) f->PMM_SonglistManagerClick();
  });
  messages.Answers = {mrYes};
  Drop(paths);
  EXPECT_EQ(QString(f->SongData[1].FileName), QStringLiteral("/s/a.mid"));
  EXPECT_EQ(f->SongList->Cells(1, 1), QStringLiteral("A"));
  EXPECT_FALSE(f->SongListNotSaved);
  // The file in progress when the manager closes is dropped altogether: it enters neither list,
  // and the count is 0.
  EXPECT_TRUE(f->SourceData[1].FileName.isEmpty());
  EXPECT_EQ(Texts().back(), QStringLiteral("0 songs added!"));
}

// Yes only fills the editor for position 4, the selected row. The song list changes with OK, which
// also redraws the row and marks the list unsaved.
TEST_F(DropTest, OneFileFillsTheEditorWhoseOkStoresTheEntry) {
  const QStringList paths = MidiFiles();
  messages.Answers = {mrYes};
  Drop({paths[0]});
  ASSERT_NE(EditForm, nullptr);
  EXPECT_TRUE(EditForm->isVisible());
  EXPECT_FALSE(EditForm->RemoteControl);
  EXPECT_EQ(EditForm->E_FileName->text(), paths[0]);
  EXPECT_EQ(EditForm->E_SongName->text(), QStringLiteral("Alpha"));
  EXPECT_EQ(EditForm->PositionInArray, 4);
  EditForm->Btn_OKClick();
  EXPECT_EQ(QString(f->SongData[4].FileName), paths[0]);
  EXPECT_EQ(f->SongList->Cells(1, 4), QStringLiteral("Alpha"));
  EXPECT_TRUE(f->SongListNotSaved);

  // A file the editor cannot read is reported and leaves the file field empty.
  messages.Shown.clear();
  messages.Answers = {mrYes};
  Drop({paths[1]});
  const QStringList t = Texts();
  // The first message is the question, the second the failure. In a batch the same file is skipped
  // silently.
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[1], "\"" + paths[1] + QStringLiteral("\" could not be loaded!"));
  EXPECT_TRUE(EditForm->E_FileName->text().isEmpty());
}

}  // namespace
