// The mixer window: level strips of the loaded song's tracks.
#pragma once

#include <QWidget>

#include "platform/ui/Controls.h"
#include "platform/ui/TTimer.h"

class TMixerForm : public QWidget {
 public:
  explicit TMixerForm(QWidget* owner);

  // One-shot set-up after the first (transparent) showing: wires the sliders
  // and hides the window again.
  void SetupTimerTimer();

  tvp::ui::TPanel* Panel_Left;
  tvp::ui::TPanel* Panel_Middle;
  tvp::ui::TTimer* SetupTimer;
};

extern TMixerForm* MixerForm;
