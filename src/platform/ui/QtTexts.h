// Qt's own texts (the standard buttons of message boxes, the file dialogs) in
// the program's language: German through Qt's translation catalogue, English
// as Qt ships them.
#pragma once

#include <QString>

namespace tvp::ui {

// Installs Qt's German catalogue, or removes it for English; may be called
// again whenever the language changes. False when German was asked for and
// the catalogue could not be loaded (Qt's texts then stay English).
bool UseQtTexts(bool german);

// The catalogue file that German needs, in the folder Qt keeps its
// translations in.
QString QtGermanCatalogue();

}  // namespace tvp::ui
