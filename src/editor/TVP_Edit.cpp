// The song-entry editor dialog.
#include "editor/TVP_Edit.h"

TEditForm* EditForm = nullptr;

TEditForm::TEditForm(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("EditForm")); }
