// Loading an audio entry (one file or a stem set) of the song list.
#include <QCoreApplication>

#include "app/TVP_Main.h"
#include "editor/TVP_EntryStrings.h"
#include "model/TVP_AudioEntry.h"
#include "model/TVP_SideFiles.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"
#include "songlist/TVP_SongListFile.h"

namespace {

// The mixer as an audio song starts: one strip wide, every strip at 100 and
// audible, the patch labels empty and the small labels numbered.
void ResetMixerForAudio(TMixerForm& mixer) {
  mixer.SetClientWidth(40);
  mixer.L_MP3Volume->setText(QStringLiteral("0"));
  mixer.L_MP3Volume->setVisible(true);
  QCoreApplication::processEvents();
  for (int n = 1; n <= TMixerForm::kStrips; ++n) mixer.L_Patch[n]->setText(QStringLiteral("-"));
  mixer.L_Master->Tag = 0;
  for (int n = 1; n <= TMixerForm::kStrips; ++n) {
    mixer.Mute[n]->setChecked(false);
    mixer.Mute[n]->SetFontColor(tvp::ui::claWhite);
    mixer.DIBSlider[n]->setValue(100);
    mixer.LevelBar[n]->setVisible(true);
    mixer.L_Track[n]->setText(QString::number(n));
  }
}

QString AudioLoadErrorText(bool german) {
  return german ? QStringLiteral("Fehler beim Laden der Audiodatei ...") : QStringLiteral("Error loading audio file ...");
}

}  // namespace

void TMainForm::LoadMultiAudio(int SongNumber) {
  const TSongData entry =
      SongNumber >= 0 && size_t(SongNumber) < SongData.size() ? SongData[size_t(SongNumber)] : TSongData();
  const QString fileName = entry.FileName;
  if (!AudioPlayer) {
    MP3FileLoaded = false;
    return;
  }
  const tvp::TSideFileLoad lookups;
  try {
    DebugMessage_LMA = QStringLiteral("LMA_a");
    if (MidiFileLoaded || PromtelDataLoaded) ClearMidiMemory();
    MidiFileName.clear();

    DebugMessage_LMA = QStringLiteral("LMA_a0");
    ImageFileName.clear();
    LastEditedPosition.clear();
    TXTFileName.clear();
    TXTScrollElm = 0;
    ImageLoaded = ImageScroller = ScrollDisplay = TextFileLoaded = TXTLoaded = TXTScroller = false;
    // No pages are turned by hand until the song's own pages say so.
    SetPageButtonsColor(false);
    TS_Play->SetFontColor(tvp::ui::claWhite);
    TS_BassNDrums->SetFontColor(tvp::ui::claWhite);
    TS_BassNDrums->Tag = 0;

    DebugMessage_LMA = QStringLiteral("LMA_a2");
    if (MixerForm) ResetMixerForAudio(*MixerForm);

    DebugMessage_LMA = QStringLiteral("LMA_a4");
    MidiFadeTimer->SetEnabled(false);
    MidiFadeTimer->Tag = 0;
    AudioDisplayTimer->SetEnabled(false);
    AudioFadeTimer->SetEnabled(false);
    if (AudioPlayer->AudioUpdatePeriod != 100) AudioPlayer->SetBuffers(false);

    // Tempo: an offset counts only together with the BPM stored beside it.
    DebugMessage_LMA = QStringLiteral("LMA_a5");
    const tvp::TAudioTempo tempo = tvp::ReadAudioTempo(entry.Tempo);
    AudioPlayer->orgBPM = static_cast<float>(tempo.Bpm);
    Tempo_Tag = tempo.Bpm != 0 ? tempo.Offset : 0;
    Tempo_Org = Tempo_Tag;
    L_Tempo->setText(QStringLiteral("-"));
    TS_TempoNull->setText(QStringLiteral("-"));
    TS_TempoNull->SetFontColor(Tempo_Tag != 0 ? tvp::ui::claYellow : tvp::ui::claWhite);

    Transpose_Tag = tvp::ReadTranspose(entry.Transpose);
    Transpose_Org = Transpose_Tag;
    AudioPlayer->PitchFactor = static_cast<float>(Transpose_Tag);
    DebugMessage_LMA = QStringLiteral("LMA_a6");
    L_Transpose->setText(QString::number(int(Transpose_Tag)));
    TS_TransposeNull->setText(QString::number(int(Transpose_Tag)));
    TS_TransposeNull->SetFontColor(tvp::ui::claWhite);
    AudioPlayer->TempoFactor = 0;

    DebugMessage_LMA = QStringLiteral("LMA_a7");
    AudioPlayer->SetVolume(100);
    MP3Volume = 100;
    AudioOffsetArray = tvp::ReadAudioOffsets(entry.AudioOffset);
    MP3FileName = fileName;

    DebugMessage_LMA = QStringLiteral("LMA_a8");
    bool opened = AudioPlayer->BASSIsOK;
    if (opened) {
      try {
        AudioPlayer->OpenMultiFile(MP3FileName);
      } catch (...) {
        opened = false;
      }
    }
    if (!opened) {
      AudioPlayer->SongLength = 0;
      AudioPlayer->SongLoaded = false;
    }
    AudioCurrentPosition = 0;
    StreamTempoCurrentTime = 0;
    MP3FileLoaded = AudioPlayer->SongLoaded;

    if (AudioPlayer->SongLoaded) {
      // Opening a song with a stored BPM shows that BPM before it returns, so
      // the BPM is known here and the offset applies at once.
      if (Tempo_Tag != 0 && AudioPlayer->orgBPM > 0) {
        AudioPlayer->SetTempo(Tempo_Tag * 100.0 / AudioPlayer->orgBPM);
        AudioPlayer->GetNewBPM();
      }
      if (Transpose_Tag != 0) AudioPlayer->SetPitch(static_cast<float>(Transpose_Tag));
    }

    DebugMessage_LMA = QStringLiteral("LMA_a9");
    const int tracks = AudioPlayer->TracksElements;
    if (MixerForm)
      for (int k = 1; k <= TMixerForm::kStrips; ++k) MixerForm->DIBSlider[k]->setEnabled(k <= tracks);
    for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) {
      bar->setMinimum(0);
      bar->setValue(0);
    }

    DebugMessage_LMA = QStringLiteral("LMA_aA");
    const int songLength = AudioPlayer->SongLength;
    for (QSlider* bar : {TrackBar, TrackBar_Alt, TrackBar_Big}) bar->setMaximum(songLength != 0 ? songLength : 100000);

    DebugMessage_LMA = QStringLiteral("LMA_aB");
    SongLengthStr = tvp::AudioLengthText(songLength);
    if (ShowRemainingTime) L_RemainingTime->setText(SongLengthStr);

    DebugMessage_LMA = QStringLiteral("LMA_aC");
    const QString songName = entry.SongName;
    L_SongName->setText(!songName.isEmpty() ? songName : tvp::songlist::FileNamePart(fileName));
    L_SongName->SetFontColor(SIPFontColor);
    L_SongName->setToolTip(fileName);
    L_SongNumber->setText(EntryNumberText(SongNumber, MaxEntries));
    L_SongNumber->SetFontColor(SIPFontColor);
    HyphenArrayElements = 0;
    HyphenArray.clear();
    LyricsViewer->ClearLines();
    LyricsViewer->setVisible(true);

    // A song whose tracks could not all be put into a mix (the engine has
    // reported why) is not loaded either, so selecting it again retries.
    DebugMessage_LMA = QStringLiteral("LMA_aD");
    if (songLength == 0 || !MP3FileLoaded) {
      MP3FileLoaded = false;
      MP3FileName.clear();
      ShowLoadFailure(SongNumber, AudioLoadErrorText(GermanLanguage), AudioPlayer->OpenFaults);
      return;
    }

    if (ShowLyrics) {
      DebugMessage_LMA = QStringLiteral("LMA_aE");
      try {
        LoadAudioLyrics(fileName);
      } catch (const tvp::ESideFileError&) {
        // A lyric file that cannot be read is logged and passed over; the
        // tag's lyrics, when there are any, are already in place.
        LogLoadFailure(false, SongNumber);
      }
      DebugMessage_LMA = QStringLiteral("LMA_aF");
      if (HyphenArrayElements > 4) {
        DebugMessage_LMA = QStringLiteral("LMA_aF5");
        LyricsViewer->ClearLines();
        // Showing the items ends with the transposition of their chord lines.
        if (Transpose_Tag != 0) DebugMessage_LMA = QStringLiteral("LMA_aF6");
        ShowLyricItems();
      } else {
        HyphenArrayElements = 0;
        HyphenArray.clear();
      }
      DebugMessage_LMA = QStringLiteral("LMA_aG");
      LyricsViewer->SetSelection(0, 0);
      LyricsViewer->SetFirstVisibleLine(0);
      CurrentHyphen = -1;
      CurrentLine = 0;
      FirstLine = true;
      FirstVisibleLine = 0;
      StopCol = 0;
    }

    if (HyphenArrayElements == 0) ShowSideTextOrFirstPicture(MP3FileName, SongNumber, false);

    DebugMessage_LMA = QStringLiteral("LMA_aM");
    DebugMessage_LMA = QStringLiteral("LMA_aN");
    if (MixerForm) MixerForm->RefreshLabels();

    DebugMessage_LMA = QStringLiteral("LMA_aO");
    for (int t = 1; t <= AudioPlayer->TracksElements && t <= TAudioPlayer::kMaxTracks; ++t) {
      TTrackRecord& track = AudioPlayer->Tracks[size_t(t)];
      if (tvp::IsAutoMutedTrack(track.Name, MuteChoir, MuteVoices)) track.Mute = true;
    }
    if (MixerForm) MixerForm->ShowMuteStates();
  } catch (...) {
    MP3FileLoaded = false;
    LogLoadFailure(false, SongNumber);
    // Nothing of a song that failed stays loaded.
    try {
      AudioPlayer->CloseFile();
      MP3FileName.clear();
      ShowLoadFailure(SongNumber, AudioLoadErrorText(GermanLanguage), {});
    } catch (...) {
    }
  }
}
