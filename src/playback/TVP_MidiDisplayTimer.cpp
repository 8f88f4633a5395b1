// The display timer of a playing MIDI song: every 30 ms it follows the
// player's position with the lyric highlight, the pages, the sliders, the
// remaining time, measure, beat and tempo, and the mixer's meters; once the
// player has stopped by itself it resets the displays and continues with the
// next entry, the song chain, unloading or the first pages.
#include <stdexcept>

#include "app/TVP_Main.h"
#include "model/TVP_TimeZones.h"
#include "platform/audio/AudioLib.h"
#include "playback/TVP_DisplayFollow.h"
#include "playback/TVP_MidiPlayer.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_SongData.h"

namespace {

const QString kLog = QStringLiteral("_MidiDisplayTimer.txt");
// Takes only the step code of a failed zone, measure or beat display; the other failures go to
// kLog through ReportDisplayFailure.
const QString kMtcLog = QStringLiteral("_MidiDisplayTimer_MTC.txt");

// The resting colors repeat those in TVP_MidiClock.cpp; if the two differ, the lights rest in
// another color after a song's end than during play.
constexpr tvp::ui::TAlphaColor kLight1Resting = 0xFF822828;
constexpr tvp::ui::TAlphaColor kLightResting = 0xFF008000;
constexpr tvp::ui::TAlphaColor kPlayAtFirstNote = 0xFF00FF00;


}  // namespace

// Sorts each tick into one of four outcomes: lost audio output, lost route, playing, or song end.
// Song end is the fallback, so any state other than stPlaying, and any stream status not handled
// in the switch, leads there.
void TMainForm::MidiDisplayTimerTimer() {
  if (MidiDisplayTimer->Tag != 0) return;
  const tvp::playback::TTickGuard guard(MidiDisplayTimer);
  // Names the step last entered. The helpers take it by reference, so their catch blocks can
  // report how far the tick came.
  QString code = QStringLiteral("MDT_a-0");
  if (!MidiPlayer) {
    MidiDisplayTimer->SetEnabled(false);
    return;
  }

  bool playing = false;
  bool lost = false;
  if (MidiPlayer->State == stPlaying) {
    if (!MidiPlayer->SoundCanvasInUse) {
      playing = true;
    } else {
      // The synthesizer's stream is the clock: an active stream gives the
      // position; a stalled one is waited for during four ticks.
      switch (MidiPlayer->ReadSoundCanvasPosition()) {
        case BASS_ACTIVE_PLAYING:
          // Only stalls in a row count; one active reading starts the count afresh.
          BASS_StallCounter = 0;
          playing = true;
          break;
        case BASS_ACTIVE_STALLED:
          ++BASS_StallCounter;
          // Stalled readings one to four still count as playing; the fifth leaves playing false,
          // and the tick goes to MidiDisplaySongEnd.
          playing = BASS_StallCounter < 5;
          break;
        case BASS_ACTIVE_PAUSED_DEVICE:
          lost = true;
          break;
        default:
          break;
      }
    }
  }
  // The synthesizer's output or a route went away: the song stops, and no
  // other follows.
  const int lostRoute = !lost && playing ? MidiPlayer->LostRoute() : -1;
  // A lost output is tested first and LostRoute is asked only while playing, so a loss is not
  // taken for a normal song end, which would go on to the next entry.
  if (lost)
    StopForLostAudioOutput();
  else if (lostRoute >= 0)
    StopForLostMidiRoute(lostRoute);
  else if (playing)
    MidiDisplayPlaying(code);
  else
    MidiDisplaySongEnd(code);
}

// The lyrics, the sliders and the measure display each catch their own failures, so one that fails
// does not hold back the steps after it. A failure elsewhere ends the tick's display work.
void TMainForm::MidiDisplayPlaying(QString& code) {
  TMidiPlayer& player = *MidiPlayer;

  if (HyphenArrayElements > 0 && LyricsViewer->LineCount() > 2) {
    try {
      FollowLyrics(player.TimePosition, QStringLiteral("MDT_a-"), code, kLog, true);
    } catch (...) {
      ReportDisplayFailure(kLog, code, code);
    }
  }

  try {
    code = QStringLiteral("MDT_b-0");
    const int length = player.SongLength;
    const int position = player.TimePosition;
    code = QStringLiteral("MDT_b-1");
    // The player runs on for PostRollTime past SongLength, so the position can exceed the length;
    // the remaining time then stays at 0.
    const int remaining = position >= length ? 0 : length - position;
    // Seconds within the minute: 125400 ms leaves 5400 after the whole minutes, so 5. The label is
    // rewritten only when this number changes, not on each 30 ms tick.
    const int seconds = (remaining % 60000) / 1000;
    SongLengthStr = tvp::playback::MinutesSecondsText(remaining);
    code = QStringLiteral("MDT_b-2");
    if (seconds != MP3PrevSecs) {
      L_RemainingTime->setText(SongLengthStr);
      MP3PrevSecs = seconds;
      code = QStringLiteral("MDT_b-3");
    }

    code = QStringLiteral("MDT_bp-4_M");
    TriggerDueScrollPages(position);

    code = QStringLiteral("MDT_b-6");
    // Read anew, since the player may have moved on meanwhile; this one value then serves the
    // slider step, the time zone and the beat, so that they agree.
    const int t = player.TimePosition;
    code = QStringLiteral("MDT_b-61");
    const int step = tvp::playback::SliderStep(t, player.SongLength);
    code = QStringLiteral("MDT_b-62");
    if (step != TrackBarLastPosition) {
      code = QStringLiteral("MDT_b-7");
      TrackBarLastPosition = step;
      try {
        if (player.UpdateTrackBar) {
          // The song's length changed (a tempo change): new maxima, set so
          // that no bar clamps the position on the way.
          player.UpdateTrackBar = false;
          // Read after the flag is cleared. TempoChange stores the new maximum before it raises
          // the flag, so a change arriving in between raises it again and is handled at a later
          // step.
          const int maximum = player.UpdateMaxTime;
          const int now = player.TimePosition;
          // QSlider clamps its value to the maximum. If the song grows from 100000 to 120000 with
          // the position at 108000, the maximum must go first; if it shrinks to 50000 with the
          // position at 45000, the value must.
          const bool valueFirst = now < TrackBar->maximum();
          for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) {
            if (valueFirst) {
              bar->setValue(now);
              bar->setMaximum(maximum);
            } else {
              bar->setMaximum(maximum);
              bar->setValue(now);
            }
          }
        } else {
          for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) bar->setValue(t);
        }
        SetTrackBarPositionHint(player.TimePosition);
      } catch (...) {
      }
    }

    code = QStringLiteral("MDT_c-1");
    try {
      const PTimeZones zones = Zones();
      const int i = tvp::model::ZoneByTime(*zones, t);
      if (i < 0 || i >= static_cast<int>(zones->TimeZone.size())) throw std::out_of_range("no zone");
      const TTimeZone& zone = zones->TimeZone[static_cast<size_t>(i)];
      code = QStringLiteral("MDT_c-2");
      if (i != CurrentTimeZone) {
        CurrentTimeZone = i;
        CurrentTempo = zone.Tempo;
        L_Tempo->setText(QString::number(zone.Tempo));
        TS_TempoNull->setText(L_Tempo->text());
      }
      code = QStringLiteral("MDT_c-3");
      // Summed in 64 bits, because the difference to the zone's start is multiplied by 1000 below
      // and could overflow an int.
      const int64_t x = static_cast<int64_t>(zone.DisplayTimeOffset) + DisplayLatency + t;
      code = QStringLiteral("MDT_c-4");
      // An integer division by zero is no C++ exception and would not reach the catch below, so it
      // is turned into one here.
      if (zone.DisplayTimerPrep == 0 || zone.TS_Numerator == 0) throw std::domain_error("zone without beats");
      // DisplayTimerPrep acts as microseconds per beat: 2600 ms into a zone with 500000 gives 5
      // whole beats. If that zone starts at measure 3, beat 1 with numerator 4, the result is
      // measure 4, beat 2.
      const int64_t beats = (x - zone.Time) * 1000 / zone.DisplayTimerPrep;
      const int numerator = zone.TS_Numerator;
      auto beat = static_cast<uint8_t>(zone.Beat + beats % numerator);
      auto measure = static_cast<uint16_t>(zone.Measure + beats / numerator);
      // A zone may start within a measure: beat 3 plus a rest of 3 gives 6, which in four beats
      // becomes beat 2 of the following measure.
      while (beat > numerator) {
        beat = static_cast<uint8_t>(beat - numerator);
        ++measure;
      }
      code = QStringLiteral("MDT_c-5");
      // Compares with the numbers parsed from the kept text, so "4:02" matches measure 4, beat 2
      // and the label stays untouched. Text without a colon or with unreadable numbers is
      // replaced.
      const qsizetype colon = BackupSongPosition.indexOf(QLatin1Char(':'));
      bool measureOk = false, beatOk = false;
      const int shownMeasure = BackupSongPosition.left(colon).toInt(&measureOk);
      const int shownBeat = BackupSongPosition.mid(colon + 1).toInt(&beatOk);
      if (colon < 0 || !measureOk || !beatOk || shownMeasure != measure || shownBeat != beat) {
        BackupSongPosition = QString::number(measure) + (beat < 10 ? QStringLiteral(":0") : QStringLiteral(":")) +
                             QString::number(beat);
        L_SongPosition->setText(BackupSongPosition);
      }
      code = QStringLiteral("MDT_c-6");
      L_Tempo->setText(QString::number(zone.Tempo));
      TS_TempoNull->setText(L_Tempo->text());
    } catch (...) {
      // Writing the log can fail too; that must not keep the meters below from being updated.
      try {
        AppendDebugLog(kMtcLog, code);
      } catch (...) {
      }
    }

    code = QStringLiteral("MDT_c-7");
    // Comes before the loop, which reads the levels from RMSValue. Track 0 is left out there,
    // although the player keeps an entry for it.
    player.UpdateRMS();
    code = QStringLiteral("MDT_c-8");
    for (int track = 1; track < NumberOfSourceTracks && track <= kMaxSourceTracks; ++track)
      DisplayMidiTrackLevel(static_cast<uint8_t>(track), player.RMSValue[static_cast<size_t>(track)].Level);

    // The panel hidden for playing comes back shortly before the end.
    code = QStringLiteral("MDT_c-9");
    // With a length of 180000 and a timeout of 5000, the panel returns once the position is past
    // 175000.
    if (HideControlsOnPlay && HideControlsMode && UseControls &&
        player.SongLength - HideControlsOnPlayTimeOut < player.TimePosition)
      PM_ShowControlsClick();
  } catch (...) {
    ReportDisplayFailure(kLog, code, code);
  }
}

// Stops the player and resets the displays before choosing what follows, so the next song starts
// from a clean state. The first that applies wins: continuing, unloading, or the first pages.
void TMainForm::MidiDisplaySongEnd(QString& code) {
  try {
    code = QStringLiteral("MDT_d-00");
    // Switched off first, so that no further tick finds the stopped player and runs the song end
    // again. It also stays off if a later step fails.
    MidiDisplayTimer->SetEnabled(false);
    // The next song starts with no stall counted.
    BASS_StallCounter = 0;
    code = QStringLiteral("MDT_d-01");
    // Needed even though the player can stop itself: after a stalled or ended stream its state is
    // still stPlaying.
    MidiPlayer->Stop();

    if (ShowBeatLEDs)
      for (int i = 1; i <= 6; ++i)
        if (BeatLED[static_cast<size_t>(i)])
          tvp::playback::SetLightColor(BeatLED[static_cast<size_t>(i)], i == 1 ? kLight1Resting : kLightResting);

    if (MidiPlayer->SoundCanvasInUse) {
      MidiPlayer->SeekSoundCanvas(0);
      TrackBar_Big->setValue(0);
    }

    code = QStringLiteral("MDT_d-02");
    SetTrackBarBigChangeAttached(true);
    code = QStringLiteral("MDT_d-02a");
    TS_Fade->SetFontColor(tvp::ui::claWhite);
    if (QuickStart && FirstNoteTimePos > 0) {
      code = QStringLiteral("MDT_d-02b");
      // The pre-roll is dropped if it would reach the start or beyond: a first note at 8000 with a
      // pre-roll of 500 gives 7500, but one at 300 stays at 300.
      const int v = FirstNoteTimePos - PreRollYamahaMotif > 0 ? FirstNoteTimePos - PreRollYamahaMotif
                                                                : FirstNoteTimePos;
      TrackBar->setValue(v);
      // Copies what TrackBar accepted rather than v, so a value clamped by its range is the same
      // on all three.
      TrackBar_Alt->setValue(TrackBar->value());
      TrackBar_Big->setValue(TrackBar->value());
      TS_Play->SetFontColor(kPlayAtFirstNote);
      code = QStringLiteral("MDT_d-02c");
    } else {
      code = QStringLiteral("MDT_d-02d");
      for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) bar->setValue(0);
      TS_Play->SetFontColor(tvp::ui::claWhite);
      code = QStringLiteral("MDT_d-02e");
    }

    code = QStringLiteral("MDT_d-03");
    TrackBar_BigMouseUp(Qt::LeftButton, Qt::NoModifier, 10, 10);
    code = QStringLiteral("MDT_d-04");
    if (TS_BassNDrums->Tag != 0) TS_BassNDrumsClick();

    code = QStringLiteral("MDT_d-05");
    // Kept equal to the label, because MidiDisplayPlaying compares against this text to decide
    // whether to redraw.
    BackupSongPosition = QStringLiteral("1:01");
    L_RemainingTime->setText(SongLengthStr);
    L_SongPosition->setText(BackupSongPosition);
    L_Tempo->setText(QString::number(MidiTempo.at(0).Tempo));
    TS_TempoNull->setText(L_Tempo->text());
    SongList->setFocus();

    code = QStringLiteral("MDT_d-08");
    for (int track = 1; track < NumberOfSourceTracks && track <= kMaxSourceTracks; ++track)
      DisplayMidiTrackLevel(static_cast<uint8_t>(track), MidiPlayer->RMSValue[static_cast<size_t>(track)].Level);

    code = QStringLiteral("MDT_d-09");
    CurrentHyphen = -1;
    CurrentLine = 0;
    FirstVisibleLine = 0;
    StopCol = 0;
    LyricsViewer->SetFirstVisibleLine(0);
    LyricsViewer->SetSelection(0, 0);

    code = QStringLiteral("MDT_d-10");
    const int digits = EntryNumberWidth(MaxEntries);
    // True means the continuation has taken over; the unloading and the return to the first pages
    // must then not run.
    if (ContinueAfterSongEnd(digits, false, code)) return;

    if (UnloadSongAfterPlay) {
      code = QStringLiteral("MDT_d-19");
      DisplayWait(200, false);
      ClearMidiMemory();
      code = QStringLiteral("MDT_d-20");
      ShowSongUnloadedAfterPlay(digits);
      code = QStringLiteral("MDT_d-22");
      // Takes back the color that a quick start may have given TS_Play above, as the song it
      // referred to is now unloaded.
      TS_Fade->SetFontColor(tvp::ui::claWhite);
      TS_Play->SetFontColor(tvp::ui::claWhite);
      return;
    }
    ReturnToFirstPages(false, code);
  } catch (...) {
    ReportDisplayFailure(kLog, code, code);
  }
}
