// The patch-name tables window.
#include "editor/TVP_Patches.h"

TPatchesForm* PatchesForm = nullptr;

TPatchesForm::TPatchesForm(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("PatchesForm")); }
