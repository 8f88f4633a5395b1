// The packed string of the song-list fields and grid cells.
#include <gtest/gtest.h>

#include "platform/text/PackedString.h"

using tvp::text::TPackedString;

TEST(PackedString, StoresTextCompactlyAndReadsLikeAString) {
  const TPackedString empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(TPackedString(QString()).SharesWith(empty));  // nothing is allocated for ""

  const TPackedString latin(QStringLiteral("Café 42"));
  EXPECT_TRUE(latin.IsLatin1());
  EXPECT_EQ(latin.size(), 7);
  EXPECT_EQ(latin.ToQString(), QStringLiteral("Café 42"));
  const TPackedString wide(QStringLiteral("€ ☃ 𝄞"));
  EXPECT_FALSE(wide.IsLatin1());
  EXPECT_EQ(QString(wide), QStringLiteral("€ ☃ 𝄞"));
  EXPECT_EQ(wide.at(0), QChar(0x20AC));

  // Copies share the text; assignment from a QString makes a new one.
  TPackedString copy = latin;
  EXPECT_TRUE(copy.SharesWith(latin));
  copy = QStringLiteral("other");
  EXPECT_EQ(latin, QStringLiteral("Café 42"));

  EXPECT_EQ(latin, TPackedString("Café 42"));
  EXPECT_EQ(QStringLiteral("Café 42"), latin);
  EXPECT_NE(latin, wide);
  EXPECT_NE(latin, QLatin1String("Café"));
  EXPECT_EQ(latin.trimmed().toLower(), QStringLiteral("café 42"));
  EXPECT_EQ(latin + QStringLiteral("!"), QStringLiteral("Café 42!"));
  EXPECT_EQ(latin.mid(5).toInt(), 42);

  // Ordered as QString orders, whatever the storage of either side.
  const QString texts[] = {"", "Arno", "arno", "Café", "Cafe", "Zoë", "€uro", "Ωmega", "Ω"};
  for (const QString& x : texts)
    for (const QString& y : texts) {
      EXPECT_EQ(TPackedString(x) < TPackedString(y), x < y) << x.toStdString() << " " << y.toStdString();
      EXPECT_EQ(TPackedString(x) < y, x < y);
      EXPECT_EQ(x < TPackedString(y), x < y);
    }
}

TEST(PackedString, DecodesFileBytes) {
  const QByteArray w1252("\x80 Caf\xE9 \x81");
  const TPackedString euro = TPackedString::FromWindows1252(w1252.constData(), w1252.size());
  EXPECT_EQ(euro, QStringLiteral("€ Café \u0081"));
  const QByteArray plain("Caf\xE9 \x81");  // no byte that stands for a character above 255
  EXPECT_TRUE(TPackedString::FromWindows1252(plain.constData(), plain.size()).IsLatin1());
  const QByteArray utf8 = QStringLiteral("Łódź").toUtf8();
  EXPECT_EQ(TPackedString::FromUtf8(utf8.constData(), utf8.size()), QStringLiteral("Łódź"));
  EXPECT_EQ(TPackedString::FromUtf8("ab", 2), QStringLiteral("ab"));
}

TEST(PackedString, ArenaTextsOutliveTheArenaAndShareChunks) {
  using tvp::text::TPackedString;
  using tvp::text::TPackedStringArena;
  std::vector<TPackedString> kept;
  const QString big(40000, QChar(u'x'));  // too big for a chunk: a heap text
  {
    TPackedStringArena arena;
    // Enough texts to fill several chunks.
    for (int i = 0; i < 30000; ++i) {
      const QByteArray bytes = QByteArray::number(i) + " Gr\xFC\xDF" "e \x80";
      kept.push_back(TPackedString::FromWindows1252(bytes.constData(), bytes.size(), &arena));
    }
    kept.push_back(TPackedString::FromUtf16(QString::fromUtf8("\u4E2D\u6587"), &arena));
    kept.push_back(TPackedString::FromUtf16(big, &arena));
  }
  // The arena is gone; its chunks live on with their texts.
  EXPECT_EQ(kept[12345], QString::fromUtf8("12345 Gr\u00FC\u00DFe \u20AC"));
  EXPECT_EQ(kept[30000], QString::fromUtf8("\u4E2D\u6587"));
  EXPECT_EQ(kept[30001].size(), big.size());
  std::vector<TPackedString> copies(kept.begin(), kept.begin() + 100);
  kept.clear();  // the copies keep their chunk alive
  EXPECT_EQ(copies[99], QString::fromUtf8("99 Gr\u00FC\u00DFe \u20AC"));
}
