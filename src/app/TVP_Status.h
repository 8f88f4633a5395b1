// The small start-up status window: a progress bar and a status line.
#pragma once

#include <QProgressBar>
#include <QWidget>

#include "platform/ui/Controls.h"

class TStatusForm : public QWidget {
 public:
  explicit TStatusForm(QWidget* owner);
  ~TStatusForm() override;
  void FormCreate();
  // Centres the window on the main window.
  void CentreOn(QWidget* window);

  QProgressBar* ProgressBar;
  tvp::ui::TLabel* L_Status;
};

extern TStatusForm* StatusForm;
