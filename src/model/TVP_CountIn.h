// Count-in removal: the strokes of the count-in sound on the drum track before
// the first melodic note, optionally the side-stick and closed hi-hat strokes
// of the first two measures, and, when allowed, whole leading measures in
// which no track plays. Runs on a decoded song before its time model is built.
#pragma once

#include "model/TVP_Data.h"

namespace tvp::model {

// What tells the four first meters apart.
struct TCountInFamily {
  int Numerator;         // first numerator the operation is meant for
  int MinCount;          // accepted number of count-in strokes
  int MaxCount;
  int DistanceDivisor;   // minimum stroke distance: (3 × time base) div this + 5
};
extern const TCountInFamily kCountInMeter2;
extern const TCountInFamily kCountInMeter3;
extern const TCountInFamily kCountInMeter4;
extern const TCountInFamily kCountInMeter6;
// The family for a first numerator (2, 3, 4 or 6), else nullptr.
const TCountInFamily* CountInFamilyFor(int numerator);

struct TCountInSwitches {
  bool RemoveCountInRadical = false;  // also side stick and closed hi-hat at the start
  bool RemoveCountInMeasure = false;  // the entry allows cutting empty leading measures
  bool QuickStart = false;            // either of these two prevents cutting measures
  bool HurryUpLoading = false;
};

// The track 0..NumberOfSourceTracks - 1 on channel 9 with the most events (the
// first wins a tie), -1 when none.
int FindDrumsTrack(const TSongModel& song);

// Removes the count-in of song.DrumsTrack as the family and switches say.
// Removed events leave their chains (the pool frees them with the song);
// TrkEventCounter is left as it is.
void RemoveCountIn(TSongModel& song, const TCountInFamily& family, const TCountInSwitches& switches);

// The count-in step of opening a file: DrumsTrack becomes the drum track,
// the first note moves forward to the drum track's first counted note, and
// when that track has a count-in the remover of the first meter runs and the
// maps are reloaded (keeping the file's tempo and meter).
void RemoveSongCountIn(TSongModel& song, const TCountInSwitches& switches);
// The same after DrumsTrack has been chosen.
void RemoveDrumsTrackCountIn(TSongModel& song, const TCountInSwitches& switches);

}  // namespace tvp::model
