// Patch names for the mixer's labels and the fall of the velocity meters.
#pragma once

#include <QString>

struct TMeterEntry;

namespace tvp::playback {

// The General MIDI name of a program (a drum kit on the drum channel);
// "kein Programmwechsel" / "no program change" for a program outside 0..127.
// Stands in for the instruments' patch tables.
QString GMPatchName(int program, bool drumChannel, bool germanLanguage);

// One step of a velocity meter: up to a new peak at once, else down by a
// tenth (at least 2) but not below the peak; the peak ends with the last note.
void FallMeter(TMeterEntry& meter);

}  // namespace tvp::playback
