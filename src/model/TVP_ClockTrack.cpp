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
      int i = 0;
      int64_t beatLength = BeatLength(timeBase, meter[0].Denominator);
      int beat = 1;
      for (int64_t t = 0; t <= song.MaxSongPosition;) {
        out.Append(0xF8, 0, 0, 0, t);
        if (settings.ShowBeatLEDs && (t - meter[i].SongPosition) % beatLength == 0) {
          out.AppendMarker(t, static_cast<char>(48 + beat));
          beat = beat < meter[i].Numerator ? beat + 1 : 1;
        }
        t += step;
        if (i + 1 < meters && t >= meter[i + 1].SongPosition) {
          ++i;
          beatLength = BeatLength(timeBase, meter[i].Denominator);
          beat = 1;
          if (settings.ShowBeatLEDs && meter[i].Numerator != meter[i - 1].Numerator)
            out.AppendMarker(t, static_cast<char>(64 + meter[i].Numerator));
        }
      }
    }
    out.Append(0xFF, 0, 2, 0x2F, song.MaxSongPosition);
  } catch (const std::bad_alloc&) {
    throw EMidiError(AllocationErrorText(settings.GermanLanguage));
  }
  track.TrkPlayEvent = track.TrkFirstEvent;
}

}  // namespace tvp::model
