// The display timer of a playing audio song.
#include "app/TVP_Main.h"

void TMainForm::AudioDisplayTimerTimer() {}
