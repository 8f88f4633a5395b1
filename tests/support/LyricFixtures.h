// Songs with lyric, text and XF chord events for the lyric and chord tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/SmfWriter.h"

namespace tvp::test {

struct TTextEvent {
  uint32_t tick;
  std::string text;
  uint8_t type = 0x05;  // 0x05 lyric, 0x01 text
  int track = 1;        // 1 or 2
};

struct TXFChordEvent {
  uint32_t tick;
  uint8_t root;
  uint8_t type;
  uint8_t bassRoot = 0x7F;
  uint8_t bassType = 0x7F;
};

struct TLyricSong {
  int timeBase = 480;
  uint8_t numerator = 4;
  uint8_t denominatorPower = 2;
  uint32_t endTick = 0;  // a note ends here, so the song is at least this long
  std::vector<TTextEvent> texts;
  std::vector<TXFChordEvent> chords;  // in track 3
};

// A format-1 file at 120 BPM: the conductor track with the meter, tracks 1 and
// 2 with the text events (each in tick order), track 3 with the XF chords (in
// tick order) and one note from tick 0 to endTick.
TBytes LyricSongFile(const TLyricSong& song);

}  // namespace tvp::test
