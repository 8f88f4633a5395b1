// Standard MIDI File fixtures.
#include "support/SmfBuilder.h"

#include <QFile>
#include <algorithm>

namespace tvp::test {
namespace {

// Collects events per track in whatever order a test adds them, and turns them into file bytes
// only when Bytes or Write is called. The typed methods all end in Raw, which stores an absolute
// tick with the finished event bytes. Bytes works on a sorted copy of each track, so the builder
// can be added to and written again. Numbers in chunk headers go out high byte first through Put16
// and Put32.
void Put16(QByteArray& out, int v) {
  out.append(static_cast<char>(v >> 8));
  out.append(static_cast<char>(v));
}

void Put32(QByteArray& out, uint32_t v) {
  Put16(out, static_cast<int>(v >> 16));
  Put16(out, static_cast<int>(v & 0xFFFF));
}

// Splits the value into groups of 7 bits, lowest first, and writes them highest first with the top
// bit set on all but the last: 480 becomes 0x83 0x60. Five groups hold any 32-bit value.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = v & 0x7F;
    v >>= 7;
  } while (v);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

}  // namespace

TSmfBuilder::TSmfBuilder(int tracks, int format, int ppq)
    : tracks_(static_cast<size_t>(tracks)), format_(format), ppq_(ppq) {}

TSmfBuilder& TSmfBuilder::Raw(int track, uint32_t tick, std::vector<uint8_t> bytes) {
  tracks_.at(static_cast<size_t>(track)).events.push_back(TEvent{tick, std::move(bytes)});
  return *this;
}

TSmfBuilder& TSmfBuilder::Channel(int track, uint32_t tick, uint8_t status, uint8_t d1, uint8_t d2) {
  const uint8_t type = status & 0xF0;
  // Program change and channel pressure carry one data byte, so d2 is dropped.
  if (type == 0xC0 || type == 0xD0) return Raw(track, tick, {status, d1});
  return Raw(track, tick, {status, d1, d2});
}

TSmfBuilder& TSmfBuilder::Note(int track, uint32_t tick, int chan, int key, int vel, uint32_t length) {
  const auto status = static_cast<uint8_t>(0x90 | chan);
  Channel(track, tick, status, static_cast<uint8_t>(key), static_cast<uint8_t>(vel));
  return Channel(track, tick + length, status, static_cast<uint8_t>(key), 0);
}

TSmfBuilder& TSmfBuilder::Tempo(int track, uint32_t tick, uint32_t us) {
  return Raw(track, tick,
             {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}

TSmfBuilder& TSmfBuilder::Sysex(int track, uint32_t tick, std::vector<uint8_t> data) {
  std::vector<uint8_t> bytes{0xF0};
  PutVarLen(bytes, static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return Raw(track, tick, std::move(bytes));
}

TSmfBuilder& TSmfBuilder::End(int track, uint32_t tick) {
  tracks_.at(static_cast<size_t>(track)).end = tick;
  return *this;
}

QByteArray TSmfBuilder::Bytes() const {
  QByteArray out("MThd");
  Put32(out, 6);
  Put16(out, format_);
  Put16(out, static_cast<int>(tracks_.size()));
  Put16(out, ppq_);
  for (const TTrack& t : tracks_) {
    std::vector<TEvent> events = t.events;
    // The sort must be stable: when one note ends at tick 480 and the next of the same key, added
    // later, starts there, the note-off has to stay first.
    std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.tick < b.tick; });
    uint32_t last = events.empty() ? 0 : events.back().tick;
    const uint32_t end = t.end >= 0 ? static_cast<uint32_t>(t.end) : last;
    // The end never comes before the last event, which would make its delta wrap below zero: with
    // events up to tick 480, End at 240 still gives 480.
    events.push_back(TEvent{std::max(end, last), {0xFF, 0x2F, 0x00}});
    std::vector<uint8_t> body;
    uint32_t at = 0;
    for (const TEvent& e : events) {
      PutVarLen(body, e.tick - at);
      at = e.tick;
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    out.append("MTrk");
    Put32(out, static_cast<uint32_t>(body.size()));
    out.append(reinterpret_cast<const char*>(body.data()), static_cast<qsizetype>(body.size()));
  }
  return out;
}

bool TSmfBuilder::Write(const QString& path) const {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(Bytes()) >= 0;
}

}  // namespace tvp::test
