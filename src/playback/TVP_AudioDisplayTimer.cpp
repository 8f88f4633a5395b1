// The display timer of a playing audio song: every 30 ms it advances the
// display clock, moves the sliders, shows position and remaining time,
// starts the page timers, follows the lyrics by the longest track's stream
// and shows the tracks' levels; once the longest track's mix has run out it
// stops and rewinds the song, resets the displays and continues as after a
// MIDI song's end.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/TVP_Main.h"
#include "platform/audio/AudioLib.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_DisplayFollow.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_SongData.h"

namespace {

const QString kLog = QStringLiteral("_AudioDisplayTimer.txt");

// The longest track's record; raises when the song has none.
TTrackRecord& LongestTrackOf(TAudioPlayer& player) {
  const int t = player.LongestTrack;
  if (t < 1 || t > player.TracksElements || t > TAudioPlayer::kMaxTracks) throw std::out_of_range("no longest track");
  return player.Tracks[static_cast<size_t>(t)];
}

// The ms of the track's stream that it has delivered, with what it played
// before the last start; -1 when the stream has no position.
double DeliveredStreamMs(const TTrackRecord& track) {
  const QWORD played = BASS_ChannelGetPosition(track.StreamTempo, BASS_POS_BYTE);
  if (played == static_cast<QWORD>(-1)) return -1;
  const double seconds = BASS_ChannelBytes2Seconds(track.StreamTempo, played + static_cast<QWORD>(track.LastPlayStartBytes));
  return seconds < 0 ? -1 : seconds * 1000.0;
}

// The display clock counts the timer's intervals. It is kept with the song
// position being heard: what the longest track has delivered less what its
// mix has rendered and not yet played out (and the device's own latency), in
// the song's time at the present tempo. Ticks that came late leave it behind:
// it moves up to the sound. A sound that came late (an output that stalled)
// leaves it ahead: it waits there, never more than half a tick ahead. It never
// moves back, and a clock far ahead of the stream (just set by the slider
// while the stream follows) simply advances.
constexpr int kWaitForTheSoundMs = 250;

int ClockAfterTick(int before, int interval, const TAudioPlayer& player, const TTrackRecord& longest) {
  int next = before + interval;
  const double delivered = DeliveredStreamMs(longest);
  const DWORD mix = longest.MixStreamHandle;
  const QWORD heardBytes = BASS_ChannelGetPosition(mix, BASS_POS_BYTE);
  const QWORD renderedBytes = BASS_ChannelGetPosition(mix, BASS_POS_BYTE | BASS_POS_DECODE);
  constexpr QWORD kNone = static_cast<QWORD>(-1);
  if (delivered < 0 || heardBytes == kNone || renderedBytes == kNone || renderedBytes < heardBytes) return next;
  const double unheardMs = BASS_ChannelBytes2Seconds(mix, renderedBytes - heardBytes) * 1000.0 +
                           std::max(0, player.MMEOutputLatency - static_cast<int>(player.MMEOutputOffset));
  const auto heard = static_cast<int>(delivered - unheardMs * player.TempoRateRatio - longest.OffsetTime);
  if (next < heard) return heard;
  if (next - heard <= kWaitForTheSoundMs) next = std::max(before, std::min(next, heard + interval / 2));
  return next;
}

}  // namespace

void TMainForm::AudioDisplayTimerTimer() {
  if (AudioDisplayTimer->Tag != 0) return;
  const tvp::playback::TTickGuard guard(AudioDisplayTimer);
  QString code = QStringLiteral("ADT_a-1");
  if (!AudioPlayer) {
    AudioDisplayTimer->SetEnabled(false);
    return;
  }

  bool playing = false;
  bool lost = false;
  try {
    if (AudioPlayer->Playing) {
      code = QStringLiteral("ADT_a-2");
      const TTrackRecord& longest = LongestTrackOf(*AudioPlayer);
      code = QStringLiteral("ADT_a-3");
      const DWORD state = BASS_ChannelIsActive(longest.MixStreamHandle);
      if (state == BASS_ACTIVE_PLAYING) {
        code = QStringLiteral("ADT_a-4");
        BASS_StallCounter = 0;
        AudioCurrentPosition = ClockAfterTick(AudioCurrentPosition, AudioDisplayTimer->Interval(), *AudioPlayer, longest);
        playing = true;
      }
      lost = state == BASS_ACTIVE_PAUSED_DEVICE;
    }
    code = QStringLiteral("ADT_a-9");
  } catch (...) {
    ReportDisplayFailure(kLog, code, code);
    playing = false;
  }

  // An output that went away is no song's end: the song stops, and no other follows.
  if (lost)
    StopForLostAudioOutput();
  else if (playing)
    AudioDisplayPlaying(code);
  else
    AudioDisplaySongEnd(code);
}

void TMainForm::AudioDisplayPlaying(QString& code) {
  TAudioPlayer& player = *AudioPlayer;
  try {
    code = QStringLiteral("ADT_b-0");
    const int position = AudioCurrentPosition;
    const int step = tvp::playback::SliderStep(position, player.SongLength);
    if (step != TrackBarLastPosition) {
      TrackBarLastPosition = step;
      for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) bar->setValue(position);
      SetTrackBarPositionHint(position);
      code = QStringLiteral("ADT_b-0a");
    }

    code = QStringLiteral("ADT_b-1");
    const int seconds = position < 0 ? 0 : (position % 60000) / 1000;
    if (seconds != MP3PrevSecs) {
      code = QStringLiteral("ADT_b-2");
      L_SongPosition->setText(tvp::playback::MinutesSecondsText(position));
      MP3PrevSecs = seconds;
      const int remaining = player.SongLength - position;
      SongLengthStr = tvp::playback::MinutesSecondsText(remaining > 0 ? remaining : 0);
      L_RemainingTime->setText(SongLengthStr);
      code = QStringLiteral("ADT_b-3");
    }

    code = QStringLiteral("ADT_b-4_M");
    TriggerDueScrollPages(position);

    code = QStringLiteral("ADT_b-5");
    if (HyphenArrayElements > 0 && LyricsViewer->LineCount() > 2) {
      // The lyrics follow the stream itself, so they do not drift with late ticks.
      code = QStringLiteral("ADT_c-0");
      const TTrackRecord& longest = LongestTrackOf(player);
      const double delivered = DeliveredStreamMs(longest);
      if (delivered < 0) throw std::runtime_error("no stream position");
      int lyricTime = static_cast<int>(std::nearbyint(delivered)) - player.MMEOutputLatency;
      if (lyricTime < 0) lyricTime = 0;
      FollowLyrics(lyricTime, QStringLiteral("ADT_c-"), code, kLog, false);
    }

    code = QStringLiteral("ADT_d-0b");
    for (int t = 1; t <= player.TracksElements && t <= TAudioPlayer::kMaxTracks; ++t) {
      code = QStringLiteral("ADT_d-1,%1").arg(t);
      const TTrackRecord& track = player.Tracks[static_cast<size_t>(t)];
      if (track.StreamHandle == 0 || !MixerForm || t > TMixerForm::kStrips) continue;
      if (TLEDMeter* meter = MixerForm->LevelBar[static_cast<size_t>(t)]) meter->SetValue(track.Level);
    }

    // The panel hidden for playing comes back shortly before the end.
    code = QStringLiteral("ADT_d-2");
    if (HideControlsOnPlay && HideControlsMode && UseControls &&
        player.SongLength - HideControlsOnPlayTimeOut < AudioCurrentPosition)
      PM_ShowControlsClick();
  } catch (...) {
    ReportDisplayFailure(kLog, code, code);
  }
}

void TMainForm::AudioDisplaySongEnd(QString& code) {
  try {
    TAudioPlayer& player = *AudioPlayer;
    code = QStringLiteral("ADT_e-00");
    AudioDisplayTimer->SetEnabled(false);
    MidiFadeTimer->SetEnabled(false);
    AudioFadeTimer->SetEnabled(false);
    DisplayWait(player.MMEOutputLatency, false);
    code = QStringLiteral("ADT_e-01");
    player.Stop();

    code = QStringLiteral("ADT_e-02");
    player.RewindTracks();

    code = QStringLiteral("ADT_e-03");
    player.FadeOutInProgress = false;
    player.FadeOutCancelInProgress = false;

    code = QStringLiteral("ADT_e-04");
    L_RemainingTime->setText(SongLengthStr);
    L_SongPosition->setText(QStringLiteral("0:00"));
    TS_Fade->SetFontColor(tvp::ui::claWhite);
    TS_Play->SetFontColor(tvp::ui::claWhite);

    code = QStringLiteral("ADT_e-06");
    TrackBar->setValue(0);
    TrackBar_Alt->setValue(0);
    TrackBar_Big->setMinimum(0);
    SetTrackBarBigChangeAttached(true);
    // Back to the start through the slider's change, which sets the tracks and
    // the display clock to 0; a slider already at 0 sends no change.
    const bool sliderMoves = TrackBar_Big->value() != 0;
    TrackBar_Big->setValue(0);
    if (!sliderMoves) TrackBar_BigChange();
    SongList->setFocus();

    code = QStringLiteral("ADT_e-07");
    CurrentHyphen = -1;
    CurrentLine = 0;
    FirstVisibleLine = 0;
    StopCol = 0;
    LyricsViewer->SetFirstVisibleLine(0);
    LyricsViewer->SetSelection(LyricsLineLength.empty() ? 0 : LyricsLineLength[0], 0);

    code = QStringLiteral("ADT_e-11");
    const int digits = EntryNumberWidth(MaxEntries);
    if (ContinueAfterSongEnd(digits, true, code)) return;
    code = QStringLiteral("ADT_e-14");

    if (UnloadSongAfterPlay) {
      code = QStringLiteral("ADT_e-141");
      player.CloseFile();
      code = QStringLiteral("ADT_e-142");
      MP3FileLoaded = false;
      MP3FileName.clear();
      code = QStringLiteral("ADT_e-143");
      ShowSongUnloadedAfterPlay(digits);
      code = QStringLiteral("ADT_e-145");
      return;
    }
    ReturnToFirstPages(true, code);
  } catch (...) {
    ReportDisplayFailure(kLog, code, code);
  }
}
