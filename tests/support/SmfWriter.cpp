// The tests' Standard MIDI File writer.
#include "support/SmfWriter.h"

namespace tvp::test {

// Writes MIDI files straight to bytes, in the order of the calls. Each event method of a track
// first writes a delta through Delta, which tracks the current tick, and then its own bytes; Raw
// and Bytes let a test add bytes of any form. TSmfFile::Bytes then wraps each track's data in a
// chunk behind the header. The header's track count and length can be set apart from the real
// contents, for files that don't agree with themselves.
TBytes VarLen(uint64_t value, int minBytes) {
  TBytes groups;
  do {
    groups.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value);
  while (static_cast<int>(groups.size()) < minBytes) groups.push_back(0);
  TBytes out;
  // Zero groups added for minBytes come out first as 0x80: 200 gives 0x81 0x48, and with a
  // minBytes of 3 gives 0x80 0x81 0x48.
  for (size_t i = groups.size(); i-- > 0;) out.push_back(static_cast<uint8_t>(groups[i] | (i ? 0x80 : 0)));
  return out;
}

void TSmfTrack::Delta(uint32_t tick) {
  // Time never runs back: after an event at tick 480, one asked for at 240 gets a delta of 0 and
  // so lands at 480, and tick_ stays 480.
  const uint32_t delta = tick >= tick_ ? tick - tick_ : 0;
  tick_ = tick >= tick_ ? tick : tick_;
  const TBytes v = VarLen(delta);
  data_.insert(data_.end(), v.begin(), v.end());
}

TSmfTrack& TSmfTrack::Channel(uint32_t tick, uint8_t status, uint8_t d1, int d2) {
  Delta(tick);
  // With running_ set, a status equal to the last channel status is left out, so consecutive
  // note-ons on one channel write it once.
  if (!running_ || status != status_) data_.push_back(status);
  status_ = status;
  data_.push_back(d1);
  // A negative d2 means the message has a single data byte, as a program change does.
  if (d2 >= 0) data_.push_back(static_cast<uint8_t>(d2));
  return *this;
}

TSmfTrack& TSmfTrack::NoteOn(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity) {
  return Channel(tick, 0x90 | channel, key, velocity);
}

TSmfTrack& TSmfTrack::NoteOff(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity) {
  return Channel(tick, 0x80 | channel, key, velocity);
}

// Moves the track's tick to the note's end, so a second Note meant to overlap this one would start
// late. Overlapping notes need NoteOn and NoteOff calls in tick order.
TSmfTrack& TSmfTrack::Note(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity, uint32_t length) {
  NoteOn(tick, channel, key, velocity);
  return NoteOn(tick + length, channel, key, 0);
}

TSmfTrack& TSmfTrack::Controller(uint32_t tick, uint8_t channel, uint8_t controller, uint8_t value) {
  return Channel(tick, 0xB0 | channel, controller, value);
}

TSmfTrack& TSmfTrack::Program(uint32_t tick, uint8_t channel, uint8_t program) {
  return Channel(tick, 0xC0 | channel, program);
}

TSmfTrack& TSmfTrack::Meta(uint32_t tick, uint8_t type, const TBytes& data) {
  Delta(tick);
  data_.push_back(0xFF);
  data_.push_back(type);
  const TBytes n = VarLen(data.size());
  data_.insert(data_.end(), n.begin(), n.end());
  data_.insert(data_.end(), data.begin(), data.end());
  return *this;
}

TSmfTrack& TSmfTrack::Text(uint32_t tick, uint8_t type, std::string_view text) {
  return Meta(tick, type, TBytes(text.begin(), text.end()));
}

TSmfTrack& TSmfTrack::Tempo(uint32_t tick, uint32_t us) {
  return Meta(tick, 0x51, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
}

TSmfTrack& TSmfTrack::TimeSignature(uint32_t tick, uint8_t numerator, uint8_t denominatorPower,
                                    uint8_t clocks, uint8_t notes32) {
  return Meta(tick, 0x58, {numerator, denominatorPower, clocks, notes32});
}

TSmfTrack& TSmfTrack::Sysex(uint32_t tick, const TBytes& data) {
  Delta(tick);
  data_.push_back(0xF0);
  const TBytes n = VarLen(data.size());
  data_.insert(data_.end(), n.begin(), n.end());
  data_.insert(data_.end(), data.begin(), data.end());
  return *this;
}

// Sets ended_, which keeps TSmfFile::Bytes from adding an end event of its own.
TSmfTrack& TSmfTrack::EndOfTrack(uint32_t tick) {
  ended_ = true;
  return Meta(tick, 0x2F, {});
}

TSmfTrack& TSmfTrack::Raw(uint32_t tick, const TBytes& bytes) {
  Delta(tick);
  return Bytes(bytes);
}

// Writes no delta and leaves tick_ alone, so the bytes continue whatever was written last.
TSmfTrack& TSmfTrack::Bytes(const TBytes& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Callers such as LyricSongFile keep the returned reference while they add more tracks, so tracks_
// must be a container that leaves its elements in place as it grows.
TSmfTrack& TSmfFile::AddTrack() {
  tracks_.emplace_back();
  return tracks_.back();
}

TBytes Chunk(const TBytes& events, const char* tag) {
  TBytes out(tag, tag + 4);
  const uint32_t n = static_cast<uint32_t>(events.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

// Writes `length` as given, but six bytes of fields follow whatever it says. Each field goes high
// byte first: a division of 480 is 0x01 0xE0.
TBytes Header(int format, int tracks, int division, uint32_t length) {
  TBytes out = {'M', 'T', 'h', 'd'};
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
  for (int v : {format, tracks, division}) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TBytes TSmfFile::Bytes(int declaredTracks, bool endOfTrack) const {
  TBytes out = Header(format_, declaredTracks < 0 ? static_cast<int>(tracks_.size()) : declaredTracks, division_);
  for (const TSmfTrack& track : tracks_) {
    // The end event goes into a copy, so the track itself stays open for more events.
    TBytes events = track.Data();
    if (endOfTrack && !track.Ended()) events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    const TBytes chunk = Chunk(events);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

}  // namespace tvp::test
