// Loading an audio entry (one file or a stem set) of the song list.
#include "app/TVP_Main.h"

void TMainForm::LoadMultiAudio(int) {}
