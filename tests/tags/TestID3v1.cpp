// ID3v1 / Lyrics3 reader: version test, trimming, genres, Lyrics3 fields and
// broken blocks.
#include <QBuffer>
#include <gtest/gtest.h>

#include "model/TVP_ID3v1.h"
#include "support/TagBytes.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

// Some audio bytes, then the given tail.
bool ReadBytes(TID3v1& tag, const QByteArray& tail) {
  // The 400 filler bytes keep the input well above the 143 bytes the reader needs, so a tail of
  // just a tag does not fail for its length.
  QByteArray bytes = QByteArray(400, '\x55') + tail;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return tag.ReadFromDevice(buffer);
}

TID3v1Block Block() {
  TID3v1Block b;
  b.Title = "Lantern Lane";
  b.Artist = "Harbour Lights";
  b.Album = "Help";
  b.Year = "1965";
  b.Comment = "Comment";
  b.Genre = 17;
  return b;
}

}  // namespace

TEST(ID3v1, VersionDecidesCommentLengthAndTrack) {
  // b125 and b126 are offsets in the 128-byte tag. The comment starts at 97, so they are its bytes
  // 28 and 29; with -1 the comment's own characters stay there.
  struct Case {
    int b125, b126;
    int version, track;
    const char* comment;
  };
  const QByteArray comment30 = "abcdefghijklmnopqrstuvwxyz0123";
  // Version 2 needs a NUL or a blank in byte 125 and a track number in byte 126. Two blanks are
  // therefore comment padding, not track 32, and in the last row the comment's own "23" leaves no
  // room for a track.
  const Case cases[] = {
      {0, 7, 2, 7, "abcdefghijklmnopqrstuvwxyz01"},
      {0, 0, 1, 0, "abcdefghijklmnopqrstuvwxyz01"},  // bytes 28, 29 are NULs: trimmed
      {0x20, 5, 2, 5, "abcdefghijklmnopqrstuvwxyz01"},
      {0x20, 0x20, 1, 0, "abcdefghijklmnopqrstuvwxyz01"},
      {-1, -1, 1, 0, "abcdefghijklmnopqrstuvwxyz0123"},
  };
  for (const Case& c : cases) {
    TID3v1Block b = Block();
    b.Comment = comment30;
    b.Byte125 = c.b125;
    b.Byte126 = c.b126;
    TID3v1 tag;
    ASSERT_TRUE(ReadBytes(tag, ID3v1Bytes(b)));
    SCOPED_TRACE(testing::Message() << c.b125 << "/" << c.b126);
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.VersionID(), c.version);
    EXPECT_EQ(tag.Track(), c.track);
    EXPECT_EQ(tag.Comment(), QString::fromLatin1(c.comment));
  }
}

TEST(ID3v1, TrimsFieldsAndNamesGenres) {
  TID3v1Block b = Block();
  // The trailing run mixes blanks with control characters, and all of it has to go, not just the
  // blanks.
  b.Title = QByteArray("Title \x01\t  ", 10);
  b.Artist = QByteArray("K\xF6nig", 5);  // Windows-1252
  TID3v1 tag;
  ASSERT_TRUE(ReadBytes(tag, ID3v1Bytes(b)));
  EXPECT_EQ(tag.Title(), "Title");
  EXPECT_EQ(tag.Artist(), QString::fromUtf8("König"));
  EXPECT_EQ(tag.Album(), "Help");
  EXPECT_EQ(tag.Year(), "1965");

  // The ids sit at the edges of the table: 79 and 80 are where the original ID3v1 list ends and
  // its extension begins, 147 is the last named id and 148 the first without a name.
  const std::pair<int, const char*> genres[] = {
      {0, "Blues"}, {17, "Rock"}, {79, "Hard Rock"}, {80, "Folk"},
      {92, "Progessive Rock"}, {147, "Synthpop"}, {148, ""}, {255, ""}};
  for (const auto& [id, name] : genres) {
    b.Genre = id;
    ASSERT_TRUE(ReadBytes(tag, ID3v1Bytes(b)));
    EXPECT_EQ(tag.GenreID(), id);
    EXPECT_EQ(tag.Genre(), QString::fromLatin1(name)) << id;
  }
  EXPECT_EQ(ID3v1Genres().size(), 148);
}

TEST(ID3v1, NoTagAndShortOrMissingFiles) {
  TID3v1 tag;
  // The result tells whether the read worked, not whether a tag was found, so a file without one
  // gives true and Exists() false.
  EXPECT_TRUE(ReadBytes(tag, QByteArray(128, 'x')));
  EXPECT_FALSE(tag.Exists());
  EXPECT_TRUE(tag.Title().isEmpty());
  EXPECT_EQ(tag.GenreID(), 255);
  EXPECT_TRUE(tag.Genre().isEmpty());

  const QString dir = NewScratchDir();
  // 130 bytes ending in a valid tag: too short for the 143 bytes read.
  ASSERT_TRUE(WriteBytes(dir + "/short.mp3", QByteArray(2, 'x') + ID3v1Bytes(Block())));
  EXPECT_FALSE(tag.ReadFromFile(dir + "/short.mp3"));
  EXPECT_FALSE(tag.Exists());
  EXPECT_FALSE(tag.ReadFromFile(dir + "/missing.mp3"));

  // 15 + 128 = 143 bytes, the smallest size that can be read.
  ASSERT_TRUE(WriteBytes(dir + "/song.mp3", QByteArray(15, 'x') + ID3v1Bytes(Block())));
  EXPECT_TRUE(tag.ReadFromFile(dir + "/song.mp3"));
  EXPECT_EQ(tag.Title(), "Lantern Lane");
}

TEST(ID3v1, Lyrics3FieldsInAnyOrder) {
  TID3v1Block b = Block();
  b.Title = "A Title That Is Exactly Thirty";  // cut at 30 bytes in the tag
  // The time stamps and the line break must come back unchanged in Lyrics().
  const QByteArray lyrics = "[00:10]First\r\n[00:20]Second";
  const QByteArray block = Lyrics3Block({
      Lyrics3Field("IND", "10"),
      Lyrics3Field("LYR", lyrics),
      Lyrics3Field("ETT", "A Title That Is Exactly Thirty Characters Long"),
      Lyrics3Field("EAR", "Somebody Else"),  // does not continue the tag's artist
      Lyrics3Field("EAL", ""),               // size 00000: no data
      Lyrics3Field("AUT", "Veldmann"),
      Lyrics3Field("INF", "info"),
      Lyrics3Field("IMG", "cover.jpg"),
      Lyrics3Field("APP", "app"),
      Lyrics3Field("XYZ", "IND00003111"),  // unknown: skipped by its size, not read as fields
  });
  TID3v1 tag;
  ASSERT_TRUE(ReadBytes(tag, block + ID3v1Bytes(b)));
  EXPECT_TRUE(tag.LyricsPresent());
  // IND "10" sets only the first flag. Had the XYZ data been read as a field, its IND "111" would
  // have turned this flag and Inhibit on.
  EXPECT_FALSE(tag.LyricsSynchro());
  EXPECT_FALSE(tag.Inhibit());
  EXPECT_EQ(tag.Lyrics(), QString::fromLatin1(lyrics));
  // ETT replaces the title because it begins with the 30 characters the tag holds; EAR fails that
  // test, so the artist stays.
  EXPECT_EQ(tag.Title(), "A Title That Is Exactly Thirty Characters Long");
  EXPECT_EQ(tag.Artist(), "Harbour Lights");
  EXPECT_EQ(tag.Album(), "Help");
  EXPECT_EQ(tag.Author(), "Veldmann");
  EXPECT_EQ(tag.AddInfo(), "info");
  EXPECT_EQ(tag.Images(), "cover.jpg");
  EXPECT_EQ(tag.AppInfo(), "app");
}

TEST(ID3v1, Lyrics3IndicationsAndExtensions) {
  struct Case {
    QByteArray ind;
    bool present, synchro, inhibit;
  };
  // The IND characters stand for lyrics present, synchro and inhibit, in that order. A position
  // the string does not reach counts as false, as in "1".
  const Case cases[] = {{"1", true, false, false}, {"11", true, true, false},
                        {"011", false, true, true}, {"10", true, false, false}};
  for (const Case& c : cases) {
    TID3v1 tag;
    // There is no LYR field here, so LyricsPresent() follows IND alone.
    ASSERT_TRUE(ReadBytes(tag, Lyrics3Block({Lyrics3Field("IND", c.ind)}) + ID3v1Bytes(Block())));
    EXPECT_EQ(tag.LyricsPresent(), c.present) << c.ind.constData();
    EXPECT_EQ(tag.LyricsSynchro(), c.synchro) << c.ind.constData();
    EXPECT_EQ(tag.Inhibit(), c.inhibit) << c.ind.constData();
  }
  // An empty tag title ignores ETT; a field cut by the end of the block reads NULs.
  TID3v1Block b = Block();
  b.Title.clear();
  // LYR announces 10 bytes but the block ends after 3, so the other 7 are read as NULs.
  QByteArray cut = Lyrics3Field("ETT", "Title") + "LYR00010abc";
  TID3v1 tag;
  ASSERT_TRUE(ReadBytes(tag, Lyrics3Block({cut}) + ID3v1Bytes(b)));
  EXPECT_TRUE(tag.Title().isEmpty());
  // The explicit length keeps the NULs in the expected string; without it the conversion would
  // stop after "abc".
  EXPECT_EQ(tag.Lyrics(), QString::fromLatin1("abc\0\0\0\0\0\0\0", 10));
}

TEST(ID3v1, BrokenLyrics3BlocksKeepTheTag) {
  const QByteArray block = Lyrics3Block({Lyrics3Field("LYR", "la la")});
  QByteArray badDigits = block;
  // A block ends with six size digits and the nine characters of LYRICS200, so the size starts 15
  // bytes before the end. Each replacement keeps the length, so the rest of the block stays in
  // place.
  badDigits.replace(badDigits.size() - 15, 6, "00x012");
  QByteArray badStart = block;
  badStart.replace(0, 11, "LYRICSBEGON");
  QByteArray tooLong = block;
  tooLong.replace(tooLong.size() - 15, 6, "999999");  // points before the file's start
  struct Case {
    const char* name;
    QByteArray tail;
    bool result;
  };
  // Only a size that reaches outside the file makes the read fail; unreadable digits, a wrong
  // start mark or a zero size just drop the lyrics.
  const Case cases[] = {{"digits", badDigits, true}, {"start", badStart, true},
                        {"size", tooLong, false}, {"zero", "000000LYRICS200", true}};
  for (const Case& c : cases) {
    TID3v1 tag;
    EXPECT_EQ(ReadBytes(tag, c.tail + ID3v1Bytes(Block())), c.result) << c.name;
    // The tag's own fields must be there even in the case where the read returns false.
    EXPECT_TRUE(tag.Exists()) << c.name;
    EXPECT_EQ(tag.Title(), "Lantern Lane") << c.name;
    EXPECT_TRUE(tag.Lyrics().isEmpty()) << c.name;
  }
}
