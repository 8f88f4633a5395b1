// Side files: case-insensitive lookup, time texts, page-time files of audio
// songs, position lines, and the lyrics of ".dke" files and Lyrics3 blocks.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <optional>

#include "model/TVP_SideFiles.h"
#include "support/TagBytes.h"
#include "support/TestEnv.h"

using namespace tvp;
using namespace tvp::test;

namespace {

const QString CR = QStringLiteral("\r");

// Texts and times of the items, closing item included.
std::vector<std::pair<QString, int>> Items(const TAudioLyrics& lyrics) {
  std::vector<std::pair<QString, int>> out;
  for (const TLyricItem& item : lyrics.Items) out.emplace_back(item.Text, item.TimePosition);
  return out;
}

using ItemList = std::vector<std::pair<QString, int>>;

}  // namespace

TEST(SideFiles, FindsSideFilesWithoutRegardToCase) {
  const QString dir = NewScratchDir();
  ASSERT_TRUE(WriteBytes(dir + "/SONG_JPG.TXT", "x"));
  ASSERT_TRUE(WriteBytes(dir + "/Song.dke", "x"));
  ASSERT_TRUE(WriteBytes(dir + "/song.DKE", "x"));
  QDir().mkpath(dir + "/Song_txt.txt");  // a folder is no side file

  EXPECT_EQ(FindSideFile(dir + "/Song_jpg.txt"), dir + "/SONG_JPG.TXT");
  EXPECT_EQ(FindSideFile(dir + "/song.dke"), dir + "/Song.dke");  // first in sort order
  EXPECT_EQ(FindSideFile(dir + "/song.DKE"), dir + "/song.DKE");  // the exact name wins
  EXPECT_TRUE(FindSideFile(dir + "/Song_txt.txt").isEmpty());
  EXPECT_TRUE(FindSideFile(dir + "/other.dke").isEmpty());
  EXPECT_TRUE(FindSideFile(dir + "/no such folder/Song.dke").isEmpty());
  EXPECT_TRUE(FindSideFile(QString()).isEmpty());
}

TEST(SideFiles, LookupsFollowTheFolderAsItChanges) {
  const QString dir = NewScratchDir();
  ASSERT_TRUE(WriteBytes(dir + "/Song.mid", "x"));
  for (bool inLoad : {false, true}) {
    std::optional<TSideFileLoad> load;
    if (inLoad) load.emplace();
    EXPECT_TRUE(FindSideFile(dir + "/song.txt").isEmpty()) << inLoad;
    load.reset();
    // Added, renamed and removed files are seen by the next lookup.
    ASSERT_TRUE(WriteBytes(dir + "/SONG.TXT", "x"));
    EXPECT_EQ(FindSideFile(dir + "/song.txt"), dir + "/SONG.TXT") << inLoad;
    ASSERT_TRUE(QFile::rename(dir + "/SONG.TXT", dir + "/Song.Txt"));
    EXPECT_EQ(FindSideFile(dir + "/song.txt"), dir + "/Song.Txt") << inLoad;
    ASSERT_TRUE(QFile::remove(dir + "/Song.Txt"));
    EXPECT_TRUE(FindSideFile(dir + "/song.txt").isEmpty()) << inLoad;
  }
  // Within a load a file that went away is not returned.
  ASSERT_TRUE(WriteBytes(dir + "/SONG_1.PNG", "x"));
  TSideFileLoad load;
  EXPECT_EQ(FindSideFile(dir + "/Song_1.png"), dir + "/SONG_1.PNG");
  ASSERT_TRUE(QFile::remove(dir + "/SONG_1.PNG"));
  EXPECT_TRUE(FindSideFile(dir + "/Song_1.png").isEmpty());
}

TEST(SideFiles, AFolderStampedInWholeSecondsIsListedAgainForAChangeWithinOneStamp) {
  // A FAT-formatted stick stamps a folder's changes in steps of two seconds:
  // a file added a second after the listing leaves the folder's stamp as it was.
  const QString dir = NewScratchDir();
  ASSERT_TRUE(WriteBytes(dir + "/Song.mid", "x"));
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec stamp[2] = {{now.tv_sec - 1, 0}, {now.tv_sec - 1, 0}};
  const QByteArray folder = QFile::encodeName(dir);
  ASSERT_EQ(utimensat(AT_FDCWD, folder.constData(), stamp, 0), 0);
  for (bool inLoad : {false, true}) {
    const QString name = inLoad ? "/song_1.png" : "/song.txt";
    {
      std::optional<TSideFileLoad> load;
      if (inLoad) load.emplace();
      EXPECT_TRUE(FindSideFile(dir + name).isEmpty()) << inLoad;
    }
    ASSERT_TRUE(WriteBytes(dir + name.toUpper(), "x"));
    ASSERT_EQ(utimensat(AT_FDCWD, folder.constData(), stamp, 0), 0);
    std::optional<TSideFileLoad> load;
    if (inLoad) load.emplace();
    EXPECT_EQ(FindSideFile(dir + name), dir + name.toUpper()) << inLoad;
  }
}

TEST(SideFiles, TimeTextToMilliseconds) {
  const std::pair<const char*, int> cases[] = {
      {"0:15", 15000}, {"0:30.250", 30250}, {"45", 45000}, {"0:01.5", 1005}, {"0:01.500", 1500},
      {"2:05", 125000}, {"00:12.345", 12345}, {"abc", -1}, {"", -1}, {"1:", -1}, {"1:02:03", -1},
      {"0:1.x", -1}, {"-1:00", -60000}, {"99999999:00", -1}};
  for (const auto& [text, ms] : cases) EXPECT_EQ(TimeTextToMilliseconds(text), ms) << text;
}

TEST(SideFiles, PositionLines) {
  struct Case {
    const char* line;
    int measure, beat, tick;
  };
  const Case cases[] = {{"5", 5, 1, 0},          {"5.1", 5, 1, 0},     {"5.1.0", 5, 1, 0},
                        {"005.01.000", 5, 1, 0}, {"012.03.120", 12, 3, 120},
                        {"5.x.3", 5, 0, 3},      {"5.2.1.3", 5, 2, 0}, {"5..", 5, 0, 0},
                        {"a", 0, 1, 0},          {"70000.300.70000", 4464, 44, 4464}};
  for (const Case& c : cases) {
    const TBarPosition p = ParseBarPosition(c.line);
    EXPECT_EQ(p.Measure, c.measure) << c.line;
    EXPECT_EQ(p.Beat, c.beat) << c.line;
    EXPECT_EQ(p.Tick, c.tick) << c.line;
  }
}

TEST(SideFiles, AudioPageTimes) {
  const QString dir = NewScratchDir();
  const QString song = dir + "/Song.mp3";
  TPageTimeArray times{};
  times[0] = 777;
  int count = 1;

  // No file: the picture times stay (they may come from scroll markers), text times go.
  EXPECT_TRUE(LoadAudioPageTimes(song, TPageKind::Pictures, 180000, times, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(times[0], 777);
  EXPECT_TRUE(LoadAudioPageTimes(song, TPageKind::Text, 180000, times, count));
  EXPECT_EQ(count, 0);

  ASSERT_TRUE(WriteLines(dir + "/song_XX.txt", {"0:05"}));
  ASSERT_TRUE(WriteLines(dir + "/SONG_jpg.TXT", {"0:15", "0:30.250", "abc", "", "45", "0:00"}));
  EXPECT_TRUE(LoadAudioPageTimes(song, TPageKind::Pictures, 180000, times, count));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(times[0], 15000);
  EXPECT_EQ(times[1], 30250);
  EXPECT_EQ(times[2], 45000);
  EXPECT_EQ(times[3], 280000);

  QFile::remove(dir + "/SONG_jpg.TXT");
  EXPECT_TRUE(LoadAudioPageTimes(song, TPageKind::Pictures, 180000, times, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(times[0], 5000);

  QStringList many;
  for (int i = 1; i <= 120; ++i) many << QStringLiteral("%1").arg(i);
  ASSERT_TRUE(WriteLines(dir + "/Song_txt.txt", many));
  EXPECT_TRUE(LoadAudioPageTimes(song, TPageKind::Text, 1000, times, count));
  EXPECT_EQ(count, 99);
  EXPECT_EQ(times[98], 99000);
  EXPECT_EQ(times[99], 101000);
}

TEST(SideFiles, UnusableSideFilesAreNotRead) {
  const QString dir = NewScratchDir();
  QFile big(dir + "/Song_txt.txt");
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(kMaxSideFileBytes + 1));
  big.close();
  TPageTimeArray times{};
  int count = 5;
  EXPECT_FALSE(LoadAudioPageTimes(dir + "/Song.mp3", TPageKind::Text, 1000, times, count));
  EXPECT_EQ(count, 5);

  // A pipe under a side file's name is no file: nothing blocks, nothing is read.
  ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/Song_jpg.txt").constData(), 0600), 0);
  ASSERT_TRUE(WriteLines(dir + "/Song_xx.txt", {"0:05"}));
  TAudioLyrics lyrics;
  ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/Song.dke").constData(), 0600), 0);
  EXPECT_TRUE(LoadAudioLyricsFromFiles(dir + "/Song.wav", 1000, 1000, lyrics));
  EXPECT_EQ(lyrics.Elements, 0);
  EXPECT_TRUE(LoadAudioPageTimes(dir + "/Song.mp3", TPageKind::Pictures, 1000, times, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(times[0], 5000);
}

TEST(SideFiles, DkeSyllablesBreaksAndSpacing) {
  const QStringList lines = {
      "00:12.345 Hel-",  "00:12.900 lo ",     "00:13.400 ***_NL_***",
      "00:15.000 same",  "00:15.000 time",    "00:16.000 -",
      "00:16.500 --",    "00:17.000 word",    "xx:18.000 bad stamp",
      "00:20.000 ***_NL_***", "00:21.000 ***_NL_***", "short"};
  const TAudioLyrics l = BuildDkeLyrics(lines, 280000, 180000);
  EXPECT_EQ(l.Elements, 11);
  EXPECT_FALSE(l.ScrollMarkers);
  const ItemList expected = {{"Hel", 12345}, {"lo", 12900},  {CR, 13400},    {"same", 15000},
                             {"time", 15004}, {"-", 16000},  {"--", 16500},  {"word", 17000},
                             {CR, 20992},     {CR, 21000},   {"", 21004},    {CR, 280000}};
  EXPECT_EQ(Items(l), expected);
}

TEST(SideFiles, DkeScrollMarkers) {
  QStringList lines = {"00:01.000 Hi", "01:02.500 YUVO_Scroll", "01:02.500 ***_NL_***",
                       "00:03.000 there", "00:00.000 yuvo_scroll"};
  TAudioLyrics l = BuildDkeLyrics(lines, 280000, 180000);
  EXPECT_TRUE(l.ScrollMarkers);
  ASSERT_EQ(l.ScrollCount, 1);  // a marker at 0 ms is removed but not stored
  EXPECT_EQ(l.ScrollTimes[0], 62500);
  EXPECT_EQ(l.ScrollTimes[1], 280000);
  const ItemList expected = {{"Hi", 1000}, {"there", 3000}, {CR, 280000}};
  EXPECT_EQ(Items(l), expected);

  lines.clear();
  for (int i = 1; i <= 120; ++i) lines << QStringLiteral("00:%1.000 YUVO_SCROLL").arg(i % 60, 2, 10, QChar('0'));
  l = BuildDkeLyrics(lines, 280000, 180000);
  EXPECT_EQ(l.ScrollCount, 99);
  EXPECT_EQ(l.ScrollTimes[99], 280000);
  EXPECT_EQ(l.Elements, 0);
  EXPECT_TRUE(l.Items.empty());
}

TEST(SideFiles, Lyrics3Lyrics) {
  // Synchronised lines in a song of 180,000 ms; the untimed one takes its neighbour's time.
  TAudioLyrics l = BuildLyrics3Lyrics("\r\n\r\n[00:10]First\r\n[99:00]Second\r\n[00:20]Third", true, 180000);
  ItemList expected = {{"First", 10000}, {CR, 10004},  {"Second", 19992}, {CR, 19996},
                       {"Third", 20000}, {CR, 20004},  {CR, 280000}};
  EXPECT_EQ(l.Elements, 6);
  EXPECT_EQ(Items(l), expected);

  // A bad time stamp skips its line. An empty line is an untimed break: it moves
  // before the next line, and the break in front of it right before it.
  l = BuildLyrics3Lyrics("[00:10]One \r\n[0x:11]Bad\r\n\r\n[00:30]Three\r\n[00:40]Four", true, 180000);
  expected = {{"One", 10000}, {CR, 29992}, {CR, 29996}, {"Three", 30000}, {CR, 30004},
              {"Four", 40000}, {CR, 40004}, {CR, 280000}};
  EXPECT_EQ(Items(l), expected);

  // Without time stamps every line is untimed: the items end up 4 ms apart from the song's end.
  l = BuildLyrics3Lyrics("[00:10]a\r\nb\r\nc", false, 1000);
  EXPECT_EQ(l.Elements, 6);
  EXPECT_EQ(l.Items[0].Text, "[00:10]a");
  EXPECT_EQ(l.Items[0].TimePosition, 1000);
  EXPECT_EQ(l.Items[5].TimePosition, 1020);

  // Two lines are too few.
  EXPECT_EQ(BuildLyrics3Lyrics("[00:10]a\r\n[00:20]b", true, 180000).Elements, 0);
}

TEST(SideFiles, AudioLyricsFromDkeOrTag) {
  const QString dir = NewScratchDir();
  TID3v1Block block;
  block.Title = "Song";
  const QByteArray lyrics3 = Lyrics3Block({Lyrics3Field("IND", "11"),
                                           Lyrics3Field("LYR", "[00:01]a\r\n[00:02]b\r\n[00:03]c")});
  ASSERT_TRUE(WriteBytes(dir + "/Song.mp3", QByteArray(300, '\xFF') + lyrics3 + ID3v1Bytes(block)));
  ASSERT_TRUE(WriteBytes(dir + "/Song.wav", QByteArray(300, '\0') + lyrics3 + ID3v1Bytes(block)));

  TAudioLyrics l;
  ASSERT_TRUE(LoadAudioLyricsFromFiles(dir + "/Song.mp3", 180000, 280000, l));
  EXPECT_EQ(l.Elements, 6);
  EXPECT_EQ(l.Items[0].Text, "a");
  // A WAV file's tag is not read.
  ASSERT_TRUE(LoadAudioLyricsFromFiles(dir + "/Song.wav", 180000, 280000, l));
  EXPECT_EQ(l.Elements, 0);

  // A ".dke" file beside it wins, whatever the case of its name.
  ASSERT_TRUE(WriteLines(dir + "/SONG.DKE", {"00:05.000 from", "00:06.000 file"}));
  ASSERT_TRUE(LoadAudioLyricsFromFiles(dir + "/Song.mp3", 180000, 250000, l));
  const ItemList expected = {{"from", 5000}, {"file", 6000}, {CR, 250000}};
  EXPECT_EQ(Items(l), expected);

  // Only scroll markers in it: the tag's lyrics, with the markers' page times.
  ASSERT_TRUE(WriteLines(dir + "/SONG.DKE", {"00:07.000 YUVO_Scroll"}));
  ASSERT_TRUE(LoadAudioLyricsFromFiles(dir + "/Song.mp3", 180000, 280000, l));
  EXPECT_EQ(l.Elements, 6);
  EXPECT_TRUE(l.ScrollMarkers);
  EXPECT_EQ(l.ScrollCount, 1);
  EXPECT_EQ(l.ScrollTimes[0], 7000);

  // A lyric file that cannot be read is reported, and the tag's lyrics are
  // used as if it were not there.
  QFile tooLarge(dir + "/SONG.DKE");
  ASSERT_TRUE(tooLarge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(tooLarge.resize(kMaxSideFileBytes + 1));
  tooLarge.close();
  EXPECT_FALSE(LoadAudioLyricsFromFiles(dir + "/Song.mp3", 180000, 280000, l));
  EXPECT_EQ(l.Elements, 6);
  EXPECT_EQ(l.Items[0].Text, "a");
  EXPECT_FALSE(l.ScrollMarkers);
}

TEST(SideFiles, StoringLyricsKeepsPageTimesWithoutMarkers) {
  AHyphens items(3);
  int elements = 2;
  TPageTimeArray times{};
  times[0] = 1234;
  int count = 1;
  StoreAudioLyrics(BuildDkeLyrics({"00:01.000 a", "00:02.000 b"}, 5000, 1000), items, elements, times, count);
  ASSERT_EQ(elements, 2);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].Text, "b");
  EXPECT_EQ(items[1].TimePosition, 2000);
  EXPECT_EQ(items[2].TimePosition, 5000);
  EXPECT_EQ(items[2].TickPosition, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(times[0], 1234);

  StoreAudioLyrics(BuildDkeLyrics({"00:03.000 YUVO_Scroll"}, 5000, 1000), items, elements, times, count);
  EXPECT_EQ(elements, 0);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(times[0], 3000);
  EXPECT_EQ(times[1], 101000);
}
