// The Standard MIDI File decoder. Two passes over the same bytes: the first
// checks the structure and counts (tempo and meter events of the first track,
// the song's last tick, the prompter signature), the second builds the events.
#include "model/TVP_MidiDecoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

#include "model/TVP_TimeZones.h"
#include "model/TVP_XFChords.h"
#include "platform/text/TextFile.h"

namespace tvp::model {

// Turns the bytes of a song file into tracks of linked events plus tempo and meter tables. One
// templated chunk reader runs twice along the same parsing path: without Build it counts and
// measures, with Build it creates events from the song's pool. Between the runs the tables get
// their size and the tracks their opening events, so the counting run has to come first.
// Afterwards the tracks are closed, their channels noted and, if asked, the prompter's control
// events unlinked. A failed allocation leaves as EMidiError, like the format errors.
QString AllocationErrorText(bool germanLanguage) {
  return germanLanguage ? QStringLiteral("Speicherzuordnungsfehler: Bitte mehr Speicher!")
                        : QStringLiteral("Error allocating memory!");
}

namespace {

// Microseconds per quarter note, equal to 120 BPM; FillMapEntry puts it in place of a tempo of 0.
constexpr int32_t kDefaultTempoLongInt = 500000;
// Track 0 takes the meta events and tracks 1 to 16 the channels 0 to 15, which makes 17.
constexpr int kFormat0Tracks = 17;
// The same track that channel 9 gets in format 0, since channel messages go to track channel + 1.
constexpr int kFormat0SysexTrack = 10;
constexpr uint8_t kDrumChannel = 9;

// The signature of the prompter's controller track: 0x18, the maker word,
// " 2000" and 0x19 as successive values of one controller on one channel.
constexpr char kSignatureWord[] = "Velbrook 2000";
// The state is the number of values accepted so far: 0x18 gives 1 and the 13 characters of the
// word bring it to 14, where only 0x19 is still awaited.
constexpr int kSignatureLastState = 14;

// A small state machine that watches the controller events of one track chunk. ReadChunk resets it
// at the start of a chunk, so a signature cannot be put together from two tracks.
class TPrompterSignature {
 public:
  void Reset() { *this = TPrompterSignature(); }
  // Feeds one controller event; true when it completes the signature.
  bool Feed(int64_t tick, uint8_t status, uint8_t controller, uint8_t value) {
    if (done_) return false;
    const uint8_t channel = status & 0x0F;
    // Values after tick 299 do not advance the match.
    const bool counts = tick <= 299;
    const bool same = controller == controller_ && channel == channel_;
    if (state_ == 0) {
      if (counts && value == 0x18) Remember(controller, channel, 1);
    } else if (state_ == 1) {
      // While the first letter is awaited, another 0x18 starts the match again on its own
      // controller and channel.
      if (counts && same && value == static_cast<uint8_t>(kSignatureWord[0]))
        state_ = 2;
      else if (value == 0x18)
        Remember(controller, channel, 1);
    } else if (state_ < kSignatureLastState) {
      // From here on a value that does not fit is passed over and the state stays, so other
      // controllers may stand between the signature's values. In state 2 the expected character is
      // kSignatureWord[1].
      if (counts && same && value == static_cast<uint8_t>(kSignatureWord[state_ - 1])) ++state_;
    } else if (counts && same && value == 0x19) {
      done_ = true;
      return true;
    }
    return false;
  }
  uint8_t Controller() const { return controller_; }
  uint8_t Channel() const { return channel_; }

 private:
  // Binds the match to this controller and channel; later values must come from the same pair.
  void Remember(uint8_t controller, uint8_t channel, int state) {
    controller_ = controller;
    channel_ = channel;
    state_ = state;
  }
  int state_ = 0;
  uint8_t controller_ = 0;
  uint8_t channel_ = 0;
  bool done_ = false;
};

// XF chord roots: C flat, F flat, E sharp and B sharp become B, E, F and C.
uint8_t NormaliseXFRoot(uint8_t b) {
  // The high digit is the accidental (2 flat, 3 natural, 4 sharp) and the low digit the note,
  // counted from C = 1. So 0x21, C flat, becomes 0x37, B natural. Other bytes pass unchanged.
  switch (b) {
    case 0x21: return 0x37;
    case 0x24: return 0x33;
    case 0x43: return 0x34;
    case 0x47: return 0x31;
    default: return b;
  }
}

// A zero-filled array would read as channel 0 for every track, hence the explicit fill with -1 for
// "no channel message seen".
template <size_t N>
std::array<int8_t, N> NoChannels() {
  std::array<int8_t, N> a;
  a.fill(-1);
  return a;
}

// Good for a single Run: the event counters and channels_ are set up with the object and not reset
// later. It keeps references to song and settings and a pointer to the data, so these must outlive
// it.
class TDecoder {
 public:
  TDecoder(TSongModel& song, const uint8_t* data, size_t size, const TDecodeSettings& settings)
      : s_(song), data_(data), size_(size), german_(settings.GermanLanguage), settings_(settings) {}

  void Run() {
    ReadHeader();
    // The header takes 4 + 4 + 6 = 14 bytes; the second pass rewinds to the same place.
    pos_ = 14;
    for (int i = 0; i < chunks_; ++i) ReadChunk<false>(i);
    PrepareSecondPass();
    pos_ = 14;
    for (int i = 0; i < chunks_; ++i) ReadChunk<true>(i);
    // The position just behind the last chunk read; chunks beyond the track limit are not visited.
    s_.MidiDataPointer = static_cast<int32_t>(pos_);
    PostProcess();
  }

 private:
  // ---- Messages ----
  [[noreturn]] void Fail(const QString& de, const QString& en) { throw EMidiError(german_ ? de : en); }
  [[noreturn]] void FailE1() {
    Fail(QStringLiteral("Fehler in der MidiDatei!"), QStringLiteral("Error in midifile!"));
  }
  // Structural errors of the second pass all read as E1 (the first pass has
  // already reported them in detail).
  template <bool Build>
  [[noreturn]] void FailStructure(const QString& de, const QString& en) {
    if constexpr (Build) FailE1();
    Fail(de, en);
  }
  QString Num(int64_t v) const { return QString::number(v); }
  // A track chunk's number as the performer counts tracks: the first is 1.
  QString TrackNum(int chunk) const { return QString::number(chunk + 1); }
  // The file ends before the data it announces: a file cut short. The first
  // pass meets every such end, so the message names the track read.
  [[noreturn]] void FailCutShort() {
    // Inside the header there is no track number to report, so the general message is used.
    if (chunk_ < 0) FailE1();
    Fail(QStringLiteral("Fehler in der MidiDatei - Datei endet in Track ") + TrackNum(chunk_) + QStringLiteral("!"),
         QStringLiteral("Error in midifile - file ends inside track ") + TrackNum(chunk_) + QStringLiteral("!"));
  }

  // ---- Reading; every read is bounded by the file's end ----
  uint8_t Byte() {
    if (pos_ >= size_) FailCutShort();
    return data_[pos_++];
  }
  // A variable-length number of any number of bytes; saturates far above any
  // length or delta that can be valid.
  uint64_t VarLen() {
    // Seven bits per byte, high bit set on all but the last: 0x81 0x48 gives 1 * 128 + 72 = 200.
    // Once v reaches 2^40 further bytes are still consumed but no longer shifted in, so v cannot
    // overflow and the read position stays right.
    uint64_t v = 0;
    for (;;) {
      const uint8_t b = Byte();
      if (v < (uint64_t(1) << 40)) v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
  }
  uint32_t Word32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // Start of count bytes of data at the read position, which moves past them.
  size_t Skip(uint64_t count) {
    // Compared with the bytes left rather than as pos_ + count, which could wrap for a huge count.
    // The subtraction cannot wrap because pos_ never exceeds size_.
    if (count > size_ - pos_) FailCutShort();
    const size_t start = pos_;
    pos_ += static_cast<size_t>(count);
    return start;
  }

  void ReadHeader() {
    static const uint8_t kHeader[] = {'M', 'T', 'h', 'd'};
    pos_ = 0;
    // The position is tested before Byte, so a file shorter than four bytes gets the "not a midi
    // file" message and not the one for a cut-short file.
    for (uint8_t want : kHeader)
      if (pos_ >= size_ || Byte() != want)
        Fail(QStringLiteral("Fehler im MidiDateiHeader - 1: keine Mididatei!"),
             QStringLiteral("Error in midi file header - 1: not a midi file!"));
    // With 14 bytes assured, the remaining header reads cannot run into the file's end. A header
    // length other than 6 is refused, since the chunks are read from the fixed offset 14.
    if (size_ < 14 || Word32() != 6)
      Fail(QStringLiteral("Fehler im MidiDateiHeader - 2!"), QStringLiteral("Error in midi file header - 2!"));
    s_.MaxSongPosition = 0;
    // The format is a 16-bit number of which only the low byte is kept.
    Byte();
    s_.MidiFileFormat = Byte();
    format0_ = s_.MidiFileFormat == 0;
    const int declared = (Byte() << 8) | Byte();
    // Further chunks are ignored, which keeps chunk numbers within channels_ and the per-track
    // arrays.
    chunks_ = std::min(declared, kMaxSourceTracks);
    s_.NumberOfSourceTracks = chunks_;
    s_.MidiTimeBase = static_cast<uint16_t>((Byte() << 8) | Byte());
    if (s_.MidiTimeBase == 0)
      Fail(QStringLiteral("Fehler im MidiDateiHeader - Zeitbasis 0!"),
           QStringLiteral("Error in midi file header - time base 0!"));
    // Leaves room for one track behind the source tracks: index 17 in format 0, index chunks_
    // otherwise. PrepareSecondPass initialises that track and PostProcess closes it too.
    s_.MidiTrack.resize(format0_ ? kFormat0Tracks + 2 : static_cast<size_t>(chunks_) + 1);
    s_.MidiTempoElements = 0;
    s_.TimeSignElements = 0;
    s_.XF_ChordsArrElm = 0;
    s_.PromtelControllerTrack = -1;
    s_.XF_TrackNb = -1;
  }

  template <bool Build>
  [[noreturn]] void FailTrackHeader(int chunk) {
    if constexpr (Build)
      Fail(QStringLiteral("Fehler im TrackHeader - 1!"), QStringLiteral("Error in track header - 1!"));
    // The position given is one past the byte that did not match.
    Fail(QStringLiteral("Fehler im TrackHeader ") + TrackNum(chunk) + QStringLiteral(" bei ") + Num(pos_) +
             QStringLiteral("!"),
         QStringLiteral("Error in track header ") + TrackNum(chunk) + QStringLiteral(" at ") + Num(pos_) +
             QStringLiteral("!"));
  }

  // Both passes share this parser, so they step through the same events and the counts of the
  // first fit what the second stores. Each event is a delta, then a status or a running-status
  // data byte, then its data.
  template <bool Build>
  void ReadChunk(int chunk) {
    static const uint8_t kTrack[] = {'M', 'T', 'r', 'k'};
    chunk_ = chunk;
    if (pos_ >= size_)
      Fail(QStringLiteral("Fehler in der MidiDatei - Datei endet vor Track ") + TrackNum(chunk) + QStringLiteral("!"),
           QStringLiteral("Error in midifile - file ends before track ") + TrackNum(chunk) + QStringLiteral("!"));
    for (uint8_t want : kTrack) {
      if (Byte() != want) FailTrackHeader<Build>(chunk);
    }
    const uint32_t length = Word32();
    if (length > size_ - pos_) FailCutShort();
    const size_t end = pos_ + length;
    // Running status and time start anew in each chunk; 0 means that no channel status has been
    // read yet.
    uint8_t running = 0;
    int64_t tick = 0;
    signature_.Reset();
    while (pos_ < end) {
      // Capping the delta at kMaxTick + 1 keeps the sum far from overflow, while any larger delta
      // still ends in FailTooLong.
      tick += static_cast<int64_t>(std::min<uint64_t>(VarLen(), uint64_t(kMaxTick) + 1));
      if (tick > kMaxTick) FailTooLong();
      uint8_t status = Byte();
      bool extendsSong = true;  // every event but a meta event of type 0x2F or above
      if (status < 0xF0) {
        uint8_t d1;
        // A byte below 0x80 is already the first data byte of a message that reuses the last
        // status: after 90 3C 40, the bytes 3E 40 are another note-on for key 0x3E.
        if (status < 0x80) {
          if (running == 0)
            FailStructure<Build>(QStringLiteral("Fehler in der MidiDatei: \"PrevCommand < $80\"! ") +
                                     Num(status) + QStringLiteral("/") + Num(tick),
                                 QStringLiteral("Error in midifile: \"PrevCommand < $80\"!"));
          if (running >= 0xF0)
            FailStructure<Build>(QStringLiteral("Fehler in der MidiDatei - PrevCommand >= $F0!"),
                                 QStringLiteral("Error in midifile - PrevCommand >= $F0!"));
          d1 = status;
          status = running;
        } else {
          // Only channel messages set the running status; system-exclusive and meta events leave
          // it as it was.
          running = status;
          d1 = Byte();
        }
        const uint8_t kind = status & 0xF0;
        // Program change and channel pressure have one data byte; reading a second would swallow
        // the next delta.
        const uint8_t d2 = (kind == 0xC0 || kind == 0xD0) ? 0 : Byte();
        if constexpr (Build) {
          OnChannelMessage(chunk, static_cast<int32_t>(tick), status, d1, d2);
        } else if (kind == 0xB0 && signature_.Feed(tick, status, d1, d2)) {
          s_.PromtelControllerTrack = static_cast<int16_t>(chunk);
          promtelController_ = signature_.Controller();
          promtelChannel_ = signature_.Channel();
        }
      } else if (status == 0xF0 || status == 0xF7) {
        const uint64_t length = VarLen();
        // Skipped in both passes, so the length is checked before anything is built. Only a
        // non-empty 0xF0 message becomes an event; the data of 0xF7 is passed over.
        const size_t start = Skip(length);
        if constexpr (Build)
          if (status == 0xF0 && length > 0)
            OnSysex(chunk, static_cast<int32_t>(tick), data_ + start, static_cast<int>(length));
      } else if (status >= 0xF8 && status <= 0xFC) {
        // Real-time bytes carry no data.
      } else if (status >= 0xF1 && status <= 0xF6) {
        FailStructure<Build>(QStringLiteral("Fehler in der MidiDatei - Command is $F1 bis $F6!"),
                             QStringLiteral("Error in midifile - Command is $F1 to $F6!"));
      } else if (status == 0xFD || status == 0xFE) {
        FailStructure<Build>(QStringLiteral("Fehler in der MidiDatei - Command = $FE!"),
                             QStringLiteral("Error in midifile - Command = $FE!"));
      } else {  // 0xFF meta event
        const uint8_t type = Byte();
        // A tempo event (0x51) or end-of-track mark (0x2F) behind the last note therefore does not
        // lengthen the song, but a lyric (0x05) does.
        extendsSong = type < 0x2F;
        const uint64_t length = VarLen();
        if (type == 0x2F && length != 0)
          FailStructure<Build>(QStringLiteral("Fehler in der MidiDatei - Cmd $2F mit Länge <> 0!"),
                               QStringLiteral("Error in midifile - Cmd $2F with length <> 0!"));
        const size_t start = Skip(length);
        if constexpr (Build)
          OnMeta(chunk, static_cast<int32_t>(tick), type, data_ + start, static_cast<int>(length));
        else if (chunk == 0)
          CountMapEvent(type, data_ + start, length);
      }
      // Measured in the first pass only: the second relies on a fixed MaxSongPosition, which
      // PrepareSecondPass has by then moved past the last event.
      if constexpr (!Build)
        if (extendsSong) s_.MaxSongPosition = std::max<int32_t>(s_.MaxSongPosition, static_cast<int32_t>(tick));
    }
  }

  [[noreturn]] void FailTooLong() {
    Fail(QStringLiteral("Fehler in der MidiDatei - Song zu lang!"),
         QStringLiteral("Error in midifile - song too long!"));
  }

  // A tempo event of three data bytes, or a meter event of four with beats
  // and a denominator of 2 to the power 0..7. Other players play files with a
  // broken one, so it is dropped and the song loads.
  static bool UsableMapEvent(uint8_t type, const uint8_t* d, uint64_t length) {
    if (type == 0x51) return length >= 3;
    return type == 0x58 && length >= 4 && d[0] != 0 && d[1] < 8;
  }

  // First pass, first track: counts the usable tempo and meter events.
  void CountMapEvent(uint8_t type, const uint8_t* d, uint64_t length) {
    // OnMeta applies the same test before filling, so the number of entries stored matches this
    // count.
    if (!UsableMapEvent(type, d, length)) return;
    ++(type == 0x51 ? tempoEvents_ : meterEvents_);
  }

  // ---- Between the passes ----
  void PrepareSecondPass() {
    // At 480 ticks per quarter the limit is 24,000,000 ticks. The product needs 64 bits, since a
    // time base of 65535 would give over 3.2 billion.
    if (int64_t(s_.MaxSongPosition) > int64_t(kMaxSongQuarters) * s_.MidiTimeBase) FailTooLong();
    // Puts the song's end 10 ticks behind its last event. It must happen before the first-note
    // fields are set: no note can now lie on MaxSongPosition, so that value can stand for "no note
    // yet".
    s_.MaxSongPosition += 10;
    s_.CountInCount = 0;
    s_.CountInFirstPos = 0;
    s_.CountInSecPos = 0;
    countInKey_ = 0;
    lastTrack_ = format0_ ? kFormat0Tracks : chunks_;
    for (int t = 0; t <= lastTrack_; ++t) {
      TCountInEntry& entry = s_.CountInArray[t];
      entry.FirstNotePos = s_.MaxSongPosition;
      entry.FirstNoteKey = 0;
      entry.TrackIndex = -1;
      s_.FirstCtrl00[t] = s_.FirstCtrl32[t] = s_.FirstPatches[t] = nullptr;
      InitTrack(t);
    }
    // Room for the counted events, or for one if there are none, plus a spare entry: three tempo
    // events give 4 entries, none gives 2.
    s_.MidiTempoElements = std::max(tempoEvents_, 1) + 1;
    s_.TimeSignElements = std::max(meterEvents_, 1) + 1;
    s_.MidiTempo.assign(static_cast<size_t>(s_.MidiTempoElements), TTempo());
    s_.TimeSignature.assign(static_cast<size_t>(s_.TimeSignElements), TTimeSign());
    // Entries that are not filled later keep this position behind the song's end.
    for (TTempo& t : s_.MidiTempo) t.SongPosition = s_.MaxSongPosition + 1000;
    for (TTimeSign& m : s_.TimeSignature) m.SongPosition = s_.MaxSongPosition + 1000;
    s_.PositionOfFirstNote = s_.MaxSongPosition;
    s_.MidiTempoCounter = 0;
    s_.TimeSignCounter = 0;
    s_.WordBoxFormat = false;
  }

  PtrMidiEvent NewEvent(uint8_t command, int32_t length, uint8_t type, int8_t metaType, int32_t tick) {
    return s_.EventPool.NewEvent(command, length, type, metaType, tick);
  }

  // Clears a track and gives it its two opening events at tick 0, a text "Track n" counted from 1
  // and a 0x21 event, ahead of anything read from the file.
  void InitTrack(int t) {
    TMyTrack& track = s_.MidiTrack[t];
    track = TMyTrack();
    track.TrkDelay = settings_.Route1Delay;
    const QByteArray name = "Track " + QByteArray::number(t + 1);
    PtrMidiEvent text = NewEvent(0xFF, 0, 2, 0x01, 0);
    text->Meta = s_.EventPool.NewMeta(name.constData(), static_cast<int>(name.size()));
    // These values look like a volume controller's, but Command is 0xFF, so ReadVolumeValues,
    // which wants 0xB0 to 0xBF, passes the event over.
    text->Value[0] = 7;
    text->Value[1] = 100;
    text->ValueOrg = {7, 100};
    AppendEvent(track, text);
    AppendEvent(track, NewEvent(0xFF, 1, 2, 0x21, 0));
    track.TrkPlayEvent = track.TrkFirstEvent;
  }

  // ---- Second pass: building ----
  void OnChannelMessage(int chunk, int32_t tick, uint8_t status, uint8_t d1, uint8_t d2) {
    uint8_t command = status;
    const uint8_t channel = status & 0x0F;
    const uint8_t kind = status & 0xF0;
    // A note-on with velocity 0 means note-off: 93 3C 00 is stored as 83 3C with velocity 17. kind
    // keeps the old value, so later tests for notes must look at command.
    if (kind == 0x90 && d2 == 0) {
      command = 0x80 | channel;
      d2 = 17;
    }
    if (d1 > 127)
      Fail(QStringLiteral("Fehler im Midifile bei Position: ") + Num(pos_) + QStringLiteral("\rWert1 = ") +
               Num(d1) + QStringLiteral("\rEs dürfte nicht größer als 127 sein!"),
           QStringLiteral("Error in Midifile at position: ") + Num(pos_) + QStringLiteral("\rValue1 = ") +
               Num(d1) + QStringLiteral("\rshouldn't be greater than 127!"));
    // A second value out of range is repaired where a first one is refused: 200 becomes 64 in a
    // note-off and 127 elsewhere.
    if (d2 > 127) d2 = (command & 0xF0) == 0x80 ? 64 : 127;
    const int t = format0_ ? channel + 1 : chunk;
    // Runs from -1 (nothing yet) to the track's one channel and then to 16 once a second channel
    // turns up; 16 equals no real channel, so it stays.
    int8_t& trackChannel = channels_[t];
    if (trackChannel == -1)
      trackChannel = static_cast<int8_t>(channel);
    else if (trackChannel != channel)
      trackChannel = 16;
    const bool oneDataByte = kind == 0xC0 || kind == 0xD0;
    PtrMidiEvent ev = NewEvent(command, oneDataByte ? 2 : 3, 1, -1, tick);
    ev->Value[0] = d1;
    ev->Value[1] = d2;
    ev->ValueOrg = {d1, d2};
    AppendEvent(s_.MidiTrack[t], ev);

    // The first bank and program events of each track are kept as pointers for
    // TakeFirstBankAndProgram and are valid only as long as the song's events.
    if (kind == 0xB0 && d1 == 0 && !s_.FirstCtrl00[t]) s_.FirstCtrl00[t] = ev;
    if (kind == 0xB0 && d1 == 32 && !s_.FirstCtrl32[t]) s_.FirstCtrl32[t] = ev;
    if (kind == 0xC0 && !s_.FirstPatches[t]) s_.FirstPatches[t] = ev;
    if ((command & 0xF0) == 0x90) OnNoteOn(t, tick, channel, d1, d2);
  }

  // Finds each track's first note and gathers the count-in from repeated drum notes on one key. A
  // track whose FirstNotePos has left MaxSongPosition is settled and takes no further part.
  void OnNoteOn(int t, int32_t tick, uint8_t channel, uint8_t key, uint8_t velocity) {
    s_.MidiFileWithNotes = true;
    TCountInEntry& entry = s_.CountInArray[t];
    if (entry.FirstNotePos != s_.MaxSongPosition) return;
    if (channel == kDrumChannel) {
      // The first drum note of the song fixes the count-in key. Strokes on that key at ticks 0,
      // 480, 960 and 1440 end with a count of 4, a first position of 0 and a second of 480.
      if (s_.CountInCount == 0) {
        s_.CountInCount = 1;
        s_.CountInFirstPos = tick;
        countInKey_ = key;
      } else if (key != countInKey_) {
        entry.FirstNotePos = tick;
      } else if (s_.PositionOfFirstNote < tick) {
        entry.FirstNotePos = tick;
      } else {
        if (s_.CountInCount < 250) {
          ++s_.CountInCount;
          if (s_.CountInCount == 2) {
            // Two strokes at the same tick are one beat: the count falls back to 1 and the second
            // position waits for a later stroke.
            if (s_.CountInFirstPos < tick)
              s_.CountInSecPos = tick;
            else
              s_.CountInCount = 1;
          }
        }
        entry.FirstNoteKey = countInKey_;
        entry.TrackIndex = static_cast<int16_t>(t);
      }
      return;
    }
    // A very soft note at the start does not count as music: velocity 3 at tick 0 is passed over,
    // and velocity 80 at tick 480 then becomes the first note.
    if (tick < 10 && velocity < 5) return;
    s_.PositionOfFirstNote = std::min(s_.PositionOfFirstNote, tick);
    entry.FirstNotePos = tick;
    entry.FirstNoteKey = key;
    entry.TrackIndex = static_cast<int16_t>(t);
  }

  void CountXFChord(int t) {
    s_.XF_TrackNb = t;
    ++s_.XF_ChordsArrElm;
  }

  // Bytes 3 and 5 hold the chord's root and its bass note, so the data must be at least six bytes
  // long.
  void NormaliseXFChord(TMetaBytes& meta) {
    char* b = meta.data();
    b[3] = static_cast<char>(NormaliseXFRoot(static_cast<uint8_t>(b[3])));
    b[5] = static_cast<char>(NormaliseXFRoot(static_cast<uint8_t>(b[5])));
  }

  void OnSysex(int chunk, int32_t tick, const uint8_t* d, int length) {
    const int t = format0_ ? kFormat0SysexTrack : chunk;
    PtrMidiEvent ev = NewEvent(0xF0, length, 2, -1, tick);
    // Seen while building, so only texts read after this message are treated as line-box lyrics.
    if (length >= 5 && d[0] == 0x00 && d[1] == 0x20 && d[2] == 0x24 && d[3] == 0x00)
      s_.WordBoxFormat = settings_.WordBoxSearch;
    if (length == 8 && d[0] == 0x43 && d[1] == 0x7E && d[2] == 0x02) {
      // An XF chord sent as system exclusive becomes the XF chord meta event.
      ev->Command = 0xFF;
      ev->DLength = 7;
      ev->MType = 0x7F;
      // The first seven bytes are kept and the eighth, normally the closing 0xF7, is dropped. So
      // 43 7E 02 21 00 21 00 F7 becomes 43 7B 01 37 00 37 00.
      ev->Meta = s_.EventPool.NewMeta(d, 7);
      ev->Meta.data()[1] = 0x7B;
      ev->Meta.data()[2] = 0x01;
      NormaliseXFChord(ev->Meta);
      CountXFChord(t);
    } else {
      ev->Meta = s_.EventPool.NewMeta(d, length);
    }
    AppendEvent(s_.MidiTrack[t], ev);
  }

  // Tempo and meter go to the maps, and only from the first chunk; a few text-like types and 0x7F
  // become events and the rest are dropped. An end-of-track mark is among those, as PostProcess
  // appends its own.
  void OnMeta(int chunk, int32_t tick, uint8_t type, const uint8_t* d, int length) {
    if (type == 0x51 || type == 0x58) {
      if (chunk == 0 && UsableMapEvent(type, d, static_cast<uint64_t>(length))) FillMapEntry(type, tick, d);
      return;
    }
    if (type != 0x01 && type != 0x03 && type != 0x05 && type != 0x06 && type != 0x7F) return;
    // A sequencer-specific event does not extend the song: one after its end
    // would stand behind the end-of-track event, and is dropped.
    if (tick > s_.MaxSongPosition) return;
    const bool lineBox = s_.WordBoxFormat && (type == 0x01 || type == 0x05);
    // Empty events are dropped, except an empty text in line-box mode, which becomes a lone
    // carriage return and so a blank line.
    if (length == 0 && !(lineBox && type == 0x01)) return;
    const int t = format0_ ? 0 : chunk;
    TMyTrack& track = s_.MidiTrack[t];
    PtrMidiEvent ev = NewEvent(0xFF, length, 2, static_cast<int8_t>(type), tick);
    // A text that is just a carriage return already ends its line and gets no second one.
    if (lineBox && !(length == 1 && d[0] == '\r')) {
      // Line-box lyrics: every text and lyric ends its line.
      QByteArray bytes(reinterpret_cast<const char*>(d), length);
      bytes.append('\r');
      ev->Meta = s_.EventPool.NewMeta(bytes.constData(), static_cast<int>(bytes.size()));
      ev->DLength = length + 1;
    } else {
      ev->Meta = s_.EventPool.NewMeta(d, length);
    }
    if (length > 0) {
      // The first non-empty name or text of a track wins; later ones stay events only.
      if (type == 0x03 && track.TrkTrackName.isEmpty())
        track.TrkTrackName = tvp::text::DecodeWindows1252(QByteArray(reinterpret_cast<const char*>(d), length));
      if (type == 0x01 && track.TrkTrackText.isEmpty())
        track.TrkTrackText = tvp::text::DecodeWindows1252(QByteArray(reinterpret_cast<const char*>(d), length));
    }
    if (IsXFChordEvent(*ev)) {
      NormaliseXFChord(ev->Meta);
      CountXFChord(t);
    }
    AppendEvent(track, ev);
  }

  void FillMapEntry(uint8_t type, int32_t tick, const uint8_t* d) {
    if (type == 0x51) {
      if (s_.MidiTempoCounter >= s_.MidiTempoElements) return;
      TTempo& t = s_.MidiTempo[static_cast<size_t>(s_.MidiTempoCounter++)];
      // Three bytes, highest first: 07 A1 20 gives 500000.
      int32_t us = (d[0] << 16) | (d[1] << 8) | d[2];
      if (us == 0) us = kDefaultTempoLongInt;
      t.SongPosition = tick;
      t.TempoLongInt = us;
      t.Tempo = TempoToBpm(us);
      t.OriginalTempoLongint = us;
      t.OldTempoLongInt = us;
      return;
    }
    if (s_.TimeSignCounter >= s_.TimeSignElements) return;
    TTimeSign& m = s_.TimeSignature[static_cast<size_t>(s_.TimeSignCounter++)];
    m.Numerator = d[0];
    // The file stores the power of two, so 3 means eighths. UsableMapEvent has limited it to 7,
    // whose result, 128, still fits the byte.
    m.Denominator = static_cast<uint8_t>(1u << (d[1] % 32));
    m.TicksInMClick = d[2];
    m._32NotesInQNote = d[3];
    m.SongPosition = tick;
  }

  // ---- After the passes ----
  void PostProcess() {
    if (format0_) s_.NumberOfSourceTracks = kFormat0Tracks;
    const int n = s_.NumberOfSourceTracks;
    for (int t = 0; t <= n; ++t) AppendEvent(s_.MidiTrack[t], NewEvent(0xFF, 0, 2, 0x2F, s_.MaxSongPosition));
    // The conductor track's system-exclusive events move to track 1.
    if (!format0_ && n >= 1) MoveSysexEvents(s_.MidiTrack[0], s_.MidiTrack[1]);
    // The channels of each track's channel messages, as seen while building.
    for (int t = 0; t < n; ++t) s_.MidiTrack[t].TrkMidiChannel = channels_[t];
    s_.MidiTrack[n].TrkMidiChannel = 0;
    for (int t = 1; t < n; ++t) {
      TMyTrack& track = s_.MidiTrack[t];
      // Tracks without any channel message have no channel; those with system-exclusive data get
      // channel 0 and a name of their own.
      if (track.TrkMidiChannel != -1 || !HasSysex(track)) continue;
      track.TrkMidiChannel = 0;
      if (track.TrkPatchName.isEmpty()) {
        track.TrkPatchName = QStringLiteral("Sysexs");
        track.TrkTrackName = QStringLiteral("Sysexs");
      }
      track.TrkSysexs = true;
    }
    if (settings_.QuickStart) RemovePrompterEvents();
  }

  static bool HasSysex(const TMyTrack& track) {
    for (PtrMidiEvent ev = track.TrkFirstEvent; ev; ev = ev->NextEvent)
      if (ev->Command == 0xF0) return true;
    return false;
  }

  void RemoveEvent(TMyTrack& track, PtrMidiEvent ev) {
    UnlinkEvent(track, ev);
    // The counter is not lowered below 1.
    if (track.TrkEventCounter > 1) --track.TrkEventCounter;
  }

  // With quick start the prompter's controller track loses its signature
  // controllers and the trigger note at its start.
  void RemovePrompterEvents() {
    int track = s_.PromtelControllerTrack;
    // In format 0 the signature was found in chunk 0, but building moved its events to the
    // channel's track: channel 15 is on track 16.
    if (format0_ && track == 0) track = promtelChannel_ + 1;
    if (track < 0 || track >= s_.NumberOfSourceTracks) return;
    s_.PromtelControllerTrack = static_cast<int16_t>(track);
    TMyTrack& tr = s_.MidiTrack[track];
    const uint8_t noteOn = 0x90 | promtelChannel_;
    const uint8_t noteOff = 0x80 | promtelChannel_;
    // Finds the first event matching from ev on, up to and including the
    // first event after tick 100.
    const auto findEarly = [](PtrMidiEvent ev, auto match) -> PtrMidiEvent {
      for (; ev; ev = ev->NextEvent) {
        if (match(*ev)) return ev;
        if (ev->Position > 100) break;
      }
      return nullptr;
    };
    // The trigger note is key 36 with a velocity from 1 to 5.
    PtrMidiEvent on = findEarly(tr.TrkFirstEvent, [&](const TypMidiEvent& e) {
      return e.Command == noteOn && e.Value[0] == 36 && e.Value[1] > 0 && e.Value[1] < 6;
    });
    if (on) {
      // The note-off is looked up before the note-on is unlinked, as the search starts from the
      // note-on's link.
      PtrMidiEvent off = findEarly(on->NextEvent, [&](const TypMidiEvent& e) {
        return e.Value[0] == 36 && (e.Command == noteOff || (e.Command == noteOn && e.Value[1] == 0));
      });
      RemoveEvent(tr, on);
      if (off) RemoveEvent(tr, off);
    }
    const uint8_t controller = 0xB0 | promtelChannel_;
    // The next event is fetched before a removal can change the links. The loop covers the whole
    // track, so later values of this controller on this channel go too.
    for (PtrMidiEvent ev = tr.TrkFirstEvent; ev;) {
      PtrMidiEvent next = ev->NextEvent;
      if (ev->Command == controller && ev->Value[0] == promtelController_) RemoveEvent(tr, ev);
      ev = next;
    }
  }

  TSongModel& s_;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int chunk_ = -1;  // the track chunk being read, -1 in the header
  bool german_;
  const TDecodeSettings& settings_;
  bool format0_ = false;
  int chunks_ = 0;
  int lastTrack_ = 0;
  int tempoEvents_ = 0;
  int meterEvents_ = 0;
  uint8_t countInKey_ = 0;
  std::array<int8_t, kMaxSourceTracks + 1> channels_ = NoChannels<kMaxSourceTracks + 1>();
  TPrompterSignature signature_;
  uint8_t promtelController_ = 0;
  uint8_t promtelChannel_ = 0;
};

}  // namespace

// Clearing the track count and the note flag first means that a file refused at its signature
// leaves a song without tracks. EMidiError passes through unchanged.
void DecodeMidiData(TSongModel& song, const uint8_t* data, size_t size, const TDecodeSettings& settings) {
  FreeSongEvents(song);
  song.NumberOfSourceTracks = 0;
  song.MidiFileWithNotes = false;
  try {
    TDecoder(song, data, size, settings).Run();
  } catch (const std::bad_alloc&) {
    throw EMidiError(AllocationErrorText(settings.GermanLanguage));
  }
}

}  // namespace tvp::model
