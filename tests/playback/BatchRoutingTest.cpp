// The batch MIDI routing dialog: opening it (default routing off, other sort
// orders), the check box gating the run, the question and undo texts of a
// range, declining, cancelling a running batch, and the routing it writes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "editor/TVP_Edit.h"
#include "playback/TVP_MultiMidi.h"
#include "support/SmfWriter.h"
#include "support/SongListFixtures.h"
#include "support/FormTest.h"

using tvp::ui::mrNo;
using tvp::ui::mrYes;

namespace {

// Fills the first nine of 100 list entries with songs whose files do not exist, the fourth an
// audio file and all with routing "#1". Modal dialogs are replaced by hooks that run a test's step
// while the dialog counts as shown, and message boxes take their answers from a prepared list.
class BatchRoutingTest : public tvp::test::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    f->UseDefaultMidiRouting = true;
    f->SetSongListSize(100);
    for (int n = 1; n <= 9; ++n) {
      TSongData e;
      e.FileName = n == 4 ? QStringLiteral("/s/song4.mp3") : QStringLiteral("/s/song%1.MID").arg(n);
      e.SongName = QStringLiteral("Song %1").arg(n);
      e.RoutingMIDI = QStringLiteral("#1");
      f->SongData[n] = e;
    }
    f->ShowSongListRows();
  }
  void TearDown() override {
    // The hooks are static and hold lambdas that refer to a test's local variables, so they must
    // not outlive the test.
    TMultiMidiForm::ShowModalForTests = nullptr;
    TOptionsForm::ShowModalForTests = nullptr;
    TFormTest::TearDown();
  }
  // Opens the dialog through the menu command; the step runs while it is shown.
  void Open(const std::function<void(TMultiMidiForm&)>& step) {
    // The hook has to be in place before the command runs, because the command does not return
    // until the dialog has been dealt with. MultiMidiForm can still be inspected afterwards.
    TMultiMidiForm::ShowModalForTests = step;
    f->PM_MultiMidiRoutingClick();
  }
  QString UndoText() const { return f->MenuItem(QStringLiteral("MME_Undo"))->text(); }

};

TEST_F(BatchRoutingTest, WithoutDefaultRoutingTheOptionsOpenOnTheirMidiPage) {
  f->UseDefaultMidiRouting = false;
  OptionsForm = new TOptionsForm(f);
  QWidget* page = nullptr;
  bool ticked = false;
  TOptionsForm::ShowModalForTests = [&](TOptionsForm& o) {
    // Page and tick are read inside the hook, while the options are open; that shows what the user
    // would see and not what remains after closing.
    page = o.TabControl->currentWidget();
    ticked = o.CB_UseDefaultMidiRouting->isChecked();
  };
  bool batchShown = false;
  Open([&](TMultiMidiForm&) { batchShown = true; });
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_TRUE(messages.Shown[0].Text.startsWith(QStringLiteral("Please set the \"Default Midi-Routing\"")));
  EXPECT_EQ(page, OptionsForm->TI_AudioMIDI);
  EXPECT_TRUE(ticked);
  // The command ends with the options, even though the box was ticked there; the batch dialog has
  // to be called up again.
  EXPECT_FALSE(batchShown);
  EXPECT_FALSE(f->HideControlsBlocker);
}

TEST_F(BatchRoutingTest, SortedByNameIsResortedByNumberBeforeOpening) {
  f->PMSort_AlphabetClick();
  bool shown = false;
  Open([&](TMultiMidiForm&) {
    shown = true;
    // Checked inside the step, since the order matters: the list must already be sorted by number
    // when the dialog appears, as the ranges are given in positions.
    EXPECT_TRUE(f->SortByNumber);
  });
  EXPECT_TRUE(shown);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("This function is only allowed for numerical sorted list!"));
}

TEST_F(BatchRoutingTest, TheBoxGatesTheRunAndARangeAsksAndRecordsItsUndo) {
  struct Case {
    int first, last;
    QString question, undo;
  } cases[] = {
      {7, 7, "The Midi-Routing for position \"7\" will be overwritten with the \"Default Midi-Routing\"!\r\rContinue?",
       "Undo - \"Midi-Routing from 7 to 7\""},
      {2, 5,
       "The Midi-Routing for positions \"2\" to \"5\"\rwill be overwritten with the \"Default Midi-Routing\"!\r\rContinue?",
       "Undo - \"Midi-Routing from 2 to 5\""},
      {1, 100, "Overwrite the Midi-Routing of all songs with \"Default Midi-Routing\"!\r\rContinue?",
       "Undo - \"Midi-Routing\""},
  };
  for (const auto& c : cases) {
    messages.Shown.clear();
    // The files of the fixture do not exist: the first one asks about further
    // error messages, and No keeps the rest of the run silent.
    messages.Answers = {mrYes, mrNo};
    // Reset for each case, so that the flag found set below comes from this run and not from the
    // one before.
    f->SongListNotSaved = false;
    f->SongList->SelectRange(c.first, c.last);
    Open([&](TMultiMidiForm& d) {
      // The tick may still be there from the previous opening, so the disabled button is checked
      // only when the box starts out empty.
      if (!d.CB_RoutingOveride->isChecked()) {
        EXPECT_FALSE(d.Btn_Ok->isEnabled());
        d.CB_RoutingOveride->setChecked(true);
      }
      EXPECT_TRUE(d.Btn_Ok->isEnabled());
      d.Btn_OkClick();
    });
    // Three messages: the question, the load error of the first entry in the range, and the
    // closing result. The second answer, No, suppresses the errors of the remaining entries.
    ASSERT_EQ(messages.Shown.size(), 3u) << c.first;
    EXPECT_EQ(messages.Shown[0].Text, c.question);
    EXPECT_EQ(messages.Shown[0].DefaultButton, tvp::ui::mbYes);
    EXPECT_TRUE(messages.Shown[1].Text.startsWith(QStringLiteral("Error loading file \"/s/song")));
    EXPECT_EQ(messages.Shown[2].Text, QStringLiteral("Succeeded!"));
    EXPECT_EQ(UndoText(), c.undo);
    EXPECT_TRUE(f->SongListNotSaved);
    // The backup holds the whole list even when the range is a single entry, so its size must
    // equal the list's.
    EXPECT_EQ(f->BackupData.size(), f->SongData.size());
    // From here on the dialog must be back in its idle state, with status, progress and buttons
    // ready for another run.
    EXPECT_EQ(MultiMidiForm->L_Status->text(), QStringLiteral(" Status:"));
    EXPECT_EQ(MultiMidiForm->FileProgressBar->value(), 0);
    EXPECT_FALSE(MultiMidiForm->IsWorking());
    EXPECT_TRUE(MultiMidiForm->Btn_Ok->isEnabled());
    EXPECT_EQ(MultiMidiForm->Btn_Cancel->text(), QStringLiteral("Close"));
  }
}

TEST_F(BatchRoutingTest, AnUntickedBoxOrANoChangesNothing) {
  f->SongList->SelectRange(1, 3);
  // The handler is called directly, past the disabled button, so it has to check the box itself.
  Open([](TMultiMidiForm& d) { d.Btn_OkClick(); });
  EXPECT_TRUE(messages.Shown.empty());
  messages.Answers = {mrNo};
  Open([](TMultiMidiForm& d) {
    d.CB_RoutingOveride->setChecked(true);
    d.Btn_OkClick();
  });
  // Counts both openings: the first asked nothing, and the second asked its question and ended
  // with the No.
  EXPECT_EQ(messages.Shown.size(), 1u);
  EXPECT_FALSE(f->MenuItem(QStringLiteral("PM_Undo"))->isEnabled());
  EXPECT_FALSE(f->SongListNotSaved);
  // A backup may exist in some form, but none that could be restored: it is empty, of another
  // size, or has no file name in entry 1.
  EXPECT_TRUE(f->BackupData.empty() || f->BackupData.size() != f->SongData.size() ||
              QString(f->BackupData[1].FileName).isEmpty());
}

TEST_F(BatchRoutingTest, CancelEndsTheRunAfterTheCurrentEntry) {
  // The cancel button, and Escape (which must not close the dialog under the
  // running batch).
  for (bool escape : {false, true}) {
    messages.Shown.clear();
    f->SongList->SelectRange(1, 9);
    messages.Answers = {mrYes, mrNo};
    Open([&](TMultiMidiForm& d) {
      d.CB_RoutingOveride->setChecked(true);
      // The cancel arrives while the first entry is being processed.
      QTimer::singleShot(0, &d, [&d, escape] {
        // The timer is queued before the run starts and fires only when the run lets events
        // through, so reaching this line also proves that the dialog stays responsive while
        // working.
        EXPECT_TRUE(d.IsWorking());
        EXPECT_EQ(d.Btn_Cancel->text(), QStringLiteral("Cancel"));
        if (escape)
          d.reject();
        else
          d.Btn_CancelClick();
        // Both ways merely set the flag; the run ends later, when it looks at the flag after the
        // entry in hand.
        EXPECT_TRUE(d.IsCancelled());
      });
      d.Btn_OkClick();
    });
    ASSERT_EQ(messages.Shown.size(), 3u) << escape;
    // The closing message tells an aborted run from a finished one. It comes third, after the
    // question and the load error of entry 1.
    EXPECT_EQ(messages.Shown[2].Text, QStringLiteral("Aborted!"));
    EXPECT_EQ(f->SongList->Row(), 1);  // the run stopped after entry 1
    // The flag must be cleared again, or the next run would stop after its first entry.
    EXPECT_FALSE(MultiMidiForm->IsCancelled());
    EXPECT_FALSE(MultiMidiForm->IsWorking());
  }
}

TEST_F(BatchRoutingTest, TheRunWritesTheDefaultRoutingAndReportsEntriesItCouldNotChange) {
  // Tracks 1..3 on channels 1..3; the defaults send channel 1 to route 1 and
  // channel 2 to route 2, channel 3 nowhere. The entry's head (route 1) stays,
  // so track 1 needs no item of its own.
  tvp::test::TSmfFile smf(1, 480);
  // The tempo track is number 0, so the note tracks are 1 to 3 and match the track numbers in the
  // routing text.
  smf.AddTrack().Tempo(0, 500000);
  for (int c = 0; c < 3; ++c) smf.AddTrack().Note(0, c, 60, 90, 100);
  const tvp::test::TBytes b = smf.Bytes();
  const QString song = tvp::test::WriteScratchFile(QStringLiteral("Routed.mid"),
                                                   QByteArray(reinterpret_cast<const char*>(b.data()), b.size()));
  f->MidiRouteElements = 2;
  f->DefaultMIDIRouteArray = {};
  f->DefaultMIDIRouteArray[0][0] = true;
  f->DefaultMIDIRouteArray[1][1] = true;
  f->SongData[2].FileName = song;
  f->SongData[2].Tempo = QStringLiteral("0");
  f->ShowSongListRows();
  f->SongList->SelectRange(2, 5);  // 3 and 5 are missing, 4 is audio
  // One Yes for the question and one for each load error, of entries 3 and 5, so that both errors
  // are shown.
  messages.Answers = {mrYes, mrYes, mrYes};
  Open([](TMultiMidiForm& d) {
    d.CB_RoutingOveride->setChecked(true);
    d.Btn_OkClick();
  });
  // Track 2 plays on channel 2 and gets route 2. Track 3 has no default route and is written with
  // 0, since leaving it out would let it follow the head to route 1.
  EXPECT_EQ(QString(f->SongData[2].RoutingMIDI), QStringLiteral("#1 T02:2 T03:0"));
  EXPECT_EQ(QString(f->SongData[3].RoutingMIDI), QStringLiteral("#1"));
  EXPECT_EQ(QString(f->SongData[4].RoutingMIDI), QStringLiteral("#1"));
  // Question, errors for entries 3 and 5, and the result make four; the audio file at entry 4 is
  // passed over without a message.
  ASSERT_EQ(messages.Shown.size(), 4u);
  EXPECT_EQ(messages.Shown[1].Text, QStringLiteral("Error loading file \"/s/song3.MID\",\rRouting left unchanged!\r\r"
                                                   "Show further error messages?"));
  EXPECT_EQ(messages.Shown[1].DefaultButton, tvp::ui::mbNo);
  EXPECT_TRUE(messages.Shown[2].Text.startsWith(QStringLiteral("Error loading file \"/s/song5.MID\"")));
  EXPECT_EQ(messages.Shown[3].Text, QStringLiteral("Succeeded!"));
  // After the run the editor must be neither under remote control nor left visible.
  EXPECT_FALSE(EditForm->RemoteControl);
  EXPECT_FALSE(EditForm->isVisible());
}

TEST_F(BatchRoutingTest, GermanTextsOfTheDialog) {
  // The language is switched before the dialog opens, so its texts have to be right from the
  // moment it is shown.
  f->GermanLanguage = true;
  Open([](TMultiMidiForm& d) {
    EXPECT_EQ(d.Btn_Cancel->text(), QStringLiteral("Schliessen"));
    EXPECT_EQ(d.CB_RoutingOveride->text(), QStringLiteral("MIDI-Routing mit \"Default Midi-Routing\" überschreiben"));
  });
}

}  // namespace
