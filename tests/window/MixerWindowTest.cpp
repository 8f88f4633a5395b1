// The mixer window as the performer uses it: the program started on a song
// list, songs loaded by number and Enter, the mixer opened with M. Every strip
// of the loaded song shows whole inside the mixer, whatever was loaded before;
// the mixer keeps the place it was given and the edge that faces the main
// window, stays off the song's information and lyrics, and the exit stores
// the place the performer chose; where no room holds all the strips, they
// scroll. The program runs on three offscreen screens side by side: 1024x768
// (the first, with no room beside the main window), 1920x1080 and 1600x1000.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QThreadPool>
#include <QWheelEvent>
#include <array>
#include <memory>
#include <set>

#include "app/TVP_Main.h"
#include "app/TVP_Status.h"
#include "platform/midi/RecordingMidi.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/SmfWriter.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"
#include "support/WavWriter.h"

using namespace tvp::test;

namespace {

// The entries of the test's song list.
enum Entry {
  kMidi4 = 1,   // MIDI songs of 4, 16, 32, 1 and 2 strips
  kMidi16,
  kMidi32,
  kMidi1,
  kStems5,      // five stereo MP3 stems: multi, bass, Chor1, drums, keys
  kMono16,      // sixteen mono WAV stems
  kStereo16,    // sixteen stereo WAV stems
  kStems1,      // a set of one stem
  kText,        // a text entry
  kBrokenMidi,  // a MIDI file that does not load
  kMidi2,
  kMono3,       // three mono MP3 stems
  kBrokenSet,   // a stem set whose files are not audio
  kEntries = kBrokenSet
};

QString g_songs;  // the folder of the songs and the list

QString Write(const QString& name, const QByteArray& bytes) {
  const QString path = g_songs + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
  return path;
}

// A MIDI song of `strips` tracks after the tempo track, one channel each.
QString MidiSong(const QString& name, int strips) {
  TSmfFile smf(1, 480);
  smf.AddTrack().Tempo(0, 500000);
  for (int t = 0; t < strips; ++t) {
    const auto channel = static_cast<uint8_t>(t % 16);
    smf.AddTrack().Program(0, channel, 0).Controller(0, channel, 7, 100).Note(0, channel, 60, 90, 1920);
  }
  const TBytes bytes = smf.Bytes();
  return Write(name, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

// A stem set: the "_multi" file first, then the others; MP3 or WAV.
QString StemSet(const QString& song, const QStringList& stems, int channels, bool mp3) {
  QString multi;
  for (int i = 0; i < stems.size(); ++i) {
    const QString path = g_songs + QStringLiteral("/%1_%2.%3").arg(song, stems[i], mp3 ? "mp3" : "wav");
    const TAudioData data = Sine(0.5, 220.0 + 55.0 * i, 0.2, channels);
    EXPECT_TRUE(mp3 ? WriteMp3(path, data) : WriteWav(path, data)) << path.toStdString();
    if (i == 0) multi = path;
  }
  return multi;
}

QStringList Numbered(int count) {
  QStringList stems = {QStringLiteral("multi")};
  for (int i = 1; i < count; ++i) stems << QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
  return stems;
}

QRect Global(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The screen whose work area holds the most of `frame`.
QRect WorkAreaOf(const QRect& frame) {
  QRect best;
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect seen = s->availableGeometry() & frame;
    if (seen.width() * seen.height() > (best & frame).width() * (best & frame).height()) best = s->availableGeometry();
  }
  return best;
}

class MixerWindowTest : public TAppTest {
 protected:
  static void SetUpTestSuite() {
    g_songs = NewScratchDir();
    QStringList entries(kEntries + 1);
    entries[kMidi4] = MidiSong(QStringLiteral("Four.mid"), 4);
    entries[kMidi16] = MidiSong(QStringLiteral("Sixteen.mid"), 16);
    entries[kMidi32] = MidiSong(QStringLiteral("ThirtyTwo.mid"), 32);
    entries[kMidi1] = MidiSong(QStringLiteral("One.mid"), 1);
    entries[kMidi2] = MidiSong(QStringLiteral("Two.mid"), 2);
    entries[kStems5] = StemSet(QStringLiteral("Song"),
                               {QStringLiteral("multi"), QStringLiteral("bass"), QStringLiteral("Chor1"),
                                QStringLiteral("drums"), QStringLiteral("keys")},
                               2, true);
    entries[kMono16] = StemSet(QStringLiteral("Mono"), Numbered(16), 1, false);
    entries[kStereo16] = StemSet(QStringLiteral("Wide"), Numbered(16), 2, false);
    entries[kStems1] = StemSet(QStringLiteral("Solo"), {QStringLiteral("multi")}, 2, false);
    entries[kMono3] = StemSet(QStringLiteral("Trio"), Numbered(3), 1, true);
    entries[kText] = Write(QStringLiteral("Ansage.txt"), QByteArrayLiteral("Good evening!\r\n"));
    entries[kBrokenMidi] = Write(QStringLiteral("Broken.mid"), QByteArray::fromHex("4d546864000000060001000901e04d54726b"));
    entries[kBrokenSet] = Write(QStringLiteral("Bad_multi.wav"), QByteArray(4000, 'x'));
    Write(QStringLiteral("Bad_b.wav"), QByteArray(4000, 'y'));
    QStringList lines = {QStringLiteral("YUVO_Format_4.0"), QStringLiteral("SongListElements=100")};
    for (int n = 1; n <= kEntries; ++n)
      lines << QStringLiteral("%1\tSong %2\tThe Band\tPop\t%3").arg(n, 3, 10, QLatin1Char('0')).arg(n).arg(entries[n]);
    Write(QStringLiteral("Show.lst"), ListFileBytes(lines));
  }

  void SetUp() override {
    TAppTest::SetUp();
    ASSERT_EQ(QGuiApplication::screens().size(), 3) << "the program sets up three offscreen screens";
    small = QGuiApplication::screens()[0]->availableGeometry();
    big = QGuiApplication::screens()[1]->availableGeometry();
    wide = QGuiApplication::screens()[2]->availableGeometry();
    ASSERT_EQ(small.size(), QSize(1024, 768));
    ASSERT_EQ(big.size(), QSize(1920, 1080));
    ASSERT_EQ(wide.size(), QSize(1600, 1000));
    SetSystemLanguageNameForTests([] { return QStringLiteral("english"); });
    tvp::audio::SetDeviceBackend(std::make_unique<TFakeAudioDevices>(std::vector<tvp::audio::TDeviceDesc>{}));
    midi = std::make_shared<tvp::midi::TRecordingMidiSystem>(QStringList{QStringLiteral("Port A")});
    midiScope = std::make_unique<tvp::midi::TScopedMidiSystem>(midi);
    FirstSettings();
  }
  // The settings of a first start on the song list, with the MIDI port.
  void FirstSettings() {
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[General]\nSongList1FileName=%1/Show.lst\nMidiOutputPort1=Port A\n")
                   .arg(g_songs)
                   .toUtf8());
  }
  void TearDown() override {
    Quit();
    midiScope.reset();
    tvp::audio::SetDeviceBackend(nullptr);
    SetSystemLanguageNameForTests(nullptr);
    TAppTest::TearDown();
  }

  // Starts the program on the stored settings: the window shown, then the
  // stages of the start-up.
  void Start() {
    form = std::make_unique<TMainForm>();
    StatusForm = new TStatusForm(form.get());
    form->show();
    for (int stage = 0; stage < 4; ++stage) form->SetupTimer->Fire();
    MixerForm->SetupTimer->Fire();
    ASSERT_TRUE(form->SettingsInitialized && form->SongListLoaded);
    form->LoadSelectedSongWait = [](int) {};
    QCoreApplication::processEvents();
  }
  // Ends the program as its close does; `stored` is the mixer's place the exit stored.
  void Quit() {
    if (!form) return;
    QThreadPool::globalInstance()->waitForDone();
    form->FormClose();
    stored = QPoint(form->ReadIntFromUserRegistry(QStringLiteral("MixerFormLeft"), -9999),
                    form->ReadIntFromUserRegistry(QStringLiteral("MixerFormTop"), -9999));
    form->ExitDone = true;
    form.reset();
  }
  // The main window's frame put at `frame` on the screens there are.
  void PlaceMainWindow(const QRect& frame) {
    const QRect f = form->frameGeometry();
    const QRect g = form->geometry();
    form->setGeometry(frame.adjusted(g.left() - f.left(), g.top() - f.top(), g.right() - f.right(),
                                     g.bottom() - f.bottom()));
    QCoreApplication::processEvents();
    ASSERT_EQ(form->frameGeometry(), frame);
  }

  // A key pressed and released on the song list, as the keyboard sends it.
  void Key(int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(form->SongList, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(form->SongList, &release);
    QCoreApplication::processEvents();
  }
  // The entry's number typed, then Enter.
  void Load(int entry) {
    for (const QChar c : QString::number(entry)) Key(Qt::Key_0 + (c.unicode() - u'0'), QString(c));
    Key(Qt::Key_Return);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
  void PressM() { Key(Qt::Key_M, QStringLiteral("m")); }
  void OpenMixer() {
    if (!MixerForm->isVisible()) PressM();
    ASSERT_TRUE(MixerForm->isVisible());
  }

  // Faults of the strips shown, in words: strips 1..count each whole inside the
  // mixer's client area and inside the view that clips them, at one place of
  // the strips' scroll bar at least, and no part of a further strip in sight
  // at any; the mixer's frame wholly on a screen.
  std::string StripFaults(int count) const {
    QStringList faults;
    TMixerForm& mixer = *MixerForm;
    QScrollBar* bar = mixer.StripsView->horizontalScrollBar();
    const QWidget* view = mixer.StripsView->viewport();
    const auto parts = [&mixer](int n) {
      return std::array<const QWidget*, 5>{mixer.L_Track[n], mixer.Mute[n], mixer.DIBSlider[n], mixer.LevelBar[n],
                                           mixer.L_Patch[n]};
    };
    std::set<const QWidget*> whole;
    std::set<QString> beyond;
    for (int at = 0;; at = std::min(at + 20, bar->maximum())) {
      bar->setValue(at);
      const QRect seen = mixer.rect() & QRect(view->mapTo(&mixer, QPoint(0, 0)), view->size());
      for (int n = 1; n <= TMixerForm::kStrips; ++n) {
        for (const QWidget* part : parts(n)) {
          const QRect rect(part->mapTo(&mixer, QPoint(0, 0)), part->size());
          if (n <= count && seen.contains(rect) && part->isVisibleTo(&mixer)) whole.insert(part);
          if (n > count && seen.intersects(rect)) beyond.insert(part->objectName());
        }
      }
      if (at >= bar->maximum()) break;
    }
    bar->setValue(0);
    for (int n = 1; n <= count; ++n)
      for (const QWidget* part : parts(n))
        if (!whole.count(part)) faults << QStringLiteral("%1 not whole in sight").arg(part->objectName());
    for (const QString& part : beyond)
      faults << QStringLiteral("%1 in sight, the song has %2 strips").arg(part).arg(count);
    const QRect frame = mixer.frameGeometry();
    if (!WorkAreaOf(frame).contains(frame)) faults << QStringLiteral("the mixer is not wholly on a screen");
    return faults.join(QStringLiteral("; ")).toStdString();
  }

  // What the mixer covers of the song's information panel and of the lyrics, in words.
  std::string CoverFaults() const {
    QStringList faults;
    const QRect mixer = MixerForm->frameGeometry();
    if (mixer.intersects(Global(form->SongInfoPanel))) faults << QStringLiteral("over the song's information");
    const QRect middle = Global(form->Panel_Middle);
    QRect lyrics = Global(form->LyricsViewer) & middle;
    lyrics.setRight(std::min(lyrics.right(), Global(form->Splitter).left() - 1));
    if (mixer.intersects(lyrics)) faults << QStringLiteral("over the lyrics");
    return faults.join(QStringLiteral("; ")).toStdString();
  }

  QRect small, big, wide;
  QPoint stored;
  std::shared_ptr<tvp::midi::TRecordingMidiSystem> midi;
  std::unique_ptr<tvp::midi::TScopedMidiSystem> midiScope;
  std::unique_ptr<TMainForm> form;
};

// Songs of other kinds one after another, in one run of the program, the
// mixer open while they load or opened after; each sequence ends with every
// strip of the song it loaded last in sight, and only those.
TEST_F(MixerWindowTest, EveryStripOfTheLoadedSongShowsWholeWhateverWasLoadedBefore) {
  Start();
  PlaceMainWindow(QRect(big.left() + 100, big.top() + 40, 900, 723));
  const struct {
    const char* what;
    std::vector<int> entries;
    bool openWhileLoading;
    int strips;
  } sequences[] = {
      {"a MIDI song, then five stereo MP3 stems", {kMidi4, kStems5}, false, 5},
      {"a MIDI song of two strips, then the five stems", {kMidi2, kStems5}, true, 5},
      {"32 strips, then one", {kMidi32, kMidi1}, true, 1},
      {"sixteen mono stems after 32 strips", {kMidi32, kMono16}, false, 16},
      {"sixteen stereo stems after three, a text entry and a failed MIDI load",
       {kMono3, kText, kBrokenMidi, kStereo16}, true, 16},
      {"a MIDI song of 16 strips after sixteen stems", {kStereo16, kMidi16}, false, 16},
      {"a set of one stem after a MIDI song: the master alone", {kMidi4, kStems1}, true, 0},
      {"five stems after a set that does not load", {kMidi16, kBrokenSet, kStems5}, false, 5},
      {"four strips after a failed load", {kMidi32, kBrokenSet, kMidi4}, true, 4},
      {"three mono stems after 16 strips", {kMidi16, kMono3}, true, 3},
      {"five stems after a text entry", {kMidi1, kText, kStems5}, false, 5},
  };
  for (const auto& s : sequences) {
    if (!s.openWhileLoading && MixerForm->isVisible()) PressM();
    for (int entry : s.entries) {
      Load(entry);
      const bool song = entry != kText && entry != kBrokenMidi && entry != kBrokenSet;
      EXPECT_EQ(form->MidiFileLoaded || form->MP3FileLoaded, song) << s.what << ", entry " << entry;
    }
    OpenMixer();
    EXPECT_EQ(StripFaults(s.strips), "") << s.what;
  }
}

// The mixer's place on the big screen: beside the main window where the first
// showing puts it; a wider song keeps the edge that faces the main window
// where there is room, else the mixer goes beside the other side or over the
// song list, never over the song's information or lyrics; a narrower song
// afterwards brings it back to its place.
TEST_F(MixerWindowTest, ASizeChangeKeepsTheEdgeFacingTheMainWindowAndStaysOffTheSongsInformation) {
  enum Side { kRight, kLeft, kOverTheList };
  const struct {
    const char* what;
    int mainLeft;  // from the big screen's left edge; the main window is 900 wide
    Side first;    // where the first showing puts the mixer
    Side wide;     // where a song of 16 strips puts it
  } cases[] = {
      {"room on the right for both", 100, kRight, kRight},
      {"room on the right for four strips, on the left for sixteen", 780, kRight, kLeft},
      {"room on the left only", 1920 - 904, kLeft, kLeft},
      {"room on the right for four strips only", 400, kRight, kOverTheList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FirstSettings();
    Start();
    PlaceMainWindow(QRect(big.left() + c.mainLeft, big.top() + 40, 904, 727));
    const QRect main = form->frameGeometry();
    Load(kStems5);
    Load(kMidi4);
    OpenMixer();
    const QRect first = MixerForm->frameGeometry();
    if (c.first == kRight) {
      EXPECT_EQ(first.topLeft(), QPoint(main.right() + 1, main.top()));
    } else {
      EXPECT_EQ(first.topRight(), QPoint(main.left() - 1, main.top()));
    }

    Load(kMidi16);
    const QRect wide = MixerForm->frameGeometry();
    EXPECT_EQ(StripFaults(16), "");
    EXPECT_EQ(CoverFaults(), "");
    if (c.wide == kRight) {
      EXPECT_EQ(wide.topLeft(), first.topLeft());
    } else if (c.wide == kLeft) {
      EXPECT_EQ(wide.topRight(), c.first == kLeft ? first.topRight() : main.topLeft() - QPoint(1, 0));
    } else {
      EXPECT_TRUE(wide.intersects(Global(form->SongList)));
    }

    Load(kStems5);
    EXPECT_EQ(StripFaults(5), "");
    Load(kMidi4);
    EXPECT_EQ(MixerForm->frameGeometry(), first) << "back at its place";
    Quit();
  }
}

// The exit stores the place the performer gave the mixer, not one a wider
// song moved it to; after a restart M opens it there again.
TEST_F(MixerWindowTest, TheExitStoresThePlaceThePerformerChose) {
  const QRect mainFrame(big.left() + 400, big.top() + 40, 904, 727);
  Start();
  PlaceMainWindow(mainFrame);
  Load(kMidi4);
  OpenMixer();
  const QPoint chosen = MixerForm->pos() + QPoint(20, 60);
  MixerForm->move(chosen);  // the performer drags it a little
  QCoreApplication::processEvents();
  Load(kMidi16);  // no room there: the program moves it
  ASSERT_NE(MixerForm->pos(), chosen);
  EXPECT_EQ(CoverFaults(), "");
  Quit();
  EXPECT_EQ(stored, chosen);

  Start();
  PlaceMainWindow(mainFrame);
  Load(kMidi4);
  PressM();
  ASSERT_TRUE(MixerForm->isVisible());
  EXPECT_EQ(MixerForm->pos(), chosen);
  EXPECT_EQ(CoverFaults(), "");
}

// On a 1024x768 screen the main window leaves no room beside it: the mixer
// goes over the song list, below the song's information and clear of the
// lyrics.
TEST_F(MixerWindowTest, WithNoRoomBesideTheMainWindowTheMixerGoesOverTheSongList) {
  Start();
  PlaceMainWindow(QRect(small.topLeft(), QSize(small.width(), 745)));
  for (int entry : {kStems5, kMidi4}) {
    Load(entry);
    OpenMixer();
    EXPECT_EQ(StripFaults(entry == kStems5 ? 5 : 4), "");
    EXPECT_EQ(CoverFaults(), "");
    EXPECT_TRUE(MixerForm->frameGeometry().intersects(Global(form->SongList)));
    EXPECT_FALSE(MixerForm->StripsScroll());
  }
}

// A main window that fills its screen of 1024x768 or 1600x1000 leaves the
// mixer the room over its song list: a song of more strips than that room
// holds keeps the mixer in it, clear of the lyrics and the song's
// information, and the strips beyond it scroll into sight; a song that fits
// brings the mixer back whole to its place.
TEST_F(MixerWindowTest, StripsBeyondTheRoomOverTheSongListScrollAndTheMixerStaysOffTheLyrics) {
  const struct {
    const char* what;
    bool smallScreen;
    std::vector<int> entries;  // the mixer opened on the first
    int strips;                // of the last
  } cases[] = {
      {"1600x1000: 16 strips after 4", false, {kMidi4, kMidi16}, 16},
      {"1600x1000: 32 strips after five stems", false, {kStems5, kMidi32}, 32},
      {"1600x1000: opened on 16 strips", false, {kMidi16}, 16},
      {"1600x1000: sixteen stereo stems after 32 strips", false, {kMidi32, kStereo16}, 16},
      {"1024x768: 16 strips after 4", true, {kMidi4, kMidi16}, 16},
      {"1024x768: opened on 32 strips", true, {kMidi32}, 32},
      {"1024x768: sixteen mono stems after five", true, {kStems5, kMono16}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FirstSettings();
    Start();
    PlaceMainWindow(c.smallScreen ? QRect(small.topLeft(), QSize(small.width(), 745)) : wide);
    const QRect area = c.smallScreen ? small : wide;
    Load(c.entries.front());
    OpenMixer();
    const QRect first = MixerForm->frameGeometry();
    for (std::size_t i = 1; i < c.entries.size(); ++i) Load(c.entries[i]);
    const QRect frame = MixerForm->frameGeometry();
    EXPECT_EQ(CoverFaults(), "");
    EXPECT_EQ(StripFaults(c.strips), "");
    EXPECT_TRUE(MixerForm->StripsScroll());
    EXPECT_TRUE(area.contains(frame));
    EXPECT_EQ(frame.left(), Global(form->SongList).left()) << "over the song list";
    EXPECT_EQ(frame.right(), area.right()) << "as wide as the room";

    Load(kMidi4);
    EXPECT_EQ(StripFaults(4), "");
    EXPECT_FALSE(MixerForm->StripsScroll());
    EXPECT_EQ(MixerForm->frameGeometry().topLeft(), first.topLeft()) << "back at its place";
    Quit();
  }
}

// Where the strips scroll, the plain mouse wheel over them turns them, as the
// tilt wheel does: down towards the last strip, up back to the first. Over a
// fader the wheel moves the fader, as before.
TEST_F(MixerWindowTest, ThePlainWheelOverScrollingStripsScrollsThem) {
  Start();
  PlaceMainWindow(QRect(small.topLeft(), QSize(small.width(), 745)));
  Load(kMidi16);
  OpenMixer();
  ASSERT_TRUE(MixerForm->StripsScroll());
  QScrollBar* bar = MixerForm->StripsView->horizontalScrollBar();
  ASSERT_EQ(bar->value(), 0);
  // A wheel event over a part of a strip, where that part leaves it: Qt hands
  // what a widget leaves of the window system's wheel events on to its
  // parents, up to the strips' view.
  const auto wheel = [](QWidget* over, int dy) {
    QWidget* view = MixerForm->StripsView->viewport();
    const QPointF at = over->mapTo(view, QPointF(over->width() / 2.0, over->height() / 2.0));
    QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &e);
  };
  for (QWidget* over : std::initializer_list<QWidget*>{MixerForm->L_Patch[3], MixerForm->LevelBar[2],
                                                       MixerForm->Panel_Middle}) {
    SCOPED_TRACE(over->objectName().toStdString());
    wheel(over, -120);
    EXPECT_GT(bar->value(), 0);
    wheel(over, 120);
    EXPECT_EQ(bar->value(), 0);
  }
  // A fader takes the wheel itself; one at its end leaves it, and it moves nothing.
  TTrackBar* fader = MixerForm->DIBSlider[2];
  const int level = fader->value();
  QWheelEvent down(QPointF(12, 150), fader->mapToGlobal(QPointF(12, 150)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(fader, &down);
  EXPECT_LT(fader->value(), level);
  fader->setValue(fader->minimum());
  wheel(fader, -120);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(fader->value(), fader->minimum());
}

}  // namespace
