// The MIDI set-up: device list, stored routes bound by port name, failed opens.
#include <gtest/gtest.h>

#include "support/MidiFixtures.h"
#include "support/TestEnv.h"

using tvp::test::TAppTest;
using tvp::test::TMidiRig;

// Sets up MIDI routes on a rig with made-up ports and checks which stored names become open
// routes. Ports, failures and form options have to be in place before SetupRoutes, which builds
// the device list and the routes in one go. Afterwards the tests read the routes from the form,
// the device list from the player and any error texts from the fixture's messages.
class MidiRoutes : public TAppTest {};

TEST_F(MidiRoutes, StoredRoutesBindByNameAndMissingPortsArePassedOver) {
  TMidiRig rig({.Ports = {"Port B", "Port C"}});
  TMainForm& f = *rig.Form;
  // The stored values are matched by slot: slot 2 belongs to the third name, "Port C". The missing
  // "Port A" and the empty name take no route, so slot 2 moves up to route 0 and brings its delay
  // of 33 along, not the 11 of slot 0.
  f.MidiRouteLoad[0].Delay = 11;
  f.MidiRouteLoad[2].Delay = 33;
  f.MidiRouteLoad[2].Instrument = "Motif Rack";
  rig.SetupRoutes({"Port A", "", "Port C"});
  ASSERT_EQ(f.MidiRouteElements, 1);
  const TMidiRouting& route = f.MidiRouting[0];
  EXPECT_EQ(route.OutputName, "Port C");
  EXPECT_EQ(route.OutputDevID, 1);
  EXPECT_EQ(route.Delay, 33);
  EXPECT_EQ(route.Instrument, "Motif Rack");
  ASSERT_TRUE(route.OutputComp);
  EXPECT_TRUE(route.OutputComp->IsOpen());
  EXPECT_TRUE(f.MidiSetupFinished);
  EXPECT_EQ(rig.Player->State, stStopped);
  EXPECT_TRUE(messages.Shown.empty());
  // The device list keeps every port.
  ASSERT_EQ(rig.Player->MidiOutputDevListElm, 2);
  EXPECT_EQ(rig.Player->MidiOutputDevList[0].DeviceName, "Port B");
  EXPECT_EQ(rig.Player->MidiOutputDevList[1].DeviceID, 1);
}

TEST_F(MidiRoutes, WithoutAMatchRouteOneIsTheFirstDevice) {
  TMidiRig rig({.Ports = {"Port B", "Port C"}});
  rig.SetupRoutes({"Gone"});
  TMainForm& f = *rig.Form;
  ASSERT_EQ(f.MidiRouteElements, 1);
  // The only stored name matches no port, so the first device steps in with a delay of 0 and a
  // default name in the form's language.
  EXPECT_EQ(f.MidiRouting[0].OutputName, "Port B");
  EXPECT_EQ(f.MidiRouting[0].Delay, 0);
  EXPECT_EQ(f.MidiRouting[0].Instrument, f.GermanLanguage ? "MIDI-Ausgang 1" : "MIDI output 1");
}

TEST_F(MidiRoutes, WavetableSynthesizersAreLeftOutUnlessWanted) {
  const QStringList ports = {"Microsoft GS Wavetable Synth", "Port B"};
  for (const bool ignore : {true, false}) {
    TMidiRig rig({.Ports = ports});
    rig.Form->IgnoreMSWavetableSynth = ignore;
    rig.SetupRoutes({"Microsoft GS Wavetable Synth", "Port B"});
    TMainForm& f = *rig.Form;
    EXPECT_EQ(rig.Player->MidiOutputDevListElm, ignore ? 1 : 2);
    // When ignored, the synthesizer is missing from the device list as well, so its stored name
    // finds nothing and "Port B" becomes route 0.
    ASSERT_EQ(f.MidiRouteElements, ignore ? 1 : 2) << ignore;
    EXPECT_EQ(f.MidiRouting[0].OutputName, ignore ? "Port B" : "Microsoft GS Wavetable Synth");
    EXPECT_EQ(f.MidiRouting[0].MSWavetable, !ignore);
  }
}

TEST_F(MidiRoutes, APortThatDoesNotOpenIsReportedAndItsSlotReused) {
  TMidiRig rig({.Ports = {"Port A", "Port B", "Port C"}});
  // Port 1 is "Port B". Its failed open uses up no route, so "Port C" becomes route 1 and the
  // routes stay without a gap.
  rig.System->FailOpen(1, tvp::midi::kMidiErrDriver);
  rig.Form->GermanLanguage = false;
  rig.SetupRoutes({"Port A", "Port B", "Port C"});
  TMainForm& f = *rig.Form;
  ASSERT_EQ(f.MidiRouteElements, 2);
  EXPECT_EQ(f.MidiRouting[0].OutputName, "Port A");
  EXPECT_EQ(f.MidiRouting[1].OutputName, "Port C");
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "ERROR MESSAGE:\r\rPort B\r4");

  // No stored route and the only port refuses: no route at all.
  TMidiRig lone({.Ports = {"Port A"}});
  lone.System->FailOpen(0, tvp::midi::kMidiErrDriver);
  lone.Form->GermanLanguage = true;
  lone.SetupRoutes({});
  EXPECT_EQ(lone.Form->MidiRouteElements, 0);
  // The last message is read because both rigs report into the same list, which still holds the
  // one from the first.
  EXPECT_EQ(messages.Shown.back().Text, "FEHLERMELDUNG:\r\rPort A\r4");
  EXPECT_TRUE(lone.Form->MidiSetupFinished);
}

TEST_F(MidiRoutes, NoPortsMeanNoRoutesAndARerunRebuildsThem) {
  TMidiRig rig({.Ports = {}});
  rig.SetupRoutes({"Port A"});
  EXPECT_EQ(rig.Form->MidiRouteElements, 0);
  EXPECT_EQ(rig.Player->MidiOutputDevListElm, 0);
  EXPECT_TRUE(rig.Form->MidiSetupFinished);

  // A driver reload finds the port plugged in since.
  rig.System->SetPortNames({"Port A"});
  rig.SetupRoutes({"Port A"});
  ASSERT_EQ(rig.Form->MidiRouteElements, 1);
  EXPECT_TRUE(rig.Form->MidiRouting[0].OutputComp->IsOpen());
  // A weak pointer does not keep the output alive, so it can show that the rebuild released it.
  const std::weak_ptr<TMidiOutput> first = rig.Form->MidiRouting[0].OutputComp;
  rig.SetupRoutes({"Port A"});
  EXPECT_TRUE(first.expired());  // the old route's port went with it
  // One open for each of the two set-ups that found the port. The first set-up had no ports and
  // opened nothing.
  EXPECT_EQ(rig.System->OpenCount(0), 2);
}
