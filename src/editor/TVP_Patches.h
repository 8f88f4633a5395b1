// The patch-name tables window.
#pragma once

#include <QDialog>

class TPatchesForm : public QDialog {
 public:
  explicit TPatchesForm(QWidget* owner);
};

extern TPatchesForm* PatchesForm;
