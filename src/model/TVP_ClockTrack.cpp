// Building the clock track with its beat-light markers.
#include "model/TVP_ClockTrack.h"

#include <algorithm>
#include <new>

#include "model/TVP_MidiDecoder.h"

namespace tvp::model {

bool IsBeatLightMarker(const TypMidiEvent& ev) {
  return ev.Command == 0xFF && ev.MType == 0x7F && ev.Meta.size() == 8;
}

namespace {
class TClockTrackBuilder {
 public:
  TClockTrackBuilder(TSongModel& song) : song_(song), track_(song.MidiClockTrack) {}

  PtrMidiEvent Append(uint8_t command, int32_t length, uint8_t type, int8_t metaType, int64_t tick) {
    PtrMidiEvent ev = song_.EventPool.NewEvent(command, length, type, metaType, static_cast<int32_t>(tick));
    AppendEvent(track_, ev);
    return ev;
  }

  void AppendMarker(int64_t tick, char c) {
    const char text[8] = {'B', 'e', 'a', 't', 'L', 'E', 'D', c};
    PtrMidiEvent ev = Append(0xFF, 8, 2, 0x7F, tick);
    ev->Meta = song_.EventPool.NewMeta(text, 8);
  }

 private:
  TSongModel& song_;
  TMyTrack& track_;
};

int64_t BeatLength(int timeBase, uint8_t denominator) {
  return std::max(1, denominator == 8 ? timeBase / 2 : timeBase);
}

// The beat and meter markers of the song, in tick order: for every meter
// entry its beats from its own tick on (beat 1 there) until the next entry or
// the song's end, and a meter marker before beat 1 where the number of beats
// changes. Each beat stands on its own tick, whether a clock event falls
// there or not.
class TBeatMarkers {
 public:
  TBeatMarkers(const ATimeSign& meter, int meters, int timeBase, int64_t last)
      : meter_(meter), meters_(meters), timeBase_(timeBase), last_(last) {
    Enter(0);
  }
  bool Done() const { return segment_ >= meters_; }
  int64_t Tick() const { return tick_; }
  // The marker's character: 64 + beats for a meter marker, 48 + beat for a beat.
  char Character() const { return meterMarkerDue_ ? static_cast<char>(64 + numerator_) : static_cast<char>(48 + beat_); }
  bool IsMeterMarker() const { return meterMarkerDue_; }
  void Next() {
    if (meterMarkerDue_) {
      meterMarkerDue_ = false;
      return;
    }
    beat_ = beat_ < numerator_ ? beat_ + 1 : 1;
    tick_ += beatLength_;
    if (tick_ >= end_) Enter(segment_ + 1);
  }

 private:
  // Moves to the first meter entry from i on that has room for a beat.
  void Enter(int i) {
    for (segment_ = i; segment_ < meters_; ++segment_) {
      const TTimeSign& m = meter_[segment_];
      tick_ = m.SongPosition;
      end_ = segment_ + 1 < meters_ ? std::min<int64_t>(meter_[segment_ + 1].SongPosition, last_ + 1) : last_ + 1;
      if (tick_ < 0 || tick_ >= end_) continue;
      beatLength_ = BeatLength(timeBase_, m.Denominator);
      meterMarkerDue_ = entered_ && m.Numerator != numerator_;
      numerator_ = m.Numerator;
      beat_ = 1;
      entered_ = true;
      return;
    }
  }
  const ATimeSign& meter_;
  int meters_;
  int timeBase_;
  int64_t last_;
  int segment_ = 0;
  int64_t tick_ = 0, end_ = 0, beatLength_ = 1;
  int beat_ = 1;
  int numerator_ = 0;
  bool meterMarkerDue_ = false;
  bool entered_ = false;
};
}  // namespace

void BuildMidiClockTrack(TSongModel& song, const TClockTrackSettings& settings) {
  TMyTrack& track = song.MidiClockTrack;
  track = TMyTrack();
  track.TrkDelay = settings.Route1Delay;
  song.ShiftBeatLEDTimes = settings.ShowBeatLEDs;
  const ATimeSign& meter = song.TimeSignature;
  const int meters = std::min<int>(song.TimeSignElements, static_cast<int>(meter.size()));
  try {
    TClockTrackBuilder out(song);
    out.Append(0xFF, 1, 2, 0x21, 0);
    if (meters > 0) {
      const int timeBase = song.MidiTimeBase;
      int64_t step = timeBase / 24;
      if (settings.MidiClockVostrelAdjust > 1) step *= settings.MidiClockVostrelAdjust;
      step = std::max<int64_t>(1, step);
      TBeatMarkers markers(meter, settings.ShowBeatLEDs ? meters : 0, timeBase, song.MaxSongPosition);
      // At one tick: a meter marker, the clock event, then the beat marker.
      for (int64_t t = 0; t <= song.MaxSongPosition; t += step) {
        for (; !markers.Done() && (markers.Tick() < t || (markers.Tick() == t && markers.IsMeterMarker()));
             markers.Next())
          out.AppendMarker(markers.Tick(), markers.Character());
        out.Append(0xF8, 0, 0, 0, t);
      }
      for (; !markers.Done(); markers.Next()) out.AppendMarker(markers.Tick(), markers.Character());
    }
    out.Append(0xFF, 0, 2, 0x2F, song.MaxSongPosition);
  } catch (const std::bad_alloc&) {
    throw EMidiError(AllocationErrorText(settings.GermanLanguage));
  }
  track.TrkPlayEvent = track.TrkFirstEvent;
}

}  // namespace tvp::model
