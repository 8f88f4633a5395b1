// The log of the sound libraries' messages and the handlers that feed it.
#include "platform/sound/SoundMessages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace tvp::sound {
namespace {

// Collects what ALSA and JACK report into one in-memory list that can be read back as text.
// RouteSoundLibraryMessages installs the callbacks, each callback turns its arguments into a
// string, and NoteSoundLibraryMessage adds the library's name and appends it. Writers and readers
// share the list under one mutex, and the oldest lines fall out once it is full.
constexpr size_t kKeptMessages = 200;

// Never destroyed: the libraries' threads may still report while the
// program's statics are torn down.
std::mutex& LogMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::deque<std::string>& Log() {
  static auto* log = new std::deque<std::string>;
  return *log;
}

void OnAlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  // Cuts a longer message to 511 characters plus the terminator.
  std::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
  va_end(args);
  std::string message = std::string(function ? function : "?") + ": " + text;
  // An err of 0 carries no error code, so no reason is appended.
  if (err != 0) message += std::string(" (") + snd_strerror(err) + ")";
  NoteSoundLibraryMessage("ALSA", message);
}

void OnJackError(const char* text) { NoteSoundLibraryMessage("JACK", text ? text : ""); }
void OnJackInfo(const char* text) { NoteSoundLibraryMessage("JACK", text ? text : ""); }

}  // namespace

void RouteSoundLibraryMessages() {
  snd_lib_error_set_handler(&OnAlsaMessage);
  jack_set_error_function(&OnJackError);
  jack_set_info_function(&OnJackInfo);
}

void NoteSoundLibraryMessage(const char* library, const std::string& text) {
  // Built and trimmed before the lock is taken, so other reporting threads wait only for the
  // append.
  std::string line = std::string(library) + ": " + text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(LogMutex());
  std::deque<std::string>& log = Log();
  log.push_back(std::move(line));
  while (log.size() > kKeptMessages) log.pop_front();
}

std::vector<std::string> RecentSoundLibraryMessages() {
  std::lock_guard lock(LogMutex());
  // The copy is complete before the lock is released, so the caller's list is unaffected by later
  // messages.
  return {Log().begin(), Log().end()};
}

}  // namespace tvp::sound
