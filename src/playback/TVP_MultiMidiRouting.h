// MIDI output routes.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class TMidiOutput;

// One of the nine MIDI output routes.
struct TMidiRouting {
  bool VudovoSynth = false;  // the built-in software synthesizer
  int Delay = 0;             // ms by which the routed tracks are sent early
  QString Instrument;        // the route's display name; names its sound set
  int InstrumValue = 0;
  bool MSWavetable = false;
  std::shared_ptr<TMidiOutput> OutputComp;  // the opened port; none for the synthesizer
  QString OutputName;                       // the port's device name
  int OutputDevID = 0;
  bool VSTi = false;
  uintptr_t VSTiHandle = 0;
  uint32_t VSTiUniqueID = 0;
};
