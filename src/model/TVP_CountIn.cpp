// Count-in removal.
#include "model/TVP_CountIn.h"

#include <algorithm>

#include "model/TVP_TimeZones.h"

namespace tvp::model {

const TCountInFamily kCountInMeter2{2, 0, 7, 4};
const TCountInFamily kCountInMeter3{3, 2, 8, 4};
const TCountInFamily kCountInMeter4{4, 2, 8, 4};
const TCountInFamily kCountInMeter6{6, 2, 11, 8};

const TCountInFamily* CountInFamilyFor(int numerator) {
  switch (numerator) {
    case 2: return &kCountInMeter2;
    case 3: return &kCountInMeter3;
    case 4: return &kCountInMeter4;
    case 6: return &kCountInMeter6;
    default: return nullptr;
  }
}

int FindDrumsTrack(const TSongModel& song) {
  int best = -1;
  const int n = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()));
  for (int t = 0; t < n; ++t) {
    const TMyTrack& track = song.MidiTrack[t];
    if (track.TrkMidiChannel == 9 &&
        (best < 0 || track.TrkEventCounter > song.MidiTrack[best].TrkEventCounter))
      best = t;
  }
  return best;
}

namespace {

constexpr uint8_t kDrumNoteOn = 0x99;
constexpr uint8_t kDrumNoteOff = 0x89;

bool IsDrumNote(const TypMidiEvent& ev) {
  return (ev.Command == kDrumNoteOn || ev.Command == kDrumNoteOff) && ev.DLength == 3;
}

bool IsLyric(const TypMidiEvent* ev) { return ev && ev->Command == 0xFF && ev->MType == 0x05; }

// Cutting empty leading measures: the measure from boundary B to window end
// W = B + M is cut again and again while every track has a gap of at least M
// (plus 4 ticks per lyric of the pick-up runs found) across B. A cut moves
// every event at B or later M ticks earlier. Repeated cuts are not applied
// event by event: the events of a track from its cursor (its first event at B
// or later) on share one pending shift, and the cursor moves on as events fall
// below B, where they get their final position. Runs of cuts that change no
// cursor are made at once. So the work grows with the song's size, not with
// the number of measures cut.
class TMeasureCutter {
 public:
  TMeasureCutter(TSongModel& song, int32_t m, int measureIndex)
      : song_(song),
        m_(m),
        boundary_(int64_t(measureIndex) * m),
        windowEnd_(boundary_ + m),
        // Count-in entries move from measure 1 on (first cut) or 3 (second cut).
        entryFrom_(measureIndex == 1 ? int64_t(m) : 3 * int64_t(m)),
        tracks_(std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()))) {
    cursor_.assign(static_cast<size_t>(std::max(tracks_, 0)), nullptr);
    for (int t = 0; t < tracks_; ++t) {
      PtrMidiEvent ev = song.MidiTrack[t].TrkFirstEvent;
      while (ev && ev->Position < boundary_) ev = ev->NextEvent;
      cursor_[t] = ev;
    }
  }

  // Cuts while the test holds.
  void Run() {
    while (CutOnce()) {
    }
    Finish();
  }

 private:
  // The events around B in one track, and the lyric run found there.
  struct TBoundary {
    PtrMidiEvent before = nullptr;  // the event before the run (or before B)
    PtrMidiEvent after = nullptr;   // the event after the run (or the first at or after B)
    PtrMidiEvent runFirst = nullptr;
    int runLength = 0;
  };

  // Where an event at or after the cursor stands now.
  int64_t Pending(PtrMidiEvent ev) const { return ev->Position - shift_; }

  bool FindBoundary(int t, TBoundary& b) const {
    PtrMidiEvent first = cursor_[t];
    if (!first) return false;
    if (IsLyric(first) && Pending(first) < windowEnd_) {
      // A pick-up lyric run: the lyrics straddling B move together. Those
      // before B stand before the cursor, so their positions are final.
      b.runFirst = first;
      b.runLength = 1;
      while (IsLyric(b.runFirst->PrevEvent) && b.runFirst->PrevEvent->DLength > 0) {
        b.runFirst = b.runFirst->PrevEvent;
        ++b.runLength;
      }
      PtrMidiEvent last = first;
      while (IsLyric(last->NextEvent) && Pending(last->NextEvent) < windowEnd_) {
        last = last->NextEvent;
        ++b.runLength;
      }
      b.before = b.runFirst->PrevEvent;
      b.after = last->NextEvent;
    } else {
      b.before = first->PrevEvent;
      b.after = first;
    }
    return b.before && b.after;
  }

  bool CutOnce() {
    if (song_.PositionOfFirstNote <= boundary_) return false;
    int64_t lyrics = 0;
    int runTrack = -1;
    TBoundary run;
    // The number of cuts that this test's outcome holds for.
    int64_t cuts = (song_.PositionOfFirstNote - boundary_ - 1) / m_ + 1;
    for (int t = 0; t < tracks_; ++t) {
      TBoundary b;
      if (!FindBoundary(t, b)) return false;
      if (b.runLength > 0) {
        lyrics += b.runLength;
        runTrack = t;
        run = b;
      }
      const int64_t after = Pending(b.after);
      const int64_t gap = after - b.before->Position;
      if (gap < m_ + 4 * lyrics) return false;
      // Further cuts see the same events while the gap lasts, the first
      // event stays at B or later and a lyric there stays beyond W.
      cuts = std::min({cuts, gap / m_, (after - boundary_) / m_ + 1});
      if (b.runLength == 0 && IsLyric(b.after)) cuts = std::min(cuts, (after - windowEnd_) / m_ + 1);
    }
    if (runTrack >= 0) {
      MoveLyricRun(runTrack, run);
      cuts = 1;
    }
    Shift(cuts);
    return true;
  }

  // Moves a lyric run to end 4 ticks before the event after it, its events 4
  // ticks apart, into the place between the events around it.
  void MoveLyricRun(int t, const TBoundary& b) {
    TMyTrack& track = song_.MidiTrack[t];
    const int64_t p = Pending(b.after);
    std::vector<PtrMidiEvent> events;
    for (PtrMidiEvent ev = b.runFirst; ev != b.after; ev = ev->NextEvent) events.push_back(ev);
    for (PtrMidiEvent ev : events) UnlinkEvent(track, ev);
    const int r = static_cast<int>(events.size());
    PtrMidiEvent at = b.before;
    cursor_[t] = b.after;
    for (int k = 0; k < r; ++k) {
      PtrMidiEvent ev = events[k];
      const int64_t position = std::max<int64_t>(0, p - int64_t(r - k) * 4);
      // From B on an event takes part in the pending shift.
      const bool pending = position >= boundary_;
      ev->Position = static_cast<int32_t>(pending ? position + shift_ : position);
      if (pending && cursor_[t] == b.after) cursor_[t] = ev;
      LinkEventAfter(track, at, ev);
      at = ev;
    }
  }

  // One cut repeated `cuts` times on the song's counts, entries and maps.
  void Shift(int64_t cuts) {
    const int64_t length = cuts * m_;
    shift_ += length;
    song_.MaxSongPosition = static_cast<int32_t>(song_.MaxSongPosition - length);
    song_.PositionOfFirstNote = static_cast<int32_t>(song_.PositionOfFirstNote - length);
    for (int t = 0; t < std::min(tracks_, kMaxSourceTracks + 1); ++t) {
      int32_t& pos = song_.CountInArray[t].FirstNotePos;
      if (pos >= entryFrom_) pos = static_cast<int32_t>(pos - std::min(cuts, (pos - entryFrom_) / m_ + 1) * m_);
    }
    // Map entries after the cut measure move with the music. One inside it
    // moves to B, where the music that followed it now starts, so that music
    // keeps the tempo and meter it had.
    const auto moveMapEntry = [&](int32_t& position) {
      int64_t pos = position;
      int64_t left = cuts;
      if (pos >= windowEnd_) {
        const int64_t j = std::min(left, (pos - windowEnd_) / m_ + 1);
        pos -= j * m_;
        left -= j;
      }
      if (left > 0 && pos > boundary_) pos = boundary_;
      position = static_cast<int32_t>(pos);
    };
    for (TTempo& t : song_.MidiTempo) moveMapEntry(t.SongPosition);
    for (TTimeSign& s : song_.TimeSignature) moveMapEntry(s.SongPosition);
    // Events that fell below B take their final place.
    for (int t = 0; t < tracks_; ++t) {
      PtrMidiEvent& ev = cursor_[t];
      while (ev && Pending(ev) < boundary_) {
        ev->Position = static_cast<int32_t>(Pending(ev));
        ev = ev->NextEvent;
      }
    }
  }

  // Every event still pending, and the spare track's closing event, take the
  // shift of all cuts made.
  void Finish() {
    for (int t = 0; t < tracks_; ++t)
      for (PtrMidiEvent ev = cursor_[t]; ev; ev = ev->NextEvent) ev->Position = static_cast<int32_t>(Pending(ev));
    if (tracks_ < static_cast<int>(song_.MidiTrack.size()))
      for (PtrMidiEvent ev = song_.MidiTrack[tracks_].TrkFirstEvent; ev; ev = ev->NextEvent)
        if (ev->Position >= boundary_) ev->Position = static_cast<int32_t>(ev->Position - shift_);
    shift_ = 0;
  }

  TSongModel& song_;
  const int64_t m_, boundary_, windowEnd_, entryFrom_;
  const int tracks_;
  std::vector<PtrMidiEvent> cursor_;
  int64_t shift_ = 0;
};

}  // namespace

void RemoveCountIn(TSongModel& song, const TCountInFamily& family, const TCountInSwitches& switches) {
  const int drums = song.DrumsTrack;
  if (drums < 0 || drums >= std::min<int>(song.NumberOfSourceTracks, kMaxSourceTracks + 1) ||
      drums >= static_cast<int>(song.MidiTrack.size()) || song.TimeSignature.empty())
    return;
  const int q = song.MidiTimeBase;
  const int minDistance = (3 * q) / family.DistanceDivisor + 5;
  if (song.CountInCount < family.MinCount || song.CountInCount > family.MaxCount) return;
  if (song.CountInFirstPos == song.MaxSongPosition) return;
  if (song.CountInSecPos < song.MaxSongPosition && song.CountInSecPos - song.CountInFirstPos < minDistance)
    return;

  TMyTrack& track = song.MidiTrack[drums];
  const uint8_t key = song.CountInArray[drums].FirstNoteKey;
  // The count-in strokes before the first melodic note.
  int open = 0;
  PtrMidiEvent ev = track.TrkFirstEvent;
  while (ev && ev->Position < song.PositionOfFirstNote) {
    PtrMidiEvent next = ev->NextEvent;
    if (IsDrumNote(*ev)) {
      if (ev->Value[0] != key) break;
      open += ev->Command == kDrumNoteOn ? 1 : -1;
      UnlinkEvent(track, ev);
    }
    ev = next;
  }
  // One note-off of a stroke left sounding.
  if (open > 0)
    for (; ev && ev != track.TrkLastEvent; ev = ev->NextEvent)
      if (ev->Command == kDrumNoteOff && ev->DLength == 3 && ev->Value[0] == key) {
        UnlinkEvent(track, ev);
        break;
      }

  const TTimeSign& first = song.TimeSignature[0];
  const int denominator = first.Denominator ? first.Denominator : 4;
  const int32_t measure = static_cast<int32_t>((int64_t(q) * 4 * first.Numerator) / denominator);
  if (switches.RemoveCountInRadical) {
    const int64_t twoMeasures = (int64_t(q) * 8 * first.Numerator) / denominator;
    for (ev = track.TrkFirstEvent; ev && ev->Position < twoMeasures;) {
      PtrMidiEvent next = ev->NextEvent;
      if (IsDrumNote(*ev)) {
        if (ev->Value[0] != 37 && ev->Value[0] != 42) break;
        UnlinkEvent(track, ev);
      }
      ev = next;
    }
  }

  if (switches.HurryUpLoading || switches.QuickStart || !switches.RemoveCountInMeasure || measure <= 0)
    return;
  // The first measure is cut while that works, then the second.
  TMeasureCutter(song, measure, 1).Run();
  TMeasureCutter(song, measure, 2).Run();
}

void RemoveSongCountIn(TSongModel& song, const TCountInSwitches& switches) {
  song.DrumsTrack = FindDrumsTrack(song);
  RemoveDrumsTrackCountIn(song, switches);
}

void RemoveDrumsTrackCountIn(TSongModel& song, const TCountInSwitches& switches) {
  if (song.DrumsTrack < 0) return;
  const TCountInEntry& entry = song.CountInArray[song.DrumsTrack];
  song.PositionOfFirstNote = std::min(song.PositionOfFirstNote, entry.FirstNotePos);
  if (entry.TrackIndex == -1) return;
  if (!song.TimeSignature.empty())
    if (const TCountInFamily* family = CountInFamilyFor(song.TimeSignature[0].Numerator))
      RemoveCountIn(song, *family, switches);
  ReloadTempoTimeSign(song);
}

}  // namespace tvp::model
