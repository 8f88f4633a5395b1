// The folder auto-import dialog.
#pragma once

#include <QDialog>

class TAutoImportForm : public QDialog {
 public:
  explicit TAutoImportForm(QWidget* owner);
};

extern TAutoImportForm* AutoImportForm;
