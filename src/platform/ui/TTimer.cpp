// Message-loop timer with a tag.
#include "platform/ui/TTimer.h"

#include "platform/ui/Guard.h"

namespace tvp::ui {

TTimer::TTimer(QObject* parent, const QString& name, int intervalMs) : QObject(parent) {
  setObjectName(name);
  timer_.setInterval(intervalMs);
  connect(&timer_, &QTimer::timeout, this, &TTimer::Fire);
}

// Enabling a running timer returns early, because QTimer's start would begin its interval anew and
// delay the next tick.
void TTimer::SetEnabled(bool on) {
  if (on == timer_.isActive()) return;
  if (on)
    timer_.start();
  else
    timer_.stop();
}

// On a running timer QTimer starts the new interval from now.
void TTimer::SetInterval(int ms) { timer_.setInterval(ms); }

void TTimer::Fire() {
  if (OnTimer) Guarded(OnTimer);
}

}  // namespace tvp::ui
