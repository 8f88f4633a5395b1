// The copy dialog of the song list: asks for the position that the selected
// entry is copied to. Created on first use and kept, so it remembers the last
// destination.
#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>

#include "platform/ui/Controls.h"

class TCopyToPositionForm : public QDialog {
 public:
  explicit TCopyToPositionForm(QWidget* owner);
  ~TCopyToPositionForm() override;

  void FormCreate();
  void Btn_CancelClick();
  // Enter copies, Escape closes.
  void E_DestPositionKeyDown(int Key);
  void Btn_OKClick();

  QLabel* L_DestPosition;
  QSpinBox* E_DestPosition;
  tvp::ui::TButton* Btn_OK;
  tvp::ui::TButton* Btn_Cancel;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

extern TCopyToPositionForm* CopyToPositionForm;
