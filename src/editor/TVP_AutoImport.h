// The folder auto-import dialog: fills the extra list with one entry per song
// file of a folder (and optionally its sub-folders), stored by the song-entry
// editor in batch mode.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/Controls.h"
#include "songlist/TVP_ListFileNames.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QToolButton;
class TMainForm;

namespace tvp {

// Progress of a folder scan: folders queued and folders done so far.
using TScanProgress = std::function<void(int queued, int done)>;

// Deepest sub-folder level a scan enters (the main folder is level 0).
inline constexpr int kMaxScanDepth = 32;

// What a folder scan found: the song files a list can hold, and the song
// files it cannot, with the reason.
struct TFolderScan {
  QStringList Files;
  std::vector<songlist::TLeftOutFile> LeftOut;
};

// Song files (".mid", ".mp3", ".wav", any case) of a folder, breadth first, with
// its sub-folders when withSubDirs is set, also those whose names are not UTF-8
// (left out). A folder reached twice (through a link) is read once; unreadable
// folders are skipped.
TFolderScan ScanSongFolder(const QString& mainFolder, bool withSubDirs, const TScanProgress& progress = {});

// Sorts the files by path without regard to case and removes the audio files a
// MIDI file or a multi-track set stands for.
QStringList FilterImportFiles(QStringList files);
// The same for a scan, its files left out sorted and filtered together with
// the others, so that a file that another one stands for is not reported.
void FilterImportScan(TFolderScan& scan);

// The extra list's size for count files from start number start: the smallest
// size class not below count + start when that exceeds current, else current.
int GrownSourceListSize(int count, int start, int current);

}  // namespace tvp

class TAutoImportForm : public QDialog {
 public:
  explicit TAutoImportForm(QWidget* owner);
  ~TAutoImportForm() override;

  void FormCreate();
  void E_MainFolderButtonClick();
  void CB_MidiOutputsChange();
  void Btn_OkClick();
  void Btn_CancelClick();

  // What the run needs of the extra list and the song-entry editor.
  struct THooks {
    // Analyses and stores one file as entry `position` of the extra list
    // through the editor in batch mode; true when it was stored (a failure
    // may also throw).
    std::function<bool(int position, const QString& file)> StoreFile;
    // Resizes the extra list's entries to size + 1 (new entries empty).
    std::function<void(int size)> ResizeSourceData;
    // Shows the extra list in number order, when that command is enabled.
    std::function<void()> SortSourceByNumber;
    // After a run: the extra list counts as sorted by number and has `outputs`
    // MIDI outputs.
    std::function<void(int outputs)> RunFinished;
    // Processes pending window messages (tests may replace it).
    std::function<void()> ProcessMessages;
  } Hooks;

  QGroupBox* GB_Auto;
  QLineEdit* E_MainFolder;
  QToolButton* E_MainFolderButton;
  QCheckBox* CB_WithSubDirs;
  tvp::ui::TLabel* L_MidiOutputs;
  QComboBox* CB_MidiOutputs;
  tvp::ui::TLabel* L_Start;
  QSpinBox* E_StartNo;
  tvp::ui::TLabel* L_Status;
  QProgressBar* FileProgressBar;
  tvp::ui::TButton* Btn_Ok;
  tvp::ui::TButton* Btn_Cancel;

  bool Processing() const { return Processing_; }
  int CurrentNo() const { return CurrentNo_; }
  void SetCancelOperation() { CancelOperation_ = true; }

 private:
  TMainForm& Main() const;
  // The hooks of normal use: the song-entry editor and the extra list.
  void UseEditorHooks();
  void ProcessMessages();
  void GrowSourceList(int size);
  void EndRun(int added, const std::vector<tvp::songlist::TLeftOutFile>& leftOut);

  bool CancelOperation_ = false;
  uint16_t CurrentNo_ = 1;
  bool Processing_ = false;
};

extern TAutoImportForm* AutoImportForm;
