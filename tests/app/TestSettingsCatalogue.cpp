// The settings read at start: clamps, mappings, the mended list sizes, the
// language rule.
#include <gtest/gtest.h>

#include <QFile>

#include "app/TVP_Main.h"
#include "support/TestEnv.h"

namespace {

// Each test writes its own settings file and then builds a TMainForm, whose constructor reads that
// file. The fields can therefore be checked straight after StartWith, with no start-up stage
// fired.
class CatalogueTest : public tvp::test::TAppTest {
 protected:
  // LanguageChoice installs a callable that names the system language. It is replaced by null
  // here, before the base class tears down, so that the last row's language does not decide the
  // captions of a later test.
  void TearDown() override {
    SetSystemLanguageNameForTests(nullptr);
    TAppTest::TearDown();
  }
  // Opening with WriteOnly truncates the file, so a second call in the same test leaves nothing of
  // the first. The file must be closed before the form is built, or the text could still sit in
  // the buffer when the constructor reads. `ini` may hold several lines, or none for a bare
  // [General] section. The open is checked with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  std::unique_ptr<TMainForm> StartWith(const QString& ini) {
    QFile f(settingsPath);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[General]\n" + ini + "\n").toUtf8());
    f.close();
    return std::make_unique<TMainForm>();
  }
};

TEST_F(CatalogueTest, DefaultsWithNothingStored) {
  auto form = StartWith("");
  const TMainSettings defaults;
  EXPECT_EQ(form->MaxEntries, 500);
  // One element more than MaxEntries: entry n sits at index n, and row 0 of the grid is not an
  // entry. With 500 entries the last index is 500, so the size is 501.
  EXPECT_EQ(form->SongData.size(), 501u);
  EXPECT_EQ(form->BackupData.size(), 501u);
  EXPECT_EQ(form->SongList->RowCount(), 501);
  EXPECT_EQ(form->SLBackgroundColor, 0xFF4F4F4Fu);
  EXPECT_EQ(form->SoloDimmer, 15);
  EXPECT_EQ(form->QuickStartAudioPeakVal, 3276);
  EXPECT_EQ(form->ChordTextArray,
            QStringList({"*", "Intro:", "Instrumental:", "Refrain:", "Solo:"}));
  EXPECT_EQ(form->InfoTextArrayElm, 5);
  EXPECT_EQ(form->PlayedSongs.size(), 50u);
  EXPECT_TRUE(form->DefaultMIDIRoute[1]);
  EXPECT_FALSE(form->DefaultMIDIRoute[2]);
  // This test does not fix the system language, so the expected name follows whatever the form
  // chose. The array index counts from 0 and the name from 1, so element 2 is output 3.
  EXPECT_EQ(form->MidiRouteLoad[2].Instrument, form->GermanLanguage ? "MIDI-Ausgang 3" : "MIDI output 3");
  EXPECT_EQ(form->SongListF[3], 300);
  EXPECT_EQ(form->SongNameF[24], "F 24");
  EXPECT_EQ(form->VersionRoot, QStringLiteral(TVP_VERSION));
  EXPECT_TRUE(form->SetupTimer->Enabled());
  // The timer is armed but has not ticked: everything checked above comes from the constructor,
  // not from a start-up stage.
  EXPECT_EQ(form->SetupTimer->Tag, 0);
}

TEST_F(CatalogueTest, ClampsAndMappings) {
  struct Case {
    const char* ini;
    // Every row reads a different member, so each brings its own reader. Flags, widths and colours
    // are all turned into int to share one expected type; a fraction in a width would be cut off
    // here.
    std::function<int(const TMainForm&)> field;
    int expect;
  };
  // Not every bad value goes to the nearest limit. LyricsSpotLine=1 gives 5, though 2 is accepted,
  // and MMEPlaybackBuffer=-1 gives 500. MaxEntries=1250 lies midway between 1000 and 1500 and goes
  // up. A marker count of -7 brings back the five default texts, while 0 empties the list.
  // SongListWidth is limited to half of what remains of the window: (800 - 38) / 2 = 381, and (700
  // - 38) / 2 = 331 for the stored width. Colour 16777215 is 0x00FFFFFF and gains the opaque alpha
  // byte, giving 0xFFFFFFFF.
  const Case cases[] = {
      {"FadeOutTime=1", [](const TMainForm& f) { return f.FadeOutTime; }, 2},
      {"FadeOutTime=12", [](const TMainForm& f) { return f.FadeOutTime; }, 9},
      {"HideControlsOnPlayTimeOut=500", [](const TMainForm& f) { return f.HideControlsOnPlayTimeOut; }, 1000},
      {"HideControlsOnPlayTimeOut=60000", [](const TMainForm& f) { return f.HideControlsOnPlayTimeOut; }, 10000},
      {"MMEPlaybackBuffer=-1", [](const TMainForm& f) { return f.MMEPlaybackBuffer; }, 500},
      {"MMEPlaybackBuffer=400", [](const TMainForm& f) { return f.MMEPlaybackBuffer; }, 400},
      {"QuickStartAudioPeakIdx=9", [](const TMainForm& f) { return f.QuickStartAudioPeakVal; }, 3200},
      {"QuickStartAudioPeakIdx=0", [](const TMainForm& f) { return f.QuickStartAudioPeakVal; }, 8192},
      {"SoloDimmerIdx=0", [](const TMainForm& f) { return f.SoloDimmer; }, 0},
      {"SoloDimmerIdx=4", [](const TMainForm& f) { return f.SoloDimmer; }, 17},
      {"LyricsSpotLine=1", [](const TMainForm& f) { return f.LyricsSpotLine; }, 5},
      {"LyricsSpotLine=2", [](const TMainForm& f) { return f.LyricsSpotLine; }, 2},
      {"QS_DelayFor10Events=3", [](const TMainForm& f) { return f.QS_DelayFor10Events; }, 10},
      {"GemaList=1", [](const TMainForm& f) { return int(f.GemaList); }, 1},
      {"SongListColWidth2=133", [](const TMainForm& f) { return int(f.SLColumn2Width); }, 133},
      // Stored list sizes outside the size classes come to the nearest class.
      {"MaxEntries=1000", [](const TMainForm& f) { return f.MaxEntries; }, 1000},
      {"MaxEntries=0", [](const TMainForm& f) { return f.MaxEntries; }, 100},
      {"MaxEntries=-1", [](const TMainForm& f) { return f.MaxEntries; }, 100},
      {"MaxEntries=2000000000", [](const TMainForm& f) { return f.MaxEntries; }, 99999},
      {"MaxEntries=1250", [](const TMainForm& f) { return f.MaxEntries; }, 1500},
      {"SourceDataElements=-5", [](const TMainForm& f) { return f.SourceDataElements; }, 100},
      // Damaged marker counts are capped; a stored 0 leaves the list empty.
      {"ChordTextArrayElm=100000", [](const TMainForm& f) { return f.ChordTextArrayElm; }, 100},
      {"InfoTextArrayElm=0", [](const TMainForm& f) { return int(f.InfoTextArray.size()); }, 0},
      {"ChordTextArrayElm=-7", [](const TMainForm& f) { return int(f.ChordTextArray.size()); }, 5},
      // Values typed by hand outside what the program can show or play take
      // the nearest it can.
      {"LyricsFontSize=-2147483648", [](const TMainForm& f) { return f.LyricsFontSize; }, 8},
      {"LyricsFontSize=1000", [](const TMainForm& f) { return f.LyricsFontSize; }, 72},
      {"LyricsFontSize=99999", [](const TMainForm& f) { return f.LyricsFontSize; }, 72},
      {"LyricsFontSize=72", [](const TMainForm& f) { return f.LyricsFontSize; }, 72},
      {"LyricsFontSize=30", [](const TMainForm& f) { return f.LyricsFontSize; }, 30},
      {"LyricsSpotLine=2147483647", [](const TMainForm& f) { return f.LyricsSpotLine; }, 11},
      {"DisplayLatency=-2147483648", [](const TMainForm& f) { return f.DisplayLatency; }, 0},
      {"DisplayLatency=2147483647", [](const TMainForm& f) { return f.DisplayLatency; }, 1000},
      {"VirtualSynthDelay=-2147483648", [](const TMainForm& f) { return f.VirtualSynthDelay; }, -1000},
      {"VirtualSynthDelay=-200", [](const TMainForm& f) { return f.VirtualSynthDelay; }, -200},
      {"MidiOutputDelay1=99999999", [](const TMainForm& f) { return f.MidiRouteLoad[0].Delay; }, 1000},
      {"SongChainPause=-3", [](const TMainForm& f) { return f.SongChainPause; }, 0},
      {"SongChainPause=2147483647", [](const TMainForm& f) { return f.SongChainPause; }, 3600},
      {"HideControlsTimeOut=0", [](const TMainForm& f) { return f.HideControlsTimeOut; }, 2},
      {"HideSongListTimeOut=-1", [](const TMainForm& f) { return f.HideSongListTimeOut; }, 2},
      {"HideSongListTimeOut=30", [](const TMainForm& f) { return f.HideSongListTimeOut; }, 30},
      {"MixerFormMasterRange=0", [](const TMainForm& f) { return f.MixerFormMasterRange; }, 1},
      {"MidiDefaultPostRollTime=-5", [](const TMainForm& f) { return f.MidiDefaultPostRollTime; }, 0},
      {"QS_DelayFor10Events=2147483647", [](const TMainForm& f) { return f.QS_DelayFor10Events; }, 100},
      {"QS_SysexDelay=-1", [](const TMainForm& f) { return f.QS_SysexDelay; }, 0},
      {"QuickStartAudioParseTime=-1", [](const TMainForm& f) { return f.QuickStartAudioParseTime; }, 0},
      {"YamahaMotifPreRollTime=2147483647", [](const TMainForm& f) { return f.YamahaMotifPreRollTime; }, 10000},
      // The name column shows a name's start; the number column leaves the
      // names in the list; the list leaves the lyrics at least its own width
      // of the window, which opens as wide as the 800-pixel screen or as
      // stored, less its side panels and the splitter (38).
      {"SongListColWidth1=0", [](const TMainForm& f) { return int(f.SLColumn1Width); }, 60},
      {"SongListColWidth1=-50", [](const TMainForm& f) { return int(f.SLColumn1Width); }, 60},
      {"SongListColWidth1=61", [](const TMainForm& f) { return int(f.SLColumn1Width); }, 61},
      {"SongListColWidth1=2147483647", [](const TMainForm& f) { return int(f.SLColumn1Width) <= 10000 ? 1 : 0; }, 1},
      {"SongListColWidth0=99999", [](const TMainForm& f) { return int(f.SLColumn0Width); }, 100},
      {"SongListColWidth0=-3", [](const TMainForm& f) { return int(f.SLColumn0Width); }, 0},
      {"SongListColWidth3=-3", [](const TMainForm& f) { return int(f.SLColumn3Width); }, 0},
      {"SongListWidth=99999", [](const TMainForm& f) { return int(f.SongListWidth); }, 381},
      {"SongListWidth=99999\nMainFormHeight=500\nMainFormLeft=0\nMainFormTop=0\nMainFormWidth=700",
       [](const TMainForm& f) { return int(f.SongListWidth); }, 331},
      {"SongListWidth=-7", [](const TMainForm& f) { return int(f.SongListWidth); }, 0},
      {"SongListWidth=380", [](const TMainForm& f) { return int(f.SongListWidth); }, 380},
      // A colour stored as a plain RGB number would be transparent.
      {"SLFontColor=16777215", [](const TMainForm& f) { return int(f.SLFontColor); }, int(0xFFFFFFFFu)},
      {"SIPFontColor=0", [](const TMainForm& f) { return int(f.SIPFontColor); }, int(0xFF000000u)},
      {"GEMAList=true", [](const TMainForm& f) { return int(f.GemaList); }, 1},
      {"GEMAAutoSave=off", [](const TMainForm& f) { return int(f.GemaAutoSave); }, 0},
  };
  for (const Case& c : cases) {
    // A new file and a new form for each row, so no value carries over from the row before. The
    // INI text is added to the failure message because all rows fail on the same line.
    auto form = StartWith(QString::fromLatin1(c.ini));
    EXPECT_EQ(c.field(*form), c.expect) << c.ini;
  }
}

TEST_F(CatalogueTest, ListOptionsAndTrackNames) {
  // The `\\t` reaches the file as a backslash and a t; it becomes a tab only when the INI value is
  // unescaped, and the names are then split at the tabs. The quotes around the routing list keep
  // its commas within one string.
  auto form = StartWith(
      "LoadAfterPlayEnds=1\nSongListAutoIncrement=1\nAudioTrackNamesList=\"drums\\tbass\\tkeys\"\n"
      "ChordTextArrayElm=2\nChordText0=Chorus:\nChordText1=Bridge:\nUseDefaultMidiRouting=1\n"
      "DefaultMidiRouting01=\"1,3,x,12\"\nDefaultMidiRouting17=9");
  // Both options are stored as 1, but they exclude each other: LoadAfterPlayEnds wins, and the
  // automatic increment is off in the field as well as in its menu item.
  EXPECT_FALSE(form->SongListAutoIncrement);
  EXPECT_TRUE(form->MenuItem("PMFunc_LoadAfterPlayEnds")->isChecked());
  EXPECT_FALSE(form->MenuItem("PMFunc_AutoInc")->isChecked());
  EXPECT_EQ(form->AudioTrackNamesList, QStringList({"drums", "bass", "keys"}));
  // The stored count of 2 also sets the length of the list: the five defaults are replaced, not
  // merged with the two stored texts.
  EXPECT_EQ(form->ChordTextArray, QStringList({"Chorus:", "Bridge:"}));
  // The first index is the number in the value less one, the second the number in the key less
  // one. DefaultMidiRouting01 with 1 and 3 sets [0][0] and [2][0], leaving [1][0] off, and the x
  // does not stop the 3 before it from counting. DefaultMidiRouting17=9 sets [8][16].
  EXPECT_TRUE(form->DefaultMIDIRouteArray[0][0]);
  EXPECT_TRUE(form->DefaultMIDIRouteArray[2][0]);
  EXPECT_FALSE(form->DefaultMIDIRouteArray[1][0]);
  EXPECT_TRUE(form->DefaultMIDIRouteArray[8][16]);
}

TEST_F(CatalogueTest, NeskoSpecialUsesFixedTrackNames) {
  auto form = StartWith("NeskoSpezial=1\nAudioTrackNamesList=ignored");
  // The stored AudioTrackNamesList would give a single name; with NeskoSpezial set it gives way to
  // nine fixed ones.
  EXPECT_EQ(form->AudioTrackNamesList.size(), 9);
  EXPECT_EQ(form->AudioTrackNamesList.front(), "melody");
  EXPECT_TRUE(form->AudioTrackNamesOrganized);
  EXPECT_TRUE(form->MenuItem("PMFunc_MuteChoir")->isVisible());
}

TEST_F(CatalogueTest, LanguageChoice) {
  struct Case {
    const char* ini;
    const char* system;
    bool german;
  };
  // A stored Lang decides alone, and only the exact lower-case "de" means German: "DE" gives
  // English even on a German system. With nothing stored the system's name decides, here without
  // regard to case and with text allowed after "deutsch".
  const Case cases[] = {
      {"Lang=de", "english", true},  {"Lang=en", "deutsch", false}, {"Lang=DE", "deutsch", false},
      {"", "deutsch", true},         {"", "Deutsch (Schweiz)", true}, {"", "american english", false},
  };
  for (const Case& c : cases) {
    const QString system = QString::fromUtf8(c.system);
    // This must come before StartWith, because the constructor already chooses the language and
    // sets the captions. The lambda holds its own copy of the name, so it stays valid after this
    // pass of the loop has ended.
    SetSystemLanguageNameForTests([system] { return system; });
    auto form = StartWith(QString::fromLatin1(c.ini));
    EXPECT_EQ(form->GermanLanguage, c.german) << c.ini << " / " << c.system;
    EXPECT_EQ(form->MenuItem("MM_File")->text(), c.german ? "Datei" : "File");
    EXPECT_EQ(form->L_SongName->text(), c.german ? "... kein Song geladen" : "... no song loaded");
  }
}

}  // namespace
