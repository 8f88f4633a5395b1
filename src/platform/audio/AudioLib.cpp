// The audio library's error state.
#include "platform/audio/AudioLib.h"

namespace {
thread_local int lastError = 0;
}

int BASS_ErrorGetCode() { return lastError; }
