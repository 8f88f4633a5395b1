// Count-in removal on decoded songs, through the count-in step of opening a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "model/TVP_CountIn.h"
#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TimeZones.h"
#include "support/SmfWriter.h"
#include "support/SongFixtures.h"

using namespace tvp::test;
using namespace tvp::model;

namespace {

// Channels count from 0, so this is channel 10, the General MIDI percussion channel; its status
// bytes are 0x99 for Note On and 0x89 for Note Off.
constexpr uint8_t kDrums = 9;

// Ticks of the drum notes of one key left in the song's drum track.
std::vector<int> DrumNotes(const TSongModel& song, uint8_t key) {
  std::vector<int> ticks;
  for (PtrMidiEvent ev : ChainOf(song.MidiTrack[song.DrumsTrack]))
    if (ev->Command == 0x99 && ev->Value[0] == key) ticks.push_back(ev->Position);
  return ticks;
}

struct TCountInSong {
  // The order of the calls fixes the track numbers: conductor 0, melody 1, drums 2, and 3 for one
  // a test adds. The pointers are used after further AddTrack calls, so those must not move
  // earlier tracks.
  explicit TCountInSong(uint8_t numerator = 4, uint8_t denominatorPower = 2, int division = 480)
      : file(1, division) {
    conductor = &file.AddTrack();
    conductor->TimeSignature(0, numerator, denominatorPower);
    melody = &file.AddTrack();
    drums = &file.AddTrack();
  }
  void Strokes(std::initializer_list<uint32_t> ticks, uint8_t key = 42) {
    for (uint32_t t : ticks) drums->Note(t, kDrums, key, 100, 60);
  }
  // Writes the file as it stands at the call, so a test must add its events first. The returned
  // song belongs to this object and lives no longer than it.
  TSongModel& Open(TCountInSwitches switches = {}) {
    TOpenOptions options;
    options.removeCountIn = true;
    options.countIn = switches;
    OpenSongBytes(song, file.Bytes(), options);
    return song;
  }
  TSmfFile file;
  TSmfTrack* conductor;
  TSmfTrack* melody;
  TSmfTrack* drums;
  TSongModel song;
};

TCountInSwitches CutMeasures() {
  TCountInSwitches s;
  s.RemoveCountInMeasure = true;
  return s;
}

}  // namespace

TEST(CountIn, RemovesStrokesBeforeTheFirstNote) {
  TCountInSong s;
  s.melody->Note(1920, 0, 60, 100, 480);
  s.Strokes({0, 480, 960, 1440});
  s.drums->Note(1920, kDrums, 36, 100, 60);
  TSongModel& song = s.Open(CutMeasures());
  EXPECT_EQ(song.DrumsTrack, 2);
  EXPECT_TRUE(DrumNotes(song, 42).empty());
  // The Note Off events must go with their strokes, or releases of removed notes would stay
  // behind.
  for (PtrMidiEvent ev : ChainOf(song.MidiTrack[2])) EXPECT_NE(ev->Command == 0x89 && ev->Value[0] == 42, true);
  EXPECT_EQ(DrumNotes(song, 36), std::vector<int>{1920});
  // No measure is cut: the first note lies within one measure of the start.
  EXPECT_EQ(ChainOf(song.MidiTrack[1])[2]->Position, 1920);
}

TEST(CountIn, CutsAnEmptyLeadingMeasureAndKeepsTempoAndMeter) {
  for (bool quickStart : {false, true}) {
    TCountInSong s;
    s.conductor->Tempo(0, 600000).Tempo(5760, 400000).TimeSignature(7680, 3, 2);
    s.melody->Program(0, 0, 4).Controller(0, 0, 7, 100).Note(3840, 0, 60, 100, 480);
    s.drums->Program(0, kDrums, 0);
    s.Strokes({0, 480, 960, 1440});
    s.drums->Note(3840, kDrums, 36, 100, 60);
    s.melody->NoteOn(8000, 0, 62, 100);
    TCountInSwitches switches = CutMeasures();
    switches.QuickStart = quickStart;
    TSongModel& song = s.Open(switches);
    // The count-in fills measure 1 and the first note opens measure 3. Cutting the empty measure 2
    // moves it from 3840 to 1920; with QuickStart no measure goes.
    const int cut = quickStart ? 0 : 1920;
    EXPECT_TRUE(DrumNotes(song, 42).empty());
    const auto melody = ChainOf(song.MidiTrack[1]);
    // A decoded chain has two events ahead of the file's own, so index 2 is the program change, 3
    // the controller and 4 the note.
    EXPECT_EQ(melody[2]->Position, 0);  // set-up events stay at tick 0
    EXPECT_EQ(melody[4]->Position, 3840 - cut);
    EXPECT_EQ(song.PositionOfFirstNote, 3840 - cut);
    EXPECT_EQ(song.MaxSongPosition, 8010 - cut);
    EXPECT_EQ(melody.back()->Position, song.MaxSongPosition);
    EXPECT_EQ(DrumNotes(song, 36), std::vector<int>{3840 - cut});
    // The file's tempo and meter survive, shifted with the music.
    const TTimeZones& zones = *song.Zones();
    ASSERT_EQ(zones.TimeZoneElements, 4);
    EXPECT_EQ(zones.TimeZone[0].Tempo, 100);
    EXPECT_EQ(zones.TimeZone[1].SongPosition, 5760 - cut);
    EXPECT_EQ(zones.TimeZone[1].Tempo, 150);
    EXPECT_EQ(zones.TimeZone[2].SongPosition, 7680 - cut);
    EXPECT_EQ(zones.TimeZone[2].TS_Numerator, 3);
  }
}

TEST(CountIn, CutsEveryEmptyLeadingMeasureAndTheSongEndsWithTheMusic) {
  // 4/4 at 480: the count-in in measure 1, the music from measure 1 + empty.
  for (int empty : {1, 99}) {
    TCountInSong s;
    const uint32_t m = 1920;
    // With 99 empty measures the note starts at 192000 and needs 99 cuts to reach 1920; with one
    // it starts at 3840 and needs one. Both rounds therefore share the expectations below.
    const uint32_t first = m * (1 + empty);
    s.melody->Program(0, 0, 4).Note(first, 0, 60, 100, 480).Note(first + 2 * m, 0, 62, 100, 480);
    s.Strokes({0, 480, 960, 1440});
    TSongModel song;
    TOpenOptions options;
    options.removeCountIn = true;
    options.countIn = CutMeasures();
    // The length must reflect the cuts: 6250 / 480 × 500 ms gives 6510 whole milliseconds in both
    // rounds.
    const int length = OpenSongBytes(song, s.file.Bytes(), options);
    // One measure stays before the first note.
    EXPECT_EQ(song.PositionOfFirstNote, 1920) << empty;
    EXPECT_EQ(ChainOf(song.MidiTrack[1])[3]->Position, 1920) << empty;
    EXPECT_EQ(song.MaxSongPosition, 1920 + 2 * 1920 + 480 + 10) << empty;
    for (int t = 0; t <= song.NumberOfSourceTracks; ++t)
      EXPECT_EQ(song.MidiTrack[t].TrkLastEvent->Position, song.MaxSongPosition) << empty << " track " << t;
    // The length is the time of the song's last tick: 6,250 ticks at 120 BPM.
    EXPECT_EQ(length, 6510) << empty;
    EXPECT_EQ(length, TickToMs(*song.Zones(), song.MaxSongPosition).value_or(-1)) << empty;
  }
}

TEST(CountIn, TempoAndMeterInsideTheCutMeasureStartWhereItsMusicNowStarts) {
  // The empty second measure changes tempo and meter mid-way; the song starts at 3840.
  TCountInSong s;
  // The cut takes out ticks 1920 to 3839. The tempo at 1920 stays, while the changes at 2400 and
  // 3000 fall back to 1920. Two tempos then share that tick, and the later one, 150 BPM, must win.
  s.conductor->Tempo(0, 600000).Tempo(1920, 500000).Tempo(2400, 400000).TimeSignature(3000, 3, 2);
  s.melody->Program(0, 0, 4).Note(3840, 0, 60, 100, 480).NoteOn(8000, 0, 62, 100);
  s.Strokes({0, 480, 960, 1440});
  TSongModel& song = s.Open(CutMeasures());
  ASSERT_EQ(ChainOf(song.MidiTrack[1])[3]->Position, 1920);
  const TTimeZones& zones = *song.Zones();
  const int z = ZoneByTick(zones, 1920);
  EXPECT_EQ(zones.TimeZone[z].SongPosition, 1920);
  EXPECT_EQ(zones.TimeZone[z].Tempo, 150);
  EXPECT_EQ(zones.TimeZone[z].TS_Numerator, 3);
  EXPECT_EQ(zones.TimeZone[ZoneByTick(zones, 1919)].Tempo, 100);
  // A quarter of the first measure at 100 BPM, then the song at 150 BPM.
  EXPECT_EQ(TickToMs(zones, 1920).value_or(-1), 2400);
  EXPECT_EQ(TickToMs(zones, 2400).value_or(-1), 2400 + 400);
}

TEST(CountIn, LeavesStrokesThatDoNotFormACountIn) {
  struct TCase {
    const char* name;
    uint8_t numerator, denominatorPower;
    uint32_t spacing;
    int strokes;
    bool removed;
  };
  // The cases bracket the limits: in 6/8 eleven strokes pass and twelve do not, while nine are
  // already too many in 4/4. Strokes 300 ticks apart fail in 4/4, yet 200 is enough in 6/8.
  const TCase cases[] = {
      {"300 ticks apart", 4, 2, 300, 4, false},  {"nine strokes in 4/4", 4, 2, 400, 9, false},
      {"nine strokes in 6/8", 6, 3, 240, 9, true}, {"eleven in 6/8", 6, 3, 200, 11, true},
      {"twelve in 6/8", 6, 3, 200, 12, false},    {"meter 5/4", 5, 2, 480, 4, false},
      {"meter 7/8", 7, 3, 480, 4, false},         {"seven in 2/4", 2, 2, 400, 7, true},
  };
  for (const TCase& c : cases) {
    TCountInSong s(c.numerator, c.denominatorPower);
    // The melody enters where the next stroke would fall: four strokes 300 apart end at 900, and
    // the note comes at 1200.
    const uint32_t first = c.spacing * c.strokes;
    s.melody->Note(first, 0, 60, 100, 480);
    for (int i = 0; i < c.strokes; ++i) s.drums->Note(c.spacing * i, kDrums, 42, 100, 30);
    TSongModel& song = s.Open();
    EXPECT_EQ(DrumNotes(song, 42).size(), c.removed ? 0u : static_cast<size_t>(c.strokes)) << c.name;
  }
}

TEST(CountIn, StopsAtADrumNoteOfAnotherKey) {
  TCountInSong s;
  s.melody->Note(1920, 0, 60, 100, 480);
  s.Strokes({0, 480});
  s.drums->Note(960, kDrums, 38, 100, 60);
  s.Strokes({1440});
  TSongModel& song = s.Open();
  // The strokes at 0 and 480 are gone before the other key at 960 ends the search; the one at 1440
  // stays although it also precedes the melody.
  EXPECT_EQ(DrumNotes(song, 42), std::vector<int>{1440});
  EXPECT_EQ(DrumNotes(song, 38), std::vector<int>{960});
}

TEST(CountIn, RadicalRemovalTakesSideStickAndHiHatUpToAnotherDrum) {
  TCountInSong s;
  s.melody->Note(1920, 0, 60, 100, 480);
  s.Strokes({0, 480, 960, 1440}, 39);
  // The hi-hats (42) and the side stick (37) go even at and after the first melody note at 1920.
  // The bass drum (36) at 2880 ends the removal, so the hi-hat at 3000 stays.
  s.drums->Note(1920, kDrums, 42, 100, 60).Note(2160, kDrums, 42, 100, 60).Note(2400, kDrums, 37, 100, 60);
  s.drums->Note(2880, kDrums, 36, 100, 60).Note(3000, kDrums, 42, 100, 60);
  TCountInSwitches switches;
  switches.RemoveCountInRadical = true;
  TSongModel& song = s.Open(switches);
  EXPECT_TRUE(DrumNotes(song, 39).empty());
  EXPECT_TRUE(DrumNotes(song, 37).empty());
  EXPECT_EQ(DrumNotes(song, 42), std::vector<int>{3000});
  EXPECT_EQ(DrumNotes(song, 36), std::vector<int>{2880});
}

TEST(CountIn, MovesAPickUpLyricRunWithTheCut) {
  TCountInSong s;
  s.melody->Note(3840, 0, 60, 100, 480);
  s.Strokes({0, 480, 960, 1440});
  TSmfTrack& lyrics = s.file.AddTrack();
  lyrics.Text(3800, 0x05, "a").Text(3820, 0x05, "b").Text(3840, 0x05, "c");
  TSongModel& song = s.Open(CutMeasures());
  const auto chain = ChainOf(song.MidiTrack[3]);
  ASSERT_EQ(chain.size(), 6u);
  EXPECT_EQ(chain[2]->Meta, "a");
  // "a" and "b" form the run before "c" at 3840. They are set to 3832 and 3836, then lose 1920
  // ticks with the rest: 1912 and 1916.
  EXPECT_EQ(chain[2]->Position, 1912);
  EXPECT_EQ(chain[3]->Position, 1916);
  EXPECT_EQ(chain[4]->Position, 1920);
}

TEST(CountIn, MeasureOfNoTicksCutsNothing) {
  // Time base 1 in 2/16: a measure is (1 × 4 × 2) div 16 = 0 ticks.
  TCountInSong s(2, 4, 1);
  s.melody->Note(100, 0, 60, 100, 10);
  // One tick long, because the 60 ticks of Strokes() would run over the next stroke at this time
  // base.
  for (uint32_t t : {0u, 6u, 12u}) s.drums->Note(t, kDrums, 42, 100, 1);
  TSongModel& song = s.Open(CutMeasures());
  EXPECT_TRUE(DrumNotes(song, 42).empty());
  // A cut of 0 ticks brings the first note no nearer, so cutting until it is near enough would not
  // end. The strokes are removed all the same.
  EXPECT_EQ(song.PositionOfFirstNote, 100);
}

namespace {

// Accepts null, so the run search can step off either end of a chain.
bool IsLyricEvent(PtrMidiEvent ev) { return ev && ev->Command == 0xFF && ev->MType == 0x05; }

// The cut of one measure as it is defined, one measure at a time: each track
// needs a gap of a measure (and 4 ticks for each lyric of the pick-up runs
// found so far) across the boundary; a pick-up lyric run moves to end 4 ticks
// before the event after it; then everything from the boundary on moves a
// measure earlier.
bool CutOneMeasure(TSongModel& song, int32_t m, int measureIndex) {
  const int32_t boundary = measureIndex * m;
  const int32_t windowEnd = boundary + m;
  // Ends repeated cutting: each cut takes m ticks from PositionOfFirstNote, so with m above 0 it
  // comes down to the boundary.
  if (song.PositionOfFirstNote <= boundary) return false;
  const int n = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()));
  // The count grows from track to track, so later tracks may need a wider gap. The variables below
  // keep only the run found last, which is the one moved.
  int lyrics = 0;
  int runTrack = -1;
  std::vector<PtrMidiEvent> run;
  PtrMidiEvent runAfter = nullptr;
  for (int t = 0; t < n; ++t) {
    PtrMidiEvent ev = song.MidiTrack[t].TrkFirstEvent;
    while (ev && ev->Position < boundary) ev = ev->NextEvent;
    if (!ev) return false;
    PtrMidiEvent before = ev->PrevEvent;
    PtrMidiEvent after = ev;
    if (IsLyricEvent(ev) && ev->Position < windowEnd) {
      // Backwards the run may cross the boundary but stops at an empty lyric; forwards it takes
      // empty ones too and stops at the window's end.
      PtrMidiEvent first = ev, last = ev;
      while (IsLyricEvent(first->PrevEvent) && first->PrevEvent->DLength > 0) first = first->PrevEvent;
      while (IsLyricEvent(last->NextEvent) && last->NextEvent->Position < windowEnd) last = last->NextEvent;
      before = first->PrevEvent;
      after = last->NextEvent;
      run.clear();
      for (PtrMidiEvent e = first; e != after; e = e->NextEvent) run.push_back(e);
      lyrics += static_cast<int>(run.size());
      runTrack = t;
      runAfter = after;
    }
    if (!before || !after) return false;
    // With m = 1920 and two lyrics the gap must be 1928: 1920 for the cut and 8 for the run placed
    // before its following event. Then nothing lands ahead of the event before the gap. The sums
    // are 64-bit so that they cannot overflow.
    if (int64_t(after->Position) - before->Position < int64_t(m) + 4 * int64_t(lyrics)) return false;
  }
  // Changes begin only here, after each track has passed, so a refused cut leaves the song as it
  // was.
  if (runTrack >= 0) {
    TMyTrack& track = song.MidiTrack[runTrack];
    // The whole run comes out first, so the search below meets only events that stay. The check
    // for a preceding event ensures that the chain is not empty afterwards.
    for (PtrMidiEvent e : run) UnlinkEvent(track, e);
    PtrMidiEvent at = track.TrkFirstEvent;
    const int r = static_cast<int>(run.size());
    for (int k = 0; k < r; ++k) {
      run[k]->Position = std::max<int32_t>(0, runAfter->Position - (r - k) * 4);
      while (at->NextEvent && at->NextEvent->Position <= run[k]->Position) at = at->NextEvent;
      LinkEventAfter(track, at, run[k]);
      // Going on from the event just linked keeps the run in order even when positions are equal.
      at = run[k];
    }
  }
  for (TMyTrack& track : song.MidiTrack)
    for (PtrMidiEvent ev = track.TrkFirstEvent; ev; ev = ev->NextEvent)
      if (ev->Position >= boundary) ev->Position -= m;
  song.MaxSongPosition -= m;
  song.PositionOfFirstNote -= m;
  // The entries have their own threshold: when measure 2 is cut with m = 1920, one at 4000 stays
  // although it lies past the boundary at 3840, and one at 5760 moves.
  const int32_t entryFrom = measureIndex == 1 ? m : 3 * m;
  for (int t = 0; t < std::min(n, kMaxSourceTracks + 1); ++t)
    if (song.CountInArray[t].FirstNotePos >= entryFrom) song.CountInArray[t].FirstNotePos -= m;
  // For the window 1920 to 3840, an entry at 5760 moves to 3840, one at 3000 to 1920, and one at
  // 1920 stays. The order of the map is kept.
  const auto move = [&](int32_t& position) {
    if (position >= windowEnd)
      position -= m;
    else if (position > boundary)
      position = boundary;
  };
  for (TTempo& t : song.MidiTempo) move(t.SongPosition);
  for (TTimeSign& s : song.TimeSignature) move(s.SongPosition);
  return true;
}

// Decoded with its maps completed and its drum track chosen, as the count-in
// step finds it.
void DecodeForCountIn(TSongModel& song, const TBytes& bytes) {
  DecodeMidiData(song, bytes.data(), bytes.size(), TDecodeSettings());
  CompleteTempoTimeSignMaps(song);
  song.DrumsTrack = FindDrumsTrack(song);
  // Needs DrumsTrack from the line above: the song may start with a drum note earlier than the
  // position found by decoding.
  song.PositionOfFirstNote = std::min(song.PositionOfFirstNote, song.CountInArray[song.DrumsTrack].FirstNotePos);
}

}  // namespace

TEST(CountIn, CuttingManyMeasuresAtOnceEndsAsCuttingThemOneByOne) {
  // The fixed seed repeats the same songs on each run with the same standard library.
  std::mt19937 random(15);
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  const int m = 1920;
  int cutSongs = 0;
  for (int song = 0; song < 600; ++song) {
    TCountInSong s;
    s.Strokes({0, 480, 960, 1440});
    for (int k = pick(0, 3); k > 0; --k) s.conductor->Tempo(pick(0, 20) * m / 2, 400000 + pick(0, 5) * 20000);
    for (int k = pick(0, 2); k > 0; --k) s.conductor->TimeSignature(pick(1, 20) * m / 2, pick(2, 6), 2);
    // Events at ticks near measure boundaries, and pick-up lyrics just before them.
    std::vector<TSmfTrack*> tracks{s.melody, &s.file.AddTrack()};
    for (TSmfTrack* track : tracks) {
      std::vector<std::pair<uint32_t, int>> events;
      // Up to 24 ticks either side of a measure line, so that gaps of one measure sometimes just
      // hold and sometimes just fail.
      for (int k = pick(1, 6); k > 0; --k)
        events.push_back({static_cast<uint32_t>(pick(1, 24) * m + pick(-3, 3) * 8), pick(0, 3)});
      std::sort(events.begin(), events.end());
      // Kinds 2 and 3 are lyrics with and without text, as an empty one ends the backward search
      // for a run.
      for (const auto& [tick, kind] : events) {
        if (kind == 0) track->Note(tick, 0, 60, 100, 100);
        else if (kind == 1) track->Controller(tick, 0, 7, 100);
        else track->Text(tick, 0x05, kind == 2 ? "la" : "");
      }
    }
    s.drums->Note(pick(2, 24) * m, kDrums, 36, 100, 60);
    const TBytes bytes = s.file.Bytes();
    TSongModel batched, single;
    DecodeForCountIn(batched, bytes);
    DecodeForCountIn(single, bytes);
    RemoveCountIn(batched, kCountInMeter4, CutMeasures());
    // Default switches remove only the strokes, leaving the measures to CutOneMeasure below.
    RemoveCountIn(single, kCountInMeter4, TCountInSwitches());
    int cuts = 0;
    // Measure 2 is tried only once measure 1 can lose no more, and each is cut until CutOneMeasure
    // refuses.
    for (int measure : {1, 2})
      while (CutOneMeasure(single, m, measure)) ++cuts;
    // Counted so that the test cannot pass on songs in which nothing was cut.
    if (cuts > 0) ++cutSongs;

    SCOPED_TRACE(testing::Message() << "song " << song << ", " << cuts << " cuts");
    ASSERT_EQ(batched.MaxSongPosition, single.MaxSongPosition);
    ASSERT_EQ(batched.PositionOfFirstNote, single.PositionOfFirstNote);
    ASSERT_EQ(batched.MidiTrack.size(), single.MidiTrack.size());
    for (size_t t = 0; t < batched.MidiTrack.size(); ++t) {
      const auto a = ChainOf(batched.MidiTrack[t]);
      const auto b = ChainOf(single.MidiTrack[t]);
      // Equal sizes must be certain before both chains are read with one index.
      ASSERT_EQ(a.size(), b.size()) << "track " << t;
      for (size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k]->Position, b[k]->Position) << "track " << t << ", event " << k;
        ASSERT_EQ(a[k]->Command, b[k]->Command) << "track " << t << ", event " << k;
        ASSERT_EQ(a[k]->MType, b[k]->MType) << "track " << t << ", event " << k;
        // Built from pointer and length, so zero bytes inside the data are compared too.
        ASSERT_EQ(std::string(a[k]->Meta.data(), size_t(a[k]->Meta.size())),
                  std::string(b[k]->Meta.data(), size_t(b[k]->Meta.size())))
            << "track " << t << ", event " << k;
      }
    }
    for (int t = 0; t < std::min<int>(batched.NumberOfSourceTracks, kMaxSourceTracks + 1); ++t)
      ASSERT_EQ(batched.CountInArray[t].FirstNotePos, single.CountInArray[t].FirstNotePos) << "track " << t;
    ASSERT_EQ(batched.MidiTempo.size(), single.MidiTempo.size());
    for (size_t k = 0; k < batched.MidiTempo.size(); ++k)
      ASSERT_EQ(batched.MidiTempo[k].SongPosition, single.MidiTempo[k].SongPosition) << "tempo " << k;
    ASSERT_EQ(batched.TimeSignature.size(), single.TimeSignature.size());
    for (size_t k = 0; k < batched.TimeSignature.size(); ++k)
      ASSERT_EQ(batched.TimeSignature[k].SongPosition, single.TimeSignature[k].SongPosition) << "meter " << k;
  }
  // Most songs start late enough to lose measures.
  EXPECT_GT(cutSongs, 300);
}
