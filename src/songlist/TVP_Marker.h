// The function-key marker dialog.
#pragma once

#include <QDialog>

class TMarkerForm : public QDialog {
 public:
  explicit TMarkerForm(QWidget* owner);
};

extern TMarkerForm* MarkerForm;
