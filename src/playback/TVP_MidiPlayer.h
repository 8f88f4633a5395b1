// The MIDI engine: a never-shown window that owns the MIDI outputs and the
// player thread.
#pragma once

#include <QWidget>
#include <atomic>

enum TMidiPlayerState { stStopped, stPlaying };

class TMidiPlayer : public QWidget {
 public:
  explicit TMidiPlayer(QWidget* owner);

  // The MIDI engine's set-up: output ports and the stored routes.
  void SetupTimerTimer();

  TMidiPlayerState State = stStopped;
  // Playing position and song length in ms. The player thread writes the
  // position while it plays; opening a song and tempo changes write the length.
  std::atomic<int> TimePosition{0};
  std::atomic<int> SongLength{0};
  // Raised by a tempo change while playing; the player's next tick re-times the song.
  std::atomic<bool> TempoChanged{false};
};

extern TMidiPlayer* MidiPlayer;
