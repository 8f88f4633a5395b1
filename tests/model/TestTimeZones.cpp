// The tempo map, the zone table and the conversions between ticks,
// milliseconds and position texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "model/TVP_TimeZones.h"
#include "support/SmfWriter.h"
#include "support/SongFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;
using namespace tvp::model;

namespace {

// A format-1 file: conductor events in track 0, a note at lastTick in track 1.
struct TSong {
  // The members must stay in this order: file is declared first, so it is already built when the
  // conductor reference is taken from its AddTrack().
  explicit TSong(int division = 480) : file(1, division), conductor(file.AddTrack()) {}
  // The file is turned into bytes here, so conductor events and extra tracks have to be added
  // before the call. The returned song belongs to the fixture and lives only as long as it does.
  TSongModel& Open(uint32_t lastTick, bool showBeatLEDs = true) {
    file.AddTrack().NoteOn(lastTick, 0, 60, 100);
    TOpenOptions options;
    options.showBeatLEDs = showBeatLEDs;
    songLength = OpenSongBytes(song, file.Bytes(), options);
    return song;
  }
  TSmfFile file;
  TSmfTrack& conductor;
  TSongModel song;
  int songLength = 0;
};

// A failed conversion becomes -999, a time that no test expects, so it shows up as a failed
// comparison instead of a read from an empty optional.
int Ms(const TSongModel& song, int tick) { return TickToMs(*song.Zones(), tick).value_or(-999); }

// Builds a table by hand, without a song file. The second entry is not counted in
// TimeZoneElements; its start at 1000000 only marks where the one zone ends. The denominator is
// the note value itself (4, 8), not the power of two that the file fixtures take.
TTimeZones OneZone(uint8_t numerator, uint8_t denominator, uint16_t timeBase = 480) {
  TTimeZones table;
  TTimeZone z;
  z.TS_Numerator = numerator;
  z.TS_Denominator = denominator;
  table.TimeZone = {z, z};
  table.TimeZone[1].SongPosition = 1000000;
  table.TimeZoneElements = 1;
  table.MidiTimeBase = timeBase;
  return table;
}

}  // namespace

TEST(TimeZones, FileWithoutTempoOrMeterHasOneZoneAt120) {
  TSong s;
  TSongModel& song = s.Open(480);
  const TTimeZones& zones = *song.Zones();
  // The count covers the real zone and a closing zone after the song; the vector holds one more
  // entry beyond the count, at the same tick as the closing zone.
  ASSERT_EQ(zones.TimeZoneElements, 2);
  ASSERT_EQ(zones.TimeZone.size(), 3u);
  const TTimeZone& z = zones.TimeZone[0];
  EXPECT_EQ(z.Tempo, 120);
  EXPECT_EQ(z.TempoLongInt, 500000);
  // Milliseconds per tick: 500000 µs are 500 ms for a quarter of 480 ticks.
  EXPECT_FLOAT_EQ(z.TempoComp, 500.0f / 480);
  EXPECT_EQ(z.TS_Numerator, 4);
  EXPECT_EQ(z.TS_Denominator, 4);
  EXPECT_EQ(z.DisplayTimerPrep, 500000);
  for (int i : {1, 2}) EXPECT_EQ(zones.TimeZone[i].SongPosition, song.MaxSongPosition + 100000);
  EXPECT_EQ(Ms(song, 480), 500);
  EXPECT_EQ(song.CurrentTempo, 120);
  EXPECT_EQ(SongPositionToMTC(zones, 0), QStringLiteral("001.01.000"));
}

TEST(TimeZones, MergesTempoAndMeterChangesIntoZones) {
  // A late first tempo: 120 BPM up to it.
  {
    TSong s;
    s.conductor.Tempo(1920, 400000);
    TSongModel& song = s.Open(3000);
    const TTimeZones& zones = *song.Zones();
    ASSERT_EQ(zones.TimeZoneElements, 3);
    EXPECT_EQ(zones.TimeZone[0].Tempo, 120);
    EXPECT_EQ(zones.TimeZone[1].SongPosition, 1920);
    EXPECT_EQ(zones.TimeZone[1].Tempo, 150);
    // 1920 ticks are four quarters of 500 ms at the default tempo, so the new tempo starts at 2000
    // ms.
    EXPECT_EQ(zones.TimeZone[1].Time, 2000);
    EXPECT_EQ(song.MidiTempoElements, 3);  // the default entry was put in front
  }
  // Tempo and meter on one tick make one zone.
  {
    TSong s;
    // The last argument of TimeSignature is the power of two of the denominator: 2 means quarters,
    // 3 means eighths.
    s.conductor.Tempo(0, 500000).TimeSignature(1920, 3, 2).Tempo(1920, 400000);
    TSongModel& song = s.Open(3000);
    ASSERT_EQ(song.Zones()->TimeZoneElements, 3);
    EXPECT_EQ(song.Zones()->TimeZone[1].TS_Numerator, 3);
    EXPECT_EQ(song.Zones()->TimeZone[1].Tempo, 150);
  }
  // Several zones against a hand calculation (time base 480).
  TSong s;
  s.conductor.Tempo(0, 500000).TimeSignature(0, 4, 2);
  // The times add up zone by zone: 1920 ticks at 500 ms a quarter give 2000, 1920 at 400 ms give
  // 3600, 1440 at 400 ms give 4800, and 1440 at 600 ms give 6600. Each change falls on a bar line,
  // so the measure rises by one per zone and beat and ticks stay at their start values.
  s.conductor.Tempo(1920, 400000).TimeSignature(3840, 3, 2).Tempo(5280, 600000).TimeSignature(6720, 6, 3);
  TSongModel& song = s.Open(8000);
  const TTimeZones& zones = *song.Zones();
  // Five different start ticks plus the closing zone; the tempo and the meter at tick 0 share one
  // zone.
  ASSERT_EQ(zones.TimeZoneElements, 6);
  struct TExpect {
    int tick, time, measure, beat, tempo, num, den, prep;
  };
  const TExpect expected[] = {
      {0, 0, 1, 1, 120, 4, 4, 500000},       {1920, 2000, 2, 1, 150, 4, 4, 400000},
      {3840, 3600, 3, 1, 150, 3, 4, 400000}, {5280, 4800, 4, 1, 100, 3, 4, 600000},
      {6720, 6600, 5, 1, 100, 6, 8, 300000},
  };
  for (int i = 0; i < 5; ++i) {
    const TTimeZone& z = zones.TimeZone[i];
    const TExpect& e = expected[i];
    EXPECT_EQ(z.SongPosition, e.tick) << i;
    EXPECT_EQ(z.Time, e.time) << i;
    EXPECT_EQ(z.Measure, e.measure) << i;
    EXPECT_EQ(z.Beat, e.beat) << i;
    EXPECT_EQ(z.Ticks, 0) << i;
    EXPECT_EQ(z.Tempo, e.tempo) << i;
    EXPECT_EQ(z.TS_Numerator, e.num) << i;
    EXPECT_EQ(z.TS_Denominator, e.den) << i;
    // This is the length of a beat of the meter in microseconds, not of a quarter: at 600000 µs a
    // quarter the 6/8 zone has 300000.
    EXPECT_EQ(z.DisplayTimerPrep, e.prep) << i;
  }
  // 1280 ticks past 6720 at 1.25 ms each are 1600 ms, added to 6600.
  EXPECT_EQ(Ms(song, 8000), 8200);
  EXPECT_EQ(Ms(song, 4000), 3600 + 133);
  // The cursor of the event timing converts as the lookup does, also after a jump back.
  TZoneCursor cursor(zones);
  // The first pass leaves the cursor beyond the closing zone, which starts 100000 ticks after the
  // song; the second begins at 5000 and so forces it back into an earlier zone. Steps of 37 reach
  // ticks off the beat, where rounding matters.
  for (int pass = 0; pass < 2; ++pass)
    for (int tick = pass * 5000; tick <= song.MaxSongPosition + 200000; tick += 37) {
      int32_t ms = -1;
      ASSERT_TRUE(cursor.TickToMs(tick, ms));
      ASSERT_EQ(ms, Ms(song, tick)) << tick;
    }
  EXPECT_EQ(MsToTick(zones, 8200), 8000);
  EXPECT_EQ(MsToTick(zones, 2000), 1920);
  // A 6/8 beat is 240 ticks, so the 1280 ticks since measure 5 began are five whole beats and 80
  // ticks: beat 6, tick 80.
  EXPECT_EQ(SongPositionToMTC(zones, 8000), QStringLiteral("005.06.080"));
  EXPECT_EQ(SongPositionToMTC(zones, 4000), QStringLiteral("003.01.160"));
  EXPECT_EQ(zones.MaxSongPositionMeasure, 5);
  // One millisecond before measure 3 starts at 3600, so the time still belongs to measure 2.
  EXPECT_EQ(MeasureAtTime(zones, 3599), 2);
  EXPECT_EQ(MeasureAtTime(zones, 4799), 3);
  EXPECT_EQ(MeasureAtTime(zones, 6600), 5);
  EXPECT_EQ(s.songLength, 6600 + 1612);  // the closing events at 8010: 1612.5 ms rounds to even
}

TEST(TimeZones, ZoneOfAMeterChangeStartsWithinAMeasure) {
  // 3/4 starting at the second beat of a 4/4 measure: the zone begins at
  // measure 2, beat 2; DisplayTimeOffset counts the ticks past that beat.
  TSong s;
  s.conductor.TimeSignature(0, 4, 2).TimeSignature(1920 + 480 + 120, 3, 2);
  TSongModel& song = s.Open(5000);
  const TTimeZone& z = song.Zones()->TimeZone[1];
  EXPECT_EQ(z.Measure, 2);
  EXPECT_EQ(z.Beat, 2);
  EXPECT_EQ(z.Ticks, 120);
  // The value is in milliseconds: the 120 ticks past the beat last 120 * 500 / 480 = 125 ms.
  EXPECT_EQ(z.DisplayTimeOffset, 125);
  // The 120 ticks already past beat 2 count as well: 120 + 360 fill a whole quarter, which gives
  // beat 3, tick 0.
  EXPECT_EQ(SongPositionToMTC(*song.Zones(), 2520 + 360), QStringLiteral("002.03.000"));
}

TEST(TimeZones, PositionTexts) {
  struct TCase {
    int division;
    uint8_t num, denPower;
    // Sets the song's length and with it the width of the measure number: 1200 measures need four
    // digits, so even measure 12 is written 0012. The tick part is three digits wide at time base
    // 480, two at 96 and one at 7.
    uint32_t lastTick;
    int tick;
    const char* text;
  };
  const TCase cases[] = {
      {480, 4, 2, 1000, 0, "001.01.000"},
      {480, 6, 3, 5000, 1680, "002.02.000"},  // the 6/8 beat is 240 ticks
      {96, 4, 2, 5000, 4416, "012.03.00"},
      {480, 4, 2, 1200 * 1920, 22080, "0012.03.000"},
      {480, 4, 2, 1200 * 1920, 22085, "0012.03.005"},
      {480, 2, 1, 5000, 1920 + 960 + 7, "002.02.007"},  // 2/2: the beat is a half note
      {7, 4, 2, 500, 28 * 3 + 5, "004.01.5"},
  };
  for (const TCase& c : cases) {
    TSong s(c.division);
    s.conductor.TimeSignature(0, c.num, c.denPower);
    TSongModel& song = s.Open(c.lastTick);
    EXPECT_EQ(SongPositionToMTC(*song.Zones(), c.tick), QString::fromLatin1(c.text)) << c.text;
  }
}

TEST(TimeZones, MeasureAndBeatTextToTime) {
  TSong s;
  // The change is at the start of measure 5, after 16 quarters of 500 ms, so at 8000 ms. Text "12"
  // means beat 12 of measure 12, which is 55 beats from the start: 16 before the change and 39
  // after it.
  s.conductor.Tempo(1920 * 4, 400000);
  TSongModel& song = s.Open(20000);
  tvp::ui::TRecordingMessages messages;
  // Declared after the recorder it points to, so it is destroyed before it.
  tvp::ui::TScopedMessageService scoped(&messages);
  struct TCase {
    const char* text;
    bool german;
    int ms;
    const char* message;
  };
  const TCase cases[] = {
      {"1:1", false, 0, nullptr},
      {"2:1", false, 2000, nullptr},
      {"2:3", false, 3000, nullptr},
      {"5:2", false, 8000 + 400, nullptr},  // after the tempo change at measure 5
      {"12", false, 8000 + 39 * 400, nullptr},  // measure 12, beat 12
      {"12:", false, 0, "Wrong format of beat"},
      {"x:1", true, 0, "Falsche Taktangabe"},
      {"0:1", false, 0, "Beat too big"},
      {"9999:1", true, 0, "Taktangabe zu gross"},
  };
  for (const TCase& c : cases) {
    messages.Shown.clear();
    EXPECT_EQ(MTC2Time(*song.Zones(), QString::fromLatin1(c.text), c.german), c.ms) << c.text;
    if (c.message) {
      ASSERT_EQ(messages.Shown.size(), 1u) << c.text;
      EXPECT_EQ(messages.Shown[0].Text, QString::fromLatin1(c.message));
    } else {
      // Rejected text also gives 0 ms, the same as the valid "1:1"; only the missing message tells
      // them apart.
      EXPECT_TRUE(messages.Shown.empty()) << c.text;
    }
  }
}

TEST(TimeZones, MeasureLengthAndInstrumentalGapByMeter) {
  struct TCase {
    uint8_t num, den;
    // The gap for 2/4, 3/4, 4/4 and 6/8 is two measures less one beat: 2 * 1440 - 240 = 2640 in
    // 6/8. The other meters take the 4/4 value, 3360. For the measure length, 3/8 and 12/8 are
    // expected to give the 1920 ticks of 4/4.
    int measure, gap;
  };
  const TCase cases[] = {
      {2, 4, 960, 1440},  {3, 4, 1440, 2400}, {4, 4, 1920, 3360}, {5, 4, 2400, 3360},
      {8, 4, 3840, 3360}, {4, 8, 960, 3360},  {6, 8, 1440, 2640}, {7, 8, 1680, 3360},
      {9, 8, 2160, 3360}, {3, 8, 1920, 3360}, {12, 8, 1920, 3360}, {2, 2, 1920, 3360},
  };
  for (const TCase& c : cases) {
    const TTimeZones table = OneZone(c.num, c.den);
    EXPECT_EQ(MeasureLengthTicks(table, 100), c.measure) << int(c.num) << "/" << int(c.den);
    EXPECT_EQ(InstrumentalGapTicks(table, 100), c.gap) << int(c.num) << "/" << int(c.den);
  }
}

TEST(TimeZones, LookupTakesTheFirstZoneHoldingTheTick) {
  TTimeZones table;
  // A zone runs from its start up to, but not including, the next start. The fifth entry is left
  // out of the count below and only ends zone 3 at 1000.
  for (int start : {0, 100, 100, 200, 1000}) {
    TTimeZone z;
    z.SongPosition = start;
    z.Time = start;
    table.TimeZone.push_back(z);
  }
  table.TimeZoneElements = 4;
  // The flags say that the starts are sorted; the lookup must give the same answers with and
  // without them.
  for (bool ordered : {false, true}) {
    table.OrderedTicks = table.OrderedTimes = ordered;
    EXPECT_EQ(ZoneByTick(table, 0), 0);
    EXPECT_EQ(ZoneByTick(table, 100), 2);  // zone 1 holds no tick
    EXPECT_EQ(ZoneByTick(table, 999), 3);
    // Ticks outside the table, after its end or below zero, get the last counted zone.
    EXPECT_EQ(ZoneByTick(table, 5000), 3);
    EXPECT_EQ(ZoneByTick(table, -5), 3);
    EXPECT_EQ(ZoneByTime(table, 150), 2);
  }
  // An unordered table is searched zone by zone.
  table.TimeZone[1].SongPosition = 300;
  table.OrderedTicks = false;
  EXPECT_EQ(ZoneByTick(table, 150), 0);
  EXPECT_EQ(ZoneByTick(table, 350), 3);
  EXPECT_EQ(ZoneByTick(TTimeZones(), 0), -1);
  EXPECT_FALSE(TickToMs(TTimeZones(), 0));
}

TEST(TimeZones, RoundsHalvesToEvenExactly) {
  struct TCase {
    int64_t d;
    float f;
    int32_t expected;
  };
  // Exact halves go to the even neighbour: 0.5 to 0, 1.5 and 2.5 to 2, 10.5 to 10.
  const TCase cases[] = {{1, 0.5f, 0},   {3, 0.5f, 2},   {5, 0.5f, 2},      {-3, 0.5f, -2},
                         {7, 1.5f, 10},  {480, 500.0f / 480, 500}, {0, 1e30f, 0}, {1, 1e-40f, 0}};
  for (const TCase& c : cases) EXPECT_EQ(RoundTicksTimes(c.d, c.f), c.expected) << c.d << " " << c.f;
  // 2^31 is one more than an int32_t can hold, so there is no result rather than a wrapped one.
  EXPECT_FALSE(RoundTicksTimes(int64_t(1) << 31, 1.0f));
  EXPECT_FALSE(RoundTicksTimes(1, 1e30f));
  EXPECT_FALSE(RoundTicksTimes(1, INFINITY));
  // Against rounding the extended-precision product.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const int64_t d = static_cast<int32_t>(random()) >> (random() % 24);
    // A whole number below 2^24 scaled by a power of two is exact in a float. With at most 32 bits
    // in d, the product fits a 64-bit mantissa, so the reference is rounded only once.
    const float f = std::ldexp(static_cast<float>(random() % (1u << 24)), -static_cast<int>(random() % 40));
    const long double exact = std::nearbyint(static_cast<long double>(d) * static_cast<long double>(f));
    const auto got = RoundTicksTimes(d, f);
    // Stays below the int32_t limit of about 2.147e9; larger products may have no result and are
    // not compared.
    if (std::fabs(exact) < 2e9L) {
      ASSERT_TRUE(got) << d << " " << f;
      ASSERT_EQ(*got, static_cast<int64_t>(exact)) << d << " " << f;
    }
  }
}

TEST(TimeZones, EventTimesAndSongLength) {
  {
    TSmfFile file(1, 480);
    file.AddTrack().Text(0, 1, "all at tick 0");
    TSongModel song;
    OpenSongBytes(song, file.Bytes());
    // A song with nothing after tick 0 still gets a length of 100 ms, not 0.
    EXPECT_EQ(ComputeEventTimes(song, true), 100);
  }
  TSong s;
  s.conductor.Tempo(960, 250000);
  // Becomes track 1, because Open() adds its own note track after it.
  TSmfTrack& notes = s.file.AddTrack();
  notes.NoteOn(480, 0, 60, 100).NoteOn(960, 0, 60, 0).NoteOn(1440, 0, 62, 100);
  TSongModel& song = s.Open(1920);
  const auto chain = ChainOf(song.MidiTrack[1]);
  EXPECT_EQ(chain[0]->TimePosition, 0);
  EXPECT_EQ(chain[2]->TimePosition, 500);
  EXPECT_EQ(chain[3]->TimePosition, 1000);
  // 480 ticks after the change to 250 ms a quarter: 1000 + 250.
  EXPECT_EQ(chain[4]->TimePosition, 1250);
  EXPECT_EQ(s.songLength, 1000 + 250 * 2 + 5);  // the closing event at 1930
  EXPECT_EQ(song.CountInArray[1].FirstNotePos, 480);
  EXPECT_EQ(song.CountInArray[1].FirstNoteTime, 500);
  // The zones after the song's end get times after its length.
  SetZoneTimesBeyondSong(song, s.songLength);
  const TTimeZones& zones = *song.Zones();
  EXPECT_EQ(zones.TimeZone[zones.TimeZoneElements - 1].Time, s.songLength + 100000);
  // A zone within the song keeps its computed time.
  EXPECT_EQ(zones.TimeZone[1].Time, 1000);
}

TEST(TimeZones, ReloadBuildsMapsFromChainEventsOrKeepsThem) {
  TSong s;
  s.conductor.Tempo(0, 400000).TimeSignature(0, 3, 2);
  TSongModel& song = s.Open(4000);
  ReloadTempoTimeSign(song);  // the chains hold no tempo events: the maps stay
  EXPECT_EQ(song.MidiTempo[0].Tempo, 150);
  EXPECT_EQ(song.TimeSignature[0].Numerator, 3);

  const auto addMeta = [&](int track, int tick, int8_t type, std::string_view data) {
    PtrMidiEvent ev = song.EventPool.NewEvent();
    ev->Command = 0xFF;
    ev->DType = 2;
    ev->MType = type;
    ev->Position = tick;
    ev->Meta = song.EventPool.NewMeta(data.data(), static_cast<int>(data.size()));
    // Every event goes in right behind the track's first one, so a later call lands before an
    // earlier one. That is why the meter at 480 is added to track 1 after the tempo at 960.
    LinkEventAfter(song.MidiTrack[track], song.MidiTrack[track].TrkFirstEvent, ev);
  };
  addMeta(1, 960, 0x51, std::string_view("\x03\x0D\x40", 3));  // 200,000 µs
  addMeta(0, 0, 0x51, std::string_view("\x07\xA1\x20", 3));    // 500,000 µs
  addMeta(1, 480, 0x58, std::string_view("\x06\x03\x18\x08", 4));
  ReloadTempoTimeSign(song);
  // The two tempo events, taken from different tracks, and a closing entry that repeats the last
  // tempo; the 150 BPM entry from the file is gone.
  ASSERT_EQ(song.MidiTempoElements, 3);
  EXPECT_EQ(song.MidiTempo[0].SongPosition, 0);
  EXPECT_EQ(song.MidiTempo[0].Tempo, 120);
  EXPECT_EQ(song.MidiTempo[1].SongPosition, 960);
  EXPECT_EQ(song.MidiTempo[1].Tempo, 300);
  EXPECT_EQ(song.MidiTempo[2].SongPosition, song.MaxSongPosition + 100000);
  EXPECT_EQ(song.MidiTempo[2].Tempo, 300);
  ASSERT_EQ(song.TimeSignElements, 2);
  EXPECT_EQ(song.TimeSignature[0].Denominator, 8);
  EXPECT_EQ(song.TimeSignature[1].SongPosition, song.MaxSongPosition + 1);
  SetTimeZones(song);  // the meter does not start at 0: a 4/4 entry goes in front
  EXPECT_EQ(song.TimeSignElements, 3);
  EXPECT_EQ(song.Zones()->TimeZone[1].TS_Numerator, 6);
}

TEST(TimeZones, SnapshotsStayValidWhileTheTableIsRebuilt) {
  TSong s;
  TSongModel& song = s.Open(100000);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      // The pointer is kept for the whole pass, so the conversion works on one table even if the
      // writer puts a new one in place meanwhile.
      const PTimeZones zones = song.Zones();
      const auto ms = TickToMs(*zones, 480);
      // Tick 480 is one quarter, so a whole table can only answer 500 or 400 ms; anything else
      // would come from a half-built one.
      if (!ms || (*ms != 500 && *ms != 400)) ++bad;
    }
  });
  for (int i = 0; i < 300; ++i) {
    song.MidiTempo[0].TempoLongInt = i % 2 ? 400000 : 500000;
    SetTimeZones(song);
  }
  // The reader loops until this is set, so it has to come before the join.
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}
