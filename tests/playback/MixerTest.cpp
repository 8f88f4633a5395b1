// The mixer window: strip and master sliders on MIDI songs (levels into the
// volume controllers and out to the routes, proportional master moves) and on
// audio songs (track gains, master volume), the meters, the Mixer button, the
// focus return, and mute and solo on MIDI and audio songs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMouseEvent>
#include <memory>

#include "app/TVP_Main.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/AudioRig.h"
#include "support/MidiFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;
using Bytes = std::vector<uint8_t>;

namespace {

class MidiMixerTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->SetupRoutes({"Port A", "Port B", "Port C"});
    f().FadePause = [this](int ms) {
      pauses.push_back(ms);
      pausedAfter.push_back(static_cast<int>(rig->BytesTo(0).size()));
    };
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  // Opens the song and routes every track to route 1 only.
  void Open(const TSmfFile& file) {
    rig->Open(file.Bytes());
    ASSERT_TRUE(f().MidiFileLoaded);
    for (int t = 0; t < f().NumberOfSourceTracks; ++t)
      for (int r = 1; r <= 9; ++r) f().MidiTrack[t].TrkOutput[r] = r == 1;
    rig->System->ClearSent();
  }
  // A conductor and tracks at these levels on channels 1.., one note each.
  void OpenLevels(std::initializer_list<uint8_t> levels) {
    TSmfFile file(1, 480);
    file.AddTrack().Tempo(0, 500000);
    uint8_t c = 0;
    for (uint8_t level : levels) {
      file.AddTrack().Controller(0, c, 7, level).Note(10, c, 60, 90, 480);
      ++c;
    }
    Open(file);
  }
  TTrackBar* Strip(int n) { return MixerForm->DIBSlider[n]; }
  // A user's drag of the master by `by` steps: press, move, release.
  void MoveMaster(int by) {
    MixerForm->DIBMasterMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
    MixerForm->DIBMaster->setValue(by);
    MixerForm->DIBMasterMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  }
  void Click(int strip, bool ctrl) {
    MixerForm->Mute01MouseDown(MixerForm->Mute[strip], Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier,
                               5, 5);
    MixerForm->Mute01Click(MixerForm->Mute[strip]);
    MixerForm->Mute01MouseUp(MixerForm->Mute[strip], Qt::LeftButton, Qt::NoModifier, 5, 5);
  }
  static std::vector<Bytes> Silence(uint8_t channel) {
    return {{static_cast<uint8_t>(0xB0 + channel), 120, 0}, {static_cast<uint8_t>(0xB0 + channel), 123, 0}};
  }
  TMainForm& f() { return *rig->Form; }
  TMidiPlayer& player() { return *rig->Player; }
  std::unique_ptr<TMidiRig> rig;
  std::vector<int> pauses;
  std::vector<int> pausedAfter;  // messages on port A when each pause began
};

}  // namespace

TEST_F(MidiMixerTest, AStripMoveRewritesTheControllersAndSendsTheOnePlayedLast) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000);
  // Track 1: three volume controllers at 0, 500 and 1000 ms; track 2: one at 500 ms.
  file.AddTrack().Controller(0, 0, 7, 100).Controller(480, 0, 7, 50).Controller(960, 0, 7, 100).Note(10, 0, 60, 90,
                                                                                                      2000);
  file.AddTrack().Controller(480, 1, 7, 70).Note(10, 1, 60, 90, 2000);
  Open(file);
  ASSERT_EQ(f().VolumesArray[1].Volumes.size(), 3u);
  f().VolumesArray[1].MeanValue = 90;
  player().TimePosition = 700;

  Strip(1)->setValue(45);
  EXPECT_EQ(f().MidiTrack[1].TrkVolume, 45);
  std::vector<int> values;
  for (const TVolumesRec& v : f().VolumesArray[1].Volumes) values.push_back(v.Event->Value[1]);
  EXPECT_EQ(values, (std::vector<int>{50, 25, 50}));
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 7, 25}}));
  EXPECT_EQ(MixerForm->L_TrackVolume->text(), "45");
  // A second move starts from the file's values again.
  Strip(1)->setValue(90);
  values.clear();
  for (const TVolumesRec& v : f().VolumesArray[1].Volumes) values.push_back(v.Event->Value[1]);
  EXPECT_EQ(values, (std::vector<int>{100, 50, 100}));

  // A single controller takes the level as it is; it is sent only once played.
  rig->System->ClearSent();
  player().TimePosition = 100;
  Strip(2)->setValue(60);
  EXPECT_EQ(f().VolumesArray[2].Volumes[0].Event->Value[1], 60);
  EXPECT_EQ(rig->BytesTo(0), std::vector<Bytes>{});
  player().TimePosition = 500;
  Strip(2)->setValue(61);
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB1, 7, 61}}));
  // Only the track's own routes get it.
  EXPECT_EQ(rig->BytesTo(1), std::vector<Bytes>{});
}

TEST_F(MidiMixerTest, TheMasterMovesEveryStripInProportionAndFoldsIntoTheOffset) {
  OpenLevels({100, 50, 20});
  ASSERT_EQ(f().SliderSnapshot.size(), 5u);
  MixerForm->DIBMasterMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_TRUE(f().MidiMasterVolume);
  MixerForm->DIBMaster->setValue(10);
  EXPECT_EQ(MixerForm->MidiMasterTrackIndex, 1);
  EXPECT_EQ(Strip(1)->value(), 110);
  EXPECT_EQ(Strip(2)->value(), 55);
  EXPECT_EQ(Strip(3)->value(), 22);
  EXPECT_EQ(f().MidiTrack[2].TrkVolume, 55);
  // The base levels stay while the master is held.
  EXPECT_EQ(f().SliderSnapshot[2], 50);
  MixerForm->DIBMasterMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_FALSE(f().MidiMasterVolume);
  EXPECT_EQ(f().SliderSnapshot[0], 10);
  EXPECT_EQ(MixerForm->DIBMaster->value(), 0);
  EXPECT_EQ(Strip(1)->value(), 110);
  EXPECT_EQ(Strip(2)->value(), 55);
  EXPECT_TRUE(MixerForm->ReturnTimer->Enabled());

  // The next move adds to the offset; a computed level of 1 shows as 2.
  MixerForm->DIBMasterMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
  MixerForm->DIBMaster->setValue(-50);
  EXPECT_EQ(Strip(1)->value(), 60);
  EXPECT_EQ(Strip(2)->value(), 30);
  MixerForm->DIBMasterMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
  EXPECT_EQ(f().SliderSnapshot[0], -40);

  // A strip moved under an offset stores the base level that gives it.
  f().SliderSnapshot[0] = -20;
  MixerForm->DIBSlider01MouseDown(Strip(2), Qt::LeftButton, Qt::NoModifier, 5, 5);
  Strip(2)->setValue(80);
  EXPECT_EQ(f().SliderSnapshot[2], 100);
  MixerForm->DIBSlider01MouseUp(Strip(2), Qt::LeftButton, Qt::NoModifier, 5, 5);

  // The offset is kept within -127..127; a right press moves nothing.
  for (const auto& [start, by, end] : {std::tuple{120, 10, 127}, std::tuple{-120, -10, -127}}) {
    f().SliderSnapshot[0] = start;
    MoveMaster(by);
    EXPECT_EQ(f().SliderSnapshot[0], end);
  }
  const int before = Strip(1)->value();
  MixerForm->DIBMasterMouseDown(Qt::RightButton, Qt::NoModifier, 10, 10);
  MixerForm->DIBMaster->setValue(20);
  EXPECT_EQ(Strip(1)->value(), before);
}

TEST_F(MidiMixerTest, InFollowModeEveryTrackKeepsItsProportionToTheMovedOne) {
  OpenLevels({100, 50, 20});
  f().MidiMasterVolume = true;
  MixerForm->SliderDepressed = true;
  Strip(1)->setValue(50);
  EXPECT_EQ(f().MidiTrack[2].TrkVolume, 25);
  EXPECT_EQ(f().MidiTrack[3].TrkVolume, 10);
  EXPECT_EQ(Strip(2)->value(), 25);
  EXPECT_EQ(Strip(3)->value(), 10);
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 7, 50}, {0xB1, 7, 25}, {0xB2, 7, 10}}));
  EXPECT_EQ(f().SliderSnapshot, (std::vector<int>{0, 100, 50, 20, 100}));
  f().MidiMasterVolume = false;
  MixerForm->SliderDepressed = false;

  // An offset that takes the reference to 0 leaves the base levels alone,
  // and a snapshot without any level gives the master nothing to move.
  f().SliderSnapshot[0] = -100;
  Strip(2)->setValue(40);
  EXPECT_EQ(f().SliderSnapshot[2], 50);
  f().SliderSnapshot = {0, 0, 0, 0, 0};
  MoveMaster(30);
  EXPECT_EQ(Strip(1)->value(), 50);
  EXPECT_EQ(Strip(2)->value(), 40);
}

TEST_F(MidiMixerTest, OnTheSynthesizerAStripMoveSendsNoControlChange) {
  OpenLevels({100, 50});
  f().MidiRouting[0].VudovoSynth = true;
  player().SoundCanvasErrorCode = 0;
  Strip(1)->setValue(80);
  EXPECT_EQ(f().MidiTrack[1].TrkVolume, 80);
  for (int port = 0; port < 3; ++port) EXPECT_EQ(rig->BytesTo(port), std::vector<Bytes>{}) << port;
  // No synthesizer stream here: the failure is kept, the move goes on.
  EXPECT_NE(player().SoundCanvasErrorCode, 0);
}

TEST_F(MidiMixerTest, LevelStringsAndResetApplyThroughTheStrips) {
  OpenLevels({110, 70, 50});
  MixerForm->SetNewLevels("100;-90;64");
  EXPECT_EQ(f().MidiTrack[1].TrkVolume, 100);
  EXPECT_EQ(f().MidiTrack[2].TrkVolume, 90);
  EXPECT_EQ(f().MidiTrack[3].TrkVolume, 64);
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 7, 100}, {0xB1, 7, 90}, {0xB2, 7, 64}}));

  rig->System->ClearSent();
  MixerForm->PositionInSongData = 1;
  MixerForm->PMLevels_ResetClick();
  EXPECT_EQ(f().MidiTrack[1].TrkVolume, 110);
  EXPECT_EQ(f().MidiTrack[2].TrkVolume, 70);
  EXPECT_EQ(f().MidiTrack[3].TrkVolume, 50);
  EXPECT_EQ(rig->BytesTo(0), (std::vector<Bytes>{{0xB0, 7, 110}, {0xB1, 7, 70}, {0xB2, 7, 50}}));
}

TEST_F(MidiMixerTest, MuteSilencesTheTrackOnEachOfItsRoutesInOrder) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000);
  file.AddTrack().Controller(0, 5, 7, 100).Note(10, 5, 60, 90, 480);
  file.AddTrack().Note(10, 1, 60, 90, 480);
  Open(file);
  f().MidiTrack[1].TrkOutput[3] = true;
  player().RMSValue[1].NotesOn = 2;

  Click(1, false);
  EXPECT_TRUE(f().MidiTrack[1].TrkMute);
  EXPECT_EQ(MixerForm->Mute[1]->FontColor(), tvp::ui::claRed);
  EXPECT_EQ(player().RMSValue[1].NotesOn, 0);
  EXPECT_EQ(rig->BytesTo(0), Silence(5));
  EXPECT_EQ(rig->BytesTo(1), std::vector<Bytes>{});
  EXPECT_EQ(rig->BytesTo(2), Silence(5));
  EXPECT_TRUE(pauses.empty());

  // Unmuting sends nothing; a track without a channel sends nothing either.
  rig->System->ClearSent();
  Click(1, false);
  EXPECT_FALSE(f().MidiTrack[1].TrkMute);
  EXPECT_EQ(MixerForm->Mute[1]->FontColor(), tvp::ui::claWhite);
  f().MidiTrack[2].TrkMidiChannel = -1;
  Click(2, false);
  EXPECT_TRUE(f().MidiTrack[2].TrkMute);
  for (int port = 0; port < 3; ++port) EXPECT_EQ(rig->BytesTo(port), std::vector<Bytes>{}) << port;

  // A port that refuses is passed over; the mark is set regardless.
  rig->System->FailSends(0, 1);
  Click(1, false);
  EXPECT_TRUE(f().MidiTrack[1].TrkMute);
  EXPECT_EQ(rig->BytesTo(2), Silence(5));
}

TEST_F(MidiMixerTest, ASoloMutesEveryOtherTrackPacedAndCtrlClickUnmutesAll) {
  TSmfFile file(1, 480);
  for (int t = 0; t < 20; ++t) file.AddTrack().Note(10, static_cast<uint8_t>(t % 16), 60, 90, 480);
  Open(file);
  ASSERT_EQ(f().NumberOfSourceTracks, 20);
  for (int t = 0; t < 20; ++t) f().MidiTrack[t].TrkMidiChannel = static_cast<int8_t>(t % 16);
  f().MidiTrack[7].TrkMute = true;  // muted before the solo

  Click(3, true);
  EXPECT_EQ(MixerForm->L_Master->Tag, 1);
  for (int t = 0; t < 20; ++t) EXPECT_EQ(bool(f().MidiTrack[t].TrkMute), t != 3) << t;
  EXPECT_EQ(rig->BytesTo(0).size(), 38u);
  EXPECT_EQ(rig->BytesTo(0).front(), Silence(0).front());
  // 15 ms after the 6th, the 11th and the 16th pair.
  EXPECT_EQ(pauses, (std::vector<int>{15, 15, 15}));
  EXPECT_EQ(pausedAfter, (std::vector<int>{12, 22, 32}));
  // The buttons show the tracks; the strips beyond the song's tracks, audible.
  for (int k = 1; k <= 32; ++k) {
    const bool muted = k != 3 && k < 20;
    EXPECT_EQ(MixerForm->Mute[k]->isChecked(), muted) << k;
    EXPECT_EQ(MixerForm->Mute[k]->FontColor(), muted ? tvp::ui::claRed : tvp::ui::claWhite) << k;
  }
  EXPECT_FALSE(MixerForm->CtrlKeyDown);

  // Plain clicks toggle single tracks within the solo.
  Click(5, false);
  EXPECT_FALSE(f().MidiTrack[5].TrkMute);
  EXPECT_EQ(MixerForm->L_Master->Tag, 1);

  rig->System->ClearSent();
  Click(12, true);
  EXPECT_EQ(MixerForm->L_Master->Tag, 0);
  for (int t = 0; t < 20; ++t) EXPECT_FALSE(f().MidiTrack[t].TrkMute) << t;
  EXPECT_EQ(rig->BytesTo(0), std::vector<Bytes>{});
  for (int k = 1; k <= 32; ++k) {
    EXPECT_FALSE(MixerForm->Mute[k]->isChecked()) << k;
    EXPECT_EQ(MixerForm->Mute[k]->FontColor(), tvp::ui::claWhite) << k;
  }
}

TEST_F(MidiMixerTest, ARealCtrlClickOnAMuteButtonSolos) {
  OpenLevels({100, 90, 80});
  MixerForm->show();
  TButton* button = MixerForm->Mute[2];
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::ControlModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::ControlModifier);
  QApplication::sendEvent(button, &press);
  EXPECT_TRUE(MixerForm->CtrlKeyDown);
  QApplication::sendEvent(button, &release);
  EXPECT_FALSE(MixerForm->CtrlKeyDown);
  EXPECT_EQ(MixerForm->L_Master->Tag, 1);
  EXPECT_FALSE(f().MidiTrack[2].TrkMute);
  EXPECT_TRUE(f().MidiTrack[1].TrkMute);
  EXPECT_TRUE(f().MidiTrack[3].TrkMute);
  EXPECT_FALSE(button->isChecked());
}

TEST_F(MidiMixerTest, MetersMixerButtonAndFocusReturn) {
  f().DisplayMidiTrackLevel(3, 127);
  f().DisplayAudioTrackLevel(4, 40);
  f().DisplayMidiTrackLevel(0, 100);
  f().DisplayAudioTrackLevel(33, 10);
  EXPECT_EQ(MixerForm->LevelBar[3]->Value(), 63);
  EXPECT_EQ(MixerForm->LevelBar[4]->Value(), 40);
  EXPECT_EQ(MixerForm->LevelBar[1]->Value(), 0);

  // No song: the window stays hidden and keeps its first placing for later.
  f().MidiFileLoaded = false;
  f().TS_Mixer->click();
  EXPECT_FALSE(MixerForm->isVisible());
  EXPECT_TRUE(MixerForm->PositionToBeSet);
  OpenLevels({100});
  f().MixerFormLeft = f().MixerFormTop = -9999;
  f().TS_Mixer->click();
  EXPECT_TRUE(MixerForm->isVisible());
  EXPECT_FALSE(MixerForm->PositionToBeSet);
  // No room beside the main window on this screen: at the top of its song
  // list, below the song's information.
  const QRect list(f().SongList->mapToGlobal(QPoint(0, 0)), f().SongList->size());
  const QRect info(f().SongInfoPanel->mapToGlobal(QPoint(0, 0)), f().SongInfoPanel->size());
  EXPECT_EQ(MixerForm->frameGeometry().top(), list.top());
  EXPECT_FALSE(MixerForm->frameGeometry().intersects(info));
  f().TS_Mixer->click();
  EXPECT_FALSE(MixerForm->isVisible());

  // The focus goes back after a release, not while the level menu is open.
  MixerForm->DIBSlider01MouseDown(Strip(1), Qt::LeftButton, Qt::NoModifier, 5, 5);
  EXPECT_TRUE(MixerForm->SliderDepressed);
  EXPECT_FALSE(MixerForm->LevelBack->isHidden());
  MixerForm->DIBSlider01MouseUp(Strip(1), Qt::LeftButton, Qt::NoModifier, 5, 5);
  EXPECT_FALSE(MixerForm->SliderDepressed);
  EXPECT_TRUE(MixerForm->LevelBack->isHidden());
  ASSERT_TRUE(MixerForm->ReturnTimer->Enabled());
  MixerForm->DelayReturnTimer = true;
  MixerForm->ReturnTimer->Fire();
  EXPECT_TRUE(MixerForm->ReturnTimer->Enabled());
  MixerForm->DelayReturnTimer = false;
  MixerForm->ReturnTimer->Fire();
  EXPECT_FALSE(MixerForm->ReturnTimer->Enabled());

  // The level menu holds the focus back only while it is open: dismissed
  // without an item, it lets the next release return the focus.
  MixerForm->Btn_LevelsClick();
  EXPECT_TRUE(MixerForm->DelayReturnTimer);
  MixerForm->PMLevels->hide();
  EXPECT_FALSE(MixerForm->DelayReturnTimer);
  MixerForm->DIBSlider01MouseUp(Strip(1), Qt::LeftButton, Qt::NoModifier, 5, 5);
  MixerForm->ReturnTimer->Fire();
  EXPECT_FALSE(MixerForm->ReturnTimer->Enabled());
}

// While a strip's slider is held its level stands over the strip's small
// label (channel, number or pan), which must not show through.
TEST_F(MidiMixerTest, TheLevelShownWhileASliderIsHeldCoversTheLabelBelow) {
  OpenLevels({49});
  f().TS_MixerClick();
  MixerForm->DIBSlider01MouseDown(Strip(1), Qt::LeftButton, Qt::NoModifier, 5, 5);
  ASSERT_FALSE(MixerForm->LevelBack->isHidden());
  QLabel* label = MixerForm->L_Track[1];
  const QRect where = label->geometry() | MixerForm->LevelBack->geometry();
  const auto seen = [&] { return MixerForm->Panel_Middle->grab(where).toImage(); };
  for (const char* text : {"C", "16", "--"}) {
    label->setText(QString::fromLatin1(text));
    const QImage withLabel = seen();
    label->setText(QString());
    EXPECT_TRUE(seen() == withLabel) << "the label \"" << text << "\" shows through the level";
  }
}

// The first showing takes the stored place, wholly on its screen; a place no
// screen shows, or none, puts the mixer beside the main window.
TEST_F(MidiMixerTest, TheFirstShowingUsesTheStoredPlaceOrGoesBesideTheMainWindow) {
  OpenLevels({100});
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  f().move(area.topLeft());
  f().resize(f().minimumSize());
  enum { kStored, kIntoTheArea, kBeside };
  const struct {
    QPoint stored;
    int where;
  } cases[] = {
      {{area.left() + 120, area.top() + 80}, kStored},
      {{area.right() - 30, area.top() + 80}, kIntoTheArea},
      {{area.right() + 500, area.bottom() + 500}, kBeside},
      {{-9999, -9999}, kBeside},
  };
  for (const auto& c : cases) {
    MixerForm->hide();
    MixerForm->PositionToBeSet = true;
    f().MixerFormLeft = c.stored.x();
    f().MixerFormTop = c.stored.y();
    f().CheckFormPosition(f().MixerFormLeft, f().MixerFormTop);  // as the settings are read
    f().TS_MixerClick();
    ASSERT_TRUE(MixerForm->isVisible());
    const QRect main = f().frameGeometry();
    const int w = MixerForm->frameGeometry().width();
    ASSERT_LE(main.right() + 1 + w, area.right() + 1) << "the screen has room beside the main window";
    const QPoint expected = c.where == kStored       ? c.stored
                            : c.where == kIntoTheArea ? QPoint(area.right() + 1 - w, c.stored.y())
                                                      : QPoint(main.right() + 1, std::max(main.top(), area.top()));
    EXPECT_EQ(MixerForm->pos(), expected) << c.stored.x() << "," << c.stored.y();
    EXPECT_EQ(MixerForm->Panel_Left->Opacity(), 1.0);
  }
}

// ---- Audio songs ----

namespace {

class AudioMixerTest : public TAudioRigTest {
 protected:
  // A set of three stereo tracks, loaded as entry 1.
  void LoadSet() {
    const QString multi = rig->Wav("Band_multi.wav", Sine(0.5, 220, 0.3, 2));
    rig->Wav("Band_b.wav", Sine(0.5, 330, 0.3, 2));
    rig->Wav("Band_c.wav", Sine(0.5, 440, 0.3, 2));
    rig->Entry(1, multi);
    rig->Load(1);
    ASSERT_TRUE(form().MP3FileLoaded);
    ASSERT_EQ(AudioPlayer->TracksElements, 3);
  }
  TTrackRecord& Track(int t) { return AudioPlayer->Tracks[t]; }
  void Click(int strip, bool ctrl) {
    mixer().Mute01MouseDown(mixer().Mute[strip], Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, 5, 5);
    mixer().Mute01Click(mixer().Mute[strip]);
    mixer().Mute01MouseUp(mixer().Mute[strip], Qt::LeftButton, Qt::NoModifier, 5, 5);
  }
  std::vector<bool> Mutes() { return {Track(1).Mute, Track(2).Mute, Track(3).Mute}; }
  std::vector<bool> Red() {
    std::vector<bool> v;
    for (int t = 1; t <= 3; ++t) v.push_back(mixer().Mute[t]->FontColor() == tvp::ui::claRed);
    return v;
  }
};

}  // namespace

TEST_F(AudioMixerTest, StripsSetTheTrackGainAndTheMasterTheSongVolume) {
  LoadSet();
  mixer().DIBSlider[2]->setValue(50);
  EXPECT_EQ(Track(2).Volume_Curr, 50);
  EXPECT_EQ(Track(2).Volume_dB, 100u);

  // During a master fade only silence reaches the gain.
  AudioPlayer->FadeOutInProgress = true;
  mixer().DIBSlider[2]->setValue(99);
  EXPECT_EQ(Track(2).Volume_Curr, 99);
  EXPECT_EQ(Track(2).Volume_dB, 100u);
  mixer().DIBSlider[2]->setValue(2);
  EXPECT_EQ(Track(2).Volume_dB, 0u);
  AudioPlayer->FadeOutInProgress = false;

  const struct {
    int by;
    int level;
    const char* shown;
  } moves[] = {{30, 130, "12"}, {-50, 50, "-20"}};
  for (const auto& m : moves) {
    mixer().DIBMasterMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
    EXPECT_TRUE(form().MP3MasterVolume);
    EXPECT_EQ(form().MP3PreVolume, 100);
    mixer().DIBMaster->setValue(m.by);
    EXPECT_EQ(form().MP3Volume, m.level);
    EXPECT_EQ(AudioPlayer->GetVolume(), m.level);
    EXPECT_EQ(mixer().L_MP3Volume->text(), m.shown);
    mixer().DIBMasterMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
    EXPECT_FALSE(form().MP3MasterVolume);
    EXPECT_EQ(mixer().DIBMaster->value(), 0);
    EXPECT_EQ(AudioPlayer->GetVolume(), m.level);
    AudioPlayer->SetVolume(100);
  }
  AudioPlayer->SetVolume(2);
  mixer().DIBMasterMouseDown(Qt::LeftButton, Qt::NoModifier, 10, 10);
  mixer().DIBMaster->setValue(-10);
  EXPECT_EQ(form().MP3Volume, 0);
  EXPECT_EQ(mixer().L_MP3Volume->text(), "-oo");
}

TEST_F(AudioMixerTest, StoppedMutesAndSoloSwitchTheFlagsAndBringBackThePreviousMutes) {
  LoadSet();
  Click(3, false);
  EXPECT_EQ(Mutes(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Red(), (std::vector<bool>{false, false, true}));

  Click(1, true);
  EXPECT_EQ(mixer().L_Master->Tag, 1);
  EXPECT_EQ(Mutes(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(Red(), (std::vector<bool>{false, true, true}));
  // Ctrl on a muted track moves the solo there.
  Click(2, true);
  EXPECT_EQ(mixer().L_Master->Tag, 2);
  EXPECT_EQ(Mutes(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(Red(), (std::vector<bool>{true, false, true}));
  // Ctrl on an audible track ends it: the mute from before comes back.
  Click(2, true);
  EXPECT_EQ(mixer().L_Master->Tag, 0);
  EXPECT_EQ(Mutes(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Red(), (std::vector<bool>{false, false, true}));
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(mixer().Mute[t]->isChecked(), t == 3) << t;
}

TEST_F(AudioMixerTest, PlayingTheMutesAndSoloFadeTheTracks) {
  LoadSet();
  AudioPlayer->Playing = true;  // the callbacks do not run here: the fades stay pending
  Click(2, false);
  EXPECT_TRUE(Track(2).FastFadeOut);
  EXPECT_EQ(Track(2).FadeBlockCnt, 1000);
  EXPECT_FALSE(Track(2).Mute);  // set by the callback at the fade's end
  EXPECT_EQ(Red(), (std::vector<bool>{false, true, false}));
  // A second click before the fade has ended brings the track back.
  Click(2, false);
  EXPECT_FALSE(Track(2).FastFadeOut);
  EXPECT_TRUE(Track(2).FastFadeIn);
  EXPECT_EQ(Track(2).FadeBlockCnt, 100);
  EXPECT_FLOAT_EQ(Track(2).FadeCoeff, 0.00001f);
  EXPECT_EQ(Red(), (std::vector<bool>{false, false, false}));

  for (int t = 1; t <= 3; ++t) Track(t).FastFadeIn = Track(t).FastFadeOut = false;
  Track(3).Mute = true;
  Click(3, true);
  EXPECT_EQ(mixer().L_Master->Tag, 3);
  EXPECT_TRUE(Track(3).FastFadeIn);
  EXPECT_TRUE(Track(1).FastFadeOut);
  EXPECT_TRUE(Track(2).FastFadeOut);
  EXPECT_EQ(Red(), (std::vector<bool>{true, true, false}));

  // The solo ends: what was audible before fades back in, the muted track
  // fades out; nothing dips that stays as it is.
  Track(1).FastFadeOut = Track(2).FastFadeOut = Track(3).FastFadeIn = false;
  Track(1).Mute = Track(2).Mute = true;
  Track(3).Mute = false;
  Click(3, true);
  EXPECT_EQ(mixer().L_Master->Tag, 0);
  EXPECT_TRUE(Track(1).FastFadeIn);
  EXPECT_TRUE(Track(2).FastFadeIn);
  EXPECT_TRUE(Track(3).FastFadeOut);
  EXPECT_EQ(Red(), (std::vector<bool>{false, false, true}));
  AudioPlayer->Playing = false;
}
