// The rules of loading an audio entry as plain functions: the entry's track
// offsets, the song-length text and the automatic mutes of choir and guide
// voices.
#pragma once

#include <QString>
#include <array>

namespace tvp {

// Start offsets in ms of the tracks of an audio entry (its AudioOffset text):
// value i (from 0) for track i, separated by ";" or line breaks. Empty values
// and values that are no whole number count as 0; values past index 32 are
// ignored; missing values are 0.
std::array<int, 33> ReadAudioOffsets(const QString& text);

// A song length in ms as "m:ss": whole minutes, then the seconds.
QString AudioLengthText(int ms);

// A track of this name is muted on loading: with muteChoir a name beginning
// with "chor", with muteVoices one beginning with "nesko" or "sorvane" (any case).
bool IsAutoMutedTrack(const QString& name, bool muteChoir, bool muteVoices);

}  // namespace tvp
