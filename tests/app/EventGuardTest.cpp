// No failure leaves an event handler: timers, events and the stage's keys,
// buttons and the editor's OK show what failed and the program goes on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <stdexcept>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "platform/midi/MidiOutput.h"
#include "platform/ui/Guard.h"
#include "platform/ui/TTimer.h"
#include "support/MidiFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

// An object whose events fail the way a handler that lets a failure out would.
class TFailingObject : public QObject {
 public:
  // Has to be set before a user event is sent, because event() calls it without looking.
  std::function<void()> Fail;

 protected:
  // A failure in Fail leaves before the base class sees the event, just as from a handler that
  // catches nothing.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) Fail();
    return QObject::event(e);
  }
};

// Records the boxes; showing one runs a further failing handler, as the box's
// own message loop would.
class TNestingMessages : public tvp::ui::TRecordingMessages {
 public:
  // Records the box first, so the outer failure is counted before the inner one happens. If
  // Guarded did show the inner failure, it would end up in this method again, and so on without
  // end.
  tvp::ui::TModalResult Show(const tvp::ui::TMessage& m) override {
    const tvp::ui::TModalResult r = TRecordingMessages::Show(m);
    tvp::ui::Guarded([] { throw std::runtime_error("meanwhile"); });
    return r;
  }
};

class EventGuardTest : public TAppTest {
 protected:
  void TearDown() override {
    // The language of these texts is a setting for the whole process; without the reset a German
    // case would colour the tests that follow.
    tvp::ui::SetGermanFailureTexts(false);
    TAppTest::TearDown();
  }
};

TEST_F(EventGuardTest, AFailureIsShownWithItsOwnTextWhereverTheEventEntered) {
  // Covers both ways in, timer and event, and both kinds of failure: one with a text of its own,
  // and a thrown number, which has none and gets the general text in the chosen language.
  struct TCase {
    const char* where;
    bool german;
    std::function<void()> fail;
    QString text;
  };
  const TCase cases[] = {
      {"timer", false, [] { throw std::runtime_error("port gone"); }, QStringLiteral("Error: port gone")},
      {"timer", true, [] { throw std::runtime_error("port gone"); }, QStringLiteral("Fehler: port gone")},
      {"event", false, [] { throw std::logic_error("bad state"); }, QStringLiteral("Error: bad state")},
      {"event", false, [] { throw 42; }, QStringLiteral("Error: Unknown error")},
      {"event", true, [] { throw 42; }, QStringLiteral("Fehler: Unbekannter Fehler")},
  };
  for (const TCase& c : cases) {
    messages.Shown.clear();
    tvp::ui::SetGermanFailureTexts(c.german);
    if (QLatin1String(c.where) == QLatin1String("timer")) {
      tvp::ui::TTimer timer(nullptr, QStringLiteral("T"), 10);
      timer.OnTimer = c.fail;
      // Runs the handler at once and without an event loop, so the interval of 10 plays no part.
      timer.Fire();
    } else {
      TFailingObject object;
      object.Fail = c.fail;
      QEvent e(QEvent::User);
      // Goes through the application object as real events do. Calling object.event() directly
      // would pass by whatever guards that way.
      QCoreApplication::sendEvent(&object, &e);
    }
    // Reaching this line is half of the test: a failure that got out would have ended it. The
    // other half is that one box was shown, not none and not two.
    ASSERT_EQ(messages.Shown.size(), 1u) << c.where;
    EXPECT_EQ(messages.Shown[0].Text, c.text) << c.where;
    EXPECT_EQ(messages.Shown[0].Type, tvp::ui::TMsgDlgType::mtError);
  }
}

TEST_F(EventGuardTest, AFailureWhileItsBoxIsOpenIsNotShownOnTop) {
  TNestingMessages nesting;
  // Puts the nesting recorder in the place of the usual one until the end of the test, so the
  // boxes land in nesting.Shown and not in messages.
  tvp::ui::TScopedMessageService scope(&nesting);
  tvp::ui::Guarded([] { throw std::runtime_error("first"); });
  ASSERT_EQ(nesting.Shown.size(), 1u);
  EXPECT_EQ(nesting.Shown[0].Text, QStringLiteral("Error: first"));
  // Once it is closed the next failure is shown again.
  tvp::ui::Guarded([] { throw std::runtime_error("second"); });
  // Two boxes from four failures: "first" and "second" are shown, and the "meanwhile" thrown while
  // each of them was open is dropped.
  EXPECT_EQ(nesting.Shown.size(), 2u);
}

// The stage with port A refusing every send.
class StageFailureTest : public TAppTest {
 protected:
  // Builds a song whose first messages go out as soon as it is loaded or played, on two ports that
  // record what they get. A test then chooses the moment at which port A begins to refuse.
  void SetUp() override {
    TAppTest::SetUp();
    rig = std::make_unique<TMidiRig>();
    f = rig->Form.get();
    f->GermanLanguage = false;
    // The program's pauses are replaced by nothing, so the tests do not wait.
    f->LoadSelectedSongWait = [](int) {};
    f->TransportSleep = [](int) {};
    // The order gives the numbers used below: port A is 0 in FailSends, port B is 1 in SentTo.
    rig->SetupRoutes({QStringLiteral("Port A"), QStringLiteral("Port B")});
    f->SetSongListSize(100);
    f->ShowSongListRows();
    // Set-up controllers before the first note at 1 s, on track 1.
    TSmfFile smf(1, 480);
    smf.AddTrack().Tempo(0, 500000);
    // At 480 ticks a quarter and half a second each, the second note at tick 9600 comes at 10
    // seconds. That keeps the song playing while a test does its steps.
    smf.AddTrack().Controller(0, 0, 7, 100).Program(0, 0, 5).Note(960, 0, 60, 100, 480).Note(9600, 0, 64, 100, 480);
    dir = NewScratchDir();
    const QString file = dir + QStringLiteral("/song.mid");
    QFile out(file);
    const TBytes bytes = smf.Bytes();
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    out.close();
    f->SongData[1].FileName = file;
    f->SongData[1].SongName = QStringLiteral("Song");
    // A known routing to start from: the editor test sees by the change of this text that the new
    // one was stored.
    f->SongData[1].RoutingMIDI = QStringLiteral("#12");
    f->ShowSongListRow(1);
    f->SongList->SelectRow(1);
  }
  void TearDown() override {
    // The form belongs to the rig, so f is invalid from here on.
    rig.reset();
    TAppTest::TearDown();
  }
  // Sends press and release straight to the song list, so the keys arrive whether or not the
  // window has the focus.
  void Key(int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(f->SongList, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(f->SongList, &release);
  }
  // Port A fails from now on until it is given kMidiNoError; port B is not touched.
  void Refuse() { rig->System->FailSends(0, tvp::midi::kMidiErrDriver); }
  // Loads and plays the entry; then port A refuses.
  void PlayAndRefuse() {
    // Both switched off, so that the play command below starts the song and not the loading.
    f->QuickStart = false;
    f->AutoPlay = false;
    ASSERT_TRUE(f->LoadSelectedSong());
    f->TS_PlayClick();
    ASSERT_EQ(rig->Player->State, stPlaying);
    // Refusing comes last: loading and starting have to go through, so that the test's own step is
    // the first to meet the failure.
    Refuse();
  }
  // The box of the refusal, and only that one.
  void ExpectRefusalShown(const char* what) {
    // Stops here when there is no box, so the next line does not read past the list. Clearing it
    // afterwards lets a test count again from zero.
    ASSERT_EQ(messages.Shown.size(), 1u) << what;
    EXPECT_TRUE(messages.Shown[0].Text.contains(QStringLiteral("Port A"))) << what;
    messages.Shown.clear();
  }

  std::unique_ptr<TMidiRig> rig;
  TMainForm* f = nullptr;
  QString dir;
};

TEST_F(StageFailureTest, EnterWithQuickStartShowsTheRefusalAndTheSongStaysUsable) {
  f->QuickStart = true;
  f->AutoPlay = false;
  // Refuses before the key is pressed, so the failure falls into the loading itself.
  Refuse();
  Key(Qt::Key_Return, QStringLiteral("\r"));
  ExpectRefusalShown("Enter");
  EXPECT_TRUE(f->MidiFileLoaded);
  // The failure leaves the loading halfway. If the busy mark stayed set, the program would take
  // itself to be loading still.
  EXPECT_FALSE(f->BusyLoadingSelectedSong);
  // The port works again: the song plays.
  rig->System->FailSends(0, tvp::midi::kMidiNoError);
  f->TS_PlayClick();
  EXPECT_EQ(rig->Player->State, stPlaying);
  f->TS_StopClick();
}

TEST_F(StageFailureTest, TheResetKeyShowsTheRefusalAfterEveryOtherPortWasReset) {
  PlayAndRefuse();
  // Drops what loading and playing sent, so that the count below holds the messages of the reset
  // alone.
  rig->System->ClearSent();
  Key(Qt::Key_Q, QStringLiteral("q"));
  ExpectRefusalShown("Q");
  // Port A comes first and refuses; the full count on port B shows that the reset went on past it
  // and reported afterwards.
  EXPECT_EQ(rig->System->SentTo(1).size(), 32u);
  EXPECT_EQ(rig->Player->State, stPlaying);
  f->TS_StopClick();
}

TEST_F(StageFailureTest, TheEditorsNewRoutingOfThePlayingSongIsStoredWhenTheResetIsRefused) {
  PlayAndRefuse();
  f->EditSong(1);
  ASSERT_TRUE(EditForm);
  EditForm->TabControl->setCurrentIndex(TEditForm::TI_MidiRouting);
  // Changes one box of the routing, so that OK has something new to store and the playing song
  // needs a reset.
  EditForm->SetRoutingChecked(0, 2, false);
  EditForm->Btn_OK->click();
  ExpectRefusalShown("OK");
  EXPECT_NE(f->SongData[1].RoutingMIDI, QStringLiteral("#12"));
  // Entry and playing song must hold the same new routing. Had the failure cut the OK short, one
  // of them would have kept the old one.
  EXPECT_EQ(f->SongData[1].RoutingMIDI, f->CurrentMIDIRouting);
  EXPECT_FALSE(EditForm->isVisible());
  f->TS_StopClick();
}

}  // namespace
