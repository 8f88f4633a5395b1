// The mixer's level strings: their parts and dB texts, applying them to MIDI
// songs and audio sets, the level menu, and the copies into other entries and
// preset list files.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include "app/TVP_Main.h"
#include "platform/FileReplace.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_LevelStrings.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/AudioRig.h"
#include "support/MidiFixtures.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;
using tvp::mixer::PatchListLevels;

namespace {

// An entry line of a 4.0 list: number, three fields, the file, six fields, the levels.
QString Line40(const QString& number, const QString& file, const QString& levels, int extraFields = 0) {
  QStringList f{number, "Title", "Artist", "Genre", file, "", "", "", "", "", "", levels};
  for (int i = 0; i < extraFields; ++i) f << "x";
  return f.join('\t');
}

QByteArray Utf16File(const QStringList& lines) {
  QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
  return utf16(lines.join("\r\n") + "\r\n");
}

float PanOf(int track) {
  float pan = -9;
  BASS_ChannelGetAttribute(AudioPlayer->Tracks[track].StreamHandle, BASS_ATTRIB_PAN, &pan);
  return pan;
}

}  // namespace

TEST(LevelStrings, PartsFieldsAndDbTexts) {
  const auto parts = tvp::mixer::SplitLevelString("110:100;-80;95PAN=C;L;3");
  EXPECT_EQ(parts.Master, "110");
  EXPECT_EQ(parts.Levels, "100;-80;95");
  EXPECT_EQ(parts.Pans, "C;L;3");
  EXPECT_EQ(tvp::mixer::SplitLevelString("100;90").Master, "100");
  EXPECT_EQ(tvp::mixer::LevelFields("1;2;"), (QStringList{"1", "2"}));
  EXPECT_EQ(tvp::mixer::LevelFields(";;").size(), 2);
  QStringList forty;
  for (int i = 0; i < 40; ++i) forty << "100";
  EXPECT_EQ(tvp::mixer::LevelFields(forty.join(';')).size(), 32);
  EXPECT_EQ(tvp::mixer::LevelFieldValue("abc"), -1);
  EXPECT_EQ(tvp::mixer::LevelFieldValue("-2147483648"), -2147483648LL);

  const std::pair<int, const char*> db[] = {{130, "12"}, {127, "10"}, {100, "0"}, {99, "0"},  {50, "-20"},
                                            {25, "-30"}, {24, "-31"}, {3, "-65"},  {2, "-oo"}, {0, "-oo"}};
  for (const auto& [level, text] : db) EXPECT_EQ(tvp::mixer::LevelDbText(level), text) << level;
}

TEST(LevelStrings, PatchesTheLevelColumnOfMatchingLines) {
  QStringList lines{"YUVO_Format_4.0", "SongListElements=500", "MidiRouteElements=2", "FunctionKeys=1,F1",
                    Line40("001", "/songs/a.wav", "old"), Line40("002", "/songs/b.wav", "keep"),
                    Line40("003", "/SONGS/A.WAV", "", 1)};
  ASSERT_TRUE(PatchListLevels(lines, "/songs/a.wav", "95:100;-80"));
  EXPECT_EQ(lines[4], Line40("001", "/songs/a.wav", "95:100;-80"));
  EXPECT_EQ(lines[5], Line40("002", "/songs/b.wav", "keep"));
  EXPECT_EQ(lines[6], Line40("003", "/SONGS/A.WAV", "95:100;-80", 1));

  // Format 3.1 keeps the levels one column earlier.
  QStringList old{"yuvo_format_3.1", "001\tT\tA\tG\t/songs/a.wav\t\t\t\t\t\told\tz", "002\tT\tA\tG\tb\t"};
  ASSERT_TRUE(PatchListLevels(old, "/songs/a.wav", "90"));
  EXPECT_EQ(old[1], "001\tT\tA\tG\t/songs/a.wav\t\t\t\t\t\t90\tz");

  // Lines and files that are left alone.
  QStringList elevenFields{"YUVO_Format_4.0", QStringList{"1", "", "", "", "a", "", "", "", "", "", ""}.join('\t'),
                           Line40("002", "b", "")};
  EXPECT_FALSE(PatchListLevels(elevenFields, "a", "90"));
  QStringList single{"YUVO_Format_4.0", "SongListElements=500", Line40("001", "a", "")};
  EXPECT_FALSE(PatchListLevels(single, "a", "90"));
  QStringList untagged{Line40("001", "a", ""), Line40("002", "a", "")};
  EXPECT_FALSE(PatchListLevels(untagged, "a", "90"));
  QStringList future{"YUVO_Format_5.0", Line40("001", "a", ""), Line40("002", "a", "")};
  EXPECT_FALSE(PatchListLevels(future, "a", "90"));
}

// ---- MIDI songs ----

class MidiLevels : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->Form->GermanLanguage = false;
    rig->SetupRoutes({"Port A"});
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  // A conductor and three tracks; track 2 without a volume controller when asked.
  void OpenSong(bool track2Volume = true) {
    TSmfFile file(1, 480);
    file.AddTrack().Text(0, 3, "Conductor");
    file.AddTrack().Controller(0, 0, 7, 110).Note(480, 0, 60, 100, 240);
    TSmfTrack& second = file.AddTrack();
    if (track2Volume) second.Controller(0, 1, 7, 70);
    second.Note(480, 1, 40, 100, 240);
    file.AddTrack().Controller(0, 2, 7, 50).Note(480, 2, 64, 100, 240);
    rig->Open(file.Bytes());
    ASSERT_TRUE(form().MidiFileLoaded);
    ASSERT_EQ(form().NumberOfSourceTracks, 4);
  }
  TMainForm& form() { return *rig->Form; }
  TMixerForm& mixer() { return *MixerForm; }
  std::unique_ptr<TMidiRig> rig;
};

TEST_F(MidiLevels, LevelsAndMutesOfTheTracks) {
  OpenSong();
  mixer().SetNewLevels("100;-90;64;77");
  EXPECT_EQ(mixer().DIBSlider[1]->value(), 100);
  EXPECT_EQ(mixer().DIBSlider[2]->value(), 90);
  EXPECT_EQ(mixer().DIBSlider[3]->value(), 64);
  EXPECT_FALSE(form().MidiTrack[1].TrkMute);
  EXPECT_TRUE(form().MidiTrack[2].TrkMute);
  EXPECT_EQ(mixer().Mute[2]->FontColor(), tvp::ui::claRed);
  EXPECT_TRUE(mixer().Mute[2]->isChecked());
  // The field beyond the song's tracks goes nowhere.
  EXPECT_EQ(mixer().DIBSlider[4]->value(), 100);

  // A field that is no number mutes its track at the lowest level; a level
  // above 127 only mutes; the master part of an audio string is ignored.
  mixer().SetNewLevels("120:abc;-200");
  EXPECT_TRUE(form().MidiTrack[1].TrkMute);
  EXPECT_EQ(mixer().DIBSlider[1]->value(), 2);
  EXPECT_EQ(mixer().DIBSlider[2]->value(), 90);

  // Saving writes levels with their mutes.
  form().MidiTrack[1].TrkMute = false;
  mixer().DIBSlider[1]->setValue(80);
  messages.Answers.push_back(tvp::ui::mrNo);
  mixer().PMLevels_SaveClick();
  EXPECT_EQ(form().LevelsToBeSaved, "80;-90;64");
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Update the levels for this song in all song lists?");
  EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbYes);
}

TEST_F(MidiLevels, TracksWithoutVolumeKeepTheirStateAndResetRestoresTheFile) {
  OpenSong(false);
  mixer().SetNewLevels("100;-90;64");
  EXPECT_EQ(mixer().DIBSlider[1]->value(), 100);
  EXPECT_FALSE(form().MidiTrack[2].TrkMute);
  EXPECT_EQ(mixer().DIBSlider[3]->value(), 64);

  mixer().PositionInSongData = 1;  // the entry of the song
  form().SongData[1].FileName = form().MidiFileName;
  form().SongData[1].MixLevels = "100;-90;64";
  mixer().DelayReturnTimer = true;
  mixer().SetNewLevels("-30;;-20");
  mixer().PMLevels_ResetClick();
  EXPECT_EQ(mixer().DIBSlider[1]->value(), 110);
  EXPECT_EQ(mixer().DIBSlider[3]->value(), 50);
  EXPECT_TRUE(form().MidiTrack[1].TrkMute);  // mutes stay
  EXPECT_TRUE(QString(form().SongData[1].MixLevels).isEmpty());
  EXPECT_FALSE(form().SongData[1].Modified);
  EXPECT_FALSE(mixer().DelayReturnTimer);
}

// ---- Audio songs ----

class AudioLevels : public TAudioRigTest {
 protected:
  // A set of a stereo track and two mono tracks, loaded as entry 1.
  void LoadSet() {
    const QString multi = rig->Wav("Band_multi.wav", Sine(1.0, 220, 0.3, 2));
    rig->Wav("Band_b.wav", Sine(1.0, 330, 0.3, 1));
    rig->Wav("Band_c.wav", Sine(1.0, 440, 0.3, 1));
    rig->Entry(1, multi);
    rig->Load(1);
    ASSERT_TRUE(form().MP3FileLoaded);
    ASSERT_EQ(AudioPlayer->TracksElements, 3);
    mixer().PositionInSongData = 1;
  }
};

TEST_F(AudioLevels, ASetTakesMasterLevelsMutesAndPansAndSavesThemAgain) {
  LoadSet();
  ASSERT_EQ(AudioPlayer->Tracks[2].NumChannels, 1);
  mixer().L_Track[3]->setText("3");
  mixer().SetNewLevels("110:100;-80;95PAN=C;L;3");
  EXPECT_EQ(form().MP3Volume, 110);
  EXPECT_EQ(AudioPlayer->GetVolume(), 110);
  EXPECT_EQ(mixer().L_MP3Volume->text(), "4");
  EXPECT_EQ(mixer().DIBSlider[1]->value(), 100);
  EXPECT_EQ(mixer().DIBSlider[2]->value(), 80);
  EXPECT_EQ(mixer().DIBSlider[3]->value(), 95);
  EXPECT_TRUE(AudioPlayer->Tracks[2].Mute);
  EXPECT_FALSE(AudioPlayer->Tracks[3].Mute);
  EXPECT_FLOAT_EQ(PanOf(2), -1.0f);
  EXPECT_EQ(mixer().L_Track[2]->text(), "L");
  EXPECT_FLOAT_EQ(PanOf(3), 0.0f);
  EXPECT_EQ(mixer().L_Track[3]->text(), "3");

  const QString list = rig->Dir + "/Loaded.lst";
  form().LoadedSongListFileName = list;
  messages.Answers.push_back(tvp::ui::mrNo);
  mixer().DelayReturnTimer = true;
  mixer().PMLevels_SaveClick();
  EXPECT_EQ(form().LevelsToBeSaved, "110:100;-80;95PAN=C;L;3");
  EXPECT_EQ(QString(form().SongData[1].MixLevels), "110:100;-80;95PAN=C;L;3");
  EXPECT_TRUE(form().SongData[1].Modified);
  EXPECT_FALSE(mixer().DelayReturnTimer);
  // The loaded list was saved at once.
  EXPECT_FALSE(form().SongListNotSaved);
  EXPECT_TRUE(QString::fromLatin1(ReadWholeFile(list)).contains("110:100;-80;95PAN=C;L;3"));

  // Reset: strips to 100, mono tracks centred; master and mutes stay.
  mixer().PMLevels_ResetClick();
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(mixer().DIBSlider[n]->value(), 100) << n;
  EXPECT_FLOAT_EQ(PanOf(2), 0.0f);
  EXPECT_EQ(mixer().L_Track[2]->text(), "C");
  EXPECT_EQ(mixer().L_Track[3]->text(), "C");
  EXPECT_EQ(form().MP3Volume, 110);
  EXPECT_TRUE(AudioPlayer->Tracks[2].Mute);
  EXPECT_TRUE(QString(form().SongData[1].MixLevels).isEmpty());

  // Read levels brings back the string the entry had when it was loaded.
  form().LevelsFromSongList = "100:50;60;70PAN=R;R;R";
  mixer().PMLevels_LoadClick();
  EXPECT_EQ(mixer().DIBSlider[2]->value(), 60);
  EXPECT_FLOAT_EQ(PanOf(2), 1.0f);
  EXPECT_EQ(mixer().L_Track[3]->text(), "R");
}

TEST_F(AudioLevels, OneTrackSongsKeepOnlyTheirMaster) {
  rig->Entry(1, rig->Wav("One.wav", Sine(1.0, 440, 0.3)));
  rig->Load(1);
  ASSERT_TRUE(form().MP3FileLoaded);
  const std::pair<const char*, int> cases[] = {
      {"95", 95}, {"90:100;100", 100}, {"abc", 100}, {"500", 130}, {"-5", 0}};
  for (const auto& [text, master] : cases) {
    mixer().SetNewLevels(text);
    EXPECT_EQ(form().MP3Volume, master) << text;
    EXPECT_EQ(AudioPlayer->GetVolume(), master) << text;
  }
  EXPECT_EQ(mixer().L_MP3Volume->text(), "-oo");
  EXPECT_EQ(mixer().DIBSlider[1]->value(), 100);

  mixer().PositionInSongData = 1;
  messages.Answers.push_back(tvp::ui::mrNo);
  mixer().SetNewLevels("95");
  mixer().PMLevels_SaveClick();
  EXPECT_EQ(form().LevelsToBeSaved, "95");
  mixer().PMLevels_ResetClick();
  EXPECT_EQ(form().MP3Volume, 100);
  EXPECT_EQ(mixer().L_MP3Volume->text(), "0");
}

TEST_F(AudioLevels, SavedLevelsReachEveryEntryAndPresetListOfTheSong) {
  LoadSet();
  const QString song = form().SongData[1].FileName;
  QString upper = song;
  upper.replace("Band_multi", "BAND_MULTI");
  form().SongData[4].FileName = upper;
  form().SongData[5].FileName = rig->Dir + "/Other.wav";

  // Preset 1: Windows-1252 with a character beyond ASCII; preset 2: UTF-16;
  // preset 3 is the loaded list itself and is left to the list's own save.
  const QStringList lines{"YUVO_Format_4.0", "SongListElements=100",
                          Line40("001", song, "") + "\t\u00e4", Line40("002", "/x.wav", "77")};
  const QString preset1 = WriteScratchFile("Preset1.lst", ListFileBytes(lines));
  const QString preset2 = WriteScratchFile("Preset2.lst", Utf16File(lines));
  const QString loaded = WriteScratchFile("Loaded.lst", ListFileBytes(lines));
  form().SongList1FileName = preset1;
  form().SongList2FileName = preset2;
  form().SongList3FileName = loaded;
  form().LoadedSongListFileName = loaded;

  mixer().SetNewLevels("105:90;-80;70");
  messages.Answers.push_back(tvp::ui::mrYes);
  form().GermanLanguage = true;
  mixer().PMLevels_SaveClick();
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text,
            "Sollen die Pegelwerte für diesen Song in allen verlinkten Songlisten aktualisiert werden?");

  // Every track's label is "C", so the pans are written too.
  const QString levels = "105:90;-80;70PAN=C;C;C";
  EXPECT_EQ(QString(form().SongData[4].MixLevels), levels);
  EXPECT_TRUE(form().SongData[4].Modified);
  EXPECT_TRUE(QString(form().SongData[5].MixLevels).isEmpty());
  EXPECT_TRUE(form().SongListNotSaved);

  QStringList patched = lines;
  patched[2] = Line40("001", song, levels) + "\t\u00e4";
  EXPECT_EQ(ReadWholeFile(preset1), ListFileBytes(patched));
  EXPECT_EQ(ReadWholeFile(preset2), Utf16File(patched));
  // The loaded list was written by the list's own save, not patched.
  EXPECT_TRUE(ReadWholeFile(loaded).contains(levels.toLatin1()));
}

TEST_F(AudioLevels, WithoutALoadedEntryNothingIsCopied) {
  LoadSet();
  mixer().PositionInSongData = 0;
  const QStringList lines{"YUVO_Format_4.0", Line40("001", "", "old"), Line40("002", "", "old")};
  const QString preset = WriteScratchFile("Preset.lst", ListFileBytes(lines));
  form().SongList1FileName = preset;
  form().SongData[3].MixLevels = "keep";
  messages.Answers.push_back(tvp::ui::mrYes);
  mixer().PMLevels_SaveClick();
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(QString(form().SongData[3].MixLevels), "keep");
  EXPECT_EQ(ReadWholeFile(preset), ListFileBytes(lines));
}

// The song plays on while another list is loaded: its levels are stored in
// the entry of its number only while that entry names the song, and never
// into another song's entry, also not by the reset.
TEST_F(AudioLevels, LevelsGoOnlyToAnEntryThatNamesTheLoadedSong) {
  LoadSet();
  const QString song = form().SongData[1].FileName;
  for (const QString& file : {rig->Dir + "/Other.wav", song}) {
    SCOPED_TRACE(file.toStdString());
    const QString next = WriteScratchFile(
        "Next.lst", ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", Line40("001", file, "77")}));
    form().LoadSongList(next, true);
    ASSERT_EQ(form().LoadedSongListFileName, next);
    ASSERT_TRUE(form().MP3FileLoaded);
    const bool same = file == song;
    mixer().SetNewLevels("105:90;-80;70");
    messages.Answers = {tvp::ui::mrNo};
    mixer().PMLevels_SaveClick();
    EXPECT_EQ(QString(form().SongData[1].MixLevels), same ? "105:90;-80;70PAN=C;C;C" : "77");
    EXPECT_EQ(ReadWholeFile(next).contains("105:90"), same);
    mixer().PMLevels_ResetClick();
    EXPECT_EQ(QString(form().SongData[1].MixLevels), same ? "" : "77");
  }
}

// A kill during the rewrite of a preset list leaves the temporary file of
// the whole list beside it; the next rewrite of that list removes it, and
// only names of this program's own form.
TEST_F(AudioLevels, ARewriteOfAPresetListRemovesWhatAnInterruptedOneLeft) {
  LoadSet();
  const QStringList lines{"YUVO_Format_4.0", Line40("001", form().SongData[1].FileName, ""),
                          Line40("002", "/x.wav", "77")};
  const QString preset = WriteScratchFile("Preset.lst", ListFileBytes(lines));
  const QString foreign = WriteScratchFile("Preset.lst.tvp~NOTOUR", "keep");
  form().SongList1FileName = preset;
  QString left;
  tvp::files::SetBeforeReplaceHook([&](const QString& temporary, const QString& target) {
    if (target != preset || !left.isEmpty()) return true;
    left = temporary;  // stopped here, as a kill would stop it
    return false;
  });
  struct TResetHook {
    ~TResetHook() { tvp::files::SetBeforeReplaceHook(nullptr); }
  } resetHook;

  mixer().SetNewLevels("105:90;-80;70");
  messages.Answers = {tvp::ui::mrYes};
  mixer().PMLevels_SaveClick();
  ASSERT_TRUE(QFileInfo::exists(left));
  EXPECT_EQ(ReadWholeFile(preset), ListFileBytes(lines));

  messages.Answers = {tvp::ui::mrYes};
  mixer().PMLevels_SaveClick();
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_TRUE(QFileInfo::exists(foreign));
  EXPECT_TRUE(ReadWholeFile(preset).contains("105:90;-80;70"));
}

// A preset list whose last line has no line end keeps it so when the levels
// are patched in: the next load of that list still says that the line, which
// is shorter than the one before it, may be cut.
TEST_F(AudioLevels, APatchedPresetListKeepsItsLastLineWithoutItsLineEnd) {
  LoadSet();
  const QString song = form().SongData[1].FileName;
  const QStringList lines{"YUVO_Format_4.0", Line40("001", song, ""), "002\tB\t\t\t/x.wav"};
  const QString preset = WriteScratchFile("Preset.lst", ListFileBytes(lines).chopped(2));
  form().SongList1FileName = preset;
  mixer().SetNewLevels("105:90;-80;70");
  messages.Answers = {tvp::ui::mrYes};
  mixer().PMLevels_SaveClick();
  QStringList patched = lines;
  patched[1] = Line40("001", song, "105:90;-80;70PAN=C;C;C");
  EXPECT_EQ(ReadWholeFile(preset), ListFileBytes(patched).chopped(2));
}
