// Qt's own texts in the program's language.
#include "platform/ui/QtTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <memory>

namespace tvp::ui {
namespace {

// Lives with the application; installed while the language is German.
QTranslator* germanQt = nullptr;
bool installed = false;
bool missing = false;

}  // namespace

QString QtGermanCatalogue() {
  return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_de.qm"));
}

bool UseQtTexts(bool german) {
  if (!german) {
    if (installed) QCoreApplication::removeTranslator(germanQt);
    installed = false;
    return true;
  }
  if (installed) return true;
  if (missing) return false;
  if (!germanQt) {
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QtGermanCatalogue())) {
      // Said once; the buttons then stay English.
      missing = true;
      std::fprintf(stderr, "Tarvo Player: Qt's German texts are missing (%s)\n", qPrintable(QtGermanCatalogue()));
      return false;
    }
    germanQt = translator.release();
  }
  installed = QCoreApplication::installTranslator(germanQt);
  return installed;
}

}  // namespace tvp::ui
