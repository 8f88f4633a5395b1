// What the MIDI and the audio display timer share: the lyric highlight that
// follows the play time, the page triggers, the slider hint, the failure
// report, and the continuation after a song's end (next entry, song chain,
// unloading, first pages).
#include "playback/TVP_DisplayFollow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPalette>
#include <algorithm>
#include <chrono>
#include <limits>
#include <cmath>
#include <thread>

#include "app/TVP_Main.h"
#include "playback/TVP_Mixer.h"
#include "platform/ui/Pause.h"
#include "model/TVP_AudioEntry.h"
#include "platform/ui/Messages.h"

namespace tvp::playback {

// Keeps lyrics, pages and song list in step with the play position and formats the times shown.
// FollowLyrics has TakeDueLyricItem advance CurrentHyphen, CurrentLine and StopCol by at most one
// due step, and after a syllable ShowLyricHighlight carries them to the viewer. When a song has
// ended, ContinueAfterSongEnd tells by its result whether it went on to another entry;
// ShowSongUnloadedAfterPlay and ReturnToFirstPages clean up or rewind the display. StepCode is
// written ahead of the steps, so that a failure report names the place reached.
QString PositionHintText(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t millis = ms % 1000;
  const int64_t seconds = (ms % 60000) / 1000;
  const int64_t minutes = ms / 60000;
  const QString padded = QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0'));
  // Minutes bring a two-digit second: 65007 ms is "1:05.007", while 5007 ms is "5.007 s" and 7 ms
  // is "7 ms". Milliseconds are padded wherever they follow a point.
  if (minutes > 0)
    return QString::number(minutes) + (seconds < 10 ? QStringLiteral(":0") : QStringLiteral(":")) +
           QString::number(seconds) + QLatin1Char('.') + padded;
  if (seconds > 0) return QString::number(seconds) + QLatin1Char('.') + padded + QStringLiteral(" s");
  return QString::number(millis) + QStringLiteral(" ms");
}

void SetLightColor(tvp::ui::TPanel* light, tvp::ui::TAlphaColor color) {
  // A changed copy has to be set back, since palette() does not hand out the widget's own palette
  // for writing.
  QPalette pal = light->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(color));
  light->setPalette(pal);
}

QString MinutesSecondsText(int64_t ms) {
  // Limited before the cast, so that a length beyond the int range cannot wrap into a negative
  // time.
  return tvp::AudioLengthText(static_cast<int>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int>::max())));
}

int SliderStep(int64_t position, int64_t length) {
  // Keeps an empty or unknown length out of the division.
  if (length <= 0) return 0;
  // The full length is 1500 steps: 60000 of 240000 ms gives 375. A position past the length gives
  // more than 1500.
  return static_cast<int>(std::nearbyint(static_cast<double>(position) / static_cast<double>(length) * 1500.0));
}

}  // namespace tvp::playback

namespace {

const QString kCarriageReturn = QStringLiteral("\r");

QString Code(bool audio, const char* midi, const char* audioCode) {
  return QString::fromLatin1(audio ? audioCode : midi);
}

QString LogFileOf(bool audio) {
  return audio ? QStringLiteral("_AudioDisplayTimer.txt") : QStringLiteral("_MidiDisplayTimer.txt");
}

}  // namespace

void TMainForm::DisplayWait(int Ms, bool ProcessMessages) {
  // A DisplayPause that is set replaces the real wait completely.
  if (DisplayPause) {
    DisplayPause(Ms, ProcessMessages);
    return;
  }
  tvp::ui::Pause(Ms, ProcessMessages);
}

void TMainForm::ReportDisplayFailure(const QString& LogFile, const QString& Text, const QString& MessageCode) {
  // The report of a failure must not fail itself: a log that cannot be
  // written is dropped.
  try {
    AppendDebugLog(LogFile, Text);
  } catch (...) {
  }
  // Comes after the log, so the entry is attempted before the message. An empty code means log
  // only.
  if (!MessageCode.isEmpty()) tvp::ui::ShowMessage(QStringLiteral("Error: ") + MessageCode);
}

void TMainForm::SetTrackBarPositionHint(int TimeMs) { TrackBar_BigChange_ShowPositionHint(TimeMs); }

void TMainForm::TriggerDueScrollPages(int PlayTime) {
  // The page must lie inside both the used count and the array of 100. A time equal to PlayTime is
  // not due yet, and the page index is left unchanged here.
  const auto due = [PlayTime](const std::array<int, 100>& times, int elements, int page) {
    return elements > 0 && page >= 0 && page < elements && page < static_cast<int>(times.size()) &&
           times[static_cast<size_t>(page)] < PlayTime;
  };
  if (due(ImageScrollArray, ImageScrollElm, CurrentImgScrollPage)) ImageScrollTimer->SetEnabled(true);
  if (due(TXTScrollArray, TXTScrollElm, CurrentTXTScrollPage)) TXTScrollTimer->SetEnabled(true);
}

TMainForm::TLyricStep TMainForm::TakeDueLyricItem(int DueBefore, const QString& CodePrefix, QString& StepCode) {
  const auto code = [&](const char* step) { StepCode = CodePrefix + QLatin1StringView(step); };
  // An index past the array (a song without its end item) holds no item.
  const auto item = [this](int i) -> const THyphens* {
    return i >= 0 && i < static_cast<int>(HyphenArray.size()) ? &HyphenArray[static_cast<size_t>(i)] : nullptr;
  };
  const auto isBreak = [&](int i) {
    const THyphens* h = item(i);
    return h && h->Text == kCarriageReturn;
  };

  code("1");
  const THyphens* next = item(CurrentHyphen + 1);
  // The next item is examined before CurrentHyphen moves, so a call that finds nothing due changes
  // no position. The comparison is strict: an item at exactly DueBefore waits.
  if (CurrentHyphen >= HyphenArrayElements || !next || !(next->TimePosition < DueBefore)) return TLyricStep::None;
  ++CurrentHyphen;
  code("2");

  if (isBreak(CurrentHyphen)) {
    code("3");
    ++CurrentLine;
    // Two breaks in a row are an empty line, so both are taken now and the line count rises by two
    // in all.
    if (CurrentHyphen < HyphenArrayElements - 1 && isBreak(CurrentHyphen + 1)) {
      ++CurrentHyphen;  // an empty line
      ++CurrentLine;
    }
    // A whole line between this break and the next that is not sung.
    const auto skipLine = [&](const char* step, const auto& test) {
      code(step);
      if (CurrentHyphen < HyphenArrayElements - 2 && isBreak(CurrentHyphen + 2) &&
          test(item(CurrentHyphen + 1)->Text)) {
        CurrentHyphen += 2;
        CurrentLine += 1;
      }
    };
    skipLine("4", [this](const QString& t) { return IsBlankLine(t); });
    skipLine("5", [this](const QString& t) { return IsInfoLine(t); });
    skipLine("6", [this](const QString& t) {
      const QString trimmed = t.trimmed();
      // Empty lines and lines starting with "*" are ruled out before IsChordLine is asked, so they
      // do not count as chords here.
      return !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('*')) && IsChordLine(t);
    });
    code("8");
    FirstVisibleLine = CurrentLine < LyricsSpotLine ? 0 : CurrentLine - LyricsSpotLine;
    // The highlight column counts from the start of a line, so the next syllable begins its sum at
    // 0.
    StopCol = 0;
    return TLyricStep::LineBreak;
  }

  code("9");
  // StopCol is the running sum of the syllable lengths: "Hal" and "lo" give 3, then 5.
  StopCol += static_cast<int>(item(CurrentHyphen)->Text.length());
  code("10");
  const int lines = LyricsViewer->LineCount();
  if (CurrentLine >= 0 && CurrentLine < lines) {
    StepCode = CodePrefix + QStringLiteral("10a,%1/%2").arg(CurrentLine).arg(lines);
    const int length = static_cast<int>(LyricsViewer->Line(CurrentLine).length());
    StepCode = CodePrefix + QStringLiteral("10b,%1").arg(length);
    // The viewer's line can be shorter than the sum of its syllables; the highlight must not reach
    // past its end.
    if (StopCol > length) StopCol = length;
    code("10c");
  } else {
    code("10d");
  }
  PrevStopCol = StopCol;
  code("11");
  return TLyricStep::Syllable;
}

void TMainForm::ShowLyricHighlight() {
  // A negative line would turn into a huge index in at() below and throw.
  if (CurrentLine < 0) CurrentLine = 0;
  if (FirstVisibleLine < 0) FirstVisibleLine = 0;
  if (StopCol < 0) StopCol = 0;
  LyricsViewer->SetFirstVisibleLine(FirstVisibleLine);
  // at() throws for a line beyond the table; FollowLyrics catches that and reports it.
  LyricsViewer->SetSelection(LyricsLineLength.at(static_cast<size_t>(CurrentLine)), StopCol);
}

// The due limit is PlayTime + DisplayLatency - VirtualSynthDelay: at 10000 ms with 40 and 15,
// items before 10025 are taken. A failing viewer is reported and does not stop the caller;
// ViewerFailureMessage decides whether a message appears besides the log entry.
void TMainForm::FollowLyrics(int PlayTime, const QString& CodePrefix, QString& StepCode, const QString& LogFile,
                             bool ViewerFailureMessage) {
  // A line break moves the position only; the viewer follows with the next syllable.
  if (TakeDueLyricItem(PlayTime + DisplayLatency - VirtualSynthDelay, CodePrefix, StepCode) != TLyricStep::Syllable)
    return;
  try {
    StepCode = CodePrefix + QStringLiteral("11b %1").arg(CurrentLine);
    ShowLyricHighlight();
  } catch (...) {
    ReportDisplayFailure(LogFile, StepCode, ViewerFailureMessage ? StepCode : QString());
  }
}

// Returns true once loading the next entry was attempted, even when it failed and was reported,
// and false when there was nothing to go on to.
bool TMainForm::ContinueAfterSongEnd(int Digits, bool Audio, QString& StepCode) {
  if (!LoadAfterPlayEnds && !SongChainMode) return false;
  DisplayWait(200, false);

  // Gives null for row 0, for rows outside the list and for rows without a valid entry, so the
  // callers below test a single pointer.
  const auto entryOfRow = [this](int row) -> const TSongData* {
    const int entry = row >= 1 && row < SongList->RowCount() ? SongListRowEntry(row) : 0;
    return entry >= 1 && entry < static_cast<int>(SongData.size()) ? &SongData[static_cast<size_t>(entry)] : nullptr;
  };

  if (LoadAfterPlayEndsAutoInc || SongChainMode) {
    StepCode = Code(Audio, "MDT_d-141", "ADT_e-135");
    const int row = SongList->Row();
    // A first cell one character longer than Digits marks the loaded entry. The selection moves on
    // from that entry alone, so another row the performer has picked stays selected.
    if (row >= 0 && row < SongList->RowCount() - 1 && SongList->Cells(0, row).length() == Digits + 1) {
      const TSongData* next = entryOfRow(row + 1);
      // When the next row has no file, the selection stays on the loaded entry, and the length
      // test further down ends the continuation.
      if (next && !QString(next->FileName).isEmpty()) {
        StepCode = Code(Audio, "MDT_d-142", "ADT_e-136");
        SongList->SelectRow(row + 1);
      }
    }
  }

  StepCode = Code(Audio, "MDT_d-143", "ADT_e-137");
  // Read again, because the step above may have moved the selection.
  const int row = SongList->Row();
  const QString cell = row >= 0 ? SongList->Cells(0, row) : QString();
  if (cell.length() != Digits) return false;  // the loaded entry, or no entry selected
  const TSongData* selected = entryOfRow(row);
  const QString fileName = selected ? QString(selected->FileName) : QString();

  if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
    if (SongChainMode) {
      // A missing file ends the chain; label colour and menu item are reset with it so that they
      // do not show a mode that is off.
      SongChainMode = false;
      L_SongPosition->SetFontColor(SIPFontColor);
      if (TMenuItem* item = MenuItem(QStringLiteral("PMFunc_SongChain"))) item->setChecked(false);
    }
    return false;
  }

  try {
    StepCode = Code(Audio, "MDT_d-144", "ADT_e-138");
    LoadSelectedSong();
    StepCode = Code(Audio, "MDT_d-144a", "ADT_e-138a");
    if (SongChainMode) {
      bool start = true;
      if (SongChainPause <= 0) {
        DisplayWait(500, false);
      } else {
        // The countdown lets messages run, so Stop and the song-chain item
        // can switch the mode off meanwhile.
        const QString shownBefore = L_SongPosition->text();
        SongChainModeCountDown = true;
        StepCode = Code(Audio, "MDT_d-144b", "ADT_e-139");
        // Shows the seconds left: a pause of 3 gives "= 3 =", "= 2 =", "= 1 =".
        for (int k = 1; k <= SongChainPause && start; ++k) {
          L_SongPosition->setText(QStringLiteral("= %1 =").arg(SongChainPause - k + 1));
          // A second is split into ten short waits, so switching the mode off takes effect within
          // about a tenth of a second.
          for (int i = 0; i < 10 && SongChainMode; ++i) DisplayWait(100, true);
          if (!SongChainMode) {
            L_SongPosition->setText(QStringLiteral("1:01"));
            start = false;
          }
        }
        SongChainModeCountDown = false;
        // The next song's first ticks write the label only when the position
        // changes, so the countdown must not stay on it.
        if (start) L_SongPosition->setText(shownBefore);
      }
      // Switching the mode off during the countdown (Stop, the menu item)
      // means the performer does not want the entry to start.
      if (start) TS_PlayClick();
    }
  } catch (...) {
    // Cleared here too, as an exception during the countdown would otherwise leave the flag set.
    SongChainModeCountDown = false;
    const QString text =
        Audio ? StepCode : StepCode + QStringLiteral("\t\t") + cell + QLatin1Char(' ') + fileName;
    ReportDisplayFailure(LogFileOf(Audio), text, StepCode);
  }
  StepCode = Code(Audio, "MDT_d-145", "ADT_e-139a");
  return true;
}

void TMainForm::ShowSongUnloadedAfterPlay(int Digits) {
  const int row = SongList->Row();
  // Tested ahead of ClearLoadedRowMark: the longer cell shows that the selection still stands on
  // the loaded entry. With another row selected, the song name stays as it is.
  if (row >= 0 && SongList->Cells(0, row).length() > Digits)
    L_SongName->setText(GermanLanguage ? QStringLiteral("... Song entfernt") : QStringLiteral("... song unloaded"));
  // No row stands for the song that went.
  ClearLoadedRowMark();
  ClearSongDisplays();
}

void TMainForm::ClearSongDisplays() {
  L_SongPosition->setText(QStringLiteral("-"));
  for (int i = 1; i <= 6; ++i) BeatLED[i]->hide();
  L_RemainingTime->setText(QStringLiteral("-"));
  L_Tempo->setText(QStringLiteral("-"));
  L_Transpose->setText(QStringLiteral("0"));
  LyricsViewer->ClearLines();
  LyricsViewer->setVisible(true);
  ImageViewer->hide();
  TS_TempoNull->setText(QStringLiteral("-"));
  TS_TransposeNull->setText(QStringLiteral("0"));
  // With the tag at 0 the next touch of the button switches the solo on, as TS_BassNDrumsClick
  // reads its state from here.
  TS_BassNDrums->Tag = 0;
  for (TButton* b : {TS_TempoNull, TS_TransposeNull, TS_BassNDrums, TS_PageDown, TS_PageUp, TS_Fade, TS_Play})
    b->SetFontColor(tvp::ui::claWhite);
  // A quick start may have raised the position slider's minimum.
  for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) {
    // The minimum goes first; a raised minimum would hold setValue(0) at its own value.
    bar->setMinimum(0);
    bar->setValue(0);
  }
  // The mixer keeps no strip of a song that is gone: only its master shows
  // until the next song sets its strips up.
  if (MixerForm) MixerForm->SetClientWidth(MixerForm->Panel_Left->width());
}

void TMainForm::ReturnToFirstPages(bool Audio, QString& StepCode) {
  StepCode = Code(Audio, "MDT_d-23", "ADT_e-15");
  if (ImageScroller || ImageScrollElm > 0) {
    const QString extension = ImageFileName.right(4);
    const QString lower = extension.toLower();
    if (ImageFileName.length() > 4 && (lower == QStringLiteral(".png") || lower == QStringLiteral(".jpg"))) {
      QString page = ImageFileName.left(ImageFileName.length() - 4);
      // Leaves the page number: "Song_3.png" gives "3". Text that is no number becomes -1 below
      // and fits neither case.
      page = page.mid(page.lastIndexOf(QLatin1Char('_')) + 1);
      bool ok = false;
      int number = page.toInt(&ok);
      if (!ok) number = -1;
      QString candidate;
      // The digits decide how much is cut and which first page is sought: "Song_3.png" leads to
      // "Song_1.png", "Song_12.png" to "Song_01.png". Page 1 itself fails the range test and is
      // not loaded again.
      if (page.length() == 1 && number >= 2 && number <= 9 && ImageFileName.length() >= 6) {
        candidate = ImageFileName.left(ImageFileName.length() - 6) + QStringLiteral("_1") + extension;
        StepCode = Code(Audio, "MDT_d-24", "ADT_e-153,") + (Audio ? candidate : QString());
      } else if (page.length() == 2 && number >= 2 && number <= 99 && ImageFileName.length() >= 7) {
        candidate = ImageFileName.left(ImageFileName.length() - 7) + QStringLiteral("_01") + extension;
        StepCode = Code(Audio, "MDT_d-25", "ADT_e-157,") + (Audio ? candidate : QString());
      }
      // Without a first page on disk, the picture and CurrentImgScrollPage stay as they are.
      if (!candidate.isEmpty() && QFileInfo::exists(candidate)) {
        ImageFileName = candidate;
        // Fitted to the view like every page, so a resize keeps page 1 too.
        ShowPictureFile(candidate);
        CurrentImgScrollPage = 0;
      }
    }
  }
  StepCode = Code(Audio, "MDT_d-31", "ADT_e-17");
  if (TXTScroller) {
    LyricsViewer->SetFirstVisibleLine(0);
    CurrentTXTScrollPage = 0;
    StepCode = Code(Audio, "MDT_d-31", "ADT_e-171");
  }
}
