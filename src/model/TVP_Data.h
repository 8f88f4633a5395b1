// The records of the loaded song and the main window's fields that hold it:
// events linked into tracks, the tempo and meter maps, the zone table, lyric and
// chord records, the count-in statistics, and the pool that owns the events.
//
// Threads: the user-interface thread builds and frees the song while the MIDI
// player is stopped. While a song plays, the player thread reads the chains and
// writes single fields (play cursor, patch number, volume, event times after a
// tempo change); those fields are TShared, so each read or write is one whole
// word. The zone table is published whole (TTimeZoneRef) and never changed in
// place. Arrays are resized only on the user-interface thread while stopped.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

// A field that one thread writes while another reads it: relaxed atomic loads
// and stores (no torn values, no ordering). Behaves like a plain T otherwise.
// A read-modify-write (x += 1) is two steps: only one thread may write.
template <class T>
class TShared {
 public:
  constexpr TShared(T v = T()) noexcept : v_(v) {}
  TShared(const TShared& o) noexcept : v_(o.load()) {}
  TShared& operator=(const TShared& o) noexcept {
    store(o.load());
    return *this;
  }
  TShared& operator=(T v) noexcept {
    store(v);
    return *this;
  }
  operator T() const noexcept { return load(); }
  T load() const noexcept { return v_.load(std::memory_order_relaxed); }
  void store(T v) noexcept { v_.store(v, std::memory_order_relaxed); }
  TShared& operator+=(T d) noexcept {
    store(static_cast<T>(load() + d));
    return *this;
  }
  TShared& operator-=(T d) noexcept {
    store(static_cast<T>(load() - d));
    return *this;
  }
  T operator->() const noexcept
    requires std::is_pointer_v<T>
  {
    return load();
  }

 private:
  std::atomic<T> v_;
};

// Dynamic array of bytes; MidiData holds a whole MIDI file while it is decoded.
using AByte = std::vector<uint8_t>;

// The exception of the MIDI file readers. The message is already in the
// user's language.
class EMidiError : public std::runtime_error {
 public:
  explicit EMidiError(const QString& message);
  const QString& Message() const { return message_; }

 private:
  QString message_;
};

// The data bytes of a meta or system-exclusive event, exactly as in the file.
// The bytes belong to the song's event pool and live as long as its events.
class TMetaBytes {
 public:
  int size() const {
    if (!p_) return 0;
    int32_t n;
    std::memcpy(&n, p_, sizeof n);
    return n;
  }
  bool isEmpty() const { return size() == 0; }
  const char* data() const { return p_ ? p_ + sizeof(int32_t) : ""; }
  char* data() { return p_ ? p_ + sizeof(int32_t) : nullptr; }
  char operator[](int i) const { return data()[i]; }
  uint8_t byte(int i) const { return static_cast<uint8_t>(data()[i]); }
  std::string_view view() const { return {data(), static_cast<size_t>(size())}; }
  QByteArray toByteArray() const { return QByteArray(data(), size()); }
  bool startsWith(std::string_view prefix) const {
    return view().substr(0, prefix.size()) == prefix;
  }
  bool operator==(std::string_view s) const { return view() == s; }

 private:
  friend class TEventPool;
  char* p_ = nullptr;  // int32 length, then the bytes
};

// One MIDI event of the song, linked to its neighbours in its track.
struct TypMidiEvent {
  TypMidiEvent* NextEvent = nullptr;  // nil only at the track's last event
  TypMidiEvent* PrevEvent = nullptr;  // nil only at the track's first event
  TMetaBytes Meta;                    // meta / system-exclusive data; empty otherwise
  int32_t DLength = 0;                // 3 or 2 for channel messages, else the file's length
  int32_t Position = 0;               // ticks from the song's start
  TShared<int32_t> TimePosition;      // ms from the song's start (set by ComputeEventTimes)
  int32_t TimePosOrg = 0;             // stays 0
  uint8_t Command = 0;                // status byte: 0x80..0xEF, 0xF0, 0xFF (0xF8 in the clock track)
  uint8_t DType = 0;                  // 1 channel message, 2 meta or system exclusive
  int8_t MType = 0;                   // meta type, -1 for every other event
  bool Muted = false;                 // never set: the player skips marked channel messages
  std::array<TShared<uint8_t>, 2> Value;  // data bytes as sent (transposition rewrites them)
  std::array<uint8_t, 2> ValueOrg{};      // data bytes as read from the file
};
using PtrMidiEvent = TypMidiEvent*;

static_assert(std::is_trivially_destructible_v<TypMidiEvent>, "the event pool never runs destructors");

// Owns every event of a song and the bytes of their Meta data. Events are
// handed out zero-filled; unlinking one from a chain leaves its memory here
// until the pool is cleared, which ends all of them at once. A cleared pool
// keeps a few blocks for the next song, so loading one song after another
// does not fault in fresh pages every time.
class TEventPool {
 public:
  TEventPool() = default;
  TEventPool(const TEventPool&) = delete;
  TEventPool& operator=(const TEventPool&) = delete;

  // A new zero-filled event. Throws std::bad_alloc when memory runs out.
  PtrMidiEvent NewEvent() {
    if (next_ == end_) NextBlock();
    ++events_;
    return new (next_++) TypMidiEvent();
  }
  // A new event with its kind and tick set, all else zero.
  PtrMidiEvent NewEvent(uint8_t command, int32_t length, uint8_t type, int8_t metaType, int32_t tick) {
    PtrMidiEvent ev = NewEvent();
    ev->Command = command;
    ev->DLength = length;
    ev->DType = type;
    ev->MType = metaType;
    ev->Position = tick;
    return ev;
  }
  // A copy of size bytes as event data.
  TMetaBytes NewMeta(const void* bytes, int size);
  // Ends every event and every data block.
  void Clear();
  size_t EventCount() const { return events_; }

 private:
  struct TBlock {
    std::unique_ptr<std::byte[]> memory;
    size_t events = 0;
  };
  void NextBlock();
  std::vector<TBlock> blocks_;
  size_t current_ = 0;  // blocks_[current_ - 1] is being filled
  TypMidiEvent* next_ = nullptr;
  TypMidiEvent* end_ = nullptr;
  std::vector<std::unique_ptr<char[]>> byteBlocks_;  // kByteBlock each
  std::vector<std::unique_ptr<char[]>> largeBytes_;  // one large data block each
  size_t byteBlock_ = 0;  // byteBlocks_[byteBlock_ - 1] is being filled
  char* bytePtr_ = nullptr;
  size_t byteLeft_ = 0;
  size_t events_ = 0;
};

// One track of the song. -1 in the signed 8-bit fields means "none" (the byte 255).
struct TMyTrack {
  bool TrkBass = false;
  int8_t TrkCtrl00 = -1;  // first bank-select MSB value
  int8_t TrkCtrl32 = -1;  // first bank-select LSB value
  TShared<int32_t> TrkDelay;  // ms added to the event times when played
  bool TrkDrums = false;
  int32_t TrkEventCounter = 0;  // events in the chain, opening and closing ones included
  PtrMidiEvent TrkFirstEvent = nullptr;
  PtrMidiEvent TrkLastEvent = nullptr;
  int32_t TrkLastVolPos = 0;
  PtrMidiEvent TrkLoopEnd = nullptr;
  PtrMidiEvent TrkLoopProgChange = nullptr;
  PtrMidiEvent TrkLoopVolume = nullptr;
  PtrMidiEvent TrkLoopStart = nullptr;
  int32_t TrkLoopNoteCnt = 0;
  int8_t TrkMidiChannel = -1;  // 0..15, 16 several channels, -1 none
  TShared<bool> TrkMute;
  bool TrkMutePrev = false;
  std::array<TShared<bool>, 10> TrkOutput;  // routes 1..9 at indices 1..9 (0 unused)
  QString TrkPatchName;
  TShared<int8_t> TrkPatchNumber = -1;
  TShared<PtrMidiEvent> TrkPlayEvent = nullptr;  // the next event to send
  bool TrkRouteToMotif = false;
  bool TrkSysexs = false;
  QString TrkTrackName;
  QString TrkTrackText;
  TShared<int8_t> TrkVolume = -1;
  int8_t TrkVolumeBackup = 0;
};

// One tempo change. Tempo and TempoLongInt change in place with the tempo offset.
struct TTempo {
  int32_t OldTempoLongInt = 0;
  int32_t OriginalTempoLongint = 0;  // µs per quarter as in the file
  int32_t SongPosition = 0;          // tick of the change
  TShared<uint16_t> Tempo;           // BPM in effect
  TShared<int32_t> TempoLongInt;     // µs per quarter in effect
};
using ATempo = std::vector<TTempo>;

// One time-signature change.
struct TTimeSign {
  uint8_t _32NotesInQNote = 0;
  uint8_t Denominator = 0;  // the note value itself (4 for x/4)
  uint8_t Numerator = 0;
  int32_t SongPosition = 0;
  uint8_t TicksInMClick = 0;
};
using ATimeSign = std::vector<TTimeSign>;

// One stretch of constant tempo and meter.
struct TTimeZone {
  uint16_t Measure = 0;  // measure (from 1) of the first tick
  uint8_t Beat = 0;      // beat (from 1) within that measure
  uint16_t Ticks = 0;    // ticks past that beat
  int32_t SongPosition = 0;
  uint8_t TS_Denominator = 0;
  uint8_t TS_Numerator = 0;
  uint16_t Tempo = 0;
  float TempoComp = 0;       // ms per tick
  int32_t TempoLongInt = 0;  // µs per quarter
  int32_t Time = 0;          // ms from the song's start to the first tick
  int32_t DisplayTimerPrep = 0;   // µs per beat of the meter
  int32_t DisplayTimeOffset = 0;  // ms between the first tick and the beat before it
};
using ATimeZone = std::vector<TTimeZone>;

// The zone table with what position texts need. SetTimeZones builds it whole
// and publishes it; readers keep the snapshot they loaded.
struct TTimeZones {
  ATimeZone TimeZone;        // the real zones, then two sentinels
  int TimeZoneElements = 0;  // the real zones plus the first sentinel
  uint16_t MidiTimeBase = 0;
  int MTB_Length = 1;  // digits of MidiTimeBase
  int MTC_Length = 8;  // length of a position text
  uint16_t MaxSongPositionMeasure = 0;
  // Set by SetTimeZones when starts / times never decrease, so lookups may
  // bisect; a table built by hand is searched zone by zone.
  bool OrderedTicks = false;
  bool OrderedTimes = false;
};
using PTimeZones = std::shared_ptr<const TTimeZones>;

// The published zone table: Get() never returns null (an empty table before
// the first SetTimeZones); Publish replaces the table as a whole.
class TTimeZoneRef {
 public:
  TTimeZoneRef();
  PTimeZones Get() const { return table_.load(std::memory_order_acquire); }
  void Publish(TTimeZones table);

 private:
  std::atomic<std::shared_ptr<const TTimeZones>> table_;
};

// One lyric syllable or text item.
struct THyphens {
  QString Text;
  int32_t TickPosition = 0;
  TShared<int32_t> TimePosition;  // re-timed by a tempo change while playing
  int32_t UVertLine = 0;
  bool XInsertBeatLyric = false;
};
using AHyphens = std::vector<THyphens>;

// One chord placed in the lyrics.
struct THyphenArr {
  QString Chord;
  uint8_t ChordType = 0;
  int32_t Offset = 0;
  int32_t SongPosition = 0;
  QString Text;
};

// One chord of the song's XF chord events.
struct TXF_Chords {
  uint8_t BassTone = 0;
  uint8_t BassValue = 0;
  uint8_t ChordTone = 0;
  uint8_t ChordValue = 0;
  QString ChordName;
  int32_t Position = 0;
};

struct TVolumesRec {
  PtrMidiEvent Event = nullptr;
  int32_t Length = 0;  // ms during which its value counts for the mean
};

struct TTrackVolumeRec {
  int32_t Elements = 0;
  int32_t MeanValue = 0;
  std::vector<TVolumesRec> Volumes;
};

// Count-in bookkeeping of one track index.
struct TCountInEntry {
  int32_t FirstNotePos = 0;   // tick of the first counted note-on (MaxSongPosition: none)
  int32_t FirstNoteTime = 0;  // the same in ms
  uint8_t FirstNoteKey = 0;
  int16_t TrackIndex = -1;    // the track once it has a counted note
};

// Index range of the per-track arrays: tracks 0..63 and the spare track 64.
constexpr int kMaxSourceTracks = 64;

// Fields of the main window that hold the loaded song. Tracks run
// 0..NumberOfSourceTracks; NumberOfSourceTracks is a spare track with only the
// opening and closing events. A format-0 song has 19 entries in MidiTrack, of
// which 0..17 are built (entry 18 has no chain).
struct TSongModel {
  TSongModel() = default;
  TSongModel(const TSongModel&) = delete;
  TSongModel& operator=(const TSongModel&) = delete;

  bool MidiFileLoaded = false;
  QString MidiFileName;
  int NumberOfSourceTracks = 0;
  int FirstNoteTimePos = 0;  // ms of the first note of the loaded MIDI song
  bool MP3FileLoaded = false;
  QString MP3FileName;
  bool PromtelDataLoaded = false;

  // The raw file while it is decoded, and the decoder's read index.
  AByte MidiData;
  int32_t MidiDataPointer = 0;
  uint8_t MidiFileFormat = 0;
  uint16_t MidiTimeBase = 0;  // ticks per quarter note

  // Owns every event of MidiTrack and MidiClockTrack.
  TEventPool EventPool;
  std::vector<TMyTrack> MidiTrack;
  TMyTrack MidiClockTrack;

  ATempo MidiTempo;
  int32_t MidiTempoCounter = 0;
  int32_t MidiTempoElements = 0;
  ATimeSign TimeSignature;
  int32_t TimeSignCounter = 0;
  int32_t TimeSignElements = 0;
  TTimeZoneRef TimeZone;  // the zone table and TimeZoneElements, published whole
  PTimeZones Zones() const { return TimeZone.Get(); }

  int32_t MaxSongPosition = 0;  // largest event tick + 10; the end-of-track events stand here
  int32_t PositionOfFirstNote = 0;
  bool MidiFileWithNotes = false;
  bool WordBoxFormat = false;  // line-box lyrics mode found by the decoder

  std::array<TCountInEntry, kMaxSourceTracks + 1> CountInArray{};
  int32_t CountInCount = 0;
  int32_t CountInFirstPos = 0;
  int32_t CountInSecPos = 0;
  int32_t DrumsTrack = -1;
  std::array<PtrMidiEvent, kMaxSourceTracks + 1> FirstCtrl00{};
  std::array<PtrMidiEvent, kMaxSourceTracks + 1> FirstCtrl32{};
  std::array<PtrMidiEvent, kMaxSourceTracks + 1> FirstPatches{};

  std::vector<uint16_t> BackupTempo;  // BPM of every tempo entry as loaded
  TShared<int32_t> CurrentTempo;      // BPM of the first tempo entry (tempo controls)
  TShared<int32_t> Tempo_Tag = 0;     // tempo offset in force, BPM (the player thread reads it)
  int32_t Tempo_Org = 0;              // tempo offset the loaded entry brought
  bool ShiftBeatLEDTimes = false;     // the clock track's markers still await their shift

  std::vector<TTrackVolumeRec> VolumesArray;
  AHyphens HyphenArray;
  int32_t HyphenArrayCounter = 0;
  int32_t HyphenArrayElements = 0;
  int32_t LyricsTrack = 0;
  std::vector<THyphenArr> ChordsArray;
  int32_t ChordsArrayElements = 0;
  int32_t ChordsOffset = 0;
  std::vector<TXF_Chords> XF_ChordsArray;
  int32_t XF_ChordsArrElm = 0;
  int32_t XF_TrackNb = -1;
  int16_t PromtelControllerTrack = -1;
};

// Chain operations that keep a track's first and last event and its counter.
// AppendEvent serves any track with those three fields (the editor's too).
template <class Track>
inline void AppendEvent(Track& track, PtrMidiEvent ev) {
  ev->PrevEvent = track.TrkLastEvent;
  ev->NextEvent = nullptr;
  if (track.TrkLastEvent)
    track.TrkLastEvent->NextEvent = ev;
  else
    track.TrkFirstEvent = ev;
  track.TrkLastEvent = ev;
  ++track.TrkEventCounter;
}
// Moves every system-exclusive event of from into to, each right after the
// last event of to at or before its own tick, and moves its count with it.
// Both chains rise in tick, so one forward cursor in to finds every place; to
// must begin with an event at tick 0. Serves the editor's tracks too.
template <class Track>
void MoveSysexEvents(Track& from, Track& to) {
  PtrMidiEvent at = to.TrkFirstEvent;
  for (PtrMidiEvent ev = from.TrkFirstEvent; ev;) {
    const PtrMidiEvent next = ev->NextEvent;
    if (ev->Command == 0xF0) {
      if (ev->PrevEvent) ev->PrevEvent->NextEvent = next; else from.TrkFirstEvent = next;
      if (next) next->PrevEvent = ev->PrevEvent; else from.TrkLastEvent = ev->PrevEvent;
      --from.TrkEventCounter;
      while (at->NextEvent && at->NextEvent->Position <= ev->Position) at = at->NextEvent;
      ev->PrevEvent = at;
      ev->NextEvent = at->NextEvent;
      if (at->NextEvent) at->NextEvent->PrevEvent = ev; else to.TrkLastEvent = ev;
      at->NextEvent = ev;
      ++to.TrkEventCounter;
      at = ev;
    }
    ev = next;
  }
}
// Unlinks ev (the counter is the caller's business).
void UnlinkEvent(TMyTrack& track, PtrMidiEvent ev);
// Links ev in right after at (the counter is the caller's business).
void LinkEventAfter(TMyTrack& track, PtrMidiEvent at, PtrMidiEvent ev);

// Frees every event of the song (tracks, clock track, pool), empties MidiTrack
// and clears every pointer into the freed events. The player must be stopped.
void FreeSongEvents(TSongModel& song);
