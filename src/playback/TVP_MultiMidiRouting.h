// MIDI output routes and the MIDI device list, and the pure parts of the MIDI
// set-up: building the device list from the ports and matching the stored
// routes to it.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TMidiOutput;

// One of the nine MIDI output routes.
struct TMidiRouting {
  bool VudovoSynth = false;  // the built-in software synthesizer
  int Delay = 0;             // ms by which the routed tracks are sent early
  QString Instrument;        // the route's display name; names its sound set
  int InstrumValue = 0;
  bool MSWavetable = false;  // the port is a "Microsoft GS Wavetable" synthesizer
  std::shared_ptr<TMidiOutput> OutputComp;  // the opened port; none for the synthesizer
  QString OutputName;                       // the port's device name
  int OutputDevID = 0;
  bool VSTi = false;
  uintptr_t VSTiHandle = 0;
  uint32_t VSTiUniqueID = 0;
};

// One MIDI output the program knows (the MIDI engine's TDeviceList).
struct TMidiDevice {
  bool VudovoSynth = false;
  int DeviceID = 0;  // the port's number; 99 for the software synthesizer
  QString DeviceName;
  bool VSTi = false;
  uint32_t VSTiHandle = 0;
  uint32_t VSTiUniqueID = 0;
};

namespace tvp::playback {

// "MIDI-Ausgang n" / "MIDI output n".
QString DefaultRouteName(int number, bool germanLanguage);

// The system's GS wavetable synthesizers, left out with IgnoreMSWavetableSynth.
bool IsIgnoredWavetable(const QString& deviceName);

// A stored route matched to device entry `Device`, in route order.
struct TRouteMatch {
  int Stored = 0;  // index into the stored routes 0..8
  int Device = 0;  // index into the device list
};

// The stored routes with a port name, each matched to the first device entry
// of exactly that name (case counts), in stored order; routes whose port is not
// present are passed over.
std::vector<TRouteMatch> MatchStoredRoutes(const std::array<TMidiRouting, 9>& stored,
                                           const std::vector<TMidiDevice>& devices, int deviceCount);

// Route `number` (1..9) bound to a device: delay and name given, the rest from
// the device. No output object yet.
TMidiRouting RouteForDevice(const TMidiDevice& device, int delay, const QString& instrument);

// Gives a port route a new output object for its OutputDevID and opens it; a
// port that does not open is reported ("FEHLERMELDUNG:" / "ERROR MESSAGE:",
// the port and the error number) and the route left without one.
bool OpenPortRoute(TMidiRouting& route, bool germanLanguage);

}  // namespace tvp::playback
