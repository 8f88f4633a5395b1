// The Qt file dialog of the file-dialog service: the request's check keeps it
// open, and a name it lets through closes it even without such a file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include "platform/ui/FileDialogs.h"
#include "support/TestEnv.h"

namespace {

TEST(FileDialogs, TheCheckDecidesWhetherTheDialogCloses) {
  const QString dir = tvp::test::NewScratchDir();
  QFile song(dir + QStringLiteral("/Song.mid"));
  ASSERT_TRUE(song.open(QIODevice::WriteOnly));
  song.close();
  QStringList checked;
  tvp::ui::TFileDialogRequest request;
  request.Multiple = true;
  request.FileName = song.fileName();
  request.CanClose = [&checked](const QStringList& files) {
    checked << files;
    return files.size() == 1 && (files[0].endsWith(QLatin1String("/-")) || QFile::exists(files[0]));
  };
  bool openAfterRefusal = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QStringLiteral("gone.mid"));
    QMetaObject::invokeMethod(dialog, "accept");
    openAfterRefusal = dialog->isVisible();
    dialog->selectFile(QStringLiteral("-"));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const QStringList chosen = tvp::ui::ExecuteFilesDialog(request);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(checked, (QStringList{dir + QStringLiteral("/gone.mid"), dir + QStringLiteral("/-")}));
  EXPECT_EQ(chosen, QStringList{dir + QStringLiteral("/-")});
}

}  // namespace
