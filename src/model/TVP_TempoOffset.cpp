// Applying the tempo offset to the tempo map and re-timing the song.
#include "model/TVP_TempoOffset.h"

#include <algorithm>

#include "model/TVP_TimeZones.h"

namespace tvp::model {

// Derives the tempos from their backups, rebuilds the time zones, then re-times the event chains
// and syllables through them. Syllables and the play position are held by tick, so they stay at
// the same musical place.
TTempoOffsetResult ApplyTempoOffset(TSongModel& song, int tempoOffset, int timePosition) {
  int32_t tick = 0;
  // Needs the zones as they are before the tempos change; a failed conversion gives tick 0.
  if (timePosition >= 1) tick = MsToTick(*song.Zones(), timePosition).value_or(0);

  const int32_t entries = std::min<int32_t>(song.MidiTempoElements, static_cast<int32_t>(song.MidiTempo.size()));
  for (int32_t j = 0; j < entries && j < static_cast<int32_t>(song.BackupTempo.size()); ++j) {
    TTempo& t = song.MidiTempo[static_cast<size_t>(j)];
    // Starting from the backup keeps repeated offsets from adding up, and the upper bound fits the
    // 16-bit Tempo. Backup 120 with offset 30 gives 150, hence 400,000 microseconds per beat.
    const int bpm = std::clamp(song.BackupTempo[static_cast<size_t>(j)] + tempoOffset, 25, 65535);
    t.Tempo = static_cast<uint16_t>(bpm);
    t.TempoLongInt = static_cast<int32_t>(DivRoundHalfEven(60000000, bpm));
  }
  SetTimeZones(song);
  const PTimeZones zones = song.Zones();

  RetimeChain(song.MidiClockTrack.TrkFirstEvent, *zones);
  int32_t largest = 0;
  const int last = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()) - 1);
  for (int t = 0; t <= last; ++t)
    largest = std::max(largest, RetimeChain(song.MidiTrack[t].TrkFirstEvent, *zones));

  if (song.HyphenArrayElements > 0) {
    const int syllables = std::min<int>(song.HyphenArrayElements, static_cast<int>(song.HyphenArray.size()));
    for (int i = 0; i < syllables; ++i) {
      THyphens& h = song.HyphenArray[static_cast<size_t>(i)];
      // A syllable at tick 0, or one whose conversion fails, keeps its time.
      if (h.TickPosition > 0)
        if (const auto ms = TickToMs(*zones, h.TickPosition)) h.TimePosition = *ms;
    }
    // The slot behind the last syllable, where one exists, closes the list; the sum is capped
    // against 32-bit overflow.
    if (song.HyphenArrayElements < static_cast<int>(song.HyphenArray.size()))
      song.HyphenArray[static_cast<size_t>(song.HyphenArrayElements)].TimePosition =
          static_cast<int32_t>(std::min<int64_t>(int64_t(largest) + 100000, INT32_MAX));
  }

  TTempoOffsetResult result;
  result.SongLength = largest;
  result.TimePosition = timePosition;
  if (timePosition < 1) {
    result.TempoBpm = zones->TimeZone.empty() ? 0 : zones->TimeZone[0].Tempo;
  } else {
    const int z = ZoneByTick(*zones, tick);
    result.TempoBpm = z < 0 ? 0 : zones->TimeZone[static_cast<size_t>(z)].Tempo;
    // The saved tick read through the new zones: with one tempo raised from 120 to 150, 10,000 ms
    // becomes 8,000.
    result.TimePosition = TickToMs(*zones, tick).value_or(timePosition);
  }
  return result;
}

}  // namespace tvp::model
