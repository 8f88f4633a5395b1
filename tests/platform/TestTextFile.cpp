// Text files: Windows-1252 both ways, BOM-selected Unicode on reading, CR LF
// lines through a write that replaces the old file only when complete.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/text/TextFile.h"
#include "support/TestEnv.h"

using namespace tvp::text;

TEST(TextFileTest, Windows1252RoundTrip) {
  QByteArray all;
  // Each byte must decode to exactly one character, since the checks below index the text by byte
  // value.
  for (int b = 0; b < 256; ++b) all.append(char(b));
  const QString text = DecodeWindows1252(all);
  EXPECT_EQ(text[0x80], QChar(0x20AC));  // euro sign
  EXPECT_EQ(text[0xE4], QChar(0xE4));    // ä
  EXPECT_EQ(text[0x9F], QChar(0x178));   // Ÿ
  bool lossless = false;
  EXPECT_EQ(EncodeWindows1252(text, &lossless), all);
  EXPECT_TRUE(lossless);
  // The last of the two unmappable characters is a surrogate pair in a QString, yet it becomes a
  // single question mark.
  EXPECT_EQ(EncodeWindows1252(QString::fromUtf8("a\u4E2Db\U0001F3B8c"), &lossless), "a?b?c");
  EXPECT_FALSE(lossless);
  EXPECT_FALSE(FitsWindows1252(QString::fromUtf8("Gr\u00FC\u00DF \u4E2D")));
  EXPECT_TRUE(FitsWindows1252(QString::fromUtf8("Gr\u00FC\u00DF \u20AC")));
}

TEST(TextFileTest, ByteOrderMarkSelectsEncoding) {
  const QString expect = QString::fromUtf8("Gr\u00FC\u00DFe \u4E2D");
  // The length is given because the zero bytes would otherwise end the string: a two-byte mark and
  // seven characters of two bytes make 16.
  const QByteArray utf16le("\xFF\xFE" "G\0r\0\xFC\0\xDF\0" "e\0 \0\x2D\x4E", 16);
  const QByteArray utf16be("\xFE\xFF" "\0G\0r\0\xFC\0\xDF" "\0e\0 \x4E\x2D", 16);
  EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBF" + expect.toUtf8()), expect);
  EXPECT_EQ(DecodeTextBytes(utf16le), expect);
  EXPECT_EQ(DecodeTextBytes(utf16be), expect);
  // Without a mark the bytes are read as Windows-1252. The literal is split so that the e is not
  // taken as another hex digit.
  EXPECT_EQ(DecodeTextBytes("Gr\xFC\xDF" "e"), QString::fromUtf8("Gr\u00FC\u00DFe"));
}

TEST(TextFileTest, SplitsEveryLineBreakKind) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), QStringList({"a", "b", "c", "d"}));
  // CR LF is one break, and a final break ends its line without opening another; the empty line in
  // between is kept.
  EXPECT_EQ(SplitLines("a\r\n\r\n"), QStringList({"a", ""}));
  EXPECT_EQ(SplitLines(""), QStringList());
}

TEST(TextFileTest, WritesCrLfAndKeepsOldFileOnFailure) {
  const QString dir = tvp::test::NewScratchDir();
  const QString path = dir + "/list.txt";
  ASSERT_TRUE(WriteTextLines(path, {QString::fromUtf8("S\u00FC\u00DF"), "b"}));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("S\xFC\xDF\r\nb\r\n"));
  f.close();
  // This character does not exist in Windows-1252, so reading it back intact shows that the mark
  // was written and used.
  ASSERT_TRUE(WriteTextLines(path, {QString::fromUtf8("\u4E2D")}, TTextEncoding::Utf8Bom));
  QStringList lines;
  ASSERT_TRUE(ReadTextLines(path, lines));
  EXPECT_EQ(lines, QStringList({QString::fromUtf8("\u4E2D")}));

  // A target whose folder cannot hold a file fails and leaves nothing behind.
  QString error;
  // The path uses the list file itself as a folder, so the write cannot succeed; the list must
  // still be readable afterwards.
  EXPECT_FALSE(WriteTextLines(path + "/sub.txt", {"x"}, TTextEncoding::Windows1252, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(ReadTextLines(path, lines));
  EXPECT_FALSE(ReadTextLines(dir + "/missing.txt", lines));
}
