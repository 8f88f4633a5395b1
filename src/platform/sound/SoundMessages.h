// What the sound libraries (ALSA, JACK, RtMidi, PortAudio's hosts) have to say
// goes into a log of our own instead of onto stderr: a machine without a
// sequencer or a sound server is normal, and a start must stay quiet there.
// The log keeps the latest messages for diagnostics and tests.
#pragma once

#include <string>
#include <vector>

namespace tvp::sound {

// Installs our handlers for ALSA's and JACK's messages. Cheap and safe to call
// again; call it before a library is first used, and again after PortAudio's
// initialisation, whose JACK host installs its own error function.
void RouteSoundLibraryMessages();

// Notes one message of a library ("ALSA", "JACK", "RtMidi", ...).
void NoteSoundLibraryMessage(const char* library, const std::string& text);

// The latest messages, oldest first, as "library: text".
std::vector<std::string> RecentSoundLibraryMessages();

}  // namespace tvp::sound
