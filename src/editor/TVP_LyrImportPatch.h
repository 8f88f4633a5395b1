// The patch-file import dialog: the patch file, the folders of the device's
// hard disk, CD drive and SmartMedia card, and the import itself (Btn_OkClick).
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

class TLyrImportPatch : public QDialog {
 public:
  TLyrImportPatch(QWidget* owner, TMainForm& form);
  ~TLyrImportPatch() override;

  void FormCreate();
  void E_PatchFileNameButtonClick();
  // Drive index: 0 hard disk, 1 CD, 2 SmartMedia.
  void E_DirectoryButtonClick(int drive);
  void E_DirectoryHDButtonClick() { E_DirectoryButtonClick(0); }
  void E_DirectoryCDButtonClick() { E_DirectoryButtonClick(1); }
  void E_DirectorySMButtonClick() { E_DirectoryButtonClick(2); }
  void CB_DriveClick(int drive);
  void Btn_OkClick();
  void Btn_CancelClick();

  // Shows the dialog modally; tests replace it.
  static std::function<int(TLyrImportPatch& dialog)> RunModal;
  int ShowModal();

  bool ProcessingImport = false;

  tvp::ui::TLabel* L_PatchFileName;
  QLineEdit* E_PatchFileName;
  QPushButton* E_PatchFileNameButton;
  tvp::ui::TLabel* L_DriveAssigns;
  std::array<QCheckBox*, 3> CB_Drive{};     // CB_HD, CB_CD, CB_SmartMedia
  std::array<QLineEdit*, 3> E_Directory{};  // E_DirectoryHD, E_DirectoryCD, E_DirectorySM
  std::array<QPushButton*, 3> E_DirectoryButton{};
  QCheckBox* CB_CheckForFile;
  QPushButton* Btn_Ok;
  QPushButton* Btn_Cancel;
  QProgressBar* ProgressBar;

 private:
  TMainForm& form_;
};

extern TLyrImportPatch* LyrImportPatch;
