// Wiring of the transport and mixer commands to the window's controls, and
// the playback timers they need.
#include "app/TVP_Main.h"

void TMainForm::ConnectPlaybackCommands() {
  SoundCanvasTimer = new TTimer(this, QStringLiteral("SoundCanvasTimer"), 100);
  SoundCanvasTimer->OnTimer = [this] { SoundCanvasTimerTimer(); };
}
