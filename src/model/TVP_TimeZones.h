// The song's time model: completing and rebuilding the tempo and meter maps,
// building the zone table, timing every event, and the conversions between
// ticks, milliseconds and "measure.beat.tick" positions. Every conversion finds
// its zone with the one lookup rule of ZoneByTick / ZoneByTime.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "model/TVP_Data.h"

namespace tvp::model {

// a / b rounded to the nearest integer, halves to even (a >= 0, b > 0).
int64_t DivRoundHalfEven(int64_t a, int64_t b);
// BPM of a tempo in µs per quarter: Round(60,000,000 / us), at most 65535.
uint16_t TempoToBpm(int32_t usPerQuarter);

// The zone of tick p: the first zone i with TimeZone[i].SongPosition <= p <
// TimeZone[i+1].SongPosition; when none up to TimeZoneElements - 2 matches, the
// zone TimeZoneElements - 1. -1 only for an empty table.
int ZoneByTick(const TTimeZones& zones, int64_t p);
// The same rule on the zones' Time.
int ZoneByTime(const TTimeZones& zones, int64_t ms);
// The zone that holds a musical position: the first zone i below
// TimeZoneElements - 1 whose start (Measure, Beat, Ticks) is at or before the
// position while zone i + 1 starts after it; else the last zone. -1 for an
// empty table.
int ZoneByBarPosition(const TTimeZones& zones, int measure, int beat, int tick);
// What a page-time position's ticks are measured against: the time base
// divided by 2 for a meter of eighths, 4 for 16ths, 8 for 32nds, 16 for 64ths
// and by 1 for every other denominator.
int TickLimitDivisor(int denominator);
// Ticks from the start of zone z to measure.beat.tick, counted in z's meter
// (a meter or time base of 0 counts as 4 or 1).
int64_t TicksIntoZone(const TTimeZones& zones, const TTimeZone& z, int64_t measure, int64_t beat,
                      int64_t tick);

// Round(d × f), halves to even, computed exactly; nullopt when the result is
// not finite or does not fit 32 bits.
std::optional<int32_t> RoundTicksTimes(int64_t d, float f);

// Tick to ms: Round((p - zone.SongPosition) × zone.TempoComp) + zone.Time.
// nullopt for an empty table or a result that does not fit 32 bits.
std::optional<int32_t> TickToMs(const TTimeZones& zones, int64_t p);
// ms to tick: Round((t - zone.Time) / zone.TempoComp) + zone.SongPosition.
std::optional<int32_t> MsToTick(const TTimeZones& zones, int64_t t);

// Finds zones for a run of rising ticks in constant time per step, and
// converts ticks of the current zone with integer arithmetic only.
class TZoneCursor {
 public:
  explicit TZoneCursor(const TTimeZones& zones) : zones_(zones) {}
  int ByTick(int64_t p);
  // Tick to ms into ms; false (ms untouched) when the result does not fit.
  bool TickToMs(int64_t p, int32_t& ms);

 private:
  void Enter(int zone);
  const TTimeZones& zones_;
  int last_ = -1;  // the zone the cached values belong to, -1 none
  int64_t start_ = 0, end_ = 0;  // its ticks [start_, end_)
  int64_t time_ = 0;
  int64_t mantissa_ = 0;  // TempoComp = mantissa_ / 2^shift_
  int shift_ = 0;         // 0: no integer form, use RoundTicksTimes
};

// Number of decimal digits of the time base (1..5).
int MtbLength(uint16_t timeBase);

// The measure (from 1), beat (from 1) and ticks past the beat of a tick, as
// its position text shows them; nullopt for an empty table.
struct TBeatPosition {
  uint16_t Measure = 0;
  uint8_t Beat = 0;
  int64_t Ticks = 0;
};
std::optional<TBeatPosition> BeatPositionOf(const TTimeZones& zones, int32_t songPos);

// tick -> "measure.beat.tick" text, zero-padded to MTC_Length (012.03.000).
QString SongPositionToMTC(const TTimeZones& zones, int32_t songPos);

// "measure:beat" -> ms. A bad text shows "Falsche Taktangabe" / "Wrong format
// of beat", a position past the last zone "Taktangabe zu gross" / "Beat too
// big", and returns 0.
int32_t MTC2Time(const TTimeZones& zones, const QString& posString, bool germanLanguage);

// The measure number at a time in ms (the zone's Ticks are not considered).
uint16_t MeasureAtTime(const TTimeZones& zones, int32_t ms);
// Length in ticks of one measure of the meter in force at a tick.
int32_t MeasureLengthTicks(const TTimeZones& zones, int32_t tick);
// Ticks of silence after which a lyric gap at a tick counts as instrumental.
int32_t InstrumentalGapTicks(const TTimeZones& zones, int32_t tick);

// The defaults of a freshly decoded song: an unfilled first tempo entry becomes
// 120 BPM at tick 0, an unfilled first meter 4/4 at tick 0; later unfilled
// entries (past the decoder's fill counters) repeat the entry before them at
// MaxSongPosition + 100,000.
void CompleteTempoTimeSignMaps(TSongModel& song);

// Rebuilds a map from the tempo (0x51) and time-signature (0x58) meta events in
// the chains of tracks 0..NumberOfSourceTracks - 1, sorted by tick. A map with
// no such event in the chains keeps what it holds (the decoder keeps these
// events only in the maps), so the file's tempo and meter survive a count-in cut.
void ReloadTempoTimeSign(TSongModel& song);

// Puts the tick-0 defaults in front of maps that do not start at tick 0, builds
// the zone table from both maps and publishes it; sets CurrentTempo.
void SetTimeZones(TSongModel& song);

// Times one chain: the first event gets 0, every following one 0 at tick 0,
// else its tick in ms (a conversion that does not fit keeps the old time).
// Returns the largest time.
int32_t RetimeChain(PtrMidiEvent first, const TTimeZones& zones);

// Times the clock track (shifting the beat-light markers 100 ms earlier once,
// when ShiftBeatLEDTimes and showBeatLEDs are set), every track 0..N and the
// count-in entries. Returns the song length in ms (at least 100).
int32_t ComputeEventTimes(TSongModel& song, bool showBeatLEDs);

// Republishes the zone table with Time = songLength + 100,000 for every zone
// that starts after MaxSongPosition (the sentinels).
void SetZoneTimesBeyondSong(TSongModel& song, int32_t songLength);

}  // namespace tvp::model
