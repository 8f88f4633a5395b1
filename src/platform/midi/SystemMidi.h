// The system's MIDI outputs: the ports of the ALSA sequencer (over RtMidi) and
// the MIDI inputs of other JACK clients (over libjack), listed as one set of
// ports with stable names, so that a stored route binds by name whichever
// system offers its port. A system that is absent (no sequencer, no JACK
// server) contributes no ports and no error.
#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "platform/midi/MidiOutput.h"

namespace tvp::midi {

// The ports of one MIDI system by the names that system reports.
class TPortSource {
 public:
  virtual ~TPortSource() = default;
  // Enumerates afresh; empty when the system is absent.
  virtual QStringList RawNames() = 0;
  // Opens the port that had number `index` and name `rawName` in the latest
  // enumeration. Null and `error` set when it cannot.
  virtual std::unique_ptr<TMidiPort> Open(int index, const QString& rawName, int& error) = 0;
};

// The ALSA sequencer's output ports.
std::unique_ptr<TPortSource> MakeAlsaPortSource();
// The MIDI inputs of the JACK server that JACK_DEFAULT_SERVER names (or the
// default server); our own client's ports are left out.
std::unique_ptr<TPortSource> MakeJackPortSource();

// Waits, a moment at most, until the JACK ports of closed routes have sent
// their last messages and are gone, so that what closes next (the audio
// output, the client) follows them.
void FinishClosingPorts();

// The sources' ports one after the other; stable names across all of them
// (numbers stripped, twins numbered " (2)", " (3)" in that order).
std::shared_ptr<TMidiSystem> MakeCombinedMidiSystem(std::vector<std::unique_ptr<TPortSource>> sources);
// ALSA, then JACK: what new outputs use unless a test installs its own.
std::shared_ptr<TMidiSystem> MakeSystemMidiSystem();

}  // namespace tvp::midi
