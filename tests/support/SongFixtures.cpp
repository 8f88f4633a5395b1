// Decoding and timing songs for tests and benchmarks.
#include "support/SongFixtures.h"

#include "model/TVP_ClockTrack.h"
#include "model/TVP_TimeZones.h"

namespace tvp::test {

// Turns the bytes of a Standard MIDI File into a timed song, and generates large files to feed
// that path. The steps all change the same song object and build on one another: maps are
// completed after decoding, a count-in is removed before zones, clock track and event times are
// built. The generator uses no random values, so equal arguments give equal bytes.
int OpenSongBytes(TSongModel& song, const TBytes& bytes, const TOpenOptions& options) {
  tvp::model::DecodeMidiData(song, bytes.data(), bytes.size(), options.decode);
  tvp::model::CompleteTempoTimeSignMaps(song);
  if (options.removeCountIn) tvp::model::RemoveSongCountIn(song, options.countIn);
  tvp::model::SetTimeZones(song);
  song.BackupTempo.clear();
  // Copied after the optional count-in step, so the backup matches MidiTempo entry by entry as
  // that step left it.
  for (const TTempo& t : song.MidiTempo) song.BackupTempo.push_back(t.Tempo);
  tvp::model::TClockTrackSettings clock;
  clock.ShowBeatLEDs = options.showBeatLEDs;
  clock.MidiClockVostrelAdjust = options.clockSpacing;
  tvp::model::BuildMidiClockTrack(song, clock);
  return tvp::model::ComputeEventTimes(song, options.showBeatLEDs);
}

namespace {
TBytes LargeSongWithNotes(int tracks, uint32_t notesPerTrack) {
  const uint32_t lastTick = notesPerTrack * 60;
  TSmfFile file(1, 480);
  TSmfTrack& conductor = file.AddTrack();
  conductor.Text(0, 0x03, "Conductor");
  for (uint32_t tick = 0, beat = 0; tick <= lastTick; tick += 480, ++beat) {
    // Beat 0 writes 4/4, beat 128 3/4, beat 256 4/4 again; the 2 is the power of two for a
    // quarter-note denominator.
    if (beat % 128 == 0) conductor.TimeSignature(tick, beat % 256 == 0 ? 4 : 3, 2);
    conductor.Tempo(tick, 400000 + (beat % 17) * 10000);
  }
  for (int t = 0; t < tracks; ++t) {
    const uint8_t channel = static_cast<uint8_t>(t % 16);
    TSmfTrack& track = file.AddTrack().RunningStatus(true);
    track.Text(0, 0x03, "Track").Program(0, channel, static_cast<uint8_t>(t)).Controller(0, channel, 7, 100);
    for (uint32_t i = 0; i < notesPerTrack; ++i) {
      const uint32_t tick = i * 60;
      // Stepping by 7 through 48 keys visits each key from 36 to 83 once before one repeats.
      const uint8_t key = static_cast<uint8_t>(36 + (i * 7 + t) % 48);
      track.NoteOn(tick, channel, key, static_cast<uint8_t>(64 + i % 60));
      if (i % 4 == 0) track.Controller(tick + 10, channel, 11, static_cast<uint8_t>(i % 128));
      if (i % 8 == 0) track.Channel(tick + 20, 0xE0 | channel, static_cast<uint8_t>(i % 128), 64);
      // Velocity 0 ends the note while keeping the note-on status, so running status can drop the
      // byte. Tick + 50 falls before the next note at tick + 60.
      track.NoteOn(tick + 50, channel, key, 0);
    }
  }
  return file.Bytes();
}
}  // namespace

TBytes LargeSongFile(int tracks, size_t minBytes) {
  // A note every 60 ticks per track; the number of notes grows with the bytes wanted.
  uint32_t notes = 1000;
  TBytes bytes = LargeSongWithNotes(tracks, notes);
  while (bytes.size() < minBytes) {
    // Scales by the missing ratio: 1000 notes giving 50000 bytes with 200000 wanted lead to 4001.
    // The 64-bit product avoids overflow, and the + 1 makes every round larger.
    notes = static_cast<uint32_t>(uint64_t(notes) * minBytes / bytes.size() + 1);
    bytes = LargeSongWithNotes(tracks, notes);
  }
  return bytes;
}

std::vector<PtrMidiEvent> ChainOf(const TMyTrack& track) {
  std::vector<PtrMidiEvent> out;
  for (PtrMidiEvent ev = track.TrkFirstEvent; ev; ev = ev->NextEvent) out.push_back(ev);
  return out;
}

}  // namespace tvp::test
