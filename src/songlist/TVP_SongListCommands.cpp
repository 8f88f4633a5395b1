// Wiring of the song-list commands to the window's menus and controls.
#include "app/TVP_Main.h"

void TMainForm::ConnectSongListCommands() {}
