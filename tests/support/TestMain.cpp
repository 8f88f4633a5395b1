// The main of every test program: the program's Qt application on the offscreen platform,
// the C locale, the fonts of one font set (TVP_FONT_SET, DejaVu unless it names
// another), settings in a temporary file of the test's own, message boxes
// recorded instead of shown, and for a program built with TVP_TEST_SCREENS
// offscreen screens of those sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/ui/Guard.h"
#include "support/FontSet.h"
#include "support/Screens.h"
#include "support/TestEnv.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The same locale on every machine, read once the application starts: a
  // German desktop's would change the program's language where a test does
  // not choose one, and the order in which names sort.
  qputenv("LC_ALL", "C.UTF-8");
  qputenv("LANG", "C.UTF-8");
  qunsetenv("LANGUAGE");
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir dir;
  // Fontconfig reads its configuration once, at the first use of a font.
  const QString fontSet = qEnvironmentVariable("TVP_FONT_SET", QStringLiteral("dejavu"));
  if (const QString fault = tvp::test::UseFontSet(fontSet, dir.path()); !fault.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(fault));
    return 1;
  }
#ifdef TVP_TEST_SCREENS
  // A program whose windows need screens of given sizes gets them on the
  // offscreen platform; on a real display it takes the display's screens.
  if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
    if (const QString fault = tvp::test::UseOffscreenScreens(QStringLiteral(TVP_TEST_SCREENS), dir.path());
        !fault.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(fault));
      return 1;
    }
  }
#endif
  tvp::ui::TGuardedApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvo Player"));
  ::testing::InitGoogleTest(&argc, argv);
  tvp::test::SetScratchRoot(dir.path());
  // No test may read or write the user's real settings.
  qputenv("TARVO_SETTINGS", (dir.path() + QStringLiteral("/default-settings.ini")).toLocal8Bit());
  return RUN_ALL_TESTS();
}
