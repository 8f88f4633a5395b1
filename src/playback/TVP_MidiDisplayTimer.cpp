// The display timer of a playing MIDI song.
#include "app/TVP_Main.h"

void TMainForm::MidiDisplayTimerTimer() {}
