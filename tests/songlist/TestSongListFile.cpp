// The song-list file without a window: size rules, field filter, route scan,
// backup names, the reader's header and entry lines, encodings, the writer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include "songlist/TVP_SongListFile.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::songlist;
using tvp::test::ListFileBytes;

namespace {

struct TRead {
  TSongListHeader Header;
  std::vector<TSongData> List;
  TSongListReader::TEntryResult Result;
  bool LinesLeft = false;
  bool LastLineMayBeCut = false;
  bool EndsInsideTag = false;
  std::optional<int> CutEntryNumber;
};

TRead Read(const QByteArray& bytes, int maxEntries = 100) {
  TSongListReader reader;
  reader.SetBytes(bytes);
  TRead r;
  r.LastLineMayBeCut = reader.LastLineMayBeCut();
  r.EndsInsideTag = reader.EndsInsideTag();
  r.CutEntryNumber = reader.CutEntryNumber();
  r.Header = reader.ReadHeader();
  r.LinesLeft = reader.HasLines();
  r.List.resize(static_cast<size_t>(maxEntries) + 1);
  if (r.Header.Tag == TFormatTag::Version40) r.Result = reader.ReadEntries(r.List, maxEntries);
  return r;
}

using TField = TSongText TSongData::*;
// The fields the writer stores, each in a column of its own.
const TField kWrittenFields[] = {
    &TSongData::AudioOffset, &TSongData::CustomField, &TSongData::DisplayMode, &TSongData::FileName,
    &TSongData::Genre,       &TSongData::Interpret,   &TSongData::LayerData,   &TSongData::LoopStr,
    &TSongData::MixLevels,   &TSongData::RemoteKBMS,  &TSongData::RoutingASIO, &TSongData::RoutingMIDI,
    &TSongData::Singer,      &TSongData::SongName,    &TSongData::Tempo,       &TSongData::Transpose,
    &TSongData::Transp_IT};

std::array<int, 25> DefaultPositions() {
  std::array<int, 25> p{};
  for (int k = 1; k <= 24; ++k) p[k] = 100 * k;
  return p;
}

std::array<QString, 25> DefaultNames() {
  std::array<QString, 25> n;
  for (int k = 1; k <= 24; ++k) n[k] = QStringLiteral("F %1").arg(k);
  return n;
}

}  // namespace

TEST(SongListSize, ClassesAndNumberWidths) {
  struct Case { int requested, size, width; };
  const Case cases[] = {{1, 100, 3},      {100, 100, 3},     {150, 200, 3},     {999, 1000, 4},
                        {1000, 1000, 4},  {1001, 1500, 4},   {5001, 9999, 4},   {9999, 9999, 4},
                        {10000, 15000, 5}, {20000, 20000, 5}, {20001, 99999, 5}, {250000, 99999, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(ListSizeClass(c.requested), c.size) << c.requested;
    EXPECT_EQ(EntryNumberWidth(c.size), c.width) << c.size;
  }
  EXPECT_EQ(EntryNumberText(7, 200), QStringLiteral("007"));
  EXPECT_EQ(EntryNumberText(7, 99999), QStringLiteral("00007"));
}

TEST(SongListText, FilterTrimsAndJoinsLines) {
  const std::pair<QString, QString> cases[] = {
      {QString(), QString()},
      {QStringLiteral("  Title \t"), QStringLiteral("Title")},
      {QStringLiteral("Line one\r\nline two"), QStringLiteral("Line one  line two")},
      {QStringLiteral("a\tb"), QStringLiteral("a\tb")},  // a TAB inside stays
      {QStringLiteral("\x01 x \x1f"), QStringLiteral("x")},
      {QStringLiteral("\u00A0kept\u00A0"), QStringLiteral("\u00A0kept\u00A0")},  // above code 32
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FilterCRLF(in), out) << in.toStdString();
}

TEST(SongListText, RouteScanFindsHighestOutput) {
  const std::pair<const char*, int> cases[] = {
      {"#1,2 T05:4,7 T09-12:3", 7},
      {"", 0},
      {"   ", 0},
      {"#3", 3},
      {"#12", 2},          // digits of the head, one by one
      {"#1 t05:6", 6},     // a lower-case track item counts
      {"#1 T0:8", 1},      // track 0 names no track
      {"#1 Tx:8", 1},      // nor does a track that is no number
      {"#1 T00-02:8", 8},  // a range counts as it stands
      {"#1 T05:x,5", 5},   // an output that is no number counts for nothing
      {"#1 T05:17", 1},    // outputs above 9 do not exist
      {"#1 T05:-3", 1},
      {"#1 X05:9 T06", 1},  // not a track item
      {"  #4  ", 4},
  };
  for (const auto& [text, max] : cases) EXPECT_EQ(ScanMaxRoute(QString::fromLatin1(text)), max) << text;
}

TEST(SongListText, BackupNameStripsOnlyListExtension) {
  EXPECT_EQ(BackupFileName(QStringLiteral("/s/Show.lst"), false), QStringLiteral("/s/Show_Previous.lst"));
  EXPECT_EQ(BackupFileName(QStringLiteral("/s/Show.LST"), true), QStringLiteral("/s/Show_Vorversion.lst"));
  EXPECT_EQ(BackupFileName(QStringLiteral("/s/Show.txt"), false), QStringLiteral("/s/Show.txt_Previous.lst"));
  EXPECT_EQ(BackupFileName(QStringLiteral("/s/Showlst"), false), QStringLiteral("/s/Showlst_Previous.lst"));
}

// What crashed saves of the list or of its previous version (in either
// language) left goes with the next read of the list; other files stay.
TEST(SongListReader, ReadingAFileRemovesWhatInterruptedSavesOfItLeft) {
  const QString dir = tvp::test::NewScratchDir();
  const QStringList leftovers = {"Show.lst.tvp~abc123", "Show_Previous.lst.tvp~x1y2z3", "Show_Vorversion.lst.tvp~000000"};
  const QStringList others = {"Other.lst.tvp~abc123", "Show.lst", "Show_Previous.lst", "Show.lst.tvp~ABC123"};
  for (const QString& name : leftovers + others) {
    QFile f(dir + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ListFileBytes({"YUVO_Format_4.0", "1\tA\t\t\t/m/a.mid"}));
  }
  TSongListReader reader;
  QString error;
  ASSERT_TRUE(reader.ReadFile(dir + "/Show.lst", &error)) << error.toStdString();
  EXPECT_EQ(reader.ReadHeader().Tag, TFormatTag::Version40);
  QStringList expected = others;
  expected.sort();
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

TEST(SongListReader, HeaderLines) {
  struct Case {
    QStringList lines;
    TFormatTag tag;
    bool sizeGiven;
    int size;
    int routes;
    bool linesLeft;
  };
  const Case cases[] = {
      {{"YUVO_Format_4.0", "SongListElements=150", "MidiRouteElements=3"}, TFormatTag::Version40, true, 150, 3, false},
      {{"yuvo_format_4.0 written elsewhere", "songlistelements=1000"}, TFormatTag::Version40, true, 1000, 0, false},
      {{"YUVO_Format_4.0", "SongListElements= 200 "}, TFormatTag::Version40, true, 200, 0, false},
      {{"YUVO_Format_4.0", "SongListElements=", "MidiRouteElements=0"}, TFormatTag::Version40, false, 0, 0, false},
      {{"YUVO_Format_4.0", "SongListElements=abc", "MidiRouteElements=x"}, TFormatTag::Version40, false, 0, 0, false},
      {{"YUVO_Format_4.0", "SongListElements=-5"}, TFormatTag::Version40, true, -5, 0, false},
      {{"YUVO_Format_4.0", "MidiRouteElements=12"}, TFormatTag::Version40, false, 0, 1, false},
      // Out of order: the size line after the route line is no header.
      {{"YUVO_Format_4.0", "MidiRouteElements=2", "SongListElements=500"}, TFormatTag::Version40, false, 0, 2, true},
      {{"YUVO_Format_3.1", "SongListElements=500", "001\tA\t\t\ta.mid"}, TFormatTag::OtherVersion, false, 0, 0, false},
      // Without a tag the first line stays and is read as the lines after it.
      {{"SongListElements=500", "001\tA\t\t\ta.mid"}, TFormatTag::None, true, 500, 0, true},
      {{"001\tA\t\t\ta.mid"}, TFormatTag::None, false, 0, 0, true},
      {{}, TFormatTag::None, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    const TRead r = Read(ListFileBytes(c.lines));
    const std::string name = c.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(r.Header.Tag, c.tag) << name;
    EXPECT_EQ(r.Header.SizeGiven, c.sizeGiven) << name;
    EXPECT_EQ(r.Header.Size, c.size) << name;
    EXPECT_EQ(r.Header.RouteCount, c.routes) << name;
    EXPECT_EQ(r.LinesLeft, c.linesLeft) << name;
  }
}

TEST(SongListReader, MarkerLine) {
  const TRead r = Read(ListFileBytes(
      {"YUVO_Format_4.0", "FunctionKeys=250:Intro: slow;x:Bad;Intro;400:;500:F 5", "001\tA\t\t\ta.mid"}));
  ASSERT_TRUE(r.Header.MarkerLine);
  ASSERT_TRUE(r.Header.Markers[1]);
  EXPECT_EQ(r.Header.Markers[1]->Position, 250);
  EXPECT_EQ(r.Header.Markers[1]->Name, QStringLiteral("Intro: slow"));
  EXPECT_FALSE(r.Header.Markers[2]);
  EXPECT_FALSE(r.Header.Markers[3]);
  ASSERT_TRUE(r.Header.Markers[4]);
  EXPECT_EQ(r.Header.Markers[4]->Name, QString());
  EXPECT_EQ(r.Header.Markers[5]->Position, 500);
  EXPECT_FALSE(r.Header.Markers[6]);
  EXPECT_EQ(r.List[1].SongName, QStringLiteral("A"));
}

TEST(SongListReader, EntryLines) {
  const TRead r = Read(ListFileBytes({
      "YUVO_Format_4.0",
      "001\tTitle\tArtist\tPop\t/f/a.mid",
      "002\tT2\tA2\tG2\t/f/b.mid\t\t\t1\t  LCP1=Q1,12:1   \t#1 T05:4,7",
      " 003 \t  Padded  \t\tGenre",
      "004",
      "0\tZero\t\t\tz.mid",
      "101\tAbove\t\t\tz.mid",
      "abc\tBad\t\t\tz.mid",
      "",
      "005\tFirst\t\t\t/f/c.mid",
      "5\tSecond",
      "006\ta\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm\tn\to\tp\tq\tr\ts\tt\tu",
      "007\tTrailing\t",
  }));
  const std::vector<TSongData>& l = r.List;
  // A short line leaves the fields of its missing columns alone.
  EXPECT_EQ(l[1].SongName, QStringLiteral("Title"));
  EXPECT_EQ(l[1].FileName, QStringLiteral("/f/a.mid"));
  EXPECT_TRUE(l[1].Tempo.isEmpty());
  EXPECT_TRUE(l[1].Transpose.isEmpty());
  // Present but empty tempo and transposition read as "0"; the loop text keeps its blanks.
  EXPECT_EQ(l[2].Tempo, QStringLiteral("0"));
  EXPECT_EQ(l[2].Transpose, QStringLiteral("0"));
  EXPECT_EQ(l[2].Transp_IT, QStringLiteral("1"));
  EXPECT_EQ(l[2].LoopStr, QStringLiteral("  LCP1=Q1,12:1   "));
  EXPECT_EQ(l[2].RoutingMIDI, QStringLiteral("#1 T05:4,7"));
  EXPECT_EQ(l[3].SongName, QStringLiteral("Padded"));
  EXPECT_TRUE(l[3].Interpret.isEmpty());
  EXPECT_EQ(l[3].Genre, QStringLiteral("Genre"));
  EXPECT_TRUE(l[3].FileName.isEmpty());
  EXPECT_TRUE(l[4].SongName.isEmpty());
  EXPECT_TRUE(l[100].SongName.isEmpty());
  EXPECT_TRUE(l[0].SongName.isEmpty());
  // A second line of the same number replaces only the columns it has.
  EXPECT_EQ(l[5].SongName, QStringLiteral("Second"));
  EXPECT_EQ(l[5].FileName, QStringLiteral("/f/c.mid"));
  // Columns 19..21 are the spare fields; further columns are ignored.
  const TSongData& full = l[6];
  const TSongText* const columns[] = {
      &full.SongName,    &full.Interpret,   &full.Genre,       &full.FileName,   &full.Tempo,
      &full.Transpose,   &full.Transp_IT,   &full.LoopStr,     &full.RoutingMIDI, &full.RoutingASIO,
      &full.MixLevels,   &full.AudioOffset, &full.RemoteKBMS,  &full.LayerData,  &full.Singer,
      &full.CustomField, &full.DisplayMode, &full.Spare3,      &full.Spare4,     &full.Spare5};
  char letter = 'a';
  for (const TSongText* field : columns) EXPECT_EQ(*field, QString(QLatin1Char(letter++)));
  // A TAB at the end gives a last, empty column.
  EXPECT_EQ(l[7].SongName, QStringLiteral("Trailing"));
  EXPECT_TRUE(r.Result.FileColumnSeen);
  EXPECT_EQ(r.Result.MaxRoute, 7);
}

TEST(SongListReader, UntaggedFileGivesNoEntries) {
  const TRead r = Read(ListFileBytes({"001\tTitle\t\t\ta.mid"}));
  EXPECT_TRUE(r.List[1].SongName.isEmpty());
  TSongListReader reader;
  reader.SetBytes(ListFileBytes({"001\tTitle\t\t\ta.mid", "1234\tB"}));
  reader.ReadHeader();
  EXPECT_EQ(reader.HighestEntryNumber(), 1234);
}

TEST(SongListReader, EncodingsAndLineEnds) {
  const QString title = QStringLiteral("Łódź ☃ Café");
  const QString body = QStringLiteral("YUVO_Format_4.0\n001\t%1\tA\t\ta.mid\r002\tTwo\t\t\tb.mid\r\n").arg(title);
  QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
  QStringEncoder be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
  const std::pair<QByteArray, QString> cases[] = {
      {QByteArray("\xEF\xBB\xBF") + body.toUtf8(), title},
      {QByteArray(le(body)), title},
      {QByteArray(be(body)), title},
      {QByteArray("YUVO_Format_4.0\r\n001\t\x80 Caf\xE9 \x81\tA\t\ta.mid\n002\tTwo\t\t\tb.mid\n"),
       QStringLiteral("€ Café \u0081")},
  };
  for (const auto& [bytes, name] : cases) {
    const TRead r = Read(bytes);
    EXPECT_EQ(r.List[1].SongName, name);
    EXPECT_EQ(r.List[1].Interpret, QStringLiteral("A"));
    EXPECT_EQ(r.List[2].FileName, QStringLiteral("b.mid"));
  }
}

// Lines that end in CR alone, with or without one LF at the very end, split
// as those ending in CR LF do.
TEST(SongListReader, LinesEndingInCrAlone) {
  const QByteArray lines[] = {"YUVO_Format_4.0", "SongListElements=100", "003\tThree\t\t\tc.mid", "",
                              "001\tOne\t\t\ta.mid", "002\tTwo\t\t\tb.mid", "001\tOne again"};
  // (end of each line, end of the last line)
  const std::pair<const char*, const char*> ends[] = {{"\r\n", "\r\n"}, {"\r", "\r"}, {"\r", "\r\n"}, {"\n", "\n"}};
  for (const auto& [end, last] : ends) {
    QByteArray bytes = lines[0];
    for (size_t i = 1; i < std::size(lines); ++i) bytes += end + lines[i];
    bytes += last;
    SCOPED_TRACE(bytes.toStdString());
    const TRead r = Read(bytes);
    EXPECT_TRUE(r.Header.SizeGiven);
    EXPECT_EQ(r.List[1].SongName, QStringLiteral("One again"));
    EXPECT_EQ(r.List[1].FileName, QStringLiteral("a.mid"));
    EXPECT_EQ(r.List[2].FileName, QStringLiteral("b.mid"));
    EXPECT_EQ(r.List[3].SongName, QStringLiteral("Three"));
    EXPECT_TRUE(r.List[4].FileName.isEmpty());
  }
}

// A byte-order mark inside a field, also at its start, is text like any
// other: it is read as it stands and written back the same, in a UTF-8 list
// and in a Windows-1252 list (where the same bytes are three characters).
TEST(SongListReader, FieldsKeepByteOrderMarksAtTheirStart) {
  const QByteArray bom("\xEF\xBB\xBF");
  const QByteArray utf8 =
      bom + "YUVO_Format_4.0\r\n001\t" + bom + bom + bom + "Name\t" + bom + "Artist\t\ta.mid\t0\t0\r\n";
  const QByteArray ansi = "YUVO_Format_4.0\r\n001\t" + bom + "Name\t\t\ta.mid\t0\t0\r\n";
  const TRead r = Read(utf8);
  EXPECT_EQ(r.List[1].SongName, QStringLiteral("\uFEFF\uFEFF\uFEFFName"));
  EXPECT_EQ(r.List[1].Interpret, QStringLiteral("\uFEFFArtist"));
  EXPECT_EQ(Read(ansi).List[1].SongName, QStringLiteral("\u00EF\u00BB\u00BFName"));
  for (const QByteArray& bytes : {utf8, ansi}) {
    const TRead first = Read(bytes);
    const QByteArray once = WriteSongListFile(first.List, 100, 0, DefaultPositions(), DefaultNames());
    const TRead second = Read(once);
    EXPECT_EQ(second.List[1].SongName, first.List[1].SongName);
    EXPECT_EQ(second.List[1].Interpret, first.List[1].Interpret);
    EXPECT_EQ(WriteSongListFile(second.List, 100, 0, DefaultPositions(), DefaultNames()), once);
  }
}

TEST(SongListWriter, GoldenFile) {
  std::vector<TSongData> list(101);
  TSongData& a = list[1];
  a.SongName = QStringLiteral(" Summer Night ");
  a.Interpret = QStringLiteral("The Lanterns");
  a.Genre = QStringLiteral("Pop");
  a.FileName = QStringLiteral("/music/summer.mid");
  a.Tempo = QStringLiteral("-2");
  a.Transpose = QStringLiteral("+1");
  a.Transp_IT = QStringLiteral("1");
  a.LoopStr = QStringLiteral("  LCP1=Q1,12:1;CP2=-;CP3=-;CP4=-;CP5=-");
  a.RoutingMIDI = QStringLiteral("#1 T10:2");
  a.MixLevels = QStringLiteral("100;-80");
  a.Spare3 = QStringLiteral("never written");
  TSongData& b = list[42];
  b.SongName = QStringLiteral("Two\r\nlines\tand a tab");
  b.FileName = QStringLiteral("/music/Caf\u00E9 \u20AC.mp3");
  b.Tempo = QStringLiteral("0:120.000");
  b.CustomField = QStringLiteral("c");
  b.DisplayMode = QStringLiteral("d");
  list[50].SongName = QStringLiteral("no file, not written");
  std::array<int, 25> positions = DefaultPositions();
  std::array<QString, 25> names = DefaultNames();
  positions[2] = 250;
  names[2] = QStringLiteral("Intro\r\nslow");

  const QByteArray expected =
      "YUVO_Format_4.0\r\n"
      "SongListElements=100\r\n"
      "MidiRouteElements=2\r\n"
      "FunctionKeys=100:F 1;250:Intro  slow;300:F 3;400:F 4;500:F 5;600:F 6;700:F 7;800:F 8;900:F 9;"
      "1000:F 10;1100:F 11;1200:F 12;1300:F 13;1400:F 14;1500:F 15;1600:F 16;1700:F 17;1800:F 18;"
      "1900:F 19;2000:F 20;2100:F 21;2200:F 22;2300:F 23;2400:F 24\r\n"
      "001\tSummer Night\tThe Lanterns\tPop\t/music/summer.mid\t-2\t+1\t1\tLCP1=Q1,12:1;CP2=-;CP3=-;CP4=-;CP5=-"
      "\t#1 T10:2\t\t100;-80\t\t\t\t\t\t\r\n"
      "042\tTwo  lines and a tab\t\t\t/music/Caf\xE9 \x80.mp3\t0:120.000\t\t\t\t\t\t\t\t\t\t\tc\td\r\n";
  EXPECT_EQ(WriteSongListFile(list, 100, 2, positions, names), expected);
}

TEST(SongListWriter, UsesUtf8OnlyWhenWindows1252CannotHoldText) {
  std::vector<TSongData> list(101);
  list[1].FileName = QStringLiteral("a.mid");
  list[1].SongName = QStringLiteral("Snow ☃");
  const QByteArray utf8 = WriteSongListFile(list, 100, 0, DefaultPositions(), DefaultNames());
  EXPECT_TRUE(utf8.startsWith("\xEF\xBB\xBF" "YUVO_Format_4.0\r\n"));
  EXPECT_TRUE(utf8.contains("001\tSnow \xE2\x98\x83\t"));
  EXPECT_EQ(Read(utf8).List[1].SongName, QStringLiteral("Snow ☃"));

  std::array<QString, 25> names = DefaultNames();
  names[7] = QStringLiteral("Ω");  // marker names count too
  list[1].SongName = QStringLiteral("Plain");
  EXPECT_TRUE(WriteSongListFile(list, 100, 0, DefaultPositions(), names).startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(WriteSongListFile(list, 100, 0, DefaultPositions(), DefaultNames()).startsWith("YUVO"));
}

TEST(SongListWriter, SaveThenLoadGivesSameList) {
  std::vector<TSongData> list = tvp::test::RealisticSongList(900, 1000);
  list[3].SongName = QStringLiteral("Grüße aus Łódź");
  list[4].LoopStr = QStringLiteral("CP1=a\tb");  // a TAB would split the columns: it becomes a blank
  list[999].FileName = QStringLiteral("/last.mid");
  std::array<QString, 25> names = DefaultNames();
  names[3] = QStringLiteral("Intro;Verse");  // a ";" ends a marker item
  const QByteArray bytes = WriteSongListFile(list, 1000, 0, DefaultPositions(), names);
  EXPECT_TRUE(bytes.contains("\r\n0999\t"));
  const TRead r = Read(bytes, 1000);
  for (int k = 1; k <= 24; ++k) {
    ASSERT_TRUE(r.Header.Markers[k]) << "marker " << k;
    EXPECT_EQ(r.Header.Markers[k]->Position, 100 * k);
    EXPECT_EQ(r.Header.Markers[k]->Name, k == 3 ? QStringLiteral("Intro,Verse") : names[k]);
  }
  list[4].LoopStr = QStringLiteral("CP1=a b");
  list[999].Tempo = list[999].Transpose = QStringLiteral("0");  // written empty, read back as "0"
  for (int n = 1; n <= 1000; ++n)
    for (TField f : kWrittenFields) ASSERT_EQ(r.List[n].*f, list[n].*f) << "entry " << n;
}

// A list file cut at every byte, as a save stopped by a pulled USB stick
// leaves it, in both encodings the writer uses: each line that ends before the
// cut reads as it was written, and the line the cut falls in reads as it would
// with a line end. The reader tells that this last line may be cut while it
// stops inside the columns of a line before it, with its entry number once its
// number column is whole; a file cut inside its tag line (or its byte-order
// mark) gives nothing and says so.
TEST(SongListReader, AFileCutAtAnyByteReadsItsLastLineAsWithALineEnd) {
  std::vector<TSongData> list(101);
  list[1].SongName = QStringLiteral("Summer Night");
  list[1].FileName = QStringLiteral("/music/summer.mid");
  list[1].RoutingMIDI = QStringLiteral("#1 T10:2");
  list[2].SongName = QStringLiteral("Harbour");
  list[2].FileName = QStringLiteral("/music/Songs/Harbour.mp3");
  list[2].MixLevels = QStringLiteral("100;-80");
  list[2].DisplayMode = QStringLiteral("2");
  list[40].FileName = QStringLiteral("/music/last.wav");
  for (const QString& artist : {QStringLiteral("Mira Holm"), QStringLiteral("Mira Hołm")}) {
    list[2].Interpret = artist;  // "ł" has no Windows-1252 byte: the file is UTF-8
    const QByteArray whole = WriteSongListFile(list, 100, 2, DefaultPositions(), DefaultNames());
    const qsizetype bom = whole.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    ASSERT_EQ(bom != 0, artist.contains(u'ł'));
    const TRead all = Read(whole);
    ASSERT_FALSE(all.LastLineMayBeCut);
    ASSERT_EQ(all.List[2].Interpret, artist);

    struct TLine {
      qsizetype Start, Tab, Cr;  // Tab: behind the number column, or -1
      int Entry;                 // 0 for the tag and header lines
    };
    std::vector<TLine> lines;
    for (qsizetype start = bom; start < whole.size();) {
      const qsizetype cr = whole.indexOf('\r', start);
      qsizetype tab = whole.indexOf('\t', start);
      if (tab > cr) tab = -1;
      const int entry = tab < 0 ? 0 : whole.mid(start, tab - start).toInt();
      lines.push_back({start, tab, cr, entry});
      start = cr + 2;
    }
    ASSERT_EQ(lines.size(), 7u);

    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << artist.toStdString() << ", cut at " << cut);
      const QByteArray left = whole.left(cut);
      const TRead r = Read(left);
      const TRead ended = Read(left + "\r\n");
      const auto inside = std::find_if(lines.begin(), lines.end(),
                                       [cut](const TLine& l) { return cut > l.Start && cut <= l.Cr; });
      const bool tagCut = (cut > 0 && cut < bom) || (inside == lines.begin() && cut < inside->Cr);
      EXPECT_EQ(r.EndsInsideTag, tagCut);
      // An entry line before it carries 18 columns; the tag and header lines one.
      const bool entryBefore = inside != lines.end() && std::any_of(lines.begin(), inside, [](const TLine& l) {
                                 return l.Entry != 0;
                               });
      const qsizetype columns = inside == lines.end() ? 0 : 1 + left.mid(inside->Start).count('\t');
      const bool mayBeCut = entryBefore && columns < 18;
      EXPECT_EQ(r.LastLineMayBeCut, mayBeCut);
      const bool numbered = mayBeCut && inside->Tab >= 0 && cut > inside->Tab;
      EXPECT_EQ(r.CutEntryNumber, numbered ? std::optional<int>(inside->Entry) : std::nullopt);
      EXPECT_EQ(r.Header.SizeGiven, ended.Header.SizeGiven);
      EXPECT_EQ(r.Header.MarkerLine, ended.Header.MarkerLine);
      for (const TLine& l : lines) {
        if (l.Entry == 0) continue;
        for (TField f : kWrittenFields) {
          ASSERT_EQ(r.List[l.Entry].*f, ended.List[l.Entry].*f) << "entry " << l.Entry;
          if (cut > l.Cr) {
            ASSERT_EQ(r.List[l.Entry].*f, all.List[l.Entry].*f) << "entry " << l.Entry;
          }
        }
      }
    }
  }

  // Blanks after the last line end are no line at all.
  const TRead blanks = Read(QByteArray("YUVO_Format_4.0\r\n001\tA\t\t\ta.mid\r\n \t "));
  EXPECT_FALSE(blanks.LastLineMayBeCut);
  EXPECT_EQ(blanks.List[1].FileName, QStringLiteral("a.mid"));
}

// A last line without its line end, as a text editor leaves it (one that trims
// trailing blanks and TABs shortens every line), loads as it would with one.
// It may be cut only where it stops inside the columns that some line before
// it carries; a line numbered 0, or a number alone, gives no entry either way.
TEST(SongListReader, ALastLineWithoutItsLineEndLoadsAsWithOne) {
  const QByteArray head = "YUVO_Format_4.0\r\nSongListElements=100\r\n001\tOne\t\t\ta.mid\t0\t0\r\n";
  const QByteArray full = "012\tTwelve\tMira Holm\tPop\t/m/twelve.mid\t0\t-2\t1\t\t#1\t\t\t\t\t\t\t\t";
  const struct {
    QByteArray last;
    bool mayBeCut;
    std::optional<int> entry;  // the entry the line names in the message
  } cases[] = {
      {full, false, {}},
      {full + "\tspare 3\tspare 4\tspare 5\t\textra", false, {}},  // columns behind the written ones
      {"012\tTwelve\tMira Holm\tPop\t/m/twelve.mid\t0\t-2", false, {}},  // as short as the line before
      {"012\tTwelve\tMira Holm\tPop\t/m/twelve.mid", true, 12},
      {"012\tTwelve\tMira Holm\tPop\t/m/twe", true, 12},
      {"012\t", true, 12},
      {"012", true, {}},
      {"0\tZero\t\t\tz.mid", true, {}},
  };
  for (const auto& c : cases) {
    for (const char* end : {"", "\r\n", "\n", "\r"}) {
      SCOPED_TRACE(testing::Message() << c.last.toStdString() << ", end \"" << QByteArray(end).toHex().toStdString() << '"');
      const TRead r = Read(head + c.last + end);
      const TRead ended = Read(head + c.last + "\r\n");
      const bool open = *end == 0;
      EXPECT_EQ(r.LastLineMayBeCut, c.mayBeCut && open);
      EXPECT_EQ(r.CutEntryNumber, open ? c.entry : std::nullopt);
      EXPECT_FALSE(r.EndsInsideTag);
      EXPECT_EQ(r.List[1].FileName, QStringLiteral("a.mid"));
      for (TField f : kWrittenFields) EXPECT_EQ(r.List[12].*f, ended.List[12].*f);
    }
  }
  EXPECT_EQ(Read(head + full).List[12].FileName, QStringLiteral("/m/twelve.mid"));
  EXPECT_EQ(Read(head + "012\tTwelve\tMira Holm\tPop\t/m/twe").List[12].FileName, QStringLiteral("/m/twe"));

  // The tag line alone: whole, it is an empty list; cut, it is none.
  for (const char* tag : {"YUVO_Format_4.0", "yuvo_format_4.0 ", "\xEF\xBB\xBFYUVO_Format_4.0"}) {
    const TRead r = Read(tag);
    EXPECT_FALSE(r.EndsInsideTag) << tag;
    EXPECT_EQ(r.Header.Tag, TFormatTag::Version40) << tag;
  }
  for (const char* tag : {"YUVO_Format_4.", "y", "\xEF\xBB", "\xEF\xBB\xBFYUVO"}) {
    const TRead r = Read(tag);
    EXPECT_TRUE(r.EndsInsideTag) << tag;
    EXPECT_EQ(r.Header.Tag, TFormatTag::None) << tag;
  }
  EXPECT_EQ(Read("YUVO_Format_3.1").Header.Tag, TFormatTag::OtherVersion);
}
