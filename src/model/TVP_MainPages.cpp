// Picture and text entries and their pages.
#include "app/TVP_Main.h"

void TMainForm::LoadTXT(int) {}
void TMainForm::LoadPNG(int) {}
void TMainForm::LoadJPG(int) {}
void TMainForm::ImageScrollTimerTimer() {}
void TMainForm::TXTScrollTimerTimer() {}
void TMainForm::ShowImgScrollPage(int) {}
void TMainForm::ShowTXTScrollPage(int) {}
