// The options dialog's MIDI outputs: using, removing, moving and naming routes,
// the default routing grid, and rebuilding the routes on OK.
#include <gtest/gtest.h>

#include "app/DeviceTestRig.h"
#include "editor/TVP_Edit.h"
#include "platform/midi/MidiOutput.h"
#include "support/MidiFixtures.h"

using namespace tvp::test;

namespace {

// Drives the MIDI page the way a user would: stored routes come up through the normal start-up,
// then a lambda passed to Open or OpenAndOk selects rows and calls the click handlers on the live
// dialog. List and grid rows count from 0, while the settings keys, the default names and the
// CB_DefaultMIDIRoute boxes count from 1, so row 0 is "MidiOutputPort1" and "MIDI output 1".
class OptionsMidiTest : public TDeviceAppTest {
 protected:
  // Stored routes on the first `used` of the ports.
  void StartWithRoutes(const QStringList& ports, int used, const QString& extra = QString()) {
    // Each port line starts with its own newline, so extra can be passed without a trailing one.
    // The caller must keep used within the size of ports.
    QString ini = extra;
    for (int i = 0; i < used; ++i) ini += QStringLiteral("\nMidiOutputPort%1=%2").arg(i + 1).arg(ports[i]);
    Start(ini, ports);
  }
  static void SelectUsed(TOptionsForm& o, int row) {
    // A row set from code emits no click signal in Qt, so the click handler has to be called by
    // hand afterwards.
    o.UsedMidiPortsListBox->setCurrentRow(row);
    o.UsedMidiPortsListBoxClick();
  }
  static void SelectAvailable(TOptionsForm& o, int row) {
    o.MidiPortListBox->setCurrentRow(row);
    o.MidiPortListBoxClick();
  }
  static QAction* SoundSet(TOptionsForm& o, const QString& text) {
    // The match is on the exact menu text; a text that is not in the menu gives a null action.
    for (QAction* a : o.PM_InstrumentNames->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
};

TEST_F(OptionsMidiTest, UsingAPortAddsARouteUpToNine) {
  QStringList ports;
  for (int i = 1; i <= 10; ++i) ports << QStringLiteral("Port %1").arg(i);
  // Ten ports with eight in use leave two free: one for the ninth route and one more for the
  // attempt that is refused.
  StartWithRoutes(ports, 8);
  Open([&](TOptionsForm& o) {
    ASSERT_EQ(o.UsedMidiPortsListBox->count(), 8);
    EXPECT_FALSE(o.Btn_UseMIDI->isEnabled());
    SelectAvailable(o, 0);
    EXPECT_TRUE(o.Btn_UseMIDI->isEnabled());
    // The text is read before the click, because using the port takes it out of the available
    // list.
    const QString chosen = o.MidiPortListBox->item(0)->text();
    o.Btn_UseMIDIClick();
    ASSERT_EQ(o.UsedMidiPortsListBox->count(), 9);
    EXPECT_EQ(o.UsedMidiPortsListBox->item(8)->text(), chosen);
    EXPECT_EQ(o.UsedMidiPortNamesListBox->item(8)->text(), "MIDI output 9");
    EXPECT_EQ(o.UsedMidiPortsListBox->currentRow(), 8);
    EXPECT_FALSE(o.CB_DefaultMIDIRoute[9]->isHidden());
    EXPECT_TRUE(o.MidiConfigChanged);
    EXPECT_TRUE(o.MidiPortListBox->findItems(chosen, Qt::MatchExactly).isEmpty());

    // The nine routes are full now, so this second click only shows the message and the used list
    // stays at nine.
    o.Btn_UseMIDIClick();
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "You can use only up to 9 midi-ports!");
    EXPECT_EQ(o.UsedMidiPortsListBox->count(), 9);
  });
}

TEST_F(OptionsMidiTest, RemovingARouteRenumbersDefaultNamesOnly) {
  StartWithRoutes({"Port A", "Port B", "Port C"}, 3, "UseDefaultMidiRouting=1");
  Open([&](TOptionsForm& o) {
    // A sound set with no used line selected changes nothing.
    o.PM_GMSoundsClick(SoundSet(o, "GM Soundset"));
    EXPECT_FALSE(o.MidiConfigChanged);
    SelectUsed(o, 2);
    o.PM_GMSoundsClick(SoundSet(o, "GM Soundset"));
    EXPECT_TRUE(o.MidiConfigChanged);
    // A chosen sound set name enters the grid as it is, whereas a default name gets a leading
    // space there, as in " MIDI output 1" below.
    EXPECT_EQ(o.RoutingGrid->item(2, 0)->text(), "GM Soundset");

    SelectUsed(o, 0);
    o.Btn_DontUseMidiClick();
    EXPECT_EQ(Texts(o.UsedMidiPortsListBox), QStringList({"Port B", "Port C"}));
    // Before the removal the names were "MIDI output 1", "MIDI output 2" and "GM Soundset". The
    // second moves up to row 0 and is numbered again as 1; the chosen name moves up unchanged.
    EXPECT_EQ(Texts(o.UsedMidiPortNamesListBox), QStringList({"MIDI output 1", "GM Soundset"}));
    EXPECT_TRUE(o.MidiPortListBox->findItems("Port A", Qt::MatchExactly).size() == 1);
    EXPECT_TRUE(o.CB_DefaultMIDIRoute[3]->isHidden());
    // The grid's freed row is no route any more.
    EXPECT_EQ(o.RoutingGrid->item(0, 0)->text(), " MIDI output 1");
    EXPECT_EQ(o.RoutingGrid->item(2, 0)->text(), "");
    // The cell helpers take the column first and then the row, the reverse of RoutingGrid->item:
    // this is channel 1 on row 2.
    EXPECT_FALSE(o.RoutingCellHasBox(1, 2));
  });
}

TEST_F(OptionsMidiTest, MovingSwapsPortsAndNamesButNotTheGridBoxes) {
  // The stored value ticks channel 1 for route 1, which is cell (1, 0) in the grid.
  StartWithRoutes({"Port A", "Port B", "Port C"}, 3, "UseDefaultMidiRouting=1\nDefaultMidiRouting01=1");
  Open([&](TOptionsForm& o) {
    SelectUsed(o, 0);
    o.PM_GMSoundsClick(SoundSet(o, "Yamaha XG Soundset"));
    EXPECT_FALSE(o.Btn_UpMIDI->isEnabled());
    ASSERT_TRUE(o.Btn_DownMIDI->isEnabled());
    o.Btn_DownMIDIClick();
    EXPECT_EQ(Texts(o.UsedMidiPortsListBox), QStringList({"Port B", "Port A", "Port C"}));
    // The chosen name travels with Port A to row 1, while default names stay with their position,
    // so Port B becomes "MIDI output 1".
    EXPECT_EQ(Texts(o.UsedMidiPortNamesListBox),
              QStringList({"MIDI output 1", "Yamaha XG Soundset", "MIDI output 3"}));
    // The selection follows the moved port; that is why the Up click below brings the same port
    // back without a new selection.
    EXPECT_EQ(o.SelectedUsedMidiPortIndex, 1);
    EXPECT_EQ(o.UsedMidiPortNamesListBox->currentRow(), 1);
    EXPECT_EQ(o.RoutingGrid->item(1, 0)->text(), "Yamaha XG Soundset");
    // The tick belongs to the route number and not to the port: after the move channel 1 still
    // goes to route 1, which is now Port B.
    EXPECT_TRUE(o.RoutingCellChecked(1, 0));
    EXPECT_FALSE(o.RoutingCellChecked(1, 1));
    o.Btn_UpMIDIClick();
    EXPECT_EQ(Texts(o.UsedMidiPortsListBox), QStringList({"Port A", "Port B", "Port C"}));
    EXPECT_EQ(o.SelectedUsedMidiPortIndex, 0);
  });
}

TEST_F(OptionsMidiTest, VirtualRoutesFollowTheUsedOutputs) {
  StartWithRoutes({"Port A", "Port B", "Port C", "Port D"}, 3, "UseDefaultMidiRouting=1");
  // Both fields are set before the dialog opens, so that the grid is filled with them.
  form->VirtualMIDIEnabled = true;
  form->VirtualMIDIDevices = 5;
  Open([&](TOptionsForm& o) {
    // The five devices are a total and not an addition: three used outputs leave rows 3 and 4 as
    // virtual outputs 1 and 2, and row 5 gets no box.
    EXPECT_EQ(o.RoutingGrid->item(3, 0)->text(), " Virtual MIDI output 1");
    EXPECT_EQ(o.RoutingGrid->item(4, 0)->text(), " Virtual MIDI output 2");
    EXPECT_EQ(o.RoutingGrid->item(4, 0)->foreground().color().rgba(), 0xFFFF0000u);
    EXPECT_TRUE(o.RoutingCellHasBox(16, 4));
    EXPECT_FALSE(o.RoutingCellHasBox(1, 5));
    SelectAvailable(o, 0);
    o.Btn_UseMIDIClick();
    // The fourth real output takes over row 3 and its colour turns from red to black. The virtual
    // numbering starts again at the next row, so only one virtual output is left.
    EXPECT_EQ(o.RoutingGrid->item(3, 0)->text(), " MIDI output 4");
    EXPECT_EQ(o.RoutingGrid->item(3, 0)->foreground().color().rgba(), 0xFF000000u);
    EXPECT_EQ(o.RoutingGrid->item(4, 0)->text(), " Virtual MIDI output 1");
  });
}

TEST_F(OptionsMidiTest, ClickOnARouteNameTicksOrUnticksItsRow) {
  StartWithRoutes({"Port A", "Port B"}, 2, "UseDefaultMidiRouting=1");
  Open([&](TOptionsForm& o) {
    EXPECT_TRUE(o.RoutingGridGetCellReadOnly(0, 0));
    EXPECT_FALSE(o.RoutingGridGetCellReadOnly(3, 0));
    // A partly ticked row is the interesting start: with only channel 7 unticked, the first click
    // has to complete the row, and only a click on the full row clears it.
    for (int c = 1; c <= 16; ++c) o.SetRoutingCellBox(c, 1, true, c != 7);
    o.RoutingGridCellClick(0, 1);
    for (int c = 1; c <= 16; ++c) EXPECT_TRUE(o.RoutingCellChecked(c, 1)) << c;
    o.RoutingGridCellClick(0, 1);
    for (int c = 1; c <= 16; ++c) EXPECT_FALSE(o.RoutingCellChecked(c, 1)) << c;
    // An empty name cell and the channel cells do nothing.
    o.RoutingGridCellClick(0, 5);
    o.RoutingGridCellClick(3, 1);
    EXPECT_FALSE(o.RoutingCellChecked(3, 1));
    // Ticks in the routing grid do not count as a change of the MIDI outputs.
    EXPECT_FALSE(o.MidiConfigChanged);
  });
}

TEST_F(OptionsMidiTest, OkRebuildsTheRoutesFromTheUsedLists) {
  StartWithRoutes({"Port A", "Port B", "Port C", "Port D", "Port E"}, 5);
  ASSERT_EQ(form->MidiRouteElements, 5);
  // This copy of the shared pointer keeps the old output alive through the rebuild, so that it can
  // still be asked whether it was closed.
  const std::shared_ptr<TMidiOutput> oldA = form->MidiRouting[0].OutputComp;
  ASSERT_TRUE(oldA && oldA->IsOpen());
  OpenAndOk([&](TOptionsForm& o) {
    // Each removal moves the following lines up, so removing row 2 three times takes out Port C,
    // Port D and Port E and leaves A and B.
    for (int i = 0; i < 3; ++i) {
      SelectUsed(o, 2);
      o.Btn_DontUseMidiClick();
    }
    // A port that left the engine's list, between two that are there.
    o.UsedMidiPortsListBox->item(0)->setText("Gone Port");
    // Ports and names are matched by row, so a line added to one list needs its partner in the
    // other. The used ports now read Gone Port, Port B, Port C.
    o.UsedMidiPortsListBox->addItem("Port C");
    o.UsedMidiPortNamesListBox->addItem("GM2 Soundset");
    o.DefaultMIDIRoute[1] = false;
    o.DefaultMIDIRoute[2] = true;
  });
  EXPECT_FALSE(oldA->IsOpen());
  // The missing port gets no route and the later ones close up: used row 1 becomes route 0 and
  // used row 2 becomes route 1.
  EXPECT_EQ(RoutePorts(), QStringList({"Port B", "Port C"}));
  EXPECT_EQ(form->MidiRouting[1].Instrument, "GM2 Soundset");
  EXPECT_EQ(form->MidiRouting[1].Delay, 0);
  ASSERT_TRUE(form->MidiRouting[1].OutputComp);
  EXPECT_TRUE(form->MidiRouting[1].OutputComp->IsOpen());
  // Start-up had opened an output in this slot; with two routes left it must be released.
  EXPECT_FALSE(form->MidiRouting[2].OutputComp);
  // The settings keep the used list by row, including the port that got no route. Port C is
  // therefore stored as number 3 although it plays on route index 1.
  EXPECT_EQ(Str("MidiOutputPort1"), "Gone Port");
  EXPECT_EQ(Str("MidiOutputPort3"), "Port C");
  EXPECT_EQ(Str("MidiOutputName3"), "GM2 Soundset");
  // The start settings held ports 4 and 5, so their keys have to be deleted and not just left
  // unwritten.
  for (int k = 4; k <= 9; ++k) {
    EXPECT_FALSE(form->KeyInUserRegistry(QStringLiteral("MidiOutputPort%1").arg(k))) << k;
    EXPECT_FALSE(form->KeyInUserRegistry(QStringLiteral("MidiOutputName%1").arg(k))) << k;
  }
  EXPECT_FALSE(form->DefaultMIDIRoute[1]);
  EXPECT_TRUE(form->DefaultMIDIRoute[2]);
  EXPECT_EQ(form->ReadIntFromUserRegistry("DefaultMIDIRoute2", -1), 1);
  EXPECT_EQ(form->ReadIntFromUserRegistry("DefaultMIDIRoute1", -1), 0);
  EXPECT_EQ(MidiPlayer->MidiPlayerThread.Tag.load(), 99);
  // The song-entry editor names each opened route's output in its hints.
  ASSERT_TRUE(EditForm);
  // The hint shows the name from the used list and not the new route number: Port B is the first
  // route now but keeps "MIDI output 2".
  EXPECT_EQ(EditForm->CB_MIDI[1]->toolTip(), "Port B (MIDI output 2)");
  EXPECT_EQ(EditForm->L_MIDI[1]->toolTip(), "Port B (MIDI output 2)");
  EXPECT_EQ(EditForm->CB_MIDI[2]->toolTip(), "Port C (GM2 Soundset)");
  EXPECT_EQ(EditForm->L_MIDI[2]->toolTip(), "Port C (GM2 Soundset)");
}

TEST_F(OptionsMidiTest, OkWithoutAnyUsedOutputKeepsTheDialogOpen) {
  StartWithRoutes({"Port A"}, 1, "UseDefaultMidiRouting=0");
  Open([&](TOptionsForm& o) {
    SelectUsed(o, 0);
    o.Btn_DontUseMidiClick();
    // A changed setting shows whether the refused OK applied anything: the form's value must still
    // be false afterwards.
    o.CB_UseDefaultMidiRouting->setChecked(true);
    // The result is reset first, so an Accepted found below could only come from Btn_CloseClick.
    o.setResult(0);
    o.Btn_CloseClick();
    EXPECT_NE(o.result(), QDialog::Accepted);
  });
  ASSERT_FALSE(messages.Shown.empty());
  EXPECT_EQ(messages.Shown.back().Text, "Please select at least one MIDI output to use.");
  EXPECT_EQ(RoutePorts(), QStringList({"Port A"}));
  EXPECT_FALSE(form->UseDefaultMidiRouting);
}

TEST_F(OptionsMidiTest, APortThatDoesNotOpenIsReportedAndKeepsItsRoute) {
  StartWithRoutes({"Port A", "Microsoft GS Wavetable Synth"}, 1, "IgnoreMSWavetableSynth=0");
  // The failure is set after start-up has opened Port A, so only the reopening on OK runs into it.
  midi->FailOpen(0, tvp::midi::kMidiErrDriver);
  OpenAndOk([&](TOptionsForm& o) {
    const int row = Texts(o.MidiPortListBox).indexOf("Microsoft GS Wavetable Synth");
    ASSERT_GE(row, 0);
    SelectAvailable(o, row);
    o.Btn_UseMIDIClick();
  });
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, QStringLiteral("ERROR MESSAGE:\r\rPort A\r%1").arg(tvp::midi::kMidiErrDriver));
  ASSERT_EQ(RoutePorts(), QStringList({"Port A", "Microsoft GS Wavetable Synth"}));
  // The failed route stays in the list with a null output, so the next route keeps its index. Code
  // that uses a route has to allow for this null.
  EXPECT_FALSE(form->MidiRouting[0].OutputComp);
  EXPECT_FALSE(form->MidiRouting[0].MSWavetable);
  EXPECT_TRUE(form->MidiRouting[1].MSWavetable);
  EXPECT_TRUE(form->MidiRouting[1].OutputComp && form->MidiRouting[1].OutputComp->IsOpen());
}

TEST_F(OptionsMidiTest, ARebuildWhileASongPlaysEndsTheNotesOnThePortsItCloses) {
  for (bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "stopped");
    StartWithRoutes({"Port A", "Port B"}, 2);
    TSmfFile smf(1, 480);
    // The only note lies 96000 / 480 = 200 quarters into the song, so playback is still running
    // when OK rebuilds the routes.
    smf.AddTrack().Note(96000, 0, 60, 100, 480);
    form->OpenMidiFile(WriteSongFile(NewScratchDir(), smf.Bytes()), true);
    ASSERT_TRUE(form->MidiFileLoaded);
    if (playing) MidiPlayer->Play();
    // Drops what start-up and playing have sent so far, so the counts below cover the rebuild
    // alone.
    midi->ClearSent();
    OpenAndOk([&](TOptionsForm& o) {
      SelectUsed(o, 1);
      o.Btn_DontUseMidiClick();
    });
    ASSERT_EQ(RoutePorts(), QStringList({"Port A"}));
    // Port A stays in use, but its notes are ended just like those of the removed Port B.
    for (int port : {0, 1}) {
      std::vector<std::vector<uint8_t>> silenced;
      // Picks control changes on any channel with controller 120 (all sound off) or 123 (all notes
      // off). Two messages on 16 channels make the 32 expected per port.
      for (const tvp::midi::TSentMessage& m : midi->SentTo(port))
        if (m.Bytes.size() == 3 && (m.Bytes[0] & 0xF0) == 0xB0 && (m.Bytes[1] == 120 || m.Bytes[1] == 123))
          silenced.push_back(m.Bytes);
      ASSERT_EQ(silenced.size(), playing ? 32u : 0u) << port;
      if (playing) {
        EXPECT_EQ(silenced.front(), (std::vector<uint8_t>{0xB0, 120, 0}));
        EXPECT_EQ(silenced.back(), (std::vector<uint8_t>{0xBF, 123, 0}));
      }
    }
    if (playing) MidiPlayer->Stop();
    // The fixture is taken down and set up by hand, so the second round gets a fresh start-up; the
    // last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

}  // namespace
