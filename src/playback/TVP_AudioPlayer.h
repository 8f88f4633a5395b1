// The audio engine: a never-shown window that owns the audio device and the
// streams of the loaded audio song (up to 16 tracks, each a decode stream under
// a tempo stream with a level-and-fade callback, all in one mix stream that
// carries the master fade and volume).
//
// The track and master callbacks run on the audio library's mixing thread.
// They share with the user-interface thread only the atomic fields marked
// below; the user side writes a fade's start values first and the flag that
// starts it last.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audio/AudioLib.h"
#include "platform/ui/TTimer.h"
#include "playback/TVP_AudioPlayerRules.h"

// One open track of an audio song.
struct TTrackRecord {
  // Shared with the track callback.
  std::atomic<int> FadeBlockCnt{1000};
  std::atomic<float> FadeCoeff{1.0f};
  std::atomic<int> FadeSamplesCnt{0};
  std::atomic<bool> FastFadeIn{false};
  std::atomic<bool> FastFadeOut{false};
  QString FileToPlay;  // "-" for a name of the ordering list that no file matched
  int Index = 0;       // the track number; the track callback's user value points here
  bool isBassTrack = false;
  bool isDrumTrack = false;
  int64_t LastPlayStartBytes = 0;
  std::atomic<int> Level{0};  // peak meter 0..63, written by the track callback
  DWORD MixStreamHandle = 0xFFFFFFFF;
  std::atomic<bool> Mute{false};
  bool MutePrev = false;
  QString Name;
  int NumChannels = 2;
  int64_t OffsetPosBytes = 0;
  int OffsetTime = 0;  // ms
  int64_t PlayLengthBytes = 0;
  int PlayLengthTime = 0;  // ms
  DWORD StreamHandle = 0xFFFFFFFF;  // the tempo stream; 0 when the track failed to open
  DWORD StreamTempo = 0xFFFFFFFF;   // the decode stream under it
  DWORD VolumeHandle = 0xFFFFFFFF;  // the track callback
  std::atomic<uint32_t> Volume_dB{1000};  // gain x 1000
  int Volume_Curr = 100;                  // fader position

  // Back to the values before a file is opened, with `index` as the track number.
  void Reset(int index);
};

class TAudioPlayer : public QWidget {
 public:
  explicit TAudioPlayer(QWidget* owner);
  ~TAudioPlayer() override;

  using TDeviceList = tvp::audioengine::TAudioDevice;
  static constexpr int kMaxTracks = 16;

  void FormCreate();
  void FormDestroy();
  // The audio start-up: tests the devices, opens the chosen one, reads its
  // rates and latency, tests float output.
  void SetupTimerTimer();
  // Update period 20 ms (VST host) or 100 ms with their buffers.
  void SetBuffers(bool forVSTi);
  // MMEOutputLatency and its bytes: the playback buffer MMEOutputOffset and,
  // when `withDevice` and the library knows it, the device's own latency.
  void CountOutputLatency(bool withDevice);
  // The text of the library's last error on this thread.
  QString GetBassError();
  void FreeBass();
  // The device in use went away (a sound server that ended): nothing plays
  // on it until the audio is set up again.
  bool OutputLost() const;
  // Says so, and how the device is taken up again; `stopped`: a song was
  // stopped for it.
  void ShowOutputLost(bool stopped);
  // The library found that the sound of a channel has gaps: when it is the
  // loaded song's, the status window says so with the cause, naming the song
  // (or the file that was read too slowly), once for each cause until the
  // next start of play. On the user-interface thread.
  void ShowSoundGaps(const tvp::audio::TLag& lag);
  // The next start of play takes that line away.
  void HideSoundGaps();

  // ---- Signal processing (the library's mixing thread) ----
  static void TrackDSPProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
  static void MixerDSPProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
  void SetTrackDSPs(int TrackIdx);
  void RemoveTrackDSPs(int TrackIdx);

  // ---- Songs ----
  void OpenMultiFile(const QString& FileNameToPlay);
  void CloseFile();
  void GetNewBPM();

  // ---- Playback ----
  void Play();
  void Stop();
  // Moves every open track to `Ms` of the song (its offset counted; a track
  // shorter than that to its end), all in one render, so that the stems of
  // a playing set stay in step.
  void PositionTracks(int Ms);
  // Moves every open track back to its start (its offset), the same way.
  void RewindTracks();
  void SetTempo(double NewTempo);
  void SetPitch(float NewPitch);
  void SetVolume(int NewVolume);
  int GetVolume();

  // The first audible position of the open song (quick start).
  void ParseAudioTracks();

  tvp::ui::TTimer* SetupTimer;

  // ---- Device and library ----
  bool BASSIsOK = false;
  BASS_INFO BASSInfo{};
  int AudioUpdatePeriod = 0;  // ms
  std::vector<TDeviceList> MMEDeviceList;
  int MMEDeviceNum = 0;
  int MMEDeviceID = 0;
  int MMEDeviceSampleRate = 44100;
  int SampleRate = 44100;
  uint32_t MMEOutputOffset = 0;       // playback buffer, ms
  int MMEOutputLatency = 0;           // buffer plus device latency, ms
  uint32_t MMEOutputLatencyBytes = 0; // the same in bytes of float stereo
  DWORD MMEMixerStreamHandle = 0;     // the freed float test stream: non-zero when float output works
  bool MMEUseFloatingPoint = false;
  bool MMERunning = false;
  QString HintString;
  int MaxAudioTracks = kMaxTracks;

  // ---- Playing state and the master fade (shared with the master callback) ----
  bool Playing = false;
  std::atomic<bool> FadeOutInProgress{false};
  std::atomic<bool> FadeOutCancelInProgress{false};
  std::atomic<int> MMEFadeOutBlockCnt{1000};
  std::atomic<int> MMEFadeOutBlockStart{1000};
  std::atomic<int> MMEFadeOutBlockSamples{0};
  std::atomic<int> MMEFadeOutSamplesCnt{0};
  std::atomic<float> MMEFadeOutCoeff{1.0f};
  std::atomic<int> MMEMixVolumeVal{1000};
  int MMEMixSliderPos = 100;

  // ---- The open song ----
  // Tracks 1..TracksElements; record 0 is never opened. The table never moves,
  // so a callback's user value stays valid.
  std::array<TTrackRecord, kMaxTracks + 1> Tracks;
  int TracksElements = 0;
  int LongestTrack = -1;
  int SongLength = 0;  // ms
  int64_t SongBytes = 0;
  bool SongLoaded = false;
  QString AudioFileName;
  // Why files of the last OpenMultiFile gave no track, one line each: the
  // file's name, ": " and the reason.
  QStringList OpenFaults;
  DWORD MMEPlayerMixStreamHandle = 0;
  DWORD MMEPlayerMixDSPHandle = 0;
  DWORD LongestTrkMixHandle = 0;
  DWORD hBPM = 0;
  float orgBPM = 0;
  double TempoFactor = 0;
  double TempoRateRatio = 1.0;
  float PitchFactor = 0;
  int PositionOfFirstAudio = 0;  // ms

 private:
  // Sets the playback buffer from the update period and reads back the buffer
  // and the latency; false (after its message) when the buffer cannot be read.
  bool ApplyBufferAndLatency();
  void StartTempoDetection(const QString& fileName);
  void ApplyDetectedBPM(unsigned generation, DWORD handle, float bpm);
  void ShowStrip(int i);
  void ReleaseSongStreams();
  unsigned BPMGeneration = 0;  // changes with every song, so a late result is dropped
  // The file of the song whose gaps the status window has shown since the
  // last start of play; empty when none.
  QString gapsShown_;
};

extern TAudioPlayer* AudioPlayer;

namespace tvp::audioengine {
// Measures the tempo of decode stream `stream` (seconds 40 to 120, folded into
// 45 to 240 BPM) in a task of the thread pool; the task frees that stream and
// no other. `apply` gets the BPM (-1 when the detection failed) on the
// user-interface thread, unless `owner` is gone by then.
void DetectTempoInBackground(DWORD stream, QObject* owner, std::function<void(float bpm)> apply);
}  // namespace tvp::audioengine
