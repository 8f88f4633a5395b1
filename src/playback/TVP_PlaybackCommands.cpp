// Wiring of the transport and mixer commands to the window's controls.
#include "app/TVP_Main.h"

void TMainForm::ConnectPlaybackCommands() {}
