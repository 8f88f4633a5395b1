// The options dialog: five pages of the stored settings. Opening fills every
// control from the main window (TMainForm::PM_ShowSettingsClick); OK carries
// the controls back into the settings (Btn_CloseClick), Cancel drops them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/Controls.h"

class TMainForm;

class TOptionsForm : public QDialog {
 public:
  explicit TOptionsForm(QWidget* owner);
  ~TOptionsForm() override;

  // Sets the English captions when the program runs in English.
  void FormCreate();

  // Fills every control from the main window's settings (opening steps 4..12).
  void FillFromMainForm(TMainForm& f);
  // Shows the dialog modally; a test may put its own step in place of exec().
  void ShowModal();
  static std::function<void(TOptionsForm&)> ShowModalForTests;

  // ---- Buttons below the pages ----
  void Btn_CloseClick();
  void Btn_CancelClick();

  // ---- Page handlers ----
  // Mouse-down handlers of check boxes with dependents: they run before the
  // box changes and set the dependents to the state the box is about to take.
  void CB_GEMAListMouseDown();
  void CB_UseControlsMouseDown();
  void CB_QuickStartMouseDown();
  void CB_ShowLyricsMouseDown();
  void CB_RemoveCountInMouseDown();
  void CB_LoadAfterPlayEndsMouseDown();
  void CB_SongListAutoIncrementMouseDown();
  void CB_UseDefaultMidiRoutingMouseDown();
  // After a click or the Space key: the language changes at the next start.
  void CB_SwitchToEnglishClick();
  void Btn_ChordTextAppendClick();
  void Btn_InfoTextAppendClick();
  void Btn_ChordTextDeleteClick();
  void Btn_InfoTextDeleteClick();
  void ChordTextListMouseDown();
  void InfoTextListMouseDown();
  void CB_LyricsFontSizeChange();
  void CB_SLPlayedSelColorChange();
  void CB_VSTiEnabledChange();
  void E_Songlist1ButtonClick() { SongListButtonClick(E_Songlist1); }
  void E_Songlist2ButtonClick() { SongListButtonClick(E_Songlist2); }
  void E_Songlist3ButtonClick() { SongListButtonClick(E_Songlist3); }
  void E_GemaDirectoryButtonClick();
  void L_AudioDeviceDblClick();

  // ---- The MIDI outputs and the default routing grid (TVP_OptionsMidi.cpp) ----
  void MidiPortListBoxClick();
  void UsedMidiPortsListBoxClick();
  void UsedMidiPortNamesListBoxClick();
  void Btn_UseMIDIClick();
  void Btn_DontUseMidiClick();
  void Btn_UpMIDIClick();
  void Btn_DownMIDIClick();
  void PM_GMSoundsClick(QAction* Sender);
  void CB_DefaultMIDIRoute1Click(QCheckBox* Sender);
  void RoutingGridCellClick(int ACol, int ARow);
  bool RoutingGridGetCellReadOnly(int ACol, int ARow) const { return ACol == 0 || ARow < 0; }

  // ---- The default routing grid: a check box in a cell, or none ----
  bool RoutingCellHasBox(int col, int row) const;
  bool RoutingCellChecked(int col, int row) const;
  void SetRoutingCellBox(int col, int row, bool present, bool checked = false);

  // ---- Fields ----
  std::array<bool, 10> DefaultMIDIRoute{};  // DefaultMIDIRoute1..9 at 1..9
  bool MidiConfigChanged = false;
  int SelectedMidiPortIndex = 0;
  QString SelectedMidiPortName;
  int SelectedUsedMidiPortIndex = -1;
  QString SelectedUsedMidiPortName;

  // ---- Controls ----
  QTabWidget* TabControl;
  QWidget* TI_General;
  QWidget* TI_Controls;
  QWidget* TI_Player;
  QWidget* TI_Lyrics;
  QWidget* TI_AudioMIDI;
  QCheckBox* CB_SwitchToEnglish;
  tvp::ui::TButton* Btn_Cancel;
  tvp::ui::TButton* Btn_Close;

  // General.
  QLineEdit* E_Songlist1;
  QLineEdit* E_Songlist2;
  QLineEdit* E_Songlist3;
  QComboBox* CB_MaxEntries;
  QCheckBox* CB_SongListShowNumber;
  QCheckBox* CB_SongListShowInterpret;
  QCheckBox* CB_SongListShowGenre;
  QCheckBox* CB_SwapGenre;
  QCheckBox* CB_JumpAfterSort;
  QCheckBox* CB_ReturnToSortByNumber;
  QComboBox* CB_HideSongListTimeOut;
  QCheckBox* CB_GEMAList;
  QCheckBox* CB_GEMADoubles;
  QComboBox* CB_SLPlayedSelColor;
  tvp::ui::TLabel* L_SLPlayedSelColor;
  QCheckBox* CB_GEMAAutoSave;
  QLineEdit* E_GemaDirectory;
  tvp::ui::TLabel* L_GemaDirectory;
  QCheckBox* CB_NextFromGEMA;

  // Controls.
  QCheckBox* CB_UseControls;
  QCheckBox* CB_ShowControlsOnStart;
  QCheckBox* CB_ShowControlsOn3Rows;
  QCheckBox* CB_ShowAltTrackBar;
  QCheckBox* CB_FKeysDown;
  QCheckBox* CB_HideControlsOnPlay;
  QComboBox* CB_HideControlsTimeOut;

  // Player.
  QCheckBox* CB_SelectOnlyWhenStopped;
  QCheckBox* CB_CloseKeysOnLoad;
  QCheckBox* CB_QuickStart;
  QCheckBox* CB_SuperQuickStart;
  QCheckBox* CB_SpaceForPlayStop;
  QCheckBox* CB_BlockTrackBar;
  QCheckBox* CB_UnloadSongAfterPlay;
  QCheckBox* CB_SoloBassNDrums;
  QComboBox* CB_SoloDimmer;
  QComboBox* CB_QuickStartAudioPeakIndex;
  tvp::ui::TLabel* L_QuickStartAudioPeakIndex;
  QCheckBox* CB_AutoPlay;
  QCheckBox* CB_SongListAutoIncrement;
  QCheckBox* CB_LoadAfterPlayEnds;
  QCheckBox* CB_LoadAfterPlayEndsAutoInc;
  QComboBox* CB_FadeOutTime;
  QComboBox* CB_SongChainPause;
  QCheckBox* CB_IntelligentTranspose;
  QCheckBox* CB_RemoveCountIn;
  QCheckBox* CB_RemoveCountInRadical;
  QCheckBox* CB_VSTiEnabled;

  // Lyrics.
  QCheckBox* CB_ShowLyrics;
  QCheckBox* CB_LyricsMode;
  QCheckBox* CB_SlashAsNewLine;
  QCheckBox* CB_UseGermanChords;
  QCheckBox* CB_ShowXFChords;
  QCheckBox* CB_ShowXFChordHelper;
  tvp::ui::TLabel* L_LyricsSpotLine;
  QComboBox* CB_LyricsSpotLine;
  tvp::ui::TLabel* L_LyricsFontSize;
  QComboBox* CB_LyricsFontSize;
  QLineEdit* E_VirtualSynthDelay;
  QLineEdit* E_ChordText;
  QListWidget* ChordTextList;
  tvp::ui::TButton* Btn_ChordTextAppend;
  tvp::ui::TButton* Btn_ChordTextDelete;
  QLineEdit* E_InfoText;
  QListWidget* InfoTextList;
  tvp::ui::TButton* Btn_InfoTextAppend;
  tvp::ui::TButton* Btn_InfoTextDelete;

  // Audio / MIDI.
  QGroupBox* GB_Audio;
  tvp::ui::TLabel* L_AudioDevice;
  QComboBox* CB_AudioDevice;
  QGroupBox* GB_MidiOutputs;
  QListWidget* MidiPortListBox;
  QListWidget* UsedMidiPortsListBox;
  QListWidget* UsedMidiPortNamesListBox;
  std::array<QCheckBox*, 10> CB_DefaultMIDIRoute{};  // 1..9
  std::array<tvp::ui::TLabel*, 10> L_MIDI{};         // 1..9
  tvp::ui::TButton* Btn_UseMIDI;
  tvp::ui::TButton* Btn_DontUseMidi;
  tvp::ui::TButton* Btn_UpMIDI;
  tvp::ui::TButton* Btn_DownMIDI;
  QGroupBox* GB_DefaultMidiRouting;
  QCheckBox* CB_UseDefaultMidiRouting;
  QTableWidget* RoutingGrid;
  tvp::ui::TLabel* L_MCSx;
  QMenu* PM_InstrumentNames;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildGeneralPage();
  void BuildControlsPage();
  void BuildPlayerPage();
  void BuildLyricsPage();
  void BuildAudioMidiPage();
  void SongListButtonClick(QLineEdit* edit);
  void FillMidiOutputsPage(TMainForm& f);
  // The MIDI page's sound-set menu and connections.
  void BuildMidiPageCommands();
  // Helpers of the MIDI page's commands.
  void RebuildAvailableMidiPorts();
  void UpdateMidiRouteVisibility();
  void RenumberDefaultRouteNames(int from);
  void SelectUsedMidiLine(int index);
  void SetGridRouteNames(bool leadingSpace);
  void SetGridVirtualRows(int from);
  // OK's device steps: the audio device switch, and the rebuild of the MIDI
  // routes, which returns false when OK must end with the dialog open.
  void SwitchAudioDevice(TMainForm& f);
  bool RebuildMidiRoutes(TMainForm& f);
  // OK's steps that do more than store one value.
  void ResizeSongList(TMainForm& f, int n);
  void StoreTextList(TMainForm& f, QListWidget* list, QStringList& texts, int& count, const char* stem);
  void StoreDefaultRouting(TMainForm& f);
  // The controls that follow CB_ShowLyrics.
  std::vector<QWidget*> LyricControls() const;

  QCheckBox* Check(QWidget* parent, const char* name, const char* de, const char* en);
  QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items);
  tvp::ui::TLabel* Label(QWidget* parent, const char* name, const char* de, const char* en);
  QGroupBox* Group(QWidget* parent, const char* name, const char* de, const char* en);
  // A line edit with a button at its end, which runs onClick.
  QLineEdit* ButtonEdit(QWidget* parent, const char* name, std::function<void()> onClick);

  // English caption of each control that has one, applied by FormCreate.
  std::vector<std::pair<QObject*, QString>> englishTexts_;
  bool vstiChangeAttached_ = true;
};

extern TOptionsForm* OptionsForm;

// One more lyric text in a sorted list (equal texts may stand twice).
void AddSortedListItem(QListWidget* list, const QString& text);
// The list's current row where that item is selected, else -1.
int SelectedListRow(const QListWidget* list);
