// Feeds arbitrary bytes to the MIDI file decoder and builds from a decoded
// song what opening a file builds: the count-in step, the zones, the clock
// track, the event times, position texts and a tempo offset. The last byte
// of the input chooses the switches, so the corpus reaches every mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "model/TVP_ClockTrack.h"
#include "model/TVP_CountIn.h"
#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TempoOffset.h"
#include "model/TVP_TimeZones.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvp::fuzz::SilenceMessages();
  namespace model = tvp::model;
  const uint8_t mode = size ? data[size - 1] : 0;
  model::TDecodeSettings settings;
  settings.GermanLanguage = mode & 1;
  settings.QuickStart = mode & 2;
  settings.WordBoxSearch = mode & 4;
  TSongModel song;
  try {
    model::DecodeMidiData(song, data, size, settings);
  } catch (const EMidiError&) {
    return 0;
  }
  model::CompleteTempoTimeSignMaps(song);
  if (mode & 8) {
    model::TCountInSwitches switches;
    switches.RemoveCountInMeasure = mode & 16;
    switches.RemoveCountInRadical = mode & 32;
    model::RemoveSongCountIn(song, switches);
  }
  model::SetTimeZones(song);
  for (const TTempo& t : song.MidiTempo) song.BackupTempo.push_back(t.Tempo);
  // The clock track grows with the song's length; short songs keep runs fast.
  if (song.MaxSongPosition / std::max<int>(1, song.MidiTimeBase) < 2000) {
    model::TClockTrackSettings clock;
    clock.MidiClockVostrelAdjust = 1 + (mode >> 6);
    model::BuildMidiClockTrack(song, clock);
  }
  const int32_t length = model::ComputeEventTimes(song, true);
  model::SetZoneTimesBeyondSong(song, length);
  const PTimeZones zones = song.Zones();
  for (int32_t tick : {0, song.MaxSongPosition / 2, song.MaxSongPosition, song.MaxSongPosition + 200000}) {
    model::SongPositionToMTC(*zones, tick);
    model::MeasureLengthTicks(*zones, tick);
    model::InstrumentalGapTicks(*zones, tick);
    if (const auto ms = model::TickToMs(*zones, tick)) model::MsToTick(*zones, *ms);
  }
  model::MeasureAtTime(*zones, length / 2);
  model::MTC2Time(*zones, QStringLiteral("2:1"), false);
  model::ApplyTempoOffset(song, mode % 65 - 32, length / 3);
  return 0;
}
