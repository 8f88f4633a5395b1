// Loading an audio entry: the entry's tempo, transposition and track offsets,
// the displays and mixer strips, stem sets with automatic mutes, lyrics, and
// files that do not load.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "app/TVP_Main.h"
#include "model/TVP_AudioEntry.h"
#include "model/TVP_SideFiles.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioRig.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

using LoadAudio = TAudioRigTest;

// The reader returns all 33 of its entries; this keeps the first ones so that a case can spell out
// its values. The count must not exceed 33, because nothing checks the end of the copied range.
std::vector<int> Offsets(const QString& text, size_t count) {
  const auto all = tvp::ReadAudioOffsets(text);
  return std::vector<int>(all.begin(), all.begin() + count);
}

}  // namespace

// An item's place in the text is its index in the result, and places the text doesn't fill read as
// 0. Index 0 belongs to no track: a later test shows the second item arriving at track 1.
TEST(AudioEntryRules, TrackOffsets) {
  EXPECT_EQ(Offsets("0;0;-250", 4), (std::vector<int>{0, 0, -250, 0}));
  EXPECT_EQ(Offsets("-100", 2), (std::vector<int>{-100, 0}));
  // Empty and unreadable items keep their place as 0. The -40 therefore stays at index 3 instead
  // of moving up to the front.
  EXPECT_EQ(Offsets(";;x;-40", 5), (std::vector<int>{0, 0, 0, -40, 0}));
  // CR LF, LF and CR each separate items as a semicolon does, and the CR LF pair counts once.
  // Counted twice, it would put another 0 between the 0 and the -30.
  EXPECT_EQ(Offsets("0\r\n-30\n-40\r-50", 5), (std::vector<int>{0, -30, -40, -50, 0}));
  // Forty items, 0 down to -39, are more than the result can hold. Index 32 is the last one kept,
  // and the items from -33 on are dropped without an error.
  QStringList forty;
  for (int i = 0; i < 40; ++i) forty << QString::number(-i);
  const auto all = tvp::ReadAudioOffsets(forty.join(';'));
  EXPECT_EQ(all[32], -32);
  EXPECT_EQ(all.size(), 33u);
}

// Seconds are cut, not rounded: 59,999 ms is still 0:59. They are padded to two digits while the
// minutes are not, so 65,000 ms gives 1:05.
TEST(AudioEntryRules, LengthTextAndAutomaticMutes) {
  EXPECT_EQ(tvp::AudioLengthText(0), "0:00");
  EXPECT_EQ(tvp::AudioLengthText(59999), "0:59");
  EXPECT_EQ(tvp::AudioLengthText(65000), "1:05");
  EXPECT_EQ(tvp::AudioLengthText(600000), "10:00");
  // Minutes beyond 255 are shown as they are, not wrapped.
  EXPECT_EQ(tvp::AudioLengthText(16000000), "266:40");

  // Letter case does not matter, as CHORUS follows the choir flag just like Chor1. Each name obeys
  // only its own flag, and Backchor stays audible with both flags on although it contains "chor".
  struct Case {
    const char* name;
    bool choir, voices, muted;
  };
  const Case cases[] = {{"Chor1", true, false, true},    {"Chor1", false, true, false},
                        {"Backchor", true, true, false}, {"CHORUS", true, false, true},
                        {"Nesko lead", false, true, true}, {"SORVANE", false, true, true},
                        {"Drums", true, true, false}};
  for (const Case& c : cases)
    EXPECT_EQ(tvp::IsAutoMutedTrack(c.name, c.choir, c.voices), c.muted) << c.name;
}

TEST_F(LoadAudio, StoredTempoTranspositionOffsetsAndDisplays) {
  const QString file = rig->Wav("Song.wav", Sine(2.0, 440, 0.5));
  TSongData& entry = rig->Entry(7, file);
  // The text holds the tempo offset and the song's own BPM, separated by a colon: -4 and 123.5
  // here.
  entry.Tempo = "-4:123.500";
  entry.Transpose = "2";
  entry.SongName = "My Song";
  entry.AudioOffset = "0;-250";
  // These leftovers differ from what the load must set. Without them the later checks could pass
  // on a fresh form even if the load reset nothing.
  mixer().L_MP3Volume->hide();
  mixer().Mute[1]->setChecked(true);
  mixer().Mute[1]->SetFontColor(tvp::ui::claRed);
  form().TS_Play->SetFontColor(tvp::ui::claRed);
  form().TS_BassNDrums->Tag = 1;
  form().TXTScrollElm = 3;
  form().LastEditedPosition = "007";
  rig->Load(7);

  ASSERT_TRUE(form().MP3FileLoaded);
  EXPECT_EQ(form().MP3FileName, file);
  // The field keeps the last step the load reached. A complete load ends at this one, while a file
  // that gives no song stops at LMA_aD.
  EXPECT_EQ(form().DebugMessage_LMA, "LMA_aO");
  EXPECT_EQ(int(form().Tempo_Tag), -4);
  EXPECT_EQ(form().Tempo_Org, -4);
  EXPECT_FLOAT_EQ(AudioPlayer->orgBPM, 123.5f);
  // The factor is the offset as a percentage of the song's own BPM: -4 of 123.5 is about -3.24
  // percent. This is why an offset is of no use without a BPM.
  EXPECT_NEAR(AudioPlayer->TempoFactor, -4 * 100.0 / 123.5, 1e-6);
  EXPECT_NE(form().L_Tempo->text(), "-");
  EXPECT_EQ(form().TS_TempoNull->FontColor(), tvp::ui::claYellow);
  EXPECT_EQ(int(form().Transpose_Tag), 2);
  EXPECT_EQ(form().Transpose_Org, 2);
  EXPECT_FLOAT_EQ(AudioPlayer->PitchFactor, 2.0f);
  EXPECT_EQ(form().L_Transpose->text(), "2");
  EXPECT_EQ(form().TS_TransposeNull->text(), "2");
  EXPECT_EQ(form().AudioOffsetArray[1], -250);
  EXPECT_EQ(AudioPlayer->Tracks[1].OffsetTime, -250);

  EXPECT_EQ(form().L_SongName->text(), "My Song");
  EXPECT_EQ(form().L_SongName->toolTip(), file);
  EXPECT_EQ(form().L_SongName->FontColor(), form().SIPFontColor);
  EXPECT_EQ(form().L_SongNumber->text(), "007");
  EXPECT_EQ(form().SongLengthStr, "0:02");
  EXPECT_EQ(form().L_RemainingTime->text(), "0:02");
  EXPECT_EQ(form().TrackBar_Big->maximum(), AudioPlayer->SongLength);
  EXPECT_EQ(form().TrackBar->maximum(), AudioPlayer->SongLength);
  EXPECT_EQ(form().TrackBar_Big->value(), 0);

  // The state of the previous song is gone.
  EXPECT_EQ(form().TS_Play->FontColor(), tvp::ui::claWhite);
  EXPECT_EQ(form().TS_BassNDrums->Tag, 0);
  EXPECT_EQ(form().TXTScrollElm, 0);
  EXPECT_TRUE(form().LastEditedPosition.isEmpty());
  EXPECT_EQ(form().MP3Volume, 100);
  // isVisibleTo tells whether the label would show together with the mixer. A plain isVisible
  // would be false whenever the mixer window itself is not on screen.
  EXPECT_TRUE(mixer().L_MP3Volume->isVisibleTo(&mixer()));
  EXPECT_EQ(mixer().L_MP3Volume->text(), "0");
  EXPECT_FALSE(mixer().Mute[1]->isChecked());
  EXPECT_EQ(mixer().Mute[1]->FontColor(), tvp::ui::claWhite);
  // A single file makes one track, so only strip 1 can be moved. The strips without a track still
  // show their number, and a dash as the patch.
  EXPECT_TRUE(mixer().DIBSlider[1]->isEnabled());
  EXPECT_FALSE(mixer().DIBSlider[2]->isEnabled());
  EXPECT_EQ(mixer().L_Track[5]->text(), "5");
  EXPECT_EQ(mixer().L_Patch[5]->text(), "-");
}

TEST_F(LoadAudio, TempoTextsWithoutAUsableBpm) {
  const QString file = rig->Wav("Song.wav", Sine(1.0, 440, 0.5));
  // "3:0" loses its offset because a percentage of 0 BPM cannot be formed, and "5" because it
  // names no BPM at all. "x:120" is the reverse: the unreadable offset becomes 0 but the BPM is
  // kept.
  struct Case {
    const char* tempo;
    int tag;
    float bpm;
  };
  // A comma reads as the decimal separator as well; an offset without a BPM is dropped.
  const Case cases[] = {{"-4:123,500", -4, 123.5f}, {"5", 0, 0}, {"0", 0, 0},
                        {"", 0, 0},                 {"3:0", 0, 0}, {"x:120", 0, 120}};
  for (const Case& c : cases) {
    rig->Entry(1, file).Tempo = c.tempo;
    rig->Load(1);
    ASSERT_TRUE(form().MP3FileLoaded) << c.tempo;
    EXPECT_EQ(int(form().Tempo_Tag), c.tag) << c.tempo;
    EXPECT_FLOAT_EQ(AudioPlayer->orgBPM, c.bpm) << c.tempo;
    EXPECT_EQ(form().TS_TempoNull->FontColor(), c.tag != 0 ? tvp::ui::claYellow : tvp::ui::claWhite) << c.tempo;
    if (c.tag == 0) {
      EXPECT_EQ(AudioPlayer->TempoFactor, 0) << c.tempo;
    }
    rig->FinishDetection();
  }
}

// The entry names only the _multi file. The other stems are found beside it by their shared "Song"
// beginning, and each track is named after the part behind the underscore.
TEST_F(LoadAudio, StemSetMutesChoirAndGuideVoicesWhenAsked) {
  const TAudioData stem = Sine(1.0, 220, 0.3);
  const QString multi = rig->Wav("Song_multi.wav", stem);
  rig->Wav("Song_Chor1.wav", stem);
  rig->Wav("Song_Backchor.wav", stem);
  rig->Wav("Song_Nesko.wav", stem);
  rig->Entry(2, multi);

  // Names are collected instead of track numbers, so the expectations do not depend on the order
  // in which the stems become tracks. Tracks count from 1.
  const auto mutedNames = [] {
    QStringList names;
    for (int t = 1; t <= AudioPlayer->TracksElements; ++t)
      if (AudioPlayer->Tracks[t].Mute) names << AudioPlayer->Tracks[t].Name;
    return names;
  };

  // Only the choir flag is set here, so the expected list relies on MuteVoices being off from the
  // start.
  form().MuteChoir = true;
  rig->Load(2);
  ASSERT_TRUE(form().MP3FileLoaded);
  ASSERT_EQ(AudioPlayer->TracksElements, 4);
  EXPECT_EQ(mutedNames(), QStringList{"Chor1"});
  // Track t and strip t belong together. The button's state and its colour are set separately, so
  // both are compared with the track's mute.
  for (int t = 1; t <= 4; ++t) {
    const bool muted = AudioPlayer->Tracks[t].Mute;
    EXPECT_EQ(mixer().Mute[t]->isChecked(), muted) << t;
    EXPECT_EQ(mixer().Mute[t]->FontColor(), muted ? tvp::ui::claRed : tvp::ui::claWhite) << t;
  }
  EXPECT_TRUE(mixer().DIBSlider[4]->isEnabled());
  EXPECT_FALSE(mixer().DIBSlider[5]->isEnabled());

  form().MuteChoir = false;
  form().MuteVoices = true;
  rig->Load(2);
  EXPECT_EQ(mutedNames(), QStringList{"Nesko"});

  // With both off nothing is muted, and the buttons of the last load are released.
  form().MuteVoices = false;
  rig->Load(2);
  EXPECT_TRUE(mutedNames().isEmpty());
  for (int t = 1; t <= 4; ++t) EXPECT_FALSE(mixer().Mute[t]->isChecked()) << t;
}

TEST_F(LoadAudio, FilesThatDoNotLoadShowTheErrorText) {
  // Something that loaded before, so that the failure has state to clear.
  rig->Entry(1, rig->Wav("Good.wav", Sine(1.0, 440, 0.5)));
  rig->Load(1);
  ASSERT_TRUE(form().MP3FileLoaded);

  QFile garbage(rig->Dir + "/Broken.wav");
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("this is no audio file at all");
  garbage.close();
  const struct {
    QString file;
    bool german;
    QStringList text;  // the error text and why the file gave no song
  } cases[] = {{rig->Dir + "/Missing.wav", false, {"Error loading audio file ..."}},
               {garbage.fileName(), true,
                {"Fehler beim Laden der Audiodatei ...", "Broken.wav: keine MP3- oder WAV-Datei"}},
               {QString(), false, {"Error loading audio file ..."}}};
  for (const auto& c : cases) {
    // The language chooses the error text as well as the reason below it. The reason appears only
    // for the file that exists but cannot be read as audio.
    form().GermanLanguage = c.german;
    TSongData& entry = rig->Entry(3, c.file);
    // Both values are usable, so the zeros and the white colour expected below show that a failed
    // load does not apply them.
    entry.Tempo = QStringLiteral("4:120.000");
    entry.Transpose = QStringLiteral("2");
    rig->Load(3);
    EXPECT_FALSE(form().MP3FileLoaded) << c.text[0].toStdString();
    EXPECT_TRUE(form().MP3FileName.isEmpty());
    EXPECT_EQ(form().DebugMessage_LMA, "LMA_aD");
    EXPECT_EQ(form().LyricsViewer->Lines().join('\n').toStdString(), c.text.join('\n').toStdString());
    EXPECT_EQ(form().TrackBar_Big->maximum(), 100000);
    // Nothing of the entry is shown as if it were loaded.
    EXPECT_EQ(form().TS_TempoNull->FontColor(), tvp::ui::claWhite);
    EXPECT_EQ(form().L_Transpose->text(), "0");
    EXPECT_EQ(form().TS_TransposeNull->text(), "0");
    EXPECT_EQ(form().L_RemainingTime->text(), "-");
    EXPECT_FALSE(mixer().DIBSlider[1]->isEnabled());
  }
  // A song whose tracks open but whose mix cannot be made (the engine reports
  // why) is not loaded either: its name is not kept, so selecting it retries.
  const int rate = AudioPlayer->MMEDeviceSampleRate;
  // At this rate the tracks still open, as the song length above 0 confirms, but no mix comes
  // about. The failure thus happens later than in the cases above. The saved rate has to be put
  // back before the last load.
  AudioPlayer->MMEDeviceSampleRate = 500;
  // Emptied so that the count below covers this one load.
  messages.Shown.clear();
  rig->Load(1);
  EXPECT_GT(AudioPlayer->SongLength, 0);
  EXPECT_FALSE(form().MP3FileLoaded);
  EXPECT_TRUE(form().MP3FileName.isEmpty());
  EXPECT_EQ(form().LyricsViewer->Lines(), QStringList{"Error loading audio file ..."});
  EXPECT_EQ(messages.Shown.size(), 1u);

  // After the failures a good file loads again.
  AudioPlayer->MMEDeviceSampleRate = rate;
  rig->Load(1);
  EXPECT_TRUE(form().MP3FileLoaded);
}

TEST_F(LoadAudio, LyricsOfMoreThanFourItemsAreKept) {
  const QString file = rig->Wav("Song.wav", Sine(1.0, 440, 0.5));
  rig->Entry(1, file);
  // Values as a song in progress would leave them. The load has to put the lyrics back before
  // their first item, which is index -1.
  form().CurrentHyphen = 7;
  form().FirstLine = false;
  form().StopCol = 9;

  // Each line is one item, a time followed by a word or the line break marker. Three words and two
  // markers make five, just over the limit of four.
  rig->TextFile("Song.dke", {"00:00.100 one", "00:00.200 ***_NL_***", "00:00.300 two", "00:00.400 ***_NL_***",
                             "00:00.500 three"});
  rig->Load(1);
  ASSERT_TRUE(form().MP3FileLoaded);
  EXPECT_EQ(form().HyphenArrayElements, 5);
  EXPECT_EQ(form().CurrentHyphen, -1);
  EXPECT_TRUE(form().FirstLine);
  EXPECT_EQ(form().StopCol, 0);

  // Four items are too few to follow: the song is shown as one without lyrics.
  rig->TextFile("Song.dke", {"00:00.100 one", "00:00.200 ***_NL_***", "00:00.300 two", "00:00.400 ***_NL_***"});
  rig->Load(1);
  EXPECT_EQ(form().HyphenArrayElements, 0);
  EXPECT_TRUE(form().HyphenArray.empty());

  rig->TextFile("Song.dke", {"00:00.100 one", "00:00.200 ***_NL_***", "00:00.300 two", "00:00.400 ***_NL_***",
                             "00:00.500 three"});
  form().ShowLyrics = false;
  rig->Load(1);
  EXPECT_TRUE(form().MP3FileLoaded);
  EXPECT_EQ(form().HyphenArrayElements, 0);
}

TEST_F(LoadAudio, AnUnreadableLyricFileIsLoggedAndSkipped) {
  const QString file = rig->Wav("Song.wav", Sine(1.0, 440, 0.5));
  rig->Entry(4, file);
  // A lyric file too large to be one is refused by its reader; the text
  // file beside the song is shown instead.
  QFile dke(rig->Dir + "/Song.dke");
  ASSERT_TRUE(dke.open(QIODevice::WriteOnly));
  // One byte over the limit is enough to be refused. Resizing sets the size without the test
  // having to write the contents.
  ASSERT_TRUE(dke.resize(tvp::kMaxSideFileBytes + 1));
  dke.close();
  rig->TextFile("Song.txt", {"Verse one", "Verse two"});
  form().LoadedSongListFileName = rig->Dir + "/List.lst";
  rig->Load(4);
  EXPECT_TRUE(form().MP3FileLoaded);
  EXPECT_EQ(form().MP3FileName, file);
  EXPECT_EQ(form().HyphenArrayElements, 0);
  EXPECT_TRUE(form().TXTLoaded);
  // The load still reaches its last step, although the log below names the earlier LMA_aE, where
  // the lyric file was refused.
  EXPECT_EQ(form().DebugMessage_LMA, "LMA_aO");

  QFile log(rig->Dir + "/_LoadMultiAudio.txt");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromLatin1(log.readAll()).contains("LMA_aE\t\t4 " + file));
}
