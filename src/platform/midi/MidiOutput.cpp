// MIDI output ports.
#include "platform/midi/MidiOutput.h"

namespace tvp::midi {
int OutputPortCount() { return 0; }
}
