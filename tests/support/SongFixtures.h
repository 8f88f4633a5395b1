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

// The count-in step of opening a file: the drum track, the first note, the
// remover of the first meter, then the maps reloaded.
void RemoveCountInAsOpening(TSongModel& song, const tvp::model::TCountInSwitches& switches);

// The events of a chain in order.
std::vector<PtrMidiEvent> ChainOf(const TMyTrack& track);

}  // namespace tvp::test
