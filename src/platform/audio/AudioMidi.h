// The audio library's software synthesizer: sound fonts, MIDI streams that
// render through FluidSynth, events into them and an event filter.
//
// A MIDI file stream reads the file itself and schedules its events against
// the rendered output: positions and lengths are bytes of that output, and a
// tempo event takes effect from the event on. The filter sees every event that
// would reach the synthesizer (notes, controllers, programs, pitch, system
// resets, other system-exclusive messages, tempo) with its track and tick, and
// may change the parameter or drop the event. A seek replays the file's events
// before the new position without their notes (the filter sees them with the
// seeking flag), so the controllers and programs in effect there are restored
// and nothing that sounded before keeps sounding.
//
// A live stream (BASS_MIDI_StreamCreate) has no events of its own and never
// ends; it plays what BASS_MIDI_StreamEvent sends it.
//
// Events sent with BASS_MIDI_StreamEvent are queued and applied by the next
// render, after a seek that was asked for before them; the caller never waits
// for the mixing thread. A tempo event sent to a file stream sets the tempo
// from the present position on; sent with the parameter MIDI_TEMPO_FILE it
// plays the file's own tempo in force there once more, through the filter, so
// that a filter that changed its rule is heard at once and not only at the
// file's next tempo event. Before the file's first tempo event its tempo is
// 500,000 microseconds per quarter note; in a file without a tempo event at
// tick 0 a seek passes that start tempo through the filter as one. The filter runs on the thread that renders the stream,
// with the stream's lock held: it must not free its stream or change its filter.
// Once BASS_ChannelStop, BASS_StreamFree or BASS_MIDI_StreamSetFilter has
// returned, the old filter is not called again.
#pragma once

#include "platform/audio/AudioLib.h"

using HSOUNDFONT = DWORD;

// ---- Events (BASS_MIDI_StreamEvent and the filter's records) ----
// Parameters are 0..127 unless said otherwise.
constexpr DWORD MIDI_EVENT_NOTE = 1;            // key in the low byte, velocity in the next (0 = release)
constexpr DWORD MIDI_EVENT_PROGRAM = 2;
constexpr DWORD MIDI_EVENT_CHANPRES = 3;
constexpr DWORD MIDI_EVENT_PITCH = 4;           // 0..16383, 8192 = centre
constexpr DWORD MIDI_EVENT_KEYPRES = 5;         // key in the low byte, pressure in the next
constexpr DWORD MIDI_EVENT_BANK = 10;           // bank select MSB
constexpr DWORD MIDI_EVENT_MODULATION = 11;
constexpr DWORD MIDI_EVENT_VOLUME = 12;
constexpr DWORD MIDI_EVENT_PAN = 13;
constexpr DWORD MIDI_EVENT_EXPRESSION = 14;
constexpr DWORD MIDI_EVENT_SUSTAIN = 15;
constexpr DWORD MIDI_EVENT_SOUNDOFF = 16;       // all sound off (parameter unused)
constexpr DWORD MIDI_EVENT_RESET = 17;          // reset all controllers (parameter unused)
constexpr DWORD MIDI_EVENT_NOTESOFF = 18;       // all notes off (parameter unused)
constexpr DWORD MIDI_EVENT_REVERB = 23;         // reverb send
constexpr DWORD MIDI_EVENT_CHORUS = 24;         // chorus send
constexpr DWORD MIDI_EVENT_REVERB_MACRO = 30;   // low byte: 0 room 1 .. 3 hall 1, 4 hall 2, 5 plate, 6/7 delays
constexpr DWORD MIDI_EVENT_REVERB_LEVEL = 36;   // 0..127 (more counts as 127)
constexpr DWORD MIDI_EVENT_SYSTEM = 61;         // system reset; the parameter is a MIDI_SYSTEM_* mode
constexpr DWORD MIDI_EVENT_TEMPO = 62;          // microseconds per quarter note (file streams); see below
constexpr DWORD MIDI_EVENT_CONTROL = 64;        // any other controller: number in the low byte, value in the next
constexpr DWORD MIDI_EVENT_BANK_LSB = 70;       // bank select LSB
constexpr DWORD MIDI_EVENT_VIBRATO_RATE = 80;   // 64 = the sound font's rate
constexpr DWORD MIDI_EVENT_TRANSPOSE = 0x10001; // semitones + 100 (100 = none); drum channels stay
constexpr DWORD MIDI_EVENT_SYSTEMEX = 0x10002;  // a system-exclusive message of the file; parameter: its bytes

// The parameter of a tempo event that replays the file's own tempo.
constexpr DWORD MIDI_TEMPO_FILE = 0;

constexpr DWORD MIDI_SYSTEM_DEFAULT = 0;
constexpr DWORD MIDI_SYSTEM_GM1 = 1;
constexpr DWORD MIDI_SYSTEM_GM2 = 2;
constexpr DWORD MIDI_SYSTEM_XG = 3;
constexpr DWORD MIDI_SYSTEM_GS = 4;

// ---- Records ----
struct BASS_MIDI_FONT {
  HSOUNDFONT font;
  int preset;  // -1: all presets of the font
  int bank;    // added to the font's bank numbers
};

// One event as the filter sees it.
struct BASS_MIDI_EVENT {
  DWORD event;  // MIDI_EVENT_*
  DWORD param;
  DWORD chan;   // 0..15
  DWORD tick;   // in the file's ticks
  DWORD pos;    // byte position in the stream's output
};

// The event filter: `track` is the file's track chunk (0-based); true keeps the
// event (with the parameter as the filter left it), false drops it.
using MIDIFILTERPROC = bool(HSTREAM handle, int track, BASS_MIDI_EVENT* event, bool seeking, void* user);

// ---- Sound fonts ----
// Loads a sound font file (UTF-16 name with BASS_UNICODE); 0 on failure
// (BASS_ERROR_FILEOPEN: cannot be read, BASS_ERROR_FILEFORM: not a sound font).
HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags);
// Sets the fonts of a stream; `handle` 0 sets the default fonts that new
// streams get. The first font of the list takes precedence. A stream's
// rendering waits while its new fonts load.
bool BASS_MIDI_StreamSetFonts(HSTREAM handle, const BASS_MIDI_FONT* fonts, DWORD count);

// ---- Streams ----
// A live stream of `channels` MIDI channels (1..64) at `freq` Hz (0 or 1: the
// output's rate). Flags: BASS_SAMPLE_FLOAT, BASS_STREAM_DECODE.
HSTREAM BASS_MIDI_StreamCreate(DWORD channels, DWORD flags, DWORD freq);
// A stream of a Standard MIDI File (`mem` false, `offset` and `length` 0).
// Flags: BASS_UNICODE, BASS_SAMPLE_FLOAT, BASS_STREAM_DECODE. Fails with
// BASS_ERROR_FILEOPEN or BASS_ERROR_FILEFORM.
HSTREAM BASS_MIDI_StreamCreateFile(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                                   DWORD freq);
// Sets (or with nullptr removes) the stream's event filter; with `seeking` the
// filter also sees the events that a seek replays.
bool BASS_MIDI_StreamSetFilter(HSTREAM handle, bool seeking, MIDIFILTERPROC* proc, void* user);
// Sends one event to channel `chan` of the stream.
bool BASS_MIDI_StreamEvent(HSTREAM handle, DWORD chan, DWORD event, DWORD param);
// What channel `chan` of the stream is set to now, with the events sent so far
// taken into account, as the parameter of the event that sets it: a
// controller, program, pitch, reverb macro or level, vibrato rate or
// transposition; (DWORD)-1 with BASS_ERROR_ILLPARAM for other events.
DWORD BASS_MIDI_StreamGetEvent(HSTREAM handle, DWORD chan, DWORD event);
