// Inside the audio library: the handle table and the calling thread's error
// code, shared by the library's units.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/AudioChannel.h"

namespace tvp::audio {

// Sets the calling thread's error code.
void SetError(int code);
// A failed call: sets the code and gives false (`return Fail(code), 0;` where
// the call returns a handle or a number).
inline bool Fail(int code) {
  SetError(code);
  return false;
}
// A call that succeeded.
inline bool Ok() {
  SetError(BASS_OK);
  return true;
}
// The channel of a handle; nullptr (and BASS_ERROR_HANDLE) when there is none.
std::shared_ptr<TChannel> FindChannel(DWORD handle);
// Frees a channel as BASS_StreamFree does; false when the handle is unknown.
bool FreeChannel(DWORD handle);
// Gives a new channel its handle and lists it; 0 (and BASS_ERROR_INIT) while
// no device is initialised.
DWORD RegisterChannel(const std::shared_ptr<TChannel>& ch);
// A handle that no channel, DSP or font has had.
DWORD NewHandle();
// Whether a device is initialised.
bool Initialized();
// The output rate of the initialised device (44100 before any).
int OutputRate();
// A file name argument as UTF-8: UTF-16 with BASS_UNICODE in `flags`, else UTF-8.
std::string FileNameArg(const void* file, DWORD flags);

}  // namespace tvp::audio
