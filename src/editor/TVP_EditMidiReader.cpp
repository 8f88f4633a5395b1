// The editor's own MIDI file reader: track summaries for the routing grid,
// routing texts per channel, XF song information, the first track's tempo and
// meter lists, and the time zones that page positions are checked against.
#include <QStringList>
#include <algorithm>
#include <climits>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "model/TVP_MidiDecoder.h"
#include "platform/text/TextFile.h"

namespace {
// A header that announces more track chunks than this is cut to 64, and neither pass of
// ParseMidiFile reads the chunks behind them.
constexpr int kMaxChunks = 64;
// Track 0 takes the meta events and tracks 1 to 16 take one channel each, so channel nibble 0
// lands in track 1 and nibble 15 in track 16.
constexpr int kFormat0Tracks = 17;

QString Ansi(const QByteArray& bytes) { return tvp::text::DecodeWindows1252(bytes); }
}  // namespace

// Leaves by exception and does not return. ParseMidiFile_ReadVarLen relies on this, as it has no
// return value after its closing call.
void TEditForm::Fail(const QString& german, const QString& english) const {
  throw EMidiError(Main().GermanLanguage ? german : english);
}

// Checks the offset before each read, so a chunk length that reaches past the data ends in an
// exception here and not in a read beyond the buffer.
uint8_t TEditForm::ParseMidiFile_ReadByte() {
  if (SourceDataPointer < 0 || static_cast<size_t>(SourceDataPointer) >= SourceData.size())
    Fail(QStringLiteral("Fehler in der Mididatei: Datei endet zu früh!"),
         QStringLiteral("Error in midifile: file ends too early!"));
  return SourceData[static_cast<size_t>(SourceDataPointer++)];
}

// Collects seven bits per byte, highest group first, until a byte without the top bit ends the
// number. The bytes 0x81 0x48 give (1 << 7) | 0x48 = 200. A fifth byte that still has the top bit
// set makes the number invalid.
uint32_t TEditForm::ParseMidiFile_ReadVarLen() {
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    const uint8_t b = ParseMidiFile_ReadByte();
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return value;
  }
  Fail(QStringLiteral("Fehler in der Mididatei: ungültige Längenangabe!"),
       QStringLiteral("Error in midifile: invalid variable-length number!"));
}

// Works in two passes over SourceData, which the caller must have filled. Pass 1 only checks the
// events, counts what the lists need and finds the song end; pass 2 rewinds and builds the events.
// A fault throws at once and leaves the members half set, so OpenFile resets the track count in
// that case and sets MidiFileLoaded only after success.
void TEditForm::ParseMidiFile() {
  SourceDataPointer = 0;
  // 1. Header.
  const char* mthd = "MThd";
  for (int i = 0; i < 4; ++i)
    if (ParseMidiFile_ReadByte() != static_cast<uint8_t>(mthd[i]))
      Fail(QStringLiteral("Fehler im MidiDateiHeader - 1!"), QStringLiteral("Error in midi file header - 1!"));
  const uint8_t six[4] = {0, 0, 0, 6};
  for (uint8_t want : six)
    if (ParseMidiFile_ReadByte() != want)
      Fail(QStringLiteral("Fehler im MidiDateiHeader - 2!"), QStringLiteral("Error in midi file header - 2!"));
  MaxSongPosition = 0;
  // The high byte is read in a statement of its own because C++ does not fix the order in which
  // the two operands of | are evaluated. The bytes 0x01 0xE0 give 480.
  auto word = [this] {
    const int hi = ParseMidiFile_ReadByte();
    return (hi << 8) | ParseMidiFile_ReadByte();
  };
  MidifileFormat = word();
  NumberOfSourceTracks = std::min(word(), kMaxChunks);
  MidiTimeBase = static_cast<uint16_t>(word());
  // A time base of 0 leaves no beat length for the zones.
  if (MidiTimeBase == 0)
    Fail(QStringLiteral("Fehler im MidiDateiHeader - 2!"), QStringLiteral("Error in midi file header - 2!"));
  // Kept apart from NumberOfSourceTracks, which becomes 17 for format 0 at the end, whatever
  // number of chunks was read.
  const int chunks = NumberOfSourceTracks;
  MidiTrack.assign(static_cast<size_t>(MidifileFormat == 0 ? kFormat0Tracks : chunks), TMyTrack());
  // Pass 2 returns to this offset, the first byte behind the header.
  const int afterHeader = SourceDataPointer;

  int tempoEvents = 0, meterEvents = 0;
  // Reads "MTrk" and the length; returns the end offset of the chunk.
  auto chunkStart = [&](int n, bool firstPass) {
    // Taken before the tag is read, because the returned end counts from here: 8 bytes of tag and
    // length plus the data. A chunk at offset 14 with length 20 ends at 14 + 20 + 8 = 42.
    const int start = SourceDataPointer;
    const char* mtrk = "MTrk";
    for (int i = 0; i < 4; ++i) {
      if (ParseMidiFile_ReadByte() != static_cast<uint8_t>(mtrk[i])) {
        // The track as the performer counts: the first chunk is track 1.
        if (firstPass)
          Fail(QStringLiteral("Fehler im TrackHeader %1 bei %2!").arg(n + 1).arg(SourceDataPointer),
               QStringLiteral("Error in track header %1 at %2!").arg(n + 1).arg(SourceDataPointer));
        Fail(QStringLiteral("Fehler im TrackHeader - 1!"), QStringLiteral("Error in track header - 1!"));
      }
    }
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len = (len << 8) | ParseMidiFile_ReadByte();
    // Summed in 64 bits, so a length near the 32-bit limit cannot wrap to a small end offset. Such
    // a chunk runs into the end of the data and is refused there.
    return static_cast<int64_t>(start) + len + 8;
  };
  // The sum is formed in 64 bits and tested before the offset moves. Ending exactly at the size of
  // the data is allowed, since the last event of a file does so.
  auto skip = [this](uint32_t n) {
    if (static_cast<uint64_t>(SourceDataPointer) + n > SourceData.size())
      Fail(QStringLiteral("Fehler in der Mididatei: Datei endet zu früh!"),
           QStringLiteral("Error in midifile: file ends too early!"));
    SourceDataPointer += static_cast<int>(n);
  };

  // The running tick of a chunk after the next delta time; a song longer than
  // any tick a song may reach is refused.
  auto nextTick = [this](int tick) {
    // A delta can exceed the range of int, so the sum is formed in 64 bits and checked against
    // kMaxTick before it is narrowed.
    const int64_t next = int64_t{tick} + ParseMidiFile_ReadVarLen();
    if (next > tvp::model::kMaxTick)
      Fail(QStringLiteral("Fehler in der MidiDatei - Song zu lang!"), QStringLiteral("Error in midifile - song too long!"));
    return static_cast<int>(next);
  };

  // 2. Pass 1: validate, count the first chunk's tempo and meter events, find the song end.
  for (int n = 0; n < chunks; ++n) {
    const int64_t end = chunkStart(n, true);
    int tick = 0;
    // The running status: the last channel command, reused when an event begins with a data byte.
    // It starts at 0 in each chunk, so a chunk cannot begin with a data byte. System-exclusive and
    // meta events leave it unchanged, and pass 2 treats it the same way.
    uint8_t prev = 0;
    while (SourceDataPointer < end) {
      tick = nextTick(tick);
      bool extendsSong = true;  // every event but a meta event of type 0x2F or above
      uint8_t status = ParseMidiFile_ReadByte();
      if (status < 0x80) {
        if (prev < 0x80)
          Fail(QStringLiteral("Fehler in der MidiDatei: \"PrevCommand < $80\"!"),
               QStringLiteral("Error in midifile: \"PrevCommand < $80\"!"));
        if (prev >= 0xF0)
          Fail(QStringLiteral("Fehler in der MidiDatei - PrevCommand >= $F0!"),
               QStringLiteral("Error in midifile - PrevCommand >= $F0!"));
        // The byte just read was already the first data byte, so only the second is left. Commands
        // 0xC0 to 0xDF have a single data byte and need no further read.
        if (!(prev >= 0xC0 && prev <= 0xDF)) ParseMidiFile_ReadByte();
      } else if (status <= 0xEF) {
        prev = status;
        ParseMidiFile_ReadByte();
        if (!(status >= 0xC0 && status <= 0xDF)) ParseMidiFile_ReadByte();
      } else if (status == 0xF0 || status == 0xF7) {
        skip(ParseMidiFile_ReadVarLen());
      } else if (status <= 0xF6) {
        Fail(QStringLiteral("Fehler in der MidiDatei - Command is $F1 bis $F6!"),
             QStringLiteral("Error in midifile - Command is $F1 to $F6!"));
      } else if (status <= 0xFC) {
      } else if (status <= 0xFE) {
        Fail(QStringLiteral("Fehler in der MidiDatei - Command = $FE!"),
             QStringLiteral("Error in midifile - Command = $FE!"));
      } else {
        const uint8_t type = ParseMidiFile_ReadByte();
        const uint32_t len = ParseMidiFile_ReadVarLen();
        if (type == 0x2F && len != 0)
          Fail(QStringLiteral("Fehler in der MidiDatei - Cmd $2F mit Länge <> 0!"),
               QStringLiteral("Error in midifile - Cmd $2F with length <> 0!"));
        // Only the first chunk is counted, matching pass 2, which fills the lists from chunk 0
        // alone. The counts are upper bounds: pass 2 passes over a tempo event shorter than 3
        // bytes or a meter event shorter than 4, and the slot stays unset.
        if (n == 0 && type == 0x51) ++tempoEvents;
        if (n == 0 && type == 0x58) ++meterEvents;
        extendsSong = type < 0x2F;
        skip(len);
      }
      // A late end marker does not stretch the song. With the last note-off at tick 1920 and a
      // 0x2F event at 3840, the position stays 1920 and becomes 1930 after the addition below.
      if (extendsSong) MaxSongPosition = std::max(MaxSongPosition, tick);
    }
  }
  // 3. The song end.
  MaxSongPosition += 10;

  // 4. Preparation.
  pool_.Clear();
  // Every track gets this one-byte meta event at tick 0 ahead of its own events, including tracks
  // for which the file holds nothing.
  for (TMyTrack& t : MidiTrack) {
    t = TMyTrack();
    PtrMidiEvent first = pool_.NewEvent(0xFF, 1, 2, 0x21, 0);
    const char zero = 0;
    first->Meta = pool_.NewMeta(&zero, 1);
    AppendEvent(t, first);
  }
  XF_SongName.clear();
  XF_Interpret.clear();
  MetaRoutingArray.fill(QString());
  // One slot more than there are tempo events, and at least two: three events give 4 slots, none
  // gives 2. The spare slot stays unset in pass 2, and CompleteTempoAndMeter turns it into the
  // closing entry behind the song end.
  SourceTempoElements = std::max(tempoEvents, 1) + 1;
  TTempo unsetTempo;
  // -1 marks a slot that no event has filled; CompleteTempoAndMeter searches for this value.
  unsetTempo.SongPosition = -1;
  SourceTempo.assign(static_cast<size_t>(SourceTempoElements), unsetTempo);
  TimeSignElements = std::max(meterEvents, 1) + 1;
  TTimeSign unsetMeter;
  unsetMeter.SongPosition = -1;
  TimeSignature.assign(static_cast<size_t>(TimeSignElements), unsetMeter);
  SourceTempoCounter = 0;
  TimeSignCounter = 0;

  // 5. Pass 2: build.
  SourceDataPointer = afterHeader;
  auto badFile = [this] { Fail(QStringLiteral("Fehler in der MidiDatei!"), QStringLiteral("Error in midifile!")); };
  const int tracks = static_cast<int>(MidiTrack.size());
  for (int n = 0; n < chunks; ++n) {
    const int64_t end = chunkStart(n, false);
    // Format 0 splits by channel; its meta events stay in track 0 whatever the chunk.
    const int chunkTrack = MidifileFormat == 0 ? 0 : n;
    int tick = 0;
    uint8_t prev = 0;
    while (SourceDataPointer < end) {
      tick = nextTick(tick);
      uint8_t status = ParseMidiFile_ReadByte();
      // -1 means that the first data byte has still to be read. Under running status it has
      // already been taken from the stream as the status byte.
      int d1 = -1;
      if (status < 0x80) {
        if (prev < 0x80 || prev >= 0xF0) badFile();
        d1 = status;
        status = prev;
      }
      if (status >= 0x80 && status <= 0xEF) {
        prev = status;
        if (d1 < 0) d1 = ParseMidiFile_ReadByte();
        const uint8_t kind = status & 0xF0;
        const bool twoBytes = kind == 0xC0 || kind == 0xD0;
        int d2 = twoBytes ? 0 : ParseMidiFile_ReadByte();
        uint8_t command = status;
        // A note-on with velocity 0 means note-off and is stored as one, with 17 as its second
        // value: 90 3C 00 becomes 80 3C 11.
        if (kind == 0x90 && d2 == 0) {
          command = static_cast<uint8_t>(0x80 | (status & 0x0F));
          d2 = 17;
        }
        // A second value above 127 is replaced, by 64 for a note-off and by 127 otherwise, while a
        // first value above 127 refuses the file.
        if (d2 > 127) d2 = (command & 0xF0) == 0x80 ? 64 : 127;
        if (d1 > 127)
          Fail(QStringLiteral("Fehler im Midifile bei Position: %1\rWert1 = %2\rEs dürfte nicht größer als 127 sein!")
                   .arg(SourceDataPointer).arg(d1),
               QStringLiteral("Error in Midifile at position: %1\rValue1 = %2\rshouldn't be greater than 127!")
                   .arg(SourceDataPointer).arg(d1));
        // Format 0 sorts by channel, so status 0x93 goes to track 4. In the other formats an event
        // stays in the track of its chunk.
        const int target = MidifileFormat == 0 ? (status & 0x0F) + 1 : n;
        if (target >= tracks) continue;
        TMyTrack& t = MidiTrack[static_cast<size_t>(target)];
        PtrMidiEvent ev = pool_.NewEvent(command, twoBytes ? 2 : 3, 1, -1, tick);
        ev->Value[0] = static_cast<uint8_t>(d1);
        ev->Value[1] = static_cast<uint8_t>(d2);
        // Holds the same pair as Value, after the replacements above, and not the raw bytes of the
        // file.
        ev->ValueOrg = {static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)};
        AppendEvent(t, ev);
        // Only the first controller 0 and the first controller 32 of a track are kept. The value
        // is at most 127 here, so it fits the signed byte and cannot be mistaken for the -1 that
        // means none was seen.
        if (kind == 0xB0 && d1 == 0 && t.TrkCtrl00 == -1) t.TrkCtrl00 = static_cast<int8_t>(d2);
        if (kind == 0xB0 && d1 == 32 && t.TrkCtrl32 == -1) t.TrkCtrl32 = static_cast<int8_t>(d2);
        if (kind == 0xC0) {
          if (!t.TrkPatchEvent) t.TrkPatchEvent = ev;
          if (t.TrkPatchNumber == -1) t.TrkPatchNumber = static_cast<int8_t>(d1);
        }
        // Set by channel and stored system-exclusive events only. For files other than format 0,
        // FillRoutingGrid gives check boxes just to active tracks, so a track of pure texts has
        // none.
        t.Active = true;
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        const uint32_t len = ParseMidiFile_ReadVarLen();
        const int at = SourceDataPointer;
        skip(len);
        // A system-exclusive message carries no channel nibble. Format 0 puts it into track 10,
        // the one that also takes channel nibble 9.
        const int target = MidifileFormat == 0 ? 10 : n;
        // Data under 0xF7 and empty messages are read past but not stored.
        if (status == 0xF0 && len > 0 && target < tracks) {
          TMyTrack& t = MidiTrack[static_cast<size_t>(target)];
          PtrMidiEvent ev = pool_.NewEvent(0xF0, static_cast<int32_t>(len), 2, -1, tick);
          ev->Meta = pool_.NewMeta(SourceData.data() + at, static_cast<int>(len));
          AppendEvent(t, ev);
          t.Active = true;
        }
        continue;
      }
      if (status >= 0xF1 && status <= 0xF6) badFile();
      if (status >= 0xF8 && status <= 0xFC) continue;
      if (status == 0xFD || status == 0xFE) badFile();
      // 0xFF: a meta event.
      const uint8_t type = ParseMidiFile_ReadByte();
      const uint32_t len = ParseMidiFile_ReadVarLen();
      if (type == 0x2F && len != 0) badFile();
      const int at = SourceDataPointer;
      skip(len);
      const QByteArray bytes(reinterpret_cast<const char*>(SourceData.data() + at), static_cast<qsizetype>(len));
      if (chunkTrack >= tracks) continue;
      TMyTrack& t = MidiTrack[static_cast<size_t>(chunkTrack)];
      switch (type) {
        case 0x01:
        case 0x03:
        case 0x06: {
          PtrMidiEvent ev = pool_.NewEvent(0xFF, static_cast<int32_t>(len), 2, static_cast<int8_t>(type), tick);
          ev->Meta = pool_.NewMeta(bytes.constData(), static_cast<int>(len));
          AppendEvent(t, ev);
          const QString text = Ansi(bytes);
          if (type == 0x03 && t.TrkTrackName.isEmpty()) t.TrkTrackName = text;
          if (type == 0x01) {
            if (t.TrkTrackText.isEmpty()) t.TrkTrackText = text;
            if (XF_SongName.isEmpty() && text.startsWith(QLatin1String("XFln"))) {
              // Colons and line breaks both separate fields, and an empty field left by a closing
              // separator is dropped. "XFln:L1:Title:a:b:c:Singer" gives seven parts, with the
              // title at index 2 and the interpret at index 6. Any other number of parts, as from
              // a colon inside the title, leaves both members alone.
              QString lines = text;
              lines.replace(u':', u'\n');
              QStringList parts = lines.split(u'\n');
              if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
              if (parts.size() == 7) {
                XF_SongName = parts[2];
                XF_Interpret = parts[6];
              }
            }
          }
          break;
        }
        case 0x04: {
          // Routing texts: a channel number and the instrument a channel is meant for.
          QString text = Ansi(bytes);
          // "TV9_ch.3 Strings" is cut to "3 Strings" and stores "Strings" at index 2. A text
          // without one of these prefixes is parsed the same way, so a plain "3 Strings" counts
          // too.
          for (const char* p : {"TV4P_ch.", "TV5P_ch.", "TV6P_ch.", "TV7_ch.", "TV8_ch.", "TV9_ch."}) {
            if (text.startsWith(QLatin1String(p))) {
              text = text.mid(static_cast<qsizetype>(strlen(p)));
              break;
            }
          }
          const qsizetype blank = text.indexOf(u' ');
          if (blank < 0) break;
          bool ok = false;
          int channel = text.left(blank).toInt(&ok);
          // 255 lies outside 1 to 16, so a text that does not begin with a number is dropped by
          // the next test.
          if (!ok) channel = 255;
          if (channel >= 1 && channel <= 16) {
            QString name = text.mid(blank + 1);
            // ApplyMetaRouting compares names exactly, so the short name is stored in the long
            // form that a route may bear.
            if (name == QLatin1String("Ketron SD2")) name = QStringLiteral("Ketron SD2/SD4");
            MetaRoutingArray[static_cast<size_t>(channel - 1)] = name;
          }
          break;
        }
        case 0x51:
          if (n == 0 && len >= 3 && SourceTempoCounter < SourceTempoElements) {
            TTempo& e = SourceTempo[static_cast<size_t>(SourceTempoCounter++)];
            int32_t us = (static_cast<uint8_t>(bytes[0]) << 16) | (static_cast<uint8_t>(bytes[1]) << 8) |
                         static_cast<uint8_t>(bytes[2]);
            // Zero would divide by zero in the tempo below, so it is read as 500000 microseconds
            // per quarter note, which is 120 beats per minute.
            if (us == 0) us = 500000;
            e.SongPosition = tick;
            e.TempoLongInt = us;
            e.OriginalTempoLongint = us;
            e.OldTempoLongInt = us;
            e.Tempo = static_cast<uint16_t>(qRound(60000000.0 / us));
          }
          break;
        case 0x58:
          if (n == 0 && len >= 4 && TimeSignCounter < TimeSignElements) {
            TTimeSign& e = TimeSignature[static_cast<size_t>(TimeSignCounter++)];
            e.SongPosition = tick;
            e.Numerator = static_cast<uint8_t>(bytes[0]);
            const int power = static_cast<uint8_t>(bytes[1]);
            // The file holds the denominator as a power of two: 3 means 8. From 8 upwards the
            // result would not fit the byte and becomes 0, which the zone arithmetic counts as 4.
            e.Denominator = power < 8 ? static_cast<uint8_t>(1u << power) : 0;
            e.TicksInMClick = static_cast<uint8_t>(bytes[2]);
            e._32NotesInQNote = static_cast<uint8_t>(bytes[3]);
          }
          break;
        default:
          break;
      }
    }
  }

  // 10. Closing steps.
  if (MidifileFormat == 0) NumberOfSourceTracks = kFormat0Tracks;
  // Appended only after all chunks are read, so that it is the last event of each track; the
  // channel search below stops in front of it.
  for (TMyTrack& t : MidiTrack) AppendEvent(t, pool_.NewEvent(0xFF, 0, 2, 0x2F, MaxSongPosition));
  // The first track's system-exclusive events move into track 1.
  if (MidifileFormat != 0 && tracks >= 2) MoveSysexEvents(MidiTrack[0], MidiTrack[1]);
  // The first channel event sets the channel, and a different one later changes it to 9. A track
  // using nibbles 0 and 3 therefore ends with 9, the same value as a track wholly on nibble 9.
  // Meta and system-exclusive events do not count.
  for (int i = 0; i < tracks; ++i) {
    TMyTrack& t = MidiTrack[static_cast<size_t>(i)];
    for (PtrMidiEvent ev = t.TrkFirstEvent; ev && ev != t.TrkLastEvent; ev = ev->NextEvent) {
      if (ev->Command >= 0xF0) continue;
      const int8_t c = static_cast<int8_t>(ev->Command & 0x0F);
      if (t.TrkMidiChannel == -1)
        t.TrkMidiChannel = c;
      else if (t.TrkMidiChannel != c)
        t.TrkMidiChannel = 9;
    }
  }
  // Must run after the channel search and before the loop below. That loop gives channel 0 to
  // tracks holding only system-exclusive data, and they would then no longer be named as not
  // assigned.
  for (int i = 0; i < tracks; ++i) {
    TMyTrack& t = MidiTrack[static_cast<size_t>(i)];
    if (t.TrkPatchNumber >= 0)
      t.TrkPatchName = PatchName(0, i);
    else if (t.TrkMidiChannel == -1)
      t.TrkPatchName = Msg("nicht belegt", "not assigned");
    else
      t.TrkPatchName = Msg("kein Programmwechsel", "no program change");
  }
  for (int i = 1; i < tracks; ++i) {
    TMyTrack& t = MidiTrack[static_cast<size_t>(i)];
    if (t.TrkMidiChannel != -1) continue;
    for (PtrMidiEvent ev = t.TrkFirstEvent; ev; ev = ev->NextEvent) {
      if (ev->Command == 0xF0) {
        t.TrkMidiChannel = 0;
        t.TrkSysexs = true;
        break;
      }
    }
  }
}

// Fills the slots that pass 2 left at -1 and must run before BuildTimeZones, which takes the
// positions as ticks. With tempo events at 0 and 960 and a song end of 1930, the third slot
// becomes a copy of the second at tick 1931.
void TEditForm::CompleteTempoAndMeter() {
  for (size_t i = 0; i < SourceTempo.size(); ++i) {
    TTempo& e = SourceTempo[i];
    if (e.SongPosition != -1) continue;
    if (i == 0) {
      e.SongPosition = 0;
      e.TempoLongInt = 500000;
      e.OriginalTempoLongint = 500000;
      e.OldTempoLongInt = 500000;
      e.Tempo = 120;
    } else {
      // Copies the entry before it, which the ascending loop has already completed, so several
      // unset slots in a row all carry the last known tempo.
      e = SourceTempo[i - 1];
      e.SongPosition = MaxSongPosition + 1;
    }
  }
  for (size_t i = 0; i < TimeSignature.size(); ++i) {
    TTimeSign& e = TimeSignature[i];
    if (e.SongPosition != -1) continue;
    if (i == 0) {
      e = TTimeSign{8, 4, 4, 0, 24};
    } else {
      e = TimeSignature[i - 1];
      e.SongPosition = MaxSongPosition + 1;
    }
  }
}

namespace {
// A meter of 0 (or a denominator beyond the byte) counts as 4 in the zone arithmetic.
int Num(const TTimeZone& z) { return z.TS_Numerator ? z.TS_Numerator : 4; }
// Also keeps the beat length, 4 * mtb / Den(p), from dividing by zero.
int Den(const TTimeZone& z) { return z.TS_Denominator ? z.TS_Denominator : 4; }
}  // namespace

// Merges the tempo and meter lists into one ascending list of zones, each with the tempo and meter
// in force from its tick, and then works out where each zone starts in measures, beats and ticks.
// It needs a time base above 0 and the final MaxSongPosition.
void TEditForm::BuildTimeZones() {
  // 1. Both lists start at tick 0.
  if (SourceTempo.empty() || SourceTempo[0].SongPosition != 0) {
    // A first tempo event later than tick 0 leaves the ticks before it without a tempo; they get
    // 120 beats per minute.
    TTempo e;
    e.SongPosition = 0;
    e.TempoLongInt = 500000;
    e.OriginalTempoLongint = 500000;
    e.OldTempoLongInt = 500000;
    e.Tempo = 120;
    SourceTempo.insert(SourceTempo.begin(), e);
  }
  if (TimeSignature.empty() || TimeSignature[0].SongPosition != 0)
    TimeSignature.insert(TimeSignature.begin(), TTimeSign{8, 4, 4, 0, 24});
  SourceTempoElements = static_cast<int>(SourceTempo.size());
  TimeSignElements = static_cast<int>(TimeSignature.size());

  // 2., 3. Merge the two lists into zones.
  TimeZoneElements = SourceTempoElements + TimeSignElements;
  TTimeZone blank;
  blank.SongPosition = MaxSongPosition + 1;
  TimeZone.assign(static_cast<size_t>(TimeZoneElements), blank);
  auto setTempo = [this](TTimeZone& z, size_t t) {
    z.TempoLongInt = SourceTempo[t].TempoLongInt;
    z.Tempo = SourceTempo[t].Tempo;
    // Milliseconds per tick: 500000 microseconds at a time base of 480 give 500 / 480, about 1.04.
    z.TempoComp = static_cast<float>(z.TempoLongInt / 1000.0 / MidiTimeBase);
  };
  auto setMeter = [this](TTimeZone& z, size_t s) {
    z.TS_Numerator = TimeSignature[s].Numerator;
    z.TS_Denominator = TimeSignature[s].Denominator;
  };
  size_t t = 0, s = 0, z = 0;
  // A list that is used up reports the largest int, so the other one is always the earlier and
  // gets drained.
  auto tickOf = [](const auto& list, size_t i) { return i < list.size() ? list[i].SongPosition : INT_MAX; };
  while (z < TimeZone.size() && (t < SourceTempo.size() || s < TimeSignature.size())) {
    const int tt = tickOf(SourceTempo, t), st = tickOf(TimeSignature, s);
    TTimeZone& zone = TimeZone[z];
    // Changes of tempo and meter on the same tick share one zone. The merge then needs fewer zones
    // than TimeZoneElements, and the rest is filled further down.
    if (tt == st) {
      zone.SongPosition = tt;
      setTempo(zone, t++);
      setMeter(zone, s++);
    } else if (tt < st) {
      zone.SongPosition = tt;
      setTempo(zone, t++);
      // The cursor s already points to the next meter, so the one in force is at s - 1. The branch
      // below does the same for the tempo.
      setMeter(zone, s > 0 ? s - 1 : 0);
    } else {
      zone.SongPosition = st;
      setMeter(zone, s++);
      setTempo(zone, t > 0 ? t - 1 : 0);
    }
    ++z;
    // Stops when only entries behind the song end remain, so the closing entries form no zones
    // here.
    if (tickOf(SourceTempo, t) > MaxSongPosition && tickOf(TimeSignature, s) > MaxSongPosition) break;
  }
  // The index of the last merged zone, not the number of zones: two merged zones give 1.
  TimeZoneCounter = static_cast<int>(z) - 1;
  // The first pass of the merge always fills a zone, so z is at least 1 and l - 1 is valid. The
  // spare zones repeat the last tempo and meter behind the song end.
  for (size_t l = z; l < TimeZone.size(); ++l) {
    const TTimeZone& p = TimeZone[l - 1];
    TTimeZone& zone = TimeZone[l];
    zone.SongPosition = MaxSongPosition + 1;
    zone.TempoLongInt = p.TempoLongInt;
    zone.Tempo = p.Tempo;
    zone.TempoComp = p.TempoComp;
    zone.TS_Numerator = p.TS_Numerator;
    zone.TS_Denominator = p.TS_Denominator;
  }

  // 4. Each zone's start as measure, beat and tick.
  const int mtb = MidiTimeBase;
  // Adds d ticks to the start of zone p, using p's beat length and meter. At time base 480 in 4/4
  // from 1:1:0, d = 2000 is 4 beats and 80 ticks, which gives measure 2, beat 1, tick 80.
  auto advance = [mtb](const TTimeZone& p, int d, int ownDen, int& measure, int& beat, int& ticks, bool oneCarry) {
    const int num = Num(p);
    const int b = std::max(1, 4 * mtb / Den(p));
    d = std::max(d, 0);
    ticks = d % b + p.Ticks;
    beat = (d / b) % num + p.Beat;
    measure = (d / b) / num + p.Measure;
    // The remainder plus the start ticks of p can reach a quarter note: 100 + 400 = 500 becomes 20
    // ticks and a carry. The carry is two beats if the target zone counts in eighths, otherwise
    // one.
    while (ticks >= mtb) {
      beat += ownDen == 8 ? 2 : 1;
      ticks -= mtb;
      if (oneCarry) break;
    }
    // Beats run from 1 to num, so beat 4 of a 4/4 measure stays and beat 5 becomes beat 1 of the
    // next measure.
    while (beat > num) {
      ++measure;
      beat -= num;
      if (oneCarry) break;
    }
  };
  TimeZone[0].Measure = 1;
  TimeZone[0].Beat = 1;
  TimeZone[0].Ticks = 0;
  TimeZone[0].Time = 0;
  // Each start is built on the one before it, so the loop must run upwards from the fixed start
  // 1:1:0.
  for (size_t l = 1; l < TimeZone.size(); ++l) {
    const TTimeZone& p = TimeZone[l - 1];
    TTimeZone& zone = TimeZone[l];
    int measure, beat, ticks;
    advance(p, zone.SongPosition - p.SongPosition, zone.TS_Denominator, measure, beat, ticks, false);
    zone.Measure = static_cast<uint16_t>(measure);
    zone.Beat = static_cast<uint8_t>(beat);
    zone.Ticks = static_cast<uint16_t>(ticks);
  }

  // 5. Digits of the time base.
  MTB_Length = mtb >= 10000 ? 5 : mtb >= 1000 ? 4 : mtb >= 100 ? 3 : mtb >= 10 ? 2 : 1;

  // 6. The measure of the song end gives the length of a position text.
  size_t endZone = TimeZone.size() - 1;
  // Picks the first zone whose successor starts at or behind the song end, which is the zone the
  // end falls into. If there is none, the last zone is used.
  for (size_t i = 0; i + 1 < TimeZone.size(); ++i) {
    if (TimeZone[i + 1].SongPosition >= MaxSongPosition) {
      endZone = i;
      break;
    }
  }
  int measure, beat, ticks;
  const TTimeZone& ez = TimeZone[endZone];
  advance(ez, MaxSongPosition - ez.SongPosition, ez.TS_Denominator, measure, beat, ticks, true);
  // With a time base of 480, MTB_Length is 3 and the text has 10 characters, or 11 once the song
  // reaches measure 1000.
  MTC_Length = MTB_Length + (measure >= 1000 ? 8 : 7);
}

void TEditForm::FreeMidiData() {
  // The events belong to the pool, so each pointer to them is dropped before the pool is cleared.
  // The tracks themselves, the tempo and meter lists and the zones stay; NumberOfSourceTracks = 0
  // and MidiFileLoaded = false mark them as no longer valid.
  for (TMyTrack& t : MidiTrack) {
    t.TrkEventCounter = 0;
    t.TrkFirstEvent = nullptr;
    t.TrkLastEvent = nullptr;
    t.TrkPatchEvent = nullptr;
  }
  // The pool owns every event and its data; clearing it releases them all.
  pool_.Clear();
  LoadedFileName.clear();
  MidiFileLoaded = false;
  NumberOfSourceTracks = 0;
}
