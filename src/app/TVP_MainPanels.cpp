// The main window's collapsible areas: the control panel and the song list
// with their auto-hide timers, full screen, the clicks on the lyrics and the
// picture that bring the panels back for a while, the splitter, the popup
// buttons and the focus keeper.
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTextCursor>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_LyrImportAssign.h"
#include "editor/TVP_LyrImportPatch.h"
#include "playback/TVP_Mixer.h"
#include "playback/TVP_MultiMidi.h"
#include "songlist/TVP_CopyToPos.h"
#include "songlist/TVP_Keyboard.h"

namespace {

// PM_ShowSongListClick and WideModeTimerTimer take a Panel_Bottom lower than 100 as collapsed, so
// the shown height has to stay at 100 or more and the collapsed one below it.
constexpr int kPanelShownHeight = 220;
constexpr int kPanelCollapsedHeight = 14;
constexpr int kSplitterWidth = 8;

// Passes the mouse events of the lyrics viewer, the picture, the splitter and
// the song grid's resizes to the window's handlers; nothing is consumed. The
// watched widgets are kept here, and only mouse and resize events reach the
// window, so the events of widgets that die with the window never touch it.
class TShellEvents : public QObject {
 public:
  // The form owns this filter as its child. The watched widgets must exist already, since their
  // pointers are read here. For the lyrics the viewport is watched, because a scroll area gets its
  // mouse events there.
  explicit TShellEvents(TMainForm* form)
      : QObject(form),
        form_(form),
        lyrics_(form->LyricsViewer->viewport()),
        picture_(form->ImageViewer),
        splitter_(form->Splitter),
        grid_(form->SongList) {
    for (QObject* w : std::initializer_list<QObject*>{lyrics_, picture_, splitter_, grid_}) w->installEventFilter(this);
  }

  // A filter runs before the widget handles the event itself, so the form's handlers see the state
  // from before the press or release.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize) {
      if (watched == grid_) form_->SongListResize();
      return false;
    }
    // This test makes the cast below valid: the types that pass it arrive as QMouseEvent.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
      return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == lyrics_) {
      if (type == QEvent::MouseButtonPress) {
        form_->LyricsViewerMouseDown();
      } else if (type == QEvent::MouseButtonRelease) {
        // The button flag is cleared before the click is handled, so a selection change made from
        // here on is not taken for the user's dragging.
        form_->LyricsViewerMouseUp();
        form_->LyricsViewerClick();
      }
    } else if (watched == picture_) {
      if (type == QEvent::MouseButtonRelease) form_->ImageViewerClick();
    } else if (watched == splitter_) {
      if (type == QEvent::MouseButtonPress) {
        // The grip is kept relative to the splitter's own left edge, so the splitter doesn't jump
        // under the mouse when the drag starts.
        grabX_ = mouse->position().toPoint().x();
      } else if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
        // Converts to the coordinates of the splitter's parent. With the splitter at 300, gripped
        // at 3 and the mouse now at 10 inside it, the new left edge is 300 + 10 - 3 = 307.
        form_->SplitterMouseMove(splitter_->x() + mouse->position().toPoint().x() - grabX_);
      }
    }
    return false;
  }

 private:
  TMainForm* form_;
  QObject* lyrics_;
  QObject* picture_;
  QWidget* splitter_;
  QObject* grid_;
  int grabX_ = 0;
};

// Accepts null, so a window that doesn't exist counts as not shown.
bool Shown(const QWidget* w) { return w && w->isVisible(); }

}  // namespace

void TMainForm::CreatePanelTimers() {
  // One tick a second makes the counters of both hide timers count seconds, the unit in which the
  // timeouts are compared. The timers are not started here; the handlers that bring an area back
  // do that.
  HideControlsTimer->SetInterval(1000);
  HideControlsTimer->OnTimer = [this] { HideControlsTimerTimer(); };
  WideModeTimer->SetInterval(1000);
  WideModeTimer->OnTimer = [this] { WideModeTimerTimer(); };
  TimeOut10HTimer->OnTimer = [this] { TimeOut10HTimerTimer(); };
}

// Must run after the buttons, menu items and displays exist, since it connects to them and ends by
// creating the event filter that reads their pointers.
void TMainForm::ConnectPanelCommands() {
  QObject::connect(TS_HideControls, &QPushButton::clicked, this, [this] { TS_HideControlsClick(); });
  QObject::connect(TS_Functions, &QPushButton::clicked, this, [this] { TS_FunctionsClick(); });
  QObject::connect(TS_Sort, &QPushButton::clicked, this, [this] { TS_SortClick(); });
  for (const char* name : {"PM_ShowControls", "PMFunc_ShowControls", "MMV_ShowControls"})
    QObject::connect(MenuItem(QString::fromLatin1(name)), &QAction::triggered, this, [this] { PM_ShowControlsClick(); });
  for (const char* name : {"PM_ShowSongList", "PMFunc_ShowSongList", "MMV_ShowSongList"})
    QObject::connect(MenuItem(QString::fromLatin1(name)), &QAction::triggered, this, [this] { PM_ShowSongListClick(); });
  QObject::connect(LyricsViewer, &QPlainTextEdit::selectionChanged, this, [this] { LyricsViewerSelectionChange(); });

  const struct {
    const char* name;
    void (TMainForm::*handler)();
  } items[] = {
      {"PMFunc_AutoPlay", &TMainForm::PMFunc_AutoPlayClick},
      {"PMFunc_AutoInc", &TMainForm::PMFunc_AutoIncClick},
      {"PMFunc_LoadAfterPlayEnds", &TMainForm::PMFunc_LoadAfterPlayEndsClick},
      {"PMFunc_QuickStart", &TMainForm::PMFunc_QuickStartClick},
      {"PMFunc_SLDoubleClickDisable", &TMainForm::PMFunc_SLDoubleClickDisableClick},
      {"PMFunc_LyricsOnlyFromFile", &TMainForm::PMFunc_LyricsOnlyFromFileClick},
      {"PMFunc_IgnoreRoutingFromSonglist", &TMainForm::PMFunc_IgnoreRoutingFromSonglistClick},
      {"PMFunc_Lock", &TMainForm::PMFunc_LockClick},
      {"PMFunc_Maximize", &TMainForm::PMFunc_MaximizeClick},
      {"PMFunc_Minimize", &TMainForm::PMFunc_MinimizeClick},
      {"PMFunc_Exit", &TMainForm::PMFunc_ExitClick},
      {"MMS_About", &TMainForm::MMS_AboutClick},
      {"MMS_Hide", &TMainForm::MMS_HideClick},
      {"MMS_HideOthers", &TMainForm::MMS_HideOthersClick},
      {"MMS_Quit", &TMainForm::MMS_QuitClick},
  };
  // The handler is captured by value, because the table is a local that is gone when a menu item
  // fires.
  for (const auto& item : items)
    QObject::connect(MenuItem(QString::fromLatin1(item.name)), &QAction::triggered, this,
                     [this, h = item.handler] { (this->*h)(); });

  new TShellEvents(this);
}

// ---- Building blocks ----

void TMainForm::SetControlPanelShown(bool Shown) {
  // Changes just the look, not HideControlsMode. That lets a click show the panel for a while with
  // the mode still on, and lets the timer collapse it again.
  Panel_Bottom->resize(Panel_Bottom->width(), Shown ? kPanelShownHeight : kPanelCollapsedHeight);
  // FormResize places the position slider at y 8 on a shown panel, 20 on a collapsed one.
  FormResize();
}

// Like SetControlPanelShown this leaves the mode, here WideMode, to the caller. A hidden list
// keeps a width of 1, and other methods test for a width of at most 1 to recognise it.
void TMainForm::SetSongListShown(bool Shown) {
  Splitter->resize(Shown ? kSplitterWidth : 0, Splitter->height());
  SongsPanel->resize(Shown ? std::max(0, static_cast<int>(SongListWidth)) : 1, SongsPanel->height());
  // FormResize gives the picture and the lyrics viewer the width left of the list.
  FormResize();
}

// The Tag is the state that TS_HideControlsClick and TS_FunctionsClick read, 1 for full screen;
// the colour just displays it. Both must change together.
void TMainForm::SetFullScreenButton(bool On) {
  TS_HideControls->SetFontColor(On ? tvp::ui::claRed : tvp::ui::claWhite);
  TS_HideControls->Tag = On ? 1 : 0;
}

// Second half of a pair: callers store FirstVisibleLine before they resize anything and call this
// afterwards, so that the text stays at the same line although the viewer changed its size.
void TMainForm::RestoreFirstVisibleLine() {
  if (PrevFirstVisibleLine < 0) PrevFirstVisibleLine = 0;
  LyricsViewer->SetFirstVisibleLine(PrevFirstVisibleLine);
}

// Asked by the control panel's timer alone; the song list's timer runs on regardless of open
// windows.
bool TMainForm::PanelTimeOutHeld() const {
  return Shown(AutoImportForm) || Shown(CopyToPositionForm) || Shown(EditForm) || Shown(KeyboardForm) ||
         Shown(LyrImportAssign) || Shown(LyrImportPatch) || Shown(MixerForm) || Shown(MultiMidiForm) ||
         Shown(OptionsForm) || HideControlsBlocker || TrackBarInUse;
}

// ---- The control panel ----

void TMainForm::PM_ShowControlsClick() {
  HideControlsCounter = 0;
  PrevFirstVisibleLine = LyricsViewer->FirstVisibleLine();
  const char* const items[] = {"PM_ShowControls", "PMFunc_ShowControls", "MMV_ShowControls"};
  QString text;
  // The mode decides, not whether the panel is visible right now: a panel brought back for a while
  // still has HideControlsMode on, and this call then keeps it shown for good. Without UseControls
  // the other branch runs in either mode.
  if (UseControls && HideControlsMode) {
    Panel_Right->resize(16, Panel_Right->height());
    SetControlPanelShown(true);
    TrackBar_Alt->hide();
    // The full screen mark goes when both areas are shown for good and comes, in the other branch,
    // when both are in hiding mode. With one of each it stays as it is.
    if (!WideMode) SetFullScreenButton(false);
    HideControlsMode = false;
    text = GermanLanguage ? QStringLiteral("Bedienfeld automatisch ausblenden") : QStringLiteral("Hide controls");
  } else {
    SetControlPanelShown(false);
    if (WideMode) SetFullScreenButton(true);
    // The thin bar stands in for both sliders when the song list is away too.
    TrackBar_Alt->setVisible(ShowAltTrackBar && SongsPanel->width() <= 1);
    HideControlsMode = true;
    text = GermanLanguage ? QStringLiteral("Bedienfeld einblenden") : QStringLiteral("Show controls");
  }
  // The caption names what the next click will do, hence "Hide controls" after showing them.
  for (const char* name : items) MenuItem(QString::fromLatin1(name))->setText(text);
  RestoreFirstVisibleLine();
  SongList->setFocus();
}

void TMainForm::HideControlsTimerTimer() {
  // Showing the panel for good doesn't stop the timer; the next tick finds the mode off and does
  // it here.
  if (!HideControlsMode) {
    HideControlsTimer->SetEnabled(false);
    return;
  }
  const bool held = PanelTimeOutHeld();
  // With a timeout of 3, three ticks raise the counter from 0 to 3 and the fourth collapses the
  // panel. While something holds the panel the count stands still.
  if (HideControlsCounter < HideControlsTimeOut) {
    if (!held) ++HideControlsCounter;
    return;
  }
  // Reached when the count was already full as the hold began, or was filled by
  // TS_HideControlsClick. The whole wait then starts again.
  if (held) {
    HideControlsCounter = 0;
    return;
  }
  PrevFirstVisibleLine = LyricsViewer->FirstVisibleLine();
  SetControlPanelShown(false);
  TrackBar_Alt->setVisible(ShowAltTrackBar && SongsPanel->width() <= 1);
  HideControlsCounter = 0;
  HideControlsTimer->SetEnabled(false);
  RestoreFirstVisibleLine();
}

// ---- The song list ----

void TMainForm::PM_ShowSongListClick() {
  // While the source song list is open, this command and full screen do nothing.
  if (!SourceSongList->isHidden()) return;
  WideModeCounter = 0;
  PrevFirstVisibleLine = LyricsViewer->FirstVisibleLine();
  const char* const items[] = {"PM_ShowSongList", "PMFunc_ShowSongList", "MMV_ShowSongList"};
  QString text;
  // As with the controls, WideMode decides rather than the present width, so a list shown for a
  // while becomes shown for good.
  if (WideMode) {
    SetSongListShown(true);
    if (!HideControlsMode) SetFullScreenButton(false);
    TrackBar_Alt->hide();
    WideMode = false;
    text = GermanLanguage ? QStringLiteral("Songliste automatisch ausblenden") : QStringLiteral("Hide song list");
  } else {
    SetSongListShown(false);
    if (HideControlsMode) SetFullScreenButton(true);
    // The thin bar is wanted when the control panel is collapsed as well; its height tells, 14
    // against 220.
    TrackBar_Alt->setVisible(ShowAltTrackBar && Panel_Bottom->height() < 100);
    WideMode = true;
    text = GermanLanguage ? QStringLiteral("Songliste einblenden") : QStringLiteral("Show song list");
  }
  for (const char* name : items) MenuItem(QString::fromLatin1(name))->setText(text);
  RestoreFirstVisibleLine();
  SongList->setFocus();
}

void TMainForm::WideModeTimerTimer() {
  if (!WideMode) {
    WideModeTimer->SetEnabled(false);
    return;
  }
  // Counts like the control panel's timer, but with no hold.
  if (WideModeCounter < HideSongListTimeOut) {
    ++WideModeCounter;
    return;
  }
  PrevFirstVisibleLine = LyricsViewer->FirstVisibleLine();
  SetSongListShown(false);
  TrackBar_Alt->setVisible(ShowAltTrackBar && Panel_Bottom->height() < 100);
  WideModeCounter = 0;
  WideModeTimer->SetEnabled(false);
  RestoreFirstVisibleLine();
}

// Restarts the wait and brings an auto-hidden list back. WideMode stays on, so the timer started
// here hides the list again.
void TMainForm::WideModeStep() {
  WideModeCounter = 0;
  if (!WideMode) return;
  SetSongListShown(true);
  WideModeTimer->SetEnabled(true);
}

// ---- Full screen ----

void TMainForm::TS_HideControlsClick() {
  if (!SourceSongList->isHidden()) return;
  HideControlsBlocker = false;
  // The two menu handlers are toggles, so each is called just where its mode is on; otherwise it
  // would hide the area instead of showing it.
  if (TS_HideControls->Tag == 1) {
    SetFullScreenButton(false);
    if (HideControlsMode) PM_ShowControlsClick();
    if (WideMode) PM_ShowSongListClick();
    return;
  }
  SetFullScreenButton(true);
  // An area shown for a while goes at the next tick; one shown for good goes now.
  if (HideControlsMode)
    HideControlsCounter = HideControlsTimeOut;
  else
    PM_ShowControlsClick();
  if (WideMode)
    WideModeCounter = HideSongListTimeOut;
  else
    PM_ShowSongListClick();
}

// ---- Clicks on the displays ----

void TMainForm::LyricsViewerClick() {
  // Both modes stay on during this comeback, which is why the timers started here can end it. The
  // song list returns together with the controls; with the controls shown for good, a click
  // doesn't bring it back.
  if (UseControls && HideControlsMode) {
    PrevFirstVisibleLine = LyricsViewer->FirstVisibleLine();
    SetControlPanelShown(true);
    HideControlsCounter = 0;
    HideControlsTimer->SetEnabled(true);
    TrackBar_Alt->hide();
    WideModeCounter = 0;
    if (WideMode) {
      SetSongListShown(true);
      WideModeTimer->SetEnabled(true);
      // With the list back on screen the page buttons leave the scrolling of the display, and
      // white marks that.
      ScrollDisplay = false;
      TS_PageDown->SetFontColor(tvp::ui::claWhite);
      TS_PageUp->SetFontColor(tvp::ui::claWhite);
    }
    RestoreFirstVisibleLine();
  } else if (TXTScroller) {
    ScrollDisplay = true;
    TS_PageDown->SetFontColor(tvp::ui::claRed);
    TS_PageUp->SetFontColor(tvp::ui::claRed);
  }
  SongList->setFocus();
}

// Differs from the lyrics click in its last case, where ImageScroller takes the place of
// TXTScroller.
void TMainForm::ImageViewerClick() {
  if (UseControls && HideControlsMode) {
    LyricsViewerClick();  // the same comeback of the panels
    return;
  }
  if (ImageScroller) {
    ScrollDisplay = true;
    TS_PageDown->SetFontColor(tvp::ui::claRed);
    TS_PageUp->SetFontColor(tvp::ui::claRed);
  }
  SongList->setFocus();
}

void TMainForm::LyricsViewerMouseDown() { LyricsMouseDown = true; }

void TMainForm::LyricsViewerMouseUp() { LyricsMouseDown = false; }

// Removes a selection the user drags with the mouse, while one set by the program with no button
// down remains. Setting the cursor can signal again, but that call ends at the hasSelection test.
void TMainForm::LyricsViewerSelectionChange() {
  if (!LyricsMouseDown) return;
  QTextCursor cursor = LyricsViewer->textCursor();
  if (!cursor.hasSelection()) return;
  cursor.clearSelection();
  LyricsViewer->setTextCursor(cursor);
}

// ---- Focus, popups, resizes ----

void TMainForm::FormActivate() { SongList->setFocus(); }

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The event comes on losing the activation too, so the window has to be active before the focus
  // is moved.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainForm::TS_FunctionsClick() {
  // Full screen is left first, so the menu's position is taken from the button after the layout
  // has changed.
  if (TS_HideControls->Tag == 1) TS_HideControlsClick();
  PMFunctions->popup(TS_Functions->mapToGlobal(QPoint(TS_Functions->width() + 5, 0)));
}

void TMainForm::TS_SortClick() {
  if (!SourceSongList->isHidden() || !SongListLoaded) return;
  PMSort->popup(TS_Sort->mapToGlobal(QPoint(TS_Sort->width() + 5, 0)));
}

void TMainForm::SongListResize() {
  // A list hidden by full screen or its auto-hide keeps its columns as they
  // show, which is what the exit stores.
  if (SongsPanel->width() <= 1) return;
  // Column 3 gets what the first three leave: a list 500 wide with columns of 40, 150 and 110
  // gives 500 - 300 - 22 = 178. Below, a column of width 0 stays hidden and a visible one keeps at
  // least 5.
  const double w = SongList->width() - SongList->ColumnWidth(0) - SongList->ColumnWidth(1) -
                   SongList->ColumnWidth(2) - 22;
  if (SongList->ColumnWidth(3) > 0) SongList->SetColumnWidth(3, std::max(5.0, w));
}

void TMainForm::SplitterMouseMove(int X) {
  // The list lies right of the splitter. With a middle panel of 1000 and a splitter of 8 the room
  // is 992, so X 700 leaves the list 292. The inner max keeps the upper bound of clamp from
  // falling below the lower one, which would be undefined.
  const int room = Panel_Middle->width() - Splitter->width();
  const int left = std::clamp(X, 0, std::max(0, room));
  SongsPanel->resize(room - left, SongsPanel->height());
  FormResize();
}
