// The main window's collapsible control panel and song list: the show/hide
// commands, their one-second time-outs (driven by firing the timers), full
// screen, the display clicks, the wide-mode step of the list commands, the
// lyrics that cannot be selected by dragging and the splitter.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "app/TVP_Main.h"
#include "editor/TVP_LyrImportAssign.h"
#include "editor/TVP_LyrImportPatch.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_Keyboard.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

// Drives the main window through its command handlers and reads the outcome back from widget
// sizes, menu texts and counters. Two areas behave alike: the panel has HideControlsMode,
// HideControlsTimer and HideControlsCounter, the song list has WideMode, WideModeTimer and
// WideModeCounter. The mode flag says that an area is in auto-hide, while its size says whether it
// is on screen now, so a test checks both. SetUp builds a fresh window with fixed settings, and
// the fixture's helpers deliver timer ticks by hand, so a time-out takes no real waiting.
class PanelsTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    // Keeps the set-up timer's handler from running in the middle of a test and changing the state
    // being checked.
    form->SetupTimer->SetEnabled(false);
    form->GermanLanguage = false;
    // With a time-out of 5, an area stays through five ticks and collapses at the sixth. The tick
    // counts in the tests below rest on this value.
    form->HideControlsTimeOut = 5;
    form->HideSongListTimeOut = 5;
    // The width a shown list is expected to take, so the 320 in the tests has to change along with
    // it.
    form->SongListWidth = 320;
    form->show();
  }
  void TearDown() override {
    // The windows made here go with the main window, and their variables with them.
    form.reset();
    // The base class is torn down after the window is gone, the reverse of the order in SetUp.
    TAppTest::TearDown();
  }

  TMainForm& F() { return *form; }
  int PanelHeight() { return F().Panel_Bottom->height(); }
  int ListWidth() { return F().SongsPanel->width(); }
  // isHidden() reports the bar's own hidden state, so the answer does not depend on whether its
  // parent widgets are on screen.
  bool AltBarShown() { return !F().TrackBar_Alt->isHidden(); }
  void FirePanelTimer(int times) {
    for (int i = 0; i < times; ++i) F().HideControlsTimer->Fire();
  }
  void FireWideTimer(int times) {
    for (int i = 0; i < times; ++i) F().WideModeTimer->Fire();
  }
  // The result of MenuItem is used unchecked, so the name has to be that of an existing item.
  QString Item(const char* name) { return F().MenuItem(QString::fromLatin1(name))->text(); }

  std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(PanelsTest, ShowControlsTogglesThePanelAndTheMenuTexts) {
  ASSERT_FALSE(F().HideControlsMode);
  ASSERT_EQ(PanelHeight(), 220);

  F().PM_ShowControlsClick();
  EXPECT_TRUE(F().HideControlsMode);
  EXPECT_EQ(PanelHeight(), 14);
  // The panel is now 14 pixels high, so a slider whose top is at 20 lies below the visible strip.
  // Back at 220 pixels it returns to 8.
  EXPECT_EQ(F().TrackBar_Big->y(), 20);
  EXPECT_FALSE(AltBarShown());  // the song list still shows its own bar
  // The text names what the next click will do, not the current state: a collapsed panel offers to
  // show the controls.
  for (const char* n : {"PM_ShowControls", "PMFunc_ShowControls", "MMV_ShowControls"}) EXPECT_EQ(Item(n), "Show controls");
  EXPECT_EQ(F().TS_HideControls->Tag, 0);  // the song list is not in auto-hide: no full screen

  F().PM_ShowControlsClick();
  EXPECT_FALSE(F().HideControlsMode);
  EXPECT_EQ(PanelHeight(), 220);
  EXPECT_EQ(F().TrackBar_Big->y(), 8);
  EXPECT_EQ(F().Panel_Right->width(), 16);
  for (const char* n : {"PM_ShowControls", "PMFunc_ShowControls", "MMV_ShowControls"}) EXPECT_EQ(Item(n), "Hide controls");

  F().GermanLanguage = true;
  F().PM_ShowControlsClick();
  EXPECT_EQ(Item("PM_ShowControls"), "Bedienfeld einblenden");
  F().PM_ShowControlsClick();
  EXPECT_EQ(Item("MMV_ShowControls"), "Bedienfeld automatisch ausblenden");
}

TEST_F(PanelsTest, WithoutControlsThePanelStaysCollapsed) {
  F().UseControls = false;
  // The second click matters: a plain toggle would clear HideControlsMode again, but without
  // controls both clicks end in the collapsed state.
  for (int i = 0; i < 2; ++i) {
    F().PM_ShowControlsClick();
    EXPECT_TRUE(F().HideControlsMode);
    EXPECT_EQ(PanelHeight(), 14);
  }
  // In auto-hide this click normally expands the panel; here it must leave the height at 14.
  F().LyricsViewerClick();
  EXPECT_EQ(PanelHeight(), 14);
}

TEST_F(PanelsTest, ShowSongListTogglesTheListAndTheMenuTexts) {
  F().PM_ShowSongListClick();
  EXPECT_TRUE(F().WideMode);
  EXPECT_EQ(F().Splitter->width(), 0);
  // A hidden list keeps a width of 1, not 0, while the splitter goes to 0. That is why the picture
  // gets the middle panel's width less 1.
  EXPECT_EQ(ListWidth(), 1);
  EXPECT_EQ(F().ImageViewer->width(), F().Panel_Middle->width() - 1);
  EXPECT_FALSE(AltBarShown());  // the control panel still shows the big slider
  for (const char* n : {"PM_ShowSongList", "PMFunc_ShowSongList", "MMV_ShowSongList"}) EXPECT_EQ(Item(n), "Show song list");

  F().PM_ShowSongListClick();
  EXPECT_FALSE(F().WideMode);
  EXPECT_EQ(F().Splitter->width(), 8);
  EXPECT_EQ(ListWidth(), 320);
  EXPECT_EQ(F().ImageViewer->width(), F().Panel_Middle->width() - 8 - 320);
  for (const char* n : {"PM_ShowSongList", "PMFunc_ShowSongList", "MMV_ShowSongList"}) EXPECT_EQ(Item(n), "Hide song list");

  // While the extra list shows, the list cannot be hidden.
  F().SourceSongList->show();
  F().PM_ShowSongListClick();
  EXPECT_FALSE(F().WideMode);
  EXPECT_EQ(ListWidth(), 320);
}

TEST_F(PanelsTest, ThinBarShowsWhenBothAreasAreAway) {
  // List first, then the panel: the thin bar stands in for both sliders.
  F().PM_ShowSongListClick();
  F().PM_ShowControlsClick();
  EXPECT_TRUE(AltBarShown());
  EXPECT_EQ(F().TS_HideControls->Tag, 1);  // both in auto-hide: full screen
  F().PM_ShowControlsClick();
  EXPECT_FALSE(AltBarShown());

  // The list is still away, so the next click puts both areas away again. That would show the thin
  // bar, but this setting keeps it hidden.
  F().ShowAltTrackBar = false;
  F().PM_ShowControlsClick();
  EXPECT_FALSE(AltBarShown());
}

TEST_F(PanelsTest, OpenMixerKeepsAShownPanelUntilItCloses) {
  MixerForm = new TMixerForm(form.get());
  F().PM_ShowControlsClick();  // auto-hide, collapsed
  F().LyricsViewerClick();     // shown for a while
  ASSERT_EQ(PanelHeight(), 220);
  ASSERT_TRUE(F().HideControlsTimer->Enabled());

  MixerForm->show();
  // Ten ticks are well past the time-out, yet the open mixer holds the count at 0. Closing it
  // therefore starts a full time-out, not the rest of an old one.
  FirePanelTimer(10);
  EXPECT_EQ(F().HideControlsCounter, 0);
  EXPECT_EQ(PanelHeight(), 220);

  MixerForm->hide();
  FirePanelTimer(5);
  // The tick that raises the count to 5 does not collapse the panel. The next one finds the limit
  // reached, collapses it, clears the count and stops the timer.
  EXPECT_EQ(F().HideControlsCounter, 5);
  EXPECT_EQ(PanelHeight(), 220);
  FirePanelTimer(1);
  EXPECT_EQ(PanelHeight(), 14);
  EXPECT_EQ(F().HideControlsCounter, 0);
  EXPECT_FALSE(F().HideControlsTimer->Enabled());
}

TEST_F(PanelsTest, OpenListAndImportWindowsKeepAShownPanel) {
  KeyboardForm = new TKeyboardForm(form.get());
  CopyToPositionForm = new TCopyToPositionForm(form.get());
  LyrImportAssign = new TLyrImportAssign(form.get(), F());
  LyrImportPatch = new TLyrImportPatch(form.get(), F());
  F().PM_ShowControlsClick();
  // The list type is spelled out because the four pointers have different classes and no common
  // type could be deduced. Each pass leaves the panel collapsed, which is the state the next pass
  // starts from.
  for (QWidget* window : std::initializer_list<QWidget*>{KeyboardForm, CopyToPositionForm, LyrImportAssign, LyrImportPatch}) {
    F().LyricsViewerClick();
    window->show();
    FirePanelTimer(10);
    EXPECT_EQ(F().HideControlsCounter, 0) << window->objectName().toStdString();
    EXPECT_EQ(PanelHeight(), 220) << window->objectName().toStdString();
    window->hide();
    FirePanelTimer(6);
    EXPECT_EQ(PanelHeight(), 14) << window->objectName().toStdString();
  }
}

TEST_F(PanelsTest, HeldSliderOrDialogCommandKeepsThePanel) {
  F().PM_ShowControlsClick();
  // Pointers to members let both flags go through the same steps; either one alone must hold the
  // panel.
  for (bool TMainForm::*flag : {&TMainForm::TrackBarInUse, &TMainForm::HideControlsBlocker}) {
    F().LyricsViewerClick();
    F().*flag = true;
    FirePanelTimer(8);
    EXPECT_EQ(PanelHeight(), 220);
    // Reaching the time-out while held starts the count again.
    F().HideControlsCounter = 5;
    FirePanelTimer(1);
    EXPECT_EQ(F().HideControlsCounter, 0);
    F().*flag = false;
    // The count restarted at 0, so the release is followed by a full six ticks before the panel
    // goes.
    FirePanelTimer(6);
    EXPECT_EQ(PanelHeight(), 14);
  }
}

TEST_F(PanelsTest, TimerStopsItselfOutsideAutoHide) {
  // Both timers are switched on by hand while neither area is in auto-hide. One tick must turn
  // each off and leave the sizes alone.
  F().HideControlsTimer->SetEnabled(true);
  F().WideModeTimer->SetEnabled(true);
  FirePanelTimer(1);
  FireWideTimer(1);
  EXPECT_FALSE(F().HideControlsTimer->Enabled());
  EXPECT_FALSE(F().WideModeTimer->Enabled());
  EXPECT_EQ(PanelHeight(), 220);
  EXPECT_EQ(ListWidth(), 320);
}

TEST_F(PanelsTest, FullScreenClickBringsBothBackForAWhileAndOffForGood) {
  F().TS_HideControlsClick();
  EXPECT_EQ(F().TS_HideControls->Tag, 1);
  EXPECT_EQ(F().TS_HideControls->FontColor(), tvp::ui::claRed);
  EXPECT_TRUE(F().HideControlsMode);
  EXPECT_TRUE(F().WideMode);
  EXPECT_EQ(PanelHeight(), 14);
  EXPECT_EQ(ListWidth(), 1);
  EXPECT_TRUE(AltBarShown());

  // A click on the lyrics: both come back and go again after their time-outs.
  F().ScrollDisplay = true;
  F().LyricsViewerClick();
  EXPECT_EQ(PanelHeight(), 220);
  EXPECT_EQ(ListWidth(), 320);
  EXPECT_EQ(F().Splitter->width(), 8);
  EXPECT_FALSE(AltBarShown());
  EXPECT_FALSE(F().ScrollDisplay);
  EXPECT_TRUE(F().HideControlsTimer->Enabled());
  EXPECT_TRUE(F().WideModeTimer->Enabled());
  FirePanelTimer(5);
  FireWideTimer(5);
  EXPECT_EQ(PanelHeight(), 220);
  EXPECT_EQ(ListWidth(), 320);
  FirePanelTimer(1);
  FireWideTimer(1);
  EXPECT_EQ(PanelHeight(), 14);
  EXPECT_EQ(ListWidth(), 1);
  EXPECT_TRUE(AltBarShown());
  EXPECT_EQ(F().TS_HideControls->Tag, 1);  // still full screen

  // Full screen off brings both back for good.
  F().LyricsViewerClick();
  F().TS_HideControlsClick();
  EXPECT_EQ(F().TS_HideControls->Tag, 0);
  EXPECT_EQ(F().TS_HideControls->FontColor(), tvp::ui::claWhite);
  EXPECT_FALSE(F().HideControlsMode);
  EXPECT_FALSE(F().WideMode);
  // Both areas were on show for a while when full screen ended. Ten ticks would have collapsed
  // them if auto-hide were still on.
  FirePanelTimer(10);
  FireWideTimer(10);
  EXPECT_EQ(PanelHeight(), 220);
  EXPECT_EQ(ListWidth(), 320);
}

TEST_F(PanelsTest, FullScreenOnLetsAnAreaShownForAWhileGoAtTheNextTick) {
  // Playing put the panel into auto-hide; a click shows it for a while.
  F().PM_ShowControlsClick();
  F().LyricsViewerClick();
  ASSERT_EQ(PanelHeight(), 220);
  F().TS_HideControlsClick();
  // The count jumps straight to the time-out, so the panel goes at the next tick instead of after
  // six.
  EXPECT_EQ(F().HideControlsCounter, 5);
  EXPECT_EQ(PanelHeight(), 220);
  EXPECT_EQ(ListWidth(), 1);  // the list was shown for good: it goes at once
  FirePanelTimer(1);
  EXPECT_EQ(PanelHeight(), 14);

  // Ignored while the extra list shows.
  F().SourceSongList->show();
  F().TS_HideControlsClick();
  // Tag is already 1, so a click that took effect would have turned full screen off and made it 0.
  EXPECT_EQ(F().TS_HideControls->Tag, 1);
}

TEST_F(PanelsTest, ClickOnAPagingDisplayGivesThePageButtonsToIt) {
  struct Case {
    bool text, picture, lyricsClick, expectScroll;
  };
  const Case cases[] = {
      {true, false, true, true},    // paging text, lyrics clicked
      {false, true, false, true},   // paging pictures, picture clicked
      {false, true, true, false},   // the lyrics do not page
      {true, false, false, false},  // the picture does not page
  };
  for (const Case& c : cases) {
    // Flag and colours are reset for each case, so a red left by the case before cannot pass for
    // this one's result.
    F().ScrollDisplay = false;
    F().TS_PageUp->SetFontColor(tvp::ui::claWhite);
    F().TS_PageDown->SetFontColor(tvp::ui::claWhite);
    F().TXTScroller = c.text;
    F().ImageScroller = c.picture;
    if (c.lyricsClick)
      F().LyricsViewerClick();
    else
      F().ImageViewerClick();
    EXPECT_EQ(F().ScrollDisplay, c.expectScroll);
    EXPECT_EQ(F().TS_PageUp->FontColor(), c.expectScroll ? tvp::ui::claRed : tvp::ui::claWhite);
    EXPECT_EQ(F().TS_PageDown->FontColor(), c.expectScroll ? tvp::ui::claRed : tvp::ui::claWhite);
  }
}

TEST_F(PanelsTest, ListCommandsBringTheHiddenListBackForAWhile) {
  F().ShowSongListRows();
  F().SongList->SelectRow(3);
  // The commands run in this order on the same window, so the selected row carries over from one
  // to the next.
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"cell click", [&] { F().SongListCellClick(0, 2); }},
      {"cursor down", [&] { F().MoveCursorDown(); }},
      {"Esc", [&] { F().TS_EscClick(); }},
      {"keypad", [&] { F().TS_Num1Click(F().TS_Num[4]); }},
      {"type-ahead delete", [&] { F().TS_DeleteClick(); }},
  };
  F().PM_ShowSongListClick();
  for (const auto& [name, run] : commands) {
    // Hides the list without leaving wide mode, and the timer is off and the count at 3, so the
    // command itself must bring about each change checked below.
    F().SetSongListShown(false);
    F().WideModeTimer->SetEnabled(false);
    F().WideModeCounter = 3;
    run();
    EXPECT_EQ(ListWidth(), 320) << name;
    EXPECT_EQ(F().Splitter->width(), 8) << name;
    EXPECT_EQ(F().WideModeCounter, 0) << name;
    EXPECT_TRUE(F().WideModeTimer->Enabled()) << name;
    EXPECT_TRUE(F().WideMode) << name;
    FireWideTimer(6);
    EXPECT_EQ(ListWidth(), 1) << name;
  }
  // Outside wide mode the step only restarts the count.
  F().PM_ShowSongListClick();
  F().WideModeCounter = 3;
  F().SongListCellClick(0, 2);
  EXPECT_EQ(F().WideModeCounter, 0);
  EXPECT_FALSE(F().WideModeTimer->Enabled());
}

TEST_F(PanelsTest, DraggingOnTheLyricsSelectsNothing) {
  F().LyricsViewer->SetLines({"first line", "second line"});
  F().LyricsViewerMouseDown();
  // A selection made while the mouse button is down is dropped at once, hence length 0. The same
  // call after the release selects 8 characters.
  F().LyricsViewer->SetSelection(0, 8);
  EXPECT_EQ(F().LyricsViewer->SelLength(), 0);
  EXPECT_TRUE(F().LyricsMouseDown);
  F().LyricsViewerMouseUp();
  EXPECT_FALSE(F().LyricsMouseDown);
  F().LyricsViewer->SetSelection(0, 8);  // code may still select
  EXPECT_EQ(F().LyricsViewer->SelLength(), 8);
}

TEST_F(PanelsTest, LayoutChangesKeepTheLyricsTopLine) {
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
  F().LyricsViewer->SetLines(lines);
  F().LyricsViewer->SetFirstVisibleLine(40);
  F().PM_ShowControlsClick();
  // Checked after each command and not just at the end, so a failure points at the layout change
  // that lost the line.
  EXPECT_EQ(F().LyricsViewer->FirstVisibleLine(), 40);
  F().PM_ShowSongListClick();
  EXPECT_EQ(F().LyricsViewer->FirstVisibleLine(), 40);
  F().TS_HideControlsClick();
  EXPECT_EQ(F().LyricsViewer->FirstVisibleLine(), 40);
}

TEST_F(PanelsTest, SplitterDragGivesTheListTheRest) {
  // The width that picture and list share. The argument of SplitterMouseMove becomes the picture's
  // width, so room - 400 leaves 400 for the list.
  const int room = F().Panel_Middle->width() - F().Splitter->width();
  F().SplitterMouseMove(room - 400);
  EXPECT_EQ(ListWidth(), 400);
  EXPECT_EQ(F().ImageViewer->width(), room - 400);
  EXPECT_EQ(F().Splitter->x(), room - 400);
  F().SplitterMouseMove(room + 50);  // past the edge: no list left
  EXPECT_EQ(ListWidth(), 0);
  // A negative position counts as 0: the picture gets nothing and the list the whole room.
  F().SplitterMouseMove(-20);
  EXPECT_EQ(ListWidth(), room);
}

TEST_F(PanelsTest, SongGridIsReadOnlyAndItsLastColumnFillsTheWidth) {
  EXPECT_TRUE(F().SongListGetCellReadOnly(1, 1));
  F().SongList->resize(400, 300);
  F().SongListResize();
  const double used = F().SongList->ColumnWidth(0) + F().SongList->ColumnWidth(1) + F().SongList->ColumnWidth(2);
  // The last column takes what the first three leave, less 22 pixels. With columns of 60, 100 and
  // 100, for example, it would be 400 - 260 - 22 = 118.
  EXPECT_DOUBLE_EQ(F().SongList->ColumnWidth(3), 400 - used - 22);
}

TEST_F(PanelsTest, InManagerModeAResizeGivesBothListsHalfTheMiddle) {
  F().MenuItem(QStringLiteral("PM_Managers"))->Tag = 1;
  F().SourceSongList->show();
  // Fixes the first column in both grids, because the widths expected below are worked out from
  // 60.
  for (TGrid* grid : {F().SongList, F().SourceSongList}) grid->SetColumnWidth(0, 60);
  // A middle panel of 808 pixels: 400 for the songs panel, 8 for the splitter.
  const int sides = F().Panel_Left->width() + F().Panel_Right->width();
  F().resize(808 + sides, F().height());
  // Lets the pending resize and layout events run before anything is measured.
  QCoreApplication::processEvents();
  ASSERT_EQ(F().Panel_Middle->width(), 808);
  EXPECT_EQ(ListWidth(), 400);
  ASSERT_EQ(F().SongList->width(), 400);
  // (400 - 60 - 22) / 3 = 106 for columns 1 and 2, 106 + 318 mod 3 - 2 for column 3.
  for (TGrid* grid : {F().SongList, F().SourceSongList}) {
    EXPECT_EQ(grid->ColumnWidth(1), 106) << grid->objectName().toStdString();
    EXPECT_EQ(grid->ColumnWidth(2), 106) << grid->objectName().toStdString();
    // The columns add up to 60 + 106 + 106 + 104 = 376, which leaves 24 of the grid's 400 pixels
    // free.
    EXPECT_EQ(grid->ColumnWidth(3), 104) << grid->objectName().toStdString();
  }

  // Out of manager mode a resize keeps the songs panel's width.
  F().MenuItem(QStringLiteral("PM_Managers"))->Tag = 0;
  F().SourceSongList->hide();
  // The middle panel grows to 1000 pixels. An even split would give the list (1000 - 8) / 2 = 496,
  // so an unchanged 400 shows that the halving no longer applies.
  F().resize(1000 + sides, F().height());
  QCoreApplication::processEvents();
  EXPECT_EQ(ListWidth(), 400);
}
