// The staged start-up and the window's start state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "app/TVP_Status.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_Patches.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "platform/ui/QtTexts.h"
#include "support/QtBoxes.h"
#include "support/TestEnv.h"

namespace {

// The tests drive the staged start by hand: each SetupTimer->Fire() runs one stage at once,
// without waiting for real time, and SetupTimer->Tag holds the number of the stage that comes
// next. Tests that fire nothing look at the state the constructor leaves.
class StartupTest : public tvp::test::TAppTest {
 protected:
  // Expected captions are English, so the machine's own language must not matter. A Lang value in
  // a test's settings still takes precedence over this name.
  void SetUp() override {
    TAppTest::SetUp();
    SetSystemLanguageNameForTests([] { return QStringLiteral("english"); });
  }
  // The form has to go first. Left to the fixture's destructor it would outlive this function, and
  // so be destroyed only after the base class had torn down its environment.
  void TearDown() override {
    form.reset();
    SetSystemLanguageNameForTests(nullptr);
    TAppTest::TearDown();
  }
  // An empty `ini` writes nothing, so a file from an earlier Start in the same test would still
  // apply. The file closes at the end of the inner block, before the form reads it. A failed
  // ASSERT leaves only this function, with `form` not set anew.
  void Start(const QString& ini = QString()) {
    if (!ini.isEmpty()) {
      QFile f(settingsPath);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(("[General]\n" + ini + "\n").toUtf8());
    }
    // The new form is built before the assignment destroys an old one. Tests that start more than
    // once therefore reset `form` first, so that two main forms never exist side by side.
    form = std::make_unique<TMainForm>();
    // Needed before the first tick, since stage 0 shows the status window and stage 1 hides it. It
    // is built on the form, so every new form gets a new one.
    StatusForm = new TStatusForm(form.get());
  }
  std::unique_ptr<TMainForm> form;
};

TEST_F(StartupTest, StagesRunInOrderOneTickEach) {
  Start();
  // The creation opened nothing and created no other window.
  EXPECT_EQ(AudioPlayer, nullptr);
  EXPECT_FALSE(form->SettingsInitialized);

  form->SetupTimer->Fire();  // stage 0: placement
  EXPECT_EQ(form->SetupTimer->Tag, 1);
  EXPECT_TRUE(StatusForm->isVisible());
  // Nothing stored: the designed window, shrunk to the desktop and centred on it.
  const QRect desk = QGuiApplication::primaryScreen()->geometry();
  EXPECT_LE(form->width(), desk.width());
  EXPECT_LE(form->height(), desk.height());
  // Centres are whole pixels and the frame may be uneven, so a difference of 2 is allowed.
  EXPECT_NEAR(form->frameGeometry().center().x(), desk.center().x(), 2);

  form->SetupTimer->Fire();  // stage 1: windows and devices
  EXPECT_EQ(form->SetupTimer->Tag, 2);
  // The globals have different pointer types; the spelled-out list type converts them to their
  // common base so that one loop can check them all.
  for (QObject* w : std::initializer_list<QObject*>{AudioPlayer, MidiPlayer, MixerForm, EditForm,
                                                    OptionsForm, PatchesForm})
    EXPECT_NE(w, nullptr);
  EXPECT_TRUE(form->AudioSetupFinished);
  EXPECT_TRUE(form->MidiSetupFinished);
  EXPECT_FALSE(StatusForm->isVisible());  // the audio set-up hides it at its end

  form->SetupTimer->Fire();  // stage 2: first song list (none configured)
  EXPECT_EQ(form->SetupTimer->Tag, 3);
  EXPECT_EQ(form->SongList->RowCount(), 501);
  // Numbers are padded to the digits of the list size: 500 has three, so entry 1 reads "001". Row
  // 0 is no entry, which is why the selection starts at row 1.
  EXPECT_EQ(form->SongList->Cells(0, 1), "001");
  EXPECT_EQ(form->SongList->Cells(0, 500), "500");
  EXPECT_EQ(form->SongList->Row(), 1);

  form->SetupTimer->Fire();  // stage 3: mixer wiring and end
  EXPECT_FALSE(form->SetupTimer->Enabled());
  EXPECT_TRUE(form->SettingsInitialized);
  EXPECT_TRUE(form->FocusTimer->Enabled());
  EXPECT_TRUE(MixerForm->isVisible());
  // The mixer is visible at this point but its panel is fully transparent. Its own SetupTimer,
  // fired next, hides the window again.
  EXPECT_EQ(MixerForm->Panel_Left->Opacity(), 0.0);
  MixerForm->SetupTimer->Fire();
  EXPECT_FALSE(MixerForm->isVisible());
}

// The function menu's maximize item names what it does from the start state
// placement gives the window, in each language.
TEST_F(StartupTest, MaximizeItemNamesTheStartState) {
  // The trailing line break lets each row append its MainFormMaximized line.
  const QString place = "MainFormHeight=600\nMainFormWidth=800\nMainFormLeft=10\nMainFormTop=10\n";
  const struct {
    const char* placement;
    QString ini;
    const char* english;
    const char* german;
  } cases[] = {
      {"nothing stored", "", "Maximize Tarvo Player", "Tarvo Player Vollbild ein/aus"},
      {"stored restored", place + "MainFormMaximized=0", "Maximize Tarvo Player", "Tarvo Player maximieren"},
      {"stored maximized", place + "MainFormMaximized=1", "Restore down Tarvo Player", "Tarvo Player verkleinern"},
  };
  for (const auto& c : cases)
    for (const bool german : {false, true}) {
      // The Lang line comes first in every row, so even "nothing stored" passes a non-empty text
      // and Start rewrites the file. Otherwise the placement of an earlier pass would remain.
      Start((german ? "Lang=de\n" : "Lang=en\n") + c.ini);
      form->SetupTimer->Fire();  // stage 0: placement
      EXPECT_EQ(form->MenuItem("PMFunc_Maximize")->text().toStdString(), german ? c.german : c.english)
          << c.placement << (german ? ", German" : ", English");
      form.reset();
    }
}

// A stored height taller than the screen, as a window saved on a bigger
// monitor leaves it: the window opens as high as the screen's work area, its
// menu bar and frame included, so that the bottom row of keys shows whole.
TEST_F(StartupTest, AStoredHeightTallerThanTheScreenOpensAWindowThatFitsIt) {
  Start("MainFormHeight=3000\nMainFormWidth=800\nMainFormLeft=0\nMainFormTop=0\nMainFormMaximized=0");
  form->show();
  form->SetupTimer->Fire();  // stage 0: placement
  // Lets pending resize and layout events arrive, so that the heights below are the final ones.
  QCoreApplication::processEvents();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(form->frameGeometry().height(), area.height());
  EXPECT_TRUE(area.contains(form->frameGeometry()));
  EXPECT_GT(form->menuBar()->height(), 0);
  // The central widget gets what the menu bar and the frame leave over. With a work area of 600, a
  // menu bar of 20 and a frame of 24 in all, that would be 600 - 20 - 24 = 556.
  EXPECT_EQ(form->centralWidget()->height(),
            area.height() - form->menuBar()->height() - (form->frameGeometry().height() - form->height()));
}

TEST_F(StartupTest, TickDuringARunningStageDoesNothing) {
  Start();
  // 99 matches no stage, so the tick must neither run one nor change the Tag, and it must leave
  // the timer on for later ticks.
  form->SetupTimer->Tag = 99;
  form->SetupTimer->Fire();
  EXPECT_EQ(form->SetupTimer->Tag, 99);
  EXPECT_EQ(AudioPlayer, nullptr);
  EXPECT_TRUE(form->SetupTimer->Enabled());
}

TEST_F(StartupTest, ListSizeSetsNumberWidth) {
  Start("MaxEntries=1000");
  // Stages 0 to 2; the third tick fills the list. A size of 1000 has four digits, hence "0001".
  for (int i = 0; i < 3; ++i) form->SetupTimer->Fire();
  EXPECT_EQ(form->SongList->Cells(0, 1), "0001");
  EXPECT_EQ(form->SongList->RowCount(), 1001);
}

TEST_F(StartupTest, MenusAreRegroupedAndCaptioned) {
  Start("GEMAList=0\nSoloBassNDrums=1");
  EXPECT_FALSE(form->MenuItem("MM_System")->isVisible());
  // Compares the menu's actions by identity, so an item counts only if that very object is in the
  // menu, not one with the same caption.
  const auto inMenu = [&](const char* item, const char* menu) {
    return form->MenuItem(menu)->menu()->actions().contains(form->MenuItem(item));
  };
  EXPECT_TRUE(inMenu("MMS_About", "MM_Help"));
  EXPECT_TRUE(inMenu("MMS_Quit", "MM_File"));
  EXPECT_TRUE(inMenu("MMS_ReloadAudioMidiDrivers", "MM_Settings"));
  // The item was moved, not added a second time.
  EXPECT_FALSE(inMenu("MMS_About", "MM_System"));
  EXPECT_FALSE(form->MenuItem("MMF_LoadPlayed")->isVisible());
  EXPECT_EQ(form->MenuItem("MMS_About")->text(), "About Tarvo Player");
  EXPECT_EQ(form->TS_BassNDrums->text(), "Bass\nDrums");
  EXPECT_EQ(form->TS_HideControls->text(), "Full\nscreen");
  // Control names are the ones code and tests look for.
  EXPECT_NE(form->findChild<TButton*>("TS_Play"), nullptr);
  EXPECT_NE(form->findChild<TGrid*>("SongList"), nullptr);
  EXPECT_NE(form->findChild<TMenuItem*>("PM_Undo"), nullptr);
}

TEST_F(StartupTest, PresetListItemsFollowTheFiles) {
  const QString dir = tvp::test::NewScratchDir();
  const QString second = dir + "/Second list.lst";
  // Creates an empty file; it must exist before Start, as the items are checked right after
  // construction. first.lst is deliberately not created.
  QFile(second).open(QIODevice::WriteOnly);
  Start(QString("SongList1FileName=%1/first.lst\nSongList2FileName=%2").arg(dir, second));
  // Item 1 shows although its file is missing, because the second preset exists. In the next test,
  // where only a missing first preset is stored, item 1 and the separator stay hidden.
  EXPECT_TRUE(form->MenuItem("PM_LoadSongList1")->isVisible());
  EXPECT_TRUE(form->MenuItem("PM_LoadSongList2")->isVisible());
  EXPECT_FALSE(form->MenuItem("PM_LoadSongList3")->isVisible());
  EXPECT_EQ(form->MenuItem("PM_LoadSongList2")->text(), "Load \"Second list.lst\"");
}

TEST_F(StartupTest, OnlyFirstPresetShowsNoPresetItems) {
  Start("SongList1FileName=/nonexistent/first.lst");
  EXPECT_FALSE(form->MenuItem("PM_LoadSongList1")->isVisible());
  EXPECT_FALSE(form->MenuItem("PM_LoadSongList2")->isVisible());
  EXPECT_FALSE(form->MenuItem("PM_SepF1")->isVisible());
}

TEST_F(StartupTest, WindowDoesNotShrinkBelowItsSmallestClientArea) {
  Start();
  form->resize(300, 200);
  EXPECT_GE(form->width(), 460);
  EXPECT_GE(form->height(), 460);
}

TEST_F(StartupTest, ControlPanelStartsHiddenOrShown) {
  Start("ShowControlsOnStart=0");
  EXPECT_TRUE(form->HideControlsMode);
  // Hidden controls still leave a strip of 14 pixels, not a height of 0.
  EXPECT_EQ(form->Panel_Bottom->height(), 14);
  EXPECT_EQ(form->MenuItem("PM_ShowControls")->text(), "Show controls");
}

TEST_F(StartupTest, QuestionBoxesHaveTheButtonsOfTheLanguage) {
  ASSERT_TRUE(QFileInfo::exists(tvp::ui::QtGermanCatalogue()))
      << "Qt's German texts are missing: install the package qt6-translations-l10n ("
      << tvp::ui::QtGermanCatalogue().toStdString() << ")";
  // Both lists are in alphabetical order because the captions found are sorted before they are
  // compared; the order of buttons in a box depends on the platform's style.
  const QStringList german = {"Abbrechen", "Ja", "Nein", "OK"};
  const QStringList english = {"Cancel", "No", "OK", "Yes"};
  // The language follows each start, also back and forth in one run.
  for (const auto& [lang, captions] : {std::pair{"de", german}, {"en", english}, {"de", german}}) {
    Start(QStringLiteral("Lang=%1").arg(QLatin1String(lang)));
    QStringList shown;
    tvp::test::WithQtBoxes(
        [] {
          tvp::ui::MessageDlg(QStringLiteral("Tarvo Player beenden?"), tvp::ui::TMsgDlgType::mtConfirmation,
                              tvp::ui::mbYes | tvp::ui::mbNo | tvp::ui::mbCancel | tvp::ui::mbOK, tvp::ui::mbYes);
        },
        [&](QMessageBox& box) {
          // The & only marks the keyboard shortcut. It is removed from a copy of the text, so the
          // button itself keeps it.
          for (QAbstractButton* b : box.buttons()) shown << b->text().remove(QLatin1Char('&'));
        });
    shown.sort();
    EXPECT_EQ(shown.join(", ").toStdString(), captions.join(", ").toStdString()) << lang;
    form.reset();
  }
}

}  // namespace
