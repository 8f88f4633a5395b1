// A song whose sound the computer renders too slowly: the status window names
// it once, from the render thread's news queued to the user-interface thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "app/TVP_Main.h"
#include "app/TVP_Status.h"
#include "playback/TVP_AudioPlayer.h"
#include "support/AudioFixtures.h"
#include "support/AudioRig.h"

using namespace tvp::test;

namespace {

// Makes every render of the song's mix take 100 ms, far longer than its sound plays.
void SleepingDsp(HDSP, DWORD, void*, DWORD, void*) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Lets queued calls arrive until `done` or ten seconds have passed.
template <typename F>
bool RunUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class CannotKeepUpTest : public TAudioRigTest {
 protected:
  void SetUp() override {
    TAudioRigTest::SetUp();
    StatusForm = new TStatusForm(&form());
  }
  // Loads entry `number` as the loaded song, makes its mix slow and plays it.
  void PlaySlowly(int number) {
    rig->Load(number);
    ASSERT_TRUE(form().MP3FileLoaded);
    form().LoadedSongNumberStr = QString::number(number);
    ASSERT_NE(BASS_ChannelSetDSP(AudioPlayer->MMEPlayerMixStreamHandle, SleepingDsp, nullptr, 0), 0u);
    form().TS_PlayClick();
    ASSERT_TRUE(AudioPlayer->Playing);
  }
};

TEST_F(CannotKeepUpTest, TheStatusWindowNamesTheSongOnceUntilTheNextPlay) {
  rig->Entry(1, rig->Wav("slow.wav", Sine(20.0, 440, 0.3))).SongName = "Lantern Lane";
  rig->Entry(2, rig->Wav("other.wav", Sine(20.0, 330, 0.3))).SongName =
      "Am kleinen Hafen brennt ein Licht, es fragt nicht viel und zögert nicht, die Boote schaukeln sacht im Wind";
  ASSERT_FALSE(StatusForm->isVisible());

  PlaySlowly(1);
  ASSERT_TRUE(RunUntil([] { return StatusForm->isVisible(); })) << "the song's gaps were not shown";
  EXPECT_EQ(StatusForm->L_Status->text(),
            " \"Lantern Lane\" cannot keep up: its sound has gaps");
  EXPECT_FALSE(StatusForm->ProgressBar->isVisible());
  // Once: the song goes on falling behind, and the line is not shown again.
  StatusForm->hide();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  RunUntil([&] { return StatusForm->isVisible() || std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(StatusForm->isVisible());
  form().TS_StopClick();

  // The next song, in German: the next start of play takes the line away,
  // and the new song's gaps are named, its long name cut in the middle so
  // that the line shows whole.
  StatusForm->show();
  form().GermanLanguage = true;
  PlaySlowly(2);
  EXPECT_FALSE(StatusForm->isVisible()) << "the start of play leaves the old line";
  ASSERT_TRUE(RunUntil([] { return StatusForm->isVisible(); })) << "the next song's gaps were not shown";
  const QString line = StatusForm->L_Status->text();
  EXPECT_TRUE(line.startsWith(" \"Am kleinen Hafen")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("im Wind\" kommt nicht nach: der Klang setzt aus")) << line.toStdString();
  EXPECT_LE(StatusForm->L_Status->fontMetrics().horizontalAdvance(line), StatusForm->L_Status->contentsRect().width());
  form().TS_StopClick();
  EXPECT_TRUE(messages.Shown.empty());
}

}  // namespace
