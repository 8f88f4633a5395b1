// Opening a MIDI file: failures and their breadcrumbs, the display resets,
// the route flags, the mixer strips, and the mean volumes.
#include <gtest/gtest.h>

#include "editor/TVP_EntryStrings.h"
#include "model/TVP_OpenMidiFile.h"
#include "playback/TVP_Mixer.h"
#include "support/MidiFixtures.h"
#include "support/SongFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

// A conductor track and three music tracks: a named piano on channel 1, a
// bass with only a text event on channel 2, drums on channel 10.
TBytes BandSong(uint8_t pianoVolume = 110, uint8_t bassVolume = 90) {
  TSmfFile file(1, 480);
  file.AddTrack().Text(0, 3, "Conductor");
  file.AddTrack().Text(0, 3, "Piano").Program(0, 0, 0).Controller(0, 0, 7, pianoVolume).Note(480, 0, 60, 100, 240);
  file.AddTrack().Text(0, 1, "Bass text").Program(0, 1, 33).Controller(0, 1, 7, bassVolume).Note(480, 1, 36, 90, 240);
  file.AddTrack().Note(480, 9, 36, 100, 120).Note(960, 9, 38, 100, 120);
  return file.Bytes();
}

class OpenMidiFile : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->Form->GermanLanguage = false;
    rig->SetupRoutes({"Port A", "Port B"});
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& form() { return *rig->Form; }
  std::unique_ptr<TMidiRig> rig;
};

QString WriteFile(const TBytes& bytes) { return WriteSongFile(NewScratchDir(), bytes); }

}  // namespace

TEST_F(OpenMidiFile, BrokenFilesLeaveNoSongAndNameTheStep) {
  TBytes header = Header(1, 1, 480);
  TBytes exactly24 = Concat({header, TBytes{'M', 'T', 'r', 'k', 0, 0, 0, 9, 0, 0}});
  ASSERT_EQ(exactly24.size(), 24u);
  TBytes tooShort(exactly24.begin(), exactly24.end() - 1);
  struct Case {
    const char* name;
    QString path;
    QString routing;
    const char* step;
  };
  const Case cases[] = {
      {"missing", NewScratchDir() + "/none.mid", "", "OMF_5"},
      {"23 bytes", WriteFile(tooShort), "", "OMF_5"},
      {"24 bytes", WriteFile(exactly24), "", "OMF_7"},
      {"routing", WriteFile(BandSong()), "#1 T2:x", "OMF_h"},
  };
  for (const Case& c : cases) {
    rig->Open(BandSong());
    ASSERT_TRUE(form().MidiFileLoaded);
    form().CurrentMIDIRouting = c.routing;
    try {
      form().OpenMidiFile(c.path, true);
      ADD_FAILURE() << c.name << " opened";
    } catch (const EMidiError& e) {
      if (QString(c.name) == "23 bytes") {
        EXPECT_EQ(e.Message(), "Error in midifile: file too short!");
      }
    } catch (const std::exception&) {
    }
    EXPECT_EQ(form().DebugMessage_OMF, c.step) << c.name;
    EXPECT_FALSE(form().MidiFileLoaded) << c.name;
    EXPECT_TRUE(form().MidiFileName.isEmpty()) << c.name;
    form().CurrentMIDIRouting.clear();
  }
  EXPECT_THROW(form().OpenMidiFile(cases[0].path, true), tvp::model::EInOutError);
  EXPECT_THROW(form().OpenMidiFile(WriteFile(tooShort), true), EMidiError);
}

TEST_F(OpenMidiFile, DisplaysStartAtTheSongsBeginning) {
  rig->Open(BandSong());
  TMainForm& f = form();
  EXPECT_EQ(f.DebugMessage_OMF, "OMF_k");
  EXPECT_TRUE(f.MidiFileLoaded);
  EXPECT_EQ(f.L_SongName->toolTip(), f.MidiFileName);
  // Without tempo and meter events: 120 BPM in 4/4.
  EXPECT_EQ(f.L_Tempo->text(), "120");
  EXPECT_EQ(f.TS_TempoNull->text(), "120");
  EXPECT_EQ(f.L_SongPosition->text(), "1:01");
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(!f.BeatLED[k]->isHidden(), k <= 4) << k;
  const int length = rig->Player->SongLength;
  EXPECT_GT(length, 1000);
  for (QSlider* bar : {f.TrackBar, f.TrackBar_Alt, f.TrackBar_Big}) {
    EXPECT_EQ(bar->maximum(), length);
    EXPECT_EQ(bar->value(), 0);
  }
  EXPECT_EQ(rig->Player->PostRollTime, f.MidiDefaultPostRollTime);
  ASSERT_EQ(rig->Player->LastPatch.size(), 5u);
  EXPECT_EQ(rig->Player->LastPatch[2], -1);
  EXPECT_EQ(f.MidiTrack[2].TrkPatchNumber, 33);
  EXPECT_EQ(f.MidiTrack[3].TrkPatchNumber, -1);

  // A short song has a short post-roll; no beat lights when they are off.
  f.ShowBeatLEDs = false;
  TSmfFile tiny(1, 480);
  tiny.AddTrack().TimeSignature(0, 3, 2);
  tiny.AddTrack().Note(0, 0, 60, 100, 10);
  rig->Open(tiny.Bytes());
  EXPECT_EQ(rig->Player->PostRollTime, 100);
  for (int k = 1; k <= 6; ++k) EXPECT_TRUE(f.BeatLED[k]->isHidden()) << k;
}

TEST_F(OpenMidiFile, TracksAreRoutedByTheEntryTheDefaultTableOrTheDefaultRoutes) {
  TMainForm& f = form();
  auto routes = [&](int t) {
    std::vector<int> on;
    for (int n = 1; n <= 9; ++n)
      if (f.MidiTrack[t].TrkOutput[n]) on.push_back(n);
    return on;
  };
  using R = std::vector<int>;
  // The settings' default routes, up to the routes in use; every track takes
  // route 1's delay.
  f.DefaultMIDIRoute = {false, true, true, true};
  f.MidiRouting[0].Delay = 15;
  rig->Open(BandSong());
  EXPECT_EQ(f.MidiTrack[1].TrkDelay, 15);
  EXPECT_EQ(f.MidiClockTrack.TrkDelay, 15);
  EXPECT_EQ(routes(0), R{});
  EXPECT_EQ(routes(1), (R{1, 2}));
  EXPECT_EQ(routes(3), (R{1, 2}));

  // The entry's routing string.
  f.CurrentMIDIRouting = "#12 T2:2 T3:9";
  rig->Open(BandSong());
  EXPECT_EQ(routes(1), (R{1, 2}));
  EXPECT_EQ(routes(2), R{2});
  EXPECT_EQ(routes(3), R{});  // route 9 is not open
  f.CurrentMIDIRouting.clear();

  // The default table by channel; a track of mixed channels gets no route.
  f.UseDefaultMidiRouting = true;
  f.DefaultMIDIRouteArray = {};
  f.DefaultMIDIRouteArray[1][9] = true;  // channel 10 to route 2
  f.DefaultMIDIRouteArray[0][0] = true;  // channel 1 to route 1
  TSmfFile mixed(1, 480);
  mixed.AddTrack();
  mixed.AddTrack().Note(0, 0, 60, 100, 10).Note(0, 1, 62, 100, 10);
  mixed.AddTrack().Note(0, 9, 36, 100, 10);
  mixed.AddTrack().Note(0, 0, 64, 100, 10);
  rig->Open(mixed.Bytes());
  EXPECT_EQ(routes(1), R{});
  EXPECT_EQ(routes(2), R{2});
  EXPECT_EQ(routes(3), R{1});
  EXPECT_FALSE(f.MidiTrack[2].TrkRouteToMotif);

  // A route named as a Motif gives its tracks the pre-roll.
  f.MidiRouting[1].Instrument = "Yamaha Motif XS";
  f.PreRollYamahaMotif = 0;
  rig->Open(mixed.Bytes());
  EXPECT_TRUE(f.MidiTrack[2].TrkRouteToMotif);
  EXPECT_FALSE(f.MidiTrack[3].TrkRouteToMotif);
  EXPECT_EQ(f.PreRollYamahaMotif, f.YamahaMotifPreRollTime);
}

TEST_F(OpenMidiFile, MixerStripsFollowTheSong) {
  TMainForm& f = form();
  rig->Open(BandSong(110, 90));
  TMixerForm& m = *MixerForm;
  EXPECT_EQ(m.width(), 4 * 40);
  EXPECT_EQ(m.L_Track[1]->text(), "1");
  EXPECT_EQ(m.L_Track[3]->text(), "10");
  EXPECT_EQ(m.L_Track[1]->FontColor(), 0xFFC5C5C5u);
  EXPECT_EQ(m.L_Track[2]->FontColor(), 0xFF00FF00u);  // bass
  EXPECT_EQ(m.L_Track[3]->FontColor(), 0xFFFF0000u);  // drums
  EXPECT_TRUE(f.MidiTrack[2].TrkBass);
  EXPECT_TRUE(f.MidiTrack[3].TrkDrums);
  EXPECT_EQ(m.DIBSlider[1]->value(), 110);
  EXPECT_TRUE(m.DIBSlider[1]->isEnabled());
  EXPECT_FALSE(m.DIBSlider[3]->isEnabled());  // no volume controller
  EXPECT_EQ(m.DIBSlider[3]->value(), 100);
  EXPECT_FALSE(m.DIBSlider[4]->isEnabled());
  EXPECT_EQ(f.SliderSnapshot, (std::vector<int>{0, 110, 90, 100, 100}));
  EXPECT_EQ(f.MidiTrack[1].TrkVolumeBackup, 110);
  EXPECT_EQ(m.MidiMasterTrackIndex, 1);
  EXPECT_EQ(m.L_Patch[1]->text(), "Piano");                   // track name
  EXPECT_EQ(m.L_Patch[2]->text(), "Bass text");               // track text
  EXPECT_EQ(m.L_Patch[3]->text(), "no program change");       // neither
  m.Mute[2]->setChecked(true);

  rig->Open(BandSong(100, 100));
  EXPECT_EQ(m.MidiMasterTrackIndex, 1);  // the first of equal levels
  EXPECT_FALSE(m.Mute[2]->isChecked());
  rig->Open(BandSong(90, 110));
  EXPECT_EQ(m.MidiMasterTrackIndex, 2);

  // A mixed-channel track shows "--"; a single-track file enables no strip.
  TSmfFile one(1, 480);
  one.AddTrack().Note(0, 0, 60, 100, 10);
  rig->Open(one.Bytes());
  EXPECT_EQ(f.NumberOfSourceTracks, 1);
  EXPECT_EQ(f.MidiTrack[0].TrkVolume, 100);
  for (int n = 1; n <= TMixerForm::kStrips; ++n) EXPECT_FALSE(m.DIBSlider[n]->isEnabled());
  EXPECT_EQ(m.MidiMasterTrackIndex, 0);
}

TEST_F(OpenMidiFile, OpeningWhileASongPlaysStopsItFirst) {
  rig->Open(BandSong());
  rig->PlayFromStart();
  rig->TickAt(500);
  ASSERT_EQ(rig->Player->State, stPlaying);
  rig->System->ClearSent();
  rig->Open(BandSong());
  EXPECT_EQ(rig->Player->State, stStopped);
  EXPECT_EQ(rig->Player->MidiPlayerThread.Tag, 99);
  // Channels 1, 2 and 10 silenced on the route of every track.
  EXPECT_EQ(rig->BytesTo(0).size(), 6u);
  EXPECT_EQ(rig->BytesTo(0)[0], (std::vector<uint8_t>{0xB0, 120, 0}));
  EXPECT_TRUE(form().MidiFileLoaded);
}

TEST(ReadVolumeValues, TimeWeightedMeans) {
  TSmfFile file(1, 480);
  file.AddTrack();
  // 30,000 ms at 120 BPM = 28,800 ticks.
  file.AddTrack().Controller(0, 0, 7, 100).Controller(28800, 0, 7, 50);
  file.AddTrack().Controller(0, 1, 7, 64).Note(0, 1, 60, 1, 1);
  file.AddTrack().Note(0, 2, 60, 1, 1);
  file.AddTrack().Note(0, 3, 60, 1, 1).Controller(28800, 3, 7, 40).Controller(43200, 3, 7, 80);
  TSongModel song;
  OpenSongBytes(song, file.Bytes());
  tvp::model::ReadVolumeValues(song, 60000);
  EXPECT_EQ(song.MidiTrack[1].TrkVolume, 75);
  EXPECT_EQ(song.MidiTrack[2].TrkVolume, 64);
  EXPECT_EQ(song.MidiTrack[3].TrkVolume, -1);
  EXPECT_EQ(song.VolumesArray[3].MeanValue, 100);
  // 40 covers 0..45,000 ms (the time before it too), 80 the rest: 50.
  EXPECT_EQ(song.MidiTrack[4].TrkVolume, 50);
  EXPECT_EQ(song.VolumesArray[4].Elements, 2);
  EXPECT_EQ(song.VolumesArray[4].Volumes[0].Length, 45000);
  EXPECT_EQ(song.MidiTrack[0].TrkVolume, -1);

  // A song without a volume controller: track 0 stands in with 100.
  TSmfFile bare(1, 480);
  bare.AddTrack();
  bare.AddTrack().Note(0, 0, 60, 1, 1);
  TSongModel plain;
  OpenSongBytes(plain, bare.Bytes());
  tvp::model::ReadVolumeValues(plain, 1000);
  EXPECT_EQ(plain.MidiTrack[0].TrkVolume, 100);
  ASSERT_EQ(plain.VolumesArray[0].Elements, 1);
  EXPECT_EQ(plain.VolumesArray[0].Volumes[0].Event, plain.MidiTrack[0].TrkFirstEvent->NextEvent);

  // No tracks at all: nothing is written.
  TSongModel empty;
  tvp::model::ReadVolumeValues(empty, 1000);
  EXPECT_TRUE(empty.VolumesArray.empty());
}
