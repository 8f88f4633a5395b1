// The bass-and-drums solo and the voice mutes.
#include "app/TVP_Main.h"

void TMainForm::TS_BassNDrumsClick() {}
