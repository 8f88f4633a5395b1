// Loading a MIDI entry: the entry's values and labels, failed files and their
// log lines, the chord sheet of XF chords without lyrics, the keyboard track's
// set-up note, the first note, the song length and the synthesizer stream.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <functional>

#include "app/TVP_Main.h"
#include "model/TVP_LoadMidi.h"
#include "model/TVP_SideFiles.h"
#include "model/TVP_TimeZones.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioMidi.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/LyricFixtures.h"
#include "support/MidiFixtures.h"
#include "support/SongFixtures.h"
#include "support/SynthRender.h"
#include "support/TestEnv.h"

using namespace tvp::test;
namespace model = tvp::model;

namespace {

// 120 BPM, 4/4 at 480 ticks per quarter: one note on channel 1 from
// firstNote to end.
TBytes PlainSong(uint32_t firstNote = 0, uint32_t end = 9600) {
  // At 500,000 microseconds a quarter, 480 ticks last half a second, so 960 ticks are one second
  // and the default end of 9,600 is 10 s. The end must not lie before the first note, or the
  // unsigned length would wrap around.
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  file.AddTrack().Note(firstNote, 0, 60, 100, end - firstNote);
  return file.Bytes();
}

// Gives each test a form with a MIDI rig and an empty folder for its song list. A test writes a
// song with Entry, adjusts it through Data, loads it by number and reads the logs back with Log.
class LoadMidiTest : public TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    F().GermanLanguage = false;
    F().RemoveCountIn = false;
    dir = NewScratchDir();
    // The list file itself is not created. Its path matters because the logs are written into its
    // folder.
    F().LoadedSongListFileName = dir + QStringLiteral("/list.lst");
  }
  void TearDown() override {
    // The form goes before the base class takes down the environment, in the reverse order of
    // SetUp.
    rig.reset();
    TAppTest::TearDown();
  }
  TMainForm& F() { return *rig->Form; }

  // Writes the bytes beside the song list and makes them entry n.
  QString Entry(int n, const TBytes& smf, const QString& name = QStringLiteral("My Song.mid")) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    // An ASSERT is possible only in functions without a return value, so a failure here is
    // recorded and the test goes on.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(smf.data()), qint64(smf.size()));
    // The list grows until n is a valid index, leaving default entries in the gap. Growing may
    // move the entries, so a reference from Data must not be held across this call.
    if (F().SongData.size() <= size_t(n)) F().SongData.resize(size_t(n) + 1);
    // A fresh entry drops the transposition, tempo and mix levels that an earlier use of the same
    // number may have left.
    F().SongData[size_t(n)] = TSongData();
    F().SongData[size_t(n)].FileName = path;
    return path;
  }
  TSongData& Data(int n) { return F().SongData[size_t(n)]; }
  // The lines of a log beside the song list; nullopt when it was not written.
  std::optional<QStringList> Log(const QString& name) {
    // A missing log and an empty one are different results. Skipping empty parts removes the piece
    // behind the last line break, so the size of the list is the number of lines.
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }

  std::unique_ptr<TMidiRig> rig;
  QString dir;
};

}  // namespace

TEST_F(LoadMidiTest, AFileThatFailsToOpenLeavesNoSongAndLogsTheOpen) {
  for (bool german : {false, true}) {
    F().GermanLanguage = german;
    // A good song is loaded first in each round, so the failure has a loaded song and its tracks
    // to clear.
    Entry(1, PlainSong());
    F().LoadMidi(1);
    ASSERT_TRUE(F().MidiFileLoaded);
    // A file that is no MIDI file after a loaded song.
    Entry(2, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0, 0, 0, 0, 0}, QStringLiteral("bad.mid"));
    F().LoadMidi(2);
    const QString error = german ? QStringLiteral("FEHLER beim Laden des Midifiles") : QStringLiteral("ERROR loading midi file");
    // The bad file has 20 bytes, fewer than the 24 that opening needs. The reason is therefore its
    // length and not its unknown header.
    const QString reason = german ? QStringLiteral("Fehler in der Mididatei: Datei zu kurz!")
                                  : QStringLiteral("Error in midifile: file too short!");
    EXPECT_FALSE(F().MidiFileLoaded);
    EXPECT_TRUE(F().MidiFileName.isEmpty());
    EXPECT_EQ(F().L_SongName->text(), error);
    EXPECT_EQ(F().LyricsViewer->Lines(), (QStringList{error, reason}));
    EXPECT_EQ(F().DebugMessage_LMI, QStringLiteral("LMI_a"));
    // The failed song's half-decoded data are freed too.
    EXPECT_EQ(F().NumberOfSourceTracks, 0);
  }
  const auto openLog = Log(QStringLiteral("_OpenMidiFile.txt"));
  ASSERT_TRUE(openLog.has_value());
  // One line for each language. The good song loaded in each round adds none.
  ASSERT_EQ(openLog->size(), 2);
  // The first line comes from the English round, so its reason is in English. Only the end is
  // compared: entry number, path and reason, separated by tabs.
  EXPECT_TRUE(openLog->at(0).endsWith(QStringLiteral("\t2\t") + Data(2).FileName +
                                      QStringLiteral("\tError in midifile: file too short!")))
      << openLog->at(0).toStdString();
  // Failures to open go to their own log. The other one is for failures in the rest of the load
  // and must not appear here.
  EXPECT_FALSE(Log(QStringLiteral("_LoadMidi.txt")).has_value());
}

TEST_F(LoadMidiTest, ALogThatCannotBeWrittenChangesNothingOfTheLoad) {
  // The folder does not exist, and opening a file for writing does not create it, so no log can be
  // written. The song is still found because Entry writes it to the existing folder.
  F().LoadedSongListFileName = dir + QStringLiteral("/no such folder/list.lst");
  Entry(1, {'M', 'T', 'h', 'd'}, QStringLiteral("short.mid"));
  EXPECT_NO_THROW(F().LoadMidi(1));
  EXPECT_EQ(F().L_SongName->text(), QStringLiteral("ERROR loading midi file"));
  // The size of the list is the first number past its end. This failure would go to the second
  // log, while the broken file above concerns the first.
  EXPECT_NO_THROW(F().LoadMidi(int(F().SongData.size())));
  EXPECT_EQ(F().DebugMessage_LMI, QStringLiteral("LMI_7"));
}

TEST_F(LoadMidiTest, AFailureOfTheEntryLeavesNoSongLoaded) {
  Entry(1, PlainSong());
  F().LoadMidi(1);
  ASSERT_TRUE(F().MidiFileLoaded);
  // An entry number beyond the list fails at its first read of the entry.
  const int beyond = int(F().SongData.size()) + 5;
  F().LoadMidi(beyond);
  EXPECT_EQ(F().DebugMessage_LMI, QStringLiteral("LMI_7"));
  EXPECT_FALSE(F().MidiFileLoaded);
  EXPECT_TRUE(F().MidiFileName.isEmpty());
  EXPECT_EQ(F().NumberOfSourceTracks, 0);
  EXPECT_EQ(F().L_SongName->text(), QStringLiteral("ERROR loading midi file"));
  const auto log = Log(QStringLiteral("_LoadMidi.txt"));
  ASSERT_TRUE(log.has_value());
  ASSERT_EQ(log->size(), 1);
  // The line ends after the number and a space, because an entry that cannot be read supplies no
  // path.
  EXPECT_TRUE(log->at(0).endsWith(QStringLiteral("LMI_7\t\t%1 ").arg(beyond)));
}

TEST_F(LoadMidiTest, AnUnreadableSideFileIsLoggedAndSkippedAndTheLoadGoesOn) {
  const auto tooLarge = [&](const QString& name) {
    QFile file(dir + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(tvp::kMaxSideFileBytes + 1));
  };
  const auto text = [&](const QString& name) {
    QFile file(dir + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Verse one\nVerse two\n");
  };
  // Each case makes one side file unreadable and tells what must still be shown. Without its text
  // the song falls back to the picture, if there is one; without the page times the text or
  // picture itself still appears.
  struct TCase {
    const char* name;
    std::function<void()> sideFiles;
    bool textShown, pictureShown;
  };
  const TCase cases[] = {
      {"side text", [&] { tooLarge(QStringLiteral("Two.txt")); }, false, false},
      {"side text, picture beside it",
       [&] {
         tooLarge(QStringLiteral("Two.txt"));
         ASSERT_TRUE(QImage(8, 6, QImage::Format_RGB32).save(dir + QStringLiteral("/Two.png")));
       },
       false, true},
      {"text-page times",
       [&] {
         text(QStringLiteral("Two.txt"));
         tooLarge(QStringLiteral("Two_txt.txt"));
       },
       true, false},
      {"picture-page times",
       [&] {
         ASSERT_TRUE(QImage(8, 6, QImage::Format_RGB32).save(dir + QStringLiteral("/Two.png")));
         tooLarge(QStringLiteral("Two_jpg.txt"));
       },
       false, true},
  };
  // The log is appended to, so the expected size grows by one with each case. This also shows that
  // the load of the first song in each round logs nothing.
  int logged = 0;
  for (const TCase& c : cases) {
    // Side files of the case before would change the result. The picture of the second case, for
    // example, would be shown in place of a missing one. The song file goes too, and is written
    // again below.
    for (const QString& name : QDir(dir).entryList({QStringLiteral("Two*")})) QFile::remove(dir + QLatin1Char('/') + name);
    // The song before: a tempo offset of 5 and its first note at 4,800 ms of a 96 s song.
    Entry(1, PlainSong(4800 * 96 / 100, 96000 * 96 / 100));
    Data(1).Tempo = QStringLiteral("5");
    F().LoadMidi(1);
    ASSERT_TRUE(F().MidiFileLoaded) << c.name;
    ASSERT_EQ(F().Tempo_Org, 5) << c.name;
    // 4,800 * 96 / 100 is 4,608 ticks, or 4,800 ms at 120 BPM. Only a value other than 0 is
    // required, since the song carries a tempo offset and the check is there to give the next load
    // something to reset.
    ASSERT_NE(F().FirstNoteTimePos, 0) << c.name;

    const QString path = Entry(2, PlainSong(), QStringLiteral("Two.mid"));
    Data(2).MixLevels = QStringLiteral("M100");
    c.sideFiles();
    F().LoadMidi(2);
    EXPECT_TRUE(F().MidiFileLoaded) << c.name;
    EXPECT_EQ(F().MidiFileName, path) << c.name;
    EXPECT_EQ(F().DebugMessage_LMI, QStringLiteral("LMI_n")) << c.name;
    EXPECT_EQ(F().Tempo_Org, 0) << c.name;
    EXPECT_EQ(F().Tempo_Tag, 0) << c.name;
    EXPECT_EQ(F().FirstNoteTimePos, 0) << c.name;
    // The second song ends at tick 9,600, which is 10 s at 960 ticks a second. Its note starts at
    // tick 0, hence the first note time of 0 above.
    EXPECT_EQ(F().SongLengthStr, QStringLiteral("0:10")) << c.name;
    EXPECT_EQ(F().TXTLoaded, c.textShown) << c.name;
    EXPECT_EQ(F().ImageLoaded, c.pictureShown) << c.name;
    // Pages without readable times are turned by hand.
    if (c.textShown) {
      EXPECT_EQ(F().TXTScrollElm, 0) << c.name;
    }
    if (c.pictureShown && std::string(c.name) == "picture-page times") {
      EXPECT_TRUE(F().ImageScroller) << c.name;
    }
    const auto log = Log(QStringLiteral("_LoadMidi.txt"));
    ASSERT_TRUE(log.has_value()) << c.name;
    ASSERT_EQ(log->size(), ++logged) << c.name;
    // The end of the line names the entry and its song, not the side file. The step in front of it
    // is left open.
    EXPECT_TRUE(log->back().endsWith(QStringLiteral("\t\t2 ") + path)) << log->back().toStdString();
  }
}

TEST_F(LoadMidiTest, ShowsTheEntrysNameAndNumberInTheListsWidth) {
  F().SIPFontColor = 0xFF123456;
  // The entry has no song name yet, so the label shows the file name with its extension. Once a
  // name is set, it takes that place.
  Entry(7, PlainSong(), QStringLiteral("Night Train.mid"));
  F().LoadMidi(7);
  EXPECT_EQ(F().L_SongName->text(), QStringLiteral("Night Train.mid"));
  EXPECT_EQ(F().L_SongName->FontColor(), 0xFF123456u);
  EXPECT_EQ(F().L_SongNumber->FontColor(), 0xFF123456u);

  Data(7).SongName = QStringLiteral("Night Train (live)");
  const struct {
    int maxEntries;
    const char* shown;
  } cases[] = {{500, "007"}, {2000, "0007"}, {15000, "00007"}};
  // The width follows the largest number the list may have, not the entry's own: 7 gets three
  // digits for 500 entries, four for 2,000 and five for 15,000.
  for (const auto& c : cases) {
    F().MaxEntries = c.maxEntries;
    F().LoadMidi(7);
    EXPECT_EQ(F().L_SongNumber->text(), QString::fromLatin1(c.shown)) << c.maxEntries;
    EXPECT_EQ(F().L_SongName->text(), QStringLiteral("Night Train (live)"));
  }
}

TEST_F(LoadMidiTest, ReadsTheEntrysTranspositionModeAndTempo) {
  Entry(1, PlainSong());
  // Unreadable numbers fall back without failing the load. Mode "3b" still gives 3, so characters
  // behind the number are accepted there, while the tempo "abc" gives no offset.
  const struct {
    const char* transpose;
    const char* transpIT;
    const char* tempo;
    const char* routingASIO;
    int semitones, mode, tempoTag;
    bool cutMeasures;
  } cases[] = {
      {"x", "", "5", "", 0, 1, 5, true},          // no number: 0; empty mode: 1
      {"-3", "7", "5", "ASIO 1", -3, 1, 0, false},  // any ASIO routing: no tempo offset, no cut
      {"2", "3b", "abc", "", 2, 3, 0, true},
      {"", "4", "-7", "", 0, 4, -7, true},
  };
  for (const auto& c : cases) {
    // All four fields are set in each round because the same entry is used again, and a value left
    // out would carry over.
    Data(1).Transpose = QString::fromLatin1(c.transpose);
    Data(1).Transp_IT = QString::fromLatin1(c.transpIT);
    // A plain offset is enough here, unlike for an audio entry, because a MIDI song brings its own
    // tempo.
    Data(1).Tempo = QString::fromLatin1(c.tempo);
    Data(1).RoutingASIO = QString::fromLatin1(c.routingASIO);
    F().LoadMidi(1);
    const std::string what = c.transpose;
    ASSERT_TRUE(F().MidiFileLoaded) << what;
    EXPECT_EQ(F().Transpose_Tag, c.semitones) << what;
    EXPECT_EQ(F().Transpose_Org, c.semitones) << what;
    EXPECT_EQ(F().L_Transpose->text(), QString::number(c.semitones)) << what;
    EXPECT_EQ(F().TS_TransposeNull->text(), QString::number(c.semitones)) << what;
    EXPECT_EQ(F().IntelligentTransp_M, c.mode) << what;
    EXPECT_EQ(F().Tempo_Tag, c.tempoTag) << what;
    EXPECT_EQ(F().Tempo_Org, c.tempoTag) << what;
    EXPECT_EQ(F().RemoveCountInMeasure, c.cutMeasures) << what;
    EXPECT_EQ(F().TS_TempoNull->FontColor(), c.tempoTag ? tvp::ui::claYellow : tvp::ui::claWhite) << what;
    // The offset is in the song: 120 BPM and the offset.
    EXPECT_EQ(F().L_Tempo->text(), QString::number(120 + c.tempoTag)) << what;
    EXPECT_FALSE(F().TransposeDelayed);
    // Taken from the song's length before its tempo offset.
    EXPECT_EQ(F().TransposeTime, 10010 + 100000);
  }
}

TEST_F(LoadMidiTest, TheTransposeCaptionTellsFlatsOrSharpsOfChordLyrics) {
  const struct {
    const char* chordLine;
    const char* caption;
  } cases[] = {{"C# F#", "-3 / #"}, {"Bb Eb", "-3 / b"}, {"Hello", "-3"}};
  for (const auto& c : cases) {
    TLyricSong spec;
    spec.endTick = 9600;
    // Lines with the case's text alternate with "la la", one every quarter, so the chord lines sit
    // among ordinary lyrics. The carriage return ends each line.
    for (int i = 0; i < 6; ++i)
      spec.texts.push_back({uint32_t(480 * i), std::string(i % 2 ? "la la" : c.chordLine) + "\r"});
    Entry(1, LyricSongFile(spec));
    Data(1).Transpose = QStringLiteral("-3");
    F().LoadMidi(1);
    EXPECT_EQ(F().TS_TransposeNull->text(), QString::fromLatin1(c.caption)) << c.chordLine;
  }
}

TEST_F(LoadMidiTest, ResetsTheStateOfThePreviousEntryAndPreparesPlayback) {
  // The factor 48 / 50 is 0.96 ticks for each millisecond, so 187,400 ms become 179,904 ticks.
  Entry(1, PlainSong(480, 187400 * 48 / 50));  // a note to 187,400 ms at 960 ticks a second
  // Everything from here to the call is what an earlier audio song, text or picture could leave
  // behind. Each value differs from the one expected after the load.
  F().MP3FileLoaded = true;
  F().MP3FileName = QStringLiteral("old.mp3");
  F().ImageLoaded = F().TXTLoaded = F().TXTScroller = F().ScrollDisplay = F().VSTiInUse = true;
  F().TXTScrollElm = 3;
  F().TS_BassNDrums->SetFontColor(tvp::ui::claRed);
  F().TS_BassNDrums->Tag = 1;
  F().MidiFadeTimer->SetEnabled(true);
  F().MidiFadeTimer->Tag = 2;
  F().AudioDisplayTimer->SetEnabled(true);
  F().ShowRemainingTime = true;
  Data(1).MixLevels = QStringLiteral("M100");

  F().LoadMidi(1);
  ASSERT_TRUE(F().MidiFileLoaded);
  EXPECT_FALSE(F().MP3FileLoaded);
  EXPECT_TRUE(F().MP3FileName.isEmpty());
  EXPECT_FALSE(F().ImageLoaded || F().TXTLoaded || F().TXTScroller || F().ScrollDisplay || F().VSTiInUse);
  EXPECT_EQ(F().TXTScrollElm, 0);
  EXPECT_EQ(F().TS_BassNDrums->FontColor(), tvp::ui::claWhite);
  EXPECT_EQ(F().TS_BassNDrums->Tag, 0);
  EXPECT_FALSE(F().MidiFadeTimer->Enabled());
  EXPECT_EQ(F().MidiFadeTimer->Tag, 0);
  EXPECT_FALSE(F().AudioDisplayTimer->Enabled());

  // 187.4 s are 3 minutes and 7 seconds; the rest is cut.
  EXPECT_EQ(F().SongLengthStr, QStringLiteral("3:07"));
  EXPECT_EQ(F().L_RemainingTime->text(), QStringLiteral("3:07"));
  // The note starts at tick 480, half a second into the song and well before its middle, so it
  // counts as a first note to jump to.
  EXPECT_EQ(F().FirstNoteTimePos, 500);
  EXPECT_EQ(MixerForm->PositionInSongData, 1);
  EXPECT_TRUE(MixerForm->L_MP3Volume->isHidden());
  EXPECT_EQ(F().LevelsFromSongList, QStringLiteral("M100"));
  EXPECT_EQ(F().DebugMessage_LMI, QStringLiteral("LMI_n"));
}

TEST(LoadMidiModel, SongLengthAndFirstNote) {
  const struct {
    // A second counts only when it is complete, and minutes are not carried into hours: 3,600,000
    // ms read 60:00.
    int ms;
    const char* text;
  } lengths[] = {{187400, "3:07"}, {60000, "1:00"}, {59999, "0:59"}, {0, "0:00"}, {3600000, "60:00"}};
  for (const auto& c : lengths) EXPECT_EQ(model::SongLengthText(c.ms), QString::fromLatin1(c.text)) << c.ms;

  // The result 0 has two meanings: the song begins with a note, or its first note comes too late.
  // In the second case tick 5,760 is 6 s, past the middle of a 10 s song.
  const struct {
    uint32_t firstNote, end;
    int expected;
  } notes[] = {
      {960, 9600, 1000},  // ticks at 960 a second
      {5760, 9600, 0},    // after half of the song: no quick start to it
      {0, 9600, 0},
  };
  for (const auto& c : notes) {
    TSongModel song;
    const int length = OpenSongBytes(song, PlainSong(c.firstNote, c.end));
    EXPECT_EQ(model::FirstNoteTime(song, length), c.expected) << c.firstNote;
  }
}

TEST_F(LoadMidiTest, TheNestedConversionsFindTicksAndZones) {
  TSmfFile file(1, 480);
  // The 4/4 part covers two measures of 1,920 ticks, so measure 3 starts the second zone at 3,840
  // with measures of 1,440. Measure 4, beat 2 is then 3,840 + 1,440 + 480 = 5,760.
  file.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2).TimeSignature(3840, 3, 2);
  file.AddTrack().Note(0, 0, 60, 100, 9000);
  rig->Open(file.Bytes());
  const struct {
    // Measures and beats count from 1, ticks from 0. Measure 50 would lie at 3,840 + 47 * 1,440 =
    // 71,520, far behind the end, so it has no position although its zone was found.
    int measure, beat, tick;
    int position, zone;
  } cases[] = {
      {1, 1, 0, 0, 0},       {2, 3, 10, 2890, 0},  {3, 1, 0, 3840, 1}, {4, 2, 0, 5760, 1},
      {1, 1, 480, 480, 0},   // a tick of a whole beat is allowed
      {0, 1, 0, -1, -1},     {1, 0, 0, -1, -1},    {1, 1, -1, -1, -1}, {1, 1, 481, -1, -1},
      {50, 1, 0, -1, 1},     // past the song's end
      {99, 1, 0, -1, -1},    // past the last zone's start
  };
  for (const auto& c : cases) {
    // The zone is a second result, handed over in this field. Setting it to -1 first shows whether
    // the call found one, since rejected input leaves it at that.
    F().LoadMidi_ZoneIndex = -1;
    EXPECT_EQ(F().LoadMidi_MeasureBeatTickToPosition(c.measure, c.beat, c.tick), c.position)
        << c.measure << "." << c.beat << "." << c.tick;
    EXPECT_EQ(F().LoadMidi_ZoneIndex, c.zone) << c.measure << "." << c.beat << "." << c.tick;
  }
  F().LoadMidi_ZoneIndex = -1;
  // 5,767 lies 1,927 ticks into the second zone: one measure of 1,440, one beat of 480 and 7
  // ticks. Counted on from measure 3, beat 1, that is 004.02.007.
  EXPECT_EQ(F().LoadMidi_PositionToMeasureBeatTick(5760 + 7), QStringLiteral("004.02.007"));
  EXPECT_EQ(F().LoadMidi_ZoneIndex, 1);
  EXPECT_EQ(F().LoadMidi_PositionToMeasureBeatTick(5), QStringLiteral("001.01.005"));
  EXPECT_EQ(F().LoadMidi_ZoneIndex, 0);
}

TEST(LoadMidiModel, TheChordSheetHasOneItemPerBeatFromMeasureThree) {
  // 6/8 and 3/4 have measures of equal length but six and three beats. A sheet that stepped in
  // quarters whatever the meter would pass for 3/4 and fail for 6/8.
  const struct {
    uint8_t numerator, denominatorPower;
    int measureTicks, beat;
  } meters[] = {{4, 2, 1920, 480}, {6, 3, 1440, 240}, {3, 2, 1440, 480}};
  for (const auto& m : meters) {
    TLyricSong spec;
    spec.numerator = m.numerator;
    spec.denominatorPower = m.denominatorPower;
    spec.endTick = uint32_t(m.measureTicks * 5);
    spec.chords = {{0, 0x31, 0}};
    TSongModel song;
    OpenSongBytes(song, LyricSongFile(spec));
    const model::TChordSheet sheet = model::BuildChordSheet(*song.Zones(), song.MaxSongPosition, "Title");
    const std::string what = std::to_string(m.numerator) + "/" + std::to_string(1 << m.denominatorPower);
    ASSERT_GT(sheet.Elements, 10) << what;
    // The items hold one more than the count says. The last one is the line break far behind the
    // song that is checked at the end of the loop.
    ASSERT_EQ(sheet.Items.size(), size_t(sheet.Elements) + 1) << what;
    const AHyphens& it = sheet.Items;
    const QString br(QChar(13));
    EXPECT_EQ(it[0].Text, QStringLiteral("Title"));
    EXPECT_EQ(it[1].Text, br);
    EXPECT_EQ(it[2].Text, br);
    // The title and its two line breaks sit on the first few ticks, so they come before every beat
    // of the sheet.
    EXPECT_EQ(it[0].TickPosition, 4);
    EXPECT_EQ(it[1].TickPosition, 8);
    EXPECT_EQ(it[2].TickPosition, 16);
    // Two measures are left out before the first beat. In 4/4 the beats fall on 3,840, 4,320,
    // 4,800 and 5,280, the line break on 5,284 and the next measure on 5,760.
    const int p = 2 * m.measureTicks;
    const int beats = m.measureTicks / m.beat;
    // One measure of beats, then a line break 4 ticks after its last beat.
    for (int b = 0; b < beats; ++b) {
      EXPECT_EQ(it[3 + b].Text, QStringLiteral("**** ")) << what << " beat " << b;
      EXPECT_EQ(it[3 + b].TickPosition, p + b * m.beat) << what << " beat " << b;
    }
    EXPECT_EQ(it[3 + beats].Text, br) << what;
    EXPECT_EQ(it[3 + beats].TickPosition, p + (beats - 1) * m.beat + 4) << what;
    EXPECT_EQ(it[4 + beats].Text, QStringLiteral("**** ")) << what;
    EXPECT_EQ(it[4 + beats].TickPosition, p + m.measureTicks) << what;
    // Items carry a time as well as a tick. For 4/4, tick 5,760 gives 6,000 ms.
    EXPECT_EQ(it[4 + beats].TimePosition, (p + m.measureTicks) * 1000 / 960) << what;
    EXPECT_EQ(it.back().Text, br);
    // The closing line break lies so far behind the end that the song never reaches it.
    EXPECT_EQ(it.back().TickPosition, song.MaxSongPosition + 100000);
  }

  // A song that ends within measure 2 has no measure 3 to start at.
  TLyricSong shortSong;
  shortSong.endTick = 3000;
  shortSong.chords = {{0, 0x31, 0}};
  TSongModel song;
  OpenSongBytes(song, LyricSongFile(shortSong));
  EXPECT_EQ(model::BuildChordSheet(*song.Zones(), song.MaxSongPosition, "x").Elements, 0);
}

TEST(LoadMidiModel, AChordSheetEndsForATimeBaseOfOneTick) {
  // Eighths of a one-tick quarter would be 0 ticks long.
  TSmfFile file(1, 1);
  file.AddTrack().Tempo(0, 500000).TimeSignature(0, 6, 3);
  file.AddTrack().Note(0, 0, 60, 100, 40);
  TSongModel song;
  OpenSongBytes(song, file.Bytes());
  const model::TChordSheet sheet = model::BuildChordSheet(*song.Zones(), song.MaxSongPosition, "x");
  EXPECT_GT(sheet.Elements, 0);
  // A step of 0 ticks would never get past the end of this 40-tick song. The upper bound checks
  // that the sheet stays small, the lower one that it still has beats.
  EXPECT_LT(sheet.Elements, 200);
}

TEST_F(LoadMidiTest, XFChordsWithoutLyricsGiveAChordSheetAndChordEntries) {
  TLyricSong spec;
  spec.endTick = 1920 * 6;
  // Each chord has a tick, a root and a type. The two fall on the starts of measures 3 and 4, and
  // the checks below show them read as C and G7.
  spec.chords = {{3840, 0x31, 0}, {5760, 0x35, 19}};
  Entry(1, LyricSongFile(spec), QStringLiteral("Blue Moon.mid"));
  F().ShowXFChords = true;
  F().LoadMidi(1);
  ASSERT_TRUE(F().MidiFileLoaded);
  // The count, not the size of the array, tells how many chords there are; the array may be
  // longer.
  ASSERT_EQ(F().ChordsArrayElements, 2);
  ASSERT_GE(F().ChordsArray.size(), 2u);
  EXPECT_EQ(F().ChordsArray[0].Chord, QStringLiteral("C"));
  EXPECT_EQ(F().ChordsArray[1].Chord, QStringLiteral("G7"));
  EXPECT_EQ(F().ChordsArray[1].SongPosition, 5760);
  EXPECT_EQ(F().ChordsArray[1].Text, QStringLiteral("yyyy"));
  EXPECT_GT(F().HyphenArrayElements, 0);
  // The sheet's title is the file name without its extension.
  EXPECT_EQ(F().LyricsViewer->Line(0), QStringLiteral("Blue Moon"));
  EXPECT_EQ(F().CurrentHyphen, -1);

  // Too short for a sheet: no lyrics to show.
  spec.endTick = 3000;
  spec.chords = {{0, 0x31, 0}};
  Entry(2, LyricSongFile(spec));
  F().LoadMidi(2);
  EXPECT_EQ(F().HyphenArrayElements, 0);
  EXPECT_EQ(F().LyricsViewer->Lines(), QStringList{QStringLiteral("No lyrics found ...")});
}

TEST_F(LoadMidiTest, LyricsOnlyFromFileShowTheTextFileInsteadOfTheSongsLyrics) {
  TLyricSong spec;
  spec.endTick = 9600;
  for (int i = 0; i < 6; ++i) spec.texts.push_back({uint32_t(480 * i), "word" + std::to_string(i) + "\r"});
  Entry(1, LyricSongFile(spec));
  F().LoadMidi(1);
  // Six texts give twelve items, since the carriage return behind each word becomes an item of its
  // own.
  EXPECT_EQ(F().HyphenArrayElements, 12);
  EXPECT_EQ(F().LyricsViewer->Line(0), QStringLiteral("word0"));

  // The text file belongs to the song by its base name, that of Entry's default "My Song.mid". It
  // is written only now, so the first load could not have found it.
  QFile text(dir + QStringLiteral("/My Song.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("From the file\r\n");
  text.close();
  F().LyricsOnlyFromFile = true;
  F().LoadMidi(1);
  EXPECT_EQ(F().HyphenArrayElements, 0);
  EXPECT_TRUE(F().TXTLoaded);
  EXPECT_EQ(F().LyricsViewer->Line(0), QStringLiteral("From the file"));

  // With lyrics switched off the text file is shown as well.
  F().LyricsOnlyFromFile = false;
  F().ShowLyrics = false;
  F().LyricsViewer->Tag = 3;
  F().LoadMidi(1);
  EXPECT_EQ(F().HyphenArrayElements, 0);
  EXPECT_EQ(F().LyricsViewer->Tag, 0);
  EXPECT_EQ(F().LyricsViewer->Line(0), QStringLiteral("From the file"));
}

namespace {

// Channel 16: bank select 77, a bank LSB and a program change from `at`.
void KeyboardSignature(TSmfTrack& t, uint32_t at) {
  // The bank goes first because a bank select takes effect only with the program change that
  // follows it.
  t.Controller(at, 15, 0, 77).Controller(at, 15, 32, 5).Program(at, 15, 10);
}

// The command is compared as a whole status byte, channel included: 0x9F is a note-on for channel
// 16. The events come back in track order and still belong to the track.
std::vector<PtrMidiEvent> NotesOn(const TMyTrack& track, uint8_t command, uint8_t key) {
  std::vector<PtrMidiEvent> out;
  for (PtrMidiEvent ev : ChainOf(track))
    if (ev->Command == command && ev->Value[0] == key) out.push_back(ev);
  return out;
}

}  // namespace

TEST_F(LoadMidiTest, TheKeyboardTracksFirstSetUpNoteBecomesAText) {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  file.AddTrack().Note(0, 0, 60, 100, 4000);
  file.AddTrack().Note(0, 1, 62, 100, 100);
  TSmfTrack& keys = file.AddTrack();
  KeyboardSignature(keys, 0);
  // The same key with velocities 6, 5 and 5. Only the first note of velocity 5, at tick 200, is
  // the set-up note, so its neighbours show that both velocity and order count.
  keys.NoteOn(100, 15, 36, 6).NoteOn(200, 15, 36, 5).NoteOn(300, 15, 36, 5);
  file.AddTrack().Note(0, 2, 64, 100, 100);
  TSmfTrack& other = file.AddTrack();
  KeyboardSignature(other, 0);
  other.NoteOn(200, 15, 36, 5);
  Entry(1, file.Bytes());
  F().LoadMidi(1);
  ASSERT_TRUE(F().MidiFileLoaded);
  EXPECT_EQ(model::FindKeyboardTrack(F()), 3);

  const std::vector<PtrMidiEvent> left = NotesOn(F().MidiTrack[3], 0x9F, 36);
  ASSERT_EQ(left.size(), 2u);  // velocity 6 and the second velocity 5 stay notes
  EXPECT_EQ(left[0]->Value[1], 6);
  EXPECT_EQ(left[1]->Position, 300);
  // The note is changed in place and keeps its tick, so its position finds it again after its
  // command has changed.
  PtrMidiEvent text = nullptr;
  for (PtrMidiEvent ev : ChainOf(F().MidiTrack[3]))
    if (ev->Position == 200) text = ev;
  ASSERT_NE(text, nullptr);
  // 0xFF with type 1 is a text event of a MIDI file. The length of 33 is that of the text checked
  // below and has to match it.
  EXPECT_EQ(text->Command, 0xFF);
  EXPECT_EQ(text->DType, 2);
  EXPECT_EQ(text->MType, 1);
  EXPECT_EQ(text->DLength, 33);
  EXPECT_TRUE(text->Meta == std::string_view("Previously NoteOn for Yamaha Keys"));
  // Key and velocity are cleared in the current and the original values, so nothing of the note is
  // left behind.
  EXPECT_EQ(text->Value[0], 0);
  EXPECT_EQ(text->ValueOrg[1], 0);
  EXPECT_GT(text->TimePosition, 0);
  EXPECT_EQ(NotesOn(F().MidiTrack[5], 0x9F, 36).size(), 1u);  // only the first keyboard track

  // The signature must start within the track's first 30 ticks.
  TSmfFile late(1, 480);
  late.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  TSmfTrack& lateKeys = late.AddTrack();
  KeyboardSignature(lateKeys, 40);
  lateKeys.NoteOn(200, 15, 36, 5);
  TSongModel song;
  OpenSongBytes(song, late.Bytes());
  // -1 means that no track qualifies. The signature is complete here, but at tick 40 it comes too
  // late.
  EXPECT_EQ(model::FindKeyboardTrack(song), -1);
}

namespace {

// Adds an audio player on fake devices, so that a route can lead to the synthesizer instead of a
// port.
class LoadMidiSynthTest : public LoadMidiTest {
 protected:
  void SetUp() override {
    LoadMidiTest::SetUp();
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>());
    AudioPlayer = new TAudioPlayer(rig->Form.get());
    AudioPlayer->SetupTimerTimer();
    ASSERT_TRUE(AudioPlayer->BASSIsOK);
    // With no ports at all, route 1 falls to the synthesizer. The tests depend on this, hence the
    // check that follows.
    rig->SetupRoutes({});
    ASSERT_TRUE(F().MidiRouting[0].VudovoSynth);
  }
  void TearDown() override {
    // This repeats the rig's release instead of calling the parent's TearDown, because the device
    // backend has to be removed between the two steps: after the form is gone and before the
    // environment is.
    rig.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    TAppTest::TearDown();
  }
  static bool Freed(HSTREAM stream) {
    // The order matters, since the error code is that of the most recent call. A length of -1
    // alone could have other causes; the handle error says that the stream no longer exists.
    return BASS_ChannelGetLength(stream, BASS_POS_BYTE) == QWORD(-1) && BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
  }
};

}  // namespace

TEST_F(LoadMidiSynthTest, EachSongOnTheSynthesizerGetsItsOwnStreamAndFreesThePrevious) {
  Entry(1, PlainSong(), QStringLiteral("one.mid"));
  Entry(2, PlainSong(0, 4800), QStringLiteral("two.mid"));
  Data(2).Transpose = QStringLiteral("2");
  F().LoadMidi(1);
  ASSERT_TRUE(MidiPlayer->SoundCanvasInUse);
  const HSTREAM first = MidiPlayer->SoundCanvasStream;
  ASSERT_NE(first, 0u);
  // Copied because the next load overwrites the field.
  const int firstLength = MidiPlayer->SoundCanvasLength;
  EXPECT_GE(firstLength, 10000);

  F().LoadMidi(2);
  ASSERT_TRUE(MidiPlayer->SoundCanvasInUse);
  const HSTREAM second = MidiPlayer->SoundCanvasStream;
  EXPECT_NE(second, first);
  EXPECT_TRUE(Freed(first));
  // The second song has 4,800 ticks, 5 s against 10 s. Asking for a difference of only 4 s leaves
  // room for the tails of the two streams.
  EXPECT_LT(MidiPlayer->SoundCanvasLength, firstLength - 4000);
  // The synthesizer transposes the song itself.
  EXPECT_EQ(BASS_MIDI_StreamGetEvent(second, 0, MIDI_EVENT_TRANSPOSE), 102u);

  // Route 1 on a port: no stream.
  F().MidiRouting[0].VudovoSynth = false;
  F().LoadMidi(1);
  // The old stream is freed and the handle is 0 afterwards, so nothing refers to a stream that is
  // gone.
  EXPECT_FALSE(MidiPlayer->SoundCanvasInUse);
  EXPECT_EQ(MidiPlayer->SoundCanvasStream, 0u);
  EXPECT_TRUE(Freed(second));
}
