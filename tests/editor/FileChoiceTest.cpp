// The song-entry editor's file button: one file, a placeholder, the dialog's
// check, the folder of the entry's file, and several files inserted into the
// song list.
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>

#include "editor/EditorFixture.h"
#include "platform/ui/FileDialogs.h"
#include "support/TagBytes.h"

using namespace tvp::test;
using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

// Receives the URLs that the program asks the desktop to open.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Opened;
 public slots:
  // QDesktopServices calls this slot by the name given as text to setUrlHandler, so renaming it
  // breaks the test at run time and not at compile time. Q_OBJECT and the moc include at the end
  // of the file are needed for that lookup.
  void Open(const QUrl& url) { Opened << url; }
};

class FileChoiceTest : public TEditorFileTest {
 protected:
  void SetUp() override {
    TEditorFileTest::SetUp();
    f->MidiRouteElements = 2;
    // The message about a file that is already linked quotes this text as the entry's position.
    E().PositionString = QStringLiteral("005");
  }
  QString Mp3WithTitle(const QString& name) {
    // The title differs from each file name used with it, so finding "Tag Title" in the editor
    // proves that the tag was read. The 200 zero bytes only give the file a body after the tag.
    return WriteFile(name, ID3v2Tag(ID3v2Frame("TIT2", ID3v2Latin1("Tag Title"))) + QByteArray(200, '\0'));
  }
  QString Midi(const QString& name) {
    TSmfFile smf(1, 480);
    smf.AddTrack().Tempo(0, 500000);
    // Tempo and note sit in separate tracks, as format 1 allows, which makes the result a small
    // but loadable song.
    smf.AddTrack().Note(0, 0, 60, 90, 100);
    return WriteSmf(name, smf);
  }
  // Messages pile up in the order shown until a test clears them. Comparing the whole list
  // therefore also proves that no other message came up before.
  QStringList Texts() {
    QStringList t;
    for (const auto& m : messages.Shown) t << m.Text;
    return t;
  }
};

TEST_F(FileChoiceTest, OneFileIsAnalysedWithOrWithoutItsTags) {
  const QString mp3 = Mp3WithTitle(QStringLiteral("a.mp3"));
  // A leftover value, planted so that the check below can tell that choosing a file cleared it.
  E().MixLevels = QStringLiteral("old levels");
  dialogs.FileLists = {{mp3}};
  Press();
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_TRUE(dialogs.Shown[0].Multiple);
  EXPECT_TRUE(dialogs.Shown[0].FileName.isEmpty());  // no file yet: no start folder
  EXPECT_EQ(E().E_FileName->text(), mp3);
  EXPECT_EQ(E().E_SongName->text(), QStringLiteral("Tag Title"));
  EXPECT_TRUE(E().MixLevels.isEmpty());
  EXPECT_TRUE(E().LoadedFileIsAudio);

  // With Ctrl held the tags leave the name fields alone.
  const QString other = Mp3WithTitle(QStringLiteral("b.mp3"));
  // Emptied first, because the title left by a.mp3 equals the one in b.mp3 and would hide whether
  // the tag was read again.
  E().E_SongName->clear();
  dialogs.FileLists = {{other}};
  Press(Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(dialogs.Shown.back().FileName, mp3);  // starts at the entry's file
  EXPECT_EQ(E().E_FileName->text(), other);
  EXPECT_TRUE(E().E_SongName->text().isEmpty());

  // The same file again: said so, nothing changes.
  E().E_SongName->setText(QStringLiteral("kept"));
  dialogs.FileLists = {{other}};
  Press(Qt::MiddleButton);
  // The position in the text comes from PositionString, set in SetUp. As the full list is
  // compared, the two choices before are shown to have raised no message.
  EXPECT_EQ(Texts(), QStringList{"The file \"" + other + "\"\ris already linked with position 005\rPlease select another file."});
  EXPECT_EQ(E().E_FileName->text(), other);
  EXPECT_EQ(E().E_SongName->text(), QStringLiteral("kept"));

  // Cancel changes nothing.
  Press();
  // No new list was queued before this press, which stands for a dialog that was cancelled.
  EXPECT_EQ(E().E_FileName->text(), other);
}

TEST_F(FileChoiceTest, APlaceholderAndAFileThatCannotBeLoaded) {
  E().E_SongName->setText(QStringLiteral("Name"));
  E().MixLevels = QStringLiteral("levels");
  // The dialog hands back a full path, but the editor keeps only the bare "-" as the file name.
  dialogs.FileLists = {{dir + QStringLiteral("/-")}};
  Press();
  EXPECT_EQ(E().E_FileName->text(), QStringLiteral("-"));
  EXPECT_TRUE(E().E_SongName->text().isEmpty());
  EXPECT_FALSE(E().E_Tempo->isVisibleTo(&E()));
  EXPECT_FALSE(E().E_Transpose->isVisibleTo(&E()));
  EXPECT_FALSE(E().RB_IT[1]->isVisibleTo(&E()));
  EXPECT_FALSE(E().TabShown(TEditForm::TI_MidiRouting));
  EXPECT_TRUE(E().MixLevels.isEmpty());
  // OK then asks for a name.
  E().RemoteControl = false;
  // The entry was not opened from the list here, so the test itself sets which entry the OK button
  // works on.
  E().PositionInArray = E().PositionInGrid = 5;
  E().Btn_OKClick();
  // Choosing the placeholder emptied the song name, and OK refuses an entry without one.
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("Please enter the showed name!")});

  messages.Shown.clear();
  // Forty letters have the right extension but no MIDI header, so the choice passes the existence
  // check and fails only on loading.
  const QString bad = WriteFile(QStringLiteral("Bad.mid"), QByteArray(40, 'x'));
  dialogs.FileLists = {{bad}};
  Press();
  EXPECT_EQ(Texts(), QStringList{"\"" + bad + "\" could not be loaded!"});
  // The name is emptied and does not fall back to the "-" chosen before.
  EXPECT_TRUE(E().E_FileName->text().isEmpty());
  EXPECT_FALSE(E().TabShown(TEditForm::TI_MidiRouting));
  EXPECT_FALSE(E().TabShown(TEditForm::TI_Display));
}

TEST_F(FileChoiceTest, TheDialogClosesOnlyWithAnExistingFileOrAPlaceholder) {
  const QString song = Midi(QStringLiteral("Song.mid"));
  EXPECT_TRUE(E().OpenDialogCanClose({dir + QStringLiteral("/-")}));
  // With two names the check passes although the second one names no file.
  EXPECT_TRUE(E().OpenDialogCanClose({song, dir + QStringLiteral("/gone.mid")}));
  EXPECT_TRUE(messages.Shown.empty());
  // A name that is no file keeps the dialog open; the user chooses again.
  dialogs.FileLists = {{dir + QStringLiteral("/gone.mid")}, {song}};
  // One press uses up both lists: the first is refused with a message, the second is accepted. A
  // single message in the list shows that the second round raised none.
  Press();
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("File not found!")});
  EXPECT_EQ(E().E_FileName->text(), song);
  EXPECT_TRUE(E().MidiFileLoaded);
}

TEST_F(FileChoiceTest, TheRightButtonOpensTheFolderOfTheEntrysFile) {
  TUrlCatcher catcher;
  // The handler takes over file URLs for the whole process, so no file manager is started by the
  // test.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  const QString song = Midi(QStringLiteral("Song.mid"));
  E().E_FileName->setText(song);
  Press(Qt::RightButton);
  // Removed before the assertions, because a failing ASSERT leaves the test at once and the
  // handler would then still point at the destroyed local catcher.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.Opened.size(), 1);
  EXPECT_EQ(catcher.Opened[0], QUrl::fromLocalFile(dir));
  EXPECT_TRUE(dialogs.Shown.empty());
  // Without an existing file the right button chooses a file like the others.
  E().E_FileName->setText(dir + QStringLiteral("/gone.mid"));
  Press(Qt::RightButton);
  // The first right click showed no dialog, so the one counted here belongs to the second click.
  EXPECT_EQ(dialogs.Shown.size(), 1u);
}

class FileInsertTest : public FileChoiceTest {
 protected:
  // The row selected before the press is where the insert starts. The files arrive as the result
  // of a single dialog.
  void Choose(const QStringList& files, int row) {
    f->SongList->SelectRow(row);
    dialogs.FileLists = {files};
    Press();
  }
};

TEST_F(FileInsertTest, SupportedFilesAreInsertedFromTheSelectedRow) {
  const QString b = Midi(QStringLiteral("B - Band.mid"));
  const QString a = WriteFile(QStringLiteral("A.wav"), QByteArray(100, '\0'));
  const QString t = WriteFile(QStringLiteral("Notes.txt"), "x");
  // This must not leak from the editor into the inserted entries; entry 8 is checked for it below.
  E().MixLevels = QStringLiteral("levels of the entry edited before");
  f->SongData[7].Played = true;
  messages.Answers = {mrYes};
  // The order is deliberately mixed, with an unsupported file in the middle. The question then
  // names A before B and counts 2, so the files are filtered and sorted before the user is asked.
  Choose({b, t, a}, 7);
  const QStringList texts = Texts();
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], "Should the following 2 songs: \r\r\"" + a + "\"\r\"" + b +
                          "\"\r\rbe inserted starting with position \"007\"?");
  EXPECT_EQ(texts[1], QStringLiteral("2 songs added!"));
  EXPECT_EQ(QString(f->SongData[7].FileName), a);
  EXPECT_TRUE(f->SongData[7].Played);  // kept by the store
  EXPECT_EQ(QString(f->SongData[8].FileName), b);
  // The file name "B - Band.mid" is split at the dash into the song name "B" and the performer
  // "Band".
  EXPECT_EQ(QString(f->SongData[8].SongName), QStringLiteral("B"));
  EXPECT_EQ(QString(f->SongData[8].Interpret), QStringLiteral("Band"));
  EXPECT_TRUE(f->SongData[8].MixLevels.isEmpty());
  EXPECT_TRUE(f->SongData[9].FileName.isEmpty());
  EXPECT_EQ(f->SongList->Cells(1, 8), QStringLiteral("B"));
  // One undo step takes the whole insert back.
  EXPECT_EQ(f->MenuItem(QStringLiteral("PM_Undo"))->text(), QStringLiteral("Undo - \"Edit song\""));
  // The backup holds the state before the insert, when entry 7 had no file.
  EXPECT_TRUE(f->BackupData[7].FileName.isEmpty());
  // The insert works through the editor form, which must end hidden and out of remote control.
  EXPECT_FALSE(E().RemoteControl);
  EXPECT_FALSE(E().isVisible());
}

TEST_F(FileInsertTest, TheQuestionListsThirtyNamesAndNoStopsIt) {
  QStringList files;
  // Two digits make name order equal number order: S02 comes before S10, while an unpadded S2
  // would come after it. The files list can thus serve directly as the expected order.
  for (int i = 1; i <= 35; ++i) files << dir + QStringLiteral("/S%1.mid").arg(i, 2, 10, QLatin1Char('0'));
  // One byte is enough, since the No answer ends the insert before a file is loaded.
  for (const QString& file : files) WriteFile(QFileInfo(file).fileName(), "x");
  messages.Answers = {mrNo};
  f->GermanLanguage = true;
  Choose(files, 3);
  ASSERT_EQ(messages.Shown.size(), 1u);
  QString expected = QStringLiteral("Sollen folgende 35 Songs: \r\r");
  for (int i = 0; i < 30; ++i) expected += "\"" + files[i] + "\"\r";
  // After thirty names the dots stand for the remaining five, while the count at the top still
  // says 35.
  expected += QStringLiteral(" .... \r\rab der Position \"003\" eingefügt werden?");
  EXPECT_EQ(messages.Shown[0].Text, expected);
  EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbYes);
  EXPECT_TRUE(f->SongData[3].FileName.isEmpty());
  // Without a stored entry there is no undo step either.
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());

  // Nothing usable among several files.
  messages.Shown.clear();
  Choose({WriteFile(QStringLiteral("a.txt"), "x"), WriteFile(QStringLiteral("b.jpg"), "x")}, 3);
  // The text is German because GermanLanguage is still set. It is the only message, so no question
  // was asked first.
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("... keine brauchbare Dateien gefunden!")});
}

// A file whose name holds a line feed would be stored with a blank in its
// place and name no file after the list is read back: chosen alone it is not
// taken, chosen among others it is named and the others are inserted.
TEST_F(FileInsertTest, AFileNameWithALineBreakIsNotTaken) {
  // This needs a file system that accepts a line feed in a name; Windows does not.
  const QString odd = Midi(QStringLiteral("new\nsong.mid"));
  const QString good = Midi(QStringLiteral("good.mid"));
  // The message shows the line feed as a visible arrow sign, so the name stays on one line.
  const QString leftOut = "1 file left out, its name holds a line break or a tab (please rename it):\r\"" +
                          QString(odd).replace(u'\n', QChar(0x21B5)) + "\"";
  dialogs.FileLists = {{odd}};
  Press();
  EXPECT_EQ(Texts(), QStringList{leftOut});
  EXPECT_TRUE(E().E_FileName->text().isEmpty());

  messages.Shown.clear();
  // Two boxes wait for an answer, in this order: the notice about the file left out, then the
  // question about the insert.
  messages.Answers = {tvp::ui::mrOk, mrYes};
  Choose({odd, good, Midi(QStringLiteral("other.mid"))}, 3);
  const QStringList texts = Texts();
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0], leftOut);
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Should the following 2 songs: ")));
  EXPECT_EQ(texts[2], QStringLiteral("2 songs added!"));
  EXPECT_EQ(QString(f->SongData[3].FileName), good);
  // The two good files take entries 3 and 4. The one left out uses up no entry.
  EXPECT_TRUE(f->SongData[5].FileName.isEmpty());
}

TEST_F(FileInsertTest, TheEndOfTheListStopsTheInsert) {
  QStringList files;
  for (int i = 1; i <= 10; ++i) files << Midi(QStringLiteral("S%1.mid").arg(i, 2, 10, QLatin1Char('0')));
  messages.Answers = {mrYes};
  Choose(files, 95);
  // Entries 95 to 100 give room for six of the ten files.
  EXPECT_EQ(Texts().back(), QStringLiteral("End of song list reached, therefor only 6 songs were added!"));
  for (int p = 95; p <= 100; ++p) EXPECT_EQ(QString(f->SongData[p].FileName), files[p - 95]) << p;
  // The list is not enlarged for the other four: 100 entries plus slot 0 remain.
  EXPECT_EQ(f->SongData.size(), 101u);
}

TEST_F(FileInsertTest, TheSongListGetsTheFilesAlsoWhileTheManagerIsOpen) {
  f->SourceDataElements = 100;
  f->PMM_SonglistManagerClick();
  f->PMSF_EmptyExtraSongListClick();
  ASSERT_TRUE(f->SourceSongList->isVisibleTo(f));
  const QString a = Midi(QStringLiteral("A - Band.mid"));
  const QString b = Midi(QStringLiteral("B - Band.mid"));
  messages.Answers = {mrYes};
  Choose({a, b}, 4);
  EXPECT_EQ(Texts().back(), QStringLiteral("2 songs added!"));
  EXPECT_EQ(QString(f->SongData[4].FileName), a);
  EXPECT_EQ(QString(f->SongData[5].FileName), b);
  EXPECT_EQ(f->SongList->Cells(1, 5), QStringLiteral("B"));
  // With the manager open a second list is on screen; its entries at the same numbers must stay
  // empty.
  EXPECT_TRUE(f->SourceData[4].FileName.isEmpty());
  EXPECT_TRUE(f->SourceData[5].FileName.isEmpty());
}

TEST_F(FileInsertTest, AFileThatFailsIsSkippedAndTheNextTakesItsPlace) {
  // The bad file sorts before the good one, so it is tried first on entry 10.
  const QString bad = WriteFile(QStringLiteral("A.mid"), QByteArray(40, 'x'));
  const QString good = Midi(QStringLiteral("B.mid"));
  messages.Answers = {mrYes};
  Choose({bad, good}, 10);
  EXPECT_EQ(Texts().back(), QStringLiteral("1 songs added!"));
  // The entry number moves on only after a file was stored, so B.mid gets 10 and 11 stays free.
  EXPECT_EQ(QString(f->SongData[10].FileName), good);
  EXPECT_TRUE(f->SongData[11].FileName.isEmpty());

  // In a sorted view rows are no entry numbers: the insert is refused.
  messages.Shown.clear();
  f->SortByNumber = false;
  Choose({bad, good}, 10);
  // The refusal is the only message, so it comes before the question and before any file is
  // loaded.
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("This function is only allowed for numerical sorted list!")});
}

TEST_F(FileInsertTest, AnEntryOpenedAfterAnInsertShowsItsRoutingTab) {
  // A new list, the editor opened on its empty first entry, two MIDI files
  // inserted from there; then the second entry is opened.
  f->MidiRouteElements = 2;
  messages.Answers = {mrYes};
  f->PM_NewSongListClick();
  f->SongList->SelectRow(1);
  f->PM_EditSongClick();
  ASSERT_TRUE(E().isVisible());
  EXPECT_FALSE(E().TabShown(TEditForm::TI_MidiRouting));
  const QString a = Midi(QStringLiteral("A.mid"));
  const QString b = Midi(QStringLiteral("B.mid"));
  messages.Answers = {mrYes};
  dialogs.FileLists = {{a, b}};
  // Pressed directly and not through Choose, which would select a row: the insert has to start
  // from the entry the editor was opened on.
  Press();
  EXPECT_EQ(Texts().back(), QStringLiteral("2 songs added!"));
  f->SongList->SelectRow(2);
  f->PM_EditSongClick();
  ASSERT_TRUE(E().isVisible());
  EXPECT_TRUE(E().MidiFileLoaded);
  EXPECT_TRUE(E().TabShown(TEditForm::TI_MidiRouting));
  // The tab has room on the bar, beside the song-data tab.
  const QRect data = E().TabControl->tabRect(TEditForm::TI_SongData);
  const QRect routing = E().TabControl->tabRect(TEditForm::TI_MidiRouting);
  // Qt returns a null rectangle for a hidden tab, so a width above 0 shows that the tab was really
  // laid out.
  EXPECT_GT(routing.width(), 0);
  // QRect::right() is the last pixel inside the rectangle, so a neighbouring tab normally starts
  // one pixel after it.
  EXPECT_GE(routing.left(), data.right());
}

}  // namespace

#include "FileChoiceTest.moc"
