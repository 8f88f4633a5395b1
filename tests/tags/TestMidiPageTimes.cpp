// Page-time files of MIDI songs: position lines through the song's zones, the
// error codes, the file choice and the main window's loaders.
#include <QFile>
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "model/TVP_SideFiles.h"
#include "model/TVP_TimeZones.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/TagBytes.h"
#include "support/TestEnv.h"

using namespace tvp;
using namespace tvp::test;

namespace {

// The denominator is the note value itself, 8 for 6/8, not the power of two that a MIDI file
// stores.
struct Meter {
  int tick, numerator, denominator;
};
// Microseconds per quarter note: 500000 is half a second, or 120 BPM.
struct Tempo {
  int tick, usPerQuarter;
};

// Fills the song's maps and builds its zone table through the model.
void BuildZones(TSongModel& song, int timeBase, std::vector<Tempo> tempos, std::vector<Meter> meters,
                int maxSongPosition = 100000) {
  song.MidiTimeBase = uint16_t(timeBase);
  song.MaxSongPosition = maxSongPosition;
  // The maps are emptied first because the song may be a window that already holds entries.
  song.MidiTempo.clear();
  for (const Tempo& t : tempos) {
    TTempo e;
    e.SongPosition = t.tick;
    e.TempoLongInt = t.usPerQuarter;
    e.OriginalTempoLongint = e.OldTempoLongInt = t.usPerQuarter;
    e.Tempo = model::TempoToBpm(t.usPerQuarter);
    song.MidiTempo.push_back(e);
  }
  // The count is kept beside the vector and has to match it before the zones are built.
  song.MidiTempoElements = int(song.MidiTempo.size());
  song.TimeSignature.clear();
  for (const Meter& m : meters) {
    TTimeSign e;
    e.SongPosition = m.tick;
    e.Numerator = uint8_t(m.numerator);
    e.Denominator = uint8_t(m.denominator);
    song.TimeSignature.push_back(e);
  }
  song.TimeSignElements = int(song.TimeSignature.size());
  // Must come last, since the zones are worked out from the maps filled above.
  model::SetTimeZones(song);
}

struct Song : TSongModel {
  Song(int timeBase, std::vector<Tempo> tempos, std::vector<Meter> meters) {
    BuildZones(*this, timeBase, std::move(tempos), std::move(meters));
  }
  // Gives milliseconds, or a negative code: -1 for the measure, -2 for the beat, -3 for the tick.
  int Time(const char* line) const { return PositionToTime(line, *Zones()); }
};

}  // namespace

TEST(MidiPageTimes, PositionsToTimes) {
  const Song fourFour(480, {{0, 500000}}, {{0, 4, 4}});
  // A missing beat counts as 1 and a missing tick as 0. Four measures of four beats at 500 ms make
  // 8000.
  for (const char* same : {"5", "5.1", "5.1.0", "005.01.000"}) EXPECT_EQ(fourFour.Time(same), 8000) << same;
  EXPECT_EQ(fourFour.Time("3.1.0"), 4000);
  // Two measures are 4000 ms, two beats 1000, and 240 of 480 ticks 250.
  EXPECT_EQ(fourFour.Time("3.3.240"), 5250);
  EXPECT_EQ(fourFour.Time("0.0.0"), 0);  // counts as 1.1.0
  EXPECT_EQ(fourFour.Time("1.4.480"), 2000);  // a whole beat of ticks is still accepted
  EXPECT_EQ(fourFour.Time("1.4.481"), -3);
  EXPECT_EQ(fourFour.Time("1.5"), -2);
  EXPECT_EQ(fourFour.Time("9999"), -1);  // past the start of the last zone

  const Song threeFour(480, {{0, 500000}}, {{0, 3, 4}});
  EXPECT_EQ(threeFour.Time("2.3"), 2500);
  EXPECT_EQ(threeFour.Time("2.4"), -2);

  const Song sixEight(480, {{0, 500000}}, {{0, 6, 8}});
  // In 6/8 a beat is an eighth: 240 ticks or 250 ms. One beat plus 240 ticks is 500, and 241 ticks
  // are too many.
  EXPECT_EQ(sixEight.Time("1.2.240"), 500);
  EXPECT_EQ(sixEight.Time("1.2.241"), -3);
}

TEST(MidiPageTimes, ZoneChanges) {
  // 120 BPM for one 4/4 measure, then 60 BPM; two measures later 3/4.
  const Song song(480, {{0, 500000}, {1920, 1000000}}, {{0, 4, 4}, {5760, 3, 4}});
  EXPECT_EQ(song.Time("2"), 2000);
  // One measure at 120 BPM takes 2000 ms, the next at 60 BPM takes 4000.
  EXPECT_EQ(song.Time("3"), 6000);
  EXPECT_EQ(song.Time("4"), 10000);
  // Measure 4 starts at tick 5760 with the 3/4 meter: 10000 plus two beats of 1000.
  EXPECT_EQ(song.Time("4.3"), 12000);
  EXPECT_EQ(song.Time("4.4"), -2);
  EXPECT_EQ(song.Time("5"), 13000);

  // A meter of 0 (2 to the power 8 kept in a byte) from a broken file is no crash.
  const Song broken(480, {{0, 500000}}, {{0, 0, 0}});
  // The result is the one 4/4 would give: 2000 for the measure and 500 for the beat.
  EXPECT_EQ(broken.Time("2.2"), 2500);
  EXPECT_EQ(PositionToTime("2", TTimeZones()), -1);
}

TEST(MidiPageTimes, LoadsTheFileBesideTheSong) {
  const Song song(480, {{0, 500000}}, {{0, 4, 4}});
  const QString dir = NewScratchDir();
  const QString mid = dir + "/Song.mid";
  TPageTimeArray times{};
  // A leftover count, to show that the loader resets it.
  int count = 7;
  EXPECT_TRUE(LoadMidiPageTimes(mid, TPageKind::Pictures, *song.Zones(), 60000, times, count));
  EXPECT_EQ(count, 0);  // no file: no page times, whatever was there

  ASSERT_TRUE(WriteLines(dir + "/Song_xx.txt", {"9"}));
  // Found despite its case, and preferred to the "_xx" file. Empty and faulty lines are skipped,
  // and so is 1.1.0, whose time is 0.
  ASSERT_TRUE(WriteLines(dir + "/song_JPG.txt", {"3.1.0", "", "1.5", "1.1.0", "x.x", "3.3.240", "9999"}));
  EXPECT_TRUE(LoadMidiPageTimes(mid, TPageKind::Pictures, *song.Zones(), 60000, times, count));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(times[0], 4000);
  EXPECT_EQ(times[1], 5250);
  // The entry behind the last page is the song length plus 100000.
  EXPECT_EQ(times[2], 160000);

  QStringList many;
  for (int i = 2; i < 122; ++i) many << QString::number(i);
  ASSERT_TRUE(WriteLines(dir + "/Song_txt.txt", many));
  EXPECT_TRUE(LoadMidiPageTimes(mid, TPageKind::Text, *song.Zones(), 60000, times, count));
  // The array's last place is kept for the closing entry, so 99 of the 120 lines fit.
  EXPECT_EQ(count, 99);
  EXPECT_EQ(times[98], 99 * 2000);
  EXPECT_EQ(times[99], 160000);
}

class MidiPageTimesForm : public TAppTest {};

TEST_F(MidiPageTimesForm, LoadersFillTheWindowsArrays) {
  TMainForm form;
  MidiPlayer = new TMidiPlayer(&form);
  // The loaders take the song length from the player, hence the closing entry of 130000 below.
  MidiPlayer->SongLength = 30000;
  BuildZones(form, 480, {{0, 500000}}, {{0, 4, 4}});
  const QString dir = NewScratchDir();
  form.SongData.resize(3);
  // The song sits at index 2 with blank entries before it, so the loaders must use the index they
  // are given.
  form.SongData[2].FileName = dir + "/Song.mid";
  ASSERT_TRUE(WriteLines(dir + "/Song_txt.txt", {"2", "3"}));

  form.LoadTextScrollPositions(2);
  EXPECT_EQ(form.TXTScrollElm, 2);
  EXPECT_EQ(form.TXTScrollArray[1], 4000);
  EXPECT_EQ(form.TXTScrollArray[2], 130000);
  form.LoadImageScrollPositions(2);
  EXPECT_EQ(form.ImageScrollElm, 0);

  QFile big(dir + "/Song_jpg.txt");
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // One byte over the limit is enough for the file to be refused.
  ASSERT_TRUE(big.resize(kMaxSideFileBytes + 1));
  big.close();
  // The window's loader reports an unusable file by throwing, while a missing one just gives 0
  // pages.
  EXPECT_THROW(form.LoadImageScrollPositions(2), ESideFileError);
  delete MidiPlayer;
  // The pointer is not local to this test, so it is cleared to leave no dangling address behind.
  MidiPlayer = nullptr;
}
