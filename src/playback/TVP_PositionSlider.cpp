// The position slider TrackBar_Big.
#include "app/TVP_Main.h"

void TMainForm::TrackBar_BigChange() {}
void TMainForm::TrackBar_BigMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TMainForm::TrackBar_BigMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TMainForm::SetTrackBarBigChangeAttached(bool attached) { TrackBarBigChangeAttached = attached; }
