// The main window's loaders of an audio song's lyrics and page times.
#include <gtest/gtest.h>

#include "app/TVP_Main.h"
#include "playback/TVP_AudioPlayer.h"
#include "support/TagBytes.h"
#include "support/TestEnv.h"

using namespace tvp::test;

// Checks how the main form fills its lyric and page-time arrays from text files beside an audio
// song. Each test gets a form whose SongData entry 1 is that song, 180000 ms long, in a scratch
// folder. It writes the files, calls a loader and reads the arrays, which carry over from one
// loader call to the next.
class AudioSideFilesForm : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    form = std::make_unique<TMainForm>();
    AudioPlayer = new TAudioPlayer(form.get());
    AudioPlayer->SongLength = 180000;
    form->TrackBar_Big->setMaximum(180000);
    dir = NewScratchDir();
    form->SongData.resize(2);
    form->SongData[1].FileName = dir + "/Song.mp3";
  }
  void TearDown() override {
    // The player was built with a pointer to the form, so it is deleted while the form still
    // exists.
    delete AudioPlayer;
    form.reset();
    TAppTest::TearDown();
  }

  std::unique_ptr<TMainForm> form;
  QString dir;
};

TEST_F(AudioSideFilesForm, LyricsMarkersAndPageTimes) {
  ASSERT_TRUE(WriteLines(dir + "/song.dke", {"00:01.000 Hel-", "00:01.500 lo", "00:02.000 ***_NL_***",
                                             "01:00.000 YUVO_Scroll", "00:03.000 world"}));
  form->TXTScrollElm = 4;
  form->LoadAudioLyrics(form->SongData[1].FileName);
  // Of the five lines, YUVO_Scroll goes to ImageScrollArray, leaving four entries. The fifth slot
  // closes the list at 180000 + 100000 = 280000 ms.
  ASSERT_EQ(form->HyphenArrayElements, 4);
  ASSERT_EQ(form->HyphenArray.size(), 5u);
  EXPECT_EQ(form->HyphenArray[0].Text, "Hel");
  EXPECT_EQ(form->HyphenArray[4].TimePosition, 280000);
  EXPECT_EQ(form->HyphenArrayCounter, 0);
  ASSERT_EQ(form->BackupHyphenArrayElm, 4);
  EXPECT_EQ(form->BackupHyphenArray[3].Text, "world");
  EXPECT_EQ(form->ImageScrollElm, 1);
  EXPECT_EQ(form->ImageScrollArray[0], 60000);

  // Without time files the marker times stay and the text-page times go.
  form->LoadImageScrollTimes(1);
  EXPECT_EQ(form->ImageScrollElm, 1);
  form->LoadTextScrollTimes(1);
  EXPECT_EQ(form->TXTScrollElm, 0);
  ASSERT_TRUE(WriteLines(dir + "/SONG_TXT.TXT", {"0:30", "1:00.5"}));
  form->LoadTextScrollTimes(1);
  ASSERT_EQ(form->TXTScrollElm, 2);
  // Digits after the dot count as whole milliseconds: 60000 + 5, not 60500.
  EXPECT_EQ(form->TXTScrollArray[1], 60005);
  EXPECT_EQ(form->TXTScrollArray[2], 280000);
}

TEST_F(AudioSideFilesForm, LyricsOnlyFromFileLeavesEverything) {
  // The file exists, so the empty result comes from the flag.
  ASSERT_TRUE(WriteLines(dir + "/Song.dke", {"00:01.000 a", "00:02.000 b"}));
  form->LyricsOnlyFromFile = true;
  form->LoadAudioLyrics(form->SongData[1].FileName);
  EXPECT_EQ(form->HyphenArrayElements, 0);
  EXPECT_TRUE(form->HyphenArray.empty());
}
