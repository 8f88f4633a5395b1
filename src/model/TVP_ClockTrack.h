// The generated clock track: a MIDI clock event every 24th of a quarter note
// (the clock itself is never sent), a beat marker on the tick of every beat
// and a meter marker at every change of the number of beats.
#pragma once

#include "model/TVP_Data.h"

namespace tvp::model {

struct TClockTrackSettings {
  int MidiClockVostrelAdjust = 1;  // spacing factor of the clock events
  bool ShowBeatLEDs = true;
  int Route1Delay = 0;  // the track's delay: that of MIDI route 1
  bool GermanLanguage = false;
};

// Builds song.MidiClockTrack from the meter map (events from song.EventPool)
// and sets ShiftBeatLEDTimes to ShowBeatLEDs. Raises EMidiError when memory
// runs out.
void BuildMidiClockTrack(TSongModel& song, const TClockTrackSettings& settings);

// Beat-light markers: "BeatLED" and one character, '0' + beat (1..6 light a
// beat) or '@' + the new number of beats.
bool IsBeatLightMarker(const TypMidiEvent& ev);

}  // namespace tvp::model
