// The position slider TrackBar_Big: seeking the MIDI player, the synthesizer
// stream or the audio tracks, and placing every display at the new time.
#include <algorithm>

#include "app/TVP_Main.h"
#include "model/TVP_TimeZones.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_DisplayFollow.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

constexpr tvp::ui::TAlphaColor kPlayGreen = 0xFF00FF00;
constexpr tvp::ui::TAlphaColor kWhite = 0xFFFFFFFF;

// The number of page times below P.
int PagesBefore(const std::array<int, 100>& times, int count, int P) {
  const int n = std::clamp(count, 0, static_cast<int>(times.size()));
  return static_cast<int>(std::count_if(times.begin(), times.begin() + n, [P](int t) { return t < P; }));
}

// The picture and text pages that P has reached.
void ShowPagesAt(TMainForm& f, int P) {
  if (f.ImageScrollElm > 0) {
    const int b = PagesBefore(f.ImageScrollArray, f.ImageScrollElm, P);
    if (b != f.CurrentImgScrollPage) f.ShowImgScrollPage(b);
  }
  if (f.TXTScrollElm > 0) {
    const int b = PagesBefore(f.TXTScrollArray, f.TXTScrollElm, P);
    if (b != f.CurrentTXTScrollPage) f.ShowTXTScrollPage(b);
  }
}

}  // namespace

void TMainForm::SetTrackBarBigChangeAttached(bool attached) { TrackBarBigChangeAttached = attached; }

void TMainForm::TrackBar_BigChange_ShowPositionHint(int P) {
  TrackBar_Big->setToolTip(tvp::playback::PositionHintText(P));
}

void TMainForm::PositionAudioTracks(int Ms) {
  if (AudioPlayer) AudioPlayer->PositionTracks(Ms);
}

void TMainForm::PlaceLyricsAt(int P) {
  if (HyphenArrayElements <= 0 || LyricsViewer->LineCount() <= 2) {
    LyricsViewer->SetFirstVisibleLine(0);
    LyricsViewer->SetSelection(0, 0);
    return;
  }
  CurrentHyphen = -1;
  CurrentLine = 0;
  FirstVisibleLine = 0;
  StopCol = 0;
  // The display timer's walk from the start, without its one item per tick,
  // up to the syllable whose span holds P.
  QString stepCode;
  while (TakeDueLyricItem(P, QString(), stepCode) != TLyricStep::None) {
  }
  ShowLyricHighlight();
}

void TMainForm::TrackBar_BigChange() {
  const int P = TrackBar_Big->value();
  if (MidiFileLoaded && MidiPlayer) {
    MidiQuantizePosition = false;
    try {
      TrackBar_BigChange_ShowPositionHint(P);
      // Places the cursors and, with the synthesizer, its stream.
      MidiPlayer->MoveToPosition(P);

      ShowPagesAt(*this, P);

      MidiPlayer->TimePosition = P;
      TrackBar->setValue(P);
      TrackBar_Alt->setValue(P);

      const PTimeZones zones = Zones();
      const int i = tvp::model::ZoneByTime(*zones, P);
      if (i >= 0 && i < static_cast<int>(zones->TimeZone.size())) {
        const TTimeZone& z = zones->TimeZone[static_cast<size_t>(i)];
        if (i != CurrentTimeZone) {
          CurrentTimeZone = i;
          CurrentTempo = z.Tempo;
          L_Tempo->setText(QString::number(z.Tempo));
          TS_TempoNull->setText(L_Tempo->text());
        }
        // A zone without beats (no meter or no tempo) has no measure and
        // beat to show; the label is left as the display timer leaves it.
        const int64_t numerator = z.TS_Numerator;
        const int64_t denominator = z.TS_Denominator > 0 ? z.TS_Denominator : 4;
        const int64_t beatUs = int64_t(z.TempoLongInt) * 4 / denominator;
        if (numerator > 0 && beatUs > 0) {
          const int64_t beats = std::max<int64_t>(0, (int64_t(P) - z.Time) * 1000 / beatUs);
          int64_t beat = z.Beat + beats % numerator;
          int64_t measure = z.Measure + beats / numerator;
          while (beat > numerator) {
            measure += 1;
            beat -= numerator;
          }
          BackupSongPosition =
              QString::number(measure) + QLatin1Char(':') + QStringLiteral("%1").arg(beat, 2, 10, QLatin1Char('0'));
          L_SongPosition->setText(BackupSongPosition);
        }
      }

      if (ShowRemainingTime) {
        // A jump can change the minutes alone, so the label is always
        // rewritten (the display timer saves the rewrites while time runs).
        const int remaining = std::max(MidiPlayer->SongLength - P, 0);
        SongLengthStr = tvp::playback::MinutesSecondsText(remaining);
        L_RemainingTime->setText(SongLengthStr);
        MP3PrevSecs = remaining % 60000 / 1000;
      }
      PlaceLyricsAt(P);
    } catch (const std::exception&) {
      // The position is applied as far as it went; the displays catch up on the next move.
    }
  }

  if (MP3FileLoaded && AudioPlayer) {
    try {
      TrackBar_BigChange_ShowPositionHint(P);
      AudioCurrentPosition = P;
      StreamTempoCurrentTime = P;
      TrackBar->setValue(P);
      TrackBar_Alt->setValue(P);
      ShowPagesAt(*this, P);
      // As for the MIDI remaining time: a jump can change the minutes alone.
      L_SongPosition->setText(tvp::playback::MinutesSecondsText(P));
      MP3PrevSecs = P % 60000 / 1000;
      if (ShowRemainingTime) {
        SongLengthStr = tvp::playback::MinutesSecondsText(std::max(AudioPlayer->SongLength - P, 0));
        L_RemainingTime->setText(SongLengthStr);
      }
      PlaceLyricsAt(AudioCurrentPosition);
    } catch (const std::exception&) {
      // As for MIDI.
    }
  }
}

void TMainForm::TrackBar_BigMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  HideControlsCounter = 0;
  TrackBarInUse = true;
  bool playing;
  if (MidiFileLoaded && MidiPlayer)
    playing = MidiPlayer->State == stPlaying;
  else if (MP3FileLoaded && AudioPlayer)
    playing = AudioPlayer->Playing;
  else
    return;
  if (playing) {
    // With BlockTrackBar the slider cannot move a playing song.
    if (BlockTrackBar) return;
    PlayBeforeSeek = true;
    TS_StopClick();
  } else {
    PlayBeforeSeek = false;
  }
}

void TMainForm::TrackBar_BigMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  HideControlsCounter = 0;
  TrackBarInUse = false;
  bool playing;
  if (MidiFileLoaded && MidiPlayer) {
    playing = MidiPlayer->State == stPlaying;
    if (!playing) {
      MidiQuantizePosition = true;
      TrackBar_BigChange();
    }
  } else if (MP3FileLoaded && AudioPlayer) {
    playing = AudioPlayer->Playing;
    if (!playing) {
      PositionAudioTracks(TrackBar_Big->value());
      TrackBar_BigChange();
    }
  } else {
    TrackBar_Big->setValue(0);
    return;
  }
  if (playing && BlockTrackBar) return;
  if (PlayBeforeSeek) {
    PlayBeforeSeek = false;
    TS_PlayClick();
    return;
  }
  // A song prepared at its first note waits at the slider's minimum.
  const bool atPreparedStart = TrackBar_Big->minimum() > 0 && TrackBar_Big->value() == TrackBar_Big->minimum();
  TS_Play->SetFontColor(atPreparedStart ? kPlayGreen : kWhite);
}
