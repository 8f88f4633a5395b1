// The folder auto-import dialog.
#include "editor/TVP_AutoImport.h"

TAutoImportForm* AutoImportForm = nullptr;

TAutoImportForm::TAutoImportForm(QWidget* owner) : QDialog(owner) { setObjectName(QStringLiteral("AutoImportForm")); }
