// The editor's MIDI reader: track summaries, routing texts, XF song info,
// tempo and meter lists, zones, and the messages of malformed files.
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

class EditMidiReaderTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    form->SetupTimer->SetEnabled(false);
    form->GermanLanguage = false;
    EditForm = new TEditForm(form.get());
    e = EditForm;
  }
  void TearDown() override {
    form.reset();
    TAppTest::TearDown();
  }
  void Parse(const TBytes& bytes) {
    e->SourceData = bytes;
    e->ParseMidiFile();
  }
  QString ParseError(const TBytes& bytes) {
    try {
      Parse(bytes);
    } catch (const EMidiError& err) {
      return err.Message();
    }
    return QStringLiteral("(no error)");
  }
  // The events of a track after its placeholder, as (command, value 2).
  std::vector<std::pair<int, int>> Channel(int track) {
    std::vector<std::pair<int, int>> out;
    for (PtrMidiEvent ev = e->MidiTrack[track].TrkFirstEvent; ev; ev = ev->NextEvent)
      if (ev->DType == 1) out.emplace_back(ev->Command, ev->Value[1]);
    return out;
  }

  std::unique_ptr<TMainForm> form;
  TEditForm* e = nullptr;
};

TEST_F(EditMidiReaderTest, MalformedFilesGiveTheirMessages) {
  const TBytes track = Chunk({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00});
  struct Case {
    TBytes bytes;
    const char* message;
  } cases[] = {
      {Concat({{'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0}, track}), "Error in midi file header - 1!"},
      {Concat({Header(1, 1, 480, 7), track}), "Error in midi file header - 2!"},
      {Concat({Header(1, 2, 480), track, Chunk({0, 0xFF, 0x2F, 0}, "MTrX")}), "Error in track header 2 at 34!"},
      {Concat({Header(1, 1, 480), Chunk({0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00})}),
       "Error in midifile: \"PrevCommand < $80\"!"},
      {Concat({Header(1, 1, 480), Chunk({0x00, 0xF2, 0x00, 0xFF, 0x2F, 0x00})}),
       "Error in midifile - Command is $F1 to $F6!"},
      {Concat({Header(1, 1, 480), Chunk({0x00, 0xFE, 0x00, 0xFF, 0x2F, 0x00})}), "Error in midifile - Command = $FE!"},
      {Concat({Header(1, 1, 480), Chunk({0x00, 0xFF, 0x2F, 0x01, 0x00})}),
       "Error in midifile - Cmd $2F with length <> 0!"},
      {Concat({Header(1, 1, 480), Chunk({0x00, 0x90, 200, 100, 0x00, 0xFF, 0x2F, 0x00})}),
       "Error in Midifile at position: 26\rValue1 = 200\rshouldn't be greater than 127!"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.bytes), QString::fromUtf8(c.message));
  // Ten of the longest delta times run past any tick a song can have.
  TBytes longSong;
  for (int i = 0; i < 10; ++i) longSong = Concat({longSong, VarLen(0x0FFFFFFF), {0xFF, 0x01, 0x00}});
  longSong = Concat({longSong, {0x00, 0xFF, 0x2F, 0x00}});
  EXPECT_EQ(ParseError(Concat({Header(1, 1, 480), Chunk(longSong)})), QStringLiteral("Error in midifile - song too long!"));
  // A file cut inside an event is refused, never read past its end.
  TBytes cut = Concat({Header(1, 1, 480), Chunk({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00})});
  cut.resize(cut.size() - 3);
  EXPECT_NE(ParseError(cut), QStringLiteral("(no error)"));
  form->GermanLanguage = true;
  EXPECT_EQ(ParseError(cases[0].bytes), QStringLiteral("Fehler im MidiDateiHeader - 1!"));
}

TEST_F(EditMidiReaderTest, Format0SplitsByChannel) {
  TSmfFile smf(0, 480);
  smf.AddTrack()
      .Text(0, 0x03, "Song")
      .Program(0, 0, 5)
      .Program(0, 9, 0)
      .NoteOn(0, 0, 60, 100)
      .Note(10, 9, 36, 100, 10)
      .Sysex(30, {0x41, 0x10, 0xF7})
      .NoteOn(50, 0, 60, 0);
  Parse(smf.Bytes());
  EXPECT_EQ(e->NumberOfSourceTracks, 17);
  ASSERT_EQ(e->MidiTrack.size(), 17u);
  EXPECT_EQ(e->MidiTrack[0].TrkTrackName, QStringLiteral("Song"));
  EXPECT_EQ(e->MidiTrack[1].TrkPatchNumber, 5);
  EXPECT_EQ(e->MidiTrack[1].TrkMidiChannel, 0);
  EXPECT_TRUE(e->MidiTrack[10].Active);
  int sysex = 0;
  for (PtrMidiEvent ev = e->MidiTrack[10].TrkFirstEvent; ev; ev = ev->NextEvent) sysex += ev->Command == 0xF0;
  EXPECT_EQ(sysex, 1);
  // The note-off written as a note-on with velocity 0 is stored with velocity 17.
  EXPECT_EQ(Channel(1).back(), std::make_pair(0x80, 17));
  EXPECT_EQ(e->MidiTrack[2].TrkPatchName, QStringLiteral("not assigned"));
}

TEST_F(EditMidiReaderTest, TrackSummariesOfFormat1) {
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 600000).Sysex(30, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
  smf.AddTrack().Text(0, 0x03, "Bass").Controller(0, 1, 0, 8).Controller(0, 1, 32, 2).Controller(0, 1, 0, 9)
      .Program(0, 1, 33).Note(40, 1, 40, 90, 20).Channel(80, 0x81, 40, 200);
  smf.AddTrack().Note(0, 0, 60, 90, 10).Note(10, 2, 62, 90, 10).Channel(30, 0xB2, 7, 200);
  smf.AddTrack().Text(0, 0x01, "just text");
  Parse(smf.Bytes());
  EXPECT_EQ(e->NumberOfSourceTracks, 4);
  const auto& bass = e->MidiTrack[1];
  EXPECT_EQ(bass.TrkMidiChannel, 1);
  EXPECT_EQ(bass.TrkCtrl00, 8);
  EXPECT_EQ(bass.TrkCtrl32, 2);
  EXPECT_EQ(bass.TrkPatchNumber, 33);
  ASSERT_NE(bass.TrkPatchEvent, nullptr);
  EXPECT_EQ(bass.TrkPatchEvent->Value[0], 33);
  // A second data byte above 127: 64 on a note-off, 127 on a controller.
  EXPECT_EQ(Channel(1).back(), std::make_pair(0x81, 64));
  EXPECT_EQ(Channel(2).back(), std::make_pair(0xB2, 127));
  EXPECT_EQ(e->MidiTrack[2].TrkMidiChannel, 9);  // several channels
  EXPECT_EQ(e->MidiTrack[2].TrkPatchName, QStringLiteral("no program change"));
  EXPECT_FALSE(e->MidiTrack[3].Active);
  EXPECT_EQ(e->MidiTrack[3].TrkTrackText, QStringLiteral("just text"));
  // The first track's sysex moved into track 1, between its events by tick.
  for (PtrMidiEvent ev = e->MidiTrack[0].TrkFirstEvent; ev; ev = ev->NextEvent) EXPECT_NE(ev->Command, 0xF0);
  int before = 0;
  bool found = false;
  for (PtrMidiEvent ev = e->MidiTrack[1].TrkFirstEvent; ev; ev = ev->NextEvent) {
    if (ev->Command == 0xF0) {
      found = true;
      EXPECT_EQ(ev->Position, 30);
      EXPECT_GE(ev->NextEvent->Position, 30);
      break;
    }
    ++before;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(before, 6);  // placeholder, name, three controllers, program
  // Every track ends on the song end: the last counted event (tick 80) + 10.
  EXPECT_EQ(e->MaxSongPosition, 90);
  for (const auto& t : e->MidiTrack) {
    EXPECT_EQ(t.TrkLastEvent->MType, 0x2F);
    EXPECT_EQ(t.TrkLastEvent->Position, 90);
    int n = 0;
    for (PtrMidiEvent ev = t.TrkFirstEvent; ev; ev = ev->NextEvent) ++n;
    EXPECT_EQ(n, t.TrkEventCounter);
  }
}

// Many system-exclusive events of the first track, some on one tick, some on
// the ticks of track 1's events, one before and one after all of them: each
// lands after every event of track 1 at or before its tick, in file order.
TEST_F(EditMidiReaderTest, FirstTrackSysexMovesIntoTrack1InOrder) {
  TSmfFile smf(1, 480);
  smf.AddTrack()
      .Tempo(0, 500000)
      .Sysex(0, {0x01, 0xF7})
      .Sysex(10, {0x02, 0xF7})
      .Sysex(10, {0x03, 0xF7})
      .Text(15, 0x01, "stays")
      .Sysex(20, {0x04, 0xF7})
      .Sysex(25, {0x05, 0xF7})
      .Sysex(90, {0x06, 0xF7});
  smf.AddTrack().NoteOn(10, 0, 60, 90).NoteOff(20, 0, 60).NoteOn(20, 0, 62, 90).NoteOff(30, 0, 62);
  Parse(smf.Bytes());
  // (command, tick, first data byte of a sysex or key of a note)
  std::vector<std::tuple<int, int, int>> order;
  for (PtrMidiEvent ev = e->MidiTrack[1].TrkFirstEvent; ev; ev = ev->NextEvent)
    if (ev->Command != 0xFF)
      order.emplace_back(ev->Command, ev->Position, ev->Command == 0xF0 ? int(uint8_t(ev->Meta[0])) : int(ev->Value[0]));
  const std::vector<std::tuple<int, int, int>> expected = {
      {0xF0, 0, 1},  {0x90, 10, 60}, {0xF0, 10, 2}, {0xF0, 10, 3},  {0x80, 20, 60},
      {0x90, 20, 62}, {0xF0, 20, 4},  {0xF0, 25, 5}, {0x80, 30, 62}, {0xF0, 90, 6}};
  EXPECT_EQ(order, expected);
  int left = 0;
  for (PtrMidiEvent ev = e->MidiTrack[0].TrkFirstEvent; ev; ev = ev->NextEvent) {
    EXPECT_NE(ev->Command, 0xF0);
    ++left;
  }
  EXPECT_EQ(left, e->MidiTrack[0].TrkEventCounter);  // placeholder, text, end of track
  EXPECT_EQ(left, 3);
  int inTrack1 = 0;
  for (PtrMidiEvent ev = e->MidiTrack[1].TrkFirstEvent; ev; ev = ev->NextEvent) {
    if (ev->NextEvent) {
      EXPECT_EQ(ev->NextEvent->PrevEvent, ev);
    }
    ++inTrack1;
  }
  EXPECT_EQ(inTrack1, e->MidiTrack[1].TrkEventCounter);
  EXPECT_EQ(e->MidiTrack[1].TrkLastEvent->MType, 0x2F);
}

// Meta events of type 0x2F and above (0x80..0xFF included) do not lengthen
// the song: with 96 ticks, notes up to 96 and a late meta event of type 0x90
// the song ends at 96 + 10.
TEST_F(EditMidiReaderTest, LateMetaEventsOfHighTypesDoNotLengthenTheSong) {
  for (const uint8_t type : {uint8_t{0x2F + 1}, uint8_t{0x7F}, uint8_t{0x90}, uint8_t{0xFF}}) {
    SCOPED_TRACE(type);
    Parse(Concat({Header(1, 1, 96),
                  Chunk({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0xA6, 0x28, 0xFF, type, 0x00, 0x00, 0xFF,
                         0x2F, 0x00})}));
    EXPECT_EQ(e->MaxSongPosition, 106);
  }
}

TEST_F(EditMidiReaderTest, RoutingTextsAndXFInfo) {
  TSmfFile smf(1, 480);
  smf.AddTrack()
      .Text(0, 0x01, "XFln:L1:Title:Composer:Lyricist:Arranger:Performer:")
      .Text(0, 0x04, "TV7_ch.12 Roland SC-88")
      .Text(0, 0x04, "TV4P_ch.17 X")
      .Text(0, 0x04, "TV4P_ch.3")
      .Text(0, 0x04, "TV5P_ch.10 Ketron SD2")
      .Text(0, 0x04, "TV4P_ch.3 Yamaha Tyros 4");
  smf.AddTrack().Note(0, 0, 60, 90, 10);
  Parse(smf.Bytes());
  EXPECT_EQ(e->XF_SongName, QStringLiteral("Title"));
  EXPECT_EQ(e->XF_Interpret, QStringLiteral("Performer"));
  EXPECT_EQ(e->MetaRoutingArray[11], QStringLiteral("Roland SC-88"));
  EXPECT_EQ(e->MetaRoutingArray[9], QStringLiteral("Ketron SD2/SD4"));
  EXPECT_EQ(e->MetaRoutingArray[2], QStringLiteral("Yamaha Tyros 4"));
  int filled = 0;
  for (const QString& s : e->MetaRoutingArray) filled += !s.isEmpty();
  EXPECT_EQ(filled, 3);

  TSmfFile eight(1, 480);
  eight.AddTrack().Text(0, 0x01, "XFln:L1:a:b:c:d:e:f:g");
  Parse(eight.Bytes());
  EXPECT_TRUE(e->XF_SongName.isEmpty());
}

TEST_F(EditMidiReaderTest, ZonesAndPositionLength) {
  const QString dir = NewScratchDir();
  // No tempo at all, a meter change in a later track (ignored), a late tempo.
  TSmfFile smf(1, 480);
  smf.AddTrack().TimeSignature(0, 3, 2).Tempo(960, 400000).Tempo(100000, 300000);
  smf.AddTrack().TimeSignature(0, 6, 3).Note(0, 0, 60, 90, 1920 * 3);
  ASSERT_TRUE(e->OpenFile(WriteSongFile(dir, smf.Bytes())));
  EXPECT_EQ(e->MaxSongPosition, 5770);
  // The first tempo is at 960: 120 BPM at tick 0 goes in front.
  ASSERT_GE(e->SourceTempo.size(), 2u);
  EXPECT_EQ(e->SourceTempo[0].SongPosition, 0);
  EXPECT_EQ(e->SourceTempo[0].Tempo, 120);
  EXPECT_EQ(e->SourceTempo[1].Tempo, 150);
  EXPECT_EQ(e->TimeZoneCounter, 1);
  EXPECT_EQ(e->TimeZone[0].TS_Numerator, 3);
  EXPECT_EQ(e->TimeZone[1].SongPosition, 960);
  EXPECT_EQ(e->TimeZone[1].Measure, 1);
  EXPECT_EQ(e->TimeZone[1].Beat, 3);
  // The last zone stands just after the song's end: 5771 ticks in 3/4 = measure 5, beat 1.
  const TTimeZone& last = e->TimeZone.back();
  EXPECT_EQ(last.SongPosition, 5771);
  EXPECT_EQ(last.Measure, 5);
  EXPECT_EQ(last.Beat, 1);
  EXPECT_EQ(e->MTB_Length, 3);
  EXPECT_EQ(e->MTC_Length, 10);

  TSmfFile longSong(1, 480);
  longSong.AddTrack();
  longSong.AddTrack().Note(0, 0, 60, 90, 1920 * 1000);
  ASSERT_TRUE(e->OpenFile(WriteSongFile(dir, longSong.Bytes())));
  EXPECT_EQ(e->SourceTempo[0].Tempo, 120);
  EXPECT_EQ(e->MTC_Length, 11);
  e->FreeMidiData();
  EXPECT_FALSE(e->MidiFileLoaded);
  EXPECT_EQ(e->NumberOfSourceTracks, 0);
  EXPECT_TRUE(e->LoadedFileName.isEmpty());
}

TEST_F(EditMidiReaderTest, HeaderWithMoreThan64TracksReads64) {
  TBytes bytes = Header(1, 100, 96);
  for (int i = 0; i < 64; ++i) bytes = Concat({bytes, Chunk({0, 0xFF, 0x2F, 0})});
  Parse(bytes);
  EXPECT_EQ(e->NumberOfSourceTracks, 64);
  EXPECT_EQ(e->MidiTrack.size(), 64u);
}

}  // namespace
