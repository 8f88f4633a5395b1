// A message-loop timer with a tag, as the program's staged and polling work uses
// them: the handler runs on the user-interface thread; the tag is a stage number
// or a handshake value that other code sets.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace tvp::ui {

class TTimer : public QObject {
  Q_OBJECT
 public:
  TTimer(QObject* parent, const QString& name, int intervalMs = 1000);

  int Tag = 0;
  std::function<void()> OnTimer;

  bool Enabled() const { return timer_.isActive(); }
  void SetEnabled(bool on);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms);

  // Runs the handler once now, as a tick would (tests drive timers with it).
  // A failure of the handler is shown and does not leave (Guard.h).
  void Fire();

 private:
  QTimer timer_;
};

}  // namespace tvp::ui
