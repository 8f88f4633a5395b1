// The software synthesizer's filter rules.
#include "playback/TVP_MidiPlayerSynth.h"

#include <algorithm>

DWORD SynthTempo(DWORD usPerQuarter, int tempoTag) {
  if (usPerQuarter == 0) return 0;
  float bpm = static_cast<float>(tempoTag) + 60000000.0f / static_cast<float>(usPerQuarter);
  if (!(bpm >= kSynthMinBpm)) bpm = kSynthMinBpm;
  // At least 1: a tempo of 0 would stand for the default tempo.
  return std::max<DWORD>(1, static_cast<DWORD>(60000000.0f / bpm));
}

const TMyTrack* SynthEventTrack(int fileFormat, const std::vector<TMyTrack>& tracks, int track, DWORD chan) {
  const int64_t index = fileFormat == 0 ? static_cast<int64_t>(chan) + 1 : track;
  if (index < 0 || index >= static_cast<int64_t>(tracks.size())) return nullptr;
  return &tracks[static_cast<size_t>(index)];
}
