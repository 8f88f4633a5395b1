// Lyric lines with the song's chords above them: a chord line over every lyric
// line, filler lines of beat marks where a syllable is held while chords
// change, chord-only marks for chords far from any syllable, and bar lines.
#pragma once

#include <QString>
#include <cstdint>

#include "model/TVP_Chords.h"
#include "model/TVP_Data.h"

namespace tvp::model {

// One beat of a filler line.
inline const QString InstrumentalChordMarker = QStringLiteral("**** ");

// The tick of a musical position through the zone found as position texts
// compare; -1 for a measure or beat below 1, a tick below 0 or above the time
// base, a position past the last zone, or a result outside 0..MaxSongPosition - 1.
int32_t MeasureBeatTickToPosition(const TTimeZones& zones, int32_t maxSongPosition, int measure, int beat,
                                  int tick);
// The measure number of a tick, as its position text shows it (3 without zones).
int MeasureOfPosition(const TTimeZones& zones, int32_t tick);

// Rebuilds HyphenArray and the backup from the backup's syllables and
// ChordsArray (ChordsArrayElements chords; a chord that gets a chord-only mark
// has its Text set to "xxxx "). Item times come from the zones; the closing
// item lies at MaxSongPosition + 100,000 (songLengthMs + 100,000 where the
// zones give no time).
void InsertInstrumentalChordLines(TSongModel& song, AHyphens& backup, int& backupElm, const TChordRules& rules,
                                  int32_t songLengthMs);

}  // namespace tvp::model
