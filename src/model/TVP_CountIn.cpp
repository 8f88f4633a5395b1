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

// The events around a boundary tick in one track, and the lyric run found there.
struct TBoundary {
  PtrMidiEvent before = nullptr;  // the event before the run (or before the boundary)
  PtrMidiEvent after = nullptr;   // the event after the run (or the first at or after it)
  PtrMidiEvent runFirst = nullptr;
  PtrMidiEvent runLast = nullptr;
  int runLength = 0;
};

TBoundary FindBoundary(const TMyTrack& track, int32_t boundary, int32_t windowEnd) {
  TBoundary b;
  PtrMidiEvent ev = track.TrkFirstEvent;
  while (ev && ev->Position < boundary) ev = ev->NextEvent;
  if (!ev) return b;
  if (IsLyric(ev) && ev->Position < windowEnd) {
    // A pick-up lyric run: the lyrics straddling the boundary move together.
    b.runFirst = b.runLast = ev;
    b.runLength = 1;
    while (IsLyric(b.runFirst->PrevEvent) && b.runFirst->PrevEvent->DLength > 0) {
      b.runFirst = b.runFirst->PrevEvent;
      ++b.runLength;
    }
    while (IsLyric(b.runLast->NextEvent) && b.runLast->NextEvent->Position < windowEnd) {
      b.runLast = b.runLast->NextEvent;
      ++b.runLength;
    }
    b.before = b.runFirst->PrevEvent;
    b.after = b.runLast->NextEvent;
  } else {
    b.before = ev->PrevEvent;
    b.after = ev;
  }
  return b;
}

// Moves a lyric run to end 4 ticks before the event after it, its events 4
// ticks apart, each linked in after the last event at or before its tick.
void MoveLyricRun(TMyTrack& track, const TBoundary& b) {
  const int32_t p = b.after->Position;
  std::vector<PtrMidiEvent> run;
  for (PtrMidiEvent ev = b.runFirst;; ev = ev->NextEvent) {
    run.push_back(ev);
    if (ev == b.runLast) break;
  }
  for (PtrMidiEvent ev : run) UnlinkEvent(track, ev);
  const int r = static_cast<int>(run.size());
  PtrMidiEvent at = track.TrkFirstEvent;
  for (int k = 0; k < r; ++k) {
    PtrMidiEvent ev = run[k];
    ev->Position = std::max<int32_t>(0, p - (r - k) * 4);
    while (at->NextEvent && at->NextEvent->Position <= ev->Position) at = at->NextEvent;
    LinkEventAfter(track, at, ev);
    at = ev;
  }
}

// Cuts measure `measureIndex` (1 or 2, counted from 0) out of the song when
// no track plays in it. Returns whether it did.
bool CutMeasure(TSongModel& song, int32_t m, int measureIndex) {
  const int32_t boundary = measureIndex * m;
  const int32_t windowEnd = boundary + m;
  if (song.PositionOfFirstNote <= boundary) return false;
  const int n = std::min<int>(song.NumberOfSourceTracks, static_cast<int>(song.MidiTrack.size()));
  int lyrics = 0;
  int runTrack = -1;
  TBoundary run;
  for (int t = 0; t < n; ++t) {
    const TBoundary b = FindBoundary(song.MidiTrack[t], boundary, windowEnd);
    if (!b.before || !b.after) return false;
    if (b.runLength > 0) {
      lyrics += b.runLength;
      runTrack = t;
      run = b;
    }
    if (int64_t(b.after->Position) - b.before->Position < int64_t(m) + 4 * int64_t(lyrics)) return false;
  }
  if (runTrack >= 0) MoveLyricRun(song.MidiTrack[runTrack], run);
  for (int t = 0; t < n; ++t)
    for (PtrMidiEvent ev = song.MidiTrack[t].TrkFirstEvent; ev; ev = ev->NextEvent)
      if (ev->Position >= boundary) ev->Position -= m;
  song.MaxSongPosition -= m;
  const int32_t entryFrom = measureIndex == 1 ? m : 3 * m;
  for (int t = 0; t < std::min(n, kMaxSourceTracks + 1); ++t)
    if (song.CountInArray[t].FirstNotePos >= entryFrom) song.CountInArray[t].FirstNotePos -= m;
  // Map entries after the cut measure move with the music. One inside it
  // moves to the boundary, where the music that followed it now starts, so
  // that music keeps the tempo and meter it had.
  const auto moveMapEntry = [&](int32_t& position) {
    if (position >= windowEnd)
      position -= m;
    else if (position > boundary)
      position = boundary;
  };
  for (TTempo& t : song.MidiTempo) moveMapEntry(t.SongPosition);
  for (TTimeSign& s : song.TimeSignature) moveMapEntry(s.SongPosition);
  song.PositionOfFirstNote -= m;
  return true;
}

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
  int cuts = 0;
  while (cuts < kMaxMeasureCuts && CutMeasure(song, measure, 1)) ++cuts;
  while (cuts < kMaxMeasureCuts && CutMeasure(song, measure, 2)) ++cuts;
}

void RemoveSongCountIn(TSongModel& song, const TCountInSwitches& switches) {
  song.DrumsTrack = FindDrumsTrack(song);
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
