// The tempo buttons: steps and bounds of MIDI and audio songs, the caption
// colour, the repeat while held, storing into the loaded entry, and the way
// back to the stored offset.
#include <gtest/gtest.h>

#include <QThreadPool>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "platform/audio/AudioDevices.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;
using tvp::ui::claRed;
using tvp::ui::claWhite;
using tvp::ui::claYellow;

namespace {

class TempoControlsTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    rig = std::make_unique<TMidiRig>();
    f().GermanLanguage = false;
    AudioPlayer = new TAudioPlayer(rig->Form.get());
    f().LoadedSongNumberStr = QStringLiteral("005");
  }
  void TearDown() override {
    QThreadPool::globalInstance()->waitForDone();
    rig.reset();
    AudioPlayer = nullptr;
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  TMainForm& f() { return *rig->Form; }

  // A MIDI song at 120 BPM with the entry's stored offset.
  void OpenMidi(int storedOffset) {
    TSmfFile file(1, 480);
    file.AddTrack().Tempo(0, 500000);
    file.AddTrack().Note(0, 0, 60, 100, 4 * 480);
    rig->Open(file.Bytes());
    f().Tempo_Org = storedOffset;
    f().Tempo_Tag = storedOffset;
  }
  // An audio song of the given BPM (as stored in its entry).
  void OpenAudio(float bpm, int storedOffset) {
    if (!AudioPlayer->BASSIsOK) AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    AudioPlayer->orgBPM = bpm;
    const QString path = NewScratchDir() + QStringLiteral("/song.wav");
    ASSERT_TRUE(WriteWav(path, Sine(1.0, 300, 0.2)));
    AudioPlayer->OpenMultiFile(path);
    f().MidiFileLoaded = false;  // as the audio loader leaves it
    f().MP3FileLoaded = true;
    f().MP3FileName = path;
    f().Tempo_Org = storedOffset;
    f().Tempo_Tag = storedOffset;
  }
  void Hold(int direction, int repeats) {
    if (direction > 0)
      f().TS_TempoPlusMouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0);
    else
      f().TS_TempoMinusMouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0);
    for (int i = 0; i < repeats; ++i) f().TempoTimer->Fire();
  }
  QString Entry() const { return rig->Form->SongData[5].Tempo; }

  std::unique_ptr<TMidiRig> rig;
};

}  // namespace

TEST_F(TempoControlsTest, HoldingAMidiTempoButtonStepsUntilTheBoundAndTheReleaseStores) {
  struct Case {
    int stored;
    tvp::ui::TAlphaColor colour;  // at +32
  } cases[] = {{0, claRed}, {32, claYellow}};
  for (const Case& c : cases) {
    OpenMidi(c.stored);
    rig->Form->SongData[5].Tempo = QString();
    f().Tempo_Tag = 30;
    EXPECT_FALSE(f().TempoTimer->Enabled());
    Hold(1, 0);
    EXPECT_EQ(f().Tempo_Tag, 31);
    EXPECT_TRUE(f().HideControlsBlocker);
    EXPECT_TRUE(f().TempoTimer->Enabled());
    EXPECT_EQ(f().TempoTimer->Tag, 1);
    EXPECT_EQ(f().TempoTimer->Interval(), 500);
    f().TempoTimer->Fire();
    EXPECT_EQ(f().TempoTimer->Interval(), 100);
    f().TempoTimer->Fire();
    EXPECT_EQ(f().Tempo_Tag, 32);
    EXPECT_EQ(f().TS_TempoNull->FontColor(), c.colour) << c.stored;
    EXPECT_EQ(f().L_Tempo->text(), QStringLiteral("152"));  // the stopped song's tempo map follows
    EXPECT_EQ(f().TS_TempoNull->text(), QStringLiteral("152"));
    EXPECT_EQ(Entry(), QString());  // nothing is stored while held

    f().TS_TempoPlusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
    EXPECT_FALSE(f().TempoTimer->Enabled());
    EXPECT_EQ(f().TempoTimer->Tag, 0);
    EXPECT_FALSE(f().HideControlsBlocker);
    EXPECT_EQ(Entry(), QStringLiteral("32"));
    EXPECT_FALSE(f().SongListNotSaved);
  }
  // Down to the other bound, through 0 (white) on the way.
  f().Tempo_Org = 5;
  f().Tempo_Tag = 1;
  f().TempoMinus();
  EXPECT_EQ(f().TS_TempoNull->FontColor(), claWhite);
  f().Tempo_Tag = -31;
  Hold(-1, 3);
  EXPECT_EQ(f().Tempo_Tag, -32);
  f().TS_TempoMinusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(Entry(), QStringLiteral("-32"));
}

TEST_F(TempoControlsTest, AnAudioSongStepsAsAShareOfItsBpmAndStoresOffsetAndBpm) {
  OpenAudio(100, 0);
  for (int i = 0; i < 30; ++i) f().TempoPlus();
  EXPECT_EQ(f().Tempo_Tag, 20);  // 100 div 5
  EXPECT_DOUBLE_EQ(AudioPlayer->TempoFactor, 20.0);
  EXPECT_EQ(f().L_Tempo->text(), QStringLiteral("120"));
  for (int i = 0; i < 60; ++i) f().TempoMinus();
  EXPECT_EQ(f().Tempo_Tag, -25);  // 100 div 4
  EXPECT_DOUBLE_EQ(AudioPlayer->TempoFactor, -25.0);
  f().TS_TempoMinusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(Entry(), QStringLiteral("-25:100.000"));

  // 122.5 BPM counts as 122: from -30 to +24.
  OpenAudio(122.5f, -3);
  f().TS_TempoMinusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(Entry(), QStringLiteral("-3:122.500"));
  for (int i = 0; i < 40; ++i) f().TempoMinus();
  EXPECT_EQ(f().Tempo_Tag, -30);
  for (int i = 0; i < 80; ++i) f().TempoPlus();
  EXPECT_EQ(f().Tempo_Tag, 24);
  EXPECT_NEAR(AudioPlayer->TempoFactor, 24 * 100.0 / 122.5, 1e-9);

  // Without a known BPM the buttons do nothing.
  f().L_Tempo->setText(QStringLiteral("-"));
  f().TempoMinus();
  f().TS_TempoNullClick();
  EXPECT_EQ(f().Tempo_Tag, 24);
}

TEST_F(TempoControlsTest, NothingHappensWithoutASongAnEntryOrTheLeftButton) {
  // No song: no step, and the release stores nothing.
  Hold(1, 2);
  EXPECT_EQ(f().Tempo_Tag, 0);
  f().TS_TempoPlusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(Entry(), QString());

  OpenMidi(0);
  // The right button neither steps nor starts the repeat, nor ends a running one.
  f().TS_TempoPlusMouseDown(Qt::RightButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(f().Tempo_Tag, 0);
  EXPECT_FALSE(f().TempoTimer->Enabled());
  Hold(1, 0);
  f().TS_TempoPlusMouseUp(Qt::RightButton, Qt::NoModifier, 0, 0);
  EXPECT_TRUE(f().TempoTimer->Enabled());
  f().TS_TempoPlusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(Entry(), QStringLiteral("1"));

  // No loaded entry, an entry number that is no number or beyond the list:
  // the tempo stays changed and nothing is stored.
  for (const char* number : {"", "12a", "99999999"}) {
    rig->Form->SongData[5].Tempo = QString();
    f().LoadedSongNumberStr = QString::fromLatin1(number);
    Hold(1, 0);
    f().TS_TempoPlusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
    EXPECT_EQ(Entry(), QString()) << number;
  }
  EXPECT_EQ(f().Tempo_Tag, 4);
}

TEST_F(TempoControlsTest, TheMiddleButtonGoesBackToTheStoredOffset) {
  OpenMidi(5);
  // Already there: nothing is applied or stored.
  f().TS_TempoNullClick();
  EXPECT_EQ(Entry(), QString());
  f().Tempo_Tag = -7;
  f().HideControlsCounter = 4;
  f().TS_TempoNullClick();
  EXPECT_EQ(f().HideControlsCounter, 0);
  EXPECT_EQ(f().Tempo_Tag, 5);
  EXPECT_EQ(f().TS_TempoNull->FontColor(), claYellow);
  EXPECT_EQ(f().L_Tempo->text(), QStringLiteral("125"));
  EXPECT_EQ(Entry(), QStringLiteral("5"));

  OpenAudio(120, 0);
  f().Tempo_Tag = 6;
  AudioPlayer->SetTempo(5);
  f().TS_TempoNullClick();
  EXPECT_EQ(f().Tempo_Tag, 0);
  EXPECT_EQ(f().TS_TempoNull->FontColor(), claWhite);
  EXPECT_DOUBLE_EQ(AudioPlayer->TempoFactor, 0.0);
  EXPECT_EQ(Entry(), QStringLiteral("0:120.000"));
}

TEST_F(TempoControlsTest, TheButtonsAreConnected) {
  OpenMidi(0);
  emit f().TS_TempoPlus->pressed();
  EXPECT_EQ(f().Tempo_Tag, 1);
  EXPECT_TRUE(f().TempoTimer->Enabled());
  emit f().TS_TempoPlus->released();
  EXPECT_FALSE(f().TempoTimer->Enabled());
  EXPECT_EQ(Entry(), QStringLiteral("1"));
  emit f().TS_TempoMinus->pressed();
  emit f().TS_TempoMinus->pressed();
  emit f().TS_TempoMinus->released();
  EXPECT_EQ(f().Tempo_Tag, -1);
  f().Tempo_Org = 3;
  f().TS_TempoNull->click();
  EXPECT_EQ(f().Tempo_Tag, 3);
}

TEST_F(TempoControlsTest, TheEditorOpenOnTheLoadedSongFollowsTheStageSoItsOkKeepsIt) {
  OpenMidi(0);
  f().SetSongListSize(100);
  f().ShowSongListRows();
  TSongData& entry = f().SongData[5];
  entry.FileName = f().MidiFileName;
  entry.SongName = QStringLiteral("Song");
  f().ShowSongListRow(5);
  f().TransposeSaveChanges = true;
  f().EditSong(5);
  ASSERT_TRUE(EditForm && EditForm->isVisible());
  ASSERT_EQ(EditForm->E_Tempo->value(), 120);

  Hold(1, 2);
  f().TS_TempoPlusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(EditForm->E_Tempo->value(), 123);
  f().TS_TransposePlusClick();
  f().TS_TransposePlusClick();
  EXPECT_EQ(EditForm->E_Transpose->value(), 2);
  // Changes that the entry does not keep leave the editor alone too.
  f().TransposeSaveChanges = false;
  f().TS_TransposeMinusClick();
  EXPECT_EQ(EditForm->E_Transpose->value(), 2);

  EditForm->Btn_OK->click();
  EXPECT_EQ(entry.Tempo, QStringLiteral("3"));
  EXPECT_EQ(entry.Transpose, QStringLiteral("+2"));

  // An editor on another file keeps its own values.
  f().EditSong(5);
  EditForm->E_FileName->setText(NewScratchDir() + QStringLiteral("/other.mid"));
  Hold(-1, 0);
  f().TS_TempoMinusMouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
  EXPECT_EQ(EditForm->E_Tempo->value(), 123);
  EditForm->Btn_CancelClick();
}
