// The attacks of notes in a sound, to tell how far apart the stems of a set
// play a beat.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace tvp::test {

// The stems of a set that plays a note on every beat, all struck at once: a
// kick on the drum stem; a plucked bass, a chord stab and a sine lead on the
// others. Every note starts at the crest of its waveform (its attack is the
// frame where it first rises, in any key) and has died away by the next.
enum class TBeatStem { Kick, Bass, Stab, Lead };
// Mono, a note every `beat` seconds from `first` on.
std::vector<float> BeatStem(TBeatStem stem, double seconds, double first, double beat, int rate);

// The attacks of `sound` (at `rate`), at least 0.25 s apart: where each note
// that peaks above half the sound's peak first rises to half its own peak,
// out of the near-silence (2 ms below a twentieth of the peak) before it.
// Where a stretch plays a piece of an attack twice (in a join), this is the
// one that is heard whole. For notes that peak where they start.
std::vector<int64_t> Attacks(const std::vector<float>& sound, int rate);

// Of each attack in `beats`, how far the nearest one in `notes` stands from
// it, in ms: the farthest (with its sign); 0 when either has none.
double FarthestFromTheBeat(const std::vector<int64_t>& beats, const std::vector<int64_t>& notes, int rate);

}  // namespace tvp::test

namespace tvp::test {

// The onsets of a mono sound, frames: where the energy of 128 frames rises
// 6 dB above the loudest of the 12 ms before (and above -30 dB of the
// sound's loudest), at least 10 ms apart. `rises`, where given, gets each
// onset's rise over the 12 ms before, dB.
std::vector<int64_t> Onsets(const std::vector<float>& mono, int rate, std::vector<double>* rises = nullptr);

// An in-place radix-2 FFT of a power-of-two length.
void Fft(std::vector<std::complex<double>>& a);

// The onsets of a mono sound as a listener hears them, also where a note
// starts on the decay of another (a hat on a kick's tail, a chord over a
// held one): where the log spectrum (1024-frame windows every 64 frames)
// rises more than anywhere within 10 ms, clearly above its rise over the
// 50 ms around, at least 20 ms after the last. The frame given is the centre
// of the window where the rise peaks; `strengths`, where given, gets each
// onset's rise relative to the sound's largest.
std::vector<int64_t> FluxOnsets(const std::vector<float>& mono, int rate, std::vector<double>* strengths = nullptr);

// The onsets of a stretched sound against those of a true tempo change (the
// same song played at the new tempo): each reference onset takes the nearest
// onset heard within 30 ms; the spread of their timing, and the onsets heard
// that stand for none (a doubled attack).
struct TOnsetFigures {
  int reference = 0, within = 0, extra = 0;
  double sdMs = 0;
  // Per reference onset, how far the onset heard for it stands, ms (NaN: none within 30 ms).
  std::vector<double> errorsMs;
};
TOnsetFigures CompareOnsets(const std::vector<int64_t>& reference, const std::vector<int64_t>& heard, int rate);

// How far the note that begins at frame `at` of `reference` stands in
// `heard`, ms (later: positive): the shift within 30 ms that best lines up
// their envelopes (the largest magnitude in the 16 ms up to each quarter ms,
// a period of a low bass note) from 30 ms before the note to 60 ms after it.
// It follows a note that begins over the tail of the one before, where an
// onset detector finds a held bass's beating and a level crossing the tail.
double NoteShift(const std::vector<float>& reference, const std::vector<float>& heard, int64_t at, int rate);

// A drum groove (kick, snare, hi-hat on the General MIDI drum channel) of
// `bars` bars of 4/4, a beat every `usPerQuarter` us; or, with `program`
// >= 0, a chord of that program on every half note (piano, a pad).
std::vector<uint8_t> GrooveSong(uint32_t usPerQuarter, int bars, int program = -1);

// A General MIDI kit as a drummer plays it, `bars` bars of 4/4: closed hats
// on every sixteenth with accents, a syncopated kick, snares on 2 and 4 with
// ghost notes between, an open hat before each bar's end and a crash on every
// fourth bar, so that most hits fall on the decay of others.
std::vector<uint8_t> KitSong(uint32_t usPerQuarter, int bars);
// A finger bass (General MIDI program 33) on the kicks of KitSong, `shift`
// keys from E2 and A2 (a bar each): a note of two sixteenths on each kick,
// so that the third of each bar begins just after the second ends, over its
// release. `KitBassNotes` gives their ticks (480 to a quarter).
std::vector<uint8_t> KitBassSong(uint32_t usPerQuarter, int bars, int shift = 0);
std::vector<uint32_t> KitBassNotes(int bars);
// A piano (General MIDI program 0): a chord on every half note under a
// melody of eighths and sixteenths.
std::vector<uint8_t> PianoSong(uint32_t usPerQuarter, int bars);

// A mono mix of interleaved stereo.
std::vector<float> MonoOf(const std::vector<float>& stereo);

}  // namespace tvp::test
