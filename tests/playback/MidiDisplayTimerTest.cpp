// The MIDI display timer: the lyric highlight, remaining time, sliders and
// pages, measure, beat and tempo, the synthesizer stream as the clock, and
// the steps after the song's end (resets, next entry, song chain, unloading,
// first pages). Ticks are run by calling the handler; the song-end pauses are
// recorded instead of slept.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <functional>
#include <memory>

#include "app/TVP_Main.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioMidi.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_DisplayFollow.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/MidiFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

// Ticks of a time in ms at 120 BPM and time base 480.
constexpr uint32_t At(int ms) { return static_cast<uint32_t>(ms) * 24 / 25; }

struct TPause {
  int Ms;
  bool ProcessMessages;
  bool operator==(const TPause&) const = default;
};

class MidiDisplayTimerTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    rig->Form->GermanLanguage = false;
    dir = NewScratchDir();
    Form().DisplayPause = [this](int ms, bool processMessages) {
      pauses.push_back({ms, processMessages});
      if (onPause) onPause();
    };
    Form().DisplayLatency = 0;
    Form().UnloadSongAfterPlay = false;
  }
  void TearDown() override {
    rig.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }

  TMainForm& Form() { return *rig->Form; }
  TMidiPlayer& Player() { return *rig->Player; }

  // A 3/4 song at 120 BPM of the given length, on the three ports, playing
  // at its start.
  void PlaySong(int lengthMs) {
    rig->SetupRoutes({"Port A"});
    TSmfFile song(1, 480);
    song.AddTrack().Tempo(0, 500000).TimeSignature(0, 3, 2);
    song.AddTrack().Note(0, 0, 60, 100, At(lengthMs));
    rig->Open(song.Bytes());
    ASSERT_TRUE(Form().MidiFileLoaded);
    Play();
  }
  // The Play button from the song's start: it starts the player and the
  // display timer and detaches the slider's seeking, so that the timer's
  // moves of the slider do not seek.
  void Play() {
    Player().TimePosition = 0;
    Form().TS_PlayClick();
    ASSERT_EQ(Player().State, stPlaying);
    ASSERT_TRUE(Form().MidiDisplayTimer->Enabled());
    ASSERT_FALSE(Form().TrackBarBigChangeAttached);
  }
  void TickAt(int ms) {
    Player().TimePosition = ms;
    Form().MidiDisplayTimerTimer();
  }
  // The player has stopped at the song's end; the next tick runs the song-end steps.
  void EndSong() {
    Player().State = stStopped;
    Form().MidiDisplayTimerTimer();
  }

  // Lyric items at their times ("\r" a line break), the end item behind them,
  // the viewer's lines and their offsets as showing the lyrics makes them.
  void SetLyrics(const std::vector<std::pair<int, QString>>& items) {
    TMainForm& f = Form();
    f.HyphenArray.clear();
    QStringList lines{QString()};
    for (const auto& [time, text] : items) {
      THyphens h;
      h.Text = text;
      h.TimePosition = time;
      f.HyphenArray.push_back(h);
      if (text == QStringLiteral("\r"))
        lines << QString();
      else
        lines.back() += text;
    }
    THyphens end;
    end.TimePosition = 10'000'000;
    f.HyphenArray.push_back(end);
    f.HyphenArrayElements = static_cast<int>(items.size());
    f.LyricsViewer->SetLines(lines);
    f.LyricsLineLength.clear();
    int offset = 0;
    for (const QString& line : lines) {
      f.LyricsLineLength.push_back(offset);
      offset += static_cast<int>(line.length()) + 2;
    }
    f.LyricsLineLength.push_back(offset);
    f.CurrentHyphen = -1;
    f.CurrentLine = 0;
    f.FirstVisibleLine = 0;
    f.StopCol = 0;
  }

  // Song-list rows 1..n of entries with these files; row `loaded` carries the
  // loaded mark and row `selected` is selected.
  void SetList(const QStringList& files, int loaded, int selected) {
    TMainForm& f = Form();
    f.SetSongListSize(100);
    for (int i = 0; i < files.size(); ++i) f.SongData[static_cast<size_t>(i + 1)].FileName = files[i];
    f.SongList->SetRowCount(static_cast<int>(files.size()) + 1);
    for (int row = 1; row <= files.size(); ++row) f.ShowSongListRow(row);
    f.SongList->SelectRow(loaded);
    f.MarkLoadedSongListRow();
    f.SongList->SelectRow(selected);
  }
  // A short song file that loads.
  QString SongFile(const QString& name) {
    TSmfFile song(0, 480);
    song.AddTrack().Tempo(0, 500000).Note(0, 0, 60, 100, 480);
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const TBytes bytes = song.Bytes();
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
  }
  QStringList Messages() const {
    QStringList texts;
    for (const auto& m : messages.Shown) texts << m.Text;
    return texts;
  }

  std::unique_ptr<TMidiRig> rig;
  QString dir;
  std::vector<TPause> pauses;
  std::function<void()> onPause;
};

}  // namespace

TEST(DisplayTexts, PositionHintsRemainingTimesAndSliderSteps) {
  using namespace tvp::playback;
  const struct {
    int64_t ms;
    const char* hint;
    const char* minSec;
  } cases[] = {
      {187045, "3:07.045", "3:07"}, {125043, "2:05.043", "2:05"}, {60000, "1:00.000", "1:00"},
      {7045, "7.045 s", "0:07"},    {65000, "1:05.000", "1:05"},  {45, "45 ms", "0:00"},
      {0, "0 ms", "0:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PositionHintText(c.ms), QString::fromLatin1(c.hint)) << c.ms;
    EXPECT_EQ(MinutesSecondsText(c.ms), QString::fromLatin1(c.minSec)) << c.ms;
  }
  EXPECT_EQ(SliderStep(0, 180000), 0);
  EXPECT_EQ(SliderStep(180000, 180000), 1500);
  EXPECT_EQ(SliderStep(60, 180000), 0);  // half a step rounds to even
  EXPECT_EQ(SliderStep(61, 180000), 1);
  EXPECT_EQ(SliderStep(100, 0), 0);
}

TEST_F(MidiDisplayTimerTest, LyricsTakeOneItemPerTickAndSkipTheLinesThatAreNotSung) {
  PlaySong(10000);
  SetLyrics({{100, "Hel"},
             {110, "lo"},
             {200, "\r"},
             {210, "C G Am"},
             {220, "\r"},
             {300, "world"},
             {400, "\r"},
             {410, "* C G"},
             {420, "\r"},
             {500, "\r"},
             {510, "end"}});
  const struct {
    int at;
    int hyphen, line, stopCol;
    int selStart, selLength;  // -1: the viewer is not touched on this tick
  } steps[] = {
      {100, -1, 0, 0, -1, -1},  // an item is taken only once its time has passed
      {111, 0, 0, 3, 0, 3},     // "lo" is due too, but waits for the next tick
      {111, 1, 0, 5, 0, 5},
      {300, 4, 2, 0, -1, -1},   // past the break and the chord line "C G Am"
      {301, 5, 2, 5, 15, 5},
      {401, 6, 3, 0, -1, -1},   // a line beginning with "*" is shown
      {411, 7, 3, 5, 22, 5},
      {501, 9, 5, 0, -1, -1},   // an empty line is passed over with its break
      {511, 10, 5, 3, 31, 3},
      {99999, 10, 5, 3, 31, 3},  // the end item is never taken
  };
  for (const auto& s : steps) {
    if (s.selStart < 0) Form().LyricsViewer->SetSelection(0, 0);
    TickAt(s.at);
    SCOPED_TRACE(s.at);
    EXPECT_EQ(Form().CurrentHyphen, s.hyphen);
    EXPECT_EQ(Form().CurrentLine, s.line);
    EXPECT_EQ(Form().StopCol, s.stopCol);
    if (s.selStart >= 0) {
      EXPECT_EQ(Form().PrevStopCol, s.stopCol);
      EXPECT_EQ(Form().LyricsViewer->SelStart(), s.selStart);
      EXPECT_EQ(Form().LyricsViewer->SelLength(), s.selLength);
    } else {
      EXPECT_EQ(Form().LyricsViewer->SelLength(), 0);
    }
  }
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(MidiDisplayTimerTest, TheSpotLineLatencyAndLineLengthShapeTheHighlight) {
  PlaySong(10000);
  Form().LyricsSpotLine = 2;
  Form().DisplayLatency = 50;
  Form().VirtualSynthDelay = 20;
  std::vector<std::pair<int, QString>> items;
  for (int line = 0; line < 4; ++line) {
    items.push_back({1000 * line + 100, QStringLiteral("la")});
    items.push_back({1000 * line + 900, QStringLiteral("\r")});
  }
  items.push_back({5000, QStringLiteral("much too long")});
  SetLyrics(items);
  // Due 30 ms early: display latency less the synthesizer's delay.
  TickAt(69);
  EXPECT_EQ(Form().CurrentHyphen, -1);
  TickAt(71);
  EXPECT_EQ(Form().CurrentHyphen, 0);
  for (int at : {871, 1071, 1871, 2071, 2871}) TickAt(at);
  EXPECT_EQ(Form().CurrentLine, 3);
  EXPECT_EQ(Form().FirstVisibleLine, 1);  // the current line stays on spot line 2
  // A text longer than its viewer line highlights only the line.
  Form().LyricsViewer->SetLines({"la", "la", "la", "la", "long"});
  for (int at : {3071, 3871, 4971}) TickAt(at);
  EXPECT_EQ(Form().CurrentLine, 4);
  EXPECT_EQ(Form().StopCol, 4);

  // No highlight with two viewer lines or fewer, nor without lyric items.
  SetLyrics({{100, "a"}, {200, "\r"}, {300, "b"}});
  Form().LyricsViewer->SetLines({"a", "b"});
  TickAt(400);
  EXPECT_EQ(Form().CurrentHyphen, -1);
  SetLyrics({{100, "a"}, {200, "\r"}, {300, "b"}, {400, "\r"}, {500, "c"}});
  Form().HyphenArrayElements = 0;
  TickAt(600);
  EXPECT_EQ(Form().CurrentHyphen, -1);
}

TEST_F(MidiDisplayTimerTest, RemainingTimeSlidersHintAndPages) {
  PlaySong(100000);
  const int length = Player().SongLength;
  Form().ImageScrollArray[0] = 1000;
  Form().ImageScrollElm = 1;
  Form().TXTScrollArray[0] = 2000;
  Form().TXTScrollElm = 1;

  TickAt(length - 65000);
  EXPECT_EQ(Form().L_RemainingTime->text(), QStringLiteral("1:05"));
  EXPECT_EQ(Form().SongLengthStr, QStringLiteral("1:05"));
  const int value = length - 65000;
  EXPECT_EQ(Form().TrackBar->value(), value);
  EXPECT_EQ(Form().TrackBar_Alt->value(), value);
  EXPECT_EQ(Form().TrackBar_Big->value(), value);
  EXPECT_EQ(Form().TrackBar_Big->toolTip(), tvp::playback::PositionHintText(value));
  EXPECT_EQ(Form().TrackBarLastPosition, tvp::playback::SliderStep(value, length));
  EXPECT_TRUE(Form().ImageScrollTimer->Enabled());
  EXPECT_TRUE(Form().TXTScrollTimer->Enabled());

  // The same slider step and the same second rewrite nothing.
  Form().TrackBar->setValue(5);
  Form().L_RemainingTime->setText(QStringLiteral("x"));
  TickAt(value);
  EXPECT_EQ(Form().TrackBar->value(), 5);
  EXPECT_EQ(Form().L_RemainingTime->text(), QStringLiteral("x"));
  TickAt(value + 1000);
  EXPECT_EQ(Form().TrackBar->value(), value + 1000);
  EXPECT_EQ(Form().L_RemainingTime->text(), QStringLiteral("1:04"));
  TickAt(length + 50);
  EXPECT_EQ(Form().L_RemainingTime->text(), QStringLiteral("0:00"));

  // A tempo change gave the song a new length: the bars take it.
  Form().TrackBarLastPosition = 0;
  Player().UpdateMaxTime = 2 * length;
  Player().UpdateTrackBar = true;
  TickAt(length + 200);
  EXPECT_FALSE(Player().UpdateTrackBar);
  for (QSlider* bar : {Form().TrackBar, Form().TrackBar_Alt, Form().TrackBar_Big}) {
    EXPECT_EQ(bar->maximum(), 2 * length);
    EXPECT_EQ(bar->value(), length + 200);
  }
}

// A display latency typed by hand far behind the sound: the song's first
// beats show as they come, not counted back from measure 1.
class MidiDisplayLatencyTest : public TAppTest {};

TEST_F(MidiDisplayLatencyTest, HandEditedLatencyShowsTheSongsBeats) {
  UseSettings(QStringLiteral("DisplayLatency=-2147483648"));
  TMidiRig rig;
  rig.SetupRoutes({"Port A"});
  TSmfFile song(1, 480);
  song.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  song.AddTrack().Note(0, 0, 60, 100, At(4000));
  rig.Open(song.Bytes());
  rig.Player->TimePosition = 0;
  rig.Form->TS_PlayClick();
  ASSERT_EQ(rig.Player->State, stPlaying);
  for (const auto& [ms, beat] : {std::pair{0, "1:01"}, {600, "1:02"}, {2100, "2:01"}}) {
    rig.Player->TimePosition = ms;
    rig.Form->MidiDisplayTimerTimer();
    EXPECT_EQ(rig.Form->L_SongPosition->text(), QString::fromLatin1(beat)) << ms;
  }
}

TEST_F(MidiDisplayTimerTest, MeasureBeatAndTempoFollowTheZones) {
  rig->SetupRoutes({"Port A"});
  TSmfFile song(1, 480);
  // 3/4 at 120 BPM (a measure is 1.5 s), then 4/4 at 60 BPM from measure 7.
  song.AddTrack().Tempo(0, 500000).TimeSignature(0, 3, 2).Tempo(6 * 1440, 1000000).TimeSignature(6 * 1440, 4, 2);
  song.AddTrack().Note(0, 0, 60, 100, 20000);
  rig->Open(song.Bytes());
  Play();
  const struct {
    int at;
    const char* position;
    const char* tempo;
  } ticks[] = {
      {6000, "5:01", "120"}, {6500, "5:02", "120"}, {7000, "5:03", "120"},
      {7500, "6:01", "120"}, {9000, "7:01", "60"},  {10000, "7:02", "60"},
  };
  for (const auto& t : ticks) {
    TickAt(t.at);
    EXPECT_EQ(Form().L_SongPosition->text(), QString::fromLatin1(t.position)) << t.at;
    EXPECT_EQ(Form().BackupSongPosition, QString::fromLatin1(t.position)) << t.at;
    EXPECT_EQ(Form().L_Tempo->text(), QString::fromLatin1(t.tempo)) << t.at;
    EXPECT_EQ(Form().TS_TempoNull->text(), QString::fromLatin1(t.tempo)) << t.at;
  }
  EXPECT_EQ(Form().CurrentTimeZone, 1);
  EXPECT_EQ(Form().CurrentTempo, 60);
  // The display latency shows the beat that early.
  Form().DisplayLatency = 100;
  TickAt(10900);
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("7:03"));
  // The label is written only when measure or beat change.
  Form().L_SongPosition->setText(QStringLiteral("x"));
  TickAt(10950);
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("x"));
}

TEST_F(MidiDisplayTimerTest, ATickRunsNotInsideAnotherAndAFailureLeavesTheNextTickFree) {
  PlaySong(10000);
  SetLyrics({{100, "a"}, {200, "\r"}, {300, "b"}, {400, "\r"}, {500, "c"}});
  Form().MidiDisplayTimer->Tag = 1;
  TickAt(150);
  EXPECT_EQ(Form().CurrentHyphen, -1);
  Form().MidiDisplayTimer->Tag = 0;

  // Offsets that do not reach the current line: the viewer update fails.
  Form().LyricsLineLength.clear();
  TickAt(150);
  EXPECT_EQ(Form().CurrentHyphen, 0);
  EXPECT_EQ(Messages(), QStringList{QStringLiteral("Error: MDT_a-11b 0")});
  EXPECT_EQ(Form().MidiDisplayTimer->Tag, 0);
  // The rest of the tick ran, and the next tick runs.
  EXPECT_EQ(Form().TrackBar->value(), 150);
  TickAt(1100);
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("1:03"));
}

TEST_F(MidiDisplayTimerTest, AZoneWithoutBeatsOrASongWithoutItsEndItemStopsNothing) {
  PlaySong(10000);
  // A zone whose meter has no beats: measure and beat are left out, the
  // tempo and the meters are still shown.
  TTimeZones table;
  TTimeZone zone;
  zone.Measure = 1;
  zone.Beat = 1;
  zone.Tempo = 90;
  zone.DisplayTimerPrep = 500000;
  zone.TS_Numerator = 0;
  table.TimeZone = {zone, zone};
  table.TimeZoneElements = 1;
  Form().TimeZone.Publish(table);
  Form().CurrentTimeZone = 5;
  Form().L_SongPosition->setText(QStringLiteral("x"));
  ASSERT_GE(Form().NumberOfSourceTracks, 2);
  Player().RMSValue[1].Level = 100;
  TickAt(2000);
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("x"));
  EXPECT_EQ(Form().L_Tempo->text(), QStringLiteral("90"));
  EXPECT_GT(MixerForm->LevelBar[1]->Value(), 0);
  EXPECT_EQ(MixerForm->LevelBar[1]->Value(), Player().RMSValue[1].Level >> 1);

  // Lyric items without the end item behind them: the last one is taken,
  // then nothing more.
  SetLyrics({{100, "a"}, {200, "\r"}, {300, "b"}, {400, "\r"}, {500, "c"}});
  Form().HyphenArray.pop_back();
  for (int i = 0; i < 7; ++i) TickAt(3000);
  EXPECT_EQ(Form().CurrentHyphen, 4);
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(MidiDisplayTimerTest, AFailureGoesToTheTimersLog) {
  Form().LoadedSongListFileName = dir + QStringLiteral("/list.lst");
  PlaySong(10000);
  SetLyrics({{100, "a"}, {200, "\r"}, {300, "b"}, {400, "\r"}, {500, "c"}});
  Form().LyricsLineLength.clear();
  TickAt(150);
  QFile log(dir + QStringLiteral("/_MidiDisplayTimer.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromLatin1(log.readAll()).contains(QStringLiteral(" - MDT_a-11b 0")));
}

TEST_F(MidiDisplayTimerTest, TheSongEndResetsTheDisplays) {
  for (const bool quickStart : {false, true}) {
    SCOPED_TRACE(quickStart);
    PlaySong(10000);
    SetLyrics({{100, "a"}, {200, "\r"}, {300, "b"}, {400, "\r"}, {500, "c"}});
    TickAt(3000);
    TickAt(3000);
    Form().QuickStart = quickStart;
    Form().FirstNoteTimePos = 800;
    Form().PreRollYamahaMotif = 300;
    // Loading with quick start left the slider's minimum at the first note
    // less the pre-roll.
    Form().TrackBar_Big->setMinimum(quickStart ? 500 : 0);
    Form().TS_Play->SetFontColor(tvp::ui::claRed);
    Form().TS_Fade->SetFontColor(tvp::ui::claRed);
    Form().L_Tempo->setText(QStringLiteral("77"));
    // The player's tick ends the song after its post-roll.
    rig->TickAt(Player().SongLength + Player().PostRollTime + 1);
    ASSERT_EQ(Player().State, stStopped);
    Form().MidiDisplayTimerTimer();

    EXPECT_FALSE(Form().MidiDisplayTimer->Enabled());
    EXPECT_TRUE(Form().TrackBarBigChangeAttached);
    const int slider = quickStart ? 500 : 0;
    for (QSlider* bar : {Form().TrackBar, Form().TrackBar_Alt, Form().TrackBar_Big}) EXPECT_EQ(bar->value(), slider);
    EXPECT_EQ(Form().TS_Play->FontColor(), quickStart ? 0xFF00FF00u : tvp::ui::claWhite);
    EXPECT_EQ(Form().TS_Fade->FontColor(), tvp::ui::claWhite);
    EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("1:01"));
    EXPECT_EQ(Form().BackupSongPosition, QStringLiteral("1:01"));
    EXPECT_EQ(Form().L_Tempo->text(), QStringLiteral("120"));
    EXPECT_EQ(Form().TS_TempoNull->text(), QStringLiteral("120"));
    EXPECT_EQ(Form().L_RemainingTime->text(), Form().SongLengthStr);
    EXPECT_EQ(Form().CurrentHyphen, -1);
    EXPECT_EQ(Form().CurrentLine, 0);
    EXPECT_EQ(Form().StopCol, 0);
    EXPECT_EQ(Form().LyricsViewer->SelLength(), 0);
    EXPECT_EQ(Form().BeatLED[1]->palette().color(QPalette::Window), QColor::fromRgba(0xFF822828));
    EXPECT_EQ(Form().BeatLED[4]->palette().color(QPalette::Window), QColor::fromRgba(0xFF008000));
    // Neither loading nor unloading was asked for.
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(Form().MidiFileLoaded);
    EXPECT_EQ(Form().MidiDisplayTimer->Tag, 0);
  }
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(MidiDisplayTimerTest, UnloadingAfterPlayTellsTheSongNameOnlyForTheLoadedRow) {
  Form().UnloadSongAfterPlay = true;
  const QString song = SongFile(QStringLiteral("a.mid"));
  for (const int selected : {1, 2}) {
    SCOPED_TRACE(selected);
    PlaySong(5000);
    SetList({song, song}, 1, selected);
    Form().L_SongName->setText(QStringLiteral("My Song"));
    Form().TS_BassNDrums->Tag = 0;
    pauses.clear();
    EndSong();
    EXPECT_FALSE(Form().MidiFileLoaded);
    EXPECT_EQ(pauses, (std::vector<TPause>{{200, false}}));
    EXPECT_EQ(Form().L_SongName->text(), selected == 1 ? QStringLiteral("... song unloaded") : QStringLiteral("My Song"));
    EXPECT_EQ(Form().SongList->Cells(0, 1), QStringLiteral("001")) << "no loaded mark";
    EXPECT_EQ(Form().LoadedSongListRow, 0);
    EXPECT_EQ(Form().L_RemainingTime->text(), QStringLiteral("-"));
    EXPECT_EQ(Form().L_Tempo->text(), QStringLiteral("-"));
    EXPECT_EQ(Form().L_Transpose->text(), QStringLiteral("0"));
    EXPECT_EQ(Form().TS_TempoNull->text(), QStringLiteral("-"));
    EXPECT_EQ(Form().TS_TransposeNull->text(), QStringLiteral("0"));
    EXPECT_EQ(Form().LyricsViewer->LineCount(), 0);
    EXPECT_EQ(Form().TS_BassNDrums->Tag, 0);
  }
}

TEST_F(MidiDisplayTimerTest, TheNextEntryIsSelectedAndLoadedAfterTheEnd) {
  Form().LoadAfterPlayEnds = true;
  Form().LoadAfterPlayEndsAutoInc = true;
  Form().UnloadSongAfterPlay = true;
  const QString next = SongFile(QStringLiteral("next.mid"));
  const struct {
    const char* what;
    QStringList files;
    int selected;
    int selectedAfter;
    bool loaded;  // the next entry was loaded, so the ended song was not unloaded
  } cases[] = {
      {"the loaded row is followed by an entry", {next, next}, 1, 2, true},
      {"the loaded row is the last row", {next}, 1, 1, false},
      {"the next entry has no file", {next, QString()}, 1, 1, false},
      {"another entry was selected meanwhile", {next, QString(), next}, 3, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlaySong(5000);
    SetList(c.files, 1, c.selected);
    pauses.clear();
    EndSong();
    EXPECT_EQ(Form().SongList->Row(), c.selectedAfter);
    EXPECT_EQ(Form().MidiFileLoaded, c.loaded);
    // Unloading waits 200 ms more.
    EXPECT_EQ(pauses.size(), c.loaded ? 1u : 2u);
    EXPECT_EQ(Form().MidiDisplayTimer->Tag, 0);
  }
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(MidiDisplayTimerTest, SongChainCountsDownBeforeTheNextEntry) {
  Form().SongChainMode = true;
  const QString next = SongFile(QStringLiteral("next.mid"));

  // A pause of 3: = 3 =, = 2 =, = 1 = for ten 100 ms steps each.
  PlaySong(5000);
  SetList({next, next}, 1, 1);
  Form().SongChainPause = 3;
  Form().L_SongPosition->setText(QStringLiteral("1:01"));
  QStringList shown;
  bool countingDown = true;
  onPause = [&] {
    if (pauses.back().ProcessMessages) {
      shown << Form().L_SongPosition->text();
      countingDown = countingDown && Form().SongChainModeCountDown;
    }
  };
  EndSong();
  ASSERT_EQ(shown.size(), 30);
  EXPECT_EQ(shown[0], QStringLiteral("= 3 ="));
  EXPECT_EQ(shown[10], QStringLiteral("= 2 ="));
  EXPECT_EQ(shown[29], QStringLiteral("= 1 ="));
  EXPECT_TRUE(countingDown);
  EXPECT_FALSE(Form().SongChainModeCountDown);
  EXPECT_TRUE(Form().SongChainMode);
  EXPECT_EQ(Form().SongList->Row(), 2);
  // The countdown does not stay on the position label.
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("1:01"));

  // A pause of 0 waits half a second.
  PlaySong(5000);
  SetList({next, next}, 1, 1);
  Form().SongChainPause = 0;
  pauses.clear();
  onPause = nullptr;
  EndSong();
  EXPECT_EQ(pauses, (std::vector<TPause>{{200, false}, {500, false}}));

  // Switched off during the countdown (Stop, the menu item): it ends at once.
  PlaySong(5000);
  SetList({next, next}, 1, 1);
  Form().SongChainPause = 3;
  pauses.clear();
  onPause = [&] {
    if (pauses.size() == 5) Form().SongChainMode = false;
  };
  EndSong();
  EXPECT_EQ(pauses.size(), 5u);  // 200 ms, then four countdown steps
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("1:01"));
  EXPECT_FALSE(Form().SongChainModeCountDown);
  EXPECT_TRUE(Form().MidiFileLoaded);  // the tick ended with the load
}

TEST_F(MidiDisplayTimerTest, AMissingNextFileEndsTheSongChain) {
  TMenuItem* chainItem = Form().MenuItem(QStringLiteral("PMFunc_SongChain"));
  ASSERT_NE(chainItem, nullptr);
  const QString present = SongFile(QStringLiteral("present.mid"));
  for (const bool unload : {false, true}) {
    SCOPED_TRACE(unload);
    PlaySong(5000);
    SetList({present, dir + QStringLiteral("/gone.mid")}, 1, 1);
    Form().UnloadSongAfterPlay = unload;
    Form().SongChainMode = true;
    chainItem->setChecked(true);
    Form().L_SongPosition->SetFontColor(tvp::ui::claRed);
    EndSong();
    EXPECT_EQ(Form().SongList->Row(), 2);
    EXPECT_FALSE(Form().SongChainMode);
    EXPECT_FALSE(chainItem->isChecked());
    EXPECT_EQ(Form().L_SongPosition->FontColor(), Form().SIPFontColor);
    EXPECT_EQ(Form().MidiFileLoaded, !unload);
  }

  // While the loaded row stays selected, song-chain mode stays on.
  PlaySong(5000);
  SetList({present}, 1, 1);
  Form().UnloadSongAfterPlay = false;
  Form().SongChainMode = true;
  EndSong();
  EXPECT_TRUE(Form().SongChainMode);
}

TEST_F(MidiDisplayTimerTest, PicturePagesReturnToTheirFirstPage) {
  const QString first1 = SongFile(QStringLiteral("Song_1.png"));
  const QString first01 = SongFile(QStringLiteral("Song_01.jpg"));
  const struct {
    const char* page;
    QString after;
  } cases[] = {
      {"Song_3.png", first1},
      {"Song_12.jpg", first01},
      {"Song_1.png", dir + QStringLiteral("/Song_1.png")},
      {"Other_3.png", dir + QStringLiteral("/Other_3.png")},  // no first page beside it
      {"Song_x.png", dir + QStringLiteral("/Song_x.png")},    // no page number
      {"Song_3.bmp", dir + QStringLiteral("/Song_3.bmp")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    PlaySong(5000);
    Form().ImageScrollElm = 2;
    Form().ImageFileName = dir + QLatin1Char('/') + QString::fromLatin1(c.page);
    Form().CurrentImgScrollPage = 2;
    Form().TXTScroller = true;
    Form().CurrentTXTScrollPage = 3;
    EndSong();
    EXPECT_EQ(Form().ImageFileName, c.after);
    EXPECT_EQ(Form().CurrentImgScrollPage, c.after.endsWith(QString::fromLatin1(c.page)) ? 2 : 0);
    EXPECT_EQ(Form().CurrentTXTScrollPage, 0);
  }
}

TEST_F(MidiDisplayTimerTest, TheFirstPageIsFittedToTheViewAndAResizeKeepsIt) {
  // Page 1 red and 4:3, page 3 blue and square.
  const QString page1 = dir + QStringLiteral("/Fit_1.png");
  const QString page3 = dir + QStringLiteral("/Fit_3.png");
  QImage red(80, 60, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(page1));
  QImage blue(50, 50, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(page3));
  PlaySong(5000);
  Form().show();  // a resize reaches only a shown view
  QLabel* view = Form().ImageViewer;
  view->show();
  view->resize(200, 100);
  Form().ImageScrollElm = 2;
  Form().ImageFileName = page3;
  ASSERT_TRUE(Form().ShowPictureFile(page3));
  EndSong();
  ASSERT_EQ(Form().ImageFileName, page1);
  auto shown = [view] { return view->pixmap().toImage().pixelColor(2, 2); };
  EXPECT_EQ(view->pixmap().size(), QSize(133, 100));
  EXPECT_EQ(shown(), QColor(Qt::red));
  view->resize(60, 300);
  EXPECT_EQ(view->pixmap().size(), QSize(60, 45));
  EXPECT_EQ(shown(), QColor(Qt::red));
}

// ---- The synthesizer's stream as the clock ----

TEST_F(MidiDisplayTimerTest, TheSynthesizerStreamGivesThePositionAndAStallIsWaitedForFourTicks) {
  tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
  AudioPlayer = new TAudioPlayer(rig->Form.get());
  AudioPlayer->SetupTimerTimer();
  ASSERT_TRUE(AudioPlayer->BASSIsOK);
  rig->SetupRoutes({});
  ASSERT_TRUE(Form().MidiRouting[0].VudovoSynth);
  TSmfFile song(1, 480);
  song.AddTrack().Note(0, 0, 60, 100, SynthTicks(1.0)).EndOfTrack(SynthTicks(3.0));
  const QString path = WriteSongFile(dir, song.Bytes());
  Form().OpenMidiFile(path, true);
  Player().OpenSoundCanvasStream(path, kSynthDecode);
  ASSERT_TRUE(Player().SoundCanvasInUse);
  const HSTREAM stream = Player().SoundCanvasStream;

  rig->PlayFromStart();
  Form().MidiDisplayTimer->SetEnabled(true);
  Render(stream, 1.0);
  Form().MidiDisplayTimerTimer();
  EXPECT_EQ(Player().TimePosition, 1000);
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("1:03"));

  // A stream that stalls: four ticks go on showing, the fifth ends the song
  // and sets the stream back to its start.
  const HSTREAM stalled = BASS_Mixer_StreamCreate(kSynthRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_EQ(BASS_ChannelIsActive(stalled), BASS_ACTIVE_STALLED);
  Render(stalled, 0.5);
  ASSERT_GT(BASS_ChannelGetPosition(stalled, BASS_POS_BYTE), 0u);
  Player().SoundCanvasStream = stalled;
  for (int tick = 1; tick <= 4; ++tick) {
    Form().MidiDisplayTimerTimer();
    EXPECT_EQ(Form().BASS_StallCounter, tick);
    EXPECT_TRUE(Form().MidiDisplayTimer->Enabled()) << tick;
    EXPECT_EQ(Player().State, stPlaying) << tick;
  }
  Form().MidiDisplayTimerTimer();
  EXPECT_FALSE(Form().MidiDisplayTimer->Enabled());
  EXPECT_EQ(Player().State, stStopped);
  EXPECT_EQ(BASS_ChannelGetPosition(stalled, BASS_POS_BYTE), 0u);
  EXPECT_EQ(Form().BASS_StallCounter, 0);
  EXPECT_EQ(Form().L_SongPosition->text(), QStringLiteral("1:01"));
  Player().SoundCanvasStream = stream;
  BASS_StreamFree(stalled);

  // An active tick clears the count; a stream that has run out ends the song
  // at once and is set back to its first byte.
  rig->PlayFromStart();
  Form().MidiDisplayTimer->SetEnabled(true);
  Form().BASS_StallCounter = 3;
  Form().MidiDisplayTimerTimer();
  EXPECT_EQ(Form().BASS_StallCounter, 0);
  Render(stream);
  ASSERT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
  Form().MidiDisplayTimerTimer();
  EXPECT_FALSE(Form().MidiDisplayTimer->Enabled());
  EXPECT_EQ(Player().State, stStopped);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
  EXPECT_EQ(Form().TrackBar_Big->value(), 0);
  EXPECT_TRUE(messages.Shown.empty()) << Messages().join('\n').toStdString();
}

TEST_F(MidiDisplayTimerTest, ThePanelHiddenForPlayingComesBackBeforeTheEnd) {
  PlaySong(20000);
  TMainForm& f = Form();
  f.HideControlsOnPlay = true;
  f.HideControlsOnPlayTimeOut = 5000;
  f.PM_ShowControlsClick();  // collapsed, as playing left it
  ASSERT_TRUE(f.HideControlsMode);
  ASSERT_EQ(f.Panel_Bottom->height(), 14);
  const int length = Player().SongLength;

  TickAt(length - 5000);
  EXPECT_TRUE(f.HideControlsMode);
  EXPECT_EQ(f.Panel_Bottom->height(), 14);
  TickAt(length - 4990);
  EXPECT_FALSE(f.HideControlsMode);
  EXPECT_EQ(f.Panel_Bottom->height(), 220);
  TickAt(length - 4000);  // once: the panel stays shown
  EXPECT_FALSE(f.HideControlsMode);
  EXPECT_EQ(f.Panel_Bottom->height(), 220);

  // Without the setting a panel in auto-hide stays as it is.
  f.HideControlsOnPlay = false;
  f.PM_ShowControlsClick();
  TickAt(length - 3000);
  EXPECT_EQ(f.Panel_Bottom->height(), 14);
}
