// The Standard MIDI File decoder: turns the bytes of a whole file into the song
// model (tracks of linked events, tempo and meter maps of the first track, the
// song's last tick, first events and notes per track, count-in statistics).
// Files come from strangers: every malformed construct ends in EMidiError, and
// no read goes past the given bytes.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "model/TVP_Data.h"

namespace tvp::model {

struct TDecodeSettings {
  bool GermanLanguage = false;
  bool QuickStart = false;     // removes the prompter's controller track signature
  bool WordBoxSearch = false;  // allows the line-box lyrics mode
  int Route1Delay = 0;         // every track starts with the delay of MIDI route 1
};

// Longest song accepted, in quarter notes (about seven hours at 120 BPM). It
// keeps event times within 32 bits at any tempo and bounds the clock track.
constexpr int32_t kMaxSongQuarters = 50000;
// The highest tick a track may reach: far enough below the 32-bit limit that
// the marks after the song's end (up to MaxSongPosition + 100,000) still fit.
constexpr int64_t kMaxTick = std::numeric_limits<int32_t>::max() - 1000000;

// Decodes size bytes into song. The previous song's events are freed first
// (the player must be stopped). Raises EMidiError with a message in the
// language chosen by GermanLanguage; a failure leaves a partly built song whose
// events the next decode or FreeSongEvents frees.
void DecodeMidiData(TSongModel& song, const uint8_t* data, size_t size, const TDecodeSettings& settings);

// "Speicherzuordnungsfehler: Bitte mehr Speicher!" / "Error allocating memory!"
QString AllocationErrorText(bool germanLanguage);

}  // namespace tvp::model
