// The move dialog of the song list: asks for the position that the selected
// range is moved to. Created for each use and freed after it.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QSpinBox>
#include <functional>

#include "platform/ui/Controls.h"

class TMoveToRange : public QDialog {
 public:
  explicit TMoveToRange(QWidget* owner, bool german);

  QLabel* L_Position;
  QLabel* L_Belegte;
  QSpinBox* DestPosition;
  tvp::ui::TButton* Btn_Ok;
  tvp::ui::TButton* Btn_Cancel;

  // Shows the dialog modally with DestPosition focused; QDialog::Accepted for
  // Ok. Tests replace it to answer without showing a window.
  static std::function<int(TMoveToRange& dialog)> RunModal;
  int ShowModal();
};
