// The program's entry: the application, the main window, then the status
// window, and the message loop.
#include "app/TVP_Main.h"
#include "app/TVP_Status.h"
#include "platform/ui/Guard.h"

int main(int argc, char* argv[]) {
  // What an event handler lets out is shown, and the program goes on.
  tvp::ui::TGuardedApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvo Player"));
  auto* mainForm = new TMainForm;
  StatusForm = new TStatusForm(mainForm);
  mainForm->show();
  const int rc = QApplication::exec();
  delete mainForm;
  return rc;
}
