// The audio engine: a never-shown window that owns the audio device and the
// streams of the loaded audio song.
#pragma once

#include <QWidget>

#include "platform/ui/TTimer.h"

class TAudioPlayer : public QWidget {
 public:
  explicit TAudioPlayer(QWidget* owner);

  // The audio engine's set-up: devices, the library and the software synthesizer.
  void SetupTimerTimer();
  // Frees the loaded audio song's streams.
  void CloseFile();

  tvp::ui::TTimer* SetupTimer;
  bool BASSIsOK = false;
  bool Playing = false;
};

extern TAudioPlayer* AudioPlayer;
