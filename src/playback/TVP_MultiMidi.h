// The batch MIDI routing dialog: gives the selected range of song-list entries
// the default routing of the settings, with one undo step for the run.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class TMultiMidiForm : public QDialog {
 public:
  explicit TMultiMidiForm(QWidget* owner);
  ~TMultiMidiForm() override;

  void FormCreate();
  // The check box's click: Btn_Ok follows the state the box takes.
  void CB_RoutingOverideMouseUp();
  void Btn_CancelClick();
  // Runs the batch over the song list's selected rows.
  void Btn_OkClick();
  // Shows the dialog modally (tests run their step in its place).
  void ShowModal();
  static std::function<void(TMultiMidiForm&)> ShowModalForTests;

  bool IsWorking() const { return Working; }
  bool IsCancelled() const { return CancelOperation; }

  QCheckBox* CB_RoutingOveride;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Cancel;
  QLabel* L_Status;
  QProgressBar* FileProgressBar;

  // Escape and the window's close button cancel a running batch instead of
  // closing the dialog under it.
  void reject() override {
    if (Working)
      CancelOperation = true;
    else
      QDialog::reject();
  }

 private:
  bool CancelOperation = false;
  bool Working = false;
};

extern TMultiMidiForm* MultiMidiForm;
