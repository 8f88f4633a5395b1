// Loading the selected entry of the song list: the dispatch by file type, the
// refusals and their texts, the loaded row's mark, the waits of automatic play
// and quick start, the advance to the next entry, and song-chain mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QThreadPool>
#include <functional>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "platform/ui/FileDialogs.h"
#include "support/AudioFixtures.h"
#include "support/LayoutCheck.h"
#include "support/MidiFixtures.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

constexpr TAlphaColor kSilver = 0xFFC0C0C0;
constexpr TAlphaColor kGreen = 0xFF00FF00;
constexpr TAlphaColor kWhiteSmoke = 0xFFF5F5F5;

class SelectTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>(std::vector<tvp::audio::TDeviceDesc>{}));
    rig = std::make_unique<TMidiRig>();
    f = rig->Form.get();
    f->GermanLanguage = false;
    f->LoadSelectedSongWait = [this](int ms) { waits.push_back(ms); };
    f->TransportSleep = [](int) {};  // the Play and Stop buttons' pauses
    dir = NewScratchDir();
    f->LoadedSongListFileName = dir + QStringLiteral("/list.lst");  // the logs go beside it
    f->SetSongListSize(100);
    f->ShowSongListRows();
  }
  void TearDown() override {
    QThreadPool::globalInstance()->waitForDone();
    delete AudioPlayer;
    AudioPlayer = nullptr;
    rig.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }

  // A MIDI file whose first note sounds at 1000 ms (120 BPM, note at beat 3),
  // long enough for that note to count as the quick start's first note.
  QString Midi(const QString& name) {
    TSmfFile smf(0, 480);
    smf.AddTrack().Tempo(0, 500000).Note(960, 0, 60, 100, 480).Note(3840, 0, 64, 100, 480);
    return Write(name, smf.Bytes());
  }
  QString Write(const QString& name, const TBytes& bytes) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
  }
  QString Wav(const QString& name, const TAudioData& data) {
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(WriteWav(path, data));
    return path;
  }
  // The bytes of a small JPEG picture.
  static TBytes Jpeg() {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    EXPECT_TRUE(image.save(&buffer, "JPG"));
    return TBytes(jpeg.begin(), jpeg.end());
  }
  QString Png(const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  void Entry(int n, const QString& file, const QString& name = QString()) {
    f->SongData[n].FileName = file;
    f->SongData[n].SongName = name;
    f->ShowSongListRow(n);
  }
  void Select(int row) { f->SongList->SelectRow(row); }
  void Routes() { rig->SetupRoutes({QStringLiteral("Port A")}); }
  void StartAudio() {
    AudioPlayer = new TAudioPlayer(f);
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
  }
  // A click on a mixer strip's mute button as the mouse gives it.
  static void ClickMute(int strip, Qt::KeyboardModifiers modifiers) {
    TButton* button = MixerForm->Mute[strip];
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
  }
  // The strips whose mute buttons show muted (red text), from strip 1 on.
  static std::vector<bool> RedStrips(int strips) {
    std::vector<bool> red;
    for (int n = 1; n <= strips; ++n) red.push_back(MixerForm->Mute[n]->FontColor() == tvp::ui::claRed);
    return red;
  }
  // The lines of a log beside the song list.
  QStringList Log(const QString& name) const {
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  QString Cell(int row) const { return f->SongList->Cells(0, row); }
  QString LastMessage() const { return messages.Shown.empty() ? QString() : messages.Shown.back().Text; }

  std::unique_ptr<TMidiRig> rig;
  TMainForm* f = nullptr;
  std::vector<int> waits;
  QString dir;
};

TEST_F(SelectTest, EntriesThatCannotLoadSayWhyAndKeepTheMark) {
  Routes();
  Entry(1, Midi("a.mid"));
  Select(1);
  f->MidiFileLoaded = true;  // what a successful MIDI loader leaves
  ASSERT_TRUE(f->LoadSelectedSong());
  ASSERT_EQ(Cell(1), QStringLiteral("001*"));

  QFile::copy(Midi("x.mid"), dir + QStringLiteral("/odd.xyz"));
  struct Case {
    QString file;
    QString name;  // L_SongName afterwards
    bool silver;
  };
  const Case cases[] = {
      {QString(), QStringLiteral("before"), false},                 // free position
      {QStringLiteral(" - "), QString(), false},                    // placeholder
      {dir + QStringLiteral("/gone.mid"), QStringLiteral("... File not found!"), true},
      {dir + QStringLiteral("/odd.xyz"), QStringLiteral("... File type not supported!"), true},
  };
  for (const Case& c : cases) {
    Entry(7, c.file);
    Select(7);
    f->L_SongName->setText(QStringLiteral("before"));
    f->L_SongNumber->setText(QStringLiteral("before"));
    f->SongNumberStr = QStringLiteral("7");
    EXPECT_FALSE(f->LoadSelectedSong()) << c.file.toStdString();
    EXPECT_EQ(f->L_SongName->text(), c.name) << c.file.toStdString();
    EXPECT_EQ(f->L_SongNumber->text(), c.file.isEmpty() ? QStringLiteral("before") : QStringLiteral("007"));
    if (c.silver) {
      EXPECT_EQ(f->L_SongName->FontColor(), kSilver);
    }
    EXPECT_TRUE(f->SongNumberStr.isEmpty());
    // None of them moves the loaded row's mark.
    EXPECT_EQ(Cell(1), QStringLiteral("001*"));
    EXPECT_EQ(f->LoadedSongListRow, 1);
    EXPECT_FALSE(f->BusyLoadingSelectedSong);
  }
  EXPECT_TRUE(messages.Shown.empty());
  // A refused entry leaves the loaded song alone.
  EXPECT_TRUE(f->MidiFileLoaded);
  EXPECT_TRUE(waits.empty());
}

TEST_F(SelectTest, ExtensionsInCapitalsDispatchAndMissingEnginesAreReported) {
  Entry(1, Midi("LOUD.MID"));
  Entry(2, Wav("LOUD.WAV", Sine(0.2, 440, 0.5)));
  Select(1);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(LastMessage(), QStringLiteral("The midi interface is not yet setup!\r\nTherefor no midi playback posible!"));
  Select(2);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(LastMessage(),
            QStringLiteral("There is no audio interface in your computer!\r\nTherefor no audio playback posible!"));
  f->GermanLanguage = true;
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(LastMessage(), QStringLiteral("Sie haben keine Audio-Schnittstelle in Ihrem Computer!\r\n"
                                          "Daher ist keine Audio-Wiedergabe möglich!"));
  // Refused before the mark moves.
  EXPECT_EQ(Cell(1), QStringLiteral("001"));
  EXPECT_EQ(Cell(2), QStringLiteral("002"));
}

TEST_F(SelectTest, TheLoadedMidiFileLoadsAgainOnlyAfterItsEntryWasEdited) {
  Routes();
  const QString a = Midi("a.mid");
  Entry(1, a);
  Entry(2, Midi("b.mid"));
  Select(1);
  f->MidiFileLoaded = true;
  ASSERT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(Cell(1), QStringLiteral("001*"));
  EXPECT_EQ(f->LoadedSongNumberStr, QStringLiteral("001"));
  EXPECT_EQ(f->LL_SongPosition->text(), QStringLiteral("BEAT"));

  f->MidiFileName = a;  // the loader's record of the file
  Select(1);
  EXPECT_FALSE(f->LoadSelectedSong());
  // Compared without regard to case.
  f->MidiFileName = a.toUpper();
  EXPECT_FALSE(f->LoadSelectedSong());
  f->LastEditedPosition = QStringLiteral("001");
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(Cell(1), QStringLiteral("001*"));

  // Another entry takes the mark.
  f->LastEditedPosition.clear();
  Select(2);
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(Cell(1), QStringLiteral("001"));
  EXPECT_EQ(Cell(2), QStringLiteral("002*"));
  EXPECT_EQ(f->LoadedSongListRow, 2);
}

TEST_F(SelectTest, ANewListStopsAndFreesTheSongSoItsFileLoadsFromANewEntry) {
  Routes();
  const QString a = Midi("a.mid");
  Entry(1, a);
  Select(1);
  ASSERT_TRUE(f->LoadSelectedSong());
  ASSERT_TRUE(f->MidiFileLoaded);
  MidiPlayer->State = stPlaying;
  messages.Answers = {tvp::ui::mrYes};
  f->PM_NewSongListClick();
  EXPECT_EQ(MidiPlayer->State, stStopped);
  EXPECT_FALSE(f->MidiFileLoaded);
  EXPECT_TRUE(f->MidiFileName.isEmpty());

  Entry(5, a);
  Select(5);
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_TRUE(f->MidiFileLoaded);
  EXPECT_EQ(Cell(5), QStringLiteral("005*"));
}

TEST_F(SelectTest, AFailedMidiLoadTakesTheMarkAway) {
  Routes();
  Entry(1, Midi("a.mid"));
  Entry(3, Write("broken.mid", {'M', 'T', 'h', 'x', 0, 0}));
  Select(1);
  ASSERT_TRUE(f->LoadSelectedSong());
  Select(3);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(Cell(1), QStringLiteral("001"));
  EXPECT_EQ(Cell(3), QStringLiteral("003"));
  EXPECT_EQ(f->LoadedSongListRow, 0);
  EXPECT_TRUE(f->LoadedSongNumberStr.isEmpty());
  EXPECT_FALSE(f->BusyLoadingSelectedSong);
}

TEST_F(SelectTest, WhilePlayingOnlyThePreloadLoads) {
  Routes();
  Entry(1, Midi("a.mid"));
  Entry(2, Midi("b.mid"));
  f->MidiFileLoaded = true;
  f->MidiFileName = f->SongData[1].FileName;
  f->SelectOnlyWhenStopped = true;
  f->SongNumberStr = QStringLiteral("2");
  Select(2);
  MidiPlayer->State = stPlaying;
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(f->SongNumberStr, QStringLiteral("2"));  // nothing changed
  EXPECT_EQ(Cell(2), QStringLiteral("002"));
  f->HurryUpLoading = true;
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(Cell(2), QStringLiteral("002*"));
  f->HurryUpLoading = false;
  // Without the setting a load during playback goes ahead.
  Entry(3, Midi("c.mid"));
  f->SelectOnlyWhenStopped = false;
  MidiPlayer->State = stPlaying;
  Select(3);
  EXPECT_TRUE(f->LoadSelectedSong());
  MidiPlayer->State = stStopped;
}

TEST_F(SelectTest, ACallDuringTheWaitsIsRefused) {
  Routes();
  Entry(1, Midi("a.mid"));
  Entry(2, Midi("b.mid"));
  f->AutoPlay = true;
  std::vector<bool> inner;
  f->LoadSelectedSongWait = [&](int) {
    EXPECT_TRUE(f->BusyLoadingSelectedSong);
    if (inner.empty()) {
      f->SongList->SelectRow(2);
      inner.push_back(f->LoadSelectedSong());
      f->SongList->SelectRow(1);
    }
  };
  Select(1);
  f->MidiFileLoaded = true;
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(inner, std::vector<bool>{false});
  EXPECT_FALSE(f->BusyLoadingSelectedSong);
  EXPECT_EQ(Cell(2), QStringLiteral("002"));
}

TEST_F(SelectTest, MidiAutoPlayAndQuickStartWaitAndPlaceTheSlider) {
  Routes();
  // The song's lead time comes from a route to a Yamaha Motif.
  f->MidiRouting[0].Instrument = QStringLiteral("Yamaha Motif");
  Entry(1, Midi("a.mid"));
  struct Case {
    const char* what;
    bool autoPlay, quickStart, chain, hurry;
    int preRoll;
    std::vector<int> waits;
    int slider;  // -1: left at the song's start by the loader
    TAlphaColor play;
  };
  const Case cases[] = {
      {"auto play, quick start", true, true, false, false, 300, {0, 0, 10}, 700, tvp::ui::claRed},
      {"pre-roll longer than the lead-in", true, true, false, false, 1000, {0, 0, 10}, 1000, tvp::ui::claRed},
      {"auto play", true, false, false, false, 0, {0, 200}, -1, tvp::ui::claRed},
      {"quick start", false, true, false, false, 0, {0, 10, 100}, 1000, kGreen},
      {"neither", false, false, false, false, 0, {}, -1, tvp::ui::claWhite},
      {"auto play in a song chain", true, true, true, false, 0, {0, 10, 100}, 1000, kGreen},
      // Play preloads while the old song plays: the loader stops it, and
      // neither automatic play nor the quick start follow.
      {"preloading", true, true, false, true, 0, {}, -1, kWhiteSmoke},
  };
  for (const Case& c : cases) {
    f->AutoPlay = c.autoPlay;
    f->QuickStart = c.quickStart;
    f->SongChainMode = c.chain;
    f->HurryUpLoading = c.hurry;
    f->YamahaMotifPreRollTime = c.preRoll;
    f->TS_Play->SetFontColor(tvp::ui::claYellow);
    f->TrackBar_Big->setRange(0, 5000);
    f->TrackBar_Big->setValue(5);
    f->MidiFileName.clear();
    f->MidiFileLoaded = true;
    f->FirstNoteTimePos = 1000;
    waits.clear();
    if (c.hurry) rig->PlayFromStart();
    Select(1);
    EXPECT_TRUE(f->LoadSelectedSong()) << c.what;
    EXPECT_EQ(waits, c.waits) << c.what;
    EXPECT_EQ(f->TS_Play->FontColor(), c.play) << c.what;
    if (c.slider < 0) {
      EXPECT_EQ(f->TrackBar_Big->value(), 0) << c.what;
    } else {
      EXPECT_EQ(f->TrackBar_Big->value(), c.slider) << c.what;
      EXPECT_EQ(f->TrackBar_Big->minimum(), c.slider) << c.what;
      EXPECT_EQ(f->TrackBar->value(), std::min(c.slider, f->TrackBar->maximum())) << c.what;
    }
    EXPECT_FALSE(f->BusyLoadingSelectedSong);
    // Automatic play started the song (Play turns red); it is stopped before
    // the next load, which a playing song would refuse.
    EXPECT_EQ(rig->Player->State == stPlaying, c.play == tvp::ui::claRed) << c.what;
    if (rig->Player->State == stPlaying) f->TS_StopClick();
  }
  f->HurryUpLoading = false;
}

TEST_F(SelectTest, ASuccessfulLoadAdvancesToTheNextEntryWithAFile) {
  Routes();
  Entry(1, Midi("a.mid"), QStringLiteral("Opener"));
  Entry(2, Midi("b.mid"), QStringLiteral("Second"));
  Entry(4, Midi("d.mid"));
  Entry(100, Midi("z.mid"));
  f->SongListAutoIncrement = true;
  f->GemaList = true;
  struct Case {
    int row, expected;
  };
  // Row 3 is free, so the selection stays; the last row has no next row.
  for (const Case c : {Case{1, 2}, Case{2, 2}, Case{100, 100}}) {
    Select(c.row);
    f->MidiFileName.clear();
    f->MidiFileLoaded = true;
    ASSERT_TRUE(f->LoadSelectedSong()) << c.row;
    EXPECT_EQ(f->SongList->Row(), c.expected) << c.row;
    EXPECT_EQ(f->GemaSongListRow, c.row);
    EXPECT_EQ(f->GemaSongNumber, c.row);
  }
  // The advance shows the new row in the info panel.
  Select(1);
  f->MidiFileName.clear();
  ASSERT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("002"));
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("Second"));
  // Never onto the loaded row itself: row 2 carries the mark.
  f->SongList->SetCells(0, 2, QStringLiteral("002*"));
  Select(1);
  f->MidiFileName.clear();
  ASSERT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(f->SongList->Row(), 1);
}

TEST_F(SelectTest, AMissingFileAdvancesPastItselfButEndsASongChain) {
  Entry(1, dir + QStringLiteral("/gone.mid"));
  Entry(2, Midi("b.mid"));
  Entry(99, dir + QStringLiteral("/gone2.mid"));
  Entry(100, Midi("last.mid"));
  f->SongListAutoIncrement = true;
  Select(1);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(f->SongList->Row(), 2);
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("001"));  // no info-panel update
  // Also onto the list's last entry.
  Select(99);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(f->SongList->Row(), 100);
  // A next entry whose file is missing too is not selected.
  Entry(2, dir + QStringLiteral("/gone3.mid"));
  Select(1);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(f->SongList->Row(), 1);

  Entry(2, Midi("b2.mid"));
  f->PMFunc_SongChainClick();
  ASSERT_TRUE(f->SongChainMode);
  Select(1);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_EQ(f->SongList->Row(), 1);
  EXPECT_FALSE(f->SongChainMode);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PMFunc_SongChain"))->isChecked());
  EXPECT_EQ(f->L_SongPosition->FontColor(), kSilver);
}

TEST_F(SelectTest, SongChainSwitchMovesOnFromTheLoadedRow) {
  Routes();
  Entry(1, Midi("a.mid"));
  Entry(100, Midi("z.mid"));
  f->SIPFontColor = 0xFF123456;
  TMenuItem* item = f->MenuItem(QStringLiteral("PMFunc_SongChain"));

  // Not on the loaded row: the selection stays.
  Select(5);
  f->PMFunc_SongChainClick();
  EXPECT_TRUE(f->SongChainMode);
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(f->L_SongPosition->FontColor(), tvp::ui::claRed);
  EXPECT_EQ(f->SongList->Row(), 5);
  f->PMFunc_SongChainClick();
  EXPECT_FALSE(f->SongChainMode);
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(f->L_SongPosition->FontColor(), 0xFF123456u);

  for (int row : {1, 100}) {
    Select(row);
    f->MidiFileName.clear();
    f->MidiFileLoaded = true;
    ASSERT_TRUE(f->LoadSelectedSong());
    f->PMFunc_SongChainClick();
    EXPECT_EQ(f->SongList->Row(), row == 1 ? 2 : 100);
    f->PMFunc_SongChainClick();
  }

  // The chain ends at a free position, a placeholder and the loaded file.
  Entry(3, QStringLiteral("-"));
  f->MidiFileName = f->SongData[1].FileName;
  for (int row : {2, 3, 1}) {
    f->PMFunc_SongChainClick();
    ASSERT_TRUE(f->SongChainMode);
    Select(row);
    EXPECT_FALSE(f->LoadSelectedSong()) << row;
    EXPECT_FALSE(f->SongChainMode) << row;
    EXPECT_EQ(f->L_SongPosition->FontColor(), kSilver) << row;
  }
}

TEST_F(SelectTest, AudioEntryLoadsWithItsLevelsAndQuickStartPosition) {
  StartAudio();
  TAudioData data = Silence(1.0);
  data.Append(Sine(1.0, 400, 0.8));
  const QString file = Wav("song.wav", data);
  Entry(4, file);
  f->SongData[4].MixLevels = QStringLiteral("M100");
  f->QuickStart = true;
  f->AutoPlay = true;
  f->GemaList = true;
  f->MP3FileLoaded = true;  // what a successful audio loader leaves
  // The song the loader opens, so that the quick start finds its first sound.
  AudioPlayer->OpenMultiFile(file);
  f->LyricsViewer->SetLines({QStringLiteral("old lyrics")});
  f->ImageViewer->show();
  Select(4);
  ASSERT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(Cell(4), QStringLiteral("004*"));
  EXPECT_EQ(f->LL_SongPosition->text(), QStringLiteral("TIME"));
  EXPECT_EQ(f->L_SongPosition->text(), QStringLiteral("0:00"));
  EXPECT_EQ(f->LyricsViewer->LineCount() <= 1 && f->LyricsViewer->Line(0).isEmpty(), true);
  EXPECT_FALSE(f->ImageViewer->isVisibleTo(f));
  EXPECT_EQ(f->LevelsFromSongList, QStringLiteral("M100"));
  EXPECT_EQ(MixerForm->PositionInSongData, 4);
  EXPECT_EQ(f->GemaSongListRow, 4);
  EXPECT_EQ(f->GemaSongNumber, 4);
  const int first = AudioPlayer->PositionOfFirstAudio;
  EXPECT_GT(first, 500);
  EXPECT_EQ(f->TrackBar_Big->value(), first);
  EXPECT_EQ(f->TrackBar_Big->minimum(), first);
  EXPECT_EQ(waits, (std::vector<int>{0, 0, 0, 10, 0, 200}));
  // Automatic play started it; a playing song refuses loading, so it is stopped.
  EXPECT_TRUE(AudioPlayer->Playing);
  f->TS_StopClick();
  ASSERT_FALSE(AudioPlayer->Playing);

  // The loaded file again ends a song chain with the info panel's colour.
  f->MP3FileName = file;
  f->SIPFontColor = 0xFF00AA00;
  f->PMFunc_SongChainClick();
  Select(4);
  EXPECT_FALSE(f->LoadSelectedSong());
  EXPECT_FALSE(f->SongChainMode);
  EXPECT_EQ(f->L_SongPosition->FontColor(), 0xFF00AA00u);

  // Without quick start the load waits 200 ms, and auto play 200 more.
  f->MP3FileName.clear();
  f->QuickStart = false;
  waits.clear();
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_EQ(waits, (std::vector<int>{0, 0, 200, 200}));
}

TEST_F(SelectTest, PageEntriesReplaceTheLoadedSong) {
  Routes();
  StartAudio();
  Entry(1, Midi("a.mid"));
  const QString text = dir + QStringLiteral("/words.TXT");
  {
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("Line one\r\n");
  }
  Entry(2, text);
  Entry(3, Png("page_1.png"));
  Select(1);
  f->MidiFileLoaded = true;
  f->QuickStart = true;
  f->FirstNoteTimePos = 1000;
  ASSERT_TRUE(f->LoadSelectedSong());
  ASSERT_EQ(f->TrackBar_Big->minimum(), 1000);

  f->ImageFileName = QStringLiteral("old.png");
  f->ImageLoaded = true;
  f->ImageScroller = true;
  f->ImageScrollElm = 3;
  f->TS_BassNDrums->Tag = 1;
  f->MP3FileLoaded = true;
  f->MP3FileName = QStringLiteral("old.mp3");
  Select(2);
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_FALSE(f->MidiFileLoaded);
  EXPECT_FALSE(f->MP3FileLoaded);
  EXPECT_TRUE(f->MP3FileName.isEmpty());
  EXPECT_EQ(f->TrackBar_Big->value(), 0);
  EXPECT_EQ(f->TS_TempoNull->text(), QStringLiteral("-"));
  EXPECT_EQ(f->TS_TransposeNull->text(), QStringLiteral("0"));
  EXPECT_EQ(f->TS_BassNDrums->Tag, 0);
  EXPECT_TRUE(f->ImageFileName.isEmpty());
  EXPECT_FALSE(f->ImageLoaded);
  EXPECT_FALSE(f->ImageScroller);
  EXPECT_EQ(f->ImageScrollElm, 0);
  EXPECT_EQ(f->L_RemainingTime->text(), QStringLiteral("-"));
  EXPECT_EQ(Cell(2), QStringLiteral("002*"));
  // The text shown already is not loaded again.
  f->TXTFileName = text.toLower();
  EXPECT_FALSE(f->LoadSelectedSong());

  f->Transpose_Tag = 3;
  f->Transpose_Org = 3;
  f->Tempo_Tag = 4;
  f->TextFileLoaded = true;
  Select(3);
  EXPECT_TRUE(f->LoadSelectedSong());
  EXPECT_TRUE(f->TXTFileName.isEmpty());
  EXPECT_FALSE(f->TextFileLoaded);
  EXPECT_EQ(int(f->Transpose_Tag), 0);
  EXPECT_EQ(f->Transpose_Org, 0);
  EXPECT_EQ(int(f->Tempo_Tag), 0);
  EXPECT_EQ(f->L_Tempo->text(), QStringLiteral("-"));
  EXPECT_EQ(f->TS_TransposeNull->text(), QStringLiteral("-"));
  EXPECT_EQ(Cell(2), QStringLiteral("002"));
  EXPECT_EQ(Cell(3), QStringLiteral("003*"));
}

TEST_F(SelectTest, TheMixerShowsTheMutesOfTheSongThatIsLoaded) {
  Routes();
  StartAudio();
  const QString stems = Wav("Band_multi.wav", Sine(0.5, 220, 0.3, 2));
  Wav("Band_bass.wav", Sine(0.5, 110, 0.3, 2));
  Wav("Band_drums.wav", Sine(0.5, 330, 0.3, 2));
  Entry(1, stems);
  Select(1);
  ASSERT_TRUE(f->LoadSelectedSong());
  ASSERT_EQ(AudioPlayer->TracksElements, 3);
  f->TS_MixerClick();
  ASSERT_TRUE(MixerForm->isVisible());
  ClickMute(2, Qt::ControlModifier);  // the solo of one stem
  ASSERT_EQ(RedStrips(3), (std::vector<bool>{true, false, true}));

  // A MIDI song of three tracks, loaded with the mixer still open: its
  // tracks all play, and so all its strips show audible.
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 500000);
  for (uint8_t c = 0; c < 3; ++c) smf.AddTrack().Controller(0, c, 7, 100).Note(0, c, 60, 90, 1920);
  Entry(2, Write("band.mid", smf.Bytes()));
  Select(2);
  ASSERT_TRUE(f->LoadSelectedSong());
  ASSERT_TRUE(f->MidiFileLoaded);
  for (int n = 1; n <= 3; ++n) ASSERT_FALSE(f->MidiTrack[n].TrkMute) << n;
  EXPECT_EQ(RedStrips(TMixerForm::kStrips), std::vector<bool>(TMixerForm::kStrips, false));
  for (int n = 1; n <= TMixerForm::kStrips; ++n) EXPECT_FALSE(MixerForm->Mute[n]->isChecked()) << n;

  // A click on a strip mutes its track, and the strip shows it.
  rig->System->ClearSent();
  ClickMute(3, Qt::NoModifier);
  EXPECT_TRUE(f->MidiTrack[3].TrkMute);
  EXPECT_EQ(RedStrips(3), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(MixerForm->Mute[3]->isChecked());
  EXPECT_EQ(rig->BytesTo(0), (std::vector<std::vector<uint8_t>>{{0xB2, 120, 0}, {0xB2, 123, 0}}));

  // Shown again, the strips show the mutes as they are now.
  f->TS_MixerClick();
  ASSERT_FALSE(MixerForm->isVisible());
  f->MidiTrack[1].TrkMute = true;
  f->MidiTrack[3].TrkMute = false;
  f->TS_MixerClick();
  EXPECT_EQ(RedStrips(3), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(MixerForm->Mute[1]->isChecked());
  EXPECT_FALSE(MixerForm->Mute[3]->isChecked());
}

TEST_F(SelectTest, WithNoSongLoadedNoSongIsShown) {
  Routes();
  // A song at 110 BPM with a tempo offset, played a while.
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 545455).TimeSignature(0, 4, 2);
  smf.AddTrack().Note(0, 0, 60, 90, 480 * 40);
  Entry(1, Write("blues.mid", smf.Bytes()));
  f->SongData[1].Tempo = QStringLiteral("4");
  f->SongData[1].Transpose = QStringLiteral("2");
  const TBytes jpeg = Jpeg();
  Entry(2, Write("photo.mid", jpeg));
  const auto loadAndPlay = [this] {
    Select(1);
    ASSERT_TRUE(f->LoadSelectedSong());
    ASSERT_EQ(f->TS_TempoNull->FontColor(), tvp::ui::claYellow);
    f->TS_PlayClick();
    rig->TickAt(3000);
    f->MidiDisplayTimerTimer();
    f->TS_StopClick();
    ASSERT_NE(f->L_SongPosition->text(), QStringLiteral("1:01"));
    ASSERT_NE(f->TrackBar_Big->value(), 0);
  };
  const auto expectNoSong = [this](const char* when) {
    EXPECT_EQ(f->L_SongPosition->text(), QStringLiteral("-")) << when;
    EXPECT_EQ(f->L_Tempo->text(), QStringLiteral("-")) << when;
    EXPECT_EQ(f->L_Transpose->text(), QStringLiteral("0")) << when;
    EXPECT_EQ(f->L_RemainingTime->text(), QStringLiteral("-")) << when;
    EXPECT_EQ(f->TS_TempoNull->text(), QStringLiteral("-")) << when;
    EXPECT_EQ(f->TS_TempoNull->FontColor(), tvp::ui::claWhite) << when;
    EXPECT_EQ(f->TS_TransposeNull->text(), QStringLiteral("0")) << when;
    for (QSlider* bar : {f->TrackBar, f->TrackBar_Alt, f->TrackBar_Big}) EXPECT_EQ(bar->value(), 0) << when;
    // The mixer keeps no strip of the song that went: only the master shows.
    ASSERT_TRUE(MixerForm);
    EXPECT_EQ(MixerForm->width(), MixerForm->Panel_Left->width()) << when;
  };

  loadAndPlay();
  Select(2);
  EXPECT_FALSE(f->LoadSelectedSong());
  ASSERT_FALSE(f->MidiFileLoaded);
  expectNoSong("after a failed load");

  loadAndPlay();
  messages.Answers = {tvp::ui::mrYes};
  f->PM_NewSongListClick();
  ASSERT_FALSE(f->MidiFileLoaded);
  expectNoSong("after a new list");
}

// What the window shows of a song, display by display: the loaded mark in the
// grid, the info panel's numbers and song label with their colours, the
// control panel's tempo, transpose and play buttons, the position bars, the
// beat lights, the mixer's strips, and the lyrics or the picture.
QStringList SongDisplays(TMainForm& f) {
  const auto colour = [](TAlphaColor c) { return QString::number(c, 16); };
  QStringList marks;
  for (int r = 1; r < f.SongList->RowCount(); ++r)
    if (f.SongList->Cells(0, r).endsWith(QLatin1Char('*'))) marks << f.SongList->Cells(0, r);
  QStringList bars;
  for (QSlider* bar : {f.TrackBar, f.TrackBar_Alt, f.TrackBar_Big})
    bars << QStringLiteral("%1 from %2").arg(bar->value()).arg(bar->minimum());
  int lights = 0;
  for (int i = 1; i <= 6; ++i) lights += f.BeatLED[i]->isVisibleTo(&f) ? 1 : 0;
  QStringList strips;
  const int shown = (MixerForm->width() - MixerForm->Panel_Left->width()) / 40;
  for (int n = 1; n <= shown && n <= TMixerForm::kStrips; ++n)
    strips << MixerForm->L_Track[n]->text() + QLatin1Char(' ') + MixerForm->L_Patch[n]->text();
  QStringList lines = f.LyricsViewer->Lines();
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
  return {
      QStringLiteral("marks: ") + marks.join(QLatin1Char(' ')),
      QStringLiteral("position: %1 %2").arg(f.LL_SongPosition->text(), f.L_SongPosition->text()),
      QStringLiteral("BPM %1, TRANSP %2, REST %3").arg(f.L_Tempo->text(), f.L_Transpose->text(),
                                                       f.L_RemainingTime->text()),
      QStringLiteral("song: %1 %2 in %3 %4")
          .arg(f.L_SongNumber->text(), f.L_SongName->text(), colour(f.L_SongNumber->FontColor()),
               colour(f.L_SongName->FontColor())),
      QStringLiteral("buttons: tempo %1 in %2, transpose %3 in %4, play in %5")
          .arg(f.TS_TempoNull->text(), colour(f.TS_TempoNull->FontColor()), f.TS_TransposeNull->text(),
               colour(f.TS_TransposeNull->FontColor()), colour(f.TS_Play->FontColor())),
      QStringLiteral("bars: ") + bars.join(QStringLiteral(", ")),
      QStringLiteral("beat lights: %1").arg(lights),
      QStringLiteral("mixer: ") + strips.join(QStringLiteral(", ")),
      QStringLiteral("lyrics: ") + (f.LyricsViewer->isVisibleTo(&f) ? lines.join(QLatin1Char('|')) : QStringLiteral("hidden")),
      QStringLiteral("picture: ") + (f.ImageViewer->isVisibleTo(&f) ? QFileInfo(f.ImageFileName).fileName() : QString()),
  };
}

// Lines as gtest shows them, one below the other.
std::string Text(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

// A load that fails after a good song leaves nothing of that song on screen
// and says why; a good load afterwards shows everything again. A missing file
// is refused and leaves the loaded song as it is; a stem set with a stem that
// cannot be read plays the rest and names the stem.
TEST_F(SelectTest, AFailedLoadShowsNothingOfTheLastSongAndSaysWhy) {
  Routes();
  StartAudio();
  f->QuickStart = true;  // the bars stand at the first note or sound
  f->SIPFontColor = tvp::ui::claWhite;
  f->SIPSelectionColor = tvp::ui::claYellow;
  // A sung MIDI song of three tracks at 110 BPM with a tempo offset and a transposition.
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 545455).TimeSignature(0, 3, 2);
  TSmfTrack& sung = smf.AddTrack();
  for (uint32_t i = 0; i < 8; ++i)
    sung.Note(960 + 480 * i, 0, 60, 90, 440).Text(960 + 480 * i, 5, i % 4 == 3 ? "la\r" : "la ");
  for (uint8_t c = 1; c < 3; ++c) smf.AddTrack().Note(960, c, 48, 90, 480 * 40);
  Entry(1, Write("sung.mid", smf.Bytes()), QStringLiteral("Sung"));
  f->SongData[1].Tempo = QStringLiteral("4");
  f->SongData[1].Transpose = QStringLiteral("2");
  // A set of two stems with a stored BPM, a transposition and a picture; its sound starts after 0.5 s.
  TAudioData stem = Silence(0.5);
  stem.Append(Sine(1.0, 220, 0.3));
  Entry(2, Wav("Band_multi.wav", stem), QStringLiteral("Band"));
  Wav("Band_bass.wav", stem);
  Png("Band_multi.png");
  f->SongData[2].Tempo = QStringLiteral("0:120.000");
  f->SongData[2].Transpose = QStringLiteral("-1");

  TSmfFile two(1, 480);
  two.AddTrack().Tempo(0, 500000);
  two.AddTrack().Note(0, 0, 60, 90, 1920);
  TBytes cut = two.Bytes();
  cut.resize(cut.size() - 6);  // the second track chunk loses its end
  const TBytes jpeg = Jpeg();
  QByteArray wav;
  {
    const QString path = Wav("whole.wav", Sine(0.5, 440, 0.3));
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    wav = whole.readAll();
  }
  QByteArray brokenWav = wav;
  brokenWav.replace(12, 4, "fmX ");  // the format chunk's name
  const auto bytes = [](const QByteArray& b) { return TBytes(b.begin(), b.end()); };
  Entry(11, Write("photo.mid", jpeg));
  Entry(12, Write("empty.mp3", {}));
  Entry(13, dir + QStringLiteral("/gone.mid"));
  Entry(14, Write("cut.mid", cut));
  Entry(15, Write("broken.wav", bytes(brokenWav)));
  Entry(16, Wav("Set_multi.wav", stem), QStringLiteral("Set"));
  Write("Set_voice.wav", jpeg);
  const QString random = dir + QStringLiteral("/random.wav");
  ASSERT_TRUE(WriteWav(random, Sine(0.5, 440, 0.3), TWavFormat::Float));
  ASSERT_TRUE(DamageWavSamples(random, 0, 1, 3));
  Entry(17, random);

  enum TOutcome { Fails, IsRefused, PlaysTheRest };
  struct Case {
    const char* what;
    int good, bad;
    TOutcome outcome;
    const char* reasonEn;  // the lyrics viewer's line under the error text
    const char* reasonDe;
    const char* messageEn;  // the message box's line under the library's error
    const char* messageDe;
  };
  const Case cases[] = {
      {"a JPEG named .mid after a MIDI song", 1, 11, Fails, "Error in midi file header - 1: not a midi file!",
       "Fehler im MidiDateiHeader - 1: keine Mididatei!", nullptr, nullptr},
      {"an empty MP3 after an audio song", 2, 12, Fails, "empty.mp3: empty file", "empty.mp3: leere Datei",
       "empty.mp3: empty file", "empty.mp3: leere Datei"},
      {"a missing file after a MIDI song", 1, 13, IsRefused, nullptr, nullptr, nullptr, nullptr},
      {"a MIDI file cut in its second track after an audio song", 2, 14, Fails,
       "Error in midifile - file ends inside track 2!", "Fehler in der MidiDatei - Datei endet in Track 2!", nullptr,
       nullptr},
      {"a WAV with a broken header after a MIDI song", 1, 15, Fails, "broken.wav: damaged file header",
       "broken.wav: beschädigter Datei-Header", "broken.wav: damaged file header",
       "broken.wav: beschädigter Datei-Header"},
      {"a stem set with a stem that cannot be read after a MIDI song", 1, 16, PlaysTheRest, nullptr, nullptr,
       "Set_voice.wav: not an MP3 or WAV file", "Set_voice.wav: keine MP3- oder WAV-Datei"},
      {"a float WAV of random bytes after an audio song", 2, 17, Fails, "random.wav: damaged samples",
       "random.wav: beschädigte Abtastwerte", "random.wav: damaged samples", "random.wav: beschädigte Abtastwerte"},
  };
  const auto load = [this](int row) {
    Select(row);
    f->SongListCellClick(0, row);
    return f->LoadSelectedSong();
  };
  for (const bool german : {false, true}) {
    f->GermanLanguage = german;
    for (const Case& c : cases) {
      SCOPED_TRACE(QStringLiteral("%1 (%2)").arg(QLatin1String(c.what), german ? QStringLiteral("de") : QStringLiteral("en")).toStdString());
      f->MidiFileName.clear();
      f->MP3FileName.clear();
      ASSERT_TRUE(load(c.good));
      if (!MixerForm->isVisible()) f->TS_MixerClick();
      ASSERT_TRUE(MixerForm->isVisible());
      const QStringList good = SongDisplays(*f);
      ASSERT_EQ(good[0], QStringLiteral("marks: ") + EntryNumberText(c.good, f->MaxEntries) + QLatin1Char('*'));
      ASSERT_GT(f->TrackBar->value(), 0);
      messages.Shown.clear();

      const bool loaded = load(c.bad);
      EXPECT_EQ(loaded, c.outcome == PlaysTheRest);
      QStringList shown;
      for (const auto& m : messages.Shown) shown << m.Text;
      const char* message = german ? c.messageDe : c.messageEn;
      const std::string library = german ? "Fehler \"BASS_ERROR_FILEFORM\"" : "Error \"BASS_ERROR_FILEFORM\"";
      EXPECT_EQ(Text(shown), message ? "Error creating tempo stream: " + library + "\r" + message : std::string());
      const QString number = EntryNumberText(c.bad, f->MaxEntries);
      if (c.outcome == Fails) {
        EXPECT_FALSE(f->MidiFileLoaded || f->MP3FileLoaded);
        const bool midi = QFileInfo(f->SongData[c.bad].FileName).suffix() == QLatin1String("mid");
        const QString error = midi ? (german ? QStringLiteral("FEHLER beim Laden des Midifiles")
                                             : QStringLiteral("ERROR loading midi file"))
                                   : (german ? QStringLiteral("Fehler beim Laden der Audiodatei ...")
                                             : QStringLiteral("Error loading audio file ..."));
        const QString caption = midi ? (german ? QStringLiteral("TAKT") : QStringLiteral("BEAT"))
                                     : (german ? QStringLiteral("ZEIT") : QStringLiteral("TIME"));
        EXPECT_EQ(Text(SongDisplays(*f)),
                  Text(QStringList{
                      QStringLiteral("marks: "),
                      QStringLiteral("position: %1 -").arg(caption),
                      QStringLiteral("BPM -, TRANSP 0, REST -"),
                      QStringLiteral("song: %1 %2 in ffc0c0c0 ffc0c0c0").arg(number, error),
                      QStringLiteral("buttons: tempo - in ffffffff, transpose 0 in ffffffff, play in ffffffff"),
                      QStringLiteral("bars: 0 from 0, 0 from 0, 0 from 0"),
                      QStringLiteral("beat lights: 0"),
                      QStringLiteral("mixer: "),
                      QStringLiteral("lyrics: ") + error + QLatin1Char('|') + QString::fromUtf8(german ? c.reasonDe : c.reasonEn),
                      QStringLiteral("picture: "),
                  }));
      } else if (c.outcome == IsRefused) {
        // The loaded song stays as it was; the label names the selected entry.
        QStringList expected = good;
        expected[3] = QStringLiteral("song: %1 %2 in ffc0c0c0 ffc0c0c0")
                          .arg(number, german ? QStringLiteral("... Datei nicht gefunden!")
                                              : QStringLiteral("... File not found!"));
        EXPECT_EQ(Text(SongDisplays(*f)), Text(expected));
      } else {
        const QStringList set = SongDisplays(*f);
        EXPECT_EQ(Text(set.mid(0, 1)), Text({QStringLiteral("marks: ") + number + QLatin1Char('*')}));
        EXPECT_EQ(Text(set.mid(3, 1)), Text({QStringLiteral("song: %1 Set in ffffffff ffffffff").arg(number)}));
        EXPECT_EQ(Text(set.mid(7, 2)), "mixer: w1 multi, 2 ---\nlyrics: ");
      }

      // The good song again shows all it showed before.
      ASSERT_TRUE(load(c.good) || c.outcome == IsRefused);
      EXPECT_EQ(Text(SongDisplays(*f)), Text(good));
    }
  }
}

// A box that shows what the window shows behind it when it opens.
class TWindowBehindBoxes : public tvp::ui::TMessageService {
 public:
  explicit TWindowBehindBoxes(TMainForm& f) : f_(f) {}
  tvp::ui::TModalResult Show(const tvp::ui::TMessage& message) override {
    Behind.push_back(SongDisplays(f_));
    return tvp::ui::ResultOf(message.DefaultButton);
  }
  std::vector<QStringList> Behind;

 private:
  TMainForm& f_;
};

// Nothing of a song or an entry before stays on screen once the screen tells
// of another: behind the box of a load, after a refusal that follows a failed
// load, and after the editor renamed the entry shown.
TEST_F(SelectTest, NoTextOfAnEntryBeforeStaysOnScreen) {
  Routes();
  StartAudio();
  f->SIPFontColor = tvp::ui::claWhite;
  f->SIPSelectionColor = tvp::ui::claYellow;
  Entry(1, Midi("a.mid"), QStringLiteral("Opener"));
  Entry(2, Wav("b.wav", Sine(1.5, 330, 0.3)), QStringLiteral("Ballad"));
  Entry(4, Write("empty.mp3", {}));
  TSmfFile two(1, 480);
  two.AddTrack().Tempo(0, 500000);
  two.AddTrack().Note(0, 0, 60, 90, 1920);
  TBytes cut = two.Bytes();
  cut.resize(cut.size() - 6);
  Entry(11, Write("cut.mid", cut));
  Entry(9, dir + QStringLiteral("/gone.mid"));
  Entry(16, Wav("Set_multi.wav", Sine(0.5, 220, 0.3)), QStringLiteral("Set"));
  Write("Set_voice.wav", Jpeg());
  const auto load = [this](int row) {
    Select(row);
    f->SongListCellClick(0, row);
    return f->LoadSelectedSong();
  };

  // The boxes of a load: a failed MP3 after a MIDI song and after an audio
  // song, and a stem set that plays without one of its stems.
  const struct {
    int before, entry;
    const char* marks;
    const char* rest;  // what REST shows behind the box
    const char* song;
  } boxes[] = {
      {1, 4, "marks: ", "BPM -, TRANSP 0, REST -", "song: 004 Error loading audio file ... in ffc0c0c0 ffc0c0c0"},
      {2, 4, "marks: ", "BPM -, TRANSP 0, REST -", "song: 004 Error loading audio file ... in ffc0c0c0 ffc0c0c0"},
      {1, 16, "marks: 016*", "BPM -, TRANSP 0, REST 0:00", "song: 016 Set in ffffffff ffffffff"},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.entry);
    ASSERT_TRUE(load(b.before));
    ASSERT_NE(f->L_RemainingTime->text(), QStringLiteral("-"));
    TWindowBehindBoxes behind(*f);
    {
      tvp::ui::TScopedMessageService scope(&behind);
      load(b.entry);
    }
    ASSERT_EQ(behind.Behind.size(), 1u);
    EXPECT_EQ(Text(behind.Behind[0].mid(0, 4)),
              Text({QString::fromUtf8(b.marks), behind.Behind[0][1], QString::fromUtf8(b.rest), QString::fromUtf8(b.song)}));
  }

  // A missing file and a file of another type after a failed MIDI load: the
  // load's reasons go with it.
  Entry(12, Write("notes.doc", {'x'}));
  for (const int refused : {9, 12}) {
    SCOPED_TRACE(refused);
    ASSERT_FALSE(load(11));
    ASSERT_EQ(f->LyricsViewer->Lines().value(1), QStringLiteral("Error in midifile - file ends inside track 2!"));
    EXPECT_FALSE(load(refused));
    EXPECT_EQ(f->L_SongName->text(), refused == 9 ? QStringLiteral("... File not found!")
                                                  : QStringLiteral("... File type not supported!"));
    EXPECT_EQ(f->LyricsViewer->Lines().join(QLatin1Char('|')).trimmed(), QString());
  }
  // A refusal with a song loaded leaves its lyrics.
  ASSERT_TRUE(load(2));
  f->LyricsViewer->SetLines({QStringLiteral("la la")});
  EXPECT_FALSE(load(9));
  EXPECT_EQ(f->LyricsViewer->Lines().value(0), QStringLiteral("la la"));

  // The editor renames the loaded entry while it is selected, and then one
  // that is neither loaded nor selected.
  ASSERT_TRUE(load(1));
  f->PM_EditSongClick();
  ASSERT_TRUE(EditForm && EditForm->isVisible());
  EditForm->E_SongName->setText(QStringLiteral("Opener, Take Two"));
  EditForm->Btn_OKClick();
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("001"));
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("Opener, Take Two"));
  EXPECT_EQ(f->L_SongName->FontColor(), tvp::ui::claWhite);
  f->EditSong(2);
  EditForm->E_SongName->setText(QStringLiteral("Ballad, Slow"));
  EditForm->Btn_OKClick();
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("Opener, Take Two"));
  EXPECT_EQ(Cell(1), QStringLiteral("001*"));
}

// A list loaded while a song of the last list stays loaded, playing or not:
// the info panel names that song in the loaded colour, with its remaining
// time, after one list load and the next, by the load command and by a
// preset; Play plays it. With no song loaded it names the new list's entry.
TEST_F(SelectTest, AfterAListLoadTheLabelNamesTheSongPlayPlays) {
  Routes();
  f->SIPFontColor = tvp::ui::claWhite;
  f->SIPSelectionColor = tvp::ui::claYellow;
  const QString song = Midi("long.mid");
  const QString other = Midi("lane.mid");
  const auto list = [this](const char* name, const QString& file, const char* entryName) {
    const QByteArray bytes = ListFileBytes({QStringLiteral("YUVO_Format_4.0"), QStringLiteral("SongListElements=100"),
                                            QStringLiteral("001\t%1\t\t\t%2").arg(QLatin1String(entryName), file)});
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  };
  const QString second = list("Second.lst", other, "Lantern Lane");
  const QString third = list("Third.lst", other, "Harbour");
  f->SongList2FileName = third;
  tvp::ui::TRecordingFileDialogs dialogs;
  const tvp::ui::TFileDialogService* before = tvp::ui::SetFileDialogService(&dialogs);
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"the load command", [&] {
         dialogs.Answers = {second};
         f->PM_LoadSongListClick();
       }},
      {"the preset's key", [&] {
         // An item shows when its list's file exists.
         f->MenuItem(QStringLiteral("PM_LoadSongList2"))->setVisible(true);
         f->MenuItem(QStringLiteral("PM_LoadSongList2"))->setEnabled(true);
         f->LoadPresetSongList(2, true);
       }},
  };
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "playing" : "stopped");
    f->TS_StopClick();
    f->ClearMidiMemory();
    f->LoadSongList(list("First.lst", song, "Long Song"), true);
    for (TSongData& e : f->SongData) e = TSongData();
    Entry(7, song, QStringLiteral("Long Song"));
    Select(7);
    ASSERT_TRUE(f->LoadSelectedSong());
    if (playing) MidiPlayer->State = stPlaying;
    const QString rest = f->L_RemainingTime->text();
    for (const auto& [what, load] : ways) {
      SCOPED_TRACE(what);
      load();
      ASSERT_EQ(f->SongList->Cells(1, 1), what == ways[0].first ? QStringLiteral("Lantern Lane") : QStringLiteral("Harbour"));
      EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("007"));
      EXPECT_EQ(f->L_SongName->text(), QStringLiteral("Long Song"));
      EXPECT_EQ(f->L_SongName->FontColor(), tvp::ui::claWhite);
      EXPECT_EQ(f->L_RemainingTime->text(), rest);
      EXPECT_TRUE(f->MidiFileLoaded);
      EXPECT_EQ(f->MidiFileName, song);
      EXPECT_EQ(MidiPlayer->State, playing ? stPlaying : stStopped);
    }
  }
  // With no song loaded, the label names the new list's first entry.
  f->TS_StopClick();
  f->ClearMidiMemory();
  dialogs.Answers = {second};
  f->PM_LoadSongListClick();
  EXPECT_EQ(f->L_SongNumber->text(), QStringLiteral("001"));
  EXPECT_EQ(f->L_SongName->text(), QStringLiteral("Lantern Lane"));
  EXPECT_EQ(f->L_SongName->FontColor(), tvp::ui::claYellow);
  tvp::ui::SetFileDialogService(const_cast<tvp::ui::TFileDialogService*>(before));
}

// A text or picture entry that takes the place of a song shows nothing of the
// song that went: the mixer, open on the song's soloed strips, keeps only its
// master, and every position bar stands at 0. The song's own picture, as an
// entry of its own, is loaded as that entry.
TEST_F(SelectTest, AnEntryThatReplacesASongLeavesNoneOfItShown) {
  Routes();
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 545455).TimeSignature(0, 4, 2);
  for (uint8_t c = 0; c < 3; ++c) smf.AddTrack().Controller(0, c, 7, 100).Note(0, c, 60, 90, 480 * 40);
  Entry(1, Write("blues.mid", smf.Bytes()));
  Entry(2, Write("words.txt", {'a', '\r', '\n'}));
  Entry(3, Png("blues.png"));
  const std::pair<const char*, int> ways[] = {{"text entry", 2}, {"picture entry", 3}};
  for (const auto& [what, entry] : ways) {
    Select(1);
    ASSERT_TRUE(f->LoadSelectedSong()) << what;
    ASSERT_EQ(f->ImageFileName, f->SongData[3].FileName);
    if (!MixerForm->isVisible()) f->TS_MixerClick();
    ASSERT_TRUE(MixerForm->isVisible());
    ASSERT_GT(MixerForm->width(), MixerForm->Panel_Left->width());
    ClickMute(2, Qt::ControlModifier);
    f->TS_PlayClick();
    rig->TickAt(3000);
    f->MidiDisplayTimerTimer();
    f->TS_StopClick();
    ASSERT_NE(f->TrackBar->value(), 0);
    Select(entry);
    EXPECT_TRUE(f->LoadSelectedSong()) << what;
    ASSERT_FALSE(f->MidiFileLoaded);
    EXPECT_EQ(MixerForm->width(), MixerForm->Panel_Left->width()) << what;
    for (QSlider* bar : {f->TrackBar, f->TrackBar_Alt, f->TrackBar_Big}) EXPECT_EQ(bar->value(), 0) << what;
    EXPECT_EQ(Cell(entry), EntryNumberText(entry, f->MaxEntries) + QLatin1Char('*')) << what;
  }
  EXPECT_TRUE(f->ImageViewer->isVisibleTo(f));
  EXPECT_TRUE(f->ImageLoaded);
}

// The page buttons are red only while pages are turned by hand: a song with
// lyrics and no pages, loaded after a text entry, shows them white.
TEST_F(SelectTest, ASungSongAfterATextEntryShowsWhitePageButtons) {
  Routes();
  StartAudio();
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 500000);
  TSmfTrack& sung = smf.AddTrack();
  for (uint32_t i = 0; i < 8; ++i) sung.Note(480 * i, 0, 60, 90, 440).Text(480 * i, 5, i % 4 == 3 ? "la\r" : "la ");
  Entry(1, Write("words.txt", {'a', '\r', '\n', 'b', '\r', '\n'}));
  Entry(2, Write("sung.mid", smf.Bytes()));
  Entry(3, Wav("sung.wav", Sine(0.5, 220, 0.3)));
  const QByteArray timed("00:00.100 one\r\n00:00.150 two\r\n00:00.200 ***_NL_***\r\n00:00.250 three\r\n"
                         "00:00.300 four\r\n00:00.350 ***_NL_***\r\n");
  Write("sung.dke", TBytes(timed.begin(), timed.end()));
  for (int song : {2, 3}) {
    Select(1);
    ASSERT_TRUE(f->LoadSelectedSong());
    ASSERT_EQ(f->TS_PageUp->FontColor(), tvp::ui::claRed);
    Select(song);
    ASSERT_TRUE(f->LoadSelectedSong()) << song;
    ASSERT_GT(f->HyphenArrayElements, 4) << song;
    EXPECT_EQ(f->TS_PageUp->FontColor(), tvp::ui::claWhite) << song;
    EXPECT_EQ(f->TS_PageDown->FontColor(), tvp::ui::claWhite) << song;
  }
}

// The list changes under a loaded song that plays on: an entry inserted before
// it moves it to the next number, a delete empties its entry. Its start is
// recorded as the song that was loaded, not as what its number holds now.
TEST_F(SelectTest, ASongWhoseEntryTheListMovedIsRecordedAsItself) {
  Routes();
  f->GemaList = true;
  for (const bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "an entry inserted before it" : "its entry deleted");
    Entry(4, Midi("four.mid"), QStringLiteral("Four"));
    Entry(5, Midi(insert ? QStringLiteral("five.mid") : QStringLiteral("fifth.mid")), QStringLiteral("Five"));
    Entry(6, QString());
    f->MidiFileName.clear();
    Select(5);
    ASSERT_TRUE(f->LoadSelectedSong());
    Select(insert ? 4 : 5);
    messages.Answers = {tvp::ui::mrYes};
    insert ? f->PM_InsertSongClick() : f->PM_DeleteSongClick();
    ASSERT_NE(QString(f->SongData[5].FileName), f->MidiFileName);
    const int recorded = f->PlayedSongsIndex;
    f->TS_PlayClick();
    f->TS_StopClick();
    ASSERT_EQ(f->PlayedSongsIndex, recorded + 1);
    EXPECT_EQ(QString(f->PlayedSongs[recorded + 1].FileName), f->MidiFileName);
    EXPECT_EQ(QString(f->PlayedSongs[recorded + 1].SongName), QStringLiteral("Five"));
    EXPECT_FALSE(f->SongData[5].Played);
  }
}

TEST_F(SelectTest, TheErrorTextOfAFailedLoadIsShownWhole) {
  Routes();
  f->resize(1024, 745);  // the window's first size
  f->show();
  Entry(1, Write("bad.mid", TBytes(40, 'x')));
  for (bool german : {false, true}) {
    f->GermanLanguage = german;
    f->L_SongName->clear();
    Select(1);
    EXPECT_FALSE(f->LoadSelectedSong());
    EXPECT_EQ(f->L_SongName->text(), german ? QStringLiteral("FEHLER beim Laden des Midifiles")
                                            : QStringLiteral("ERROR loading midi file"));
    const QStringList faults = LayoutFaults(f->SongInfoPanel);
    EXPECT_TRUE(faults.filter(QStringLiteral("L_SongName")).isEmpty()) << faults.join('\n').toStdString();
    // The viewer's lines of the text and its reason, each one whole.
    const QStringList lines = f->LyricsViewer->Lines();
    EXPECT_EQ(lines.join(QLatin1Char(' ')),
              german ? QStringLiteral("FEHLER beim Laden des Midifiles Fehler im MidiDateiHeader - 1: keine Mididatei!")
                     : QStringLiteral("ERROR loading midi file Error in midi file header - 1: not a midi file!"));
    const QFontMetrics fm(f->LyricsViewer->font());
    for (const QString& line : lines)
      EXPECT_LE(fm.horizontalAdvance(line), f->LyricsViewer->viewport()->width()) << line.toStdString();
  }
}

TEST_F(SelectTest, AMidiFileThatCannotBeReadSaysWhy) {
  Routes();
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 500000);
  smf.AddTrack().Note(0, 0, 60, 90, 1920);
  smf.AddTrack().Note(0, 1, 64, 90, 1920);
  TBytes cut = smf.Bytes();
  cut.resize(cut.size() - 6);  // the last track loses its end
  TBytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  jpeg.resize(200, 0x55);
  const struct {
    const char* file;
    TBytes bytes;
    const char* english;
    const char* german;
  } cases[] = {
      {"photo.mid", jpeg, "Error in midi file header - 1: not a midi file!",
       "Fehler im MidiDateiHeader - 1: keine Mididatei!"},
      {"cut.mid", cut, "Error in midifile - file ends inside track 3!", "Fehler in der MidiDatei - Datei endet in Track 3!"},
      {"empty.mid", {}, "Error in midifile: empty file!", "Fehler in der Mididatei: leere Datei!"},
  };
  int entry = 0;
  for (const auto& c : cases) {
    for (bool german : {false, true}) {
      f->GermanLanguage = german;
      Entry(++entry, Write(QString::fromLatin1(c.file), c.bytes));
      Select(entry);
      EXPECT_FALSE(f->LoadSelectedSong());
      const QString error =
          german ? QStringLiteral("FEHLER beim Laden des Midifiles") : QStringLiteral("ERROR loading midi file");
      const QString reason = QString::fromUtf8(german ? c.german : c.english);
      EXPECT_EQ(f->L_SongName->text(), error) << c.file;
      EXPECT_EQ(f->LyricsViewer->Lines(), (QStringList{error, reason})) << c.file;
      const QStringList log = Log(QStringLiteral("_OpenMidiFile.txt"));
      ASSERT_FALSE(log.isEmpty());
      EXPECT_TRUE(log.back().endsWith(QStringLiteral("\t%1\t%2\t%3").arg(entry).arg(f->SongData[entry].FileName, reason)))
          << log.back().toStdString();
    }
  }
}

TEST_F(SelectTest, ASideTextOfAMidiSongOpensOnItsFirstPage) {
  Routes();
  f->resize(1024, 745);  // the window's first size: its viewer shows more than 8 lines
  f->show();
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  smf.AddTrack().Note(0, 0, 60, 90, 480 * 64);
  Entry(1, Write("good.mid", smf.Bytes()));
  QByteArray text;
  for (int i = 1; i <= 8; ++i) text += "Line " + QByteArray::number(i) + "\r\n";
  Write("good.txt", TBytes(text.begin(), text.end()));
  for (bool pageTimes : {false, true}) {
    if (pageTimes) Write("good_txt.txt", {'3', '\r', '\n'});
    f->MidiFileName.clear();
    Select(1);
    ASSERT_TRUE(f->LoadSelectedSong());
    ASSERT_TRUE(f->TXTLoaded);
    ASSERT_GT(f->LyricsViewer->LinesPerPage(), 8);
    EXPECT_EQ(f->LyricsViewer->Line(0), QStringLiteral("Line 1"));
    EXPECT_EQ(f->LyricsViewer->FirstVisibleLine(), 0) << pageTimes;
    EXPECT_EQ(f->TXTScroller, !pageTimes);
    // Playing up to the page time leaves the first page shown.
    f->TS_PlayClick();
    rig->TickAt(1000);
    f->MidiDisplayTimerTimer();
    EXPECT_EQ(f->LyricsViewer->FirstVisibleLine(), 0) << pageTimes;
    f->TS_StopClick();
    f->TS_StopClick();
  }
}

TEST_F(SelectTest, TheLoadButtonLoadsTheSelectedEntry) {
  Entry(1, Midi("a.mid"));
  Select(1);
  f->TS_Enter->click();
  EXPECT_EQ(LastMessage(), QStringLiteral("The midi interface is not yet setup!\r\nTherefor no midi playback posible!"));
}

}  // namespace
