// The options dialog.
#pragma once

#include <QDialog>

class TOptionsForm : public QDialog {
 public:
  explicit TOptionsForm(QWidget* owner);
};

extern TOptionsForm* OptionsForm;
