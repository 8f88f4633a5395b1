// The audio library: devices, decode and tempo streams, mixer, DSP callbacks,
// error codes. Filled in by the audio engine; only the error code query exists yet.
#pragma once
#include <cstdint>

using DWORD = uint32_t;

// Code of the last error of the calling thread (0 = no error).
int BASS_ErrorGetCode();
