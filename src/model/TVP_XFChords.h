// XF chord events: printable chord names, whether the lyrics suit chords shown
// above them, the song's chord list, and the snap of chords to the downbeat.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "model/TVP_Data.h"

namespace tvp::model {

// A sequencer-specific meta event of 7 or more bytes starting 43 7B 01: an XF
// chord (bytes 3 and 4 root and type, 5 and 6 bass root and type).
bool IsXFChordEvent(const TypMidiEvent& ev);

// The root of an XF root byte: the note from the low four bits (1 C .. 7 B),
// the accidental from the high four bits ("bbb" .. "###"); empty without a note.
// German names write A# and Bb as B and B as H.
QString XFRootName(uint8_t root, bool germanChords);
// The name of one chord: root and type, then "/" and the bass when it differs.
QString XFChordName(uint8_t chordRoot, uint8_t chordType, uint8_t bassRoot, uint8_t bassType, bool germanChords);

// Whether syllable lyrics leave room for chords above them: lyrics of whole
// lines of one long entry each do not. Lyrics of 5 entries or fewer always do.
bool LyricsSuitXFChords(const AHyphens& items, int count);

// XF_ChordsArray from the chord events of track XF_TrackNb (when the lyrics
// suit them); XF_ChordsArrElm becomes the number of chords, 0 for none.
void BuildXFChordsArray(TSongModel& song, bool germanChords);

// The distance to the nearest beat of a chord just after (negative) or just
// before it; nullopt for a chord in the middle of a beat.
std::optional<int32_t> SnapToBeat(int32_t tick, int timeBase);
// The tick lies on beat 1 of a measure.
bool OnFirstBeat(const TTimeZones& zones, int32_t tick);

// Each ChordsArray entry's Offset: the snap distance when it snaps onto beat 1,
// else 0. ChordsOffset: the mean of the snapped chords' offsets, 0 for none.
void ComputeChordsOffset(TSongModel& song);

}  // namespace tvp::model
