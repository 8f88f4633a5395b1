// The clock track of the loaded song and the beat lights that follow it: the
// player thread leaves the beat to light and the number of beats to show in
// BeatLEDTimerTag / BeatLEDChangerTag; two polling timers show them.
#include "app/TVP_Main.h"
#include "playback/TVP_DisplayFollow.h"
#include "model/TVP_ClockTrack.h"

namespace {
constexpr tvp::ui::TAlphaColor kLight1Resting = 0xFF822828;
constexpr tvp::ui::TAlphaColor kLight1Lit = 0xFFFF0000;
constexpr tvp::ui::TAlphaColor kLightResting = 0xFF008000;
constexpr tvp::ui::TAlphaColor kLightLit = 0xFF00FF00;


tvp::ui::TAlphaColor RestingColor(int light) { return light == 1 ? kLight1Resting : kLightResting; }
tvp::ui::TAlphaColor LitColor(int light) { return light == 1 ? kLight1Lit : kLightLit; }
}  // namespace

void TMainForm::BuildMidiClockTrack() {
  tvp::model::TClockTrackSettings settings;
  settings.MidiClockVostrelAdjust = MidiClockVostrelAdjust;
  settings.ShowBeatLEDs = ShowBeatLEDs;
  settings.Route1Delay = MidiRouting[0].Delay;
  settings.GermanLanguage = GermanLanguage;
  tvp::model::BuildMidiClockTrack(*this, settings);
}

void TMainForm::CreateClockTimers() {
  BeatLEDTimer = new TTimer(this, QStringLiteral("BeatLEDTimer"), 20);
  BeatLEDTimer->OnTimer = [this] { BeatLEDTimerTimer(); };
  BeatLEDChanger = new TTimer(this, QStringLiteral("BeatLEDChanger"), 18);
  BeatLEDChanger->OnTimer = [this] { BeatLEDChangerTimer(); };
}

void TMainForm::BeatLEDChangerTimer() {
  const int tag = BeatLEDChangerTag.exchange(0);
  const int beats = tag - 16;
  if (beats < 1 || beats > 6) return;
  for (int i = 1; i <= 6; ++i) {
    tvp::playback::SetLightColor(BeatLED[i], RestingColor(i));
    BeatLED[i]->setVisible(i <= beats);
  }
}

void TMainForm::BeatLEDTimerTimer() {
  const int beat = BeatLEDTimerTag.exchange(0);
  if (beat < 1 || beat > 6) return;
  for (int i = 1; i <= 6; ++i) tvp::playback::SetLightColor(BeatLED[i], i == beat ? LitColor(i) : RestingColor(i));
  if (beat >= 3) BeatLED[beat]->setVisible(true);
}

void TMainForm::ShowBeatLEDsResting() {
  for (int i = 1; i <= 6; ++i) tvp::playback::SetLightColor(BeatLED[i], RestingColor(i));
}
