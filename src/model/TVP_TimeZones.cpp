// Tempo and meter maps, the zone table, event times and position texts.
#include "model/TVP_TimeZones.h"

#include <algorithm>
#include <tuple>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "model/TVP_ClockTrack.h"
#include "platform/ui/Messages.h"

namespace tvp::model {
namespace {

// Microseconds per quarter note: 60,000,000 / 500,000 gives the 120 BPM that is set beside it
// wherever a default tempo is built.
constexpr int32_t kDefaultTempoLongInt = 500000;
// Used in two units: as ticks past MaxSongPosition for the closing map entries and zones, and as
// ms past the song length in SetZoneTimesBeyondSong.
constexpr int32_t kSentinelDistance = 100000;

bool FitsInt32(long double v) {
  return std::isfinite(v) && v >= std::numeric_limits<int32_t>::min() &&
         v <= std::numeric_limits<int32_t>::max();
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Infinities end at the limits and NaN becomes 0, so the cast is always defined. The cast cuts
// toward zero, so a caller with a fractional value must round first, as SetTimeZones does.
int32_t SaturateInt32(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Meters a zone calculation may divide by; a zero from a hand-built map counts as 4.
int NumeratorOf(uint8_t numerator) { return numerator ? numerator : 4; }
int DenominatorOf(uint8_t denominator) { return denominator ? denominator : 4; }
int TimeBaseOf(uint16_t timeBase) { return timeBase ? timeBase : 1; }
// Ticks of one beat: with a time base of 480 a quarter has 480 and an eighth 240. The floor of 1
// matters for tiny time bases, where the division gives 0 and PositionAfter would then divide by
// zero.
int64_t BeatTicksOf(int timeBase, uint8_t denominator) {
  return std::max<int64_t>(1, (int64_t(timeBase) * 4) / DenominatorOf(denominator));
}

// The first zone i (up to n - 2) with key(i) <= v < key(i + 1), else n - 1.
template <class Key>
int FindZone(const TTimeZones& zones, int64_t v, bool ordered, Key key) {
  // A table from SetTimeZones holds one more zone than TimeZoneElements counts. The lookup stays
  // inside the counted ones and also inside the vector.
  const int n = std::min<int>(zones.TimeZoneElements, static_cast<int>(zones.TimeZone.size()));
  if (n <= 0) return -1;
  // With rising keys the last zone starting at or before v is also the first match of the linear
  // scan, because a zone that shares its start with the next one is empty. Starts 0, 960, 960,
  // 1920 and v = 960: lo ends at 3 and zone 2 is returned, as in the scan.
  if (ordered) {
    int lo = 0, hi = n;  // first index whose key exceeds v
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (key(zones.TimeZone[mid]) <= v)
        lo = mid + 1;
      else
        hi = mid;
    }
    const int i = lo - 1;
    // A v before the first zone gives i = -1 and lands in the last zone, just as in the scan.
    // Callers must therefore expect a v that lies before the start of the zone they get.
    return (i >= 0 && i <= n - 2) ? i : n - 1;
  }
  // Without order several zones may hold v and the first one wins, which a binary search could not
  // guarantee.
  for (int i = 0; i <= n - 2; ++i)
    if (key(zones.TimeZone[i]) <= v && v < key(zones.TimeZone[i + 1])) return i;
  return n - 1;
}

int64_t StartTick(const TTimeZone& z) { return z.SongPosition; }
int64_t StartTime(const TTimeZone& z) { return z.Time; }

// Beat and measure after carrying whole time-base units of ticks into beats
// and whole measures of beats into measures, in the fields' own widths.
struct TBeatPos {
  uint16_t measure;
  uint8_t beat;
  int64_t ticks;
};

// The carry is counted in whole quarters, so a meter of eighths gains two beats for each. With a
// time base of 480 and a carry denominator of 8, 500 ticks become 20 ticks and 2 more beats.
void CarryTicks(TBeatPos& pos, int timeBase, uint8_t carryDenominator) {
  if (pos.ticks >= timeBase) {
    const int64_t k = pos.ticks / timeBase;
    pos.ticks -= k * timeBase;
    pos.beat = static_cast<uint8_t>(pos.beat + k * (carryDenominator == 8 ? 2 : 1));
  }
}

// Beats count from 1, so a beat equal to the numerator is still the last of its measure. Beat 9 in
// a measure of 4 gives c = 2, hence beat 1 two measures later.
void WrapBeats(TBeatPos& pos, int numerator) {
  if (pos.beat > numerator) {
    const int c = (pos.beat - 1) / numerator;
    pos.beat = static_cast<uint8_t>(pos.beat - c * numerator);
    pos.measure = static_cast<uint16_t>(pos.measure + c);
  }
}

// The position d ticks after the start of zone from (as it is counted when
// the next zone starts there: its ticks carried with carryDenominator).
TBeatPos PositionAfter(const TTimeZone& from, int64_t d, int timeBase, uint8_t carryDenominator,
                       bool ticksInSixteenBits) {
  // Whole beats are split off first, then the remainder is added to the ticks the zone itself
  // starts with. From 1.1.0 in 4/4 with a time base of 480, d = 2400 is 5 beats: one measure and
  // one beat, so 2.2.0. A zone that starts inside a beat or measure can overflow either sum, which
  // the two carry steps at the end settle.
  const int64_t beatTicks = BeatTicksOf(timeBase, from.TS_Denominator);
  const int numerator = NumeratorOf(from.TS_Numerator);
  const int64_t beats = d / beatTicks;
  TBeatPos pos;
  pos.ticks = from.Ticks + d % beatTicks;
  // The cut to 16 bits comes before the carry, so the carry works on the cut value. SetTimeZones
  // asks for it for its zones; BeatPositionOf keeps the full width.
  if (ticksInSixteenBits) pos.ticks = static_cast<uint16_t>(pos.ticks);
  pos.beat = static_cast<uint8_t>(from.Beat + beats % numerator);
  pos.measure = static_cast<uint16_t>(from.Measure + beats / numerator);
  CarryTicks(pos, timeBase, carryDenominator);
  WrapBeats(pos, numerator);
  return pos;
}

QString Txt(bool german, const char* de, const char* en) {
  return QString::fromUtf8(german ? de : en);
}

template <class Map>
void FitCount(Map& map, int32_t& count) {
  // Afterwards count and map.size() are equal: a negative count empties the map and one beyond the
  // map is lowered to its size.
  count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(map.size()));
  map.resize(static_cast<size_t>(count));
}

// Sorts by tick, ties in order; a sorted map is left untouched.
template <class Map>
void SortByTick(Map& map, size_t count) {
  const auto first = map.begin(), last = map.begin() + static_cast<std::ptrdiff_t>(count);
  const auto byTick = [](const auto& a, const auto& b) { return a.SongPosition < b.SongPosition; };
  if (!std::is_sorted(first, last, byTick)) std::stable_sort(first, last, byTick);
}

// These flags decide whether FindZone may use the binary search, so this has to run after any
// change to zone starts or times and before the table is published. Equal neighbours still count
// as ordered.
void MarkOrder(TTimeZones& table) {
  const int n = std::min<int>(table.TimeZoneElements, static_cast<int>(table.TimeZone.size()));
  table.OrderedTicks = table.OrderedTimes = true;
  for (int i = 1; i < n; ++i) {
    if (table.TimeZone[i].SongPosition < table.TimeZone[i - 1].SongPosition) table.OrderedTicks = false;
    if (table.TimeZone[i].Time < table.TimeZone[i - 1].Time) table.OrderedTimes = false;
  }
}

// Fills the original and old tempo as well, unlike the fallback entry in ReloadTempoTimeSign,
// which sets only Tempo and TempoLongInt.
TTempo DefaultTempo() {
  TTempo t;
  t.SongPosition = 0;
  t.Tempo = 120;
  t.TempoLongInt = kDefaultTempoLongInt;
  t.OriginalTempoLongint = kDefaultTempoLongInt;
  t.OldTempoLongInt = kDefaultTempoLongInt;
  return t;
}

TTimeSign DefaultTimeSign() {
  TTimeSign m;
  m.Numerator = 4;
  m.Denominator = 4;
  m.TicksInMClick = 24;
  m._32NotesInQNote = 8;
  m.SongPosition = 0;
  return m;
}

}  // namespace

// Comparing twice the remainder with b avoids a fractional half when b is odd. 5 / 2 has q = 2 and
// a tie, and stays 2; 7 / 2 has q = 3 and a tie, and goes up to 4.
int64_t DivRoundHalfEven(int64_t a, int64_t b) {
  int64_t q = a / b;
  const int64_t r2 = 2 * (a % b);
  if (r2 > b || (r2 == b && (q & 1))) ++q;
  return q;
}

// A tempo of zero or less gives 0 instead of a division by zero. Very short quarters hit the cap:
// 900 µs would be 66,667 BPM and returns 65535.
uint16_t TempoToBpm(int32_t usPerQuarter) {
  if (usPerQuarter <= 0) return 0;
  return static_cast<uint16_t>(std::min<int64_t>(65535, DivRoundHalfEven(60000000, usPerQuarter)));
}

int ZoneByTick(const TTimeZones& zones, int64_t p) {
  return FindZone(zones, p, zones.OrderedTicks, StartTick);
}

int ZoneByTime(const TTimeZones& zones, int64_t ms) {
  return FindZone(zones, ms, zones.OrderedTimes, StartTime);
}

int ZoneByBarPosition(const TTimeZones& zones, int measure, int beat, int tick) {
  const int n = std::min<int>(zones.TimeZoneElements, static_cast<int>(zones.TimeZone.size()));
  if (n <= 0) return -1;
  // Tuples compare measure first, then beat, then tick, so 2.4.0 comes before 3.1.0. The table has
  // no order flag for bar positions, hence the linear scan below.
  const auto startsBy = [&](const TTimeZone& z) {
    return std::tie(z.Measure, z.Beat, z.Ticks) <= std::make_tuple(measure, beat, tick);
  };
  for (int i = 0; i <= n - 2; ++i)
    if (startsBy(zones.TimeZone[i]) && !startsBy(zones.TimeZone[i + 1])) return i;
  return n - 1;
}

int TickLimitDivisor(int denominator) {
  switch (denominator) {
    case 8: return 2;
    case 16: return 4;
    case 32: return 8;
    case 64: return 16;
    default: return 1;
  }
}

int64_t TicksIntoZone(const TTimeZones& zones, const TTimeZone& z, int64_t measure, int64_t beat,
                      int64_t tick) {
  // Negative when the position lies before the start of z. Example: z starts at 5.1.0 in 3/4 with
  // a time base of 480, and 7.2.10 is asked: 2 × 3 + 2 - 1 = 7 beats, 3360 ticks, plus 10 gives
  // 3370.
  const int64_t beats = (measure - z.Measure) * NumeratorOf(z.TS_Numerator) + beat - z.Beat;
  // Multiplying before dividing keeps beats that are no whole number of ticks exact in sum: with a
  // time base of 24 a 64th is 1.5 ticks, and two of them give 3, not 2.
  return (beats * TimeBaseOf(zones.MidiTimeBase) * 4) / DenominatorOf(z.TS_Denominator) + tick - z.Ticks;
}

std::optional<int32_t> RoundTicksTimes(int64_t d, float f) {
  if (!std::isfinite(f)) return std::nullopt;
  if (d == 0 || f == 0.0f) return 0;
  // f = ±m × 2^-shift with an integer mantissa m, so d × f is exact in 128 bits.
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  __int128 m = bits & 0x7FFFFF;
  // A float with a zero exponent field has no implied leading bit and is m × 2^-149. Others gain
  // that bit below, so 1.0 becomes 2^23 with a shift of 23.
  int shift = 149;
  if (exponent != 0) {
    m |= 0x800000;
    shift = 150 - exponent;
  }
  __int128 product = static_cast<__int128>(d) * m;
  if (bits >> 31) product = -product;
  __int128 q;
  if (shift <= 0) {
    // Leaving here also protects the multiplication below: the product is below 2^87, so a factor
    // of up to 2^40 still fits 128 bits. At this size no nonzero product could fit the 32-bit
    // result.
    if (-shift > 40) return std::nullopt;  // |d × f| >= 2^41
    q = product * (static_cast<__int128>(1) << -shift);
  } else if (shift >= 120) {
    q = 0;  // |d × f| < 2^-32
  } else {
    // The right shift rounds down for negative products too, so rest is never negative and one
    // rule serves both signs. For -2.5, q is -3 and rest equals half; q is odd, so the result is
    // -2.
    q = product >> shift;  // floor
    const __int128 rest = product - (q << shift);
    const __int128 half = static_cast<__int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }
  if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(q);
}

namespace {
std::optional<int32_t> TickToMsInZone(const TTimeZone& z, int64_t p) {
  // Only the distance inside the zone is rounded, then the zone's whole ms are added. The sum is
  // taken in 64 bits so that an overflow is noticed instead of wrapping.
  const auto offset = RoundTicksTimes(p - z.SongPosition, z.TempoComp);
  if (!offset) return std::nullopt;
  const int64_t ms = int64_t(*offset) + z.Time;
  if (!FitsInt32(ms)) return std::nullopt;
  return static_cast<int32_t>(ms);
}
}  // namespace

std::optional<int32_t> TickToMs(const TTimeZones& zones, int64_t p) {
  const int i = ZoneByTick(zones, p);
  if (i < 0) return std::nullopt;
  return TickToMsInZone(zones.TimeZone[i], p);
}

std::optional<int32_t> MsToTick(const TTimeZones& zones, int64_t t) {
  const int i = ZoneByTime(zones, t);
  if (i < 0) return std::nullopt;
  const TTimeZone& z = zones.TimeZone[i];
  // A zone without a usable ms-per-tick value cannot be inverted; zero would divide by zero.
  if (z.TempoComp == 0.0f || !std::isfinite(z.TempoComp)) return std::nullopt;
  const long double ticks =
      std::nearbyint(static_cast<long double>(t - z.Time) / static_cast<long double>(z.TempoComp));
  if (!FitsInt32(ticks)) return std::nullopt;
  // Example: 250 ms into a zone of 1.0416667 ms per tick gives 240 ticks, to which the zone's
  // start is added. The sum is checked again, since each part may fit while the total does not.
  const int64_t p = static_cast<int64_t>(ticks) + z.SongPosition;
  if (!FitsInt32(p)) return std::nullopt;
  return static_cast<int32_t>(p);
}

// The zone after this one is read for end_, so callers may pass at most TimeZoneElements - 2.
void TZoneCursor::Enter(int zone) {
  last_ = zone;
  const TTimeZone& z = zones_.TimeZone[zone];
  start_ = z.SongPosition;
  end_ = zones_.TimeZone[zone + 1].SongPosition;
  time_ = z.Time;
  // Cleared first, so a zone whose TempoComp has no suitable integer form leaves 0 here and
  // TickToMs takes the slower exact way.
  shift_ = 0;
  const uint32_t bits = std::bit_cast<uint32_t>(z.TempoComp);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  const int shift = 150 - exponent;
  // A positive normal float with 1 <= shift <= 62: d × mantissa stays in
  // 64 bits for every tick distance below 2^38.
  if (!(bits >> 31) && exponent != 0 && exponent != 0xFF && shift >= 1 && shift <= 62) {
    mantissa_ = (bits & 0x7FFFFF) | 0x800000;
    shift_ = shift;
  }
}

// The cursor holds a reference and caches the zone's bounds, so the table must outlive it and stay
// unchanged while it is in use.
int TZoneCursor::ByTick(int64_t p) {
  if (last_ >= 0 && p >= start_ && p < end_) return last_;
  const int n = zones_.TimeZoneElements;
  // Rising ticks mostly move on to the next zone.
  if (zones_.OrderedTicks && last_ >= 0 && last_ + 1 <= n - 2 && p >= end_ &&
      p < zones_.TimeZone[last_ + 2].SongPosition) {
    Enter(last_ + 1);
    return last_;
  }
  // Reached for the first tick, after a jump, and whenever the starts are unordered; the full
  // lookup rule then decides.
  const int i = ZoneByTick(zones_, p);
  // Only a zone that holds p by the lookup rule is cached; with ordered
  // starts no earlier zone can hold p as well.
  if (zones_.OrderedTicks && i >= 0 && i <= n - 2 && zones_.TimeZone[i].SongPosition <= p &&
      p < zones_.TimeZone[i + 1].SongPosition)
    Enter(i);
  else
    last_ = -1;
  return i;
}

bool TZoneCursor::TickToMs(int64_t p, int32_t& ms) {
  const int i = (last_ >= 0 && p >= start_ && p < end_) ? last_ : ByTick(p);
  if (i < 0) return false;
  // After a lookup that cached nothing, start_ still belongs to an older zone and d is
  // meaningless. The test last_ != i catches this case before d is used.
  const int64_t d = p - start_;
  if (last_ != i || shift_ == 0 || d < 0 || d >= (int64_t(1) << 38)) {
    const auto slow = TickToMsInZone(zones_.TimeZone[i], p);
    if (slow) ms = *slow;
    return slow.has_value();
  }
  // The same half-to-even rounding as RoundTicksTimes, so both ways agree. For 240 ticks at
  // 500,000 µs and a time base of 480 the mantissa is 8,738,133 with a shift of 23: q is 249, the
  // rest is above half, and the result is 250 ms.
  const int64_t product = d * mantissa_;
  int64_t q = product >> shift_;
  const int64_t rest = product - (q << shift_);
  const int64_t half = int64_t(1) << (shift_ - 1);
  if (rest > half || (rest == half && (q & 1))) ++q;
  const int64_t result = q + time_;
  if (!FitsInt32(result)) return false;
  ms = static_cast<int32_t>(result);
  return true;
}

int MtbLength(uint16_t timeBase) {
  if (timeBase < 10) return 1;
  if (timeBase < 100) return 2;
  if (timeBase < 1000) return 3;
  if (timeBase < 10000) return 4;
  return 5;
}

std::optional<TBeatPosition> BeatPositionOf(const TTimeZones& zones, int32_t songPos) {
  const int i = ZoneByTick(zones, songPos);
  if (i < 0) return std::nullopt;
  const TTimeZone& z = zones.TimeZone[i];
  // A tick before the first zone is looked up in the last one, where the distance is negative;
  // clamping shows that zone's start instead of negative beats.
  const int64_t d = std::max<int64_t>(0, int64_t(songPos) - z.SongPosition);
  // The ticks are carried with the zone's own denominator here, while SetTimeZones carries with
  // that of the zone that follows.
  const TBeatPos pos = PositionAfter(z, d, TimeBaseOf(zones.MidiTimeBase), z.TS_Denominator, false);
  return TBeatPosition{pos.measure, pos.beat, pos.ticks};
}

QString SongPositionToMTC(const TTimeZones& zones, int32_t songPos) {
  const std::optional<TBeatPosition> pos = BeatPositionOf(zones, songPos);
  if (!pos) return QString();
  QString text = QString::number(pos->Ticks).rightJustified(zones.MTB_Length, QLatin1Char('0'));
  text = QString::number(pos->Beat) + QLatin1Char('.') + text;
  // Beat, point and ticks must fill MTB_Length + 3 characters so that the beat has two digits. For
  // 12.3.0 with three tick digits, "3.000" becomes "03.000", then "12.03.000", and the final
  // padding to 10 gives "012.03.000".
  if (text.size() < zones.MTB_Length + 3) text.prepend(QLatin1Char('0'));
  text = QString::number(pos->Measure) + QLatin1Char('.') + text;
  return text.rightJustified(zones.MTC_Length, QLatin1Char('0'));
}

namespace {
// measure digits, beat as two digits, ticks as MTB_Length digits, as one number.
int64_t PositionNumber(const TTimeZones& zones, const TTimeZone& z) {
  // The scale leaves room for MTB_Length tick digits, so numbers compare in the order of the
  // positions: 2.3.120 with three tick digits is 203120. MTC2Time builds its target with the same
  // layout.
  int64_t scale = 1;
  for (int i = 0; i < zones.MTB_Length; ++i) scale *= 10;
  return (int64_t(z.Measure) * 100 + z.Beat) * scale + z.Ticks;
}

int64_t ReadInt(const QString& text, bool* ok) {
  const qlonglong v = text.trimmed().toLongLong(ok);
  // Unreadable or too large text becomes -1, so the caller needs only one test for negative
  // values.
  return *ok ? v : -1;
}
}  // namespace

int32_t MTC2Time(const TTimeZones& zones, const QString& posString, bool germanLanguage) {
  const int colon = posString.indexOf(QLatin1Char(':'));
  const QString measureText = colon < 0 ? posString : posString.left(colon);
  const QString beatText = colon < 0 ? posString : posString.mid(colon + 1);
  bool ok = false;
  const int64_t measure = ReadInt(measureText, &ok);
  const int64_t beat = ReadInt(beatText, &ok);
  // Lays the input out like PositionNumber, with a two-digit beat and zero ticks: "5:2" with three
  // tick digits becomes 502000, which falls in a zone from 5.1.0 (501000) to 9.1.0 (901000).
  const QString targetText = measureText + (beatText.size() == 1 ? QStringLiteral("0") : QString()) +
                             beatText + QString(zones.MTB_Length, QLatin1Char('0'));
  const int64_t target = ReadInt(targetText, &ok);
  if (measure < 0 || beat < 0 || target < 0) {
    tvp::ui::ShowMessage(Txt(germanLanguage, "Falsche Taktangabe", "Wrong format of beat"));
    return 0;
  }
  const int n = std::min<int>(zones.TimeZoneElements, static_cast<int>(zones.TimeZone.size()));
  int found = -1;
  for (int i = 0; i <= n - 2; ++i) {
    if (PositionNumber(zones, zones.TimeZone[i]) <= target &&
        target < PositionNumber(zones, zones.TimeZone[i + 1])) {
      found = i;
      break;
    }
  }
  // There is no fallback to the last zone as in FindZone, so a position at or after its start is
  // refused. The returned 0 is also the time of 1:1, so a caller cannot tell the two apart by the
  // value.
  if (found < 0) {
    tvp::ui::ShowMessage(Txt(germanLanguage, "Taktangabe zu gross", "Beat too big"));
    return 0;
  }
  const TTimeZone& z = zones.TimeZone[found];
  const auto offset = RoundTicksTimes(TicksIntoZone(zones, z, measure, beat, 0), z.TempoComp);
  if (!offset) return 0;
  return SaturateInt32(static_cast<long double>(*offset) + z.Time);
}

uint16_t MeasureAtTime(const TTimeZones& zones, int32_t ms) {
  const int i = ZoneByTime(zones, ms);
  if (i < 0) return 0;
  const TTimeZone& z = zones.TimeZone[i];
  const int numerator = NumeratorOf(z.TS_Numerator);
  // Counts in µs and beats without going through ticks. At 120 BPM in 4/4 from 1.1, 5000 ms are 10
  // beats: two measures and two beats, so measure 3.
  const int64_t us = (int64_t(ms) - z.Time) * 1000;
  const int64_t usPerBeat =
      std::max<int64_t>(1, (int64_t(z.TempoLongInt) * 4) / DenominatorOf(z.TS_Denominator));
  const int64_t beats = us / usPerBeat;
  int64_t beat = z.Beat + beats % numerator;
  int64_t measure = z.Measure + beats / numerator;
  // Needed when the zone starts past the first beat, because its own beat plus the remaining beats
  // can then pass the end of the measure.
  if (beat > numerator) {
    const int64_t c = (beat - 1) / numerator;
    beat -= c * numerator;
    measure += c;
  }
  return static_cast<uint16_t>(measure);
}

int32_t MeasureLengthTicks(const TTimeZones& zones, int32_t tick) {
  const int tb = zones.MidiTimeBase;
  const int i = ZoneByTick(zones, tick);
  if (i < 0) return 4 * tb;
  const int num = zones.TimeZone[i].TS_Numerator;
  const int den = zones.TimeZone[i].TS_Denominator;
  // 4/4 is left out because the final return already gives its four quarters. With a time base of
  // 480, 3/4 gives 1440 ticks.
  if (den == 4 && num >= 2 && num <= 8 && num != 4) return num * tb;
  if (den == 8) {
    switch (num) {
      case 4: return 2 * tb;
      case 6: return 3 * tb;
      // Multiplied before halving, so an odd time base loses at most half a tick: 480 gives 1680.
      case 7: return (7 * tb) / 2;
      case 9: return (9 * tb) / 2;
      default: break;
    }
  }
  return 4 * tb;
}

int32_t InstrumentalGapTicks(const TTimeZones& zones, int32_t tick) {
  // The limits are counted in quarters: 5.5 in 6/8, 3 in 2/4, 5 in 3/4 and 7 for the rest or an
  // empty table. A time base of 480 gives 2640, 1440, 2400 and 3360 ticks.
  const int tb = zones.MidiTimeBase;
  const int i = ZoneByTick(zones, tick);
  if (i >= 0) {
    const int num = zones.TimeZone[i].TS_Numerator;
    const int den = zones.TimeZone[i].TS_Denominator;
    if (num == 6 && den == 8) return (11 * tb) / 2;
    if (num == 2 && den == 4) return 3 * tb;
    if (num == 3 && den == 4) return 5 * tb;
  }
  return 7 * tb;
}

namespace {
// Entries past the decoder's fill count: the first becomes the default at
// tick 0, later ones repeat the entry before them at `late`.
template <class Map, class Default, class Repeat>
void CompleteMap(Map& map, int32_t& count, int32_t filled, int32_t late, Default setDefault, Repeat repeat) {
  FitCount(map, count);
  // Must run upward: each entry copies the one before it, which is either filled by the decoder or
  // was completed in the previous pass.
  for (int32_t i = std::max(0, filled); i < count; ++i) {
    if (i == 0) {
      map[0].SongPosition = 0;
      setDefault(map[0]);
    } else {
      map[i].SongPosition = late;
      repeat(map[i], map[i - 1]);
    }
  }
}
}  // namespace

void CompleteTempoTimeSignMaps(TSongModel& song) {
  const int32_t late = song.MaxSongPosition + kSentinelDistance;
  CompleteMap(
      song.MidiTempo, song.MidiTempoElements, song.MidiTempoCounter, late,
      [](TTempo& t) {
        t.Tempo = 120;
        t.TempoLongInt = kDefaultTempoLongInt;
      },
      [](TTempo& t, const TTempo& before) {
        t.Tempo = before.Tempo;
        t.TempoLongInt = before.TempoLongInt;
      });
  CompleteMap(
      song.TimeSignature, song.TimeSignElements, song.TimeSignCounter, late,
      [](TTimeSign& m) {
        m.Numerator = 4;
        m.Denominator = 4;
      },
      [](TTimeSign& m, const TTimeSign& before) {
        m.Numerator = before.Numerator;
        m.Denominator = before.Denominator;
      });
}

namespace {
// A map rebuilt from chain events, sorted, with its default entry when it
// found none, and one sentinel repeating its last entry at sentinelAt. With no
// chain events a filled map stays as it is.
template <class Map>
void ReplaceMap(Map& map, int32_t& count, Map built, const typename Map::value_type& none, int32_t sentinelAt) {
  if (built.empty() && count > 0) return;
  SortByTick(built, built.size());
  // The default goes in before the sentinel is made, so there is always a last entry to repeat.
  if (built.empty()) built.push_back(none);
  typename Map::value_type sentinel = built.back();
  sentinel.SongPosition = sentinelAt;
  built.push_back(sentinel);
  map = std::move(built);
  count = static_cast<int32_t>(map.size());
}
}  // namespace

void ReloadTempoTimeSign(TSongModel& song) {
  ATempo tempos;
  ATimeSign meters;
  const int tracks = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()));
  for (int t = 0; t < tracks; ++t) {
    // The loop ends before the last event of a chain, so a tempo or meter on that event is not
    // taken over.
    for (PtrMidiEvent ev = song.MidiTrack[t].TrkFirstEvent; ev && ev->NextEvent; ev = ev->NextEvent) {
      if (ev->Command != 0xFF || ev->DType != 2) continue;
      const TMetaBytes& d = ev->Meta;
      // Bytes beyond the end of a short event read as 0, so the fixed positions below can be asked
      // for without checking the length each time.
      const auto byte = [&d](int i) -> uint32_t { return i < d.size() ? d.byte(i) : 0; };
      if (ev->MType == 0x51) {
        TTempo tempo;
        tempo.SongPosition = ev->Position;
        // Three bytes, highest first: 07 A1 20 is 500,000 µs.
        int32_t us = static_cast<int32_t>((byte(0) << 16) | (byte(1) << 8) | byte(2));
        // A tempo of 0 would give 0 BPM and a TempoComp of 0, which MsToTick cannot invert.
        if (us == 0) us = kDefaultTempoLongInt;
        tempo.TempoLongInt = us;
        tempo.OriginalTempoLongint = us;
        tempo.OldTempoLongInt = us;
        tempo.Tempo = TempoToBpm(us);
        tempos.push_back(tempo);
      } else if (ev->MType == 0x58) {
        TTimeSign m;
        m.SongPosition = ev->Position;
        m.Numerator = static_cast<uint8_t>(byte(0));
        // The event stores the power of two, so 3 means eighths. The remainder keeps the shift
        // within 32 bits; powers from 8 up do not fit the byte and become 0, which DenominatorOf
        // reads as 4.
        m.Denominator = static_cast<uint8_t>(1u << (byte(1) % 32));
        m.TicksInMClick = static_cast<uint8_t>(byte(2));
        m._32NotesInQNote = static_cast<uint8_t>(byte(3));
        meters.push_back(m);
      }
    }
  }
  TTempo noTempo;  // 120 BPM; the file values stay 0
  noTempo.Tempo = 120;
  noTempo.TempoLongInt = kDefaultTempoLongInt;
  ReplaceMap(song.MidiTempo, song.MidiTempoElements, std::move(tempos), noTempo,
             song.MaxSongPosition + kSentinelDistance);
  TTimeSign noMeter;  // 4/4; clocks and 32nds stay 0
  noMeter.Numerator = 4;
  noMeter.Denominator = 4;
  ReplaceMap(song.TimeSignature, song.TimeSignElements, std::move(meters), noMeter, song.MaxSongPosition + 1);
}

void SetTimeZones(TSongModel& song) {
  FitCount(song.MidiTempo, song.MidiTempoElements);
  FitCount(song.TimeSignature, song.TimeSignElements);
  // Sorting has to come first: the checks of entry 0 below and the merge of both maps rely on
  // rising ticks.
  SortByTick(song.MidiTempo, song.MidiTempo.size());
  SortByTick(song.TimeSignature, song.TimeSignature.size());
  if (song.MidiTempo.empty() || song.MidiTempo[0].SongPosition != 0) {
    song.MidiTempo.insert(song.MidiTempo.begin(), DefaultTempo());
    ++song.MidiTempoElements;
  }
  // Read after the default may have been inserted, so this is the tempo in force at tick 0.
  song.CurrentTempo = song.MidiTempo[0].Tempo;
  if (song.TimeSignature.empty() || song.TimeSignature[0].SongPosition != 0) {
    song.TimeSignature.insert(song.TimeSignature.begin(), DefaultTimeSign());
    ++song.TimeSignElements;
  }

  const ATempo& tempo = song.MidiTempo;
  const ATimeSign& meter = song.TimeSignature;
  const int64_t maxPos = song.MaxSongPosition;
  const int timeBase = TimeBaseOf(song.MidiTimeBase);
  const auto tempoAt = [&](size_t k) {
    // A used-up map reports the largest possible tick, so the other map wins each comparison and
    // the stop test can become true.
    return k < tempo.size() ? int64_t(tempo[k].SongPosition) : std::numeric_limits<int64_t>::max();
  };
  const auto meterAt = [&](size_t l) {
    return l < meter.size() ? int64_t(meter[l].SongPosition) : std::numeric_limits<int64_t>::max();
  };
  const auto takeTempo = [&](TTimeZone& z, size_t k) {
    z.Tempo = tempo[k].Tempo;
    z.TempoLongInt = tempo[k].TempoLongInt;
    // Milliseconds per tick: 500,000 µs at a time base of 480 gives 1.0416667. Dividing in long
    // double leaves the narrowing to float as the main rounding.
    z.TempoComp = static_cast<float>(static_cast<long double>(z.TempoLongInt) / 1000.0L / timeBase);
  };
  const auto takeMeter = [&](TTimeZone& z, size_t l) {
    z.TS_Numerator = meter[l].Numerator;
    z.TS_Denominator = meter[l].Denominator;
  };

  TTimeZones table;
  table.MidiTimeBase = song.MidiTimeBase;
  ATimeZone& zones = table.TimeZone;
  // Each pass of the merge uses up at least one map entry, so with the two sentinels this capacity
  // is enough.
  zones.reserve(tempo.size() + meter.size() + 2);
  size_t k = 0, l = 0;
  for (;;) {
    TTimeZone z;
    const int64_t tk = tempoAt(k), ml = meterAt(l);
    // A tempo and a meter at the same tick share one zone. Two entries of one map at the same tick
    // still give two zones, and the lookup then picks the later one.
    if (tk == ml) {
      z.SongPosition = static_cast<int32_t>(tk);
      takeTempo(z, k++);
      takeMeter(z, l++);
    } else if (tk < ml) {
      z.SongPosition = static_cast<int32_t>(tk);
      takeTempo(z, k++);
      // Entry l - 1 is the meter taken last and still in force; the tempo is carried on in the
      // same way in the other branch.
      takeMeter(z, l > 0 ? l - 1 : 0);
    } else {
      z.SongPosition = static_cast<int32_t>(ml);
      takeMeter(z, l++);
      takeTempo(z, k > 0 ? k - 1 : 0);
    }
    zones.push_back(z);
    // Both next entries must lie past the song's end; as long as one does not, it is the smaller
    // and is taken next. Closing entries of the maps therefore make no zones of their own.
    if (tempoAt(k) > maxPos && meterAt(l) > maxPos) break;
  }

  const size_t real = zones.size();
  // Only the first of the two sentinels is counted. A song with a single zone has three entries
  // and a count of 2, so zone i + 1 exists for each zone the lookup can match.
  table.TimeZoneElements = static_cast<int>(real) + 1;
  for (int s = 0; s < 2; ++s) {
    const TTimeZone& before = zones.back();
    TTimeZone sentinel;
    sentinel.Tempo = before.Tempo;
    sentinel.TempoComp = before.TempoComp;
    sentinel.TempoLongInt = before.TempoLongInt;
    sentinel.TS_Denominator = before.TS_Denominator;
    sentinel.TS_Numerator = before.TS_Numerator;
    sentinel.SongPosition = static_cast<int32_t>(maxPos + kSentinelDistance);
    zones.push_back(sentinel);
  }

  // Length of one beat in µs: 500,000 per quarter makes 250,000 in a meter of eighths. Computed in
  // 64 bits and capped, since long beats can exceed the 32-bit field.
  const auto beatMicros = [](const TTimeZone& z) {
    return static_cast<int32_t>(
        std::min<int64_t>((int64_t(z.TempoLongInt) * 4) / DenominatorOf(z.TS_Denominator),
                          std::numeric_limits<int32_t>::max()));
  };
  // The fixed origin 1.1.0 at 0 ms. The loop below derives each zone from the one before it, so
  // this has to be set first.
  zones[0].Measure = 1;
  zones[0].Beat = 1;
  zones[0].Ticks = 0;
  zones[0].Time = 0;
  zones[0].DisplayTimeOffset = 0;
  zones[0].DisplayTimerPrep = beatMicros(zones[0]);

  // The running sum equals the sum taken afresh for every zone (same terms,
  // same order), so each zone's time is rounded from the exact series.
  double elapsed = 0.0;
  for (int i = 1; i < table.TimeZoneElements; ++i) {
    TTimeZone& z = zones[i];
    const TTimeZone& p = zones[i - 1];
    elapsed += double(int64_t(z.SongPosition) - p.SongPosition) * double(p.TempoComp);
    // Rounding only the total keeps errors from adding up: three zones of 0.4 ms each start their
    // successors at 0, 1 and 1 ms, whereas adding rounded lengths would stay at 0.
    z.Time = SaturateInt32(std::nearbyint(static_cast<long double>(elapsed)));
    const TBeatPos pos =
        PositionAfter(p, int64_t(z.SongPosition) - p.SongPosition, timeBase, z.TS_Denominator, true);
    z.Measure = pos.measure;
    z.Beat = pos.beat;
    z.Ticks = static_cast<uint16_t>(pos.ticks);
    // How long the ticks past the beat last in ms, at the tempo of the zone before, in which they
    // elapsed: 240 ticks at 1.0416667 give 250.
    z.DisplayTimeOffset = RoundTicksTimes(z.Ticks, p.TempoComp).value_or(0);
    z.DisplayTimerPrep = beatMicros(z);
  }

  table.MTB_Length = MtbLength(song.MidiTimeBase);
  // Looks for the first zone from 1 on that starts at or after the song's end; the one before it
  // holds the last tick. The sentinel past the end stops the search.
  int m = 1;
  while (m < table.TimeZoneElements && zones[m].SongPosition < maxPos) ++m;
  m = std::min(m, table.TimeZoneElements - 1);
  const TTimeZone& from = zones[m - 1 >= 0 ? m - 1 : 0];
  table.MaxSongPositionMeasure =
      PositionAfter(from, maxPos - from.SongPosition, timeBase, zones[m].TS_Denominator, true).measure;
  // Beside the ticks the text needs two points, two beat digits and three measure digits, or four
  // from measure 1000 on: 3 tick digits give 10 or 11 characters.
  table.MTC_Length = table.MTB_Length + (table.MaxSongPositionMeasure > 999 ? 8 : 7);

  MarkOrder(table);
  song.TimeZone.Publish(std::move(table));
}

int32_t RetimeChain(PtrMidiEvent first, const TTimeZones& zones) {
  if (!first) return 0;
  // Set without regard to its tick; the loop starts with the second event.
  first->TimePosition = 0;
  int32_t largest = 0;
  TZoneCursor cursor(zones);
  for (PtrMidiEvent ev = first->NextEvent; ev; ev = ev->NextEvent) {
    // Starts from the old time because TickToMs leaves ms untouched when it fails.
    int32_t ms = ev->TimePosition;
    if (ev->Position == 0)
      ms = 0;
    else
      cursor.TickToMs(ev->Position, ms);
    ev->TimePosition = ms;
    largest = std::max(largest, ms);
  }
  return largest;
}

namespace {
// Moves the clock track's beat-light markers 100 ms earlier, so that the
// lights change ahead of the beat. Markers at tick 0 or at 100 ms or less
// stay, as does one whose new time has no tick (or, in a broken tempo map, a
// later one, which would put it past the track's end). The moved markers leave the
// chain and go back in by their new ticks, each after the last event at or
// before its tick, in one merge: the cost grows with the track's length
// however far a strange tempo map sends them.
void ShiftBeatLightMarkers(TMyTrack& clock, const TTimeZones& zones) {
  PtrMidiEvent first = clock.TrkFirstEvent;
  if (!first) return;
  std::vector<PtrMidiEvent> moved;
  for (PtrMidiEvent ev = first->NextEvent; ev;) {
    // Taken before the event may be unlinked, since unlinking can change its links.
    PtrMidiEvent next = ev->NextEvent;
    if (IsBeatLightMarker(*ev) && ev->Position > 0 && ev->TimePosition > 100) {
      const int32_t newTime = ev->TimePosition - 100;
      const auto newTick = MsToTick(zones, newTime);
      // Example: a marker at tick 960 and 1000 ms, with 1.0416667 ms per tick, moves to 900 ms and
      // tick 864.
      if (newTick && *newTick >= 0 && *newTick <= ev->Position) {
        UnlinkEvent(clock, ev);
        ev->Position = *newTick;
        ev->TimePosition = newTime;
        moved.push_back(ev);
      }
    }
    ev = next;
  }
  // A stable sort keeps markers that land on the same tick in their former order.
  std::stable_sort(moved.begin(), moved.end(),
                   [](PtrMidiEvent a, PtrMidiEvent b) { return a->Position < b->Position; });
  // The insertion point only moves forward, which is correct because the markers are sorted.
  // Starting at the first event also keeps that event at the head of the chain.
  PtrMidiEvent at = first;
  for (PtrMidiEvent ev : moved) {
    while (at->NextEvent && at->NextEvent->Position <= ev->Position) at = at->NextEvent;
    LinkEventAfter(clock, at, ev);
    at = ev;
  }
}
}  // namespace

int32_t ComputeEventTimes(TSongModel& song, bool showBeatLEDs) {
  const PTimeZones zones = song.Zones();
  // Comes before the shift, which decides by the markers' fresh times. The clock track's largest
  // time is not used for the song length.
  RetimeChain(song.MidiClockTrack.TrkFirstEvent, *zones);
  if (showBeatLEDs && song.ShiftBeatLEDTimes) {
    // Cleared so that later calls do not move the markers by another 100 ms: their new ticks are
    // stored and are timed again on each call.
    song.ShiftBeatLEDTimes = false;
    ShiftBeatLightMarkers(song.MidiClockTrack, *zones);
  }
  int32_t largest = 0;
  // Includes track NumberOfSourceTracks itself, limited to the last track there is; without tracks
  // last is -1 and the loop does not run.
  const int last = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()) - 1);
  for (int t = 0; t <= last; ++t)
    largest = std::max(largest, RetimeChain(song.MidiTrack[t].TrkFirstEvent, *zones));
  for (int i = 0; i <= std::min(song.NumberOfSourceTracks, kMaxSourceTracks); ++i) {
    TCountInEntry& entry = song.CountInArray[i];
    if (const auto ms = TickToMs(*zones, entry.FirstNotePos)) entry.FirstNoteTime = *ms;
  }
  return std::max(largest, 100);
}

void SetZoneTimesBeyondSong(TSongModel& song, int32_t songLength) {
  // Works on a copy and publishes it as a whole, so the table now in use is not edited in place.
  TTimeZones table = *song.Zones();
  // Runs over the whole vector, so the second sentinel, which TimeZoneElements leaves out, gets
  // the new time too. A song of 180,000 ms puts both at 280,000, and times shortly after the end
  // still find the last real zone.
  for (TTimeZone& z : table.TimeZone)
    if (z.SongPosition > song.MaxSongPosition)
      z.Time = SaturateInt32(static_cast<long double>(songLength) + kSentinelDistance);
  // The changed times can alter their order, and ZoneByTime chooses its search by that flag.
  MarkOrder(table);
  song.TimeZone.Publish(std::move(table));
}

}  // namespace tvp::model
