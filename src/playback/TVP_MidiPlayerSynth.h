// The MIDI player's software synthesizer: the rules its event filter applies to
// the song stream, as plain functions.
#pragma once

#include <cstdint>
#include <vector>

#include "model/TVP_Data.h"
#include "platform/audio/AudioMidi.h"

// The slowest tempo the filter lets a song play at, in BPM.
constexpr float kSynthMinBpm = 25.0f;

// The tempo event parameter (microseconds per quarter) under the live offset
// `tempoTag` in BPM: 60,000,000 / (tempoTag + 60,000,000 / usPerQuarter),
// truncated, in single precision. A parameter of 0 stays 0; the shifted tempo
// never drops below kSynthMinBpm, and the result is never 0.
DWORD SynthTempo(DWORD usPerQuarter, int tempoTag);

// The song track an event of the synthesizer's stream belongs to: the track of
// its channel in a format-0 song, else the track of its chunk; nullptr for a
// chunk the song model did not keep.
const TMyTrack* SynthEventTrack(int fileFormat, const std::vector<TMyTrack>& tracks, int track, DWORD chan);

// The event filter of a song's synthesizer stream. It runs on the mixing thread
// and only compares numbers and writes single fields: notes of muted tracks do
// not start (their releases pass), bank selects are dropped, tempo events take
// the live offset, only the stream's first system reset passes, and the first
// reset or system-exclusive message arms the effects timer. The song and the
// player are those of MainForm and MidiPlayer; `user` is not used.
bool SoftSynthEventFilter(HSTREAM handle, int track, BASS_MIDI_EVENT* event, bool seeking, void* user);
