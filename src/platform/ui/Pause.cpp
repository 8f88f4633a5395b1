/*
 * Blocks the calling thread for the wait, so events run only afterwards, when asked for.
 */
#include "platform/ui/Pause.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace tvp::ui {

void Pause(int ms, bool processMessages) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (processMessages) QCoreApplication::processEvents();
}

}  // namespace tvp::ui
