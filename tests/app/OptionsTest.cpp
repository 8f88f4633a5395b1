// The options dialog: opening and filling its pages, the page handlers, and
// applying the controls with OK (or dropping them with Cancel).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include "app/DeviceTestRig.h"
#include "app/TVP_Main.h"
#include "app/TVP_Options.h"
#include "app/TVP_Status.h"
#include "editor/TVP_Edit.h"
#include "platform/audio/AudioDevices.h"
#include "platform/midi/RecordingMidi.h"
#include "platform/ui/FileDialogs.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "support/AudioFixtures.h"
#include "support/QtBoxes.h"
#include "support/SongListFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

using TStored = QMap<QString, QString>;

// Runs a full start-up on given settings, ports and fake audio devices, then opens the dialog and
// compares the main form, the widgets and the stored settings. Stored and Changed take and compare
// snapshots of the settings file, while Str and Int read single values through the form. Open
// leaves the closing to the lambda, and OpenAndOk finishes with OK. State set directly on the form
// must be in place before the dialog opens, and song rows have to be redrawn after a direct change
// to SongData.
class OptionsTest : public TDeviceAppTest {
 protected:
  // Runs the whole start-up on these settings, MIDI ports and audio devices.
  void Start(const QString& ini = QString(), QStringList ports = {"Port A", "Port B", "Port C"},
             std::vector<tvp::audio::TDeviceDesc> devices = {{"Speakers", "alsa"}}) {
    StartWith(ini, std::move(ports), std::make_unique<TFakeAudioDevices>(devices));
  }

  TStored Stored() const {
    QSettings s(settingsPath, QSettings::IniFormat);
    TStored values;
    // Names are lowered so that the spelling of a key does not matter in comparisons; expected
    // names have to be written in lower case too.
    for (const QString& key : s.allKeys()) values[key.toLower()] = s.value(key).toString();
    return values;
  }
  // The names whose values differ between two snapshots (written or deleted).
  static QStringList Changed(const TStored& before, const TStored& after) {
    QStringList names;
    // This pass finds new and changed names, the next one finds deleted names. The second takes
    // only names missing from the later snapshot, so no name is listed twice.
    for (auto it = after.begin(); it != after.end(); ++it)
      if (!before.contains(it.key()) || before[it.key()] != it.value()) names << it.key();
    for (auto it = before.begin(); it != before.end(); ++it)
      if (!after.contains(it.key())) names << it.key();
    names.sort();
    return names;
  }
  static void Press(QWidget* w) {
    // Only the press is sent, without a release. A check box changes its state on release, so
    // handlers that run on the press still see the old state.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
  }
  static void Choose(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    // A fatal assertion leaves only this helper, so after an unknown text the calling test goes on
    // with the old selection.
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
  }
  QString Str(const char* name) { return form->ReadStrFromUserRegistry(QString::fromLatin1(name), "<none>"); }
  // The odd default stands for a missing key, so a stored 0 or -1 can be told apart from it.
  int Int(const char* name) { return form->ReadIntFromUserRegistry(QString::fromLatin1(name), -12345); }
};

TEST_F(OptionsTest, OpensOnlyAfterStartUpAndNotOverTheEditor) {
  Start();
  bool shown = false;
  bool blockerWhileShown = false;
  // The step only takes notes. When the dialog is refused the step does not run, and shown stays
  // false.
  const auto step = [&](TOptionsForm&) {
    shown = true;
    blockerWhileShown = form->HideControlsBlocker;
  };

  // Start-up has already finished, so the flag is cleared by hand to act as if it were still
  // running. This refusal is silent, unlike the one over the editor.
  form->MidiSetupFinished = false;
  Open(step);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(messages.Shown.empty());
  form->MidiSetupFinished = true;

  EditForm->show();
  Open(step);
  EXPECT_FALSE(shown);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Please close the song edit form!");
  // The refused opening must not leave the blocker set, or the panel could no longer hide itself.
  EXPECT_FALSE(form->HideControlsBlocker);
  EditForm->hide();

  // The menu item opens it; the panel may hide itself again afterwards.
  TOptionsForm::ShowModalForTests = step;
  // The trigger runs synchronously, so the step has run and the dialog is closed again when it
  // returns.
  form->MenuItem("PM_ShowSettings")->trigger();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(blockerWhileShown);
  EXPECT_FALSE(form->HideControlsBlocker);
  EXPECT_EQ(d->TabControl->currentWidget(), d->TI_General);
}

TEST_F(OptionsTest, FillsThePagesFromTheSettings) {
  Start("MaxEntries=15000\nLyricsSpotLine=5\nHideControlsTimeOut=12\nSoloDimmerIdx=2\nGEMAList=0\n"
        "ChordTextArrayElm=2\nChordText0=Refrain\nChordText1=Bridge\nQuickStart=1\nFadeOutTime=4\n"
        "MMEDeviceName=Speakers",
        {"Port A"}, {{"Speakers", "alsa"}, {"Headphones", "alsa"}, {"Speakers", "pulse"}});
  Open([](TOptionsForm& o) {
    EXPECT_EQ(o.windowTitle(), "Settings");
    EXPECT_EQ(o.Btn_Close->text(), "OK");
    EXPECT_EQ(o.CB_GEMAList->text(), "Mark played positions in song list with different color");
    EXPECT_EQ(o.TabControl->tabText(1), "Controls");
    EXPECT_EQ(o.TabControl->tabText(2), "Player");
    EXPECT_TRUE(o.CB_SwitchToEnglish->isChecked());
    // Sizes outside the box's items open without a selection.
    EXPECT_EQ(o.CB_MaxEntries->currentIndex(), -1);
    EXPECT_EQ(o.CB_HideControlsTimeOut->currentIndex(), -1);
    // The setting counts lines from 0 and the box from 1, so the stored 5 shows as "6".
    EXPECT_EQ(o.CB_LyricsSpotLine->currentText(), "6");
    EXPECT_EQ(o.CB_SoloDimmer->currentText(), "-5 dB");
    EXPECT_EQ(o.CB_FadeOutTime->currentText(), "4");
    EXPECT_TRUE(o.CB_QuickStart->isChecked());
    // Dependent controls follow their switch on opening already: QuickStart is on here, and
    // GEMAList is off.
    EXPECT_TRUE(o.CB_QuickStartAudioPeakIndex->isEnabled());
    EXPECT_FALSE(o.CB_GEMADoubles->isEnabled());
    EXPECT_FALSE(o.E_GemaDirectory->isEnabled());
    EXPECT_EQ(o.ChordTextList->count(), 2);
    // The list is sorted, so "Bridge" comes first although it was stored second.
    EXPECT_EQ(o.ChordTextList->item(0)->text(), "Bridge");
    // Devices come sorted by name; of two with the stored name the later one.
    ASSERT_EQ(o.CB_AudioDevice->count(), 3);
    // The sorted order is Headphones, Speakers, Speakers, which puts the later match at index 2.
    EXPECT_EQ(o.CB_AudioDevice->currentIndex(), 2);
    EXPECT_EQ(o.CB_AudioDevice->currentText(), "Speakers");
    EXPECT_EQ(o.L_AudioDevice->FontColor(), 0xFF000000u);
    EXPECT_TRUE(o.UsedMidiPortsListBox->count() >= 0);
    o.Btn_CloseClick();
  });
  // Boxes without a selection leave their settings.
  EXPECT_EQ(form->MaxEntries, 15000);
  // An index of -1 means that nothing was chosen, and OK then skips the setting. Otherwise a size
  // that is not among the items would be lost just by opening the dialog.
  EXPECT_EQ(form->HideControlsTimeOut, 12);
  EXPECT_EQ(Int("HideControlsTimeOut"), 12);
}

TEST_F(OptionsTest, OkWithoutChangesWritesOnlyTheAlwaysValues) {
  Start("Lang=en\nChordTextArrayElm=1\nChordText0=Refrain\nMidiOutputPort1=Port A\nMidiOutputName1=GM Soundset\n"
        "UseDefaultMidiRouting=1\nDefaultMidiRouting01=1");
  Open([](TOptionsForm& o) { o.Btn_CancelClick(); });  // the immediate boxes store their values once
  // The snapshot comes after the cancelled round, so values which that round stores do not count
  // as changes made by OK.
  const TStored before = Stored();
  OpenAndOk();
  const TStored after = Stored();
  // These names may change even when no control was touched, since OK writes them from the
  // dialog's lists and grid.
  QStringList expected = {"chordtext0", "chordtextarrayelm", "infotextarrayelm", "usedefaultmidirouting"};
  // The channel is padded to two digits, giving "defaultmidirouting01" up to "17". The grid has
  // one column more than the 16 MIDI channels.
  for (int c = 1; c <= 17; ++c) expected << QStringLiteral("defaultmidirouting%1").arg(c, 2, 10, QLatin1Char('0'));
  // Values written with their stored content do not show as changes.
  // The built-in info texts are written as a list like any other.
  for (const QString& name : Changed(before, after))
    EXPECT_TRUE(expected.contains(name) || name.startsWith("infotext")) << name.toStdString();
  EXPECT_FALSE(after.contains("lang") && after["lang"] != "en");
  EXPECT_EQ(after["infotextarrayelm"], QString::number(form->InfoTextArray.size()));
  EXPECT_EQ(after["defaultmidirouting01"], "1");
  // The array is indexed by route and then by channel, both from 0, while the key counts from 1:
  // "DefaultMidiRouting01=1" is element [0][0].
  EXPECT_EQ(form->DefaultMIDIRouteArray[0][0], true);
}

TEST_F(OptionsTest, LanguageIsWrittenOnlyWhenTheBoxChanges) {
  Start();
  OpenAndOk();
  // An untouched box must leave the key missing, so that the language is not pinned by an OK that
  // had nothing to do with it.
  EXPECT_EQ(Str("Lang"), "<none>");

  Open([&](TOptionsForm& o) {
    // A real click is needed here, because it toggles the box and also runs the handler that shows
    // the note.
    o.CB_SwitchToEnglish->click();
    o.Btn_CloseClick();
  });
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Please restart the Tarvo Player to switch to german language.");
  EXPECT_EQ(Str("Lang"), "de");
  EXPECT_FALSE(form->GermanLanguage);  // from the next start
}

// The restart note is a modal box: a click on the box must still tick or
// untick it, as the Space key does, although the window under the mouse is
// blocked while the note is open.
TEST_F(OptionsTest, TheLanguageBoxTogglesByMouseAndKeyAndShowsTheRestartNote) {
  Start();
  QStringList notes;
  // Passes an action from the dialog's step to the note handler below, which runs while the note
  // is still open inside the mouse press.
  std::function<void()> whileTheNoteIsOpen;
  WithQtBoxes(
      [&] {
        Open([&](TOptionsForm& o) {
          o.show();
          QCheckBox* box = o.CB_SwitchToEnglish;
          // The window handle exists only once the dialog has been shown. Mouse events go to this
          // window and not straight to the box, so that they meet the modal blocking as real ones
          // do.
          QWindow* window = o.windowHandle();
          ASSERT_TRUE(window);
          // Half the height in from the left edge hits the tick square itself, whatever the size
          // of the box.
          const QPoint at = box->mapTo(&o, QPoint(box->height() / 2, box->height() / 2));
          // The performer lets go of the button while the note is up.
          whileTheNoteIsOpen = [&] { QTest::mouseRelease(window, Qt::LeftButton, {}, at); };
          // The box starts ticked, so the first click unticks it and the second ticks it again.
          // Each click has one release while the note is up and another one after it.
          for (const bool ticked : {false, true}) {
            QTest::mousePress(window, Qt::LeftButton, {}, at);
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
            EXPECT_EQ(box->isChecked(), ticked);
          }
          // The Space key needs no mouse release during its note, so the action is cleared first.
          whileTheNoteIsOpen = nullptr;
          box->setFocus();
          QTest::keyClick(box, Qt::Key_Space);
          EXPECT_FALSE(box->isChecked());
          o.hide();
        });
      },
      [&](QMessageBox& note) {
        notes << note.text();
        if (whileTheNoteIsOpen) whileTheNoteIsOpen();
      });
  // Untick, tick and Space give three notes. Joining them checks their number, order and language
  // in one comparison.
  EXPECT_EQ(notes.join(" | ").toStdString(),
            "Please restart the Tarvo Player to switch to german language. | "
            "Der Wechsel zur englischen Sprache erfolgt nach einem Neustart des Tarvo Player. | "
            "Please restart the Tarvo Player to switch to german language.");
}

TEST_F(OptionsTest, CheckBoxesSetTheirDependentsBeforeTheyChange) {
  Start("LoadAfterPlayEnds=0\nSongListAutoIncrement=1\nRemoveCountIn=1\nRemoveCountInRadical=1\nShowLyrics=1");
  Open([](TOptionsForm& o) {
    // The dependent box starts disabled because LoadAfterPlayEnds is off in the settings.
    EXPECT_FALSE(o.CB_LoadAfterPlayEndsAutoInc->isEnabled());
    Press(o.CB_LoadAfterPlayEnds);  // about to be ticked
    EXPECT_TRUE(o.CB_LoadAfterPlayEndsAutoInc->isEnabled());
    // The two options exclude each other: a press that is about to tick LoadAfterPlayEnds unticks
    // the automatic increment.
    EXPECT_FALSE(o.CB_SongListAutoIncrement->isChecked());
    // The press alone leaves the box as it was, so the state that a release would bring is set
    // here by hand.
    o.CB_LoadAfterPlayEnds->setChecked(true);
    // Ticked again so that the next press can show that switching LoadAfterPlayEnds off leaves
    // this box alone.
    o.CB_SongListAutoIncrement->setChecked(true);
    Press(o.CB_LoadAfterPlayEnds);  // about to be unticked
    EXPECT_FALSE(o.CB_LoadAfterPlayEndsAutoInc->isEnabled());
    EXPECT_TRUE(o.CB_SongListAutoIncrement->isChecked());
    Press(o.CB_SongListAutoIncrement);  // ticked: about to be unticked, nothing else
    EXPECT_TRUE(o.CB_LoadAfterPlayEnds->isChecked());

    Press(o.CB_RemoveCountIn);  // about to be unticked
    EXPECT_FALSE(o.CB_RemoveCountInRadical->isEnabled());
    // The dependent box is unticked as well as disabled, so OK cannot store it as on without its
    // parent option.
    EXPECT_FALSE(o.CB_RemoveCountInRadical->isChecked());

    // Lyrics are on in the settings, so this press is about to switch them off; that also disables
    // the buttons for the info texts.
    Press(o.CB_ShowLyrics);
    EXPECT_FALSE(o.CB_LyricsFontSize->isEnabled());
    EXPECT_FALSE(o.Btn_InfoTextDelete->isEnabled());
    Press(o.CB_GEMAList);  // unticked: about to be ticked
    EXPECT_TRUE(o.E_GemaDirectory->isEnabled());
  });
}

TEST_F(OptionsTest, TextListsKeepSortedAndAreStoredWhole) {
  Start("InfoTextArrayElm=3\nInfoText0=a\nInfoText1=b\nInfoText2=c");
  OpenAndOk([](TOptionsForm& o) {
    o.ChordTextList->clear();      // the built-in texts
    o.Btn_ChordTextAppendClick();  // empty edit
    EXPECT_EQ(o.ChordTextList->count(), 0);
    // "Solo" is added twice on purpose: duplicates are kept, and the sorted list becomes Bridge,
    // Solo, Solo.
    for (const char* text : {"Solo", "Bridge", "Solo"}) {
      o.E_ChordText->setText(text);
      o.Btn_ChordTextAppendClick();
    }
    EXPECT_TRUE(o.E_ChordText->text().isEmpty());
    o.Btn_ChordTextDeleteClick();  // nothing selected
    ASSERT_EQ(o.ChordTextList->count(), 3);
    // Row 1 is the first "Solo". Deleting it leaves its twin, so two texts are stored below.
    o.ChordTextList->setCurrentRow(1);
    // The mouse handler copies the selected text into the edit; selecting the row from code does
    // not stand in for it.
    o.ChordTextListMouseDown();
    EXPECT_EQ(o.E_ChordText->text(), "Solo");
    o.Btn_ChordTextDeleteClick();
    EXPECT_TRUE(o.E_ChordText->text().isEmpty());
    o.InfoTextList->clear();
  });
  EXPECT_EQ(form->ChordTextArrayElm, 2);
  EXPECT_EQ(form->ChordTextArray, (QStringList{"Bridge", "Solo"}));
  EXPECT_EQ(Int("ChordTextArrayElm"), 2);
  EXPECT_EQ(Str("ChordText0"), "Bridge");
  EXPECT_EQ(Str("ChordText1"), "Solo");
  // An emptied list is stored as a count of 0 and its key is not removed, since a missing key
  // would read as -12345 here.
  EXPECT_EQ(Int("InfoTextArrayElm"), 0);
  EXPECT_EQ(form->InfoTextArrayElm, 0);
}

TEST_F(OptionsTest, PlayedColourAndFontSizeApplyAtOnceAndSurviveCancel) {
  Start("SongListShowNumber=0");
  form->SongData[3].Played = true;
  // The row does not follow a direct change to SongData, so it has to be drawn again before its
  // colour means anything.
  form->ShowSongListRow(3);
  Open([&](TOptionsForm& o) {
    // The colour is applied and stored as soon as the choice changes. Cancel therefore has nothing
    // left to drop, and the same holds for the font size below.
    Choose(o.CB_SLPlayedSelColor, "orange");
    EXPECT_EQ(form->SongList->Model()->Background(1, 3), 0xFFFFA500u);
    // The neighbouring row was not played and must keep the normal background.
    EXPECT_EQ(form->SongList->Model()->Background(1, 4), form->SLBackgroundColor);
    Choose(o.CB_LyricsFontSize, "36");
    o.Btn_CancelClick();
  });
  EXPECT_EQ(form->SLPlayedSelColor, 0xFFFFA500u);
  EXPECT_EQ(static_cast<uint32_t>(Int("SLPlayedSelColor")), 0xFFFFA500u);
  EXPECT_EQ(form->LyricsFontSize, 36);
  EXPECT_EQ(Int("LyricsFontSize"), 36);
  EXPECT_EQ(form->LyricsViewer->font().pointSize(), 36);
  EXPECT_TRUE(form->LyricsViewer->font().bold());
}

TEST_F(OptionsTest, OkAppliesValuesWithTheirSideEffects) {
  Start("SoloBassNDrums=1\nAutoPlay=0\nGemaDirectory=/old");
  // Each row pairs a dimmer text with the value it sets and a delay text with the number it
  // stores. Negative numbers are allowed, and text that is no number, such as "abc", "-" or an
  // empty edit, gives 0.
  const struct {
    const char* dimmer;
    int soloDimmer;
    const char* delay;
    int storedDelay;
  } cases[] = {{"-5 dB", 12, "-40", -40}, {"-7 dB", 17, "abc", 0}, {"  0 dB", 0, "-", 0}, {"-9 dB", 22, "", 0}};
  for (const auto& c : cases) {
    // A value other than 0 is put back before each round, so an expected 0 shows that OK wrote it.
    form->VirtualSynthDelay = 7;
    OpenAndOk([&](TOptionsForm& o) {
      Choose(o.CB_SoloDimmer, c.dimmer);
      o.E_VirtualSynthDelay->setText(c.delay);
    });
    EXPECT_EQ(form->SoloDimmer, c.soloDimmer) << c.dimmer;
    EXPECT_EQ(form->VirtualSynthDelay, c.storedDelay) << c.delay;
    EXPECT_EQ(Int("VirtualSynthDelay"), c.storedDelay) << c.delay;
  }
  OpenAndOk([](TOptionsForm& o) {
    Choose(o.CB_LyricsSpotLine, "3");
    Choose(o.CB_QuickStartAudioPeakIndex, "-25 dB");
    o.CB_SoloBassNDrums->setChecked(false);
    o.CB_AutoPlay->setChecked(true);
    o.CB_GEMAList->setChecked(true);
    // The trailing backslash is cut off on OK, so the directory is kept as "/shows/gema" and file
    // names can be appended in one way.
    o.E_GemaDirectory->setText("/shows/gema\\");
    Choose(o.CB_HideSongListTimeOut, "7");
  });
  // The box counts from 1, so the chosen "3" is kept as 2.
  EXPECT_EQ(form->LyricsSpotLine, 2);
  EXPECT_EQ(Int("LyricsSpotLine"), 2);
  EXPECT_EQ(form->QuickStartAudioPeakIdx, 3);
  EXPECT_EQ(form->QuickStartAudioPeakVal, 1927);
  // With the bass no longer soloed together with the drums, the button's caption names the drums
  // alone.
  EXPECT_EQ(form->TS_BassNDrums->text(), "Solo\nDrums");
  EXPECT_FALSE(form->ReadBoolFromUserRegistry("SoloBassNDrums", true));
  EXPECT_TRUE(form->MenuItem("PMFunc_AutoPlay")->isChecked());
  EXPECT_TRUE(form->MenuItem("MMF_LoadPlayed")->isVisible());
  EXPECT_TRUE(form->ReadBoolFromUserRegistry("GEMAList", false));
  EXPECT_EQ(form->GemaDirectory, "/shows/gema");
  EXPECT_EQ(Int("HideSongListTimeOut"), 7);
}

TEST_F(OptionsTest, ResizingTheListRenumbersAndEmptiesNewRows) {
  Start("MaxEntries=500");
  form->SongData[500].SongName = "Last";
  form->ShowSongListRow(500);
  // The list has only 501 rows at this point, so this text waits in the model beyond the end. It
  // would appear once the list grows unless new rows are emptied.
  form->SongList->Model()->SetCell(1, 700, "stale");  // nothing there yet
  OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "1000"); });
  EXPECT_EQ(form->MaxEntries, 1000);
  EXPECT_EQ(Int("MaxEntries"), 1000);
  // Entries count from 1 and element 0 is extra, so 1000 positions need 1001 elements. The grid
  // has one row more for the same reason.
  EXPECT_EQ(form->SongData.size(), 1001u);
  EXPECT_EQ(form->BackupData.size(), 1001u);
  EXPECT_EQ(form->SongList->RowCount(), 1001);
  // The width of the numbers follows the list size: four digits for 1000 positions, three for 500.
  // This is why all number cells are written again.
  EXPECT_EQ(form->SongList->Cells(0, 1), "0001");
  EXPECT_EQ(form->SongList->Cells(0, 1000), "1000");
  EXPECT_EQ(form->SongList->Cells(1, 500), "Last");
  EXPECT_EQ(form->SongList->Cells(1, 700), "");
  EXPECT_EQ(form->SongList->Model()->Background(3, 800), form->SLBackgroundColor);
  EXPECT_EQ(form->SongList->Model()->FontColor(0, 800), form->SLFontColor);

  // The selected row will be cut off by the next shrink, and the selection must then land on the
  // last remaining row, 500.
  form->SongList->SelectRow(800);
  OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "500"); });
  EXPECT_EQ(form->SongList->RowCount(), 501);
  EXPECT_EQ(form->SongList->Cells(0, 1), "001");
  EXPECT_EQ(form->SongList->Cells(0, 500), "500");
  EXPECT_EQ(form->SongList->Row(), 500);
}

// A change of the list size writes every number cell again: the loaded
// entry's row keeps its mark, in the new number width, and the loaded
// number is written in that width, so that Esc finds the row.
TEST_F(OptionsTest, AListSizeChangeKeepsTheLoadedMark) {
  Start("MaxEntries=100");
  form->SongData[3].FileName = QStringLiteral("/songs/c.mid");
  form->SongData[3].SongName = QStringLiteral("C");
  form->ShowSongListRow(3);
  form->SongList->SelectRow(3);
  form->MarkLoadedSongListRow();  // entry 3 is loaded
  // The sizes cross the border between three and four digits in both directions. Below 1000 the
  // width stays at three digits, also for 100 positions.
  for (const auto& [size, number] : {std::pair{"200", "003"}, {"1000", "0003"}, {"9999", "0003"}, {"100", "003"}}) {
    SCOPED_TRACE(size);
    // The init capture copies the value, because a structured binding cannot be captured directly
    // before C++20.
    OpenAndOk([size = size](TOptionsForm& o) { Choose(o.CB_MaxEntries, QLatin1String(size)); });
    ASSERT_EQ(form->MaxEntries, QString::fromLatin1(size).toInt());
    // The star marks the loaded row in its number cell. The number kept for Esc is the same text
    // without the star, so the two have to change width together.
    EXPECT_EQ(form->SongList->Cells(0, 3), QLatin1String(number) + QLatin1Char('*'));
    EXPECT_EQ(form->LoadedSongNumberStr, QLatin1String(number));
    EXPECT_EQ(form->LoadedSongListRow, 3);
    // The selection is moved away first, so that Esc really has to find the loaded row again.
    form->SongList->SelectRow(40);
    form->TS_EscClick();
    EXPECT_EQ(form->SongList->Row(), 3);
  }
}

TEST_F(OptionsTest, ShrinkingOverUsedEntriesAsksKeepsAnUndoAndMarksTheListUnsaved) {
  Start("MaxEntries=1000");
  // One entry below the new size and two above it, so the question must speak of 2 entries.
  for (int n : {100, 800, 950}) {
    form->SongData[n].FileName = QStringLiteral("/songs/%1.mid").arg(n);
    form->SongData[n].SongName = QStringLiteral("Song %1").arg(n);
    form->ShowSongListRow(n);
  }
  form->SongList->SelectRow(800);
  form->MarkLoadedSongListRow();  // entry 800 is loaded
  // Reset so that the flag can only be set again by the shrink itself.
  form->SongListNotSaved = false;

  // With No as the answer the shrink is dropped as a whole: entries, rows, stored size and the
  // unsaved flag all stay as they were.
  messages.Answers = {tvp::ui::mrNo};
  OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "500"); });
  ASSERT_FALSE(messages.Shown.empty());
  EXPECT_EQ(messages.Shown.back().Text,
            "The song list holds 2 entries above position 500, which are removed when it shrinks to 500 positions.\r"
            "Do you still want to shrink the song list?");
  // No is the default button, so pressing Enter without reading keeps the entries.
  EXPECT_EQ(messages.Shown.back().DefaultButton, tvp::ui::mbNo);
  EXPECT_EQ(form->MaxEntries, 1000);
  EXPECT_EQ(Int("MaxEntries"), 1000);
  EXPECT_EQ(form->SongList->RowCount(), 1001);
  EXPECT_EQ(form->SongData[800].SongName, QStringLiteral("Song 800"));
  EXPECT_FALSE(form->SongListNotSaved);

  messages.Answers = {tvp::ui::mrYes};
  OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "500"); });
  EXPECT_EQ(form->MaxEntries, 500);
  EXPECT_EQ(form->SongList->RowCount(), 501);
  EXPECT_TRUE(form->SongListNotSaved);
  // The loaded entry 800 is gone, so its row and number are cleared; left as they were, they would
  // point past the end of the list.
  EXPECT_EQ(form->LoadedSongListRow, 0);
  EXPECT_TRUE(form->LoadedSongNumberStr.isEmpty());
  EXPECT_EQ(form->MenuItem(QStringLiteral("PM_Undo"))->text(), QStringLiteral("Undo - \"Shrink song list\""));

  messages.Answers = {tvp::ui::mrYes};
  form->PM_UndoClick();
  // The undo brings back the list size along with the entries, also in the settings, because
  // entries 800 and 950 have no place in a list of 500.
  EXPECT_EQ(form->MaxEntries, 1000);
  EXPECT_EQ(Int("MaxEntries"), 1000);
  EXPECT_EQ(form->SongList->RowCount(), 1001);
  EXPECT_EQ(form->SongData[950].SongName, QStringLiteral("Song 950"));
  EXPECT_EQ(form->SongList->Cells(1, 800), QStringLiteral("Song 800"));

  // Over free positions only: no question, and the list keeps its state.
  form->SongData[800] = TSongData();
  form->SongData[950] = TSongData();
  // Cleared again, since the shrink and the undo before it may have set the flag.
  form->SongListNotSaved = false;
  // The number of messages is noted beforehand, as the earlier questions are still in the record.
  const size_t shown = messages.Shown.size();
  OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "500"); });
  EXPECT_EQ(form->MaxEntries, 500);
  EXPECT_EQ(messages.Shown.size(), shown);
  EXPECT_FALSE(form->SongListNotSaved);
}

TEST_F(OptionsTest, ResizingASortedViewReturnsToNumberOrder) {
  Start("MaxEntries=100");
  // A sorted view: row 1 shows entry 7.
  form->SongData[7].SongName = "Alpha";
  // The arguments are the row and then the entry shown in it. Entry 7 thus stands in row 1, as
  // after sorting by name.
  form->ShowSongListRow(1, 7);
  form->SortByNumber = false;
  form->SortByAlphabet = true;
  OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "200"); });
  EXPECT_TRUE(form->SortByNumber);
  EXPECT_FALSE(form->SortByAlphabet);
  // Back in number order a row shows the entry of the same number, so "Alpha" is found in row 7
  // again.
  EXPECT_EQ(form->SongListRowEntry(1), 1);
  EXPECT_EQ(form->SongList->Cells(1, 7), "Alpha");
  EXPECT_EQ(form->SongList->Cells(0, 7), "007");
}

// The loaded song still plays when the list shrinks: its start is recorded,
// also when its position is gone, and only the row that shows it is marked,
// also when the shrink returned a sorted view to number order.
TEST_F(OptionsTest, ASongLoadedBeforeAShrinkIsRecordedWhenItPlays) {
  Start("MaxEntries=500\nGEMAList=1");
  // Entry and row are kept apart, because a sorted view shows an entry in a row that is not its
  // number. The shrink can then remove one and leave the other.
  struct Case {
    const char* what;
    int entry;
    int row;  // where the view showed it when it was loaded
  };
  // Measured against the new size of 200: both stay, both go, both stay but differ (50 in row
  // 180), and only the row goes (60 in row 300).
  const Case cases[] = {
      {"kept", 5, 5},
      {"position gone", 300, 300},
      {"sorted view", 50, 180},
      {"sorted view, its row gone", 60, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left the list at 200 positions, so it is enlarged to 500 again first.
    OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "500"); });
    for (int n : {c.entry, c.row}) {
      form->SongData[n].FileName = QStringLiteral("/songs/%1.mid").arg(n);
      form->SongData[n].SongName = QStringLiteral("Song %1").arg(n);
      form->ShowSongListRow(n);
    }
    if (c.row != c.entry) {
      // A sorted view in which the two entries changed places.
      form->ShowSongListRow(c.row, c.entry);
      // This completes the swap: each of the two rows now shows the other's entry, as the sort
      // flags below claim.
      form->ShowSongListRow(c.entry, c.row);
      form->SortByNumber = false;
      form->SortByAlphabet = true;
    }
    form->SongList->SelectRow(c.row);
    form->MarkLoadedSongListRow();
    form->GemaSongListRow = c.row;  // as the load left them
    form->GemaSongNumber = c.entry;
    // The loaded song is kept as a copy of its own, so it can still be recorded after its position
    // has been removed from the list.
    form->GemaLoadedEntry = form->SongData[c.entry];

    // The question comes up only when used entries lie above 200. The answer is supplied for each
    // case all the same.
    messages.Answers = {tvp::ui::mrYes};
    OpenAndOk([](TOptionsForm& o) { Choose(o.CB_MaxEntries, "200"); });
    ASSERT_EQ(form->MaxEntries, 200);
    const int recorded = form->PlayedSongsIndex;
    form->RecordPlayedSong();
    EXPECT_EQ(form->PlayedSongsIndex, recorded + 1);
    // After a failed count the next element holds no new record, so the case ends here instead of
    // comparing old content.
    if (form->PlayedSongsIndex != recorded + 1) continue;
    EXPECT_EQ(QString(form->PlayedSongs[recorded + 1].FileName), QStringLiteral("/songs/%1.mid").arg(c.entry));
    EXPECT_EQ(QString(form->PlayedSongs[recorded + 1].SongName), QStringLiteral("Song %1").arg(c.entry));
    EXPECT_FALSE(form->PlayedSongsSaved);
    // Every row shows its own entry, and the played one is marked.
    for (int row = 1; row <= 200; ++row) {
      ASSERT_EQ(form->SongListRowEntry(row), row);
      const TSongText& name = form->SongData[row].SongName;
      ASSERT_EQ(form->SongList->Cells(1, row).toStdString(), QString(name).toStdString()) << row;
    }
    // Entry 300 has no row any more. Its song is recorded, but there is nothing to mark.
    if (c.entry <= 200) {
      EXPECT_EQ(form->SongList->Model()->Background(0, c.entry), form->SLPlayedSelColor);
      EXPECT_TRUE(form->SongData[c.entry].Played);
    }
    // Row 180 showed the song when it was loaded but shows entry 180 now. Marking by the
    // remembered row would colour the wrong song.
    if (c.row != c.entry && c.row <= 200) {
      EXPECT_NE(form->SongList->Model()->Background(0, c.row), form->SLPlayedSelColor);
    }
    // Started again, the same song is not recorded twice.
    form->RecordPlayedSong();
    EXPECT_EQ(form->PlayedSongsIndex, recorded + 1);
    // Empties the entries for the next case, which also clears the played mark. Those above 200
    // went with the shrink and must not be touched.
    for (int n : {c.entry, c.row}) {
      if (n > 200) continue;
      form->SongData[n] = TSongData();
      form->ShowSongListRow(n);
    }
  }
}

TEST_F(OptionsTest, ColumnSwapAndVisibilityRedrawTheList) {
  Start("SwapGenre=0");
  form->SongData[2].Interpret = "Mira Holm";
  form->SongData[2].Genre = "Schlager";
  form->ShowSongListRow(2);
  // The star and the number kept on the form are set together, as loading would leave them, so
  // that the redraw can recognise the loaded row.
  form->SongList->SetCells(0, 2, "002*");  // the loaded row
  form->LoadedSongNumberStr = "002";
  OpenAndOk([](TOptionsForm& o) {
    o.CB_SwapGenre->setChecked(true);
    o.CB_SongListShowNumber->setChecked(false);
  });
  // The swap exchanges columns 2 and 3 in the view only; the fields in SongData keep their
  // meaning.
  EXPECT_EQ(form->SongList->Cells(2, 2), "Schlager");
  EXPECT_EQ(form->SongList->Cells(3, 2), "Mira Holm");
  EXPECT_EQ(form->SongList->Cells(0, 2), "002*");
  // A hidden column has the width 0, but its cells are still filled, as the marked number above
  // shows.
  EXPECT_EQ(form->SongList->ColumnWidth(0), 0);
  EXPECT_TRUE(form->ReadBoolFromUserRegistry("SwapGenre", false));
}

TEST_F(OptionsTest, ColumnsSwitchedOnGetTheirNarrowWidthsAndOthersKeepTheirs) {
  Start("SongListShowNumber=0\nSongListShowGenre=0\nSongListColWidth2=95");
  ASSERT_EQ(form->SongList->ColumnWidth(0), 0);
  ASSERT_EQ(form->SongList->ColumnWidth(3), 0);
  OpenAndOk([](TOptionsForm& o) {
    o.CB_SongListShowNumber->setChecked(true);
    o.CB_SongListShowGenre->setChecked(true);
  });
  // A hidden column has only its width of 0 to go back to, so switching it on gives it a fixed
  // width. Columns that were visible keep theirs, such as the stored 95.
  EXPECT_EQ(form->SongList->ColumnWidth(0), 44);
  EXPECT_EQ(form->SongList->ColumnWidth(3), 60);
  EXPECT_EQ(form->SongList->ColumnWidth(2), 95);
  // In this second round the number column is already visible, so its width must stay as it is.
  OpenAndOk([](TOptionsForm& o) { o.CB_SongListShowInterpret->setChecked(false); });
  EXPECT_EQ(form->SongList->ColumnWidth(2), 0);
  EXPECT_EQ(form->SongList->ColumnWidth(0), 44);
}

TEST_F(OptionsTest, PresetListsLoadAndCaptionTheirMenuItems) {
  const QString song = WriteScratchFile("s.mid", "MThd");
  const QString list = WriteScratchFile(
      "A_very_long_song_list_name_for_tonight.lst",
      ListFileBytes({"YUVO_Format_4.0", "SongListElements=100", "0001\tSummer Night\tThe Lanterns\tPop\t" + song}));
  const QString other = WriteScratchFile("Other.lst", ListFileBytes({"YUVO_Format_4.0"}));
  Start("SongList2FileName=" + other);
  EXPECT_TRUE(form->MenuItem("PM_LoadSongList2")->isVisible());
  // What the info panel showed of the list before.
  form->L_SongNumber->setText("019");
  form->L_SongName->setText("mosey_along.mid");
  OpenAndOk([&](TOptionsForm& o) {
    o.E_Songlist1->setText(list);
    // A file that does not exist: the name can be entered, but its menu item is hidden after OK.
    o.E_Songlist2->setText(other + ".missing");
  });
  EXPECT_EQ(form->SongList->Cells(1, 1), "Summer Night");
  // The panel names the entry of the new list that is selected.
  EXPECT_EQ(form->SongList->Row(), 1);
  EXPECT_EQ(form->L_SongNumber->text(), "001");
  EXPECT_EQ(form->L_SongName->text(), "Summer Night");
  EXPECT_EQ(Str("SongList1FileName"), list);
  EXPECT_EQ(form->MenuItem("PM_LoadSongList1")->text(), "load \"A_very_long_song_list_name_for_tonight.lst\"");
  // The test screen is narrower than 1281 pixels.
  EXPECT_EQ(form->MenuItem("PMFunc_LoadSongList1")->text(), "A_very_long_song_list_name_f...");
  EXPECT_FALSE(form->MenuItem("PM_LoadSongList2")->isVisible());
  // With the second list gone, the first is the only one left. Its items carry the new name but
  // are hidden, together with the submenu.
  EXPECT_FALSE(form->MenuItem("PM_LoadSongList1")->isVisible());
  EXPECT_FALSE(form->MenuItem("PMFunc_SongLists")->isVisible());
}

TEST_F(OptionsTest, DefaultRoutingGridIsStoredPerChannel) {
  Start("MidiOutputPort1=Port A\nMidiOutputPort2=Port B\nMidiOutputPort3=Port C\nUseDefaultMidiRouting=1\n"
        "DefaultMidiRouting01=1\nDefaultMidiRouting05=1,2");
  ASSERT_EQ(form->MidiRouteElements, 3);
  OpenAndOk([](TOptionsForm& o) {
    EXPECT_TRUE(o.CB_UseDefaultMidiRouting->isChecked());
    EXPECT_TRUE(o.RoutingCellChecked(5, 1));
    EXPECT_FALSE(o.RoutingCellHasBox(5, 3));  // route 4 is not in use
    EXPECT_EQ(o.UsedMidiPortsListBox->count(), 3);
    // Walks over the whole grid and sets each existing box, which clears the stored ticks as well.
    // Only channel 10 on rows 1 and 2 ends up ticked.
    for (int c = 1; c <= 17; ++c)
      for (int r = 0; r < 9; ++r)
        if (o.RoutingCellHasBox(c, r)) o.SetRoutingCellBox(c, r, true, c == 10 && (r == 1 || r == 2));
  });
  // Rows count from 0 and the stored routes from 1, so rows 1 and 2 are written as "2,3".
  EXPECT_EQ(Str("DefaultMidiRouting10"), "2,3");
  // A channel without any ticked route loses its key, which would otherwise bring the old routes
  // back at the next start.
  for (const char* gone : {"DefaultMidiRouting01", "DefaultMidiRouting05", "DefaultMidiRouting17"})
    EXPECT_FALSE(form->KeyInUserRegistry(gone)) << gone;
  // Route 2 on channel 10, with both indexes counted from 0.
  EXPECT_TRUE(form->DefaultMIDIRouteArray[1][9]);
  EXPECT_FALSE(form->DefaultMIDIRouteArray[0][0]);
}

TEST_F(OptionsTest, NoMidiOutputKeepsTheStoredDefaultRouting) {
  Start("UseDefaultMidiRouting=1\nDefaultMidiRouting05=1,2", {});
  // Not even the software synthesizer (the opening lists the outputs afresh).
  MidiPlayer->ReleaseSynthesizer();
  // The count is cleared as well, so the form finds no output at all when the dialog opens.
  MidiPlayer->MidiOutputDevListElm = 0;
  OpenAndOk([](TOptionsForm& o) {
    EXPECT_FALSE(o.GB_MidiOutputs->isEnabled());
    EXPECT_FALSE(o.CB_UseDefaultMidiRouting->isEnabled());
  });
  // Without outputs the grid has nothing to offer, and OK must not store that emptiness. The
  // routing is then still there when a device is connected again.
  EXPECT_TRUE(form->ReadBoolFromUserRegistry("UseDefaultMidiRouting", false));
  EXPECT_EQ(Str("DefaultMidiRouting05"), "1,2");
  EXPECT_TRUE(form->UseDefaultMidiRouting);
}

TEST_F(OptionsTest, FunctionKeysStayPressedWhenSwitchedOn) {
  Start();
  form->SongNameF[1] = "Opener";
  OpenAndOk([](TOptionsForm& o) { o.CB_FKeysDown->setChecked(true); });
  // The first and last keys stand for the whole row; element 0 is not one of the function keys.
  EXPECT_TRUE(form->TS_F[1]->isCheckable());
  EXPECT_TRUE(form->TS_F[12]->isCheckable());
  EXPECT_TRUE(form->TS_F[1]->text().contains("Opener"));
  // One key is left pressed, to show that switching the option off also releases it.
  form->TS_F[3]->setChecked(true);
  OpenAndOk([](TOptionsForm& o) { o.CB_FKeysDown->setChecked(false); });
  EXPECT_FALSE(form->TS_F[3]->isCheckable());
  EXPECT_FALSE(form->TS_F[3]->isChecked());
}

TEST_F(OptionsTest, ControlPanelSwitchesRunTheShowHideCommand) {
  Start("UseControls=1\nHideControlsOnPlay=1");
  ASSERT_TRUE(form->UseControls);
  // The command toggles the panel, so the starting state is noted and the test asks only for a
  // change.
  const bool hidden = form->HideControlsMode;
  OpenAndOk([](TOptionsForm& o) { o.CB_UseControls->setChecked(false); });
  EXPECT_NE(form->HideControlsMode, hidden);
  EXPECT_FALSE(form->MenuItem("PM_ShowControls")->isVisible());

  // Switching hiding-on-play off brings back the panel that playing hid.
  form->UseControls = true;
  // Set by hand, as if playing had hidden the panel while the controls are in use.
  form->HideControlsMode = true;
  OpenAndOk([](TOptionsForm& o) {
    // Ticked explicitly, so hiding on play is the only switch that this OK changes.
    o.CB_UseControls->setChecked(true);
    o.CB_HideControlsOnPlay->setChecked(false);
  });
  EXPECT_FALSE(form->HideControlsOnPlay);
  EXPECT_FALSE(form->HideControlsMode);
  // Switching it on again leaves the panel as it is.
  OpenAndOk([](TOptionsForm& o) { o.CB_HideControlsOnPlay->setChecked(true); });
  EXPECT_FALSE(form->HideControlsMode);
}

TEST_F(OptionsTest, TheColumnSwapSortsTheShownViewAgain) {
  Start("SwapGenre=0");
  for (int n : {4, 9}) {
    // The values are chosen so that the sort orders differ: by interpret entry 4 comes first, by
    // song name entry 9 would. The genres are equal, so sorting by the wrong column after the swap
    // could not establish this order.
    form->SongData[n].FileName = QStringLiteral("/songs/%1.mid").arg(n);
    form->SongData[n].SongName = n == 4 ? "Zulu" : "Alpha";
    form->SongData[n].Interpret = n == 4 ? "Abba" : "Queen";
    form->SongData[n].Genre = "Pop";
    form->ShowSongListRow(n);
  }
  form->PMSort_InterpretClick();
  ASSERT_EQ(form->SongListRowEntry(1), 4);
  OpenAndOk([](TOptionsForm& o) { o.CB_SwapGenre->setChecked(true); });
  EXPECT_TRUE(form->SortByInterpret);
  EXPECT_FALSE(form->SortByNumber);
  // The sorted view shows only the two used entries, which together with the heading row makes 3.
  EXPECT_EQ(form->SongList->RowCount(), 3);
  EXPECT_EQ(form->SongListRowEntry(1), 4);
  EXPECT_EQ(form->SongList->Cells(3, 1), "Abba");  // the interpret now in column 3
  EXPECT_EQ(form->SongList->Cells(2, 1), "Pop");
}

TEST_F(OptionsTest, DeviceLabelDoubleClickTogglesTheHiddenSwitch) {
  Start();
  Open([&](TOptionsForm& o) {
    // The event is sent to the label itself, which also checks that the label is connected to the
    // handler. The second toggle calls the handler directly.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(o.L_AudioDevice, &dbl);
    EXPECT_TRUE(form->NeskoSpezial);
    EXPECT_TRUE(form->AudioTrackNamesOrganized);
    EXPECT_EQ(form->AudioTrackNamesList.size(), 9);
    // The red caption shows that the switch is on; without it the label is black.
    EXPECT_EQ(o.L_AudioDevice->FontColor(), 0xFFFF0000u);
    EXPECT_TRUE(form->MenuItem("PMFunc_MuteChoir")->isVisible());
    o.L_AudioDeviceDblClick();
    // The switch works at once and is stored by the handler, so Cancel does not take it back.
    o.Btn_CancelClick();
  });
  EXPECT_FALSE(form->NeskoSpezial);
  // The default is true, so a false result can only come from a stored value.
  EXPECT_FALSE(form->ReadBoolFromUserRegistry("NeskoSpezial", true));
  EXPECT_FALSE(form->AudioTrackNamesOrganized);
  EXPECT_FALSE(form->MenuItem("PMFunc_MuteVoices")->isVisible());
}

TEST_F(OptionsTest, PickersFillTheEditsOnly) {
  Start("SongList2FileName=/shows/old/Tour.lst");
  Open([&](TOptionsForm& o) {
    // The answers are used up in order, one for each dialog opened below.
    dialogs.Answers = {"/shows/new/Gala.lst", "", "/shows/gema"};
    o.E_Songlist2ButtonClick();
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Title, "Select song list ...");
    // The file dialog starts from what the edit holds, here the stored list.
    EXPECT_EQ(dialogs.Shown[0].FileName, "/shows/old/Tour.lst");
    EXPECT_TRUE(dialogs.Shown[0].Filter.contains("*.lst"));
    EXPECT_EQ(o.E_Songlist2->text(), "/shows/new/Gala.lst");
    o.E_Songlist3ButtonClick();  // cancelled
    EXPECT_EQ(o.E_Songlist3->text(), "");
    o.E_GemaDirectoryButtonClick();
    EXPECT_TRUE(dialogs.Shown[2].Folder);
    EXPECT_EQ(dialogs.Shown[2].Title, "Select GEMA-directory");
    EXPECT_EQ(o.E_GemaDirectory->text(), "/shows/gema");
    o.Btn_CancelClick();
  });
  // The pickers write only into the edits. The form takes the paths over on OK, so Cancel leaves
  // the old ones.
  EXPECT_EQ(form->SongList2FileName, "/shows/old/Tour.lst");
  EXPECT_EQ(form->GemaDirectory, "");
}

}  // namespace
