// The MIDI engine: a never-shown window that owns the MIDI outputs and the
// player thread.
#pragma once

#include <QWidget>

enum TMidiPlayerState { stStopped, stPlaying };

class TMidiPlayer : public QWidget {
 public:
  explicit TMidiPlayer(QWidget* owner);

  // The MIDI engine's set-up: output ports and the stored routes.
  void SetupTimerTimer();

  TMidiPlayerState State = stStopped;
};

extern TMidiPlayer* MidiPlayer;
