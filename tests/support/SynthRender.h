// Offline rendering of the synthesizer's streams for tests: pull a decode
// stream and measure what came out.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/audio/AudioLib.h"

namespace tvp::test {

constexpr int kSynthRate = 44100;
// Float stereo decode streams.
constexpr DWORD kSynthDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
// Well below any note that sounds.
constexpr float kSilent = 1e-4f;
// Right after a cut the reverb's delay lines may still give a trace of what
// sounded, far below a note that keeps sounding.
constexpr float kNoNote = 1e-3f;

// Ticks at 480 per quarter and the default 120 BPM (960 a second).
uint32_t SynthTicks(double seconds);

// The sound font the build places next to the program.
QString SynthFontPath();

// Pulls a float stereo decode stream until it ends or `seconds` have come.
std::vector<float> Render(HSTREAM stream, double seconds = 30);
// Over the samples between two times in seconds.
double Rms(const std::vector<float>& v, double from, double to);
float Peak(const std::vector<float>& v, double from = 0, double to = 1e9);
// Seconds until the signal first rises above `level`; -1 when it never does.
double Onset(const std::vector<float>& v, float level = 1e-3f);
// Seconds until the signal last was above `level`; -1 when it never was.
double SoundEnd(const std::vector<float>& v, float level = 1e-3f);

}  // namespace tvp::test
