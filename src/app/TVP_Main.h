// TMainForm, the main window. It holds the settings, the loaded song, the song
// list and the display state. Its member functions are defined in the folder of
// the subsystem that owns them; each subsystem's part of the declaration is in
// its own TVP_Main_<subsystem>.inc, included into the class below.
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/TVP_Settings.h"
#include "model/TVP_Data.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TGrid.h"
#include "platform/ui/TMemo.h"
#include "platform/ui/TTimer.h"
#include "playback/TVP_MultiMidiRouting.h"
#include "songlist/TVP_SongData.h"

class TMyRegistry;

using tvp::ui::TButton;
using tvp::ui::TGrid;
using tvp::ui::TLabel;
using tvp::ui::TMemo;
using tvp::ui::TMenuItem;
using tvp::ui::TPanel;
using tvp::ui::TTimer;

class TMainForm : public QMainWindow, public TMainSettings, public TSongModel {
 public:
  // Builds the window's controls as designed (German texts), then runs FormCreate.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Program start and staged set-up ----
  void FormCreate();
  void SetupTimerTimer();
  // The settings reads of the window's creation, in catalogue order.
  void FormCreate_ReadSettings();
  void FormCreate_ParseDefaultMidiRouting();

  // ---- Settings accessors: never raise ----
  bool ReadBoolFromUserRegistry(const QString& Key, bool DefValue);
  int ReadIntFromUserRegistry(const QString& Key, int DefValue);
  QString ReadStrFromUserRegistry(const QString& Key, const QString& DefValue);
  bool KeyInUserRegistry(const QString& Key);
  void WriteBoolToUserRegistry(const QString& Key, bool Content);
  void WriteIntToUserRegistry(const QString& Key, int Content);
  void WriteStrToUserRegistry(const QString& Key, const QString& Content);
  void DeleteFromUserRegistry(const QString& Key);

  // ---- Window layout ----
  void CheckFormLayout(int& FrmHeight, int& FrmLeft, int& FrmTop, int& FrmWidth);
  void CheckFormPosition(int& FrmLeft, int& FrmTop);
  // A tool window's first place: the stored one (wholly on its screen), else
  // beside the main window.
  void PlaceToolWindow(QWidget& window, int StoredLeft, int StoredTop);
  void UpdateControls();
  void FormResize();
  void Panel_MiddleResize();
  // The lyrics, the picture, the splitter and the songs panel in the middle panel.
  void LayOutMiddlePanel();
  // The info panel's labels, placed by their fonts so that none covers another
  // (again only when the panel's width has changed).
  void LayOutSongInfo();
  // The least width of the info panel, at which its columns fit at their
  // smallest value size.
  int SongInfoLeastWidth();
  // A touch button's caption that is too wide for one line takes two.
  void FitTouchCaptions();
  void ClockTimerTimer();
  void FocusTimerTimer();

  // ---- Button captions ----
  void FormatForBtnCaption(const QString& StrToFormat, TButton* CurrButton);
  // Width of a text in a font; measured with the label CheckTextWidth unless a
  // test sets its own measure.
  std::function<int(const QString& text, const QFont& font)> MeasureTextWidth;

  // A menu item (or submenu) of any of the window's menus by its name.
  TMenuItem* MenuItem(const QString& name) const;

  // ---- Start values ----
  QString ApplicationPath;  // the program's folder, with a trailing slash
  QString DataPath;         // documents folder + "Tarvo Player/"
  QString VersionRoot = QStringLiteral("x.y.z.tttt");
  int ShowTrackIndex = 1;
  bool ShowClock = true;
  bool InitializeSourceData = true;
  int LoadedSongListRow = 1;
  int PromtelDeviceIdx = -1;
  QString BackupSongPosition = QStringLiteral("1:01");
  bool SortByNumber = true;
  bool SortByAlphabet = false;
  bool SortByDate = false;
  bool SortByGenre = false;
  bool SortByInterpret = false;
  // Function-key markers: SongListF[n] is the entry number of marker n (1..24).
  std::array<int, 25> SongListF{};
  std::array<QString, 25> SongNameF;
  bool SettingsInitialized = false;
  bool VirtualMIDIEnabled = false;
  int VirtualMIDIDevices = 0;

  // Flags cleared at every start.
  bool PelvoFilter = false;
  bool ClearJingleFile = false;
  bool ClearPauseFile = false;
  bool CtrlKeyDown = false;
  bool CtrlMisActive = false;
  bool HurryUpLoading = false;
  bool SourceCtrlKeyDown = false;
  bool SongListLoaded = false;
  bool SongListNotSaved = false;
  bool PlayedSongsSaved = false;
  bool ScrollDisplay = false;
  bool MidiClockEnabled = false;
  bool F0SysexOnExtraTrack = false;
  bool FilterDrumInstruments = false;
  bool FilterMidiChannel = false;
  int FilterMidiChannelIndex = 0;
  bool MuteDrums = false;
  bool UseASIO = false;
  bool UseMP3AndWAV = false;
  bool LoadAltLyrics = false;
  bool MarkedSongsShowing = false;
  bool JumpToAudioPosition = false;
  bool MidiMasterVolume = false;
  bool MP3MasterVolume = false;
  bool SkipStopFadeOut = false;
  bool HideControlsBlocker = false;
  int HideControlsCounter = 0;
  bool ReMaximizeOnActivate = false;
  bool HideControlsMode = false;
  QString GenreStr;
  QString InterpretStr;
  QString LastEditedPosition;
  QString LoadedSongNumberStr;
  QString SongNameStr;
  QString SongNumberStr;
  int NumberOfDisplayedLines = 0;
  int NumberOfDisplayedRows = 0;
  QString DebugMessage_LSS;  // breadcrumb of the song-list row filling

  // The settings store, owned by the window.
  TMyRegistry* MyRegistry = nullptr;

  // ---- Timers ----
  TTimer* SetupTimer;
  TTimer* ClockTimer;
  TTimer* FocusTimer;
  TTimer* HideControlsTimer;
  TTimer* WideModeTimer;
  TTimer* TimeOut10HTimer;

  // ---- Controls ----
  TPanel* Panel_Top;
  TPanel* Panel_Left;
  TPanel* Panel_Right;
  TPanel* Panel_Bottom;
  TPanel* Panel_Middle;
  TPanel* SongsPanel;
  TPanel* SongInfoPanel;
  TPanel* Splitter;
  std::array<TPanel*, 7> BeatLED{};  // BeatLED1..BeatLED6 at indices 1..6
  TButton* Btn_SourceFunc;
  TButton* Btn_Do;
  TButton* Btn_DestFunc;
  TLabel* CheckTextWidth;

  std::array<TButton*, 13> TS_F{};    // TS_F1..TS_F12 at indices 1..12
  std::array<TButton*, 10> TS_Num{};  // TS_Num0..TS_Num9
  TButton* TS_Shift;
  TButton* TS_Functions;
  TButton* TS_Sort;
  TButton* TS_HideControls;
  TButton* TS_Up;
  TButton* TS_Down;
  TButton* TS_PageUp;
  TButton* TS_PageDown;
  TButton* TS_Enter;
  TButton* TS_Delete;
  TButton* TS_Esc;
  TButton* TS_Keyboard;
  TButton* TS_Play;
  TButton* TS_Stop;
  TButton* TS_Fade;
  TButton* TS_Reset;
  TButton* TS_TempoPlus;
  TButton* TS_TempoNull;
  TButton* TS_TempoMinus;
  TButton* TS_TransposePlus;
  TButton* TS_TransposeNull;
  TButton* TS_TransposeMinus;
  TButton* TS_BassNDrums;
  TButton* TS_Mixer;
  QSlider* TrackBar_Big;

  TLabel* L_SongNumber;
  TLabel* L_SongName;
  TLabel* L_SongPosition;
  TLabel* L_Tempo;
  TLabel* L_Transpose;
  TLabel* L_RemainingTime;
  TLabel* L_Clock;
  TLabel* LL_SongPosition;
  TLabel* LL_BPM;
  TLabel* LL_Transpose;
  TLabel* LL_Remain;
  TLabel* LL_Clock;
  QSlider* TrackBar;
  QSlider* TrackBar_Alt;

  TMemo* LyricsViewer;
  TLabel* ImageViewer;
  TGrid* SongList;
  TGrid* SourceSongList;

  // Popup menus.
  QMenu* PopupMenu;     // the song list's
  QMenu* PM_DestFunc;   // the destination list's (song-list manager)
  QMenu* PM_SourceFunc; // the extra list's
  QMenu* PMFunctions;   // the control panel's functions
  QMenu* PMSort;        // the control panel's sort menu
  QString OpenDialogTitle;
  QString SaveDialogTitle;

#include "app/TVP_Main_Model.inc"
#include "app/TVP_Main_Clock.inc"
#include "app/TVP_Main_Tags.inc"
#include "app/TVP_Main_Lyrics.inc"
#include "app/TVP_Main_Playback.inc"
#include "app/TVP_Main_Audio.inc"
#include "app/TVP_Main_SongList.inc"
#include "app/TVP_Main_Editor.inc"
#include "app/TVP_Main_Show.inc"

  // Each subsystem connects its handlers to the window's controls and menus;
  // called once by the constructor after FormCreate.
  void ConnectSongListCommands();
  void ConnectPlaybackCommands();
  void ConnectEditorCommands();
  void ConnectShowCommands();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void SetDesignedClientSize();
  void SetEnglishTexts();
  void SetPresetListItems();
  void RegroupMenus();
  TMyRegistry& UserRegistry(bool canCreate);

  QHash<QString, TMenuItem*> menuItems_;
  int songInfoLaidOutWidth_ = -1;  // the info panel's width LayOutSongInfo placed its labels for
  int songInfoNeededHeight_ = 0;   // the height its rows need in their fonts at that width
};

extern TMainForm* MainForm;

// The name of the system's user-interface language in its own language,
// lower-cased (at most 50 characters). Tests may replace the source.
QString GetSystemLanguageName();
void SetSystemLanguageNameForTests(std::function<QString()> source);
