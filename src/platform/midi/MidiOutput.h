// MIDI output ports. Filled in by the MIDI engine; only the port count exists yet.
#pragma once

namespace tvp::midi {
// Number of MIDI output ports the system offers (0 without a sequencer).
int OutputPortCount();
}
