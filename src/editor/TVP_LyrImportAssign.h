// The assign-file import dialog: the assign file, the folders of the player's
// drives B..I, and the import itself (Btn_OkClick).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <array>
#include <functional>

#include "platform/ui/Controls.h"

class TMainForm;

class TLyrImportAssign : public QDialog {
 public:
  TLyrImportAssign(QWidget* owner, TMainForm& form);
  ~TLyrImportAssign() override;

  void FormCreate();
  void E_AssignFileNameButtonClick();
  // Drive index 0..7 is drive B..I.
  void E_DirectoryButtonClick(int drive);
  void CB_DriveClick(int drive);
  void Btn_OkClick();
  void Btn_CancelClick();

  // Shows the dialog modally; tests replace it.
  static std::function<int(TLyrImportAssign& dialog)> RunModal;
  int ShowModal();

  tvp::ui::TLabel* L_AssignFileName;
  QLineEdit* E_AssignFileName;
  QPushButton* E_AssignFileNameButton;
  tvp::ui::TLabel* L_DriveAssigns;
  std::array<QCheckBox*, 8> CB_Drive{};         // CB_B .. CB_I
  std::array<QLineEdit*, 8> E_Directory{};      // E_DirectoryB .. E_DirectoryI
  std::array<QPushButton*, 8> E_DirectoryButton{};
  QCheckBox* CB_CheckForFile;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Cancel;
  QProgressBar* ProgressBar;

 private:
  TMainForm& form_;
  bool busy_ = false;  // an import is running
};

extern TLyrImportAssign* LyrImportAssign;
