// The tempo offset of a MIDI song: every tempo change shifted by the same
// whole number of BPM (never below 25), then everything that carries a time
// re-timed, keeping a paused song at its measure, beat and tick.
#pragma once

#include "model/TVP_Data.h"

namespace tvp::model {

struct TTempoOffsetResult {
  int TempoBpm = 0;      // the BPM to show: at the position, or of the first zone at 0 ms
  int TimePosition = 0;  // the player's new position in ms
  int SongLength = 0;    // the largest event time in ms
};

// Applies tempoOffset (BPM) to every tempo entry from BackupTempo, rebuilds
// the zone table and re-times the clock track, the tracks and the lyric
// syllables. timePosition is the player's position in ms. Touches no control,
// so the player thread can run it for a change made while playing.
TTempoOffsetResult ApplyTempoOffset(TSongModel& song, int tempoOffset, int timePosition);

}  // namespace tvp::model
