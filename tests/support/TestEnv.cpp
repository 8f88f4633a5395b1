// Scratch folders, per-test settings files and recorded message boxes.
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <atomic>

namespace tvp::test {
namespace {
// Gives each test its own folder, numbered by a shared counter under a common root, and builds
// settings files and the fixture on that. SetScratchRoot must run before the first folder is
// requested.
QString scratchRoot;
std::atomic<int> counter{0};
}  // namespace

void SetScratchRoot(const QString& root) { scratchRoot = root; }

QString NewScratchDir() {
  const QString dir = scratchRoot + QStringLiteral("/t%1").arg(counter++);
  QDir().mkpath(dir);
  return dir;
}

QString UseSettings(const QString& iniText) {
  const QString path = NewScratchDir() + QStringLiteral("/settings.ini");
  // Empty text creates no file; the variable then names a path that does not exist yet.
  if (!iniText.isEmpty()) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(iniText.toUtf8());
  }
  qputenv("TARVO_SETTINGS", path.toLocal8Bit());
  return path;
}

void TAppTest::SetUp() {
  settingsPath = UseSettings();
  // Kept so that TearDown can reinstall it before the recorder is destroyed with the fixture.
  previous_ = tvp::ui::SetMessageService(&messages);
}

void TAppTest::TearDown() { tvp::ui::SetMessageService(previous_); }

}  // namespace tvp::test
