// The lyrics viewer's lines from lyric items (whole lines or syllables), and
// the side text file or first picture of a song without lyrics.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "app/TVP_Main.h"
#include "model/TVP_LyricsViewer.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/MidiFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;
namespace model = tvp::model;

namespace {

// Carriage return, the same text as the "\r" that SetItems stores for a line break, so merged
// items can be compared with it.
const QString kBreak(QChar(13));

class LyricsViewerTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    // The rig comes after the base SetUp, and TearDown drops it first, so its form lives only
    // while the base fixture's setup stands.
    rig = std::make_unique<TMidiRig>();
    dir = NewScratchDir();
    song = dir + QStringLiteral("/Song.mid");
    // A song at 120 BPM in 4/4 whose zones the page times need.
    TSmfFile file(1, 480);
    // 500000 microseconds per quarter note make 120 BPM, and the denominator is a power of two:
    // 2^2 = 4. A measure therefore lasts four beats of 0.5 s, which is 2 s.
    file.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
    file.AddTrack().Note(0, 0, 60, 100, 40000);
    rig->Open(file.Bytes());
    // Entry 1 is the number the tests hand to ShowSideTextOrFirstPicture together with this path.
    F().SongData[1].FileName = song;
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& F() { return *rig->Form; }

  // Items from texts ("\r" a line break) at ticks 10, 20, ..., closed by a break.
  void SetItems(const QStringList& texts) {
    F().HyphenArray.clear();
    int n = 0;
    // The closing break is added behind the texts but left out of HyphenArrayElements, so the
    // array always holds one item more than its count. Five texts give count 5 and size 6.
    for (const QString& t : texts + QStringList{QStringLiteral("\r")}) {
      THyphens h;
      h.Text = t;
      // n is raised here and used again for the time, so the first item gets tick 10 and time 100,
      // the second 20 and 200.
      h.TickPosition = 10 * ++n;
      h.TimePosition = 100 * n;
      F().HyphenArray.push_back(h);
    }
    F().HyphenArrayElements = int(texts.size());
    // The backup starts equal to the live items, because whole line mode rewrites both and the
    // tests compare both.
    F().BackupHyphenArray = F().HyphenArray;
    F().BackupHyphenArrayElm = F().HyphenArrayElements;
  }
  // ASSERT_TRUE needs a void function and leaves only this helper. The file is closed when f goes
  // out of scope, so its bytes are on disk before the caller goes on.
  void Write(const QString& name, const QByteArray& bytes) {
    QFile f(dir + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // The pixels are left unset, as only a readable file matters here. QImage takes the format from
  // the name's extension.
  void WritePicture(const QString& name) { ASSERT_TRUE(QImage(8, 6, QImage::Format_RGB32).save(dir + "/" + name)); }

  std::unique_ptr<TMidiRig> rig;
  QString dir, song;
};

}  // namespace

TEST_F(LyricsViewerTest, SyllablesMakeTheViewersLinesWithTheirOffsets) {
  SetItems({"Hel", "lo ", "\r", "world", "\r"});
  F().LyricsMode = false;
  F().ShowLyricItems();
  const QStringList lines = F().LyricsViewer->Lines();
  // Two lines of text and 65 more behind them. The ASSERT also guards the index reads below.
  ASSERT_EQ(lines.size(), 2 + 65);
  EXPECT_EQ(lines[0], QStringLiteral("Hello "));
  EXPECT_EQ(lines[1], QStringLiteral("world"));
  EXPECT_TRUE(lines.last().isEmpty());
  ASSERT_EQ(F().LyricsLineLength.size(), size_t(lines.size()) + 1);
  EXPECT_EQ(F().LyricsLineLength[0], 0);
  // Each offset adds the line's length and two characters for its line break: "Hello " gives 6 + 2
  // = 8, "world" 8 + 5 + 2 = 15, and the empty line after it 17.
  EXPECT_EQ(F().LyricsLineLength[1], 8);
  EXPECT_EQ(F().LyricsLineLength[2], 15);
  EXPECT_EQ(F().LyricsLineLength[3], 17);
  EXPECT_EQ(F().HyphenArrayElements, 5);  // the items stay syllables
  EXPECT_EQ(F().DebugMessage_LMI, QStringLiteral("LMI_j5d"));
}

TEST_F(LyricsViewerTest, WholeLineModeMergesTheSyllablesOfEachLine) {
  SetItems({"Hel", "lo ", "\r", "world", "\r"});
  // SetItems gave this item tick 60. A value of its own shows below that the merge carries the
  // closing item over instead of making a new one.
  F().HyphenArray[5].TickPosition = 777;  // the closing item
  F().LyricsMode = true;
  F().ShowLyricItems();
  // Five syllable items become four: "Hello ", break, "world", break. The closing item again
  // stands behind the count, hence size 5.
  ASSERT_EQ(F().HyphenArrayElements, 4);
  ASSERT_EQ(F().HyphenArray.size(), 5u);
  const AHyphens& h = F().HyphenArray;
  EXPECT_EQ(h[0].Text, QStringLiteral("Hello "));
  EXPECT_EQ(h[0].TickPosition, 10);  // those of "Hel"
  EXPECT_EQ(h[0].TimePosition, 100);
  EXPECT_EQ(h[1].Text, kBreak);
  // A break keeps its own position: it was the third item, so tick 30.
  EXPECT_EQ(h[1].TickPosition, 30);
  EXPECT_EQ(h[2].Text, QStringLiteral("world"));
  EXPECT_EQ(h[3].Text, kBreak);
  EXPECT_EQ(h[4].TickPosition, 777);
  EXPECT_EQ(F().BackupHyphenArrayElm, 4);
  ASSERT_EQ(F().BackupHyphenArray.size(), 5u);
  EXPECT_EQ(F().BackupHyphenArray[0].Text, QStringLiteral("Hello "));
  EXPECT_EQ(F().LyricsViewer->Line(0), QStringLiteral("Hello "));
  EXPECT_EQ(F().LyricsViewer->Line(1), QStringLiteral("world"));

  // A last line without its break becomes an item too.
  SetItems({"a", "b", "\r", "c", "d"});
  F().ShowLyricItems();
  // LyricsMode is still true, so the items are "ab", a break and "cd". Index 3 is the closing
  // break, outside the count.
  ASSERT_EQ(F().HyphenArrayElements, 3);
  EXPECT_EQ(F().HyphenArray[2].Text, QStringLiteral("cd"));
  EXPECT_EQ(F().HyphenArray[3].Text, kBreak);
}

TEST_F(LyricsViewerTest, ASideTextFileShowsItsChordLinesTransposed) {
  Write(QStringLiteral("Song.txt"), "C G Am\r\nRefrain: C G\r\nA line of words\r\nAm\r\nEnd here  \r\n\r\n\r\n");
  // The transposition has to be set before the call, which builds the viewer's lines with it.
  F().Transpose_Tag = 2;
  F().ShowSideTextOrFirstPicture(song, 1, true);
  EXPECT_TRUE(F().TXTLoaded);
  EXPECT_FALSE(F().ImageLoaded);
  // Two semitones up, C G Am becomes D A Bm. A label before the chords stays as it is, and "A line
  // of words" is not taken for chords despite its first letter. Comparing the whole list also
  // shows that no empty lines follow a transposed text.
  EXPECT_EQ(F().LyricsViewer->Lines(), (QStringList{"D A Bm", "Refrain: D A", "A line of words", "Bm", "End here"}));
  ASSERT_EQ(F().BackupTextArrayElm, 5);
  // One entry more than the count, as with the lyric items.
  ASSERT_EQ(F().BackupTextArray.size(), 6u);
  EXPECT_EQ(F().BackupTextArray[0].Text, QStringLiteral("C G Am"));  // kept untransposed
  EXPECT_EQ(F().BackupTextArray[4].Text, QStringLiteral("End here"));
  EXPECT_EQ(F().CurrentTXTScrollPage, 0);

  // Untransposed, the page's worth of empty lines stays behind the text.
  F().Transpose_Tag = 0;
  F().ShowSideTextOrFirstPicture(song, 1, true);
  EXPECT_EQ(F().LyricsViewer->LineCount(), 5 + F().LyricsViewer->LinesPerPage());
  EXPECT_EQ(F().LyricsViewer->Line(0), QStringLiteral("C G Am"));
}

TEST_F(LyricsViewerTest, PageTimesDecideWhetherTextPagesAreTurnedByHand) {
  Write(QStringLiteral("Song.txt"), "one\r\ntwo\r\n");
  F().ShowSideTextOrFirstPicture(song, 1, true);
  // Without a file of page times the array stays empty, and the red page buttons go with turning
  // by hand.
  EXPECT_EQ(F().TXTScrollElm, 0);
  EXPECT_TRUE(F().TXTScroller);
  EXPECT_TRUE(F().ScrollDisplay);
  EXPECT_EQ(F().TS_PageDown->FontColor(), tvp::ui::claRed);
  EXPECT_EQ(F().TS_PageUp->FontColor(), tvp::ui::claRed);

  // Measure 3 of a MIDI song: 4 s in.
  Write(QStringLiteral("Song_txt.txt"), "3\r\n");
  F().ShowSideTextOrFirstPicture(song, 1, true);
  ASSERT_EQ(F().TXTScrollElm, 1);
  // Two full measures of 2 s lie before measure 3, so the page time is 4000 ms.
  EXPECT_EQ(F().TXTScrollArray[0], 4000);
  EXPECT_FALSE(F().TXTScroller);
  EXPECT_EQ(F().TS_PageDown->FontColor(), tvp::ui::claWhite);
  EXPECT_EQ(F().TS_PageUp->FontColor(), tvp::ui::claWhite);
}

TEST_F(LyricsViewerTest, TheFirstPictureIsTheNumberedSetOrTheSongsOwnPicture) {
  const struct {
    std::vector<const char*> files;
    const char* shown;
  } cases[] = {
      {{"Song_1.png", "Song_2.png", "Song.jpg"}, "Song_1.png"},
      {{"Song_1.png", "Song.png"}, "Song.png"},  // one numbered picture is no set
      {{"Song_01.png", "Song_02.png", "Song_1.jpg", "Song_2.jpg"}, "Song_01.png"},
      {{"Song_1.jpg", "Song_2.jpg", "Song_1.png"}, "Song_1.jpg"},
      {{"SONG.JPG"}, "SONG.JPG"},  // names compare without regard to case
      {{"Song_1.png"}, ""},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the files of one case out of the search of the next.
    const QString folder = NewScratchDir();
    // Opening for writing creates an empty file, and the temporary closes it at once. Empty files
    // are enough because the choice goes by names alone.
    for (const char* f : c.files) ASSERT_TRUE(QFile(folder + "/" + f).open(QIODevice::WriteOnly));
    // An empty `shown` stands for no picture found, which is expected as an empty string.
    const QString expected = *c.shown ? folder + "/" + c.shown : QString();
    EXPECT_EQ(model::FirstPictureFile(folder + "/Song.mid"), expected) << c.shown;
  }
}

TEST_F(LyricsViewerTest, APictureBesideTheSongReplacesTheLyricsViewer) {
  WritePicture(QStringLiteral("Song_1.png"));
  WritePicture(QStringLiteral("Song_2.png"));
  F().ShowSideTextOrFirstPicture(song, 1, true);
  EXPECT_EQ(F().ImageFileName, dir + QStringLiteral("/Song_1.png"));
  EXPECT_TRUE(F().ImageLoaded);
  EXPECT_TRUE(F().LyricsViewer->isHidden());
  EXPECT_FALSE(F().ImageViewer->isHidden());
  EXPECT_FALSE(F().ImageViewer->pixmap().isNull());
  EXPECT_TRUE(F().ImageScroller);  // no page times: by hand
  EXPECT_EQ(F().TS_PageUp->FontColor(), tvp::ui::claRed);

  // A text file beside the same song wins.
  Write(QStringLiteral("Song.txt"), "text\r\n");
  // The first call's picture state is put back by hand, so the second call starts with the lyrics
  // viewer on view.
  F().ImageLoaded = false;
  F().LyricsViewer->show();
  F().ShowSideTextOrFirstPicture(song, 1, true);
  EXPECT_TRUE(F().TXTLoaded);
  EXPECT_FALSE(F().ImageLoaded);
}

TEST_F(LyricsViewerTest, APictureThatCannotBeReadIsIgnored) {
  Write(QStringLiteral("Song.png"), "not a picture");
  F().ShowSideTextOrFirstPicture(song, 1, true);
  // The picture is chosen by its name before it is read, so the file name is set and the lyrics
  // viewer hidden even though loading fails.
  EXPECT_EQ(F().ImageFileName, dir + QStringLiteral("/Song.png"));
  EXPECT_FALSE(F().ImageLoaded);
  EXPECT_FALSE(F().ImageScroller);
  EXPECT_TRUE(F().LyricsViewer->isHidden());

  // Nothing beside the song: the lyrics viewer stays.
  const QString other = NewScratchDir() + QStringLiteral("/Other.mid");
  F().ImageFileName.clear();
  F().LyricsViewer->show();
  // SongData[1] still names the first song, whose folder has a picture. Finding none shows that
  // the search follows the path argument.
  F().ShowSideTextOrFirstPicture(other, 1, true);
  EXPECT_TRUE(F().ImageFileName.isEmpty());
  EXPECT_FALSE(F().LyricsViewer->isHidden());
  EXPECT_TRUE(F().ImageViewer->isHidden());
  EXPECT_EQ(F().TS_PageUp->FontColor(), tvp::ui::claWhite);
}
