// Songs for tests and benchmarks: decoding a file's bytes and building its
// time model in the order opening a file does, and chain helpers.
#pragma once

#include <vector>

#include "model/TVP_CountIn.h"
#include "model/TVP_Data.h"
#include "model/TVP_MidiDecoder.h"
#include "support/SmfWriter.h"

namespace tvp::test {

struct TOpenOptions {
  tvp::model::TDecodeSettings decode;
  bool showBeatLEDs = true;
  int clockSpacing = 1;
  bool removeCountIn = false;  // the count-in step with these switches
  tvp::model::TCountInSwitches countIn;
};

// Decode, complete the maps, the count-in step (optional), zones, backup
// tempo, clock track and event times. Returns the song length in ms.
int OpenSongBytes(TSongModel& song, const TBytes& bytes, const TOpenOptions& options = {});

// A large format-1 file at time base 480: a conductor track with a tempo
// change on every beat and a meter change every 32 measures, then `tracks`
// music tracks of notes, controllers and pitch bends under running status,
// growing until the file holds at least minBytes.
TBytes LargeSongFile(int tracks, size_t minBytes);

// The events of a chain in order.
std::vector<PtrMidiEvent> ChainOf(const TMyTrack& track);

}  // namespace tvp::test
