// Reading a Standard MIDI File into a MIDI stream's events.
#include "platform/audio/AudioMidiFile.h"

#include <algorithm>
#include <cstring>

namespace tvp::audio {
namespace {

// Turns the bytes of a Standard MIDI File into one list of events ordered by tick. ParseSmf checks
// the header, walks the chunks and has ReadTrack append each track's events to the shared song,
// then merges the tracks by sorting. ReadTrack takes its bytes through TTrackReader, whose bounds
// checks turn a truncated track into an early end, so the events before the damage are kept. Ticks
// never pass this limit, and system-exclusive bytes go into one common buffer that events refer to
// by offset.
constexpr uint32_t kMaxTick = 0x7FFFFFFF;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

class TTrackReader {
 public:
  TTrackReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  bool AtEnd() const { return p_ >= end_; }
  bool Byte(uint8_t& b) {
    if (p_ >= end_) return false;
    b = *p_++;
    return true;
  }
  // A variable-length number, saturating instead of overflowing.
  bool VarLen(uint32_t& v) {
    v = 0;
    uint8_t b;
    do {
      if (!Byte(b)) return false;
      // Each byte adds seven bits: 81 48 gives 1 * 128 + 72 = 200. A saturated value stays
      // saturated, and the tick limit or Skip then rejects it.
      v = v > (0xFFFFFFFFu >> 7) ? 0xFFFFFFFFu : (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    return true;
  }
  // Skips n bytes; false when the track ends inside them.
  bool Skip(uint32_t n, const uint8_t*& start) {
    start = p_;
    // Compares with the bytes left, because adding a huge n to the pointer first could pass the
    // end of the buffer.
    if (static_cast<size_t>(end_ - p_) < n) return false;
    p_ += n;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Reads one track chunk's events into the song; returns the track's end tick.
uint32_t ReadTrack(const uint8_t* p, const uint8_t* end, uint16_t track, bool tempoTrack, TSmfSong& song) {
  TTrackReader r(p, end);
  uint32_t tick = 0;
  uint8_t running = 0;
  while (!r.AtEnd()) {
    uint32_t delta;
    if (!r.VarLen(delta)) break;
    // Written as a subtraction because tick + delta could wrap around; tick is at most kMaxTick
    // here.
    if (delta > kMaxTick - tick) break;
    tick += delta;
    uint8_t status;
    if (!r.Byte(status)) break;
    uint8_t d1 = 0;
    if (status < 0x80) {
      if (!running) break;  // a data byte without a status to run on
      d1 = status;
      status = running;
    } else if (status < 0xF0) {
      // System and meta messages do not touch this, so a data byte after one continues the last
      // channel message.
      running = status;
      if (!r.Byte(d1)) break;
    }
    if (status < 0xF0) {
      uint8_t d2 = 0;
      const uint8_t type = status & 0xF0;
      if (type != 0xC0 && type != 0xD0 && !r.Byte(d2)) break;
      if (d1 > 127) break;
      if (d2 > 127) d2 = type == 0x80 ? 64 : 127;
      // 93 3C 00 becomes 83 3C 00. Only the local status changes; the running status stays 93, so
      // a following pair with a velocity above 0 is still a note-on.
      if (type == 0x90 && d2 == 0) status = static_cast<uint8_t>(0x80 | (status & 0x0F));
      TSmfEvent e;
      e.tick = tick;
      e.track = track;
      e.kind = TSmfKind::Channel;
      e.status = status;
      e.d1 = d1;
      e.d2 = d2;
      song.events.push_back(e);
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t len;
      const uint8_t* data;
      if (!r.VarLen(len) || !r.Skip(len, data)) break;
      // Escaped bytes (F7) are not messages of their own; only F0 messages play.
      if (status == 0xF0 && len > 0) {
        TSmfEvent e;
        e.tick = tick;
        e.track = track;
        e.kind = TSmfKind::Sysex;
        // An offset stays valid when the buffer grows, where a pointer would not. It must be taken
        // before the insert below.
        e.value = static_cast<uint32_t>(song.sysex.size());
        e.size = len;
        song.sysex.insert(song.sysex.end(), data, data + len);
        song.events.push_back(e);
      }
      continue;
    }
    if (status == 0xFF) {
      uint8_t type;
      uint32_t len;
      const uint8_t* data;
      if (!r.Byte(type) || !r.VarLen(len) || !r.Skip(len, data)) break;
      if (type == 0x2F) return tick;
      if (type == 0x51 && len >= 3 && tempoTrack) {
        TSmfEvent e;
        e.tick = tick;
        e.track = track;
        e.kind = TSmfKind::Tempo;
        // Three bytes, high byte first: 07 A1 20 is 500,000 microseconds per quarter note.
        e.value = static_cast<uint32_t>(data[0]) << 16 | static_cast<uint32_t>(data[1]) << 8 | data[2];
        song.events.push_back(e);
      }
      continue;
    }
    if (status >= 0xF8 && status <= 0xFC) continue;  // real-time bytes carry nothing here
    break;  // F1..F6, FD, FE: the track is damaged from here on
  }
  return tick;
}

}  // namespace

bool ParseSmf(const uint8_t* data, size_t size, TSmfSong& song) {
  song = TSmfSong();
  if (!data || size < 14 || size > kMaxSmfBytes || std::memcmp(data, "MThd", 4) != 0) return false;
  const uint32_t headerLen = Be32(data + 4);
  // The size is at least 14 here, so the subtraction cannot wrap, and the first chunk position
  // stays within the data.
  if (headerLen < 6 || headerLen > size - 8) return false;
  song.format = data[8] << 8 | data[9];
  const int declared = data[10] << 8 | data[11];
  const int division = data[12] << 8 | data[13];
  if (division & 0x8000) {
    // The high byte is a negative frame rate: E7 28 means 25 frames of 40 ticks, so 1000 ticks per
    // second.
    const int fps = -static_cast<int8_t>(division >> 8);
    const int perFrame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) return false;
    song.ticksPerSecond = (fps == 29 ? 29.97 : fps) * perFrame;
  } else {
    if (division == 0) return false;
    song.ppq = division;
  }
  size_t at = 8 + headerLen;
  // Chunks of other kinds are passed over; track numbers count track chunks only.
  while (song.tracks < declared && size - at >= 8) {
    const uint8_t* chunk = data + at;
    // A chunk that claims more than the file holds is cut at the file's end: at position 14 of 100
    // bytes, a claimed 500 becomes 78. This also keeps `at` from passing size.
    const size_t len = std::min<size_t>(Be32(chunk + 4), size - at - 8);
    if (std::memcmp(chunk, "MTrk", 4) == 0) {
      const uint32_t end =
          ReadTrack(chunk + 8, chunk + 8 + len, static_cast<uint16_t>(song.tracks), song.tracks == 0, song);
      song.endTick = std::max(song.endTick, end);
      ++song.tracks;
    }
    at += 8 + len;
  }
  // Events were appended track by track, so a stable sort keeps track and file order at equal
  // ticks. Otherwise a note could move ahead of the program change written before it.
  std::stable_sort(song.events.begin(), song.events.end(),
                   [](const TSmfEvent& a, const TSmfEvent& b) { return a.tick < b.tick; });
  if (!song.events.empty()) song.endTick = std::max(song.endTick, song.events.back().tick);
  return true;
}

}  // namespace tvp::audio
