// The options dialog.
#include "app/TVP_Options.h"

TOptionsForm* OptionsForm = nullptr;

TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("OptionsForm")); }
