// Replacing a file through a temporary file of our own name: the contents,
// mode and links it keeps, a stop right before the rename, and the removal of
// what such a stop leaves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/FileReplace.h"
#include "platform/text/TextFile.h"
#include "support/TestEnv.h"

using namespace tvp::files;

namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QStringList Names(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(FileReplaceTest, ReplacesTheContentsKeepingModeAndLinksAndLeavesNothingBehind) {
  const QString dir = tvp::test::NewScratchDir();
  const QString path = dir + "/Show.lst";
  Write(path, "old");
  const auto mode = QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  ASSERT_TRUE(QFile::setPermissions(path, mode));
  const QFile::Permissions before = QFile::permissions(path);
  ASSERT_TRUE(ReplaceFileContents(path, "new"));
  EXPECT_EQ(Read(path), "new");
  EXPECT_EQ(QFile::permissions(path), before);
  EXPECT_EQ(Names(dir), QStringList{"Show.lst"});

  ASSERT_TRUE(ReplaceFileContents(dir + "/New.lst", "first"));  // a file that did not exist
  EXPECT_EQ(Read(dir + "/New.lst"), "first");

  // Through a link the linked file is replaced and the link stays.
  ASSERT_TRUE(QFile::link(path, dir + "/Link.lst"));
  ASSERT_TRUE(ReplaceFileContents(dir + "/Link.lst", "via link"));
  EXPECT_TRUE(QFileInfo(dir + "/Link.lst").isSymLink());
  EXPECT_EQ(Read(path), "via link");

  // A folder that cannot hold the file: a reason, and nothing left behind.
  QString error;
  EXPECT_FALSE(ReplaceFileContents(path + "/sub.lst", "x", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(Names(dir), (QStringList{"Link.lst", "New.lst", "Show.lst"}));
}

TEST(FileReplaceTest, AStopBeforeTheRenameKeepsTheOldFileAndOnlyOurLeftoversAreRemoved) {
  const QString dir = tvp::test::NewScratchDir();
  const QString path = dir + "/Show.lst";
  Write(path, "old");
  QString temporary;
  QByteArray targetThen;
  SetBeforeReplaceHook([&](const QString& temp, const QString& target) {
    temporary = temp;
    targetThen = Read(target);
    return false;
  });
  QString error;
  const bool replaced = ReplaceFileContents(path, "new", &error);
  SetBeforeReplaceHook(nullptr);
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(targetThen, "old");
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Read(temporary), "new");  // synced whole before the rename
  EXPECT_TRUE(IsTemporaryNameOf(QFileInfo(temporary).fileName(), "Show.lst"));

  // Names of other files, and near misses of our own form, stay.
  const QStringList others = {"Other.lst.tvp~abc123", "Show.lst.bak", "Show.lst.tvp~ABC123", "Show.lst.tvp~abc12",
                              "Show.lst.tvp~abc1234", "Show.lst~tvp.abc123", "XShow.lst.tvp~abc123"};
  for (const QString& name : others) Write(dir + "/" + name, "x");
  Write(dir + "/Show.lst.tvp~zz9900", "another leftover");
  RemoveTemporaryLeftovers({path});
  QStringList expected = others;
  expected << "Show.lst";
  expected.sort();
  EXPECT_EQ(Names(dir), expected);
}

// The text writers (the mixer's and the marker dialog's rewrites of a list
// file among them) replace files the same way, so what a crash leaves is
// removed by the next save or load of the list.
TEST(FileReplaceTest, TextWritersLeaveOnlyLeftoversThatAreRemoved) {
  const QString dir = tvp::test::NewScratchDir();
  const QString path = dir + "/Show.lst";
  Write(path, "old");
  SetBeforeReplaceHook([](const QString&, const QString&) { return false; });
  const bool written = tvp::text::WriteTextLines(path, {"new"}, tvp::text::TTextEncoding::Windows1252);
  SetBeforeReplaceHook(nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(Read(path), "old");
  RemoveTemporaryLeftovers({path});
  EXPECT_EQ(Names(dir), QStringList{"Show.lst"});
  ASSERT_TRUE(tvp::text::WriteTextLines(path, {"new"}, tvp::text::TTextEncoding::Windows1252));
  EXPECT_EQ(Read(path), "new\r\n");
}

}  // namespace
