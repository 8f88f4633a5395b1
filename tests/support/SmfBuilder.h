// Standard MIDI Files built in code: events at absolute ticks per track, written
// with delta times and an end-of-track event, so each test shows the events
// that matter.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace tvp::test {

class TSmfBuilder {
 public:
  // A file of `tracks` track chunks; `format` and `ppq` go into the header as given.
  explicit TSmfBuilder(int tracks = 1, int format = 1, int ppq = 480);

  // Raw event bytes after the delta time (status and data, FF type length data, ...).
  TSmfBuilder& Raw(int track, uint32_t tick, std::vector<uint8_t> bytes);
  TSmfBuilder& Channel(int track, uint32_t tick, uint8_t status, uint8_t d1, uint8_t d2 = 0);
  // A note-on at `tick` and its note-off (a note-on of velocity 0) `length` ticks later.
  TSmfBuilder& Note(int track, uint32_t tick, int chan, int key, int vel, uint32_t length);
  TSmfBuilder& Tempo(int track, uint32_t tick, uint32_t usPerQuarter);
  // A system-exclusive event; `data` are the bytes after F0, F7 included.
  TSmfBuilder& Sysex(int track, uint32_t tick, std::vector<uint8_t> data);
  // Where the track's end-of-track event stands (default: at its last event).
  TSmfBuilder& End(int track, uint32_t tick);

  QByteArray Bytes() const;
  bool Write(const QString& path) const;

 private:
  struct TEvent {
    uint32_t tick;
    std::vector<uint8_t> bytes;
  };
  struct TTrack {
    std::vector<TEvent> events;
    int64_t end = -1;
  };
  std::vector<TTrack> tracks_;
  int format_;
  int ppq_;
};

}  // namespace tvp::test
