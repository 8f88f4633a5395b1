// A pause of the user-interface thread: the waits the transport, loading,
// display and fade steps make between their actions.
#pragma once

namespace tvp::ui {

// Blocks for ms milliseconds (none when ms <= 0), then, with processMessages,
// lets the pending window messages run once.
void Pause(int ms, bool processMessages = false);

}  // namespace tvp::ui
