// The MIDI set-up: the device list from the system's ports, the stored routes
// bound to it by port name, and the routes' ports opened.
#include "playback/TVP_MultiMidiRouting.h"

#include <algorithm>

#include "app/TVP_Main.h"
#include "platform/midi/MidiOutput.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_MidiPlayer.h"

namespace tvp::playback {

QString DefaultRouteName(int number, bool germanLanguage) {
  return (germanLanguage ? QStringLiteral("MIDI-Ausgang ") : QStringLiteral("MIDI output ")) + QString::number(number);
}

bool IsIgnoredWavetable(const QString& deviceName) {
  return deviceName == QLatin1String("Microsoft GS Wavetable SW Synth") ||
         deviceName == QLatin1String("Microsoft GS Wavetable Synth");
}

std::vector<TRouteMatch> MatchStoredRoutes(const std::array<TMidiRouting, 9>& stored,
                                           const std::vector<TMidiDevice>& devices, int deviceCount) {
  std::vector<TRouteMatch> matches;
  const int count = std::min<int>(deviceCount, static_cast<int>(devices.size()));
  for (int j = 0; j < 9; ++j) {
    if (stored[j].OutputName.isEmpty()) continue;
    for (int k = 0; k < count; ++k)
      if (devices[k].DeviceName == stored[j].OutputName) {
        matches.push_back({j, k});
        break;
      }
  }
  return matches;
}

TMidiRouting RouteForDevice(const TMidiDevice& device, int delay, const QString& instrument) {
  TMidiRouting route;
  route.Delay = delay;
  route.Instrument = instrument;
  route.VudovoSynth = device.VudovoSynth;
  route.OutputDevID = device.DeviceID;
  route.OutputName = device.DeviceName;
  route.MSWavetable = device.DeviceName.contains(QLatin1String("Microsoft GS Wavetable"));
  return route;
}

// Gives a port route its output object and opens it; a port that does not
// open is reported and the route left without one.
bool OpenPortRoute(TMidiRouting& route, bool germanLanguage) {
  auto output = std::make_shared<TMidiOutput>();
  if (output->SetDeviceID(route.OutputDevID) && output->Open()) {
    route.OutputComp = std::move(output);
    return true;
  }
  tvp::ui::ShowMessage((germanLanguage ? QStringLiteral("FEHLERMELDUNG:") : QStringLiteral("ERROR MESSAGE:")) +
                       QStringLiteral("\r\r") + route.OutputName + QLatin1Char('\r') +
                       QString::number(output->Error()));
  return false;
}

}  // namespace tvp::playback

int TMidiPlayer::ReadOutputDevices() {
  MidiOutputX = std::make_unique<TMidiOutput>();
  const int ports = MidiOutputX->NumDevs();
  // With the software synthesizer, entry 0 is its entry.
  MidiOutputDevList.clear();
  MidiOutputDevListElm = 0;
  if (SoundCanvas) AddSoftSynthDevice();
  int count = MidiOutputDevListElm;
  for (int d = 0; d < ports; ++d) {
    if (!MidiOutputX->SetDeviceID(d)) continue;
    const QString name = MidiOutputX->ProductName();
    if (form_ && form_->IgnoreMSWavetableSynth && tvp::playback::IsIgnoredWavetable(name)) continue;
    TDeviceList device;
    device.DeviceID = d;
    device.DeviceName = name;
    MidiOutputDevList.push_back(device);
    ++count;
  }
  MidiOutputDevListElm = count;
  return ports;
}

void TMidiPlayer::TakeUpLostRoutes() {
  TMainForm& f = *form_;
  const int routes = std::min(f.MidiRouteElements, 9);
  bool lost = false;
  for (int r = 0; r < routes; ++r) lost = lost || RouteLost(r);
  // A playing song with a lost route is stopped by the display first.
  if (!lost || State == stPlaying) return;
  WaitForTickEnd();
  ReadOutputDevices();
  for (int r = 0; r < routes; ++r) {
    if (!RouteLost(r)) continue;
    TMidiRouting& route = f.MidiRouting[r];
    const auto device = std::find_if(MidiOutputDevList.begin(), MidiOutputDevList.end(), [&](const TDeviceList& d) {
      return !d.VudovoSynth && d.DeviceName == route.OutputName;
    });
    if (device == MidiOutputDevList.end()) continue;
    // Still lost where it does not open; Play says so.
    auto output = std::make_shared<TMidiOutput>();
    if (!output->SetDeviceID(device->DeviceID) || !output->Open()) continue;
    route.OutputDevID = device->DeviceID;
    route.OutputComp = std::move(output);
  }
}

void TMidiPlayer::SetupTimerTimer() {
  using namespace tvp::playback;
  TMainForm& f = *form_;
  SetupTimer->SetEnabled(false);
  // The routes are rebuilt only while no tick reads them.
  if (State == stPlaying) {
    try {
      Stop();
    } catch (...) {
    }
  }
  MidiPlayerThread.Tag = 99;
  WaitForTickEnd();

  const int ports = ReadOutputDevices();
  const int count = MidiOutputDevListElm;

  // Routes of an earlier set-up close their ports here.
  for (TMidiRouting& route : f.MidiRouting) route = TMidiRouting();
  f.MidiRouteElements = 0;

  if (ports == 0) {
    if (SoundCanvas && !MidiOutputDevList.empty()) {
      f.MidiRouting[0] = RouteForDevice(MidiOutputDevList[0], 0, DefaultRouteName(1, f.GermanLanguage));
      f.MidiRouteElements = 1;
    }
  } else if (count > 0) {
    try {
      int i = 0;
      for (const TRouteMatch& match : MatchStoredRoutes(f.MidiRouteLoad, MidiOutputDevList, count)) {
        const TMidiRouting& stored = f.MidiRouteLoad[match.Stored];
        TMidiRouting route = RouteForDevice(
            MidiOutputDevList[match.Device], stored.Delay,
            stored.Instrument.isEmpty() ? DefaultRouteName(i + 1, f.GermanLanguage) : stored.Instrument);
        // A port that does not open takes no number; the next route reuses the slot.
        if (!route.VudovoSynth && !OpenPortRoute(route, f.GermanLanguage)) continue;
        f.MidiRouting[i++] = std::move(route);
      }
      f.MidiRouteElements = i;
      if (i == 0) {
        TMidiRouting route = RouteForDevice(MidiOutputDevList[0], 0, DefaultRouteName(1, f.GermanLanguage));
        if (route.VudovoSynth || OpenPortRoute(route, f.GermanLanguage)) {
          f.MidiRouting[0] = std::move(route);
          f.MidiRouteElements = 1;
        }
      }
      State = stStopped;
      TempoChanged = false;
    } catch (...) {
      f.MidiRouteElements = 0;
    }
  }
  // A new stopwatch.
  stopWatchOrigin_ = clock_->NowUs();
  f.MidiSetupFinished = true;
}
