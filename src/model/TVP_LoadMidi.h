// The plain parts of loading a MIDI entry: musical positions and ticks by the
// zone table, the chord sheet of a song with XF chords but no lyrics, the
// set-up note of a keyboard track, the first note for quick start and the
// song length as text.
#pragma once

#include <QString>
#include <cstdint>

#include "model/TVP_Data.h"

namespace tvp::model {

// The tick of measure.beat.tick (all from 1, tick from 0 up to the time base),
// found in the zone whose start lies at or before the position while the next
// zone starts after it (zones below TimeZoneElements - 1 only). -1 when the
// position is out of range, no zone holds it, or the tick would be negative or
// not below maxSongPosition. *zone gets the index of the zone found.
int32_t MeasureBeatTickToPosition(const TTimeZones& zones, int32_t maxSongPosition, int measure, int beat,
                                  int tick, int* zone = nullptr);

// The position text of a tick (as SongPositionToMTC); *zone gets the index of
// the zone used (-1 for an empty table).
QString PositionToMeasureBeatTick(const TTimeZones& zones, int32_t position, int* zone = nullptr);

// A chord sheet: Elements items and the closing line break at index Elements.
// Elements 0: no sheet (the song does not reach measure 3).
struct TChordSheet {
  AHyphens Items;
  int Elements = 0;
};
// The display lines for the XF chords of a song without lyrics: the title, two
// line breaks, then from measure 3 on one "**** " item per beat with a line
// break before each new measure, and the closing break at maxSongPosition +
// 100,000. Every item is timed by the zone table.
TChordSheet BuildChordSheet(const TTimeZones& zones, int32_t maxSongPosition, const QString& title);

// The text that replaces the set-up note of a keyboard track.
inline constexpr char kKeyboardNoteText[] = "Previously NoteOn for Yamaha Keys";

// The first of tracks 0..NumberOfSourceTracks - 1 that opens with bank select
// 77 / any LSB / program change on MIDI channel 16 within its first 30 ticks;
// -1 when none does.
int FindKeyboardTrack(const TSongModel& song);
// Rewrites the track's first note-on on channel 16, note 36, velocity below 6
// into a text meta event that is not sent. False when there is none.
bool SilenceKeyboardNote(TSongModel& song, int track);

// ms of the earliest note-on of tracks 0..NumberOfSourceTracks; 0 when there is
// none or it lies after half of the song's length.
int32_t FirstNoteTime(const TSongModel& song, int32_t songLengthMs);

// m:ss of a length in ms (3:07).
QString SongLengthText(int32_t ms);

}  // namespace tvp::model
