// The function-key marker dialog.
#include "songlist/TVP_Marker.h"

TMarkerForm* MarkerForm = nullptr;

TMarkerForm::TMarkerForm(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("MarkerForm")); }
