// The position slider TrackBar_Big: seeking the MIDI player, the synthesizer
// stream or the audio tracks, and placing every display at the new time.
#include <algorithm>

#include "app/TVP_Main.h"
#include "model/TVP_TimeZones.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

constexpr tvp::ui::TAlphaColor kPlayGreen = 0xFF00FF00;
constexpr tvp::ui::TAlphaColor kWhite = 0xFFFFFFFF;

bool IsLineBreak(const THyphens& h) { return h.Text.size() == 1 && h.Text[0] == QChar(13); }

// "m:ss" of a time in ms.
QString MinutesSeconds(int ms) {
  const int seconds = ms % 60000 / 1000;
  return QString::number(ms / 60000) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
}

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
  P = std::max(P, 0);
  const int minutes = P / 60000;
  const int seconds = P % 60000 / 1000;
  const QString ms = QStringLiteral("%1").arg(P % 1000, 3, 10, QLatin1Char('0'));
  QString hint;
  if (minutes > 0)
    hint = MinutesSeconds(P) + QLatin1Char('.') + ms;
  else if (seconds > 0)
    hint = QString::number(seconds) + QLatin1Char('.') + ms + QStringLiteral(" s");
  else
    hint = QString::number(P % 1000) + QStringLiteral(" ms");
  TrackBar_Big->setToolTip(hint);
}

void TMainForm::PositionAudioTracks(int Ms) {
  if (!AudioPlayer) return;
  TAudioPlayer& ap = *AudioPlayer;
  for (int t = 1; t <= std::min(ap.TracksElements, TAudioPlayer::kMaxTracks); ++t) {
    const TTrackRecord& track = ap.Tracks[t];
    if (track.StreamHandle == 0) continue;
    QWORD bytes;
    if (Ms >= track.PlayLengthTime)
      bytes = static_cast<QWORD>(std::max<int64_t>(track.PlayLengthBytes - 32, 0));
    else
      bytes = BASS_ChannelSeconds2Bytes(track.StreamHandle, Ms / 1000.0) + static_cast<QWORD>(track.OffsetPosBytes);
    BASS_ChannelSetPosition(track.StreamHandle, bytes, BASS_POS_BYTE);
  }
}

void TMainForm::PlaceLyricsAt(int P) {
  const int lines = LyricsViewer->LineCount();
  const int items = std::min(HyphenArrayElements, static_cast<int>(HyphenArray.size()));
  if (items <= 0 || lines <= 2) {
    LyricsViewer->SetFirstVisibleLine(0);
    LyricsViewer->SetSelection(0, 0);
    return;
  }
  CurrentHyphen = -1;
  CurrentLine = 0;
  FirstVisibleLine = 0;
  StopCol = 0;
  if (HyphenArray[0].TimePosition < P) {
    // The display timer's follow step, without its one item per tick, up to
    // the syllable whose span holds P.
    const auto text = [this](int i) { return HyphenArray[static_cast<size_t>(i)].Text; };
    const auto isBreak = [this](int i) { return IsLineBreak(HyphenArray[static_cast<size_t>(i)]); };
    while (CurrentHyphen + 1 < items && HyphenArray[CurrentHyphen + 1].TimePosition < P) {
      ++CurrentHyphen;
      if (isBreak(CurrentHyphen)) {
        ++CurrentLine;
        if (CurrentHyphen < items - 1 && isBreak(CurrentHyphen + 1)) {
          ++CurrentHyphen;
          ++CurrentLine;
        }
        // A blank, information or chord line between two breaks is passed over.
        const auto skipLine = [&](auto&& test) {
          if (CurrentHyphen < items - 2 && isBreak(CurrentHyphen + 2) && test(text(CurrentHyphen + 1))) {
            CurrentHyphen += 2;
            CurrentLine += 1;
          }
        };
        skipLine([this](const QString& s) { return IsBlankLine(s); });
        skipLine([this](const QString& s) { return IsInfoLine(s); });
        skipLine([this](const QString& s) {
          const QString trimmed = s.trimmed();
          return IsChordLine(s) && !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('*'));
        });
        FirstVisibleLine = CurrentLine < LyricsSpotLine ? 0 : CurrentLine - LyricsSpotLine;
        StopCol = 0;
      } else {
        StopCol += static_cast<int>(text(CurrentHyphen).size());
        if (CurrentLine >= 0 && CurrentLine < lines)
          StopCol = std::min(StopCol, static_cast<int>(LyricsViewer->Line(CurrentLine).size()));
        PrevStopCol = StopCol;
      }
    }
  }
  CurrentLine = std::max(CurrentLine, 0);
  FirstVisibleLine = std::max(FirstVisibleLine, 0);
  StopCol = std::max(StopCol, 0);
  LyricsViewer->SetFirstVisibleLine(FirstVisibleLine);
  const int start = CurrentLine < static_cast<int>(LyricsLineLength.size()) ? LyricsLineLength[CurrentLine] : 0;
  LyricsViewer->SetSelection(start, StopCol);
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
        const int64_t numerator = z.TS_Numerator > 0 ? z.TS_Numerator : 4;
        const int64_t denominator = z.TS_Denominator > 0 ? z.TS_Denominator : 4;
        const int64_t beatUs = std::max<int64_t>(1, int64_t(z.TempoLongInt) * 4 / denominator);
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

      if (ShowRemainingTime) {
        // A jump can change the minutes alone, so the label is always
        // rewritten (the display timer saves the rewrites while time runs).
        const int remaining = std::max(MidiPlayer->SongLength - P, 0);
        SongLengthStr = MinutesSeconds(remaining);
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
      L_SongPosition->setText(MinutesSeconds(P));
      MP3PrevSecs = P % 60000 / 1000;
      if (ShowRemainingTime) {
        SongLengthStr = MinutesSeconds(std::max(AudioPlayer->SongLength - P, 0));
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
