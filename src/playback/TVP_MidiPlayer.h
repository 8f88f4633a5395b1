// The MIDI engine: a never-shown window that owns the MIDI outputs and the
// player thread. The thread runs one player tick about every millisecond: it
// reads the stopwatch and sends every event whose time has come to the routes
// its track is routed to.
//
// Threads: the player thread runs PlayMidiData only. It reads the song and the
// routes and writes single fields (cursors, patch numbers, volumes, meters,
// the position); everything else runs on the user-interface thread, which
// changes the song's shape and the routes only while no tick runs (Stop and
// WaitForTickEnd). Work for the user interface goes there as queued calls.
// With the software synthesizer the song's stream renders on the audio
// library's mixing thread, whose event filter reads the mute marks and the
// tempo offset and writes only SoundCanvasResetted and the effects timer's
// tag; the stream is stopped whenever the player stops.
#pragma once

#include <QByteArray>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "model/TVP_Data.h"
#include "platform/audio/AudioMidi.h"
#include "platform/ui/TTimer.h"
#include "playback/TVP_MultiMidiRouting.h"

class TMainForm;

enum TMidiPlayerState { stStopped, stPlaying };

// The player's clock and pauses. Tests put a clock of their own in place so
// that they drive ticks and see the pauses without waiting.
class TPlayerClock {
 public:
  virtual ~TPlayerClock() = default;
  // Monotonic time in microseconds.
  virtual int64_t NowUs() = 0;
  // The pauses of Stop, the quick start and the end of a song.
  virtual void Sleep(int ms) = 0;
  // The worker's pause between ticks: until the next whole millisecond of a
  // stopwatch started at originUs.
  virtual void WaitForNextTick(int64_t originUs) = 0;
};
// The steady clock with real sleeps.
std::shared_ptr<TPlayerClock> SystemPlayerClock();
// Gives the calling thread the player thread's scheduling: the smallest timer
// slack and real-time priority where the system grants it.
void UsePlayerThreadScheduling();

struct TMidiPlayerOptions {
  std::shared_ptr<TPlayerClock> Clock;  // null: SystemPlayerClock()
  bool StartThread = true;              // false: the caller runs PlayMidiData itself
};

// The worker thread and its handshake.
class TMidiPlayerThread {
 public:
  // 99 parked (ticks are skipped), 0 a tick is due, 1 a tick runs.
  std::atomic<int> Tag{99};
  std::atomic<bool> WorkingFlag{false};  // true while the thread's loop runs
};

// One velocity meter: what it shows, the notes sounding, the highest velocity
// since they last all ended.
struct TMeterEntry {
  TShared<uint8_t> Level;
  TShared<int32_t> NotesOn;
  TShared<uint8_t> Peak;
};

class TMidiPlayer : public QWidget {
 public:
  using TDeviceList = TMidiDevice;

  // Creates the window on the song of MainForm and starts the thread parked.
  explicit TMidiPlayer(QWidget* owner, TMidiPlayerOptions options = {});
  ~TMidiPlayer() override;

  void FormCreate();
  // Stops a playing song, ends the thread (waiting for a running tick) and
  // closes the routes' ports. Runs once; the destructor calls it too.
  void FormDestroy();

  // The MIDI set-up: enumerate the ports, bind the stored routes by name, open
  // them, start the stopwatch (TVP_MultiMidiRouting.cpp).
  void SetupTimerTimer();
  // The output list afresh: the synthesizer first while it works, then the
  // system's ports; the open routes stay as they are. The number of ports.
  int ReadOutputDevices();
  // Routes whose ports went away with their sound server open again on their
  // ports, under the same names, where the server runs again and lists them;
  // the song stays loaded where it stood. Not while a song plays.
  void TakeUpLostRoutes();

  // Sends to route MidiOutIndex (0-based); raises tvp::midi::EMidiOutputError
  // when the port refuses. A software-synthesizer route gets nothing.
  void SendMidiData(int MidiOutIndex, uint8_t Command, uint8_t Data1, uint8_t Data2);
  // F0 followed by SysData, for Command F0 and F7 alike.
  void SendSysex(int MidiOutIndex, uint8_t Command, const QByteArray& SysData);

  // One tick; the thread calls it (tests may call it themselves).
  void PlayMidiData();

  // ---- Starting, stopping and positioning (TVP_MidiPlayerTransport.cpp) ----
  void Play();
  // Stops a playing song and silences its channels; on a stopped song rewinds.
  // A port that refuses raises after every route was silenced; one that went
  // away with its server does not.
  void Stop();
  void PlayToFirstNote();
  void MoveToPosition(int NewPosition);

  // ---- The software synthesizer (TVP_MidiPlayerSynth.cpp) ----
  // Loads the sound font "basssynth.dll" of the program folder and starts a
  // live stream with it; SoundCanvas tells whether that worked, and
  // MidiOutputError holds the texts of what failed, one per line.
  void SetupMidiFont();
  // The synthesizer's entry of the MIDI output list ("QZ-Synth"), appended at
  // MidiOutputDevListElm.
  void AddSoftSynthDevice();
  // The song's synthesizer stream of a MIDI file, made ready to play: length,
  // volume, channel set-up, the event filter and the effects timer armed.
  // Flags are added to the stream's (tests render with BASS_STREAM_DECODE).
  // A stream that cannot be made leaves SoundCanvasInUse false.
  void OpenSoundCanvasStream(const QString& FileName, DWORD Flags = 0);
  // Why the last OpenSoundCanvasStream made no stream, for the performer.
  QString SoundCanvasFailureText(bool german) const;
  // Frees the song's stream; the song no longer plays through the synthesizer.
  void FreeSoundCanvasStream();
  // Stops and frees the song's stream and the set-up's live stream before the
  // audio library is freed; SoundCanvas is false until SetupMidiFont runs again.
  void ReleaseSynthesizer();
  // After the library was set up again: the loaded song's stream anew when
  // route 1 is the synthesizer, at the player's position, with its
  // transposition.
  void ReopenSoundCanvasStream();
  // One event to the song's stream; a failure stores the library's error code
  // in SoundCanvasErrorCode.
  void SoundCanvasEvent(DWORD Chan, DWORD Event, DWORD Param);
  // The vibrato set-up (event 80, 36) on all 16 channels.
  void SoundCanvasVibrato();
  // The synthesizer's own transposition of all 16 channels, in semitones.
  void SoundCanvasTranspose(int Semitones);
  // The stream's state (BASS_ACTIVE_*); while it plays, TimePosition becomes
  // its position in whole ms plus SoundCanvasOffset (the display follows the
  // stream this way).
  DWORD ReadSoundCanvasPosition();
  // Sets the song's stream to a position of the song (SoundCanvasOffset 0).
  void SeekSoundCanvas(int Position);
  // The song was re-timed for a new tempo offset: the stream takes the new
  // tempo at once, and its time keeps matching the song's from the position
  // that moved from OldPosition to NewPosition.
  void SoundCanvasTempoChanged(int OldPosition, int NewPosition);

  // Rewrites the note numbers of the melodic tracks for TransposeNew from the
  // numbers read from the file (TVP_LiveTranspose.cpp).
  void Transpose();

  // ---- Patch names and meters (TVP_PatchNames.cpp) ----
  void PatchNameUpdateTimerTimer();
  void UpdateRMS();

  // ---- Failure reports (TVP_MidiPlayerReports.cpp) ----
  // The first route that a track of the song is routed to and whose port went
  // away with its server; -1 when there is none.
  int LostRoute() const;
  // Tells the performer that route `route` went away: the song was stopped,
  // or nothing can be played.
  void ShowRouteLost(int route, bool stopped) const;
  // Route `route` refused a system-exclusive message of `bytes` bytes of
  // track `track` with `error`. The first refusal of a song is shown, on the
  // user-interface thread; any thread may report.
  void ReportSysexRefused(int track, int route, int error, int bytes);
  // A refusal of the song was reported; opening a song clears it.
  std::atomic<bool> SysexRefusalReported{false};

  // Returns once no tick is running (at once on the player thread).
  void WaitForTickEnd();
  // The stopwatch in ms, and its start on the clock in µs.
  int64_t StopWatchMs() const;
  int64_t StopWatchOriginUs() const { return stopWatchOrigin_.load(); }

  // ---- Fields, as playback uses them ----
  TShared<int32_t> PrevMidiTimePosition;
  TShared<int32_t> DebugData1{-1};  // track of the last failed send
  TShared<int32_t> DebugData2{-1};  // route of the last failed send
  // Program of the last program change sent per track, -1 when none is pending
  // for the patch-name display; one per track 0..NumberOfSourceTracks.
  std::vector<TShared<int8_t>> LastPatch;
  TMidiPlayerThread MidiPlayerThread;
  TShared<int32_t> MiliSecsSinceStart;
  int32_t PostRollTime = 100;
  std::array<TMeterEntry, kMaxSourceTracks + 1> RMSValue;
  std::atomic<int> SongLength{0};
  bool SoundCanvas = false;                 // the software synthesizer works
  std::atomic<bool> SoundCanvasInUse{false};  // the song plays through it; its stream gives the position
  HSTREAM MidiFontStream = 0;                 // the set-up's live stream; its playing proves the synthesizer
  HSOUNDFONT MidiSoundFont = 0;
  std::atomic<HSTREAM> SoundCanvasStream{0};  // the song's synthesizer stream
  QWORD SoundCanvasBytes = 0;                 // its length in bytes
  int SoundCanvasLength = 0;                  // and in ms
  std::array<int, 16> SoundCanvasVolumes{};   // channel volumes waiting to be sent, -1 none
  // The song's time less the stream's, in ms: a tempo change re-times the song
  // as if it had always had the new tempo, while the stream has already played
  // its start at the old one. A seek re-times the stream as well (back to 0).
  std::atomic<int> SoundCanvasOffset{0};
  std::atomic<int> SoundCanvasErrorCode{0};   // the library's code of the last failed call
  // The event filter passed the stream's first system reset (the filter writes
  // it on the mixing thread; the song's stream clears it).
  std::atomic<bool> SoundCanvasResetted{false};
  std::atomic<int64_t> StartTime{0};        // stopwatch ms at the song's position 0
  std::atomic<TMidiPlayerState> State{stStopped};
  std::atomic<bool> TempoChanged{false};
  std::atomic<int> TimePosition{0};
  TShared<int8_t> TransposeNew;
  std::atomic<int> UpdateMaxTime{0};
  std::atomic<bool> UpdatePatches{false};
  std::atomic<bool> UpdateTrackBar{false};
  // The 16 channel velocity meters; per track the 16 channel volumes (-1 none).
  std::array<int, 16> VelocityArray{};
  std::vector<std::array<int8_t, 16>> TrackVolumes;

  // ---- Outputs: the device list and the enumerator ----
  std::vector<TDeviceList> MidiOutputDevList;
  int MidiOutputDevListElm = 0;
  std::unique_ptr<TMidiOutput> MidiOutputX;  // enumerates the ports
  QString MidiOutputError;

  tvp::ui::TTimer* SetupTimer;
  tvp::ui::TTimer* PatchNameUpdateTimer;

 private:
  void Execute();
  void Tick();
  void TempoChange();
  void DelayedTranspose();
  void BeatLights();
  void SendTrackEvents(int track);
  // The stop's MIDI part: park, silence every routed channel, clear the meters,
  // State stopped. Returns the first refusal (0 none); sends to every route.
  int StopMidiPart(int& failedRoute);
  void SwitchPlayTimers(bool on);
  void ClearMeters();
  // Opens every port route; false at the first that fails.
  bool OpenRoutes();
  // Send without raising: 0, or the error number of a port that refused. A
  // route that is not open gets nothing. SendLong sends lead, then the data.
  int SendShort(int route, uint8_t command, uint8_t data1, uint8_t data2);
  int SendLong(int route, uint8_t lead, const char* data, int size);
  [[noreturn]] void RaiseSendError(int route, int error) const;
  // The route's port went away with its server.
  bool RouteLost(int route) const;
  // The route's name and its port's, as messages name it.
  QString RouteLabel(int route) const;
  void ShowSysexRefused(int track, int route, int error, int bytes) const;
  // The patch labels of the tracks whose program changed through a jump.
  void ShowJumpPatchNames(int oldPosition, int newPosition, const std::vector<PtrMidiEvent>& lastPatches);

  TMainForm* form_;
  std::shared_ptr<TPlayerClock> clock_;
  std::atomic<int64_t> stopWatchOrigin_{0};
  std::thread thread_;
  std::atomic<bool> terminate_{false};
  std::atomic<int> busy_{0};  // callers inside PlayMidiData
  bool destroyed_ = false;
};

extern TMidiPlayer* MidiPlayer;
