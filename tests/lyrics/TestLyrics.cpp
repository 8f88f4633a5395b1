// Lyric syllables from MIDI events, the chord-line test and flats or sharps.
#include <gtest/gtest.h>

#include "model/TVP_Lyrics.h"
#include "support/LyricFixtures.h"
#include "support/SongFixtures.h"

using namespace tvp::model;
using namespace tvp::test;

namespace {

// Small generated songs go through the lyric builder, and the syllable array left in the song is
// compared item by item or as joined lines. Build opens the song's bytes first and hands the
// returned length to the builder, so the song must outlive the call and is read afterwards by the
// caller. The later tests skip the songs and give plain text straight to the chord-line,
// flat-or-sharp and line functions. All of them share one set of chord rules with international
// names and five section words.
const QStringList kSectionWords = {"*", "Intro:", "Instrumental:", "Refrain:", "Solo:"};
const TChordRules kRules(false, kSectionWords, {});
const QString CR = QString(QChar(13));

struct TBuilt {
  TLyricsBuild result;
  int songLength = 0;
};

// The song is an in-out argument: opening fills it, building adds the syllables. The order matters
// because songLength comes from the opening and is needed by the builder and by the check of the
// closing item.
TBuilt Build(TSongModel& song, const TLyricSong& spec, TLyricsSettings settings = {}) {
  TBuilt b;
  b.songLength = OpenSongBytes(song, LyricSongFile(spec));
  b.result = BuildHyphenArrayFromMidi(song, settings, kRules, b.songLength);
  return b;
}

// Event i lies at tick 480 * i, so three events with the prefix "l" are "l0 " at 0, "l1 " at 480
// and "l2 " at 960. A count of 0 gives an empty list.
std::vector<TTextEvent> Events(int count, uint8_t type, int track, const char* prefix) {
  std::vector<TTextEvent> out;
  for (int i = 0; i < count; ++i)
    out.push_back({static_cast<uint32_t>(480 * i), prefix + std::to_string(i) + " ", type, track});
  return out;
}

// Only the counted elements are joined, which leaves out the closing item stored after them.
QStringList Lines(const TSongModel& song) { return LyricLines(song.HyphenArray, song.HyphenArrayElements); }

}  // namespace

// Five lyric events win even against 12 text events, while four lose to them. With four of each
// kind neither track is taken and the syllable array stays empty.
TEST(LyricSource, MostEventsOfAKindWithFiveAtLeast) {
  struct Case {
    int lyrics, texts;
    int track;      // 0: no lyrics
    QString first;  // text of the first entry
  };
  // Lyric events in track 1, text events in track 2; the opening "Track n"
  // event of every chain is no text event of the song.
  const Case cases[] = {{4, 12, 2, "t0"}, {5, 0, 1, "l0"}, {5, 12, 1, "l0"}, {4, 4, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lyrics << " lyric, " << c.texts << " text events");
    TLyricSong spec;
    spec.endTick = 480 * 20;
    spec.texts = Events(c.lyrics, 0x05, 1, "l");
    for (const TTextEvent& e : Events(c.texts, 0x01, 2, "t")) spec.texts.push_back(e);
    TSongModel song;
    Build(song, spec);
    EXPECT_EQ(song.LyricsTrack, c.track);
    if (c.track == 0) {
      EXPECT_EQ(song.HyphenArrayElements, 0);
    } else {
      // A fatal check, since the next line would read element 0 of an empty array.
      ASSERT_GT(song.HyphenArrayElements, 0);
      EXPECT_EQ(song.HyphenArray[0].Text, c.first);
    }
  }
}

TEST(LyricSyllables, SeparatorsSpacingAndClosingItem) {
  // Lyric events without CR but with "/": the separator is "/".
  TLyricSong spec;
  spec.endTick = 4800;
  // Five events become eight items: the "/" inside "Hel/lo" and the one ending "ld/" each turn
  // into a CR item. The gap from tick 480 to 1440 is the pause that shifts the times: 1440 ticks
  // are 1500 ms, so "next" lands at 1470 and the break before it at 1500 - 4 - 60 = 1436.
  spec.texts = {{0, "Hel/lo"}, {480, "wor"}, {480, "ld/"}, {1440, "next"}, {1920, "end"}};
  TSongModel song;
  const TBuilt b = Build(song, spec);
  ASSERT_TRUE(b.result.Built);
  struct Item {
    QString text;
    int tick, time;
  };
  // 120 BPM at 480 ticks a quarter: 480 ticks are 500 ms.
  const Item expected[] = {
      {"Hel", 0, 0},      {CR, 4, 4},          // the break moves 4 ticks and ms after Hel
      {"lo", 8, 8},       {"wor", 480, 500},
      {"ld", 484, 504},   // two syllables on one tick end up 4 ticks and 4 ms apart
      {CR, 480, 1436},    // 4 ms before the next line, then 60 ms earlier after a pause
      {"next", 1440, 1470},  // 30 ms earlier after the pause
      {"end", 1920, 2000},
  };
  // The count must match before the loop indexes the array by the size of the expected list.
  ASSERT_EQ(song.HyphenArrayElements, static_cast<int>(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(song.HyphenArray[i].Text, expected[i].text);
    EXPECT_EQ(song.HyphenArray[i].TickPosition, expected[i].tick);
    EXPECT_EQ(song.HyphenArray[i].TimePosition, expected[i].time);
  }
  // The closing item sits behind the counted ones, so the array holds nine items while
  // HyphenArrayElements says eight. It lies 100000 ticks and ms past the song's end, later than
  // every real syllable.
  const THyphens& closing = song.HyphenArray.back();
  EXPECT_EQ(song.HyphenArray.size(), std::size(expected) + 1);
  EXPECT_EQ(closing.Text, CR);
  EXPECT_EQ(closing.TickPosition, song.MaxSongPosition + 100000);
  EXPECT_EQ(closing.TimePosition, b.songLength + 100000);
}

TEST(LyricSyllables, KaraokeHeaderTitleAndComment) {
  TLyricSong spec;
  spec.endTick = 9600;
  spec.texts = {{0, "@KMIDI KARAOKE FILE", 0x01}, {0, "@V0100", 0x01},   {0, "@T  My Song", 0x01},
                {0, "a plain comment", 0x01},     {0, "%hidden", 0x01}, {960, "\\Hel", 0x01},
                {1200, "lo", 0x01},               {1440, " world", 0x01}, {1920, "/Next", 0x01},
                {2400, "line", 0x01}};
  TSongModel song;
  Build(song, spec);
  // The title becomes a line of its own, the plain comment and the "%" text vanish, and a leading
  // backslash or slash starts a new line. "Hel", "lo" and " world" join because only the first of
  // them carries such a mark.
  EXPECT_EQ(Lines(song), QStringList({"My Song", "Hello world", "Nextline"}));
  // The tags are changed in the song's events themselves.
  std::vector<std::string> data;
  // The text is cut by DLength, so an event whose text was removed shows up as an empty string
  // instead of being missing.
  for (PtrMidiEvent ev : ChainOf(song.MidiTrack[1]))
    if (ev->MType == 0x01) data.emplace_back(ev->Meta.data(), static_cast<size_t>(ev->DLength));
  // Eleven entries stand for ten events because the chain's opening event comes first. The title's
  // "@T" and spaces are replaced by the "/" that makes it a line.
  EXPECT_EQ(data, (std::vector<std::string>{"", "", "", "/My Song", "", "", "\\Hel", "lo", " world", "/Next",
                                             "line"}));
}

TEST(LyricSyllables, WholeLinesWithoutBreaksBecomeLines) {
  TLyricSong spec;
  spec.endTick = 4800;
  spec.texts = {{0, "Hello my friend"}, {480, "how are you"}, {960, "fine thanks"}, {1440, "and"}, {1920, "you"}};
  TSongModel song;
  Build(song, spec);
  EXPECT_EQ(Lines(song), QStringList({"Hello my friend", "how are you", "fine thanks", "and", "you"}));
  // Item 1 is the break added after the first text, 4 ticks behind its tick 0.
  EXPECT_EQ(song.HyphenArray[1].TickPosition, 4);
}

TEST(LyricSyllables, TooFewEntriesAndDashMarks) {
  TLyricSong spec;
  spec.endTick = 4800;
  spec.texts = {{0, "----"}, {480, "----"}, {960, "----"}, {1440, "la"}, {1920, "la"}};
  TSongModel song;
  TLyricsSettings noHelper;
  noHelper.ShowXFChordHelper = false;
  EXPECT_FALSE(Build(song, spec, noHelper).result.Built);
  EXPECT_EQ(song.HyphenArrayElements, 0);
  // A fresh song is used because building can change the events of the song it gets. With the
  // default settings all five entries stay, dashes included.
  TSongModel withHelper;
  Build(withHelper, spec);
  EXPECT_EQ(withHelper.HyphenArrayElements, 5);
}

TEST(LyricSyllables, ChordLinesOfTheirOwn) {
  TLyricSong spec;
  spec.endTick = 9600;
  const char* lines[] = {"C G", "Hello", "Am F", "world", "Intro: Dm G", "again"};
  // The CR at the end of each event makes it a whole line, so chord lines and sung lines
  // alternate.
  for (int i = 0; i < 6; ++i) spec.texts.push_back({static_cast<uint32_t>(480 * i), std::string(lines[i]) + "\r"});
  TSongModel song;
  EXPECT_TRUE(Build(song, spec).result.HaveChords);
}

TEST(LyricChordLine, CasesAndFlatsOrSharps) {
  struct Case {
    const char* line;
    bool strict;
    bool loose;
    const char* tested;
  };
  // Counted from 0, the first space of "A: C" is at index 2 and that of "*Am G" at index 3, which
  // is the border between failing and passing for these lines.
  const Case cases[] = {
      {"  C G Am  ", true, true, "C G Am"},
      {"Intro: C G", true, true, "Intro: C G"},   // strict: only the text after the section word
      {"*Am G", true, true, "G"},                 // "*Am" is no chord; the text after the space is
      {"Refrain:C G", true, true, "G"},            // first space past the third character
      {"A: C", false, false, ""},                  // first space at the third character
      {"-", false, false, ""},
      {"la la la", false, false, ""},
  };
  for (const Case& c : cases) {
    QString tested;
    EXPECT_EQ(IsLyricChordLine(c.line, kRules, true), c.strict) << c.line;
    EXPECT_EQ(IsLyricChordLine(c.line, kRules, false, &tested), c.loose) << c.line;
    if (c.loose) {
      EXPECT_EQ(tested, c.tested) << c.line;
    }
  }
  struct Flags {
    QStringList lines;
    int flag;
  };
  // Two flats before one sharp give 1, two sharps before one flat give 2. Chords without any sign
  // also give 1, and 0 is left for lines without chords.
  const Flags flags[] = {{{"Bb Eb", "la", "F#"}, 1}, {{"C G Am"}, 1}, {{"la la"}, 0}, {{"F# C#", "Bb"}, 2}};
  for (const Flags& f : flags) EXPECT_EQ(CheckLyricsForFlatSharp(f.lines, kRules).Flag, f.flag) << f.lines.join('|').toStdString();
  EXPECT_FALSE(CheckLyricsForFlatSharp({"la la"}, kRules).HaveChords);
}

TEST(LyricLines, JoinedLinesAndOffsets) {
  AHyphens items(6);
  const char* texts[] = {"Hel", "lo ", "\r", "world", "\r", "\r"};
  for (int i = 0; i < 6; ++i) items[i].Text = texts[i];
  const QStringList lines = LyricLines(items, 5);
  EXPECT_EQ(lines, QStringList({"Hello ", "world"}));
  EXPECT_EQ(LineStartOffsets(lines + QStringList{""}), (std::vector<int32_t>{0, 8, 15, 17}));
  // Without the CR after "world" the last line is still returned, and with it no empty line
  // follows.
  EXPECT_EQ(LyricLines(items, 4), QStringList({"Hello ", "world"}));
}
