// The MIDI engine window.
#include "playback/TVP_MidiPlayer.h"

#include "app/TVP_Main.h"

TMidiPlayer* MidiPlayer = nullptr;

TMidiPlayer::TMidiPlayer(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("MidiPlayer"));
}

void TMidiPlayer::SetupTimerTimer() {
  State = stStopped;
  MainForm->MidiSetupFinished = true;
}
