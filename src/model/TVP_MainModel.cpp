// The main window's song-model operations: each feeds the window's settings to
// the model's free functions and hands results to the window and the player.
#include "app/TVP_Main.h"
#include "model/TVP_CountIn.h"
#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TempoOffset.h"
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

namespace {
model::TCountInSwitches CountInSwitchesOf(const TMainForm& form) {
  model::TCountInSwitches switches;
  switches.RemoveCountInRadical = form.RemoveCountInRadical;
  switches.RemoveCountInMeasure = form.RemoveCountInMeasure;
  switches.QuickStart = form.QuickStart;
  switches.HurryUpLoading = form.HurryUpLoading;
  return switches;
}
}  // namespace

void TMainForm::RemoveCountInMeter2() { model::RemoveCountIn(*this, model::kCountInMeter2, CountInSwitchesOf(*this)); }
void TMainForm::RemoveCountInMeter3() { model::RemoveCountIn(*this, model::kCountInMeter3, CountInSwitchesOf(*this)); }
void TMainForm::RemoveCountInMeter4() { model::RemoveCountIn(*this, model::kCountInMeter4, CountInSwitchesOf(*this)); }
void TMainForm::RemoveCountInMeter6() { model::RemoveCountIn(*this, model::kCountInMeter6, CountInSwitchesOf(*this)); }

void TMainForm::ApplyTempoOffset() {
  if (MidiPlayer && MidiPlayer->State == stPlaying) {
    MidiPlayer->TempoChanged = true;
    return;
  }
  // The end of a song stops the player from its own tick: that tick must be
  // over before the song is re-timed here.
  if (MidiPlayer) MidiPlayer->WaitForTickEnd();
  const int position = MidiPlayer ? MidiPlayer->TimePosition.load() : 0;
  const model::TTempoOffsetResult result = model::ApplyTempoOffset(*this, Tempo_Tag, position);
  if (MidiPlayer) MidiPlayer->SoundCanvasTempoChanged(position, result.TimePosition);
  ShowTempoOffsetResult(result.TempoBpm, result.TimePosition, result.SongLength);
}

void TMainForm::ShowTempoOffsetResult(int TempoBpm, int TimePosition, int SongLength) {
  L_Tempo->setText(QString::number(TempoBpm));
  TS_TempoNull->setText(L_Tempo->text());
  if (MidiPlayer) {
    MidiPlayer->TimePosition = TimePosition;
    MidiPlayer->SongLength = SongLength;
  }
  // Neither order may let a bar clamp the position: the value goes first
  // while the present maximum still holds it.
  const bool valueFirst = TrackBar->maximum() > TimePosition;
  for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) {
    if (valueFirst) {
      bar->setValue(TimePosition);
      bar->setMaximum(SongLength);
    } else {
      bar->setMaximum(SongLength);
      bar->setValue(TimePosition);
    }
  }
}
