// The note rewrite of live transposition over plain numbers: how a track is
// classified by its first bank select and program, how intelligent
// transposition folds the interval per track, and where one note lands.
#pragma once

#include <cstdint>

namespace tvp::playback {

enum class TTransposeClass {
  Normal,       // moves by the (folded) interval
  Bass,         // kept out of the lowest register
  Split,        // split-keyboard voices stay within their octave
  OctaveBound,  // drum-like voices: within their octave, the top notes stay
};

// The class of a track by its first bank select (msb, lsb; -1 none) and
// program (-1 none).
TTransposeClass ClassifyTransposeTrack(int msb, int lsb, int program);

// Voices whose name contains "Mega" but are no Mega voices.
bool IsMegaNameException(int msb, int lsb, int program);

// The fold limit of intelligent transposition for a track: the pattern of
// mode 1..4 (any other mode counts as 1); tracks past the pattern's 32 entries
// continue it.
int TransposeLimit(int mode, int trackIndex);

// The interval a normal track moves by under intelligent transposition: one
// octave the other way when t passes the limit, unless that passes it on the
// other side.
int FoldTransposeInterval(int t, int limit);

// The note number sent for the note read as `original` (`current` is what is
// sent now). For normal tracks t is the folded interval. Every result is a
// valid note number 0..127.
uint8_t TransposedNote(TTransposeClass cls, bool megaVoice, bool intelligent, int original, int t,
                       uint8_t current);

}  // namespace tvp::playback
