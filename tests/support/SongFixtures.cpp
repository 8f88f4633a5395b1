// Decoding and timing songs for tests and benchmarks.
#include "support/SongFixtures.h"

#include "model/TVP_ClockTrack.h"
#include "model/TVP_TimeZones.h"

namespace tvp::test {

void RemoveCountInAsOpening(TSongModel& song, const tvp::model::TCountInSwitches& switches) {
  song.DrumsTrack = tvp::model::FindDrumsTrack(song);
  if (song.DrumsTrack >= 0) {
    const TCountInEntry& entry = song.CountInArray[song.DrumsTrack];
    song.PositionOfFirstNote = std::min(song.PositionOfFirstNote, entry.FirstNotePos);
    if (entry.TrackIndex != -1) {
      if (const auto* family = tvp::model::CountInFamilyFor(song.TimeSignature[0].Numerator))
        tvp::model::RemoveCountIn(song, *family, switches);
      tvp::model::ReloadTempoTimeSign(song);
    }
  }
}

int OpenSongBytes(TSongModel& song, const TBytes& bytes, const TOpenOptions& options) {
  tvp::model::DecodeMidiData(song, bytes.data(), bytes.size(), options.decode);
  tvp::model::CompleteTempoTimeSignMaps(song);
  if (options.removeCountIn) RemoveCountInAsOpening(song, options.countIn);
  tvp::model::SetTimeZones(song);
  song.BackupTempo.clear();
  for (const TTempo& t : song.MidiTempo) song.BackupTempo.push_back(t.Tempo);
  tvp::model::TClockTrackSettings clock;
  clock.ShowBeatLEDs = options.showBeatLEDs;
  clock.MidiClockVostrelAdjust = options.clockSpacing;
  tvp::model::BuildMidiClockTrack(song, clock);
  return tvp::model::ComputeEventTimes(song, options.showBeatLEDs);
}

std::vector<PtrMidiEvent> ChainOf(const TMyTrack& track) {
  std::vector<PtrMidiEvent> out;
  for (PtrMidiEvent ev = track.TrkFirstEvent; ev; ev = ev->NextEvent) out.push_back(ev);
  return out;
}

}  // namespace tvp::test
