// The mixer's level strings.
#include "playback/TVP_Mixer.h"

void TMixerForm::SetNewLevels(const QString&) {}
