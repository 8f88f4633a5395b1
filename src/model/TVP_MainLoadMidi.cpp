// Loading a MIDI entry of the song list.
#include "app/TVP_Main.h"

void TMainForm::LoadMidi(int) {}
