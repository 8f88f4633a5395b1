// ID3v2.3 and 2.4 reader: header, frame walk, text decoding, clean-ups and hostile sizes.
#include <QBuffer>
#include <gtest/gtest.h>

#include "model/TVP_ID3v2.h"
#include "support/TagBytes.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

// A tag followed by some audio bytes.
bool ReadBytes(TID3v2& tag, const QByteArray& tagBytes, int audioBytes = 256) {
  // Audio bytes behind the tag make the file longer than the tag, so a test can tell a check
  // against the tag's end from one against the file's end. The buffer keeps a pointer to these
  // bytes, so they must outlive the read.
  QByteArray bytes = tagBytes + QByteArray(audioBytes, '\xFF');
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return tag.ReadFromDevice(buffer);
}

}  // namespace

TEST(ID3v2, ReadsTheFramesOfAVersion3Tag) {
  // Comment layout: encoding byte, three-letter language, a description closed by a NUL (empty
  // here), then the text. The NULs are built with a length because a joined "\0" literal would add
  // nothing.
  QByteArray comment = QByteArray(1, '\0') + "eng" + QByteArray(1, '\0') + "A comment ";
  const QByteArray frames =
      ID3v2Frame("TIT2", ID3v2Latin1("Old title")) +  // replaced by the second TIT2
      ID3v2Frame("TPE1", ID3v2Latin1("  Harbour Lights ")) +
      ID3v2Frame("APIC", QByteArray(5000, '\x01')) +  // not read
      ID3v2Frame("TCON", ID3v2Latin1("(17)Rock")) +
      ID3v2Frame("TRCK", ID3v2Latin1("3/12")) +
      ID3v2Frame("COMM", comment) +
      ID3v2Frame("TIT2", ID3v2Utf16("Lantern Lane")) +
      ID3v2Frame("TALB", ID3v2Latin1("Night Tram")) +
      ID3v2Frame("TYER", ID3v2Latin1("1965")) +
      ID3v2Frame("TCOM", ID3v2Latin1("Veldmann")) +
      ID3v2Frame("WXXX", QByteArray(1, '\0') + "desc" + QByteArray(1, '\0') + "http://x.y") +
      ID3v2Frame("SYLT", QByteArray(1, '\0') + "eng" + QByteArray("\x01\x01", 2) + "la" +
                             QByteArray(1, '\0') + "text");
  TID3v2 tag;
  // The arguments after the frames are version 3, no header flags and 64 bytes of padding.
  ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(frames, 3, 0, 64)));
  EXPECT_TRUE(tag.Exists());
  EXPECT_EQ(tag.VersionID(), 3);
  // The size counts the padding and the tag's own 10-byte header, so it is also the offset where
  // the audio starts.
  EXPECT_EQ(tag.Size(), frames.size() + 64 + 10);
  EXPECT_EQ(tag.Title(), "Lantern Lane");
  EXPECT_EQ(tag.Artist(), "Harbour Lights");
  EXPECT_EQ(tag.Genre(), "Rock");
  EXPECT_EQ(tag.Track(), 3);
  EXPECT_EQ(tag.Comment(), "A comment");
  EXPECT_EQ(tag.Album(), "Night Tram");
  EXPECT_EQ(tag.Year(), "1965");
  EXPECT_EQ(tag.Composer(), "Veldmann");
  // The description and its NUL are cut off, leaving the address behind them.
  EXPECT_EQ(tag.Link(), "http://x.y");
  // In front of the text stand the encoding, the language, two bytes for time format and content
  // type, and the description "la" with its NUL.
  EXPECT_EQ(tag.SYLT(), "text");
  EXPECT_TRUE(tag.Encoder().isEmpty());
}

TEST(ID3v2, Utf16TextKeepsOnlyNonZeroBytes) {
  // "a€b": the euro sign's bytes AC 20 both stay, as two 8-bit characters.
  TID3v2 tag;
  ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(ID3v2Frame("TIT2", ID3v2Utf16(QString::fromUtf8("a€b"))))));
  EXPECT_EQ(tag.Title(), QString::fromUtf8("a¬ b"));
  // Plain letters, and Latin-1 letters, come through whole.
  ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(ID3v2Frame("TIT2", ID3v2Utf16(QString::fromUtf8("Käse"))))));
  // The letter ä is U+00E4, stored as E4 00. Dropping the zero byte leaves E4, which is the same
  // letter in Latin-1; that is why text up to U+00FF survives.
  EXPECT_EQ(tag.Title(), QString::fromUtf8("Käse"));
}

TEST(ID3v2, CleanUpsByFrameType) {
  // A track must fit 1 to 255, so "300" and "-3" give 0, the value for no track. A NUL left from
  // the encoding byte is skipped in front of the 7.
  const std::pair<QString, int> tracks[] = {{"3/12", 3}, {"300", 0}, {"A1", 0}, {QString(QChar(0)) + "7", 7},
                                            {"", 0},     {"255", 255}, {"-3", 0}, {" 9 ", 9}};
  for (const auto& [text, track] : tracks) EXPECT_EQ(TID3v2::ExtractTrackNumber(text), track) << text.toStdString();

  // Bracketed numbers are removed, not looked up, so "(17)" alone gives an empty text. The blank
  // behind "(92)" stays, while text without brackets is trimmed on both sides.
  const std::pair<QString, QString> genres[] = {
      {"(17)Rock", "Rock"}, {"(17)", ""}, {"Rock", "Rock"}, {"(17)(92) Pop", " Pop"}, {"  Jazz ", "Jazz"}};
  for (const auto& [text, genre] : genres) EXPECT_EQ(TID3v2::ExtractGenreText(text), genre) << text.toStdString();

  // This character stands for the encoding byte that is still in front of the text these functions
  // get.
  const QChar nul(0);
  EXPECT_EQ(TID3v2::ExtractCommentText(QString(nul) + "eng" + nul + "text"), "text");
  EXPECT_EQ(TID3v2::ExtractCommentText(QString(nul) + "engdesc" + nul + " text "), "text");
  // Without a NUL after the language there is no description to cut, so just the three language
  // letters go.
  EXPECT_EQ(TID3v2::ExtractCommentText(QString(nul) + "engtext"), "text");
  EXPECT_EQ(TID3v2::ExtractLinkText(QString(nul) + "d" + nul + "http://a"), "http://a");
  // With no NUL at all the text comes back unchanged.
  EXPECT_EQ(TID3v2::ExtractSyltText("abc"), "abc");
}

TEST(ID3v2, HeadersThatReadNoFrames) {
  const QByteArray title = ID3v2Frame("TIT2", ID3v2Latin1("Title"));
  // An extended header: its size bytes come first and end the walk.
  const QByteArray extended = QByteArray("\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00", 10) + title;
  struct Case {
    const char* name;
    QByteArray bytes;
    // The expected size includes the 10-byte header; 0 stands for a size that was refused.
    int version, size;
  };
  QByteArray beyond = ID3v2Tag(title);
  // Byte 6 is the highest of the four size bytes, each worth 7 bits, so 7F there claims over 266
  // million bytes.
  beyond[6] = 0x7F;  // a size far past the file's end
  // The version 2.2 case holds the same frame that is readable in version 3, so the empty title
  // comes from the version number and not from the frame.
  const Case cases[] = {
      {"extended header", ID3v2Tag(extended, 3, 0x40), 3, int(extended.size()) + 10},
      {"version 2.2", ID3v2Tag(title, 2), 2, int(title.size()) + 10},
      {"size beyond the file", beyond, 3, 0},
  };
  for (const Case& c : cases) {
    TID3v2 tag;
    // A true result means that the header could be read; it does not promise that a frame was
    // found.
    ASSERT_TRUE(ReadBytes(tag, c.bytes)) << c.name;
    EXPECT_TRUE(tag.Exists()) << c.name;
    EXPECT_EQ(tag.VersionID(), c.version) << c.name;
    EXPECT_EQ(tag.Size(), c.size) << c.name;
    EXPECT_TRUE(tag.Title().isEmpty()) << c.name;
  }
}

namespace {
// Puts the encoding byte in front: 0 is ISO-8859-1, 1 UTF-16 with a byte-order mark, 2 big-endian
// UTF-16 without one, 3 UTF-8.
QByteArray Text(char encoding, const QByteArray& bytes) { return QByteArray(1, encoding) + bytes; }
// Writes the high byte first and no byte-order mark, as encoding 2 wants: U+20AC becomes 20 AC. A
// surrogate pair is two units and so takes four bytes.
QByteArray Utf16BE(const QString& text) {
  QByteArray out;
  for (QChar c : text) out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
  return out;
}
}  // namespace

TEST(ID3v2, ReadsTheFramesOfAVersion4Tag) {
  const QByteArray nul(1, '\0');
  // The picture comes first on purpose: its size bytes 02 2C read as a plain number would be 556
  // instead of 300, and the walk would miss the frames behind it. In the link frame the UTF-16
  // description ends with two zero bytes, found on an even offset, while the address itself is
  // single bytes.
  const QByteArray frames =
      ID3v2V4Frame("APIC", QByteArray(300, '\x01')) +  // size 300 in 7-bit groups: 00 00 02 2C
      ID3v2V4Frame("TIT2", Text(3, QString::fromUtf8("Käse am Meer").toUtf8())) +
      ID3v2V4Frame("TPE1", Text(2, Utf16BE(QStringLiteral("Harbour Lights")))) +
      ID3v2V4Frame("TALB", ID3v2Utf16(QStringLiteral("Night Tram"))) +
      ID3v2V4Frame("TCON", Text(0, "17")) +
      ID3v2V4Frame("TRCK", Text(0, "3/12")) +
      ID3v2V4Frame("TDRC", Text(0, "1965")) +
      ID3v2V4Frame("TCOM", Text(3, "First" + nul + "Second")) +  // a list keeps its first value
      ID3v2V4Frame("COMM", Text(3, "eng" + QByteArray("desc") + nul + "A comment")) +
      ID3v2V4Frame("WXXX", Text(1, QByteArray("\xFF\xFE" "d\0", 4) + QByteArray(2, '\0') + "http://x.y"));
  TID3v2 tag;
  ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(frames, 4, 0, 32)));
  EXPECT_TRUE(tag.Exists());
  EXPECT_EQ(tag.VersionID(), 4);
  EXPECT_EQ(tag.Title(), QString::fromUtf8("Käse am Meer"));
  EXPECT_EQ(tag.Artist(), "Harbour Lights");
  EXPECT_EQ(tag.Album(), "Night Tram");
  // A bare "17" is looked up in the genre list here, unlike the bracketed number that
  // ExtractGenreText drops.
  EXPECT_EQ(tag.Genre(), "Rock");
  EXPECT_EQ(tag.Track(), 3);
  EXPECT_EQ(tag.Year(), "1965");
  EXPECT_EQ(tag.Composer(), "First");
  EXPECT_EQ(tag.Comment(), "A comment");
  EXPECT_EQ(tag.Link(), "http://x.y");
}

TEST(ID3v2, Version4FrameAndTagFlags) {
  const QByteArray title = ID3v2V4Frame("TIT2", Text(0, "Title"));
  const QByteArray artist = ID3v2V4Frame("TPE1", Text(0, "Artist"));
  // Unsynchronised data (FF 00 for FF) with a data length indicator in front.
  const QByteArray album = ID3v2V4Frame("TALB", QByteArray("\x00\x00\x00\x05", 4) + Text(0, QByteArray("A\xFF\x00z", 4)), 0x03);
  struct Case {
    const char* name;
    QByteArray bytes;
    QString title, artist, album;
  };
  // The packed and secret frames hold plain text, so a reader that ignored flags 08 and 04 would
  // show it as the title. The group byte 07 must be dropped before the encoding byte. A plain size
  // of 200 ends in C8, whose top bit a 7-bit group cannot have, which tells the two kinds of size
  // apart.
  const Case cases[] = {
      {"extended header of 6 bytes", ID3v2Tag(QByteArray("\x00\x00\x00\x06\x01\x00", 6) + title, 4, 0x40), "Title", "", ""},
      {"compressed and encrypted frames are passed over",
       ID3v2Tag(ID3v2V4Frame("TIT2", Text(0, "Packed"), 0x08) + ID3v2V4Frame("TIT2", Text(0, "Secret"), 0x04) + artist, 4),
       "", "Artist", ""},
      {"grouped frame", ID3v2Tag(ID3v2V4Frame("TIT2", "\x07" + Text(0, "Grouped"), 0x40), 4), "Grouped", "", ""},
      {"unsynchronised frame", ID3v2Tag(album + artist, 4), "", "Artist", QString::fromLatin1("A\xFFz")},
      {"a plain size as some taggers write it", ID3v2Tag(ID3v2Frame("APIC", QByteArray(200, 'x')) + title, 4),
       "Title", "", ""},
  };
  for (const Case& c : cases) {
    TID3v2 tag;
    ASSERT_TRUE(ReadBytes(tag, c.bytes)) << c.name;
    EXPECT_EQ(tag.Title(), c.title) << c.name;
    // An artist behind a skipped or unsynchronised frame shows that the walk moved on by the
    // stored size.
    EXPECT_EQ(tag.Artist(), c.artist) << c.name;
    EXPECT_EQ(tag.Album(), c.album) << c.name;
  }
}

TEST(ID3v2, FileWithoutTagShortOrMissing) {
  TID3v2 tag;
  // A file without a tag is no read error: the result is true, and Exists() tells the difference.
  EXPECT_TRUE(ReadBytes(tag, "RIFF\0\0\0\0WAVEfmt "));
  EXPECT_FALSE(tag.Exists());
  EXPECT_EQ(tag.VersionID(), 0);

  const QString dir = NewScratchDir();
  ASSERT_TRUE(WriteBytes(dir + "/short.mp3", "ID3\x03"));
  // Four bytes cannot hold the 10-byte header, so this counts as a failed read although "ID3" is
  // there.
  EXPECT_FALSE(tag.ReadFromFile(dir + "/short.mp3"));
  EXPECT_FALSE(tag.ReadFromFile(dir + "/missing.mp3"));
  ASSERT_TRUE(WriteBytes(dir + "/song.mp3", ID3v2Tag(ID3v2Frame("TPE1", ID3v2Latin1("Band")))));
  // The same object reads a good file after two failures.
  EXPECT_TRUE(tag.ReadFromFile(dir + "/song.mp3"));
  EXPECT_EQ(tag.Artist(), "Band");
}

TEST(ID3v2, FrameSizesBeyondTheTagEndTheWalk) {
  const QByteArray first = ID3v2Frame("TIT2", ID3v2Latin1("Kept"));
  const QByteArray after = ID3v2Frame("TPE1", ID3v2Latin1("Never read"));
  struct Case {
    const char* name;
    // Wide enough to hold the 32-bit sizes above 0x7FFFFFFF as positive numbers.
    qint64 size;
  };
  // Each claims more than the tag holds; the huge ones must not be allocated.
  const Case cases[] = {{"just too big", 60}, {"past the file", 100000}, {"4 GB", 0xFFFFFFF0LL},
                        {"sign bit", 0x80000000LL}};
  for (const Case& c : cases) {
    // The third argument replaces the true size in the frame header. A claim of 60 runs past the
    // tag but fits in the 1000 audio bytes, so the limit has to be the tag's end. The two largest
    // turn negative as signed 32-bit numbers and would pass a signed comparison.
    const QByteArray frames = first + ID3v2Frame("TALB", ID3v2Latin1("Album"), c.size) + after;
    TID3v2 tag;
    ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(frames, 3, 0, 20), 1000)) << c.name;
    // Frames read before the bad one keep their values.
    EXPECT_EQ(tag.Title(), "Kept") << c.name;
    EXPECT_TRUE(tag.Album().isEmpty()) << c.name;
    EXPECT_TRUE(tag.Artist().isEmpty()) << c.name;
  }
  // A frame header that starts inside the tag but ends past it.
  const QByteArray straddling = ID3v2Frame("TALB", ID3v2Latin1("Album"));
  // The tag's size covers just the four letters "TALB"; the rest of the frame lies behind the tag,
  // complete in the file, and still must not be read.
  QByteArray bytes = ID3v2Tag(first + straddling.left(4)) + straddling.mid(4);
  TID3v2 tag;
  ASSERT_TRUE(ReadBytes(tag, bytes));
  EXPECT_EQ(tag.Title(), "Kept");
  EXPECT_TRUE(tag.Album().isEmpty());

  // A frame whose data size is 0 ends the walk as well.
  ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(first + ID3v2Frame("TALB", {}) + after)));
  EXPECT_EQ(tag.Title(), "Kept");
  EXPECT_TRUE(tag.Artist().isEmpty());
}

// The parts of a version 2.4 frame come in their order, joined by NULs, in
// each encoding, each part with a byte-order mark of its own; thousands of
// tiny parts read the same as a few.
TEST(ID3v2, Version4PartsKeepTheirOrder) {
  const QByteArray nul(1, '\0');
  QByteArray tiny;
  // One part is "la", its NUL and a four-byte time of 16, seven bytes in all. 3000 of them are
  // 21000 characters, below the length limit for a text.
  for (int i = 0; i < 3000; ++i) tiny += QByteArray("la\0\0\0\0\x10", 7);
  struct Case {
    const char* name;
    QByteArray frame;
    // Chooses the getter to compare: Comment() when true, SYLT() otherwise.
    bool comment;
    QString expected;
  };
  // Time stamps between lyric parts stay in the text as characters; the last NUL and the stamp
  // behind it go, hence chopped(5). In the comment cases 2D 4E after FF FE and 4E 2D after FE FF
  // are the same character, U+4E2D.
  const Case cases[] = {
      {"UTF-8 lyrics",
       ID3v2V4Frame("SYLT", Text(3, "eng\x02\x01Lyrics" + nul + QString::fromUtf8("Käse").toUtf8() + nul +
                                        "\x01\x02\x03\x04" "am" + nul + "\x05\x06\x07\x08")),
       false, QString::fromUtf8("Käse") + QChar(0) + QStringLiteral("\x01\x02\x03\x04" "am")},
      {"UTF-16 comment",
       ID3v2V4Frame("COMM", Text(1, "eng" + QByteArray("\xFF\xFE" "d\0\0\0" "\xFF\xFE" "T\0e\0x\0t\0\0\0" "\xFE\xFF" "\0B\0E", 24))),
       true, QStringLiteral("Text") + QChar(0) + QStringLiteral("BE")},
      {"ISO-8859-1 parts read as text files, a byte-order mark choosing the encoding",
       ID3v2V4Frame("COMM", Text(0, "eng" + QByteArray("d") + nul + "\xFF\xFE\x2D\x4E" + nul + "\xFE\xFF\x4E\x2D" + nul +
                                        "\xEF\xBB\xBF" "K\xC3\xA4se" + nul + "K\xE4se")),
       true, QString::fromUtf8("中") + QChar(0) + QString::fromUtf8("中") + QChar(0) + QString::fromUtf8("Käse") + QChar(0) +
                 QString::fromUtf8("Käse")},
      {"thousands of parts", ID3v2V4Frame("SYLT", Text(0, "eng\x02\x01" + nul + tiny)), false,
       QString::fromLatin1(tiny.chopped(5))},
  };
  for (const Case& c : cases) {
    TID3v2 tag;
    ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(c.frame, 4))) << c.name;
    EXPECT_EQ(c.comment ? tag.Comment() : tag.SYLT(), c.expected) << c.name;
  }
}

// A text longer than a line edit holds is read up to that many characters in
// every version and encoding; the rest of the frame is not decoded.
TEST(ID3v2, TextsAreReadUpToWhatALineEditHolds) {
  // The letter é takes two bytes in UTF-8 and UTF-16, so a limit counted in bytes would stop far
  // short of 32767 characters.
  const QString text(40000, QChar(0xE9));
  const QString shown(32767, QChar(0xE9));
  const QByteArray frames[] = {
      ID3v2Tag(ID3v2Frame("TIT2", ID3v2Latin1(text.toLatin1())), 3),
      ID3v2Tag(ID3v2Frame("TIT2", ID3v2Utf16(text)), 3),
      ID3v2Tag(ID3v2V4Frame("TIT2", Text(3, text.toUtf8())), 4),
      ID3v2Tag(ID3v2V4Frame("TIT2", Text(2, Utf16BE(text))), 4),
      ID3v2Tag(ID3v2V4Frame("TIT2", Text(0, "\xEF\xBB\xBF" + text.toUtf8())), 4),
  };
  for (const QByteArray& bytes : frames) {
    TID3v2 tag;
    ASSERT_TRUE(ReadBytes(tag, bytes));
    EXPECT_EQ(tag.Title(), shown);
  }
  // A character outside the 16-bit range (a surrogate pair) that the bound
  // would halve is left out whole: at the field's end, and where the bound of
  // the frame's text cuts it before the clean-up drops the blanks in front.
  const auto wide = [](const QString& front) {
    // The guitar sign takes two UTF-16 units, so where it falls against the limit depends on the
    // length of the front text.
    QString text = front;
    while (text.size() < 40000) text += QString::fromUtf8("\U0001F3B8");
    return text;
  };
  // The first pair takes units 32767 and 32768, so a limit of 32767 would keep half of it.
  const QString atEnd = wide(QString(32766, u'a'));
  // Five blanks and 32764 letters are 32769 units, yet the letters are expected in full, so the
  // frame's text is bounded a little above 32767 to leave room for trimming.
  const QString inBound = wide(QStringLiteral("     ") + QString(32764, u'a'));
  const std::pair<QByteArray, QString> halved[] = {
      {ID3v2Tag(ID3v2Frame("TIT2", "\xEF\xBB\xBF" + atEnd.toUtf8()), 3), QString(32766, u'a')},
      {ID3v2Tag(ID3v2V4Frame("TIT2", Text(3, atEnd.toUtf8())), 4), QString(32766, u'a')},
      {ID3v2Tag(ID3v2V4Frame("TIT2", Text(2, Utf16BE(atEnd))), 4), QString(32766, u'a')},
      {ID3v2Tag(ID3v2V4Frame("TIT2", Text(1, "\xFE\xFF" + Utf16BE(atEnd))), 4), QString(32766, u'a')},
      {ID3v2Tag(ID3v2V4Frame("TIT2", Text(0, "\xEF\xBB\xBF" + atEnd.toUtf8())), 4), QString(32766, u'a')},
      {ID3v2Tag(ID3v2V4Frame("TIT2", Text(3, inBound.toUtf8())), 4), QString(32764, u'a')},
      {ID3v2Tag(ID3v2V4Frame("TIT2", Text(2, Utf16BE(inBound))), 4), QString(32764, u'a')},
  };
  for (const auto& [bytes, title] : halved) {
    TID3v2 tag;
    ASSERT_TRUE(ReadBytes(tag, bytes));
    EXPECT_EQ(tag.Title(), title) << tag.Title().size() << " characters";
  }
  QByteArray tiny;
  for (int i = 0; i < 20000; ++i) tiny += QByteArray("la\0\0\0\0\x10", 7);
  for (int version : {3, 4}) {
    // Encoding 0, "eng", the time format and content type bytes, and an empty description,
    // followed by 140000 bytes of parts.
    const QByteArray data = QByteArray("\0eng\x02\x01\0", 7) + tiny;
    TID3v2 tag;
    ASSERT_TRUE(ReadBytes(tag, ID3v2Tag(version == 4 ? ID3v2V4Frame("SYLT", data) : ID3v2Frame("SYLT", data), version)));
    // The exact cut may fall inside a part, so the length gets a range, and the prefix check below
    // proves that nothing in between was lost.
    EXPECT_GE(tag.SYLT().size(), 32700) << version;
    EXPECT_LE(tag.SYLT().size(), 32767) << version;
    EXPECT_TRUE(QString::fromLatin1(tiny).startsWith(tag.SYLT())) << version;
  }
}
