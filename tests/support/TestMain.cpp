// The main of every test program: the program's Qt application on the offscreen platform,
// settings in a temporary file of the test's own, and message boxes recorded
// instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/ui/Guard.h"
#include "support/TestEnv.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  tvp::ui::TGuardedApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvo Player"));
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir dir;
  tvp::test::SetScratchRoot(dir.path());
  // No test may read or write the user's real settings.
  qputenv("TARVO_SETTINGS", (dir.path() + QStringLiteral("/default-settings.ini")).toLocal8Bit());
  return RUN_ALL_TESTS();
}
