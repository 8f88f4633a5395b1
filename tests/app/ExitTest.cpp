// The functions menu's switches and what they store, the about box, and the
// exit: the question, the unsaved song list, and the layout stored at close.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "app/TVP_About.h"
#include "app/TVP_Main.h"
#include "platform/FileReplace.h"
#include "platform/ui/FileDialogs.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_Keyboard.h"
#include "support/FormTest.h"

using namespace tvp::test;
using tvp::ui::mrCancel;
using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

// Drives the form by its menu items and its close, and reads the results back from the settings.
// Questions are answered from messages.Answers in the order they come up, file dialogs from
// dialogs.Answers.
class ExitTest : public TFormTest {
 protected:
  void SetUp() override {
    // Set before the base class builds the form, and taken back after the form has gone, so that
    // no dialog of the program can open for real in between.
    previousDialogs = tvp::ui::SetFileDialogService(&dialogs);
    TFormTest::SetUp();
  }
  void TearDown() override {
    TFormTest::TearDown();
    tvp::ui::SetFileDialogService(previousDialogs);
    // The override holds references to variables of the test that set it, so it must not outlive
    // that test.
    TAboutForm::ShowModalOverride = nullptr;
  }

  TMainForm& F() { return *form; }
  bool Checked(const char* name) { return F().MenuItem(QString::fromLatin1(name))->isChecked(); }
  void Trigger(const char* name) { F().MenuItem(QString::fromLatin1(name))->trigger(); }
  // Tells whether the key is there at all. StoredBool gives false for a missing key as well, so a
  // stored false needs both checks.
  bool Stored(const char* key) { return F().KeyInUserRegistry(QString::fromLatin1(key)); }
  bool StoredBool(const char* key) { return F().ReadBoolFromUserRegistry(QString::fromLatin1(key), false); }
  // A missing key reads as -1, which differs from the sizes and widths that the tests expect.
  int StoredInt(const char* key) { return F().ReadIntFromUserRegistry(QString::fromLatin1(key), -1); }
  // A list with one entry, changed since it was saved.
  QString ChangedList() {
    // A fresh folder, so the file does not exist until the program saves it, and its existence
    // shows whether it did.
    const QString path = NewScratchDir() + QStringLiteral("/Show.lst");
    F().SongData[1].FileName = QStringLiteral("/music/Song.mid");
    F().SongData[1].SongName = QStringLiteral("Song");
    F().LoadedSongListFileName = path;
    F().SongListNotSaved = true;
    return path;
  }

  // One song recorded as the play command does, unsaved, with automatic saving.
  static void RecordPlayedSong(TMainForm& f) {
    // Leaves one unsaved song in the record with automatic saving on, so that the exit has files
    // to write.
    f.SongData[1].FileName = QStringLiteral("/music/Song.mid");
    f.SongData[1].SongName = QStringLiteral("Song");
    f.GemaList = true;
    f.GemaAutoSave = true;
    // A fixed time, because it goes into the names of the files: 17 May 2024, 21:45 becomes
    // 2024-05-17_21-45.
    f.PlayedSongsClock = [] { return QDateTime(QDate(2024, 5, 17), QTime(21, 45)).toMSecsSinceEpoch(); };
    // Raised before the song is added, in the order the play command keeps.
    ++f.PlayedSongsIndex;
    f.AddPlayedSong(1);
    f.PlayedSongsSaved = false;
  }

  tvp::ui::TRecordingFileDialogs dialogs;
  tvp::ui::TFileDialogService* previousDialogs = nullptr;
};

}  // namespace

TEST_F(ExitTest, AutoIncAndLoadAfterPlayEndsExcludeEachOtherAndStoreBoth) {
  // Set by hand, so that switching the other one on has something to switch off.
  F().LoadAfterPlayEnds = true;
  Trigger("PMFunc_AutoInc");
  EXPECT_TRUE(F().SongListAutoIncrement);
  EXPECT_FALSE(F().LoadAfterPlayEnds);
  EXPECT_TRUE(Checked("PMFunc_AutoInc"));
  EXPECT_FALSE(Checked("PMFunc_LoadAfterPlayEnds"));
  EXPECT_TRUE(StoredBool("SongListAutoIncrement"));
  // The key must be there and be false. If it were merely missing or kept its old true, both
  // switches could be on after the next start.
  EXPECT_TRUE(Stored("LoadAfterPlayEnds"));
  EXPECT_FALSE(StoredBool("LoadAfterPlayEnds"));

  Trigger("PMFunc_AutoInc");  // off again: the other stays off
  EXPECT_FALSE(F().SongListAutoIncrement);
  EXPECT_FALSE(F().LoadAfterPlayEnds);
  EXPECT_FALSE(StoredBool("SongListAutoIncrement"));

  // Load on, then AutoInc on, which puts Load off, then Load on again, which puts AutoInc off: the
  // exclusion is checked in both directions, and the last one chosen wins.
  Trigger("PMFunc_LoadAfterPlayEnds");
  Trigger("PMFunc_AutoInc");
  Trigger("PMFunc_LoadAfterPlayEnds");
  EXPECT_TRUE(F().LoadAfterPlayEnds);
  EXPECT_FALSE(F().SongListAutoIncrement);
  EXPECT_TRUE(StoredBool("LoadAfterPlayEnds"));
  EXPECT_FALSE(StoredBool("SongListAutoIncrement"));
  EXPECT_FALSE(Checked("PMFunc_AutoInc"));
}

TEST_F(ExitTest, SimpleSwitchesFlipTheirFieldAndStoreItOrNot) {
  struct Case {
    const char* item;
    // A pointer to the form's field, so one loop can read whichever switch the row names.
    bool TMainForm::*field;
    const char* key;  // nullptr: not stored
  };
  const Case cases[] = {
      {"PMFunc_AutoPlay", &TMainForm::AutoPlay, "AutoPlay"},
      {"PMFunc_QuickStart", &TMainForm::QuickStart, "QuickStart"},
      {"PMFunc_SLDoubleClickDisable", &TMainForm::SLDoubleClickDisable, "SLDoubleClickDisable"},
      {"PMFunc_LyricsOnlyFromFile", &TMainForm::LyricsOnlyFromFile, nullptr},
  };
  for (const Case& c : cases) {
    // Takes the value as it finds it, so the test does not depend on how a switch is set at the
    // start.
    const bool before = F().*c.field;
    Trigger(c.item);
    EXPECT_EQ(F().*c.field, !before) << c.item;
    EXPECT_EQ(Checked(c.item), !before) << c.item;
    if (c.key) {
      EXPECT_EQ(StoredBool(c.key), !before) << c.item;
    }
    // The second use has to lead back exactly, in the field and in the menu's mark.
    Trigger(c.item);
    EXPECT_EQ(F().*c.field, before) << c.item;
    EXPECT_EQ(Checked(c.item), before) << c.item;
  }
  // This switch was used twice above and still left no key, so it starts anew with the program.
  EXPECT_FALSE(Stored("LyricsOnlyFromFile"));
}

TEST_F(ExitTest, IgnoringTheListsRoutingIsConfirmedAndNeverStored) {
  messages.Answers = {mrNo};
  Trigger("PMFunc_IgnoreRoutingFromSonglist");
  EXPECT_FALSE(F().IgnoreRoutingFromSonglist);
  // Qt turns the mark of a checkable item before the handler runs, so after a no the program has
  // to take the mark back to match the field.
  EXPECT_FALSE(Checked("PMFunc_IgnoreRoutingFromSonglist"));
  ASSERT_EQ(messages.Shown.size(), 1u);
  // The button that a hasty Enter would press is the harmless one.
  EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbNo);
  EXPECT_EQ(messages.Shown[0].Text,
            "With this switch active the routing from the songlist will be ignored\r"
            "You need to make sure that you have properly set the default audio/midi routing!\r\r"
            "Are you sure you want to ignore the routing from songlist?");

  messages.Answers = {mrYes};
  Trigger("PMFunc_IgnoreRoutingFromSonglist");
  EXPECT_TRUE(F().IgnoreRoutingFromSonglist);
  EXPECT_TRUE(Checked("PMFunc_IgnoreRoutingFromSonglist"));

  Trigger("PMFunc_IgnoreRoutingFromSonglist");  // off: no question
  EXPECT_FALSE(F().IgnoreRoutingFromSonglist);
  // Two attempts to switch on asked twice; switching off added no third box.
  EXPECT_EQ(messages.Shown.size(), 2u);
  EXPECT_FALSE(Stored("IgnoreRoutingFromSonglist"));
}

TEST_F(ExitTest, AboutBoxShowsTheVersionAndClosesOnEnterOrEscape) {
  F().VersionRoot = QStringLiteral("2.4.1.0815");
  int shown = 0;
  // Runs in the place of the modal box, which would otherwise wait for a user. The counter below
  // shows that it was called at all, as the checks inside would otherwise be missed unnoticed.
  TAboutForm::ShowModalOverride = [&](TAboutForm& about) {
    ++shown;
    EXPECT_EQ(about.L_ProductName->text(), "Tarvo Player");
    EXPECT_TRUE(about.L_Version->text().contains("2.4.1.0815"));
    EXPECT_EQ(about.size(), QSize(400, 240));
    EXPECT_FALSE(about.Image->pixmap().isNull());  // the program's picture
    // Enter, Escape and the letter A as key codes; the letter has to leave the box open.
    for (int key : {13, 27, 65}) {
      // Shown again for each key, since the one before may have closed it.
      about.show();
      // A copy goes to the handler, so that key still holds the code for the check whatever the
      // handler does to its argument.
      int k = key;
      about.FormKeyDown(k);
      EXPECT_EQ(about.isVisible(), key == 65) << key;
    }
  };
  Trigger("MMS_About");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(F().findChild<TAboutForm*>(), nullptr);  // freed after showing
}

TEST_F(ExitTest, TheExitQuestionDecidesWhetherTheWindowCloses) {
  F().show();
  messages.Answers = {mrNo};
  // close() returns false when the window refuses to go. The layout is then not stored either, as
  // the missing key below shows.
  EXPECT_FALSE(F().close());
  EXPECT_TRUE(F().isVisible());
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Terminate Tarvo Player?");
  EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbYes);
  EXPECT_FALSE(Stored("MainFormMaximized"));

  F().GermanLanguage = true;
  messages.Answers = {mrYes};
  EXPECT_TRUE(F().close());
  EXPECT_EQ(messages.Shown.back().Text, "Tarvo Player beenden?");
  // The same key that was missing after the no: it is written when the window does close.
  EXPECT_TRUE(Stored("MainFormMaximized"));
}

TEST_F(ExitTest, AnUnsavedListIsSavedOrKeptOrDroppedOnlyWhenAsked) {
  const QString path = ChangedList();
  F().show();

  // Cancel: the program keeps running with the list as it is.
  messages.Answers = {mrYes, mrCancel};
  EXPECT_FALSE(F().close());
  EXPECT_TRUE(F().SongListNotSaved);
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_EQ(messages.Shown[1].Text,
            "The current song list has been changed but not saved.\rDo you want to save the song list before quitting?");

  // Save, but the save dialog is cancelled: still running, nothing lost.
  messages.Answers = {mrYes, mrYes};
  EXPECT_FALSE(F().close());
  EXPECT_TRUE(F().SongListNotSaved);
  EXPECT_FALSE(QFileInfo::exists(path));

  // Save into the proposed file: written, then the window closes.
  messages.Answers = {mrYes, mrYes};
  // The third attempt has a file to give, so the save goes through and the close with it.
  dialogs.Answers = {path};
  EXPECT_TRUE(F().close());
  EXPECT_FALSE(F().SongListNotSaved);
  ASSERT_FALSE(dialogs.Shown.empty());
  EXPECT_EQ(dialogs.Shown.back().FileName, path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("/music/Song.mid"));
}

TEST_F(ExitTest, AnUnsavedListIsDroppedWhenThePerformerSaysNo) {
  const QString path = ChangedList();
  F().show();
  messages.Answers = {mrYes, mrNo};
  EXPECT_TRUE(F().close());
  EXPECT_TRUE(dialogs.Shown.empty());
  EXPECT_FALSE(QFileInfo::exists(path));

  // A saved list closes after the one question.
  auto other = NewForm();
  other->show();
  messages.Shown.clear();
  messages.Answers = {mrYes};
  EXPECT_TRUE(other->close());
  EXPECT_EQ(messages.Shown.size(), 1u);
}

TEST_F(ExitTest, ClosingStoresTheLayoutOfTheWindowState) {
  F().show();
  F().SongList->SetColumnWidth(1, 123.75);
  F().move(40, 30);
  F().FormClose();
  EXPECT_EQ(StoredInt("SongListColWidth0"), static_cast<int>(F().SongList->ColumnWidth(0)));
  // The fraction is cut off, not rounded: 123.75 is stored as 123.
  EXPECT_EQ(StoredInt("SongListColWidth1"), 123);
  EXPECT_FALSE(StoredBool("MainFormMaximized"));
  // The size is that of the central widget, without the menu and the frame, while the place is
  // that of the window.
  EXPECT_EQ(StoredInt("MainFormHeight"), F().centralWidget()->height());
  EXPECT_EQ(StoredInt("MainFormWidth"), F().centralWidget()->width());
  EXPECT_EQ(StoredInt("MainFormLeft"), F().x());
  EXPECT_EQ(StoredInt("MainFormTop"), F().y());

  // Maximized or minimized: the flag, and the stored sizes stay as they were.
  for (const bool maximized : {true, false}) {
    // Numbers that the window does not have. If they are still there after the close, the program
    // did not write its own.
    F().WriteIntToUserRegistry(QStringLiteral("MainFormHeight"), 555);
    F().WriteIntToUserRegistry(QStringLiteral("MainFormLeft"), 77);
    F().setWindowState(maximized ? Qt::WindowMaximized : Qt::WindowMinimized);
    F().FormClose();
    // Minimized stores false, so the next start does not come up maximized, and still leaves size
    // and place alone.
    EXPECT_EQ(StoredBool("MainFormMaximized"), maximized);
    EXPECT_EQ(StoredInt("MainFormHeight"), 555);
    EXPECT_EQ(StoredInt("MainFormLeft"), 77);
  }
}

// Full screen (Y) hides the song list, whose last column the window then
// squeezes: quitting so stores the columns as the performer set them, as the
// list has them when it shows, and the columns come back so after Y again.
// A squeezed width that an earlier exit stored is filled out at the next start.
TEST_F(ExitTest, QuittingInFullScreenStoresTheColumnsAsTheShownListHasThem) {
  F().SongListWidth = 320;
  F().show();
  F().SetSongListShown(true);
  F().SongList->SetColumnWidth(1, 100);  // the performer widened the name
  // Lets the last column take up what the wider name column has left over.
  F().SongListResize();
  const double shown[] = {F().SongList->ColumnWidth(0), 100, F().SongList->ColumnWidth(2),
                          F().SongList->ColumnWidth(3)};
  // With 320 for the list and 100 for the name, 198 are left after the fixed 22, less the widths
  // of columns 0 and 2. This makes sure that the last column was filled before the list is hidden.
  ASSERT_EQ(shown[3], 320 - shown[0] - 100 - shown[2] - 22);
  F().TS_HideControlsClick();
  // The panel is squeezed to a width of 1 here; a close that read the columns as they now stand
  // would store the squeezed ones.
  ASSERT_EQ(F().SongsPanel->width(), 1);
  F().FormClose();
  // A stored whole number is compared with the width itself, so the widths used here have to be
  // whole as well.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(StoredInt(qPrintable(QStringLiteral("SongListColWidth%1").arg(c))), shown[c]) << c;
  F().TS_HideControlsClick();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(F().SongList->ColumnWidth(c), shown[c]) << c;

  // A squeezed width stored before: the next start fills the last column again.
  F().WriteIntToUserRegistry(QStringLiteral("SongListColWidth3"), 38);
  auto next = NewForm();
  next->SongListWidth = 320;
  next->show();
  next->SetSongListShown(true);
  next->SetupFirstSongList();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(next->SongList->ColumnWidth(c), shown[c]) << c;
}

TEST_F(ExitTest, AfterASettingsImportNothingOfTheLayoutIsStored) {
  // Set by the import in the running program. From then on the settings file belongs to the next
  // start, and the layout of this run must not overwrite parts of it.
  F().JustImportedSettings = true;
  F().FormClose();
  // Samples from the song list, the main window and the mixer, because the close stores the places
  // of these separately.
  for (const char* key : {"SongListColWidth0", "SongListColWidth3", "MainFormMaximized", "MainFormHeight",
                          "MainFormLeft", "MixerFormLeft"})
    EXPECT_FALSE(Stored(key)) << key;
}

TEST_F(ExitTest, ClosingFreesTheLoadedMidiSong) {
  F().MidiFileLoaded = true;
  F().FormClose();
  EXPECT_FALSE(F().MidiFileLoaded);
}

TEST_F(ExitTest, ClosingSavesThePlayedSongsAndStoresTheKeyboardsPlace) {
  const QString dir = NewScratchDir();
  // The list's folder is where the files go, as no folder for the played songs is set here.
  F().LoadedSongListFileName = dir + QStringLiteral("/Show.lst");
  RecordPlayedSong(F());
  F().show();
  EXPECT_FALSE(Stored("KeyboardFormLeft"));  // no keyboard window yet
  messages.Answers = {mrYes};
  EXPECT_TRUE(F().close());
  // The question about quitting and nothing else: the played songs are written without asking, and
  // the list itself is not marked as changed.
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_FALSE(Stored("KeyboardFormLeft"));
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/PlayedSongs_2024-05-17_21-45.txt")));
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/PlayedSongs_2024-05-17_21-45.lst")));

}

// The mixer is made at start-up and the keyboard at its first use; until one
// of them is shown it has no place of its own, and the stored one stays.
TEST_F(ExitTest, OnlyAWindowThatWasShownStoresItsPlace) {
  // Made but not shown, as after a start in which nobody opened them. Their positions are then
  // whatever a new window has.
  MixerForm = new TMixerForm(form.get());
  KeyboardForm = new TKeyboardForm(form.get());
  const std::pair<const char*, int> stored[] = {
      {"MixerFormLeft", 300}, {"MixerFormTop", 200}, {"KeyboardFormLeft", 310}, {"KeyboardFormTop", 210}};
  for (const auto& [key, value] : stored) F().WriteIntToUserRegistry(QString::fromLatin1(key), value);
  F().FormClose();
  // Unchanged values show that the close did not write the position of a window that was not seen.
  for (const auto& [key, value] : stored) EXPECT_EQ(StoredInt(key), value) << key;

  // Shown once and moved: those places are stored.
  F().MidiFileLoaded = true;
  F().TS_MixerClick();
  F().SongListLoaded = true;
  F().TS_KeyboardClick();
  ASSERT_TRUE(MixerForm->isVisible() && KeyboardForm->isVisible());
  MixerForm->move(120, 80);
  KeyboardForm->move(210, 120);
  F().FormClose();
  // The places now differ from the stored ones, 120 instead of 300, so the new values can only
  // come from this close.
  EXPECT_EQ(StoredInt("MixerFormLeft"), 120);
  EXPECT_EQ(StoredInt("MixerFormTop"), 80);
  EXPECT_EQ(StoredInt("KeyboardFormLeft"), 210);
  EXPECT_EQ(StoredInt("KeyboardFormTop"), 120);
}

// The report is a document the performer must file: when it cannot be written
// the exit says so, naming the file or folder, and can be called off.
TEST_F(ExitTest, APlayedSongReportThatCannotBeWrittenIsShownAndTheExitCanBeCancelled) {
  const QString dir = NewScratchDir();
  // In the second case the folder exists but the report has a path of its own into a missing
  // folder, and that path is the one named in the box. The third has neither folder nor list to go
  // by.
  struct Case {
    const char* what;
    QString folder;
    QString reportName;
    QString said;
  };
  const Case cases[] = {
      {"folder missing", dir + QStringLiteral("/gone"), QString(),
       QStringLiteral("The folder \"%1/gone\" does not exist.").arg(dir)},
      {"file cannot be written", dir, dir + QStringLiteral("/gone/Gig.txt"),
       QStringLiteral("The file could not be saved: \"%1/gone/Gig.txt\"").arg(dir)},
      {"no folder and no list", QString(), QString(), QStringLiteral("No folder is set for the played songs.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new form for each case, since the one before ends closed.
    auto g = NewForm();
    RecordPlayedSong(*g);
    g->GemaDirectory = c.folder;
    g->GemaFileName = c.reportName;
    g->show();
    messages.Shown.clear();
    // Yes to quitting, then no to quitting without the files.
    messages.Answers = {mrYes, mrNo};
    EXPECT_FALSE(g->close());
    EXPECT_TRUE(g->isVisible());
    ASSERT_EQ(messages.Shown.size(), 2u);
    const QString& text = messages.Shown[1].Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("The played songs were not saved.\r"))) << text.toStdString();
    EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\rQuit anyway?"))) << text.toStdString();
    // No is the default here, other than in the first question, because a yes loses the record.
    EXPECT_EQ(messages.Shown[1].DefaultButton, tvp::ui::mbNo);
    // Still unsaved, so the next close tries again and asks again.
    EXPECT_FALSE(g->PlayedSongsSaved);

    // The cause is still there, so the same two boxes come up; this time the second yes lets the
    // program go without the files.
    messages.Answers = {mrYes, mrYes};
    EXPECT_TRUE(g->close());
  }
}

// A full disk that takes one of the two files: the box names the file that
// failed, and the next exit writes only that one, so that nothing is written
// twice.
TEST_F(ExitTest, AnExitThatSavedOneFileWritesOnlyTheOtherTheNextTime) {
  struct Case {
    const char* failing;
    bool german;
    QString said;
  };
  const Case cases[] = {
      {".lst", false, QStringLiteral("The report of the played songs was saved, the list of the played songs was not.\r")},
      {".txt", true, QStringLiteral("Die Liste der gespielten Songs wurde gespeichert, der Bericht der gespielten Songs nicht.\r")},
  };
  // Clears the hook when the test is left in whatever way, including a failed ASSERT. The hook
  // belongs to the whole process and refers to variables of the loop.
  struct TResetHook {
    ~TResetHook() { tvp::files::SetBeforeReplaceHook(nullptr); }
  } resetHook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    const QString dir = NewScratchDir();
    auto g = NewForm();
    g->GermanLanguage = c.german;
    RecordPlayedSong(*g);
    g->GemaDirectory = dir;
    // The German program names its files differently, so the stem depends on the language of the
    // case.
    const QString stem = dir + (c.german ? QStringLiteral("/GEMA_2024-05-17_21-45") : QStringLiteral("/PlayedSongs_2024-05-17_21-45"));
    const QString failing = stem + QString::fromLatin1(c.failing);
    // The hook reads this by reference, so setting it to false later frees the disk without a new
    // hook.
    bool full = true;
    // Returning false makes the replacing of that one file fail, while the other file goes
    // through.
    tvp::files::SetBeforeReplaceHook(
        [&](const QString&, const QString& target) { return !(full && target == failing); });
    g->show();
    messages.Shown.clear();
    messages.Answers = {mrYes, mrNo};
    EXPECT_FALSE(g->close());
    ASSERT_EQ(messages.Shown.size(), 2u);
    const QString& text = messages.Shown[1].Text;
    EXPECT_TRUE(text.startsWith(c.said)) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1Char('"') + failing + QLatin1Char('"'))) << text.toStdString();
    // One file of the two is not enough: the record counts as unsaved until both are written.
    EXPECT_FALSE(g->PlayedSongsSaved);

    full = false;
    // One answer is enough, since with room on the disk no second box comes up.
    messages.Answers = {mrYes};
    EXPECT_TRUE(g->close());
    EXPECT_TRUE(g->PlayedSongsSaved);
    const QStringList written = QDir(dir).entryList({QStringLiteral("*.txt"), QStringLiteral("*.lst")}, QDir::Files);
    const QString name = QFileInfo(stem).fileName();
    // Sorted by name, the .lst comes before the .txt. Exactly these two prove that the second
    // close added the missing file and made no further copy of the first.
    EXPECT_EQ(written.join(QLatin1Char(' ')), name + ".lst " + name + ".txt");
  }
}
