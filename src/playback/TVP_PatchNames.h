// Patch names for the mixer's labels and the fall of the velocity meters.
#pragma once

#include <QString>

struct TMeterEntry;

namespace tvp::playback {

// One step of a velocity meter: up to a new peak at once, else down by a
// tenth (at least 2) but not below the peak; the peak ends with the last note.
void FallMeter(TMeterEntry& meter);

}  // namespace tvp::playback
