// Wiring of the editor and import commands to the window's menus.
#include "app/TVP_Main.h"

void TMainForm::ConnectEditorCommands() {}
