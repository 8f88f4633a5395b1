// The program's entry: the application, the main window, then the status
// window, and the message loop.
#include <QApplication>

#include "app/TVP_Main.h"
#include "app/TVP_Status.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvo Player"));
  auto* mainForm = new TMainForm;
  StatusForm = new TStatusForm(mainForm);
  mainForm->show();
  const int rc = QApplication::exec();
  delete mainForm;
  return rc;
}
