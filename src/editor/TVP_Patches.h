// The patch-name tables window: created once at start-up, never shown; holds
// the filled name tables that the patch-name lookups read.
#pragma once

#include <QDialog>

#include "editor/TVP_PatchTables.h"

class TPatchesForm : public QDialog, public tvp::TPatchTables {
 public:
  explicit TPatchesForm(QWidget* owner);
  ~TPatchesForm() override;

  // Fills the tables from the source lists.
  void FormCreate();
};

extern TPatchesForm* PatchesForm;
