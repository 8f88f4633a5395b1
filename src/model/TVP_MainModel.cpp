// The main window's song-model operations: each feeds the window's settings to
// the model's free functions and hands results to the window and the player.
#include "app/TVP_Main.h"
#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TimeZones.h"
#include "playback/TVP_MidiPlayer.h"

namespace model = tvp::model;

void TMainForm::DecodeMidiData() {
  model::TDecodeSettings settings;
  settings.GermanLanguage = GermanLanguage;
  settings.QuickStart = QuickStart;
  settings.WordBoxSearch = WordBoxSearch;
  settings.Route1Delay = MidiRouting[0].Delay;
  model::DecodeMidiData(*this, MidiData.data(), MidiData.size(), settings);
}

void TMainForm::ReloadTempoTimeSign() { model::ReloadTempoTimeSign(*this); }

void TMainForm::SetTimeZones() { model::SetTimeZones(*this); }

void TMainForm::ComputeEventTimes() {
  const int32_t length = model::ComputeEventTimes(*this, ShowBeatLEDs);
  if (MidiPlayer) MidiPlayer->SongLength = length;
}

QString TMainForm::SongPositionToMTC(int SongPos) { return model::SongPositionToMTC(*Zones(), SongPos); }

int TMainForm::MTC2Time(const QString& PosString) {
  return model::MTC2Time(*Zones(), PosString, GermanLanguage);
}

uint16_t TMainForm::MeasureAtTime(int TimeMs) { return model::MeasureAtTime(*Zones(), TimeMs); }

int TMainForm::MeasureLengthTicks(int Position) { return model::MeasureLengthTicks(*Zones(), Position); }

int TMainForm::InstrumentalGapTicks(int Position) { return model::InstrumentalGapTicks(*Zones(), Position); }
