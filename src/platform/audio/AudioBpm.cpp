// Tempo (BPM) detection over a decode channel with SoundTouch's detector.
#include <soundtouch/BPMDetect.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "platform/audio/AudioLib.h"
#include "platform/audio/AudioRegistry.h"

using namespace tvp::audio;

namespace {

// Brings a result into lo..hi by doubling or halving.
float FoldIntoRange(float bpm, float lo, float hi) {
  // For 80..160, 70 becomes 140 and 200 becomes 100. The step limit bounds both loops, and a value
  // of 0, which doubling cannot raise, is left alone.
  for (int i = 0; i < 8 && bpm > 0 && bpm < lo; ++i) bpm *= 2;
  for (int i = 0; i < 8 && bpm > hi; ++i) bpm /= 2;
  return bpm;
}

}  // namespace

float BASS_FX_BPM_DecodeGet(DWORD chan, double startSec, double endSec, DWORD minMaxBPM, DWORD flags,
                            BPMPROGRESSPROC* proc, void* user) {
  auto ch = FindChannel(chan);
  if (!ch) return -1;
  if (!ch->decode || ch->kind == TKind::Mixer) return SetError(BASS_ERROR_DECODE), -1.0f;
  // The negated comparisons also turn away NaN.
  if (!(startSec >= 0) || !(endSec > startSec)) return SetError(BASS_ERROR_ILLPARAM), -1.0f;
  // exchange claims the channel in one step, so a second measurement is refused while one runs.
  // From here on the way out must pass the line that clears bpmRunning.
  if (ch->bpmRunning.exchange(true)) return SetError(BASS_ERROR_ALREADY), -1.0f;

  const int64_t len = ch->LengthFrames();
  auto first = static_cast<int64_t>(startSec * ch->freq);
  auto last = static_cast<int64_t>(endSec * ch->freq);
  if (len >= 0) {
    // A song shorter than the start time is measured whole.
    if (first >= len) first = 0;
    // A negative length skips this clipping; reading then ends at the requested time or when the
    // source gives no more.
    last = std::min(last, len);
  }
  ch->RequestSeek(first);

  bool cancelled = false;
  bool measurable = true;
  float bpm = 0;
  try {
    // The detector refuses rates below about 8 kHz with an exception.
    soundtouch::BPMDetect detect(ch->chans, ch->freq);
    std::vector<float> buf(static_cast<size_t>(kChunkFrames) * ch->chans);
    int64_t pos = first;
    while (pos < last) {
      // Polled once per chunk, so BASS_FX_BPM_Free takes effect after the current chunk at the
      // latest.
      if (ch->bpmCancel || ch->freed) {
        cancelled = true;
        break;
      }
      const int want = static_cast<int>(std::min<int64_t>(kChunkFrames, last - pos));
      const int got = ch->Read(buf.data(), want);
      if (got <= 0) break;
      detect.inputSamples(buf.data(), got);
      pos += got;
      if (proc) proc(chan, static_cast<float>(100.0 * (pos - first) / std::max<int64_t>(1, last - first)), user);
      // A short read is taken as the end of the source; the tempo still comes from what was read.
      if (got < want) break;
    }
    if (!cancelled) bpm = detect.getBpm();
  } catch (const std::exception&) {
    measurable = false;
  }
  ch->bpmRunning = false;

  // The source is freed on success, cancel and failed measurement alike, but not on the argument
  // errors above. The result's error code is set afterwards.
  if (flags & BASS_FX_FREESOURCE) FreeChannel(chan);
  if (cancelled) return SetError(BASS_ERROR_HANDLE), -1.0f;
  if (!measurable) return SetError(BASS_ERROR_FORMAT), -1.0f;
  if (!(bpm > 0)) return SetError(BASS_ERROR_NOTAVAIL), -1.0f;
  // The low 16 bits hold the lower limit and the high 16 bits the upper one: 0x00A00050 is
  // 80..160.
  const float lo = static_cast<float>(minMaxBPM & 0xFFFF), hi = static_cast<float>(minMaxBPM >> 16);
  // The upper limit must be at least twice the lower, or halving a value above the range could
  // drop it below.
  if ((flags & BASS_FX_BPM_MULT2) && lo > 0 && hi >= 2 * lo) bpm = FoldIntoRange(bpm, lo, hi);
  SetError(BASS_OK);
  return bpm;
}

bool BASS_FX_BPM_Free(DWORD handle) {
  auto ch = FindChannel(handle);
  if (!ch) return false;
  // Set before the channel is freed, so that a running measurement stops and reports a cancel.
  ch->bpmCancel = true;
  FreeChannel(handle);
  SetError(BASS_OK);
  return true;
}
