// A song whose sound the computer renders too slowly: the status window names
// it once, from the render thread's news queued to the user-interface thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "app/TVP_Main.h"
#include "app/TVP_Status.h"
#include "playback/TVP_AudioPlayer.h"
#include "support/AudioFixtures.h"
#include "support/AudioRig.h"

using namespace tvp::test;

namespace {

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

// Makes every render of the song's mix wait 100 ms, without work on the core.
void WaitingDsp(HDSP, DWORD, void*, DWORD, void*) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Once armed, stalls the next read of an audio file for 2.5 s, far longer
// than what the files have read ahead.
std::atomic<bool> gStallArmed{false};
void StallingRead() {
  if (gStallArmed.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// The system's answers to the render thread's request for real-time scheduling.
int GrantedRequest(pthread_t, int, const sched_param*) { return 0; }
int RefusedRequest(pthread_t, int, const sched_param*) { return EPERM; }

class CannotKeepUpTest : public TAudioRigTest {
 protected:
  void SetUp() override {
    TAudioRigTest::SetUp();
    StatusForm = new TStatusForm(&form());
  }
  void TearDown() override {
    tvp::audio::SetSchedulingRequestForTests(nullptr);
    tvp::audio::SetFileReadHookForTests(nullptr);
    TAudioRigTest::TearDown();
  }
  // Loads entry `number` as the loaded song, gives its mix `dsp` (none:
  // nullptr) and plays it.
  void Play(int number, DSPPROC* dsp) {
    rig->Load(number);
    ASSERT_TRUE(form().MP3FileLoaded);
    form().LoadedSongNumberStr = QString::number(number);
    if (dsp) {
      ASSERT_NE(BASS_ChannelSetDSP(AudioPlayer->MMEPlayerMixStreamHandle, dsp, nullptr, 0), 0u);
    }
    form().TS_PlayClick();
    ASSERT_TRUE(AudioPlayer->Playing);
  }
  void PlaySlowly(int number) { Play(number, HeavyDsp); }
  // The audio set up again with the system's answer to real-time scheduling.
  void SetUpAudio(bool realtime) {
    form().UnloadAudioSongForDevices();
    AudioPlayer->FreeBass();
    tvp::audio::SetSchedulingRequestForTests(realtime ? &GrantedRequest : &RefusedRequest);
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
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

TEST_F(CannotKeepUpTest, AGapThatTheSongDoesNotCauseIsNamedWithItsCause) {
  rig->Entry(1, rig->Wav("waits.wav", Sine(20.0, 440, 0.3))).SongName = "Lantern Lane";
  rig->Entry(2, rig->Wav("stalls.wav", Sine(20.0, 330, 0.3))).SongName = "Harbour Light";
  // A render that waits rather than works: the render was held up, not the song.
  struct TCase {
    bool Realtime, German;
    const char* Line;
  };
  const TCase cases[] = {{true, false, " \"Lantern Lane\" has gaps: the playback was held up"},
                         {false, false, " \"Lantern Lane\" has gaps: no real-time priority"},
                         {false, true, " \"Lantern Lane\" setzt aus: keine Echtzeit-Priorität"},
                         {true, true, " \"Lantern Lane\" setzt aus: die Wiedergabe wurde aufgehalten"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    form().GermanLanguage = c.German;
    SetUpAudio(c.Realtime);
    Play(1, WaitingDsp);
    ASSERT_TRUE(RunUntil([] { return StatusForm->isVisible(); })) << "the gaps were not shown";
    EXPECT_EQ(StatusForm->L_Status->text(), QString::fromUtf8(c.Line));
    form().TS_StopClick();
    form().TS_StopClick();
  }

  // A file whose read stalls for longer than it was read ahead: the file is named.
  for (const bool german : {false, true}) {
    form().GermanLanguage = german;
    SetUpAudio(true);
    tvp::audio::SetFileReadHookForTests(&StallingRead);
    Play(2, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gStallArmed = true;
    ASSERT_TRUE(RunUntil([] { return StatusForm->isVisible(); })) << "the gaps were not shown";
    EXPECT_EQ(StatusForm->L_Status->text(),
              german ? QStringLiteral(" \"stalls.wav\" lässt sich nicht schnell genug lesen: der Klang setzt aus")
                     : QStringLiteral(" \"stalls.wav\" cannot be read fast enough: the sound has gaps"));
    form().TS_StopClick();
    form().TS_StopClick();
    tvp::audio::SetFileReadHookForTests(nullptr);
  }
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}

}  // namespace
