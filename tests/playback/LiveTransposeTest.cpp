// Live transposition: the note rules and the interval fold, the note rewrite
// over a song, the buttons for MIDI, audio and text songs, the change at the
// next measure while playing, the chord spelling toggle, and the software
// synthesizer's own transposition.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <cmath>

#include "app/TVP_Main.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioMidi.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_LiveTranspose.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/SongFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;
using namespace tvp::playback;
using tvp::ui::claRed;
using tvp::ui::claWhite;
using Bytes = std::vector<uint8_t>;

namespace {

using C = TTransposeClass;

// The first note number sent of each track (-1 for a track without notes).
std::vector<int> FirstNotes(const TMainForm& f) {
  std::vector<int> notes;
  for (int t = 0; t < f.NumberOfSourceTracks; ++t) {
    int note = -1;
    for (PtrMidiEvent ev : ChainOf(f.MidiTrack[t]))
      if (ev->Command >= 0x80 && ev->Command <= 0x9F) {
        note = ev->Value[0];
        break;
      }
    notes.push_back(note);
  }
  return notes;
}

}  // namespace

TEST(TransposeRules, TracksAreClassifiedByTheirFirstBankAndProgram) {
  struct Case {
    int msb, lsb, program;
    C cls;
  } cases[] = {
      {-1, -1, 33, C::Bass},  {0, 0, 39, C::Bass},    {63, 0, 34, C::Bass},   {63, 0, 32, C::Split},
      {63, 0, 35, C::Split},  {63, 0, 41, C::Split},  {15, 0, 26, C::Split},  {104, 3, 80, C::Bass},
      {104, 17, 81, C::Bass}, {104, 3, 81, C::Normal}, {8, 0, 19, C::Bass},   {8, 1, 18, C::Bass},
      {8, 2, 17, C::Bass},    {8, 2, 18, C::Normal},  {8, 32, 16, C::Bass},  {8, 33, 18, C::Normal},
      {8, 0, 7, C::OctaveBound}, {0, 0, 7, C::Normal}, {-1, -1, -1, C::Normal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyTransposeTrack(c.msb, c.lsb, c.program), c.cls) << c.msb << "/" << c.lsb << "/" << c.program;
  EXPECT_TRUE(IsMegaNameException(8, 1, 64));
  EXPECT_TRUE(IsMegaNameException(8, 2, 58));
  EXPECT_FALSE(IsMegaNameException(8, 2, 64));
}

TEST(TransposeRules, WhereANoteLands) {
  struct Case {
    C cls;
    bool mega, intelligent;
    int note, t, current, want;
  } cases[] = {
      // Bass: out of the lowest register with intelligent transposition.
      {C::Bass, false, true, 33, -9, 33, 36},
      {C::Bass, false, true, 33, 2, 33, 35},
      {C::Bass, false, true, 20, -9, 20, 35},
      {C::Bass, false, false, 33, -9, 33, 24},
      {C::Bass, true, true, 100, 2, 100, 100},  // a Mega voice's effect notes stay
      // Split: within the octave (E..D# for notes 12..47).
      {C::Split, false, true, 60, 2, 60, 62},
      {C::Split, false, true, 60, -1, 60, 71},
      {C::Split, false, true, 40, -1, 40, 51},
      {C::Split, false, true, 0, -1, 0, 11},
      // Octave-bound: the top notes stay.
      {C::OctaveBound, false, true, 100, 3, 100, 100},
      {C::OctaveBound, false, true, 61, -2, 61, 71},
      // Normal: by the interval, folded back into the note range.
      {C::Normal, false, false, 60, 7, 60, 67},
      {C::Normal, false, false, 5, -9, 5, 8},
      {C::Normal, false, false, 125, 5, 125, 118},
      {C::Normal, true, false, 98, 2, 98, 98},
      {C::Normal, true, false, 60, 2, 60, 62},
      // Results past the top of the range are taken an octave down.
      {C::Split, false, true, 127, 4, 127, 119},
      {C::Bass, false, false, 3, -9, 3, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransposedNote(c.cls, c.mega, c.intelligent, c.note, c.t, static_cast<uint8_t>(c.current)), c.want)
        << static_cast<int>(c.cls) << " note " << c.note << " by " << c.t;

  // Whatever the class and interval, the result is a note number.
  for (C cls : {C::Normal, C::Bass, C::Split, C::OctaveBound})
    for (bool intelligent : {false, true})
      for (int t = -21; t <= 21; ++t)
        for (int n = 0; n <= 127; ++n)
          ASSERT_LE(TransposedNote(cls, false, intelligent, n, t, static_cast<uint8_t>(n)), 127)
              << static_cast<int>(cls) << " " << n << " " << t;
}

TEST(TransposeRules, IntelligentTranspositionFoldsByTrackPattern) {
  auto folded = [](int t) {
    std::vector<int> out;
    for (int track = 0; track < 4; ++track) out.push_back(FoldTransposeInterval(t, TransposeLimit(1, track)));
    return out;
  };
  EXPECT_EQ(folded(7), (std::vector<int>{-5, -5, 7, 7}));
  EXPECT_EQ(folded(-5), (std::vector<int>{-5, -5, 7, 7}));
  EXPECT_EQ(folded(-7), (std::vector<int>{5, 5, 5, 5}));
  EXPECT_EQ(folded(5), (std::vector<int>{5, 5, 5, 5}));
  EXPECT_EQ(TransposeLimit(2, 0), 3);
  EXPECT_EQ(TransposeLimit(3, 2), 6);
  EXPECT_EQ(TransposeLimit(4, 3), 6);
  EXPECT_EQ(TransposeLimit(0, 1), 5);  // unknown modes use mode 1
  EXPECT_EQ(TransposeLimit(1, 33), TransposeLimit(1, 1));  // past the table the pattern goes on
}

namespace {

class LiveTransposeTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->SetupRoutes({"Port A", "Port B", "Port C"});
    f().GermanLanguage = false;
    f().LoadedSongNumberStr = QStringLiteral("007");
  }
  void TearDown() override {
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& f() { return *rig->Form; }
  TMidiPlayer& player() { return *rig->Player; }
  QString Entry() const { return rig->Form->SongData[7].Transpose; }

  // A 4/4 song at 120 BPM: a normal track, drums, two tracks named for lights,
  // a bass track; each holds one note to the song's end.
  void OpenBand() {
    TSmfFile file(1, 480);
    file.AddTrack().Tempo(0, 500000);
    file.AddTrack().Program(0, 0, 0).Note(0, 0, 60, 100, 16 * 480);
    file.AddTrack().Note(0, 9, 36, 100, 16 * 480);
    file.AddTrack().Text(0, 3, "Licht B\xFChne").Note(0, 1, 60, 100, 16 * 480);
    file.AddTrack().Text(0, 3, "B\xFChnenlicht").Note(0, 2, 60, 100, 16 * 480);
    file.AddTrack().Program(0, 3, 33).Note(0, 3, 33, 100, 16 * 480);
    rig->Open(file.Bytes());
    ASSERT_EQ(FirstNotes(f()), (std::vector<int>{-1, 60, 36, 60, 60, 33}));
    f().Transpose_Tag = 0;
    f().Transpose_Org = 0;
  }
  void TransposeTo(int t) {
    player().TransposeNew = static_cast<int8_t>(t);
    player().Transpose();
  }

  std::unique_ptr<TMidiRig> rig;
};

}  // namespace

TEST_F(LiveTransposeTest, TheRewriteLeavesDrumsAndLightsAndStartsFromTheFileNotes) {
  OpenBand();
  f().IntelligentTranspose = false;
  TransposeTo(-9);
  EXPECT_EQ(FirstNotes(f()), (std::vector<int>{-1, 51, 36, 60, 51, 24}));
  TransposeTo(0);
  EXPECT_EQ(FirstNotes(f()), (std::vector<int>{-1, 60, 36, 60, 60, 33}));

  // Intelligent, mode 1: track 1 folds +7 to -5, track 4 (limit 6) too; the
  // bass stays above the lowest register.
  f().IntelligentTranspose = true;
  f().IntelligentTransp_M = 1;
  TransposeTo(7);
  EXPECT_EQ(FirstNotes(f()), (std::vector<int>{-1, 55, 36, 60, 55, 40}));
  TransposeTo(-9);
  EXPECT_EQ(FirstNotes(f()), (std::vector<int>{-1, 63, 36, 60, 63, 36}));
  // Note-offs move with their note-ons; the end of each track is untouched.
  for (int t = 1; t < f().NumberOfSourceTracks; ++t) {
    const std::vector<PtrMidiEvent> chain = ChainOf(f().MidiTrack[t]);
    std::vector<int> keys;
    for (PtrMidiEvent ev : chain)
      if (ev->Command >= 0x80 && ev->Command <= 0x9F) keys.push_back(ev->Value[0]);
    ASSERT_EQ(keys.size(), 2u) << t;
    EXPECT_EQ(keys[0], keys[1]) << t;
    EXPECT_EQ(chain.back()->Command, 0xFF);
  }
}

TEST_F(LiveTransposeTest, ButtonsOnAStoppedMidiSongTransposeAtOnceAndStoreTheValue) {
  OpenBand();
  f().IntelligentTranspose = false;
  f().TS_TransposePlusClick();
  EXPECT_EQ(f().Transpose_Tag, 1);
  EXPECT_EQ(f().L_Transpose->text(), QStringLiteral("1"));
  EXPECT_EQ(f().TS_TransposeNull->FontColor(), claRed);
  EXPECT_EQ(Entry(), QStringLiteral("1"));  // no plus sign
  EXPECT_EQ(FirstNotes(f())[1], 61);
  EXPECT_FALSE(f().TransposeDelayed);
  for (int i = 0; i < 12; ++i) f().TS_TransposeMinusClick();
  EXPECT_EQ(f().Transpose_Tag, -9);
  EXPECT_EQ(Entry(), QStringLiteral("-9"));
  EXPECT_EQ(FirstNotes(f())[1], 51);

  // At the bound a press changes and stores nothing.
  f().SongData[7].Transpose = QStringLiteral("kept");
  f().TS_TransposeMinusClick();
  EXPECT_EQ(f().Transpose_Tag, -9);
  EXPECT_EQ(Entry(), QStringLiteral("kept"));

  // Back at the stored value the caption is white again.
  f().Transpose_Org = -8;
  f().TS_TransposePlusClick();
  EXPECT_EQ(f().TS_TransposeNull->FontColor(), claWhite);
  EXPECT_EQ(f().TS_TransposeNull->text().left(2), QStringLiteral("-8"));

  // Without keeping changes the entry keeps its value.
  f().TransposeSaveChanges = false;
  f().SongData[7].Transpose = QStringLiteral("2");
  f().TS_TransposePlusClick();
  EXPECT_EQ(f().Transpose_Tag, -7);
  EXPECT_EQ(Entry(), QStringLiteral("2"));
  EXPECT_EQ(f().TS_TransposeNull->FontColor(), claRed);

  // The buttons are connected.
  f().TS_TransposePlus->click();
  EXPECT_EQ(f().Transpose_Tag, -6);
  f().TS_TransposeMinus->click();
  EXPECT_EQ(f().Transpose_Tag, -7);
}

TEST_F(LiveTransposeTest, WhilePlayingOnPortsTheNotesChangeAtTheNextMeasure) {
  OpenBand();
  f().IntelligentTranspose = false;
  for (int t = 1; t < f().NumberOfSourceTracks; ++t)
    for (int r = 1; r <= 9; ++r) f().MidiTrack[t].TrkOutput[r] = r == 1;
  rig->PlayFromStart();
  rig->TickAt(2100);  // measure 2 runs from 2000 to 4000 ms
  f().TrackBarBigChangeAttached = false;
  f().TrackBar_Big->setMaximum(player().SongLength);
  f().TrackBar_Big->setValue(2100);
  rig->System->ClearSent();

  f().TS_TransposePlusClick();
  f().TS_TransposePlusClick();  // the last press wins
  EXPECT_EQ(f().L_Transpose->text(), QStringLiteral("2"));
  EXPECT_TRUE(f().TransposeDelayed);
  EXPECT_EQ(f().TransposeTime, 4000 - 480 / 4);
  EXPECT_EQ(FirstNotes(f())[1], 60);
  rig->TickAt(3879);
  EXPECT_EQ(FirstNotes(f())[1], 60);
  EXPECT_TRUE(rig->System->Sent().empty());
  rig->TickAt(3880);
  EXPECT_FALSE(f().TransposeDelayed);
  EXPECT_EQ(FirstNotes(f()), (std::vector<int>{-1, 62, 36, 60, 62, 35}));
  // What sounded at the old pitch is cut; the drum channel is left alone.
  const std::vector<Bytes> sent = rig->BytesTo(0);
  EXPECT_NE(std::find(sent.begin(), sent.end(), Bytes{0xB0, 123, 0}), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), Bytes{0xB3, 120, 0}), sent.end());
  EXPECT_EQ(std::find(sent.begin(), sent.end(), Bytes{0xB9, 123, 0}), sent.end());
  player().Stop();
}

TEST_F(LiveTransposeTest, WithTheSynthesizerPlayingTracksOnPortsAreCutWhenTheirNotesChange) {
  OpenBand();
  f().IntelligentTranspose = false;
  for (int r = 1; r <= 9; ++r) f().MidiTrack[1].TrkOutput[r] = r == 2;
  player().SoundCanvasInUse = true;
  rig->PlayFromStart();
  rig->TickAt(0);
  rig->System->ClearSent();
  f().TS_TransposeMinusClick();
  // The player rewrites the notes at its next tick, not at the bar line.
  EXPECT_TRUE(f().TransposeDelayed);
  rig->TickAt(1);
  EXPECT_FALSE(f().TransposeDelayed);
  EXPECT_EQ(FirstNotes(f())[1], 59);
  EXPECT_EQ(rig->BytesTo(1), (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
  player().Stop();
  player().SoundCanvasInUse = false;
}

TEST_F(LiveTransposeTest, TheMiddleButtonSwitchesTheChordSpelling) {
  OpenBand();
  THyphens chords, lineBreak, words, end;
  chords.Text = QStringLiteral("Ab F");
  lineBreak.Text = QString(QChar(13));
  words.Text = QStringLiteral("la la");
  f().HyphenArray = {chords, lineBreak, words, lineBreak, end};
  f().HyphenArrayElements = 4;
  f().BackupHyphenArray = f().HyphenArray;
  f().BackupHyphenArrayElm = 4;
  f().Transpose_Tag = 2;
  f().Transpose_Org = 2;
  f().LyricsFlatSharpFlag = 1;
  f().TXTFlatSharpFlag = 1;
  f().LyricsTransposeChange();
  ASSERT_EQ(f().HyphenArray[0].Text, QStringLiteral("Bb G"));

  f().TS_TransposeNull->click();
  EXPECT_EQ(f().LyricsFlatSharpFlag, 2);
  EXPECT_EQ(f().TXTFlatSharpFlag, 2);
  EXPECT_EQ(f().TS_TransposeNull->text(), QStringLiteral("2 / #"));
  EXPECT_EQ(f().TS_TransposeNull->FontColor(), claWhite);
  EXPECT_EQ(f().HyphenArray[0].Text, QStringLiteral("A# G"));
  EXPECT_EQ(FirstNotes(f())[1], 60);  // the notes are not rewritten
  f().TS_TransposeNullClick();
  EXPECT_EQ(f().TS_TransposeNull->text(), QStringLiteral("2 / b"));

  // Neither flats nor sharps stay so; a hidden viewer shows the plain value.
  f().LyricsFlatSharpFlag = 0;
  f().LyricsViewer->hide();
  f().TS_TransposeNullClick();
  EXPECT_EQ(f().LyricsFlatSharpFlag, 0);
  EXPECT_EQ(f().TS_TransposeNull->text(), QStringLiteral("2"));
}

TEST_F(LiveTransposeTest, AudioAndTextSongsHaveTheirOwnBounds) {
  tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
  AudioPlayer = new TAudioPlayer(rig->Form.get());
  AudioPlayer->SetupTimerTimer();
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  const QString path = NewScratchDir() + QStringLiteral("/song.wav");
  ASSERT_TRUE(WriteWav(path, Sine(1.0, 300, 0.2)));
  AudioPlayer->orgBPM = 100;
  AudioPlayer->OpenMultiFile(path);
  f().MP3FileLoaded = true;
  for (int i = 0; i < 6; ++i) f().TS_TransposePlusClick();
  EXPECT_EQ(f().Transpose_Tag, 4);
  EXPECT_FLOAT_EQ(AudioPlayer->PitchFactor, 4.0f);
  EXPECT_EQ(f().L_Transpose->text(), QStringLiteral("4"));
  EXPECT_EQ(Entry(), QStringLiteral("4"));
  for (int i = 0; i < 9; ++i) f().TS_TransposeMinusClick();
  EXPECT_EQ(f().Transpose_Tag, -4);
  EXPECT_FLOAT_EQ(AudioPlayer->PitchFactor, -4.0f);
  // The spelling switch waits for a known tempo.
  f().LyricsFlatSharpFlag = 1;
  f().L_Tempo->setText(QStringLiteral("-"));
  f().TS_TransposeNullClick();
  EXPECT_EQ(f().LyricsFlatSharpFlag, 1);
  QThreadPool::globalInstance()->waitForDone();
  delete AudioPlayer;
  AudioPlayer = nullptr;
  tvp::audio::SetDeviceBackend(nullptr);

  // A text song: up to 9, the info label is left as it is.
  f().MP3FileLoaded = false;
  f().TextFileLoaded = true;
  f().L_Transpose->setText(QStringLiteral("x"));
  f().Transpose_Tag = 8;
  f().TS_TransposePlusClick();
  f().TS_TransposePlusClick();
  EXPECT_EQ(f().Transpose_Tag, 9);
  EXPECT_EQ(Entry(), QStringLiteral("9"));
  EXPECT_EQ(f().L_Transpose->text(), QStringLiteral("x"));
  f().TS_TransposeNullClick();
  EXPECT_EQ(f().LyricsFlatSharpFlag, 2);
}

namespace {

constexpr uint8_t kOrgan = 16;  // a sound that holds as long as its key

class LiveTransposeSynthTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    rig = std::make_unique<TMidiRig>();
    rig->Form->GermanLanguage = false;
    AudioPlayer = new TAudioPlayer(rig->Form.get());
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    rig->SetupRoutes({});
  }
  void TearDown() override {
    rig.reset();
    AudioPlayer = nullptr;
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  std::unique_ptr<TMidiRig> rig;
};

}  // namespace

TEST_F(LiveTransposeSynthTest, TheSynthesizerTransposesAllChannelsAndReleasesTheKeyThatSounds) {
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000);
  song.AddTrack().Program(0, 0, kOrgan).Note(SynthTicks(0.5), 0, 60, 100, SynthTicks(1.0)).EndOfTrack(SynthTicks(4.0));
  const QString path = WriteSongFile(NewScratchDir(), song.Bytes());
  TMainForm& f = *rig->Form;
  TMidiPlayer& player = *rig->Player;
  f.OpenMidiFile(path, true);
  player.OpenSoundCanvasStream(path, kSynthDecode);
  ASSERT_TRUE(player.SoundCanvasInUse);
  const HSTREAM stream = player.SoundCanvasStream;

  std::vector<float> out = Render(stream, 1.0);
  ASSERT_GT(Rms(out, 0.6, 1.0), 1e-3);
  // While the note sounds.
  f.TS_TransposePlusClick();
  f.TS_TransposePlusClick();
  for (DWORD c = 0; c < 16; ++c) EXPECT_EQ(BASS_MIDI_StreamGetEvent(stream, c, MIDI_EVENT_TRANSPOSE), 102u) << c;
  EXPECT_EQ(player.SoundCanvasErrorCode, 0);
  f.TS_TransposeNullClick();  // sends the same value again
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(stream, 5, MIDI_EVENT_TRANSPOSE), 102u);
  const std::vector<float> rest = Render(stream);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_GT(Rms(out, 1.0, 1.4), 1e-3);
  // Released at 1.5 s: only the reverb's tail remains.
  EXPECT_LT(Peak(out, 2.5, 4.0), kNoNote);
}
