// The clock track with its beat-light markers, their 100 ms shift, and the
// beat-light timers.
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "model/TVP_ClockTrack.h"
#include "model/TVP_TimeZones.h"
#include "support/SmfWriter.h"
#include "support/SongFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;
using namespace tvp::model;

namespace {

// One beat-light marker reduced to its tick and its last character: the beat's digit, or 'C' for a
// change of meter.
struct TMarker {
  int tick;
  char c;
  bool operator==(const TMarker&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints entries such
// as 480:2.
std::ostream& operator<<(std::ostream& os, const TMarker& m) { return os << m.tick << ":" << m.c; }

// Keeps the link order without sorting, so a marker linked in the wrong place makes a comparison
// fail. Character 7 is the one after the seven letters of "BeatLED".
std::vector<TMarker> Markers(const TMyTrack& track) {
  std::vector<TMarker> out;
  for (PtrMidiEvent ev : ChainOf(track))
    if (IsBeatLightMarker(*ev)) out.push_back({ev->Position, ev->Meta[7]});
  return out;
}

// A song whose conductor track holds the given meter changes, last note at lastTick;
// its clock track built afresh (without the timing step's shift).
struct TClockSong {
  // A meter is given as numerator and power of two of the denominator, as a MIDI file stores it:
  // {6, 3} is 6/8.
  TClockSong(std::initializer_list<std::pair<uint32_t, std::pair<int, int>>> meters, uint32_t lastTick,
             int division = 480, int spacing = 1, bool showBeatLEDs = true) {
    TSmfFile file(1, division);
    TSmfTrack& conductor = file.AddTrack();
    for (const auto& [tick, meter] : meters)
      conductor.TimeSignature(tick, static_cast<uint8_t>(meter.first), static_cast<uint8_t>(meter.second));
    // The song ends 10 ticks after this note: lastTick 2000 gives MaxSongPosition 2010.
    file.AddTrack().NoteOn(lastTick, 0, 60, 100);
    // Opening already runs the timing step, which shifts the markers; the rebuild below puts them
    // back on their own ticks and sets ShiftBeatLEDTimes again if the beat lights are on.
    OpenSongBytes(song, file.Bytes());
    TClockTrackSettings settings;
    settings.MidiClockVostrelAdjust = spacing;
    settings.ShowBeatLEDs = showBeatLEDs;
    settings.Route1Delay = 12;
    BuildMidiClockTrack(song, settings);
  }
  TSongModel song;
};

}  // namespace

TEST(ClockTrack, FourFourHasClockEventsAndABeatMarkerOnEveryBeat) {
  TClockSong s({{0, {4, 2}}}, 2000);
  const TMyTrack& track = s.song.MidiClockTrack;
  const auto chain = ChainOf(track);
  // Two meta events frame the chain: type 0x21 at the front and End of Track (0x2F) at the back.
  // With one at the front, the markers checked below have a PrevEvent.
  EXPECT_EQ(chain.front()->Command, 0xFF);
  EXPECT_EQ(chain.front()->MType, 0x21);
  EXPECT_EQ(chain.front()->DLength, 1);
  EXPECT_EQ(chain.back()->MType, 0x2F);
  EXPECT_EQ(chain.back()->Position, s.song.MaxSongPosition);
  EXPECT_EQ(track.TrkEventCounter, static_cast<int>(chain.size()));
  EXPECT_EQ(track.TrkPlayEvent, chain.front());
  EXPECT_EQ(track.TrkDelay, 12);
  EXPECT_EQ(track.TrkMidiChannel, -1);
  EXPECT_TRUE(s.song.ShiftBeatLEDTimes);
  int clocks = 0;
  for (PtrMidiEvent ev : chain) {
    if (ev->Command == 0xF8) {
      // The counter rises only at clock events, so this checks both the step of 480 div 24 = 20
      // ticks and that none is left out: the fourth must stand at 60.
      EXPECT_EQ(ev->Position, 20 * clocks++);
      EXPECT_EQ(ev->DLength, 0);
      EXPECT_EQ(ev->DType, 0);
    } else if (IsBeatLightMarker(*ev)) {
      EXPECT_EQ(ev->Meta.view().substr(0, 7), "BeatLED");
      EXPECT_EQ(ev->PrevEvent->Command, 0xF8);  // right after the clock event of its tick
      EXPECT_EQ(ev->PrevEvent->Position, ev->Position);
    }
  }
  EXPECT_EQ(clocks, 2000 / 20 + 1);  // up to MaxSongPosition 2010
  EXPECT_EQ(Markers(track), (std::vector<TMarker>{{0, '1'}, {480, '2'}, {960, '3'}, {1440, '4'}, {1920, '1'}}));
}

TEST(ClockTrack, MarkersFollowTheMeter) {
  {
    TClockSong s({{0, {6, 3}}}, 1500);  // 6/8: the beat is an eighth note
    EXPECT_EQ(Markers(s.song.MidiClockTrack), (std::vector<TMarker>{{0, '1'}, {240, '2'}, {480, '3'},
                                                                    {720, '4'}, {960, '5'}, {1200, '6'},
                                                                    {1440, '1'}}));
  }
  {
    // Four measures of 4/4 end at 7680, so the 3/4 starts on a measure line. The new numerator
    // puts a 'C' before beat 1 on the same tick, and beat 3 at 8640 still fits before the end at
    // 8710.
    TClockSong s({{0, {4, 2}}, {7680, {3, 2}}}, 8700);
    const auto markers = Markers(s.song.MidiClockTrack);
    const std::vector<TMarker> tail(markers.end() - 4, markers.end());
    EXPECT_EQ(tail, (std::vector<TMarker>{{7680, 'C'}, {7680, '1'}, {8160, '2'}, {8640, '3'}}));
    // The meter marker stands right before the clock event of its tick.
    for (PtrMidiEvent ev : ChainOf(s.song.MidiClockTrack))
      if (IsBeatLightMarker(*ev) && ev->Meta[7] == 'C') {
        EXPECT_EQ(ev->NextEvent->Command, 0xF8);
        EXPECT_EQ(ev->NextEvent->Position, 7680);
      }
  }
  {
    // The numerator stays 4, so no 'C' is expected, but the beats shrink from 480 to 240 ticks at
    // 1920.
    TClockSong s({{0, {4, 2}}, {1920, {4, 3}}}, 2700);  // only the denominator changes
    EXPECT_EQ(Markers(s.song.MidiClockTrack),
              (std::vector<TMarker>{{0, '1'}, {480, '2'}, {960, '3'}, {1440, '4'}, {1920, '1'}, {2160, '2'},
                                    {2400, '3'}, {2640, '4'}}));
  }
}

TEST(ClockTrack, EveryBeatGetsItsMarkerOnItsOwnTickAtAnyTimeBase) {
  struct TCase {
    int division, spacing;
    uint8_t numerator, denominatorPower;
    int beat;  // ticks
  };
  // Clock events every division div 24 ticks (times the spacing) miss most
  // beats of these time bases.
  const TCase cases[] = {{256, 1, 5, 2, 256}, {1000, 1, 5, 2, 1000}, {1024, 1, 5, 2, 1024},
                         {1000, 1, 6, 3, 500},  {480, 7, 5, 2, 480},   {96, 1, 5, 2, 96}};
  // At 256 the step is 256 div 24 = 10, so beat 2 falls between the clock events at 250 and 260.
  // Spacing 7 at 480 gives steps of 140, which miss tick 480. At 96 the step is 4, and each beat
  // meets a clock event.
  for (const TCase& c : cases) {
    // The song ends 11 ticks after the eleventh beat, too early for a twelfth in these cases.
    TClockSong s({{0, {c.numerator, c.denominatorPower}}}, 10 * c.beat + 1, c.division, c.spacing);
    std::vector<TMarker> expected;
    for (int k = 0; k <= 10; ++k) expected.push_back({k * c.beat, static_cast<char>('1' + k % c.numerator)});
    EXPECT_EQ(Markers(s.song.MidiClockTrack), expected) << c.division << " spacing " << c.spacing;
    for (PtrMidiEvent ev : ChainOf(s.song.MidiClockTrack)) {
      if (ev->PrevEvent) {
        EXPECT_LE(ev->PrevEvent->Position, ev->Position) << c.division;
      }
      // A beat on a clock tick stands right after its clock event.
      if (IsBeatLightMarker(*ev) && ev->NextEvent && ev->NextEvent->Position == ev->Position) {
        EXPECT_NE(ev->NextEvent->Command, 0xF8) << c.division << " at " << ev->Position;
      }
    }
  }
  // A meter change off the clock grid starts its beats, and its marker, on its own tick.
  TClockSong s({{0, {4, 2}}, {4100, {3, 2}}}, 5200, 1000);
  // A 4/4 measure is 4000 ticks here, so the change comes 100 ticks into the second measure and
  // breaks it off: the next beats are 4100 and 5100, not 5000.
  const auto markers = Markers(s.song.MidiClockTrack);
  // With fewer than four markers, end() - 4 would point before the vector.
  ASSERT_GE(markers.size(), 4u);
  const std::vector<TMarker> tail(markers.end() - 4, markers.end());
  EXPECT_EQ(tail, (std::vector<TMarker>{{4000, '1'}, {4100, 'C'}, {4100, '1'}, {5100, '2'}}));
}

TEST(ClockTrack, WithoutBeatLightsHoldsOnlyClockEvents) {
  TClockSong s({{0, {4, 2}}, {960, {3, 2}}}, 2000, 480, 1, false);
  const auto chain = ChainOf(s.song.MidiClockTrack);
  // 101 clock events from tick 0 to 2000, plus the two meta events that frame the chain.
  EXPECT_EQ(chain.size(), 2000 / 20 + 1 + 2u);
  EXPECT_TRUE(Markers(s.song.MidiClockTrack).empty());
  EXPECT_FALSE(s.song.ShiftBeatLEDTimes);
}

TEST(ClockTrack, SmallTimeBaseStepsEveryTick) {
  TClockSong s({{0, {4, 2}}}, 100, 12);
  int clocks = 0;
  for (PtrMidiEvent ev : ChainOf(s.song.MidiClockTrack)) clocks += ev->Command == 0xF8;
  // 12 div 24 is 0, a step that would never advance, so the step is 1 tick: ticks 0 to 110 make
  // 111 events. Beats come every 12 ticks, ten of them from 0 to 108.
  EXPECT_EQ(clocks, 111);
  EXPECT_EQ(Markers(s.song.MidiClockTrack).size(), 10u);
}

TEST(ClockTrack, TimingMovesMarkersOver100MsEarlierOnce) {
  struct TCase {
    uint32_t tempo;
    int tick, time;
  };
  // 100 BPM: beat 2 at 600 ms moves to 500 ms; 750 BPM: beat 2 at 80 ms stays.
  for (const TCase c : {TCase{600000, 400, 500}, TCase{80000, 480, 80}}) {
    TSmfFile file(1, 480);
    file.AddTrack().Tempo(0, c.tempo);
    file.AddTrack().NoteOn(1000, 0, 60, 100);
    TSongModel song;
    OpenSongBytes(song, file.Bytes());
    // The cleared flag shows that the shift has been done during opening.
    EXPECT_FALSE(song.ShiftBeatLEDTimes);
    const auto chain = ChainOf(song.MidiClockTrack);
    PtrMidiEvent second = nullptr;
    for (PtrMidiEvent ev : chain) {
      if (ev->PrevEvent) {
        EXPECT_LE(ev->PrevEvent->Position, ev->Position);
      }
      if (IsBeatLightMarker(*ev) && ev->Meta[7] == '2') second = ev;
    }
    ASSERT_TRUE(second);
    // At 600 ms for 480 ticks, 100 ms is 80 ticks, so 480 becomes 400. At 80 ms a beat, the same
    // shift would lead before the start of the song.
    EXPECT_EQ(second->Position, c.tick) << c.tempo;
    EXPECT_EQ(second->TimePosition, c.time) << c.tempo;
    EXPECT_EQ(Markers(song.MidiClockTrack).front(), (TMarker{0, '1'}));
    ComputeEventTimes(song, true);  // no second shift
    EXPECT_EQ(second->Position, c.tick);
  }
}

TEST(ClockTrack, ShiftingTheMarkersOfAHostileFileEndsWithTheChainInOrder) {
  // Found by fuzzing: tempo and meter changes that send the shifted markers
  // far from where they stood. The last byte holds the fuzzer's switches.
  const QByteArray file = QByteArray::fromBase64(
      "TVRoZAAAAAYAAAABAGBNVHJrAAAAOACZKmQKmSoAVpkqZAoAIQD/WAQGAxgAAFYA/1gEBp0YAABWmSpkCv9YBAQAGAgA/1EK/wUEd28t"
      "gQIALwAAP/7/");
  TOpenOptions options;
  options.decode.GermanLanguage = options.decode.QuickStart = options.decode.WordBoxSearch = true;
  options.removeCountIn = true;
  options.countIn.RemoveCountInMeasure = options.countIn.RemoveCountInRadical = true;
  options.clockSpacing = 4;
  TSongModel song;
  OpenSongBytes(song, TBytes(file.begin(), file.end()), options);
  const auto chain = ChainOf(song.MidiClockTrack);
  // An event lost or linked twice by the shift would make the walk and the counter disagree.
  EXPECT_EQ(song.MidiClockTrack.TrkEventCounter, static_cast<int>(chain.size()));
  EXPECT_EQ(chain.back()->MType, 0x2F);
  for (PtrMidiEvent ev : chain) {
    if (ev->PrevEvent) {
      EXPECT_LE(ev->PrevEvent->Position, ev->Position);
    }
  }
}

class BeatLights : public TAppTest {};

TEST_F(BeatLights, TimersShowTheBeatsAndTheLitBeat) {
  TMainForm form;
  EXPECT_EQ(form.BeatLEDTimer->Interval(), 20);
  EXPECT_EQ(form.BeatLEDChanger->Interval(), 18);
  EXPECT_FALSE(form.BeatLEDTimer->Enabled());
  const auto color = [&](int i) { return form.BeatLED[i]->palette().color(QPalette::Window).rgba(); };
  // isHidden() reads the widget's own state; isVisible() would also need the form to be on screen.
  const auto shown = [&](int i) { return !form.BeatLED[i]->isHidden(); };

  // A tag is a request that the next firing carries out and resets to 0; 16 + n asks for n lights.
  // Firing by hand keeps the test free of real time.
  form.BeatLEDChangerTag = 16 + 3;
  form.BeatLEDChanger->Fire();
  EXPECT_EQ(form.BeatLEDChangerTag.load(), 0);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(shown(i), i <= 3) << i;
  // Unlit, light 1 is dark red and light 2 dark green; lit, they turn full red and full green.
  EXPECT_EQ(color(1), 0xFF822828u);
  EXPECT_EQ(color(2), 0xFF008000u);

  form.BeatLEDTimerTag = 1;
  form.BeatLEDTimer->Fire();
  EXPECT_EQ(color(1), 0xFFFF0000u);
  // Lighting the second beat must also put the first light back to its unlit colour.
  form.BeatLEDTimerTag = 2;
  form.BeatLEDTimer->Fire();
  EXPECT_EQ(form.BeatLEDTimerTag.load(), 0);
  EXPECT_EQ(color(1), 0xFF822828u);
  EXPECT_EQ(color(2), 0xFF00FF00u);
  form.BeatLEDTimerTag = 5;  // a lit light beyond the shown ones appears
  form.BeatLEDTimer->Fire();
  EXPECT_TRUE(shown(5));
  EXPECT_EQ(color(5), 0xFF00FF00u);
  EXPECT_EQ(color(2), 0xFF008000u);

  form.BeatLEDTimerTag = 7;  // a seventh beat lights nothing
  form.BeatLEDTimer->Fire();
  EXPECT_EQ(form.BeatLEDTimerTag.load(), 0);
  EXPECT_EQ(color(5), 0xFF00FF00u);
  // Nine beats are more than the six lights checked above; the request is still used up, and light
  // 5 stays in view.
  form.BeatLEDChangerTag = 16 + 9;
  form.BeatLEDChanger->Fire();
  EXPECT_EQ(form.BeatLEDChangerTag.load(), 0);
  EXPECT_TRUE(shown(5));
}
