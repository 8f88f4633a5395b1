// Tempo detection of the song-entry editor: the tempo file of a multi-track
// set, the detected BPM in the tempo box, the 100 BPM fallback and results
// that arrive after the dialog was filled again.
#include <QFile>

#include "editor/TVP_Edit.h"
#include "playback/TVP_AudioPlayer.h"
#include "support/AudioRig.h"
#include "support/SongListFixtures.h"

using namespace tvp::test;

namespace {

class EditTempoTest : public TAudioRigTest {
 protected:
  void SetUp() override {
    TAudioRigTest::SetUp();
    form().ShowSongListRows();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
  }
  TEditForm& E() {
    if (!EditForm) EditForm = new TEditForm(&form());
    return *EditForm;
  }
  // Opens entry `number` in the dialog as the performer does.
  void Open(int number, const QString& file, const QString& tempo = QStringLiteral("0")) {
    rig->Entry(number, file).Tempo = tempo;
    form().ShowSongListRow(number);
    E().RemoteControl = false;
    form().EditSong(number);
  }
  QString Touch(const QString& name) {
    QFile file(rig->Dir + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }
  void ExpectTempo(int value, int min, int max) {
    EXPECT_EQ(E().E_Tempo->value(), value);
    EXPECT_EQ(E().E_Tempo->minimum(), min);
    EXPECT_EQ(E().E_Tempo->maximum(), max);
  }
};

TEST_F(EditTempoTest, TheDrumTrackOfASetIsMeasured) {
  const QString multi = Touch(QStringLiteral("Song_multi.mp3"));
  Touch(QStringLiteral("Song_bass.mp3"));
  const QString drums = Touch(QStringLiteral("Song_drums.mp3"));
  Touch(QStringLiteral("Song_keys.mp3"));
  Touch(QStringLiteral("Song_drums.wav"));  // another extension: not in the set
  EXPECT_EQ(E().ChooseTempoFile(multi), drums);
  // The name must stand at the configured position of the track name.
  form().DrumsStrIndex = 2;
  EXPECT_EQ(E().ChooseTempoFile(multi), multi);
  form().DrumsStrIndex = 1;
  form().AudioTrackNameDrums = QStringLiteral("KEYS");
  EXPECT_EQ(E().ChooseTempoFile(multi), rig->Dir + QStringLiteral("/Song_keys.mp3"));
  // A set without a drum track, and a single file.
  const QString other = Touch(QStringLiteral("Other_multi.mp3"));
  Touch(QStringLiteral("Other_bass.mp3"));
  EXPECT_EQ(E().ChooseTempoFile(other), other);
  const QString single = Touch(QStringLiteral("Single.mp3"));
  EXPECT_EQ(E().ChooseTempoFile(single), single);
}

TEST_F(EditTempoTest, AnEntryWithoutBpmGetsTheDetectedTempo) {
  const QString song = rig->Wav(QStringLiteral("Click.wav"), ClickTrack(20.0, 120.0));
  Open(1, song);
  ASSERT_NE(E().hBPM, 0u);
  ExpectTempo(0, 0, 500);  // until the result arrives
  rig->FinishDetection();
  EXPECT_EQ(E().hBPM, 0u);
  EXPECT_NEAR(E().TempoValue, 120.0f, 1.0f);
  ExpectTempo(120, 72, 168);
  EXPECT_EQ(E().BPMFileName, song);

  // An analysed file is measured too.
  const QString faster = rig->Wav(QStringLiteral("Faster.wav"), ClickTrack(20.0, 150.0));
  ASSERT_TRUE(E().LoadFile(faster, false));
  rig->FinishDetection();
  ExpectTempo(150, 90, 210);
}

TEST_F(EditTempoTest, NoResultGivesOneHundredBpm) {
  // A file that is no audio: analysing it gives 100 BPM at once.
  const QString broken = rig->TextFile(QStringLiteral("Broken.mp3"), {QStringLiteral("no audio")});
  ASSERT_TRUE(E().LoadFile(broken, false));
  EXPECT_EQ(E().hBPM, 0u);
  EXPECT_EQ(E().TempoValue, 100.0f);
  ExpectTempo(100, 60, 140);
  // Opening its entry runs the detection all the same; it ends with 100.
  Open(2, broken);
  ExpectTempo(0, 0, 500);
  rig->FinishDetection();
  ExpectTempo(100, 60, 140);
  // Silence has no tempo either.
  Open(3, rig->Wav(QStringLiteral("Silence.wav"), Silence(5.0)));
  rig->FinishDetection();
  ExpectTempo(100, 60, 140);
  // A result below 40 BPM counts as none; others are rounded to the even number.
  const std::pair<float, int> results[] = {{30.0f, 100}, {39.9f, 100}, {40.0f, 40}, {95.5f, 96}, {120.4f, 120}};
  for (const auto& [bpm, shown] : results) {
    E().CalculateTempo_ApplyTempo(E().BPMGeneration, E().hBPM, bpm);
    EXPECT_EQ(E().E_Tempo->value(), shown) << bpm;
    EXPECT_EQ(E().E_Tempo->maximum(), shown + shown * 40 / 100) << bpm;
  }
}

TEST_F(EditTempoTest, ALateResultOfAnEarlierFillingIsDropped) {
  const QString slow = rig->Wav(QStringLiteral("Slow.wav"), ClickTrack(20.0, 100.0));
  const QString fast = rig->Wav(QStringLiteral("Fast.wav"), ClickTrack(20.0, 140.0));
  // The entry opened next stores its tempo: the running detection must not touch it.
  Open(1, slow);
  Open(2, slow, QStringLiteral("0:90.000"));
  rig->FinishDetection();
  ExpectTempo(90, 54, 126);
  EXPECT_EQ(E().TempoValue, 90.0f);
  // Two detections in turn: the newer one's stream survives the older task.
  Open(1, slow);
  Open(3, fast);
  rig->FinishDetection();
  ExpectTempo(140, 84, 196);
  // A result with a stream other than the current one is dropped.
  E().CalculateTempo_ApplyTempo(E().BPMGeneration, E().hBPM + 1, 60.0f);
  EXPECT_EQ(E().E_Tempo->value(), 140);
}

TEST_F(EditTempoTest, BatchUseStartsNoDetection) {
  const QString song = rig->Wav(QStringLiteral("Click.wav"), ClickTrack(20.0, 120.0));
  rig->Entry(1, song).Tempo = QStringLiteral("0");
  form().ShowSongListRow(1);
  E().RemoteControl = true;
  form().EditSong(1);
  EXPECT_EQ(E().hBPM, 0u);
  EXPECT_EQ(E().BPMFileName, song);
  ASSERT_TRUE(E().LoadFile(song, false));
  rig->FinishDetection();
  EXPECT_EQ(E().TempoValue, 0.0f);
  EXPECT_EQ(E().E_Tempo->value(), 0);
}

}  // namespace
