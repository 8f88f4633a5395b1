// Inside the audio library: a Standard MIDI File read into the events that a
// MIDI stream plays, in playing order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvp::audio {

enum class TSmfKind : uint8_t { Channel, Sysex, Tempo };

struct TSmfEvent {
  uint32_t tick = 0;
  uint32_t value = 0;  // tempo: microseconds per quarter; sysex: offset of its bytes in TSmfSong::sysex
  uint32_t size = 0;   // sysex: byte count (the bytes after F0, F7 included when present)
  uint16_t track = 0;  // track chunk, counted from 0
  TSmfKind kind = TSmfKind::Channel;
  uint8_t status = 0;  // channel messages: the status byte (a note-on of velocity 0 is a note-off)
  uint8_t d1 = 0;
  uint8_t d2 = 0;
};

struct TSmfSong {
  int format = 0;
  int tracks = 0;               // track chunks read
  int ppq = 0;                  // ticks per quarter note; 0 with a time-code division
  double ticksPerSecond = 0;    // time-code division only
  uint32_t endTick = 0;         // the latest end of a track
  std::vector<TSmfEvent> events;  // by tick; equal ticks in track order, then file order
  std::vector<uint8_t> sysex;
};

// Files above this size are refused (the song decoder refuses them too).
constexpr size_t kMaxSmfBytes = 32u << 20;

// Reads a file's bytes. False when the header is unusable (no "MThd", a
// division of 0); damaged track data end that track where the damage starts.
// Tempo is taken from the first track only, as the song model does.
bool ParseSmf(const uint8_t* data, size_t size, TSmfSong& song);

}  // namespace tvp::audio
