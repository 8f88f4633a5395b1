// The lyrics viewer's lines, and the side text file or first picture of a song.
#include "app/TVP_Main.h"

void TMainForm::ShowLyricItems() {}
void TMainForm::ShowSideTextOrFirstPicture(const QString&, int, bool) {}
