// The Standard MIDI File decoder: malformed files and their messages, the
// chain shape, the two formats, running status, XF chords, track fields,
// first notes and count-in statistics, the prompter signature.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstring>

#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TimeZones.h"
#include "support/SmfWriter.h"
#include "support/SongFixtures.h"

using namespace tvp::test;
using tvp::model::DecodeMidiData;
using tvp::model::TDecodeSettings;

namespace {

// Runs the decoder alone, on a song the caller supplies. Tests that also read Zones() or the song
// length go through OpenSongBytes instead.
void Decode(TSongModel& song, const TBytes& bytes, TDecodeSettings settings = {}) {
  DecodeMidiData(song, bytes.data(), bytes.size(), settings);
}

// Turns the outcome of a decode into a string, so that the table below can compare it directly.
// Only EMidiError is caught; another exception type would escape and fail the test. A file that
// decodes yields the marker text, which equals none of the expected messages.
QString DecodeError(const TBytes& bytes, bool german) {
  TSongModel song;
  TDecodeSettings settings;
  settings.GermanLanguage = german;
  try {
    Decode(song, bytes, settings);
  } catch (const EMidiError& e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}

// A format-1 file of one track holding the given event bytes.
TBytes OneTrack(const TBytes& events, int division = 480) {
  // The header takes 14 bytes and the chunk's tag and length 8, so the first event byte lies at
  // file offset 22. The positions in the expected messages count from there.
  return Concat({Header(1, 1, division), Chunk(events)});
}

// Copies the characters without the terminating zero. strlen stops at the first zero byte, so
// binary data has to be given as a TBytes list instead.
TBytes Bytes(const char* text) { return TBytes(text, text + strlen(text)); }

// One refused file with the exact message expected in each language; name only labels a failing
// check.
struct TMalformed {
  const char* name;
  TBytes bytes;
  QString german;
  QString english;
};

}  // namespace

TEST(MidiDecoder, RefusesMalformedFilesWithTheirMessage) {
  const TBytes eot = {0x00, 0xFF, 0x2F, 0x00};
  const TBytes goodChunk = Chunk(eot);
  TBytes badTag = Concat({Header(1, 2, 480), goodChunk, Chunk(eot, "MTrX")});
  // The good chunk is 8 bytes of tag and length plus 4 of events, so the second chunk starts at 26
  // and the position after its tag is 30.
  const int badTagPos = 14 + static_cast<int>(goodChunk.size()) + 4;  // just after the 'X'
  TBytes truncatedChunk = OneTrack(eot);
  // Bytes 18 to 21 are the chunk's big-endian length, after the 14-byte header and the 4-byte tag.
  // Changing the lowest one is enough to make the length exceed the data.
  truncatedChunk[21] = 0x40;  // declares 64 bytes, holds 4
  const TBytes missingChunk = Concat({Header(1, 2, 480), goodChunk});
  // A value of 32 set bits needs five groups of seven bits, one more than the four a
  // variable-length number may have in a MIDI file.
  const TBytes overlongDelta = Concat({VarLen(0xFFFFFFFFull, 10), {0x90, 60, 100}, eot});

  // A file that ends before its data: the track read at the end, counted from 1.
  const QString cutDe = QStringLiteral("Fehler in der MidiDatei - Datei endet in Track 1!");
  const QString cutEn = QStringLiteral("Error in midifile - file ends inside track 1!");
  const QString notMidiDe = QStringLiteral("Fehler im MidiDateiHeader - 1: keine Mididatei!");
  const QString notMidiEn = QStringLiteral("Error in midi file header - 1: not a midi file!");
  const QString tooLongDe = QStringLiteral("Fehler in der MidiDatei - Song zu lang!");
  const QString tooLongEn = QStringLiteral("Error in midifile - song too long!");
  // Worked numbers: in the case with the data byte above 127, the second note-on has its status at
  // offset 27 and its data at 28 and 29, so the reported position 30 is the one after the whole
  // event, and 133 is 0x85. In the case without running status, 60 is the data byte 0x3C and 96
  // the delta 0x60; only the German text carries them. The overlong note starts after 50,001
  // quarter notes, 24,000,480 ticks at time base 480.
  const std::vector<TMalformed> cases = {
      {"too short", Bytes("MTh"), notMidiDe, notMidiEn},
      {"no header tag", Concat({Bytes("MThX"), TBytes(20, 0)}), notMidiDe, notMidiEn},
      {"header length 7", Concat({Header(1, 1, 480, 7), goodChunk}), "Fehler im MidiDateiHeader - 2!",
       "Error in midi file header - 2!"},
      {"header cut short", TBytes{'M', 'T', 'h', 'd', 0, 0, 0, 6}, "Fehler im MidiDateiHeader - 2!",
       "Error in midi file header - 2!"},
      {"bad header of the second track", badTag, QStringLiteral("Fehler im TrackHeader 2 bei %1!").arg(badTagPos),
       QStringLiteral("Error in track header 2 at %1!").arg(badTagPos)},
      {"declared second track missing", missingChunk, QStringLiteral("Fehler in der MidiDatei - Datei endet vor Track 2!"),
       QStringLiteral("Error in midifile - file ends before track 2!")},
      {"second track's tag cut", Concat({missingChunk, Bytes("MT")}),
       QStringLiteral("Fehler in der MidiDatei - Datei endet in Track 2!"),
       QStringLiteral("Error in midifile - file ends inside track 2!")},
      {"status F1", OneTrack({0x00, 0xF1, 0x00}), "Fehler in der MidiDatei - Command is $F1 bis $F6!",
       "Error in midifile - Command is $F1 to $F6!"},
      {"status F6", OneTrack({0x00, 0xF6}), "Fehler in der MidiDatei - Command is $F1 bis $F6!",
       "Error in midifile - Command is $F1 to $F6!"},
      {"status FE", OneTrack({0x00, 0xFE}), "Fehler in der MidiDatei - Command = $FE!",
       "Error in midifile - Command = $FE!"},
      {"status FD", OneTrack({0x00, 0xFD}), "Fehler in der MidiDatei - Command = $FE!",
       "Error in midifile - Command = $FE!"},
      {"end of track with length 1", OneTrack({0x00, 0xFF, 0x2F, 0x01, 0x00}),
       QStringLiteral("Fehler in der MidiDatei - Cmd $2F mit Länge <> 0!"),
       "Error in midifile - Cmd $2F with length <> 0!"},
      {"data byte without running status", OneTrack({0x60, 0x3C, 0x40}),
       QStringLiteral("Fehler in der MidiDatei: \"PrevCommand < $80\"! 60/96"),
       "Error in midifile: \"PrevCommand < $80\"!"},
      {"data byte above 127", OneTrack({0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x85, 0x40}),
       QStringLiteral("Fehler im Midifile bei Position: 30\rWert1 = 133\rEs dürfte nicht größer als 127 sein!"),
       "Error in Midifile at position: 30\rValue1 = 133\rshouldn't be greater than 127!"},
      {"truncated chunk", truncatedChunk, cutDe, cutEn},
      {"event cut at the end of the file", Concat({Header(1, 1, 480), TBytes{'M', 'T', 'r', 'k', 0, 0, 0, 2, 0x00, 0x90}}),
       cutDe, cutEn},
      {"meta length past the end", OneTrack({0x00, 0xFF, 0x01, 0x7F, 'a'}), cutDe, cutEn},
      {"var-len running to the end", OneTrack({0x80, 0x80, 0x80}), cutDe, cutEn},
      {"overlong var-len delta", OneTrack(overlongDelta), tooLongDe, tooLongEn},
      {"note beyond the longest song", OneTrack(Concat({VarLen(50001 * 480), {0x90, 60, 100}, eot})), tooLongDe,
       tooLongEn},
      {"division 0", OneTrack(eot, 0), "Fehler im MidiDateiHeader - Zeitbasis 0!",
       "Error in midi file header - time base 0!"},
  };
  // Each file is decoded twice, into a new song each time, so the language is the only difference
  // between the two checks.
  for (const TMalformed& c : cases) {
    EXPECT_EQ(DecodeError(c.bytes, true), c.german) << c.name;
    EXPECT_EQ(DecodeError(c.bytes, false), c.english) << c.name;
  }
}

TEST(MidiDecoder, OnlyEventsThatExtendTheSongDecideItsLength) {
  // A note from 0 to 96 at time base 96, then one late event of each kind
  // that must not make the song longer (106 ticks, 552 ms at 120 BPM).
  const TBytes note = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40};
  // The late bytes begin with their own delta time, which counts from the note-off at tick 96.
  struct TCase {
    const char* name;
    TBytes late;
  };
  // The bytes 0xA6 0x28 encode 38 * 128 + 40 = 4,904 ticks, which added to 96 gives 5,000. The
  // chord follows at 96 + 4,800 = 4,896.
  const TCase cases[] = {
      {"meta type 0x90 at tick 5,000", {0xA6, 0x28, 0xFF, 0x90, 0x00}},
      {"meta type 0xFF with data", {0xA6, 0x28, 0xFF, 0xFF, 0x01, 0x00}},
      {"sequencer-specific at tick 2,000,000,000",
       Concat({VarLen(2000000000u - 96u), {0xFF, 0x7F, 0x03, 0x43, 0x7B, 0x01}})},
      {"XF chord after the last note", Concat({VarLen(4800), {0xFF, 0x7F, 0x07, 0x43, 0x7B, 0x01, 0x31, 0x00, 0x7F, 0x00}})},
  };
  for (const TCase& c : cases) {
    TSongModel song;
    // The end-of-track event has delta 0 and so lies at the late event's tick; it must not
    // lengthen the song either.
    const int length = OpenSongBytes(song, OneTrack(Concat({note, c.late, {0x00, 0xFF, 0x2F, 0x00}}), 96));
    // The song ends 10 ticks after the last event that counts, 96 + 10. At 500 ms for 96 ticks,
    // 106 ticks are 552.08 ms, hence the 552 below.
    EXPECT_EQ(song.MaxSongPosition, 106) << c.name;
    EXPECT_EQ(length, 552) << c.name;
    // A chord beyond the end of the song is not counted, although its bytes are well formed.
    EXPECT_EQ(song.XF_ChordsArrElm, 0) << c.name;
    // The upper bound is inclusive because a spare track follows the source tracks, and its chain
    // must be closed in the same way.
    for (int t = 0; t <= song.NumberOfSourceTracks; ++t) {
      const auto chain = ChainOf(song.MidiTrack[t]);
      EXPECT_EQ(chain.back()->MType, 0x2F) << c.name;
      // Besides not lengthening the song, a late event may not stay in a chain behind the closing
      // event.
      for (PtrMidiEvent ev : chain) EXPECT_LE(ev->Position, song.MaxSongPosition) << c.name;
    }
  }
}

TEST(MidiDecoder, DropsABrokenTempoOrMeterAndLoadsTheSong) {
  const TBytes note = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40};  // 0 to 480
  struct TCase {
    const char* name;
    TBytes events;
    int tempo;      // BPM of the first zone
    int numerator;  // of the first zone
  };
  // The meter's second byte is an exponent of two: 2 means quarters, while 8 would mean 256ths.
  // Tempo bytes are microseconds per quarter: 0x07A120 is 500,000 or 120 BPM, 0x0927C0 is 600,000
  // or 100 BPM. In the case with good events after the broken ones, that tempo equals the default,
  // so the numerator 3 is what shows that reading went on.
  const TCase cases[] = {
      {"meter numerator 0", {0x00, 0xFF, 0x58, 0x04, 0, 2, 24, 8}, 120, 4},
      {"meter denominator byte 8", {0x00, 0xFF, 0x58, 0x04, 4, 8, 24, 8}, 120, 4},
      {"meter of three bytes", {0x00, 0xFF, 0x58, 0x03, 3, 2, 24}, 120, 4},
      {"tempo of two bytes", {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, 120, 4},
      {"a good meter and tempo after the broken ones",
       {0x00, 0xFF, 0x58, 0x04, 0, 2, 24, 8, 0x00, 0xFF, 0x51, 0x01, 0x07, 0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
       120, 3},
      {"a good tempo of 100 BPM", {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, 100, 4},
  };
  for (const TCase& c : cases) {
    TSongModel song;
    // The chunk has no end-of-track event of its own, and the song must still load. Zones are
    // checked below, so the song is opened in full rather than only decoded.
    ASSERT_NO_THROW(OpenSongBytes(song, OneTrack(Concat({c.events, note}))) ) << c.name;
    const TTimeZones& zones = *song.Zones();
    EXPECT_EQ(zones.TimeZone[0].Tempo, c.tempo) << c.name;
    EXPECT_EQ(zones.TimeZone[0].TS_Numerator, c.numerator) << c.name;
    EXPECT_EQ(zones.TimeZone[0].TS_Denominator, 4) << c.name;
    // The count is the same for broken and good events: a dropped event leaves no extra zone
    // behind.
    EXPECT_EQ(zones.TimeZoneElements, 2) << c.name;
    // The note-off at tick 480 plus 10 ticks.
    EXPECT_EQ(song.MaxSongPosition, 490) << c.name;
  }
}

TEST(MidiDecoder, BuildsChainsOfTheFixedShape) {
  TSmfFile file(1, 480);
  file.AddTrack().Text(0, 0x03, "Conductor").Tempo(0, 500000);
  // The empty track name comes before the real one to show that it neither takes up an event nor
  // the track's name.
  file.AddTrack()
      .Text(0, 0x03, "")
      .Text(0, 0x03, "Piano")
      .Program(0, 2, 5)
      .NoteOn(100, 2, 60, 90)
      .NoteOn(200, 2, 60, 0)
      .Raw(300, {0x92, 62, 0xC8});  // second data byte above 127
  TSongModel song;
  Decode(song, file.Bytes());

  ASSERT_EQ(song.NumberOfSourceTracks, 2);
  // Two source tracks and the spare one, which the loop below checks along with them.
  ASSERT_EQ(song.MidiTrack.size(), 3u);
  // The last event lies at tick 300, and the song ends 10 ticks later.
  EXPECT_EQ(song.MaxSongPosition, 310);
  for (int t = 0; t <= 2; ++t) {
    const auto chain = ChainOf(song.MidiTrack[t]);
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0]->MType, 0x01);
    // The text counts tracks from 1, while MidiTrack is indexed from 0.
    EXPECT_EQ(chain[0]->Meta, "Track " + std::to_string(t + 1));
    EXPECT_EQ(chain[0]->DLength, 0);
    EXPECT_EQ(chain[0]->Value[0], 7);
    EXPECT_EQ(chain[0]->ValueOrg[1], 100);
    EXPECT_EQ(chain[1]->MType, 0x21);
    EXPECT_EQ(chain[1]->DLength, 1);
    EXPECT_EQ(chain.back()->MType, 0x2F);
    // The closing event is placed at the end of the song, not at the tick where this track's own
    // data stops; tracks of different length therefore end together.
    EXPECT_EQ(chain.back()->Position, song.MaxSongPosition);
    EXPECT_EQ(song.MidiTrack[t].TrkLastEvent, chain.back());
    EXPECT_EQ(song.MidiTrack[t].TrkPlayEvent, chain.front());
    // The counter includes the opening and closing events, so code that adds or removes an event
    // has to adjust it.
    EXPECT_EQ(song.MidiTrack[t].TrkEventCounter, static_cast<int>(chain.size()));
    // Checks the backward links against the forward order that ChainOf returned.
    for (size_t i = 1; i < chain.size(); ++i) EXPECT_EQ(chain[i]->PrevEvent, chain[i - 1]);
    for (PtrMidiEvent ev : chain) {
      EXPECT_EQ(ev->TimePosOrg, 0);
      EXPECT_FALSE(ev->Muted);
    }
  }
  // The spare track holds only the opening and closing events.
  EXPECT_EQ(song.MidiTrack[2].TrkEventCounter, 3);
  EXPECT_EQ(song.MidiTrack[2].TrkMidiChannel, 0);

  const auto piano = ChainOf(song.MidiTrack[1]);
  // Opening events, the track name (the empty one is not stored), program,
  // note-on, note-off from velocity 0, the clamped note-on, closing event.
  ASSERT_EQ(piano.size(), 8u);
  EXPECT_EQ(piano[2]->Meta, "Piano");
  EXPECT_EQ(song.MidiTrack[1].TrkTrackName, QStringLiteral("Piano"));
  // The status byte keeps the channel in its low four bits: 0xC0 for a program change plus channel
  // 2.
  EXPECT_EQ(piano[3]->Command, 0xC2);
  // DLength counts the status byte, so a program change with one data byte has 2 and a note-on has
  // 3. The unused second value is 0.
  EXPECT_EQ(piano[3]->DLength, 2);
  EXPECT_EQ(piano[3]->Value[1], 0);
  EXPECT_EQ(piano[4]->Command, 0x92);
  EXPECT_EQ(piano[4]->DLength, 3);
  EXPECT_EQ(piano[4]->DType, 1);
  // Channel events carry -1 here, which keeps them apart from meta events, whose MType is the type
  // byte of the file.
  EXPECT_EQ(piano[4]->MType, -1);
  EXPECT_EQ(piano[5]->Command, 0x82);
  EXPECT_EQ(piano[5]->Value[0], 60);
  // The file holds velocity 0 for this event. The decoder turns it into a note-off and supplies 17
  // as the velocity, in both the current and the original value.
  EXPECT_EQ(piano[5]->Value[1], 17);
  EXPECT_EQ(piano[5]->ValueOrg[1], 17);
  // 0xC8 is 200 and is lowered to 127. Only a second data byte is treated this leniently; the
  // malformed table above shows a first data byte above 127 refusing the file.
  EXPECT_EQ(piano[6]->Value[1], 127);
  // The entry points at the event in the chain itself and is not a copy, so it depends on that
  // event staying alive.
  EXPECT_EQ(song.FirstPatches[1], piano[3]);
  EXPECT_EQ(song.MidiTrack[1].TrkMidiChannel, 2);
  // A source track without channel events has no channel and gets -1, unlike the spare track,
  // which has 0.
  EXPECT_EQ(song.MidiTrack[0].TrkMidiChannel, -1);
  EXPECT_TRUE(song.MidiFileWithNotes);
  // The tempo event is kept in the map only; it does not extend the song.
  EXPECT_EQ(song.MidiTempoElements, 2);
  EXPECT_EQ(song.MidiTempo[0].TempoLongInt, 500000);
  EXPECT_EQ(song.MidiTempo[0].Tempo, 120);
  // The second entry is an end marker 1,000 ticks behind the song, so the map holds one entry more
  // than there are tempo changes.
  EXPECT_EQ(song.MidiTempo[1].SongPosition, song.MaxSongPosition + 1000);
}

// Track 0 takes the texts, and an event of channel n goes to track n + 1, so channel 9 lands in
// track 10 and channel 15 in track 16.
TEST(MidiDecoder, SpreadsFormat0IntoSeventeenTracks) {
  TSmfFile file(0, 96);
  file.AddTrack()
      .Text(0, 0x03, "Song")
      .Text(0, 0x01, "Info")
      .Sysex(0, {0x41, 0x10, 0x42, 0xF7})
      .Program(0, 0, 1)
      .Note(10, 0, 60, 100, 20)
      .Note(20, 9, 36, 100, 20)
      .Controller(30, 15, 7, 90);
  TSongModel song;
  Decode(song, file.Bytes());

  EXPECT_EQ(song.NumberOfSourceTracks, 17);
  // 17 source tracks, the spare track at index 17 and one more entry at 18 that holds no events. A
  // format-1 song has only the spare one in addition.
  EXPECT_EQ(song.MidiTrack.size(), 19u);
  EXPECT_EQ(song.MidiTrack[0].TrkTrackName, QStringLiteral("Song"));
  EXPECT_EQ(song.MidiTrack[0].TrkTrackText, QStringLiteral("Info"));
  EXPECT_EQ(song.MidiTrack[1].TrkMidiChannel, 0);
  EXPECT_EQ(song.MidiTrack[1].TrkEventCounter, 6);  // 2 opening, program, note on/off, closing
  EXPECT_EQ(song.MidiTrack[10].TrkMidiChannel, 9);
  EXPECT_EQ(ChainOf(song.MidiTrack[10])[2]->Command, 0xF0);  // sysex goes to track 10
  EXPECT_EQ(song.MidiTrack[16].TrkMidiChannel, 15);
  // Tracks of channels that the file does not use still get their opening and closing events, but
  // no channel.
  for (int t : {2, 3, 9, 11, 15}) {
    EXPECT_EQ(song.MidiTrack[t].TrkEventCounter, 3) << t;
    EXPECT_EQ(song.MidiTrack[t].TrkMidiChannel, -1) << t;
  }
  EXPECT_EQ(song.MidiTrack[17].TrkEventCounter, 3);
  EXPECT_EQ(song.MidiTrack[18].TrkFirstEvent, nullptr);
}

TEST(MidiDecoder, RunningStatusReadsAsExplicitStatus) {
  // Builds the same events with or without repeated status bytes. The text, the system exclusive
  // and the 0xF8 stand between notes of one channel, so the comparison also covers what happens to
  // the status across such events.
  const auto build = [](bool running) {
    TSmfFile file(1, 480);
    file.AddTrack();
    TSmfTrack& t = file.AddTrack().RunningStatus(running);
    t.NoteOn(0, 1, 60, 100).NoteOn(10, 1, 64, 100).Text(15, 0x01, "meta keeps it");
    t.NoteOn(20, 1, 67, 100).Sysex(25, {0x7E, 0xF7}).Raw(26, {0xF8}).NoteOn(30, 1, 60, 0);
    t.Controller(40, 1, 7, 100).Controller(50, 1, 10, 64).Program(60, 1, 3).Program(70, 1, 4);
    return file.Bytes();
  };
  const TBytes explicitStatus = build(false), running = build(true);
  // Guards the test itself: if the writer had not left out any status bytes, the comparison below
  // would be between two equal files and prove nothing.
  ASSERT_LT(running.size(), explicitStatus.size());
  TSongModel a, b;
  Decode(a, explicitStatus);
  Decode(b, running);
  const auto ca = ChainOf(a.MidiTrack[1]), cb = ChainOf(b.MidiTrack[1]);
  ASSERT_EQ(ca.size(), cb.size());
  // Two opening events, ten from the track and the closing one. The 0xF8 at tick 26 is not among
  // them; the decoder reads past it.
  ASSERT_EQ(ca.size(), 13u);
  for (size_t i = 0; i < ca.size(); ++i) {
    EXPECT_EQ(ca[i]->Command, cb[i]->Command) << i;
    EXPECT_EQ(ca[i]->Position, cb[i]->Position) << i;
    EXPECT_EQ(ca[i]->Value[0], cb[i]->Value[0]) << i;
    EXPECT_EQ(ca[i]->Value[1], cb[i]->Value[1]) << i;
  }
  EXPECT_EQ(cb[7]->Command, 0x81);  // velocity 0 under running status
}

TEST(MidiDecoder, ConvertsAndNormalisesXFChords) {
  TSmfFile file(1, 480);
  file.AddTrack();
  TSmfTrack& chords = file.AddTrack();
  // C flat 7 over B sharp, sent as system exclusive.
  chords.Sysex(0, {0x43, 0x7E, 0x02, 0x21, 0x13, 0x47, 0x00, 0xF7});
  // F flat over E sharp as the sequencer-specific meta event.
  chords.Meta(480, 0x7F, {0x43, 0x7B, 0x01, 0x24, 0x00, 0x43, 0x00});
  // Not chords: other length, other maker bytes.
  chords.Sysex(960, {0x43, 0x7E, 0x02, 0x21, 0x13, 0x47, 0xF7});
  chords.Meta(960, 0x7F, {0x43, 0x7B, 0x02, 0x24, 0x00, 0x43, 0x00});
  TSongModel song;
  Decode(song, file.Bytes());

  const auto chain = ChainOf(song.MidiTrack[1]);
  ASSERT_EQ(chain.size(), 7u);
  EXPECT_EQ(chain[2]->Command, 0xFF);
  EXPECT_EQ(chain[2]->MType, 0x7F);
  EXPECT_EQ(chain[2]->DType, 2);
  EXPECT_EQ(chain[2]->DLength, 7);
  // Both forms end up as the same 7-byte meta event with natural notes: C flat 0x21 becomes B
  // 0x37, B sharp 0x47 becomes C 0x31, and the chord type 0x13 stays. The length is given
  // explicitly because the data contains a zero byte.
  EXPECT_EQ(chain[2]->Meta, std::string_view("\x43\x7B\x01\x37\x13\x31\x00", 7));
  // F flat 0x24 becomes E 0x33, and E sharp 0x43 becomes F 0x34.
  EXPECT_EQ(chain[3]->Meta, std::string_view("\x43\x7B\x01\x33\x00\x34\x00", 7));
  EXPECT_EQ(chain[4]->Command, 0xF0);
  // The event with the other maker byte stays as it was: its 0x24 is not rewritten, and the chord
  // count below stays at 2.
  EXPECT_EQ(chain[5]->Meta.byte(3), 0x24);
  EXPECT_EQ(song.XF_ChordsArrElm, 2);
  EXPECT_EQ(song.XF_TrackNb, 1);
}

TEST(MidiDecoder, SetsTrackChannelsAndMovesConductorSysex) {
  TSmfFile file(1, 480);
  // Two system exclusive events at different ticks, to show that each is inserted into track 1 at
  // its own time and not simply appended. The text has to stay behind.
  file.AddTrack().Sysex(0, {0x01, 0xF7}).Sysex(100, {0x02, 0xF7}).Text(100, 0x01, "x");
  file.AddTrack().Controller(0, 3, 0, 8).Controller(0, 3, 32, 1).NoteOn(50, 3, 40, 100).NoteOn(100, 4, 40, 100);
  file.AddTrack().Sysex(10, {0x03, 0xF7});  // a "Sysexs" track
  file.AddTrack().Text(0, 0x01, "").Text(5, 0x01, "Words").Text(6, 0x01, "More");
  TSongModel song;
  Decode(song, file.Bytes());

  const auto conductor = ChainOf(song.MidiTrack[0]);
  ASSERT_EQ(conductor.size(), 4u);  // opening, text, closing
  EXPECT_EQ(song.MidiTrack[0].TrkEventCounter, 4);
  const auto track1 = ChainOf(song.MidiTrack[1]);
  // Opening 2, two controllers, the first moved event, two notes, the second moved event and the
  // closing one.
  ASSERT_EQ(track1.size(), 9u);
  EXPECT_EQ(track1[2]->Command, 0xB3);
  EXPECT_EQ(track1[4]->Meta, std::string_view("\x01\xF7", 2));  // after the events at tick 0
  EXPECT_EQ(track1[6]->Command, 0x94);
  EXPECT_EQ(track1[7]->Meta, std::string_view("\x02\xF7", 2));  // after the events at tick 100
  EXPECT_EQ(song.MidiTrack[1].TrkEventCounter, 9);
  // The notes use channels 3 and 4; 16 lies outside the valid range 0 to 15 and marks a track with
  // mixed channels.
  EXPECT_EQ(song.MidiTrack[1].TrkMidiChannel, 16);
  // Controllers 0 and 32 together select the sound bank; the first of each is remembered per
  // track.
  EXPECT_EQ(song.FirstCtrl00[1]->Value[1], 8);
  EXPECT_EQ(song.FirstCtrl32[1]->Value[1], 1);
  // A track with nothing but system exclusive data gets channel 0 and a fixed name, whereas the
  // text-only track below gets -1.
  EXPECT_EQ(song.MidiTrack[2].TrkMidiChannel, 0);
  EXPECT_TRUE(song.MidiTrack[2].TrkSysexs);
  EXPECT_EQ(song.MidiTrack[2].TrkPatchName, QStringLiteral("Sysexs"));
  EXPECT_EQ(song.MidiTrack[2].TrkTrackName, QStringLiteral("Sysexs"));
  EXPECT_EQ(song.MidiTrack[3].TrkMidiChannel, -1);
  EXPECT_FALSE(song.MidiTrack[3].TrkSysexs);
  // The first text that is not empty wins: the empty one at tick 0 is passed over, and the later
  // one does not replace it.
  EXPECT_EQ(song.MidiTrack[3].TrkTrackText, QStringLiteral("Words"));
}

TEST(MidiDecoder, KeepsTrackCountsWithinRange) {
  struct TCase {
    // Chunks written to the file, the track count its header declares, and the number of source
    // tracks expected in the song.
    int chunks, declared, expected;
  };
  // 70 tracks are cut to 64 without an error, and a file with no track at all still opens.
  for (const TCase c : {TCase{70, 70, 64}, TCase{0, 0, 0}, TCase{1, 1, 1}}) {
    TSmfFile file(1, 480);
    for (int i = 0; i < c.chunks; ++i) file.AddTrack().Sysex(0, {0x7F, 0xF7});
    TSongModel song;
    const int length = OpenSongBytes(song, file.Bytes(c.declared));
    EXPECT_EQ(song.NumberOfSourceTracks, c.expected) << c.chunks;
    EXPECT_EQ(song.MidiTrack.size(), static_cast<size_t>(c.expected) + 1);
    // None of these songs has a note, yet each gets a length of 100 ms rather than 0.
    EXPECT_EQ(length, 100);
    EXPECT_EQ(song.Zones()->TimeZone[0].Tempo, 120);
  }
}

TEST(MidiDecoder, TakesTempoAndMeterFromTheFirstTrackOnly) {
  TSmfFile file(1, 480);
  // The text at tick 2000 has type 0x30, the first one above end of track. Neither it nor the
  // tempo change at 960 may lengthen a song whose only note starts at tick 100.
  file.AddTrack().TimeSignature(0, 6, 3).Tempo(0, 640000).Tempo(960, 0).Text(2000, 0x2F + 1, "late");
  file.AddTrack().Tempo(0, 300000).TimeSignature(0, 3, 2).NoteOn(100, 0, 60, 100);
  TSongModel song;
  Decode(song, file.Bytes());
  EXPECT_EQ(song.MaxSongPosition, 110);  // meta types 0x2F and above do not count
  // The two changes of the first track and the end marker; the tempo of the second track is not
  // added.
  ASSERT_EQ(song.MidiTempoElements, 3);
  EXPECT_EQ(song.MidiTempo[0].Tempo, 94);  // 93.75 BPM
  EXPECT_EQ(song.MidiTempo[1].SongPosition, 960);
  EXPECT_EQ(song.MidiTempo[1].TempoLongInt, 500000);  // 0 in the file
  EXPECT_EQ(song.MidiTempo[2].SongPosition, song.MaxSongPosition + 1000);
  ASSERT_EQ(song.TimeSignElements, 2);
  EXPECT_EQ(song.TimeSignature[0].Numerator, 6);
  // The file stores the exponent 3, and 2 to the power of 3 is 8.
  EXPECT_EQ(song.TimeSignature[0].Denominator, 8);
  EXPECT_EQ(song.TimeSignature[0].TicksInMClick, 24);

  // A tempo only in track 1 leaves the map unfilled: the song plays at 120.
  TSmfFile late(1, 480);
  late.AddTrack();
  late.AddTrack().Tempo(0, 300000).NoteOn(100, 0, 60, 100);
  TSongModel other;
  // Opened in full and not just decoded, because the default has to reach the time zones as well
  // as the tempo map.
  OpenSongBytes(other, late.Bytes());
  EXPECT_EQ(other.MidiTempo[0].Tempo, 120);
  EXPECT_EQ(other.MidiTempo[0].SongPosition, 0);
  EXPECT_EQ(other.Zones()->TimeZone[0].TempoLongInt, 500000);
}

TEST(MidiDecoder, CountsFirstNotesAndCountInStrokes) {
  TSmfFile file(0, 480);
  TSmfTrack& t = file.AddTrack();
  // Channel 9 goes to track 10 and channel 4 to track 5. The velocity 3 at tick 5 is there to be
  // ignored.
  t.NoteOn(0, 9, 42, 100).NoteOn(5, 4, 50, 3).NoteOn(60, 9, 42, 0);
  for (uint32_t tick : {480u, 960u, 1440u}) t.Note(tick, 9, 42, 100, 60);
  t.NoteOn(1920, 0, 60, 100).NoteOn(1921, 9, 42, 100).NoteOn(2000, 3, 5, 4);
  TSongModel song;
  Decode(song, file.Bytes());
  // The strokes at 0, 480, 960 and 1440 lie before the note on channel 0. The one at 1921 comes
  // after it and is not counted.
  EXPECT_EQ(song.CountInCount, 4);
  EXPECT_EQ(song.CountInFirstPos, 0);
  EXPECT_EQ(song.CountInSecPos, 480);
  // The count-in strokes do not pass for the first note, though they sound earlier.
  EXPECT_EQ(song.PositionOfFirstNote, 1920);
  EXPECT_EQ(song.CountInArray[10].TrackIndex, 10);
  EXPECT_EQ(song.CountInArray[10].FirstNoteKey, 42);
  EXPECT_EQ(song.CountInArray[10].FirstNotePos, 1921);  // the stroke after the first note
  EXPECT_EQ(song.CountInArray[1].FirstNotePos, 1920);
  EXPECT_EQ(song.CountInArray[1].TrackIndex, 1);
  EXPECT_EQ(song.CountInArray[4].FirstNotePos, 2000);  // soft notes count only after tick 10
  EXPECT_EQ(song.CountInArray[5].TrackIndex, -1);       // the note at tick 5 with velocity 3
  // A track without a counted note has its first note at the end of the song, so a search for the
  // smallest position passes it over.
  EXPECT_EQ(song.CountInArray[5].FirstNotePos, song.MaxSongPosition);
}

TEST(MidiDecoder, PrompterSignatureIsRemovedOnlyWithQuickStart) {
  TSmfFile file(1, 480);
  file.AddTrack();
  TSmfTrack& t = file.AddTrack();
  // The value 0x18 opens the signature and 0x19 closes it, with one character of text per tick in
  // between, all on controller 16.
  t.NoteOn(0, 2, 36, 3).Controller(0, 2, 16, 0x18);
  uint32_t tick = 1;
  for (char c : std::string("Velbrook 2000")) t.Controller(tick++, 2, 16, static_cast<uint8_t>(c));
  // The 13 characters fill ticks 1 to 13, so the closing value is at 14. The lone controller at
  // tick 3000 lies outside the signature but is removed with it under quick start, as the chain
  // size of 4 shows.
  t.Controller(tick, 2, 16, 0x19).NoteOn(50, 2, 36, 0).NoteOn(60, 2, 60, 100).Controller(3000, 2, 16, 5);
  for (bool quickStart : {false, true}) {
    TSongModel song;
    TDecodeSettings settings;
    settings.QuickStart = quickStart;
    Decode(song, file.Bytes(), settings);
    // The track is recognised in both modes; the setting only decides whether its events stay.
    EXPECT_EQ(song.PromtelControllerTrack, 1);
    const auto chain = ChainOf(song.MidiTrack[1]);
    // Opening 2 + note 2 + controllers 16 + note 1 + closing 1.
    EXPECT_EQ(chain.size(), quickStart ? 4u : 22u);
    EXPECT_EQ(song.MidiTrack[1].TrkEventCounter, static_cast<int>(chain.size()));
    if (quickStart) {
      // The soft note-on at tick 0 and its note-off are gone too, so the ordinary note directly
      // follows the two opening events.
      EXPECT_EQ(chain[2]->Value[0], 60);
    }
  }
}

TEST(MidiDecoder, LineBoxModeEndsEveryTextWithALineBreak) {
  TSmfFile file(1, 480);
  file.AddTrack();
  file.AddTrack()
      .Text(0, 0x05, "before")
      .Sysex(0, {0x00, 0x20, 0x24, 0x00, 0x01, 0xF7})
      .Text(10, 0x05, "Hal")
      .Text(20, 0x01, "")
      .Text(30, 0x05, "\r")
      .Text(40, 0x05, "");
  // The system exclusive switches the mode on only if the setting allows the search. Without it,
  // the same file decodes with its texts unchanged and its empty texts dropped.
  for (bool search : {false, true}) {
    TSongModel song;
    TDecodeSettings settings;
    settings.WordBoxSearch = search;
    Decode(song, file.Bytes(), settings);
    EXPECT_EQ(song.WordBoxFormat, search);
    const auto chain = ChainOf(song.MidiTrack[1]);
    // Without the mode, the two empty texts are dropped and five events remain besides the opening
    // ones. With it, the three texts after the first word leave two line breaks, not three.
    ASSERT_EQ(chain.size(), search ? 8u : 7u);
    // This text stands at the same tick as the system exclusive but before it in the file, so the
    // mode does not touch it.
    EXPECT_EQ(chain[2]->Meta, "before");
    EXPECT_EQ(chain[4]->Meta, search ? "Hal\r" : "Hal");
    // The length has to follow the added line break.
    EXPECT_EQ(chain[4]->DLength, search ? 4 : 3);
    if (search) {
      EXPECT_EQ(chain[5]->Meta, "\r");
      EXPECT_EQ(chain[5]->DLength, 1);
      EXPECT_EQ(chain[6]->Meta, "\r");
    }
  }
}

TEST(MidiDecoder, ReusesTheSongAfterAFailedDecode) {
  TSongModel song;
  TSmfFile good(1, 480);
  good.AddTrack().Note(0, 0, 60, 100, 100);
  Decode(song, good.Bytes());
  TBytes bad = good.Bytes();
  // The last seven bytes are the note-off's status and two data bytes, then the four bytes of the
  // end-of-track event. The index has to change if the writer ends a track differently.
  bad[bad.size() - 7] = 0xF1;  // replaces the note-off's status
  EXPECT_THROW(Decode(song, bad), EMidiError);
  Decode(song, good.Bytes());
  // Opening 2, note-on, note-off and closing: nothing is left over from the first decode or from
  // the one that stopped halfway.
  EXPECT_EQ(ChainOf(song.MidiTrack[0]).size(), 5u);
  FreeSongEvents(song);
  EXPECT_TRUE(song.MidiTrack.empty());
  EXPECT_EQ(song.EventPool.EventCount(), 0u);
}

// The fuzzing seeds: written by this writer, each decodes or is refused with
// EMidiError, and a decoded seed gets its zones and event times. With
// TVP_WRITE_MIDI_CORPUS set to a folder, the seeds are written there.
TEST(MidiDecoder, SeedCorpus) {
  std::vector<std::pair<std::string, TBytes>> seeds;
  {
    TSmfFile f(1, 480);
    f.AddTrack().Text(0, 3, "Tempo").TimeSignature(0, 4, 2).Tempo(0, 500000).TimeSignature(1920, 3, 2).Tempo(
        3840, 400000);
    TSmfTrack& t = f.AddTrack().RunningStatus(true);
    t.Program(0, 0, 1).Controller(0, 0, 7, 100);
    // The keys cycle through 60 to 71, and 200 ticks of length at a spacing of 240 keep the notes
    // from overlapping.
    for (uint32_t i = 0; i < 32; ++i) t.Note(i * 240, 0, static_cast<uint8_t>(60 + i % 12), 100, 200);
    f.AddTrack().Text(0, 5, "Hal").Text(240, 5, "lo ").Text(480, 1, "\r").Meta(0, 0x7F, {0x43, 0x7B, 0x01, 0x21, 0x13, 0x47, 0x00});
    seeds.push_back({"format1_tempo_meter_lyrics.mid", f.Bytes()});
  }
  {
    TSmfFile f(0, 96);
    TSmfTrack& t = f.AddTrack();
    // Four strokes a quarter note apart, then a note on another channel at 384, the shape the
    // count-in statistics look for.
    for (uint32_t tick : {0u, 96u, 192u, 288u}) t.Note(tick, 9, 42, 100, 10);
    t.Note(384, 0, 60, 100, 96).Sysex(0, {0x43, 0x7E, 0x02, 0x21, 0x13, 0x47, 0x00, 0xF7});
    seeds.push_back({"format0_countin_xf.mid", f.Bytes()});
  }
  {
    TSmfFile f(1, 120);
    f.AddTrack().TimeSignature(0, 6, 3).Sysex(0, {0x00, 0x20, 0x24, 0x00, 0x01, 0xF7}).Text(10, 1, "").Text(20, 5, "word");
    TSmfTrack& t = f.AddTrack();
    t.Controller(0, 2, 16, 0x18);
    uint32_t tick = 1;
    for (char c : std::string("Velbrook 2000")) t.Controller(tick++, 2, 16, static_cast<uint8_t>(c));
    t.Controller(tick, 2, 16, 0x19).Note(100, 2, 36, 3, 10).Raw(200, {0xF8}).Raw(201, {0xF7, 0x01, 0x00});
    seeds.push_back({"format1_linebox_prompter.mid", f.Bytes()});
  }
  // 0xF4 falls into the refused range F1 to F6.
  seeds.push_back({"bad_status.mid", OneTrack({0x00, 0x90, 60, 100, 0x10, 0xF4})});
  // The header declares two tracks and only one follows.
  seeds.push_back({"truncated.mid", Concat({Header(1, 2, 480), Chunk({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00})})});

  // An unset variable gives an empty array, and then nothing is written.
  const QByteArray folder = qgetenv("TVP_WRITE_MIDI_CORPUS");
  for (const auto& [name, bytes] : seeds) {
    TSongModel song;
    try {
      OpenSongBytes(song, bytes);
      EXPECT_GE(song.Zones()->TimeZoneElements, 2) << name;
    } catch (const EMidiError&) {
      // The name decides which seeds may be refused, so a new malformed seed needs one of these
      // two prefixes.
      EXPECT_TRUE(name.starts_with("bad") || name.starts_with("truncated")) << name;
    }
    // Comes after the try block, so refused seeds are written as well; they are just as useful as
    // fuzzing input.
    if (!folder.isEmpty()) {
      QDir().mkpath(QString::fromLocal8Bit(folder));
      QFile out(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromStdString(name));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
  }
}
