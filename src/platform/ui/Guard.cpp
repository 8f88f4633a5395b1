// The failure net of the event handlers.
#include "platform/ui/Guard.h"

#include <atomic>
#include <exception>

#include "platform/ui/Messages.h"

namespace tvp::ui {
namespace {

std::atomic<bool> german{false};
bool showing = false;  // a failure's box is open (user-interface thread only)

QString FailureText(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const QString what = QString::fromUtf8(e.what());
    if (!what.isEmpty()) return what;
  } catch (...) {
  }
  return german ? QStringLiteral("Unbekannter Fehler") : QStringLiteral("Unknown error");
}

}  // namespace

void SetGermanFailureTexts(bool on) { german = on; }

void ShowCurrentFailure() noexcept {
  try {
    const QString text = (german ? QStringLiteral("Fehler: ") : QStringLiteral("Error: ")) + FailureText(std::current_exception());
    if (showing) return;
    showing = true;
    struct TReset {
      ~TReset() { showing = false; }
    } reset;
    MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK);
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentFailure();
    return false;
  }
}

}  // namespace tvp::ui
