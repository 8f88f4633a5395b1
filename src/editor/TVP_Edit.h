// The song-entry editor dialog.
#pragma once

#include <QDialog>

class TEditForm : public QDialog {
 public:
  explicit TEditForm(QWidget* owner);
};

extern TEditForm* EditForm;
