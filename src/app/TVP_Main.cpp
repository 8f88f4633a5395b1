// The main window's creation (FormCreate), its staged set-up timer and the
// settings accessors.
#include "app/TVP_Main.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>

#include "app/MyRegistry.h"
#include "app/TVP_Options.h"
#include "app/TVP_SmartCursor.h"
#include "app/TVP_Status.h"
#include "editor/TVP_AutoImport.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_Patches.h"
#include "platform/midi/SystemMidi.h"
#include "platform/ui/Guard.h"
#include "platform/ui/QtTexts.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "playback/TVP_MultiMidi.h"
#include "songlist/TVP_Marker.h"

// Brings the program up in two steps and tears it down again. The constructor builds controls and
// menus, publishes the window through MainForm and lets FormCreate open the settings store, pick
// the language and apply the settings. FormCreate ends by starting SetupTimer, whose ticks walk
// through numbered stages once the event loop runs: placement, engine and dialog windows, first
// song list, mixer. The destructor deletes those windows in reverse order. All settings accessors
// share one store object, which each opens and closes around a single operation, so they work only
// after FormCreate has made it.
TMainForm* MainForm = nullptr;

namespace {
// Empty in normal use, in which case QLocale supplies the language name.
std::function<QString()> systemLanguageSource;
}

// FormCreate tests only whether the result starts with "de". German reports itself as "Deutsch",
// which becomes "deutsch" here and matches; without the lower-casing the case-sensitive test would
// miss it.
QString GetSystemLanguageName() {
  const QString name = systemLanguageSource ? systemLanguageSource()
                                            : QLocale::system().nativeLanguageName();
  return name.left(50).toLower();
}

// The source is read while FormCreate runs, so it has to be set before the window is constructed.
// An empty function restores the system's own name.
void SetSystemLanguageNameForTests(std::function<QString()> source) {
  systemLanguageSource = std::move(source);
}

// The order matters: FormCreate looks up menu items and fills grids, labels and buttons, so
// CreateControls and CreateMenus must have run before it. The timers come first and belong to the
// window as their parent.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Tarvo Player"));
  SetupTimer = new TTimer(this, QStringLiteral("SetupTimer"), 100);
  SetupTimer->OnTimer = [this] { SetupTimerTimer(); };
  ClockTimer = new TTimer(this, QStringLiteral("ClockTimer"));
  ClockTimer->OnTimer = [this] { ClockTimerTimer(); };
  FocusTimer = new TTimer(this, QStringLiteral("FocusTimer"));
  FocusTimer->OnTimer = [this] { FocusTimerTimer(); };
  HideControlsTimer = new TTimer(this, QStringLiteral("HideControlsTimer"));
  WideModeTimer = new TTimer(this, QStringLiteral("WideModeTimer"));
  TimeOut10HTimer = new TTimer(this, QStringLiteral("TimeOut10HTimer"), 100000);
  CreateControls();
  CreateMenus();
  SetDesignedClientSize();
  SongList->SetColumnWidth(0, 40);
  SongList->SetColumnWidth(1, 90);
  SongList->SetColumnWidth(2, 90);
  SongList->SetColumnWidth(3, 78);
  // Set before FormCreate so that code reached from there can already find the window through the
  // global. A second window takes the variable over, which is why the destructor compares before
  // clearing it.
  MainForm = this;
  CreateClockTimers();
  CreateShowTimers();
  FormCreate();
  // The handlers are connected after FormCreate, so the start values it puts into the controls,
  // such as the track bars' 0, do not reach them as if the user had made the change.
  ConnectSongListCommands();
  ConnectPlaybackCommands();
  ConnectEditorCommands();
  ConnectShowCommands();
}

namespace {
// Takes the pointer by reference so that the form variable itself becomes null. Deleting null does
// nothing, so this also works when the window closes before set-up stage 1 has created the forms.
// A deleted QObject leaves its parent's child list, so Qt does not delete it a second time.
template <class T>
void DeleteForm(T*& form) {
  delete form;
  form = nullptr;
}
}  // namespace

// The explicit deletes are needed because Qt would otherwise delete the child windows only in the
// base class destructor, when the members of TMainForm, the song among them, are already gone.
TMainForm::~TMainForm() {
  // A MIDI player of this window that its form variable does not name (tests
  // make several) ends its thread while the song it reads still exists.
  for (QObject* child : children())
    if (auto* player = dynamic_cast<TMidiPlayer*>(child)) player->FormDestroy();
  // The engine and dialog windows are the main window's children. They go
  // first, in reverse order of creation, while the song they may still read
  // exists; their form variables must not outlive them.
  DeleteForm(PatchesForm);
  DeleteForm(OptionsForm);
  DeleteForm(MultiMidiForm);
  DeleteForm(MixerForm);
  DeleteForm(MidiPlayer);
  // The MIDI routes closed with the player: their JACK ports send the
  // silencing and go before the audio output closes.
  tvp::midi::FinishClosingPorts();
  DeleteForm(MarkerForm);
  DeleteForm(EditForm);
  DeleteForm(AutoImportForm);
  DeleteForm(AudioPlayer);
  DeleteForm(StatusForm);
  // Another window may have replaced this one in the variable; its pointer has to stay.
  if (MainForm == this) MainForm = nullptr;
}

// The steps build on each other: the store must exist before the language is read, the language
// before any text is chosen, and the settings before the steps that use them. Work that needs a
// running event loop is left to SetupTimerTimer.
void TMainForm::FormCreate() {
  // 1. Paths and start values.
  ApplicationPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  DataPath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
             QStringLiteral("/Tarvo Player/");
  // Creates missing parent folders too and leaves an existing folder alone.
  QDir().mkpath(DataPath);
  for (int n = 1; n <= 24; ++n) {
    // Marker 1 starts at entry 100 and marker 24 at entry 2400. Index 0 stays unused, hence the
    // arrays of 25.
    SongListF[n] = 100 * n;
    SongNameF[n] = QStringLiteral("F %1").arg(n);
  }
  // 2. Busy cursor for the rest of the creation.
  const auto busy = TSmartCursor::HourGlass();
  // 3. The settings store, whose file the settings export copies and the
  // import replaces.
  MyRegistry = new TMyRegistry(this);
  IniFileName = tvp::SettingsFilePath();
  // 4. Language: a stored "Lang", else the system's language name.
  const QString lang = KeyInUserRegistry(QStringLiteral("Lang"))
                           ? ReadStrFromUserRegistry(QStringLiteral("Lang"), QString())
                           : GetSystemLanguageName();
  // The comparison is case-sensitive and a stored "Lang" is not lower-cased, so it must begin with
  // a small "de" to select German. Anything else gives the English texts.
  GermanLanguage = lang.startsWith(QLatin1String("de"));
  tvp::ui::SetGermanFailureTexts(GermanLanguage);
  tvp::ui::UseQtTexts(GermanLanguage);
  // 5. Program version as the build set it.
  const QString version = QStringLiteral(TVP_VERSION);
  // An empty build version leaves the placeholder from the declaration in place.
  if (!version.isEmpty()) VersionRoot = version;
  // 6. Settings.
  FormCreate_ReadSettings();
  // 7. Function-key buttons that stay pressed.
  if (FKeysDown)
    for (int n = 1; n <= 12; ++n) TS_F[n]->SetStaysPressed(true);
  // 8. English texts.
  if (!GermanLanguage) SetEnglishTexts();
  // 9. Shortcuts.
  MenuItem(QStringLiteral("MMS_ShowSettings"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  MenuItem(QStringLiteral("MMH_Manual"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
  MenuItem(QStringLiteral("MMH_Updates"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+U")));
  // 10. Preset song-list items.
  SetPresetListItems();
  // 11. The bass-and-drums button.
  TS_BassNDrums->setText(SoloBassNDrums ? QStringLiteral("Bass\nDrums") : QStringLiteral("Solo\nDrums"));
  // Runs after the language and the bass-and-drums caption are settled, because the final text
  // decides whether a caption needs two lines.
  FitTouchCaptions();
  // 12. Song arrays, grid and played list.
  SongData.assign(MaxEntries + 1, TSongData());
  // The song arrays and the grid all get MaxEntries + 1 places, so that entries can count from 1.
  // Grid row 0 is the spare one, made 2 high in step 22.
  BackupData.assign(MaxEntries + 1, TSongData());
  SongList->SetRowCount(MaxEntries + 1);
  if (LyricsSpotLine < 2) LyricsSpotLine = 5;
  PlayedSongsElements = 50;
  PlayedSongs.assign(PlayedSongsElements, TSongData());
  PlayedSongsIndex = 0;
  // 13. Lyrics viewer.
  {
    QFont f = LyricsViewer->font();
    // Qt accepts only point sizes above 0, so a stored 0 or negative size becomes 1.
    f.setPointSize(std::max(1, LyricsFontSize));
    f.setBold(true);
    LyricsViewer->setFont(f);
    QPalette pal = LyricsViewer->palette();
    pal.setColor(QPalette::Base, QColor::fromRgba(MainBackgroundColor));
    pal.setColor(QPalette::Text, QColor::fromRgba(MainFontColor));
    LyricsViewer->setPalette(pal);
  }
  // 14. Grid colours and the smallest column widths.
  for (TGrid* grid : {SongList, SourceSongList}) {
    grid->SetDefaultColors(SLFontColor, SLBackgroundColor);
    grid->SetFillColor(SLBackgroundColor);
  }
  if (SongList->ColumnWidth(0) < 20) SongList->SetColumnWidth(0, 20);
  for (int c = 1; c <= 3; ++c)
    if (SongList->ColumnWidth(c) < 0) SongList->SetColumnWidth(c, 5);
  // 15. Exclusive list options and check marks.
  if (LoadAfterPlayEnds && SongListAutoIncrement) SongListAutoIncrement = false;
  // The marks are set after the conflict above is resolved. With both options stored as on,
  // LoadAfterPlayEnds wins and the auto-increment item appears unchecked.
  MenuItem(QStringLiteral("PMFunc_AutoInc"))->setChecked(SongListAutoIncrement);
  MenuItem(QStringLiteral("PMFunc_AutoPlay"))->setChecked(AutoPlay);
  MenuItem(QStringLiteral("PMFunc_LoadAfterPlayEnds"))->setChecked(LoadAfterPlayEnds);
  MenuItem(QStringLiteral("PMFunc_LyricsOnlyFromFile"))->setChecked(LyricsOnlyFromFile);
  MenuItem(QStringLiteral("PMFunc_QuickStart"))->setChecked(QuickStart);
  MenuItem(QStringLiteral("PMFunc_SLDoubleClickDisable"))->setChecked(SLDoubleClickDisable);
  // 16. The list and the empty song display.
  SongList->show();
  Splitter->show();
  LyricsViewer->ClearLines();
  L_SongNumber->setText(QStringLiteral("0000"));
  L_SongName->setText(GermanLanguage ? QStringLiteral("... kein Song geladen")
                                     : QStringLiteral("... no song loaded"));
  // 17. Played-song items only with the played-song list.
  for (const char* n : {"MMF_Sep3", "MMF_LoadPlayed", "MMF_SavePlayed", "MMF_ResetPlayed"})
    MenuItem(QString::fromLatin1(n))->setVisible(GemaList);
  // 18. Menu regrouping.
  RegroupMenus();
  // 19. Lyric marker defaults, position bars, clock.
  if (ChordTextArrayElm == -1) {
    // A count of -1 means that no list has been set. A count of 0 is kept as it is, so a
    // deliberately empty list does not get the defaults back. The count must match the number of
    // texts assigned.
    ChordTextArray = {QStringLiteral("*"), QStringLiteral("Intro:"), QStringLiteral("Instrumental:"),
                      QStringLiteral("Refrain:"), QStringLiteral("Solo:")};
    ChordTextArrayElm = 5;
  }
  if (InfoTextArrayElm == -1) {
    InfoTextArray = {QStringLiteral("Bridge:"), QStringLiteral("Intro:"), QStringLiteral("Instrumental:"),
                     QStringLiteral("Refrain:"), QStringLiteral("Solo:")};
    InfoTextArrayElm = 5;
  }
  L_SongPosition->clear();
  L_Tempo->clear();
  L_Transpose->clear();
  L_RemainingTime->clear();
  TrackBar->setValue(0);
  TrackBar_Alt->setValue(0);
  TrackBar_Big->setValue(0);
  ClockTimer->SetEnabled(true);
  // Called directly so that the clock is filled before it is shown and does not wait for the first
  // tick.
  ClockTimerTimer();
  LL_Clock->show();
  L_Clock->show();
  // 20. Control panel.
  const QString showText = GermanLanguage ? QStringLiteral("Bedienfeld einblenden") : QStringLiteral("Show controls");
  const QString autoHideText = GermanLanguage ? QStringLiteral("Bedienfeld automatisch ausblenden")
                                              : QStringLiteral("Auto-hide controls");
  TMenuItem* pmShow = MenuItem(QStringLiteral("PM_ShowControls"));
  TMenuItem* funcShow = MenuItem(QStringLiteral("PMFunc_ShowControls"));
  // The captions name what the next click does: while the panel is hidden they offer to show it,
  // otherwise to hide it automatically. Hidden means shrunk to a strip 14 high, not invisible.
  // Without UseControls the strip is permanent, so both menu items disappear.
  if (UseControls) {
    HideControlsMode = !ShowControlsOnStart;
    if (HideControlsMode) Panel_Bottom->resize(Panel_Bottom->width(), 14);
    pmShow->setText(HideControlsMode ? showText : autoHideText);
    funcShow->setText(HideControlsMode ? showText : autoHideText);
  } else {
    Panel_Bottom->resize(Panel_Bottom->width(), 14);
    HideControlsMode = false;
    pmShow->setText(showText);
    funcShow->setText(showText);
    pmShow->setVisible(false);
    funcShow->setVisible(false);
  }
  // 21. The extra list's size menu.
  for (int size : kListSizeClasses) {
    // The item names hold exactly four digits, so size 500 looks up "PMSF_SDE0500". The loop ends
    // at the first larger size, which relies on kListSizeClasses being in ascending order.
    if (size > 9999) break;
    TMenuItem* item = MenuItem(QStringLiteral("PMSF_SDE%1").arg(size, 4, 10, QLatin1Char('0')));
    if (item) item->setChecked(size == SourceDataElements);
  }
  // 22. Focus, the set-up timer, the grids' thin row 0.
  SongList->setFocus();
  // The stage number is set before the timer starts, so the first tick begins with window
  // placement.
  SetupTimer->Tag = 0;
  SetupTimer->SetEnabled(true);
  SongList->SetRowHeight(0, 2);
  SourceSongList->SetRowHeight(0, 2);
  FormResize();
}

// Needs the language and the three list file names, so it runs after the settings are read. The
// popup menu and the control panel's function menu get the same choices, but the latter uses
// shorter captions on small screens.
void TMainForm::SetPresetListItems() {
  const QString names[3] = {SongList1FileName, SongList2FileName, SongList3FileName};
  const QScreen* screen = QGuiApplication::primaryScreen();
  // A screen 1280 wide still counts as narrow; without a primary screen the long captions are
  // used.
  const bool narrow = screen && screen->geometry().width() < 1281;
  bool exists[3];
  for (int i = 0; i < 3; ++i) {
    const QString bare = QFileInfo(names[i]).fileName();
    const QString quoted = QLatin1Char('"') + bare + QLatin1Char('"');
    const QString caption = GermanLanguage ? quoted + QStringLiteral(" laden") : QStringLiteral("Load ") + quoted;
    MenuItem(QStringLiteral("PM_LoadSongList%1").arg(i + 1))->setText(caption);
    QString funcCaption = caption;
    // A name of 40 characters is cut to 28 plus three dots, 31 in all; one of 28 or fewer stays
    // whole.
    if (narrow) funcCaption = bare.size() > 28 ? bare.left(28) + QStringLiteral("...") : bare;
    MenuItem(QStringLiteral("PMFunc_LoadSongList%1").arg(i + 1))->setText(funcCaption);
    exists[i] = !names[i].isEmpty() && QFileInfo::exists(names[i]);
  }
  // The item for list 1 depends on the other two: it is offered only when list 2 or 3 exists, so
  // that there is something to switch between. With neither, the separator and the submenu vanish
  // as well.
  const bool first = exists[1] || exists[2];
  MenuItem(QStringLiteral("PM_LoadSongList1"))->setVisible(first);
  MenuItem(QStringLiteral("PM_LoadSongList2"))->setVisible(exists[1]);
  MenuItem(QStringLiteral("PM_LoadSongList3"))->setVisible(exists[2]);
  MenuItem(QStringLiteral("PM_SepF1"))->setVisible(first);
  MenuItem(QStringLiteral("PMFunc_SongLists"))->setVisible(first);
  MenuItem(QStringLiteral("PMFunc_LoadSongList1"))->setVisible(first);
  MenuItem(QStringLiteral("PMFunc_LoadSongList2"))->setVisible(exists[1]);
  MenuItem(QStringLiteral("PMFunc_LoadSongList3"))->setVisible(exists[2]);
}

// Each tick runs one stage, chosen by Tag, and the stage sets the Tag of its successor when it is
// done. While stages 0 to 2 work, Tag is 99, so a tick arriving in the meantime falls through to
// the default case and does nothing.
void TMainForm::SetupTimerTimer() {
  const auto processMessages = [] { QCoreApplication::processEvents(); };
  switch (SetupTimer->Tag) {
    case 0: {  // Window placement.
      SetupTimer->Tag = 99;
      if (ShowControlsOn3Rows) UpdateControls();
      const QScreen* screen = QGuiApplication::primaryScreen();
      // Once more now that the menu bar has its height.
      CheckFormLayout(MainFormHeight, MainFormLeft, MainFormTop, MainFormWidth);
      // A value of -9999 or less stands for a missing placement. One such value among the four is
      // enough to drop the stored placement and centre the window.
      if (MainFormHeight <= -9999 || MainFormLeft <= -9999 || MainFormTop <= -9999 ||
          MainFormWidth <= -9999) {
        if (screen) {
          const QRect desk = screen->geometry();
          // The size is limited before the centring, which uses the resulting frame. On a desktop
          // 1920 wide, a frame 1000 wide lands 460 from its left edge.
          resize(std::min(width(), desk.width()), std::min(height(), desk.height()));
          move(desk.x() + (desk.width() - frameGeometry().width()) / 2,
               desk.y() + (desk.height() - frameGeometry().height()) / 2);
        }
      } else {
        TMenuItem* maximize = MenuItem(QStringLiteral("PMFunc_Maximize"));
        if (MainFormMaximized) {
          // Only the position is applied here. The window is not maximised at this point; the flag
          // records that it still has to be.
          move(MainFormLeft, MainFormTop);
          ReMaximizeOnActivate = true;
          maximize->setText(GermanLanguage ? QStringLiteral("Tarvo Player verkleinern")
                                           : QStringLiteral("Restore down Tarvo Player"));
        } else {
          maximize->setText(GermanLanguage ? QStringLiteral("Tarvo Player maximieren")
                                           : QStringLiteral("Maximize Tarvo Player"));
          // The stored height is that of the central widget, so the part taken by the menu bar and
          // the like is added. With 700 stored, a window 640 high and a central widget of 610, the
          // new height is 730.
          resize(MainFormWidth, MainFormHeight + (height() - centralWidget()->height()));
          move(MainFormLeft, MainFormTop);
        }
        FormResize();
      }
      const int clientW = centralWidget()->width();
      // A list wider than the whole client area gets what the side panels and the splitter leave.
      // With a client width of 1000, side panels of 100 each and a splitter of 5, that is 795.
      if (SongListWidth > clientW)
        SongListWidth = clientW - Panel_Left->width() - Panel_Right->width() - Splitter->width();
      // A width too small for the info panel's columns (0 or negative, say)
      // would hide the list and the panel: the list takes that least width.
      SongListWidth = std::max<double>(SongListWidth, SongInfoLeastWidth());
      SongsPanel->resize(static_cast<int>(SongListWidth), SongsPanel->height());
      Panel_MiddleResize();
      if (StatusForm) {
        StatusForm->show();
        StatusForm->raise();
      }
      SetupTimer->Tag = 1;
      break;
    }
    case 1: {  // Windows and devices.
      SetupTimer->Tag = 99;
      const auto busy = TSmartCursor::HourGlass();
      if (StatusForm) {
        StatusForm->L_Status->setText(GermanLanguage ? QStringLiteral(" Programm wird initialisiert ...")
                                                     : QStringLiteral(" Initializing ..."));
        StatusForm->ProgressBar->setMaximum(8);
        StatusForm->ProgressBar->setValue(0);
        StatusForm->ProgressBar->show();
        StatusForm->show();
        StatusForm->CentreOn(this);
        StatusForm->FormCreate();
      }
      // The engine and dialog windows, in this order; pending messages run
      // before each, the progress bar advances after each.
      const std::pair<std::function<void()>, int> windows[] = {
          {[this] { AudioPlayer = new TAudioPlayer(this); }, 1},
          {[this] { AutoImportForm = new TAutoImportForm(this); }, 1},
          {[this] { EditForm = new TEditForm(this); }, 2},
          {[this] { MarkerForm = new TMarkerForm(this); }, 2},
          {[this] { MidiPlayer = new TMidiPlayer(this); }, 3},
          {[this] { MixerForm = new TMixerForm(this); }, 4},
          {[this] { MultiMidiForm = new TMultiMidiForm(this); }, 5},
          {[this] { OptionsForm = new TOptionsForm(this); }, 6},
          {[this] { PatchesForm = new TPatchesForm(this); }, 7},
      };
      // Handling messages between the creations keeps the status window painted, but it can also
      // deliver this timer's next tick. Tag 99 keeps that tick from creating the windows a second
      // time.
      for (const auto& [create, progress] : windows) {
        processMessages();
        create();
        if (StatusForm) StatusForm->ProgressBar->setValue(progress);
      }
      processMessages();
      // The players' own set-up steps are called directly, after all nine windows exist, and
      // complete before stage 2 loads a song list.
      AudioPlayer->SetupTimerTimer();
      MidiPlayer->SetupTimerTimer();
      SetupTimer->Tag = 2;
      break;
    }
    case 2:  // The first preset song list.
      SetupTimer->Tag = 99;
      SetupFirstSongList();
      SetupTimer->Tag = 3;
      break;
    case 3:  // Mixer wiring and end.
      // The last stage stops the timer first instead of using Tag 99, so it cannot run twice.
      SetupTimer->SetEnabled(false);
      // The two panels are made transparent before the mixer is shown, so their contents do not
      // appear at once. The mixer's own set-up timer is started after that.
      MixerForm->Panel_Left->SetOpacity(0);
      MixerForm->Panel_Middle->SetOpacity(0);
      MixerForm->show();
      MixerForm->SetupTimer->SetEnabled(true);
      FocusTimer->SetEnabled(true);
      // Marks the end of the staged set-up; it becomes true only after every stage has run.
      SettingsInitialized = true;
      break;
    default:  // 99: a stage is running.
      break;
  }
}

// Points the shared store at the program's key and opens it. The caller must call Close when done,
// and two accesses must not overlap, because they would use the same object. With canCreate false,
// a mere read does not ask for a missing key to be created.
TMyRegistry& TMainForm::UserRegistry(bool canCreate) {
  MyRegistry->SetCanCreate(canCreate);
  MyRegistry->SetRootKey(kHKEY_CURRENT_USER);
  MyRegistry->SetRegPath(TMyRegistry::ProgramKeyPath);
  MyRegistry->SetSaveNewKey(false);
  MyRegistry->Open();
  return *MyRegistry;
}

// Looks for the value first, so a missing one yields DefValue without being read. The integer and
// string versions work the same way.
bool TMainForm::ReadBoolFromUserRegistry(const QString& Key, bool DefValue) {
  TMyRegistry& reg = UserRegistry(false);
  const bool v = reg.ValueExists(QString(), Key) ? reg.ReadBool(QString(), Key, DefValue) : DefValue;
  reg.Close();
  return v;
}

int TMainForm::ReadIntFromUserRegistry(const QString& Key, int DefValue) {
  TMyRegistry& reg = UserRegistry(false);
  const int v = reg.ValueExists(QString(), Key) ? reg.ReadInteger(QString(), Key, DefValue) : DefValue;
  reg.Close();
  return v;
}

QString TMainForm::ReadStrFromUserRegistry(const QString& Key, const QString& DefValue) {
  TMyRegistry& reg = UserRegistry(false);
  const QString v = reg.ValueExists(QString(), Key) ? reg.ReadString(QString(), Key, DefValue) : DefValue;
  reg.Close();
  return v;
}

// Lets a caller tell a missing value from one that equals the default, as FormCreate does for
// "Lang".
bool TMainForm::KeyInUserRegistry(const QString& Key) {
  TMyRegistry& reg = UserRegistry(false);
  const bool v = reg.ValueExists(QString(), Key);
  reg.Close();
  return v;
}

// Opens the store with creation allowed, so that the first setting can be written before the key
// exists. The permission is withdrawn after Close, and the other writing accessors do likewise.
void TMainForm::WriteBoolToUserRegistry(const QString& Key, bool Content) {
  TMyRegistry& reg = UserRegistry(true);
  reg.WriteBool(QString(), Key, Content);
  reg.Close();
  reg.SetCanCreate(false);
}

void TMainForm::WriteIntToUserRegistry(const QString& Key, int Content) {
  TMyRegistry& reg = UserRegistry(true);
  reg.WriteInteger(QString(), Key, Content);
  reg.Close();
  reg.SetCanCreate(false);
}

void TMainForm::WriteStrToUserRegistry(const QString& Key, const QString& Content) {
  TMyRegistry& reg = UserRegistry(true);
  reg.WriteString(QString(), Key, Content);
  reg.Close();
  reg.SetCanCreate(false);
}

// Follows the same pattern as the write accessors, including the permission to create the key.
// Afterwards the read accessors return their DefValue for this name.
void TMainForm::DeleteFromUserRegistry(const QString& Key) {
  TMyRegistry& reg = UserRegistry(true);
  reg.DeleteValue(QString(), Key);
  reg.Close();
  reg.SetCanCreate(false);
}
