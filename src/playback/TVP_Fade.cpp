// Fading the playing song out and back in.
#include "app/TVP_Main.h"

void TMainForm::TS_FadeClick() {}
void TMainForm::MidiFadeTimerTimer() {}
void TMainForm::AudioFadeTimerTimer() {}
