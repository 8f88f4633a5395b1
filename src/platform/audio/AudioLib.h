// The audio library: output devices, decode streams from files (libsndfile),
// tempo and pitch streams (AudioStretch.h), mixer streams, DSP callbacks, BPM
// detection and per-thread error codes, under the names the program calls.
//
// Device 0 is "no sound": it takes the playing channels' sound in real time
// on a thread of its own and discards it, so positions advance on a machine
// without a sound card. Devices 1.. are the system's outputs: while a JACK
// server runs its clients' inputs through libjack ("system (JACK)" is the sound
// card), and the other sound systems' outputs through PortAudio, named with
// their system ("default (ALSA)"); device 1 is "Default", the sound card of a
// running JACK server or else the system's default output.
//
// Handles are 32-bit numbers that are never reused: a stale handle gives
// BASS_ERROR_HANDLE instead of reaching another stream. Every call sets the
// calling thread's error code (BASS_OK on success).
//
// Playback: every channel that plays on the output has a playback buffer of
// BASS_CONFIG_BUFFER ms, which the library's render thread keeps filled; the
// device only copies out of it. So a decode channel in a playing mixer stands
// the buffer length (and the device's latency) ahead of what is heard, while
// the position of a playing channel itself is that of its sound being heard.
// A stop fades the sound out over a few ms where it is heard and sets the
// channel back there; a seek of a playing channel drops its buffered sound.
//
// Threads: tempo processing, mixing and DSP callbacks run on the thread that
// pulls the data (the render thread, or the caller of BASS_ChannelGetData for
// decode channels). The render thread takes the files' sound from the
// library's reader thread, which reads and decodes it ahead; a caller of
// BASS_ChannelGetData decodes it itself. Removing a DSP or freeing a stream
// waits until a callback or render that is running has returned, so a DSP
// callback or stream procedure must not remove or free its own channel, nor
// start or stop a channel on the output.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <functional>
#include <string>

using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;
using HDSP = DWORD;

// ---- Error codes ----
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_BUFLOST = 4;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_FORMAT = 6;
constexpr int BASS_ERROR_POSITION = 7;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_NOCD = 12;
constexpr int BASS_ERROR_CDTRACK = 13;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_NOPAUSE = 16;
constexpr int BASS_ERROR_NOTAUDIO = 17;
constexpr int BASS_ERROR_NOCHAN = 18;
constexpr int BASS_ERROR_ILLTYPE = 19;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_NO3D = 21;
constexpr int BASS_ERROR_NOEAX = 22;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_NOPLAY = 24;
constexpr int BASS_ERROR_FREQ = 25;
constexpr int BASS_ERROR_NOTFILE = 27;
constexpr int BASS_ERROR_NOHW = 29;
constexpr int BASS_ERROR_EMPTY = 31;
constexpr int BASS_ERROR_NONET = 32;
constexpr int BASS_ERROR_CREATE = 33;
constexpr int BASS_ERROR_NOFX = 34;
constexpr int BASS_ERROR_PLAYING = 35;
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_DECODE = 38;
constexpr int BASS_ERROR_DX = 39;
constexpr int BASS_ERROR_TIMEOUT = 40;
constexpr int BASS_ERROR_FILEFORM = 41;
constexpr int BASS_ERROR_SPEAKER = 42;
constexpr int BASS_ERROR_VERSION = 43;
constexpr int BASS_ERROR_CODEC = 44;
constexpr int BASS_ERROR_ENDED = 45;
constexpr int BASS_ERROR_BUSY = 46;
constexpr int BASS_ERROR_UNKNOWN = -1;

// ---- Configuration options (BASS_SetConfig / BASS_GetConfig) ----
constexpr DWORD BASS_CONFIG_BUFFER = 0;         // playback buffer length in ms (10..5000), at once
// Kept as the program sets it; the render thread tops the buffers up every
// few ms whatever it says, so a buffer holds nearly its whole length.
constexpr DWORD BASS_CONFIG_UPDATEPERIOD = 1;   // update period in ms (5..100)
constexpr DWORD BASS_CONFIG_FLOATDSP = 9;       // DSP callbacks always get 32-bit float samples
constexpr DWORD BASS_CONFIG_DEV_DEFAULT = 36;   // follow the system's default device (kept, no effect)

// ---- Stream and channel flags ----
constexpr DWORD BASS_SAMPLE_FLOAT = 0x100;       // 32-bit float samples
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000;   // an MP3's exact length from a scan of all its frames
constexpr DWORD BASS_STREAM_DECODE = 0x200000;   // pulled with BASS_ChannelGetData, not played
constexpr DWORD BASS_UNICODE = 0x80000000;       // the file name is UTF-16 (char16_t), else UTF-8

// ---- Device flags ----
constexpr DWORD BASS_DEVICE_ENABLED = 1;
constexpr DWORD BASS_DEVICE_DEFAULT = 2;
constexpr DWORD BASS_DEVICE_INIT = 4;

// ---- Positions, states, attributes, data ----
constexpr DWORD BASS_POS_BYTE = 0;
constexpr DWORD BASS_POS_DECODE = 0x10000000;  // with BASS_POS_BYTE: where a playing channel is rendered, not heard
                                               // (a mixer: as far as it has taken its sources)
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;
constexpr DWORD BASS_ACTIVE_PAUSED_DEVICE = 4;  // the output's device went away
constexpr DWORD BASS_ATTRIB_VOL = 2;             // 0..1 (and above)
constexpr DWORD BASS_ATTRIB_PAN = 3;             // -1 left .. +1 right
constexpr DWORD BASS_ATTRIB_TEMPO = 0x10000;     // tempo change in percent (-95..5000)
constexpr DWORD BASS_ATTRIB_TEMPO_PITCH = 0x10001;  // pitch change in semitones (-60..60)
constexpr DWORD BASS_DATA_FLOAT = 0x40000000;    // BASS_ChannelGetData length flag: float samples
constexpr DWORD BASS_STREAMPROC_END = 0x80000000;  // a stream procedure's "this was the last data"

// ---- Tempo extension and mixer flags ----
constexpr DWORD BASS_FX_FREESOURCE = 0x10000;    // free the source channel with the stream
constexpr DWORD BASS_FX_BPM_BKGRND = 1;          // detection may be cancelled from another thread
constexpr DWORD BASS_FX_BPM_MULT2 = 2;           // fold results into the BPM range by halving/doubling
constexpr DWORD BASS_MIXER_DOWNMIX = 0x400000;   // mix a source's channels down to the mixer's

// ---- Records ----
struct BASS_DEVICEINFO {
  const char* name;    // valid for the rest of the process
  const char* driver;
  DWORD flags;
};

struct BASS_INFO {
  DWORD flags;
  DWORD minbuf;     // smallest useful buffer in ms
  DWORD latency;    // output delay in ms, or (DWORD)-1 when unknown
  DWORD initflags;
  DWORD speakers;
  DWORD freq;       // the device's output rate
  DWORD minrate;
  DWORD maxrate;
};

struct BASS_CHANNELINFO {
  DWORD freq;
  DWORD chans;
  DWORD flags;
  DWORD ctype;       // BASS_CTYPE_*
  DWORD origres;     // bits of the source format (0 when unknown)
  const char* filename;  // UTF-8, valid while the channel exists; nullptr when not a file
};

constexpr DWORD BASS_CTYPE_STREAM = 0x10000;
constexpr DWORD BASS_CTYPE_STREAM_WAV = 0x40000;
constexpr DWORD BASS_CTYPE_STREAM_MP3 = 0x10005;
constexpr DWORD BASS_CTYPE_STREAM_TEMPO = 0x1f200;
constexpr DWORD BASS_CTYPE_STREAM_MIXER = 0x10800;
constexpr DWORD BASS_CTYPE_STREAM_MIDI = 0x10d00;

// ---- Callbacks ----
// A DSP: processes `length` bytes of the channel's samples in place.
using DSPPROC = void(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
// A stream procedure: writes up to `length` bytes and returns how many; OR-ing
// BASS_STREAMPROC_END into the result ends the stream after them.
using STREAMPROC = DWORD(HSTREAM handle, void* buffer, DWORD length, void* user);
// Progress of a BPM detection in percent.
using BPMPROGRESSPROC = void(DWORD chan, float percent, void* user);
// A stream without data (BASS_StreamCreate with it, or with nullptr).
inline STREAMPROC* const STREAMPROC_DUMMY = nullptr;

// ---- Errors ----
// Code of the last call of the calling thread.
int BASS_ErrorGetCode();

namespace tvp::audio {
// What is wrong with the file of the calling thread's last BASS_StreamCreateFile,
// where its error code does not tell: None when it opened, or when the call
// failed before the file was read.
enum class TFileFault {
  None,
  CannotOpen,     // the system refuses to open it
  Empty,          // 0 bytes
  NotAudio,       // neither MP3 nor a sound file of a known kind
  DamagedHeader,  // a WAV (or kin) whose header cannot be read
  DamagedSamples, // a float WAV whose samples are mostly no sound's (not numbers, far beyond full scale)
  Encoding,       // a sound file of an encoding the decoders cannot read
  Format,         // a rate or channel count the library cannot play
};
TFileFault LastFileFault();
}  // namespace tvp::audio

// ---- Devices and configuration ----
// Information on device `device` (0 = no sound, 1.. = outputs). Asking for
// device 1 while no device is initialised, or while the one in use has gone
// away, reads the system's list afresh. The
// device in use loses BASS_DEVICE_ENABLED when it goes away (a sound server
// that ended); its channels are then BASS_ACTIVE_PAUSED_DEVICE and none starts
// (BASS_ERROR_DEVICE) until the library is set up again or the output opens
// again on the device (tvp::audio::ReopenLostOutput).
bool BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
// Opens device `device` (-1 = the default output) at `freq` Hz.
bool BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
// Stops the output and frees every stream.
bool BASS_Free();
bool BASS_GetInfo(BASS_INFO* info);
// 1 while the initialised device plays, 2 once it has gone away, 0 when no
// device is initialised.
DWORD BASS_IsStarted();
bool BASS_SetConfig(DWORD option, DWORD value);
// The option's value, or (DWORD)-1 with an error.
DWORD BASS_GetConfig(DWORD option);

// ---- Streams ----
// A stream at `freq` Hz that takes its samples from `proc` (nullptr: no data).
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
// A stream from an MP3 or WAV file (`mem` must be false; `offset` and
// `length` 0). 16-bit samples unless BASS_SAMPLE_FLOAT. Decoded samples
// that are not numbers are silence, and none goes beyond 24 dB above full
// scale, so that a damaged stretch of a file never reaches the mix as such. An MP3 plays whole
// (joined files, tags around the audio), without the encoder delay and
// padding that its LAME tag names; its length is exact with
// BASS_STREAM_PRESCAN and else the decoder's estimate.
HSTREAM BASS_StreamCreateFile(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags);
bool BASS_StreamFree(HSTREAM handle);

// ---- Channels ----
bool BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
// Length and positions in bytes of the channel's own sample format; (QWORD)-1 on error.
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
bool BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
// Negative on error.
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
bool BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
bool BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
// Starts a non-decode channel on the device (restart: from its beginning);
// BASS_ERROR_NOCHAN when 64 channels play.
bool BASS_ChannelPlay(DWORD handle, bool restart);
bool BASS_ChannelStop(DWORD handle);
// BASS_ACTIVE_*: a playing or decodable channel is PLAYING; a mixer whose
// sources have all ended (or that has none) is STALLED; an ended or stopped
// channel is STOPPED. A channel on the output counts as ended only once the
// sound it buffered has been heard.
DWORD BASS_ChannelIsActive(DWORD handle);
// Pulls up to `length` bytes from a decode channel (BASS_DATA_FLOAT in
// `length` asks for float samples); the bytes written, or (DWORD)-1.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
// Higher priorities run first; equal priorities in the order they were set.
HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
bool BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);

// ---- Tempo extension ----
// A tempo and pitch stream over decode channel `chan` (which it then owns).
HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags);
// Playback speed relative to normal; 0 on error.
float BASS_FX_TempoGetRateRatio(DWORD chan);
// Detects the tempo of decode channel `chan` between the two times (the whole
// file when it is shorter than `startSec`); the BPM, or -1 on error.
// `minMaxBPM` holds the lowest BPM in its low and the highest in its high word.
float BASS_FX_BPM_DecodeGet(DWORD chan, double startSec, double endSec, DWORD minMaxBPM, DWORD flags,
                            BPMPROGRESSPROC* proc, void* user);
// Cancels a detection that runs on `handle` and frees the channel.
bool BASS_FX_BPM_Free(DWORD handle);

// ---- Mixer ----
HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags);
// Adds decode channel `chan` to the mixer; a channel can be in one mixer only
// (BASS_ERROR_ALREADY otherwise, also for the same mixer). The tempo streams
// of one rate in a mixer play as one piece: in step at every tempo and pitch,
// at the tempo set last on any of them, each at its own pitch.
bool BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD chan, DWORD flags);

// ---- Our own ----
namespace tvp::audio {
// Why the sound of a channel on the output has gaps.
enum class TLagCause {
  CannotKeepUp,   // rendering it takes longer than its sound plays
  HeldUp,         // it costs less, but the render thread was held up
  ReadTooSlowly,  // a file of it could not be read in time: silence stands for it
};
struct TLag {
  DWORD channel = 0;  // the channel on the output
  TLagCause cause = TLagCause::CannotKeepUp;
  std::string file;   // ReadTooSlowly: the file that was read too slowly
  bool realtime = false;  // whether the render thread runs at real-time priority
};
// Tells `handler` of a channel on the output whose sound has gaps, with their
// cause: once for each cause while it plays (a channel that cannot keep up
// once each time it falls behind). The render thread only notes the gaps; the
// handler runs on a thread of normal priority of its own, never while the
// library holds a lock of its render, and may take its time. nullptr tells
// no one.
void SetLagHandler(std::function<void(const TLag& lag)> handler);
// Sets the byte positions of `count` channels as BASS_ChannelSetPosition does,
// as one: no render of their mixers or tempo streams falls between the seeks,
// so the stems of a playing set move in one render and stay in step. Waits
// for a render of them that runs. A handle or position that fails moves none
// (its error code is set).
bool SetPositions(const DWORD* handles, const QWORD* positions, int count);

// The render thread of an output asks for real-time scheduling (SCHED_FIFO,
// below the sound servers' own threads and the threads that take its sound to
// the device, which ask for it too) where the system grants it, and renders
// at normal priority where it is refused; the first refusal of the program's
// run is noted in the sound libraries' log. It renders in bounded steps, and
// where its channels cost more than real time together it rests between
// them, so that it never holds a core.
// Whether the render thread of the output initialised last got real-time
// priority.
bool RenderThreadRealtime();
// Frames that the outputs asked for and did not get while a channel played
// (its render had fallen behind), counted since the program started.
uint64_t MissedOutputFrames();
// For tests: the call with which the render thread (and the library's other
// threads) ask for their scheduling, pthread_setschedparam by default (nullptr
// sets that one again); it returns 0 or an error number. A refusal by the new
// call is noted in the log again.
using TSchedulingRequest = int (*)(pthread_t thread, int policy, const sched_param* param);
void SetSchedulingRequestForTests(TSchedulingRequest request);
// For tests: called before every read of an audio file's samples (nullptr:
// none), so that a test can make a read as slow as a stalling disk.
void SetFileReadHookForTests(void (*hook)());
}  // namespace tvp::audio
