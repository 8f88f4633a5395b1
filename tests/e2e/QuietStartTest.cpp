// A machine with neither an ALSA sequencer nor a JACK server: the program
// starts with no system MIDI port and says nothing on standard error; what the
// sound libraries reported went into our log.
#include <gtest/gtest.h>

#include "platform/sound/SoundMessages.h"
#include "playback/TVP_MidiPlayer.h"
#include "support/JackServer.h"
#include "support/StderrCapture.h"
#include "e2e/EndToEndRig.h"

using namespace tvp::test;

class QuietStart : public TEndToEndTest {};

TEST_F(QuietStart, NoSequencerAndNoServerMeansNoPortsAndNoNoise) {
  TNoJackServer noServer;
  std::string printed;
  {
    TStderrCapture capture;
    ASSERT_TRUE(capture.Ok());
    StartProgram(QStringLiteral("MidiOutputPort1=tvp-sink:midi_in"));
    for (const TMidiDevice& device : MidiPlayer->MidiOutputDevList) EXPECT_TRUE(device.VudovoSynth);
    form.reset();
    printed = capture.Finish();
  }
  // The offscreen platform that the tests run on cannot raise a window and
  // says so; a real display does not.
  static const std::string offscreen = "This plugin does not support raise()\n";
  for (size_t at; (at = printed.find(offscreen)) != std::string::npos;) printed.erase(at, offscreen.size());
  EXPECT_EQ(printed, "");
  bool serverReported = false;
  for (const std::string& line : tvp::sound::RecentSoundLibraryMessages())
    serverReported = serverReported || line.rfind("JACK: ", 0) == 0;
  EXPECT_TRUE(serverReported) << "JACK's messages did not reach our log";
  EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text.toStdString();
}
