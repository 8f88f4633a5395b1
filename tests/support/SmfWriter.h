// A small Standard MIDI File writer for tests, benchmarks and the fuzzing
// corpus: events at absolute ticks (written as delta times), running status
// on request, and the raw bytes that malformed files are made of.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tvp::test {

using TBytes = std::vector<uint8_t>;

// A variable-length number; minBytes > the needed number pads it with
// leading 0x80 bytes (an overlong but valid form).
TBytes VarLen(uint64_t value, int minBytes = 1);

class TSmfTrack {
 public:
  // A channel message at tick; with running status the status byte is left
  // out when it equals the previous channel status of this track.
  TSmfTrack& Channel(uint32_t tick, uint8_t status, uint8_t d1, int d2 = -1);
  TSmfTrack& NoteOn(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity);
  TSmfTrack& NoteOff(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity = 64);
  // A note-on and its note-off (a note-on with velocity 0) length ticks later.
  TSmfTrack& Note(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity, uint32_t length);
  TSmfTrack& Controller(uint32_t tick, uint8_t channel, uint8_t controller, uint8_t value);
  TSmfTrack& Program(uint32_t tick, uint8_t channel, uint8_t program);
  TSmfTrack& Meta(uint32_t tick, uint8_t type, const TBytes& data);
  TSmfTrack& Text(uint32_t tick, uint8_t type, std::string_view text);
  TSmfTrack& Tempo(uint32_t tick, uint32_t usPerQuarter);
  TSmfTrack& TimeSignature(uint32_t tick, uint8_t numerator, uint8_t denominatorPower,
                           uint8_t clocks = 24, uint8_t notes32 = 8);
  TSmfTrack& Sysex(uint32_t tick, const TBytes& data);  // F0, length, data
  // An end-of-track event at tick; the file then adds none of its own.
  TSmfTrack& EndOfTrack(uint32_t tick);
  // Raw bytes after the delta time of tick (a status byte of any kind).
  TSmfTrack& Raw(uint32_t tick, const TBytes& bytes);
  // Raw bytes with no delta time in front.
  TSmfTrack& Bytes(const TBytes& bytes);

  TSmfTrack& RunningStatus(bool on) {
    running_ = on;
    return *this;
  }
  const TBytes& Data() const { return data_; }
  bool Ended() const { return ended_; }

 private:
  void Delta(uint32_t tick);
  TBytes data_;
  bool ended_ = false;
  uint32_t tick_ = 0;
  uint8_t status_ = 0;
  bool running_ = false;
};

class TSmfFile {
 public:
  TSmfFile(int format, int division) : format_(format), division_(division) {}
  TSmfTrack& AddTrack();
  // The whole file. declaredTracks < 0 declares the tracks added; an
  // endOfTrack true ends every track that has no end-of-track event yet with
  // one at its last event.
  TBytes Bytes(int declaredTracks = -1, bool endOfTrack = true) const;

 private:
  int format_;
  int division_;
  std::deque<TSmfTrack> tracks_;  // references to added tracks stay valid
};

// An "MTrk" chunk around raw event bytes.
TBytes Chunk(const TBytes& events, const char* tag = "MTrk");
// The 14-byte header: "MThd", length, format, tracks, division.
TBytes Header(int format, int tracks, int division, uint32_t length = 6);
TBytes Concat(std::initializer_list<TBytes> parts);

}  // namespace tvp::test
