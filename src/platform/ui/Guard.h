// The net under the program's event handlers: no exception leaves a handler.
// Where an event enters (a key, a button, a timer tick, and last the
// application's event dispatch) a failure is caught, shown in an error box
// with its own text, and the program goes on.
#pragma once

#include <QApplication>
#include <type_traits>
#include <utility>

namespace tvp::ui {

// The failure's box begins with "Fehler: " instead of "Error: ".
void SetGermanFailureTexts(bool german);

// Shows the failure being handled (call it inside a catch block). While one
// failure's box is open, a failure of what runs meanwhile is not shown again.
// Never raises.
void ShowCurrentFailure() noexcept;

// Runs an event's work; a failure is shown and does not leave.
template <class F>
void Guarded(F&& work) noexcept {
  try {
    std::forward<F>(work)();
  } catch (...) {
    ShowCurrentFailure();
  }
}

// The work as a guarded handler, for connecting to a signal; the signal's
// arguments reach the work when it takes them.
template <class F>
auto Guard(F work) {
  return [work = std::move(work)](auto&&... args) {
    Guarded([&] {
      if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
        work(std::forward<decltype(args)>(args)...);
      else  // a call that depends on the arguments, so no compiler checks it when they are taken
        [](const auto& w, auto&&...) { w(); }(work, args...);
    });
  };
}

// The program's application: what a handler still lets out is caught at the
// event's dispatch.
class TGuardedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tvp::ui
