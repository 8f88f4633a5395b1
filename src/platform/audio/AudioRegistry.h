// Inside the audio library: the handle table and the calling thread's error
// code, shared by the library's units.
#pragma once

#include <memory>

#include "platform/audio/AudioChannel.h"

namespace tvp::audio {

// Sets the calling thread's error code.
void SetError(int code);
// The channel of a handle; nullptr (and BASS_ERROR_HANDLE) when there is none.
std::shared_ptr<TChannel> FindChannel(DWORD handle);
// Frees a channel as BASS_StreamFree does; false when the handle is unknown.
bool FreeChannel(DWORD handle);

}  // namespace tvp::audio
