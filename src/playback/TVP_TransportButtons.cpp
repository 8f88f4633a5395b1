// The Play, Stop and MIDI Reset buttons and the diagnostic logs.
#include "app/TVP_Main.h"

void TMainForm::TS_PlayClick() {}
void TMainForm::TS_StopClick() {}
void TMainForm::TS_ResetClick() {}
void TMainForm::AppendDebugLog(const QString&, const QString&) {}
