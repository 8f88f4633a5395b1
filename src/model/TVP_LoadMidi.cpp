// The plain parts of loading a MIDI entry (see TVP_LoadMidi.h).
#include "model/TVP_LoadMidi.h"

#include <algorithm>

#include "model/TVP_TimeZones.h"

namespace tvp::model {

namespace {

// The zone's start as one number: measure, beat as two digits, ticks as
// MTB_Length digits (the number a position text reads as without its dots).
int64_t StartNumber(const TTimeZones& zones, int64_t measure, int64_t beat, int64_t ticks) {
  int64_t scale = 1;
  for (int i = 0; i < zones.MTB_Length; ++i) scale *= 10;
  return (measure * 100 + beat) * scale + ticks;
}

// One beat of the zone's meter: a quarter for x/4, an eighth otherwise.
int64_t BeatStep(const TTimeZones& zones, int zone) {
  const bool quarters = zone >= 0 && zone < static_cast<int>(zones.TimeZone.size()) &&
                        zones.TimeZone[static_cast<size_t>(zone)].TS_Denominator == 4;
  const int64_t step = quarters ? zones.MidiTimeBase : zones.MidiTimeBase / 2;
  // A time base of 1 would give eighths of 0 ticks and the sheet would never end.
  return std::max<int64_t>(1, step);
}

// The measure digits of a position text; 3 when they are no number.
int MeasureOfText(const QString& text) {
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  bool ok = false;
  const int measure = dot < 0 ? 0 : text.left(dot).toInt(&ok);
  return ok ? measure : 3;
}

// A file of absurd length (one event billions of ticks in) must not make a
// sheet that fills the memory: this is far more than a day of music.
constexpr int kMaxChordSheetItems = 200000;

int32_t ClampTick(int64_t tick) { return static_cast<int32_t>(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX)); }

THyphens SheetItem(const char* text, int64_t tick) {
  THyphens item;
  item.Text = QString::fromLatin1(text);
  item.TickPosition = ClampTick(tick);
  return item;
}

}  // namespace

int32_t MeasureBeatTickToPosition(const TTimeZones& zones, int32_t maxSongPosition, int measure, int beat,
                                  int tick, int* zone) {
  if (measure <= 0 || beat <= 0 || tick < 0 || tick > zones.MidiTimeBase) return -1;
  const int64_t target = StartNumber(zones, measure, beat, tick);
  const int n = std::min<int>(zones.TimeZoneElements, static_cast<int>(zones.TimeZone.size()));
  int found = -1;
  for (int i = 0; i <= n - 2; ++i) {
    const TTimeZone& a = zones.TimeZone[static_cast<size_t>(i)];
    const TTimeZone& b = zones.TimeZone[static_cast<size_t>(i) + 1];
    if (StartNumber(zones, a.Measure, a.Beat, a.Ticks) <= target &&
        target < StartNumber(zones, b.Measure, b.Beat, b.Ticks)) {
      found = i;
      break;
    }
  }
  if (found < 0) return -1;
  if (zone) *zone = found;
  const TTimeZone& z = zones.TimeZone[static_cast<size_t>(found)];
  const int64_t result = z.SongPosition + TicksIntoZone(zones, z, measure, beat, tick);
  if (result < 0 || result >= maxSongPosition) return -1;
  return static_cast<int32_t>(result);
}

QString PositionToMeasureBeatTick(const TTimeZones& zones, int32_t position, int* zone) {
  if (zone) *zone = ZoneByTick(zones, position);
  return SongPositionToMTC(zones, position);
}

TChordSheet BuildChordSheet(const TTimeZones& zones, int32_t maxSongPosition, const QString& title) {
  TChordSheet sheet;
  int zone = -1;
  const int32_t first = MeasureBeatTickToPosition(zones, maxSongPosition, 3, 1, 0, &zone);
  if (first < 0) return sheet;

  // Count the items: one per beat, one more before each new measure.
  int n = 7;
  int64_t pos = first;
  int m = 3;
  while (pos <= maxSongPosition && n < kMaxChordSheetItems) {
    pos += BeatStep(zones, zone);
    const int k = MeasureOfText(PositionToMeasureBeatTick(zones, ClampTick(pos), &zone));
    if (k == m) {
      n += 1;
    } else {
      n += 2;
      m = k;
    }
  }

  AHyphens& items = sheet.Items;
  items.resize(static_cast<size_t>(n) + 1);
  items[0].Text = title;
  items[1] = SheetItem("\r", 0);
  items[2] = SheetItem("\r", 0);
  MeasureBeatTickToPosition(zones, maxSongPosition, 3, 1, 0, &zone);
  items[3] = SheetItem("**** ", first);
  m = 3;
  for (int j = 4; j < n; ++j) {
    const int64_t before = items[static_cast<size_t>(j) - 1].TickPosition;
    const int64_t q = before + BeatStep(zones, zone);
    const int k = MeasureOfText(PositionToMeasureBeatTick(zones, ClampTick(q), &zone));
    if (k != m) {
      items[static_cast<size_t>(j)] = SheetItem("\r", before + 4);
      ++j;
      m = k;
    }
    items[static_cast<size_t>(j)] = SheetItem("**** ", q);
  }
  items[0].TickPosition = 4;
  items[1].TickPosition = 8;
  items[2].TickPosition = 16;
  items[static_cast<size_t>(n)] = SheetItem("\r", int64_t(maxSongPosition) + 100000);

  for (THyphens& item : items) item.TimePosition = TickToMs(zones, item.TickPosition).value_or(0);
  sheet.Elements = n;
  return sheet;
}

namespace {

bool IsChannel(const TypMidiEvent& ev, uint8_t command) { return ev.DType == 1 && ev.Command == command; }

// The bank-and-program signature of a keyboard track at the start of a chain.
bool OpensAsKeyboardTrack(const TMyTrack& track) {
  enum { kNone, kBankMsb, kBankLsb } state = kNone;
  for (PtrMidiEvent ev = track.TrkFirstEvent ? track.TrkFirstEvent->NextEvent : nullptr; ev; ev = ev->NextEvent) {
    switch (state) {
      case kNone:
        if (IsChannel(*ev, 0xBF) && ev->Value[0] == 0 && ev->Value[1] == 77) state = kBankMsb;
        break;
      case kBankMsb:
        if (IsChannel(*ev, 0xBF)) state = ev->Value[0] == 32 ? kBankLsb : kNone;
        break;
      case kBankLsb:
        if (IsChannel(*ev, 0xCF)) return true;
        state = kNone;
        break;
    }
    if (!ev->NextEvent || ev->Position > 30) break;
  }
  return false;
}

}  // namespace

int FindKeyboardTrack(const TSongModel& song) {
  const int tracks = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()));
  for (int t = 0; t < tracks; ++t)
    if (OpensAsKeyboardTrack(song.MidiTrack[static_cast<size_t>(t)])) return t;
  return -1;
}

bool SilenceKeyboardNote(TSongModel& song, int track) {
  if (track < 0 || track >= static_cast<int>(song.MidiTrack.size())) return false;
  for (PtrMidiEvent ev = song.MidiTrack[static_cast<size_t>(track)].TrkFirstEvent; ev && ev->NextEvent;
       ev = ev->NextEvent) {
    if (!IsChannel(*ev, 0x9F) || ev->Value[0] != 36 || ev->Value[1] >= 6) continue;
    constexpr int length = sizeof(kKeyboardNoteText) - 1;
    ev->Command = 0xFF;
    ev->DType = 2;
    ev->MType = 1;
    ev->Meta = song.EventPool.NewMeta(kKeyboardNoteText, length);
    ev->DLength = length;
    ev->Muted = false;
    ev->Value[0] = 0;
    ev->Value[1] = 0;
    ev->ValueOrg = {0, 0};
    return true;
  }
  return false;
}

int32_t FirstNoteTime(const TSongModel& song, int32_t songLengthMs) {
  int32_t first = songLengthMs;
  const int tracks = std::min<int>(song.NumberOfSourceTracks + 1, static_cast<int>(song.MidiTrack.size()));
  for (int t = 0; t < tracks; ++t) {
    for (PtrMidiEvent ev = song.MidiTrack[static_cast<size_t>(t)].TrkFirstEvent; ev; ev = ev->NextEvent) {
      if (ev->TimePosition >= first) break;
      if (ev->Command >= 0x90 && ev->Command <= 0x9F) {
        first = ev->TimePosition;
        break;
      }
    }
  }
  return songLengthMs / 2 < first ? 0 : first;
}

QString SongLengthText(int32_t ms) {
  const int32_t seconds = (ms % 60000) / 1000;
  return QString::number(ms / 60000) + (seconds < 10 ? QStringLiteral(":0") : QStringLiteral(":")) +
         QString::number(seconds);
}

}  // namespace tvp::model
