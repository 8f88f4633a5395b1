// The patch-name tables: their filling, the lookups of each instrument type and
// the choice of lookup for song and editor tracks.
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "editor/TVP_PatchTables.h"
#include "support/TestEnv.h"

using tvp::TPatchTables;
using tvp::TPatchTrack;

namespace {

// Filled once, on the first call, and then shared by the tests of this file that need the tables.
// The lambda is there because FillTables changes its object, while the shared one is const, so no
// test can alter what a later one reads.
const TPatchTables& Tables() {
  static const TPatchTables tables = [] {
    TPatchTables t;
    t.FillTables();
    return t;
  }();
  return tables;
}

// Builds a track from the values a lookup depends on. A bank value left at -1 means that the track
// sends none. Channels count from 0, so 9 is the General MIDI drum channel.
TPatchTrack Track(int patch, int msb = -1, int lsb = -1, int channel = 0) {
  TPatchTrack t;
  t.Patch = patch;
  t.Ctrl00 = msb;
  t.Ctrl32 = lsb;
  t.Channel = channel;
  return t;
}

}  // namespace

TEST(PatchTablesTest, TablesHoldTheirSourceCountsAndBanks) {
  const TPatchTables& t = Tables();
  EXPECT_EQ(t.GMSoundsetDrumsElm, 9);
  EXPECT_EQ(t.GM2SoundsetDrumsElm, 9);
  EXPECT_EQ(t.XGSoundsetDrumsElm, 20);
  EXPECT_EQ(t.GM2SoundsetPatchesElm, 256);
  EXPECT_EQ(t.XGSoundsetPatchesElm, 400);
  // These loops check the rule behind the lookups: a set's voices share one Ctrl00 and differ in
  // Ctrl32, and the suffix in the name tells which set answered when a lookup falls back.
  for (const tvp::TPatch& p : t.GM2SoundsetPatches) {
    EXPECT_EQ(p.Ctrl00, 121);
    EXPECT_TRUE(p.Ctrl32 >= 0 && p.Ctrl32 <= 9);
    EXPECT_TRUE(p.Name.endsWith(" (GM2)")) << p.Name.toStdString();
  }
  for (const tvp::TPatch& p : t.XGSoundsetPatches) {
    EXPECT_EQ(p.Ctrl00, 0);
    EXPECT_TRUE(p.Ctrl32 >= 0 && p.Ctrl32 <= 98);
    EXPECT_TRUE(p.Name.endsWith(" (XG)"));
  }
  // The tab-separated fields are group, name, Ctrl00, Ctrl32 and program, the order
  // ParseVoiceLines expects.
  EXPECT_EQ(tvp::GM2SoundsetPatchSourceLines().front(), "Piano\tGrandPiano (GM2)\t121\t0\t0");

  const auto& maps = tvp::DrumKitTables();
  EXPECT_EQ(maps[0].size(), 10u);
  EXPECT_EQ(maps[1].size(), 14u);
  EXPECT_EQ(maps[2].size(), 25u);
  EXPECT_EQ(maps[3].size(), 41u);

  // Sound Canvas VA: 2936 voices in four maps, ordered by map, program, variation.
  const tvp::TPatchList& sc = tvp::RolandSCVAPatches();
  // Fatal, unlike the checks above, as the loop and the totals below mean little for a list of
  // another length. The four maps add up to it: 226 + 418 + 774 + 1518 = 2936.
  ASSERT_EQ(sc.size(), 2936u);
  // Ctrl32 is the map number and serves directly as index. The maps run from 1 to 4, so slot 0
  // exists only to show that no voice lacks a map.
  std::array<int, 5> perMap{};
  for (size_t i = 0; i < sc.size(); ++i) {
    ++perMap[sc[i].Ctrl32];
    if (i == 0) continue;
    // Compares map first, then program, then variation. The strict less-than below also rules out
    // two voices with the same three numbers.
    const auto key = [](const tvp::TPatch& p) { return std::tuple(p.Ctrl32, p.Patch, p.Ctrl00); };
    EXPECT_LT(key(sc[i - 1]), key(sc[i]));
  }
  EXPECT_EQ(perMap, (std::array<int, 5>{0, 226, 418, 774, 1518}));
}

TEST(PatchTablesTest, VoiceLinesSkipShortAndUnreadableLines) {
  // Only A and E survive. B has four fields, C has a bank that is no number, and D has a bank of
  // 200, above the MIDI limit of 127. The sixth field of E is ignored instead of spoiling the
  // line.
  const tvp::TPatchList list = tvp::ParseVoiceLines(
      {"Piano\tA\t1\t2\t3", "Piano\tB\t1\t2", "Piano\tC\tx\t2\t3", "Piano\tD\t1\t200\t3", "Bass\tE\t4\t5\t6\textra"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "A");
  EXPECT_EQ(list[0].Patch, 3);
  EXPECT_EQ(list[1].Name, "E");
  EXPECT_EQ(list[1].Ctrl00, 4);
  // The first space ends the program number. Later spaces and brackets belong to the kit name.
  const tvp::TPatchList kits = tvp::ParseDrumKitLines({"0 Standard Kit 1 (Live!)", "127 CM"});
  EXPECT_EQ(kits[0].Name, "Standard Kit 1 (Live!)");
  EXPECT_EQ(kits[1].Patch, 127);
}

TEST(PatchTablesTest, LookupsFollowTheirTablesAndFallbacks) {
  const TPatchTables& t = Tables();
  // Both strings are ready once the array is built, so the lookups run there and the loop at the
  // end only compares.
  struct Case {
    QString got, want;
  };
  // Arguments run Ctrl00, Ctrl32, program. An unknown bank falls back to the basic voice: XG 0/77
  // program 0 gives GrandPno, as does GM2 121/7 with GrandPiano. Korg user sounds are numbered
  // through from Ctrl32 64: 66 with program 9 gives (66 - 64) * 128 + 9 + 1 = 266. Custom drums
  // also count from 1, so program 4 is number 5. A dash means that the lookup has no name to give.
  const Case cases[] = {
      {t.GetGMPatchName(0), "Piano 1"},
      {t.GetGMPatchName(127), "Gun Shot"},
      {t.GetGMPatchName(-1), "-"},
      {t.GetGMDrumName(25), "TR-808"},
      {t.GetGMDrumName(1), "Standard"},
      {t.GetGMDrumName(16), "Powe"},
      {t.GetGM2DrumName(16), "Power"},
      {t.GetVudovoDrumName(25), "TR-808"},
      {t.GetVudovoPatchName(0), "Piano 1"},
      {t.GetYamahaXGDrumName(2), "Standard Kit 1 (Live!)"},
      {t.GetGM2PatchName(121, 1, 0), "GrandPianoW (GM2)"},
      {t.GetGM2PatchName(121, 7, 0), "GrandPiano (GM2)"},
      {t.GetGM2PatchName(5, 0, 0), "GrandPiano (GM2)"},
      {t.GetYamahaXGPatchName(0, 18, 0), "MellowGrPno (XG)"},
      {t.GetYamahaXGPatchName(0, 77, 0), "GrandPno (XG)"},
      {t.GetRolandSCVAPatchName(16, 1, 25), "Mandolin"},
      {t.GetRolandSCVAPatchName(0, 1, 0), "Piano 1"},
      {t.GetRolandSCVAPatchName(8, 1, 0), "Piano 1w"},
      {t.GetRolandSCVAPatchName(16, 1, 0), "Piano 1d"},
      {t.GetRolandSCVAPatchName(3, 1, 127), "Explosion"},
      {t.GetRolandSCVAPatchName(64, 4, 0), "Piano 1 (User1)"},
      {t.GetRolandSCVAPatchName(65, 4, 127), "Gun Shot (User2)"},
      {t.GetRolandSCVAPatchName(40, 3, 0), "Piano 1"},
      {t.GetRolandSC88DrumName(1, 0, 127), "CM-64/32L"},
      {t.GetRolandSC88DrumName(0, 0, 49), "Ethnic"},
      {t.GetRolandSCD70DrumName(0, 0, 65), "User DrumKit 2"},
      {t.GetRolandSCVADrumName(3, 0, 9), "Hip Hop"},
      {t.GetRolandSC880DrumName(5, 0, 30), "TR-909"},
      {t.GetRolandSC880DrumName(2, 0, 100), "Standard 1"},
      {t.GetRolandSC88PatchName(0, 0, 0), "-"},
      {t.GetKorgPa3XMusikantPatchName(0, 66, 9), "Usersound 266"},
      {t.GetKorgPa2XPatchName(0, 65, 0), "Usersound 129"},
      {t.GetKorgPa2XPatchName(0, 64, 4), "Usersound 5"},
      {t.GetKorgPa2XPatchName(121, 0, 4), "-"},
      {t.GetKorgPa900MusikantPatchName(0, 64, 4), "-"},
      {t.GetKetronSD1000DrumName(0, 0, 4), "-"},
      {t.GetYamahaPSRS900DrumName(62, 0, 4), "Custom Drum 5"},
      {t.GetYamahaTyros5DrumName(62, 0, 4), "Custom Drum 5"},
      {t.GetYamahaTyros3DrumName(120, 0, 4), "-"},
      {t.GetYamahaMotifESDrumName(0, 0, 0), "Stereo GM"},
      {t.GetYamahaMotifXSDrumName(127, 0, 0), "Stereo GM"},
      {t.GetYamahaMotifXSPatchName(0, 0, 0), "GM Piano 1"},
      {t.GetYamahaMotifESPatchName(63, 9, 40), "GM Violin"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(PatchTablesTest, SongTracksTakeTheLookupOfTheirRoute) {
  const TPatchTables& t = Tables();
  struct Case {
    TPatchTrack track;
    int route;
    const char* instrument;
    QString want;
  };
  // A missing program wins over everything else. Route 0 means no route, and GM2 names are used.
  // Ctrl00 120 selects drums even on channel 0, for GM2 and SC-VA alike, whereas XG goes by Ctrl00
  // 127: program 4 on channel 9 is Hit Kit with it and EPiano1 without.
  const Case cases[] = {
      {Track(-1), 1, "GM Soundset", "no program change"},
      {Track(25, -1, -1, 9), 9, "GM Soundset", "TR-808"},
      {Track(0), 0, "", "GrandPiano (GM2)"},
      {Track(0, 121, 1), 0, "", "GrandPianoW (GM2)"},
      {Track(0, 120, 0), 0, "", "Standard"},      // GM2 drum bank on a melody channel
      {Track(25, -1, -1, 9), 0, "", "TR-808"},
      {Track(0, 121, 1), 2, "Korg Pa2Xpro", "Piano 1"},  // no song-model lookup: GM
      {Track(1, -1, -1, 9), 3, "MIDI output 3", "Standard"},
      {Track(25, 16, 1), 1, "Roland SC-VA (VSTi)", "Mandolin"},
      {Track(0, -1, -1), 1, "Roland SC-VA (VSTi)", "Piano 1"},
      {Track(25, 120, 0), 1, "Roland SC-VA (VSTi)", "TR-808"},
      {Track(0, 0, 18), 1, "Yamaha XG Soundset", "MellowGrPno (XG)"},
      {Track(4, 127, 0, 9), 1, "Yamaha XG Soundset", "Hit Kit"},
      {Track(4, 0, 0, 9), 1, "Yamaha XG Soundset", "EPiano1 (XG)"},  // XG kits need MSB 127
      {Track(40), 1, "Vudovo Synth", "Violin"},
      {Track(0, 121, 1), 1, "GM2 Soundset", "GrandPianoW (GM2)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tvp::SongTrackPatchName(t, c.track, c.route, c.instrument, false), c.want) << c.instrument;
  // The last argument switches the wording to German. It affects the message here, not the choice
  // of lookup.
  EXPECT_EQ(tvp::SongTrackPatchName(t, Track(-1), 0, "", true), "kein Programmwechsel");
}

TEST(PatchTablesTest, EditorTracksOpenTheMakerTablesOnlyWhenExtended) {
  const TPatchTables& t = Tables();
  struct Case {
    TPatchTrack track;
    int out;
    const char* instrument;
    bool extended;
    QString want;
  };
  // The same Korg track, bank 0/65, is Piano 1 while closed and Usersound 129 when extended, as
  // (65 - 64) * 128 + 0 + 1 = 129. The XG and GM sets need no such switch. The SC-VA track is the
  // one the song lookup above calls Mandolin, so the two lookups must not be merged.
  const Case cases[] = {
      {Track(0), 0, "", false, "GrandPiano (GM2)"},
      {Track(0, 0, 65), 1, "Korg Pa2Xpro", false, "Piano 1"},
      {Track(0, 0, 65), 1, "Korg Pa2Xpro", true, "Usersound 129"},
      {Track(9, 0, 66), 1, "Korg Pa3X Musikant", true, "Usersound 266"},
      {Track(4, 62, 0), 1, "Yamaha Tyros 3", false, "Custom Drum 5"},  // Tyros 3..5 always open
      {Track(4, 62, 0), 1, "Yamaha Tyros 2", false, "E.Piano 1"},
      {Track(4, 62, 0), 1, "Yamaha PSR-S950", true, "Custom Drum 5"},
      {Track(0, 0, 0), 1, "Yamaha Motif-Rack ES", true, "GM Piano 1"},
      {Track(0, 0, 0, 9), 1, "Yamaha Motif XF", true, "Stereo GM"},
      {Track(49, -1, -1, 9), 1, "Roland SC-88", true, "Ethnic"},
      {Track(30, 5, 0, 9), 1, "Roland SC-8850", true, "TR-909"},
      {Track(25, 16, 1), 1, "Roland SC-VA (VSTi)", true, "Steel-str.Gt"},  // no editor branch
      {Track(0, 0, 18), 1, "Yamaha XG Soundset", false, "MellowGrPno (XG)"},
      {Track(25, -1, -1, 9), 2, "GM Soundset", false, "TR-808"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tvp::EditorTrackPatchName(t, c.track, c.out, c.instrument, c.extended, false), c.want)
        << c.instrument;
}

class PatchNameFormTest : public tvp::test::TAppTest {};

TEST_F(PatchNameFormTest, TheSongTrackIsNamedForItsLowestRoute) {
  TMainForm form;
  form.MidiTrack.resize(3);
  // Routes are numbered from 1 but stored from 0: TrkOutput[9] leads to MidiRouting[8], and
  // TrkOutput[2] to MidiRouting[1].
  form.MidiRouteElements = 9;
  form.MidiRouting[8].Instrument = "GM Soundset";
  form.MidiRouting[1].Instrument = "Yamaha XG Soundset";
  // The reference holds only as long as MidiTrack is not resized, so the size is set first.
  TMyTrack& drums = form.MidiTrack[1];
  drums.TrkPatchNumber = 25;
  drums.TrkMidiChannel = 9;
  drums.TrkOutput[9] = true;
  EXPECT_EQ(form.PatchName(1), "TR-808");
  drums.TrkOutput[2] = true;  // route 2 comes first: XG kits
  EXPECT_EQ(form.PatchName(1), "Analog Kit");

  TMyTrack& piano = form.MidiTrack[2];
  // No output is set for this track, so it is named as on route 0, by the GM2 table.
  piano.TrkPatchNumber = 0;
  EXPECT_EQ(form.PatchName(2), "GrandPiano (GM2)");
  // Index 7 lies outside the three tracks and must yield the message instead of an access.
  EXPECT_EQ(form.PatchName(7), "no program change");
}
