// Texts of the display timers: the position slider's hint and the "m:ss"
// times of the labels.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/ui/Controls.h"
#include "platform/ui/TTimer.h"

namespace tvp::playback {

// Colours a beat light (a panel that shows its background).
void SetLightColor(tvp::ui::TPanel* light, tvp::ui::TAlphaColor color);

// The slider hint for a position in ms: "2:05.043" from a minute on,
// "5.043 s" from a second on, else "43 ms".
QString PositionHintText(int64_t ms);

// Minutes, ":" and two-digit seconds of a time in ms ("1:05", "0:00").
QString MinutesSecondsText(int64_t ms);

// The slider step 0..1500 of a position in a song of the given length (0
// when the length is not positive).
int SliderStep(int64_t position, int64_t length);

// A display tick's re-entry guard: the timer's tag is 1 while the tick runs
// and 0 again on every way out.
class TTickGuard {
 public:
  explicit TTickGuard(tvp::ui::TTimer* timer) : timer_(timer) { timer_->Tag = 1; }
  ~TTickGuard() { timer_->Tag = 0; }
  TTickGuard(const TTickGuard&) = delete;
  TTickGuard& operator=(const TTickGuard&) = delete;

 private:
  tvp::ui::TTimer* timer_;
};

}  // namespace tvp::playback
