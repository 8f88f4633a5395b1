// The song-entry editor dialog: the file, names, tempo, transposition, IT mode,
// MIDI routing and page times of one song-list entry. It has its own reader of
// MIDI files (track summaries, routing texts, tempo and meter maps, zones).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <array>
#include <cstdint>

#include "model/TVP_Data.h"

class TMainForm;

class TEditForm : public QDialog {
 public:
  explicit TEditForm(QWidget* owner);
  ~TEditForm() override;

  // The editor's own summary of one track of the file it reads.
  struct TMyTrack {
    bool Active = false;  // holds a channel or system-exclusive event
    int8_t TrkCtrl00 = -1;
    int8_t TrkCtrl32 = -1;
    int TrkEventCounter = 0;
    PtrMidiEvent TrkFirstEvent = nullptr;
    PtrMidiEvent TrkLastEvent = nullptr;
    int8_t TrkMidiChannel = -1;  // 0..15, 9 for several channels, -1 none
    PtrMidiEvent TrkPatchEvent = nullptr;
    QString TrkPatchName;
    int8_t TrkPatchNumber = -1;
    bool TrkSysexs = false;
    QString TrkTrackName;
    QString TrkTrackText;
  };

  // Tab indices of TabControl.
  enum { TI_SongData = 0, TI_MidiRouting = 1, TI_Display = 2 };

  // ---- Controls ----
  QTabBar* TabControl;
  QLabel* L_FileName;
  QLineEdit* E_FileName;
  QPushButton* Btn_GetFile;
  QLabel* L_DispName;
  QLineEdit* E_SongName;
  QLabel* L_Interpret;
  QLineEdit* E_Interpret;
  QLabel* L_Genre;
  QLineEdit* E_Genre;
  QLabel* L_Tempo;
  QSpinBox* E_Tempo;
  QLabel* L_Transpose;
  QSpinBox* E_Transpose;
  QLabel* L_IT;
  std::array<QRadioButton*, 5> RB_IT{};   // RB_IT1..RB_IT4 at 1..4
  QLabel* L_MIDIRoute;
  std::array<QCheckBox*, 10> CB_MIDI{};   // CB_MIDI1..CB_MIDI9 at 1..9
  std::array<QLabel*, 10> L_MIDI{};       // L_MIDI1..L_MIDI9 at 1..9
  QLabel* L_MIDITracks;
  QTableWidget* MIDIRoutingGrid;
  QLabel* Label1;
  QTableWidget* SG_ScrollTimes;
  QPushButton* Btn_OK;
  QPushButton* Btn_Cancel;
  QWidget* SongDataPage;
  QWidget* RoutingPage;
  QWidget* RoutingHead;  // the outputs' numbers and boxes over the grid's columns
  QWidget* DisplayPage;

  // The page kind of the song (TI_Display's tag): 0 none, 1 text pages, 2 pictures.
  int TI_DisplayTag = 0;
  bool TabShown(int tab) const { return TabControl->isTabVisible(tab); }
  void ShowTab(int tab, bool shown);
  // The routing tab's hint: the entry's routing while the file is not read.
  QString RoutingTabHint() const { return TabControl->tabToolTip(TI_MidiRouting); }

  // ---- The edited entry ----
  int PositionInArray = 0;
  int PositionInGrid = 0;
  QString PositionString;
  // The id of the song-list entry the editor was opened for; the list's
  // edits keep the three positions above on that entry, and PositionInArray
  // is 0 while it is in the list no more. 0 for an editor that holds none
  // (the batch uses, which store at once).
  uint32_t HeldEntryId = 0;
  // The held entry left the list: OK stores nothing.
  bool HeldEntryGone() const { return HeldEntryId != 0 && PositionInArray == 0; }
  bool RemoteControl = false;
  bool SearchForMetaRouting = false;
  bool MetaRoutingInUse = false;
  bool MetaRoutingAskFor = false;
  bool MetaRoutingResponse = false;
  bool LoadedFileIsAudio = false;
  QString MixLevels;
  float TempoValue = 0;
  int TempoOffset = 0;
  QString BPMFileName;

  // ---- Filling and storing ----
  // Fills the dialog from a file; false when it is missing or of no known kind.
  // EMidiError from the MIDI reader passes through.
  bool LoadFile(const QString& FileNameToLoad, bool OverwriteData);
  // Reads a MIDI file into the reader's state and the routing grid.
  bool OpenFile(const QString& MidiFileName);
  // Where the store writes: the list the use decides (StoresIntoExtraList),
  // or the song list whatever is shown.
  enum class TStoreTarget { ByUse, SongList };
  // Stores the entry; true when an entry of a list was written.
  bool Btn_OKClick(TStoreTarget target = TStoreTarget::ByUse);
  // In batch mode the entry goes into the extra list while that is shown and
  // the batch routing dialog is not; otherwise into the song list.
  bool StoresIntoExtraList() const;
  void Btn_CancelClick();
  // Esc, the window's close button, Cancel and the close after OK: the entry
  // is left, its MIDI data released and the song list focused.
  void reject() override;
  void FormCreate();
  // Places the routing head over the grid's columns by the fonts' metrics.
  void LayOutRoutingHead();
  void CB_MIDI1MouseDown(int Column);
  void TI_SongDataClick();
  void TI_MidiRoutingClick();
  void TI_DisplayClick();
  // The number of outputs the dialog offers.
  int UsableOutputs() const;
  // Looks up the song's page files (base name of fileName) and fills the page grid.
  void LookUpPageFiles(const QString& fileName, bool writePageNumbers);
  void ClearPagePositions();
  // ---- The page-time grid ----
  int EditMarkerOnRow = 0;         // row whose cell is being edited; 0 when none
  QString EditMarkerPrev;          // that cell's text when editing began
  int YUVO_Scroll_TimeZoneIndex = 0;  // zone of the last bar-position check
  int YUVO_Scroll_Divisor = 1;        // divisor of the time base for that zone's meter
  // A bar position checked against the zones of the read MIDI file and padded
  // ("012.03.240"); "-1" measure, "-2" beat, "-3" ticks too high; empty for an
  // empty text.
  QString NormalizeBarPosition(const QString& text);
  void NormalizeBarPosition_FindZone(const QString& text);
  // A time checked and padded to "mm:ss.mmm"; "-1" minutes, "-2" seconds,
  // "-3" milliseconds too high; empty for a blank text.
  QString NormalizeTimePosition(const QString& text) const;
  // One comparable number for a bar position; -1 when it cannot be formed.
  qint64 SG_ScrollTimesCellEditDone_BarToNumber(const QString& text) const;
  // The grid's edit start (remembers the cell) and edit end (checks, pads,
  // closes gaps and keeps the positions ascending).
  void SG_ScrollTimesGetCellEditorType(int col, int row);
  void SG_ScrollTimesCellEditDone();
  // The kind of position the grid holds: bar positions of the MIDI file read
  // for the entry, texts kept as typed for a MIDI entry whose file was not
  // read, times for every other entry.
  enum class TPageTimeKind { Bars, AsTyped, Times };
  TPageTimeKind PageTimeKind() const;
  // The text a page-time file gets for a grid position, of the grid's kind.
  QString PagePositionForFile(const QString& text);

  // ---- File choice, multi-file insert and tempo detection ----
  // The file button, on the press of any mouse button: chooses the entry's
  // file (with Ctrl held a single file's tags leave the name fields alone), a
  // placeholder "-", or several files for the multi-file insert. The right
  // button opens the folder of the entry's file when it exists.
  void Btn_GetFileMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift);
  // Whether the file dialog may close with these files.
  bool OpenDialogCanClose(const QStringList& files);
  // Asks, then stores the files into the main list from the selected row on.
  void InsertFiles(const QStringList& files);
  // The file whose tempo is measured: the song, or the drum track of its set.
  QString ChooseTempoFile(const QString& songFile) const;
  // Chooses the tempo file and, unless in batch use, starts the detection
  // (analysing: a file analysed; otherwise an entry opened).
  void StartTempoDetection(const QString& songFile, bool analysing);
  // Starts the detection on hBPM in the thread pool; false when the audio
  // library is not set up.
  bool CalculateTempo();
  // On the user-interface thread: the result into TempoValue and the tempo
  // box, unless the dialog was filled again or the stream is another.
  void CalculateTempo_ApplyTempo(unsigned generation, uint32_t stream, float bpm);
  // Each filling of the dialog: a running detection's result will be dropped.
  void DropTempoDetection();
  // The tempo box of an audio song: `bpm`, with a range of 40 % either side.
  void ShowAudioTempo(int bpm);
  uint32_t hBPM = 0;           // decoding stream of the running detection
  unsigned BPMGeneration = 0;  // changes with every filling and detection

  // The entry's routing text read into StdTrackRouting, the head boxes and the grid.
  void ReadEntryRouting(const QString& routing);
  // The patch name of a track for an output (output index 0: the first route).
  QString PatchName(int OutputIndex, int TrackIndex) const;
  // Row r's check box in column c, nullptr when the cell has none.
  QTableWidgetItem* RoutingCell(int row, int col) const;
  bool RoutingChecked(int row, int col) const;
  void SetRoutingChecked(int row, int col, bool on);
  // Empties the routing grid (no rows).
  void ClearRoutingGrid();

  // ---- The MIDI file reader ----
  void ParseMidiFile();
  uint8_t ParseMidiFile_ReadByte();
  uint32_t ParseMidiFile_ReadVarLen();
  void BuildTimeZones();
  void FreeMidiData();

  AByte SourceData;
  int SourceDataPointer = 0;
  int MidifileFormat = 0;
  int NumberOfSourceTracks = 0;
  uint16_t MidiTimeBase = 0;
  std::vector<TMyTrack> MidiTrack;
  int MaxSongPosition = 0;
  ATempo SourceTempo;
  int SourceTempoElements = 0;
  int SourceTempoCounter = 0;
  ATimeSign TimeSignature;
  int TimeSignElements = 0;
  int TimeSignCounter = 0;
  std::array<QString, 16> MetaRoutingArray;
  QString XF_SongName;
  QString XF_Interpret;
  ATimeZone TimeZone;
  int TimeZoneElements = 0;
  int TimeZoneCounter = 0;
  int MTB_Length = 1;
  int MTC_Length = 8;
  bool MidiFileLoaded = false;
  QString LoadedFileName;

 private:
  TMainForm& Main() const;
  QString Msg(const char* german, const char* english) const;
  [[noreturn]] void Fail(const QString& german, const QString& english) const;
  void CompleteTempoAndMeter();
  void FillRoutingGrid();
  void ApplyMetaRouting(const QString& fileName);
  void ApplyDefaultRouting();
  void AnimateClientHeight(int height);
  void WirePageTimeGrid();
  void WireFileButton();
  void MakePlaceholder();
  void TakeChosenFile(const QString& file, bool OverwriteData, bool hideDisplayOnFailure);
  void SetDetectedTempo(float bpm);
  void ShowPositionMessage(const QString& code, bool bar);
  TEventPool pool_;
};

extern TEditForm* EditForm;

// Blanks and control characters removed at both ends, CR and LF turned into blanks.
QString ReplaceLineBreaks(const QString& text);
