// The audio engine: opening an audio song or multi-track set, its mixer strips,
// the background tempo detection and closing the song.
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "app/TVP_Main.h"
#include "platform/ui/Messages.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_Mixer.h"

using namespace tvp::audioengine;
using tvp::ui::ShowMessage;

namespace {

// Builds a playable song out of files: OpenMultiFile closes the previous song, opens a decode
// stream and a tempo stream on top of it per track, creates the mix stream and passes one file to
// StartTempoDetection. The detection runs on a pool thread, and its result returns through the
// event queue to ApplyDetectedBPM, which checks BPMGeneration and hBPM before GetNewBPM shows it.
// CloseFile undoes all this and raises BPMGeneration, so results still under way lose their song.
// ReleaseSongStreams walks up to TracksElements and must therefore run before that count is
// cleared.
constexpr DWORD kTrackFileFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
// No prescan here: it would read through the whole file for an exact length, which the tempo
// detection does not use.
constexpr DWORD kDetectFileFlags = BASS_UNICODE | BASS_STREAM_DECODE;
constexpr tvp::ui::TAlphaColor kGreen = 0xFF00FF00;
constexpr tvp::ui::TAlphaColor kRed = 0xFFFF0000;

HSTREAM OpenDecodeStream(const QString& file, DWORD flags) {
  // The name is passed as UTF-16, so the flags must contain BASS_UNICODE; both flag sets above do.
  return BASS_StreamCreateFile(false, file.utf16(), 0, 0, flags);
}

// A handle that was opened: neither "failed" (0) nor "not yet opened" (all bits).
bool Opened(DWORD h) { return h != 0 && h != 0xFFFFFFFF; }

}  // namespace

void TAudioPlayer::ShowStrip(int i) {
  if (!MixerForm || i < 1 || i > TMixerForm::kStrips) return;
  const TTrackRecord& t = Tracks[i];
  MixerForm->DIBSlider[i]->setEnabled(true);
  MixerForm->DIBSlider[i]->setValue(100);
  MixerForm->LevelBar[i]->setVisible(true);
  MixerForm->L_Patch[i]->setText(t.Name);
  tvp::ui::TLabel* label = MixerForm->L_Track[i];
  // A track without a stream still gets a strip, with its bare number and the neutral colour.
  if (t.StreamHandle == 0) {
    label->setText(QString::number(i));
    label->SetFontColor(TMixerForm::kStripLabelColor);
    return;
  }
  // A mono track shows "C"; otherwise the extension's first letter and the number, such as "m2"
  // for an MP3 on track 2.
  if (t.NumChannels == 1)
    label->setText(QStringLiteral("C"));
  else
    label->setText(QFileInfo(t.FileToPlay).suffix().toLower().left(1) + QString::number(i));
  // The drum mark wins when a name carries both marks.
  label->SetFontColor(t.isDrumTrack ? kRed : t.isBassTrack ? kGreen : TMixerForm::kStripLabelColor);
}

void TAudioPlayer::OpenMultiFile(const QString& FileNameToPlay) {
  if (!BASSIsOK) return;
  // Comes first because it frees the streams through the old Tracks and TracksElements, which are
  // overwritten below.
  CloseFile();
  // Keeps a setting outside the range from running past Tracks, whose last index is kMaxTracks.
  const int maxTracks = std::clamp(MaxAudioTracks, 1, kMaxTracks);

  // The file list: one file, or the set that a "_multi." file stands for.
  const bool isSet = IsMultiFile(FileNameToPlay);
  QStringList files = CollectSetFiles(FileNameToPlay, maxTracks);
  if (isSet && MainForm && MainForm->AudioTrackNamesOrganized && !MainForm->AudioTrackNamesList.isEmpty())
    files = OrderSetFiles(files, MainForm->AudioTrackNamesList);

  TempoRateRatio = 1.0;
  LongestTrack = -1;
  int longest = 0;
  TracksElements = std::min(static_cast<int>(files.size()), maxTracks);
  // The offset is copied after Reset, so that clearing the record cannot wipe it. The loop covers
  // unused tracks as well, so nothing of an earlier song stays in them.
  for (int i = 0; i <= kMaxTracks; ++i) {
    Tracks[i].Reset(i);
    if (MainForm) Tracks[i].OffsetTime = MainForm->AudioOffsetArray[static_cast<size_t>(i)];
  }
  for (int i = 1; i <= TracksElements; ++i) Tracks[i].FileToPlay = files[i - 1];
  if (TracksElements > 1 && MixerForm) MixerForm->SetClientWidth(40 * TracksElements + 40);

  OpenFaults.clear();
  const bool german = MainForm && MainForm->GermanLanguage;
  for (int i = 1; i <= TracksElements; ++i) {
    TTrackRecord& t = Tracks[i];
    // Tells a missing file, such as the "-" from OrderSetFiles, from one that fails to open: the
    // first gives a "---" strip without a message, the second is reported.
    const bool exists = QFileInfo(t.FileToPlay).isFile();
    QString openError;
    QString fault;  // what is wrong with the file, when the library knows
    t.StreamHandle = 0;
    if (exists) {
      t.StreamTempo = OpenDecodeStream(t.FileToPlay, kTrackFileFlags);
      if (t.StreamTempo == 0) fault = FileFaultText(tvp::audio::LastFileFault(), german);
      if (t.StreamTempo != 0) {
        BASS_CHANNELINFO info;
        if (BASS_ChannelGetInfo(t.StreamTempo, &info)) t.NumChannels = static_cast<int>(info.chans);
        // BASS_FX_FREESOURCE makes the tempo stream free its source along with itself. As a decode
        // stream it makes no sound of its own; something has to pull its data.
        t.StreamHandle = BASS_FX_TempoCreate(t.StreamTempo, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
        if (t.StreamHandle == 0) {
          // Nothing else would free the decode stream of a track that failed.
          openError = GetBassError();
          // Freed after the error text was taken, because a further BASS call replaces the last
          // error code.
          BASS_StreamFree(t.StreamTempo);
          t.StreamTempo = 0;
        }
      } else {
        openError = GetBassError();
      }
    }
    if (t.StreamHandle != 0) {
      t.Name = TrackNameOf(t.FileToPlay, TracksElements > 1);
      if (MainForm) {
        t.isBassTrack = HasMarkWord(t.Name, MainForm->AudioTrackNameBass, MainForm->BassStrIndex);
        t.isDrumTrack = HasMarkWord(t.Name, MainForm->AudioTrackNameDrums, MainForm->DrumsStrIndex);
      }
      // Drums keep their pitch when the song is transposed, so the drum mark has to be set before
      // this point.
      if (PitchFactor != 0 && !t.isDrumTrack)
        BASS_ChannelSetAttribute(t.StreamHandle, BASS_ATTRIB_TEMPO_PITCH, PitchFactor);
      // A negative offset becomes a starting point inside the file: -250 ms is 0.25 s, or 88200
      // bytes in 44100 Hz float stereo. Zero and positive offsets start at byte 0.
      t.OffsetPosBytes = t.OffsetTime < 0
                             ? static_cast<int64_t>(BASS_ChannelSeconds2Bytes(t.StreamHandle, -t.OffsetTime / 1000.0))
                             : 0;
      t.PlayLengthBytes = static_cast<int64_t>(BASS_ChannelGetLength(t.StreamHandle, BASS_POS_BYTE));
      t.PlayLengthTime = static_cast<int>(
          std::nearbyint(BASS_ChannelBytes2Seconds(t.StreamHandle, static_cast<QWORD>(t.PlayLengthBytes)) * 1000));
      SetTrackDSPs(i);
      // A track without sound keeps its stream and is noted in OpenFaults, but it cannot become
      // the longest track.
      if (t.PlayLengthTime <= 0) OpenFaults << QFileInfo(t.FileToPlay).fileName() + QStringLiteral(": ") + NoSoundText(german);
      // The strict comparison keeps the first of equally long tracks. If no track has a length,
      // longest stays 0 and the song is given up below.
      if (t.PlayLengthTime > longest) {
        LongestTrack = i;
        longest = t.PlayLengthTime;
      }
    } else {
      t.Name = QStringLiteral("---");
      t.OffsetPosBytes = t.PlayLengthBytes = 0;
      t.PlayLengthTime = 0;
      if (exists) {
        const QString reason = fault.isEmpty() ? QString() : QFileInfo(t.FileToPlay).fileName() + QStringLiteral(": ") + fault;
        if (!reason.isEmpty()) OpenFaults << reason;
        ShowMessage(QStringLiteral("Error creating tempo stream: ") + openError +
                    (reason.isEmpty() ? QString() : QStringLiteral("\r") + reason));
      }
    }
    ShowStrip(i);
  }

  if (longest == 0) {
    // Nothing playable: the song is not loaded.
    ReleaseSongStreams();
    AudioFileName.clear();
    SongLength = 0;
    SongLoaded = false;
    // Cleared after ReleaseSongStreams, which needs the count to find streams of files that opened
    // but hold no sound.
    TracksElements = 0;
    return;
  }

  FadeOutInProgress = false;
  FadeOutCancelInProgress = false;
  SongLength = longest;
  MMEPlayerMixStreamHandle = BASS_Mixer_StreamCreate(static_cast<DWORD>(MMEDeviceSampleRate), 2, BASS_SAMPLE_FLOAT);
  bool masterReady = false;
  if (MMEPlayerMixStreamHandle == 0) {
    ShowMessage(QStringLiteral("Error creating Player1 mix stream: ") + GetBassError());
  } else {
    MMEPlayerMixDSPHandle = BASS_ChannelSetDSP(MMEPlayerMixStreamHandle, MixerDSPProc, nullptr, 1001);
    if (MMEPlayerMixDSPHandle == 0) {
      ShowMessage(QStringLiteral("Error setting Player Mix DSP: ") + GetBassError());
    } else {
      // Set once both the mix stream and its DSP exist; SongLoaded takes this value, so a failure
      // of either leaves the song marked as not loaded.
      masterReady = true;
      LongestTrkMixHandle = MMEPlayerMixStreamHandle;
      SongBytes = Tracks[LongestTrack].PlayLengthBytes;
      MMEFadeOutCoeff = 1.0f;
      MMEMixSliderPos = 100;
      MMEMixVolumeVal = 1000;
    }
  }
  // Without a mix stream all tracks get 0 here, and the second search for a detection file below
  // then finds none.
  for (int i = 1; i <= TracksElements; ++i)
    Tracks[i].MixStreamHandle = Tracks[i].StreamHandle != 0 ? MMEPlayerMixStreamHandle : 0;
  AudioFileName = FileNameToPlay;
  SongLoaded = masterReady;

  // Tempo detection on the song, or on the set's drum track.
  QString detectFile = AudioFileName;
  if (TracksElements > 1) {
    detectFile.clear();
    // The last drum track wins here. The next loop runs only while no file is chosen and takes the
    // first track in the mix.
    for (int i = 1; i <= TracksElements; ++i)
      if (Tracks[i].StreamHandle != 0 && Tracks[i].isDrumTrack) detectFile = Tracks[i].FileToPlay;
    for (int i = 1; i <= TracksElements && detectFile.isEmpty(); ++i)
      if (Tracks[i].MixStreamHandle != 0) detectFile = Tracks[i].FileToPlay;
  }
  StartTempoDetection(detectFile);
}

void TAudioPlayer::StartTempoDetection(const QString& fileName) {
  // A stream of its own, so that reading ahead for the tempo does not move the position of the
  // playing track.
  hBPM = OpenDecodeStream(fileName, kDetectFileFlags);
  if (hBPM == 0) {
    // With hBPM at 0 GetNewBPM does not use orgBPM and shows 100 plus TempoFactor.
    orgBPM = 100;
    GetNewBPM();
    return;
  }
  // hBPM stays set on this path, which leads GetNewBPM to calculate from the stored tempo.
  if (orgBPM != 0) {
    // The entry stores the tempo: nothing to detect.
    GetNewBPM();
    return;
  }
  // A result that belongs to an earlier song (its generation or stream no
  // longer current) is dropped.
  const unsigned generation = BPMGeneration;
  const DWORD handle = hBPM;
  DetectTempoInBackground(handle, this, [this, generation, handle](float bpm) {
    ApplyDetectedBPM(generation, handle, bpm);
  });
}

void tvp::audioengine::DetectTempoInBackground(DWORD stream, QObject* owner, std::function<void(float bpm)> apply) {
  const QPointer<QObject> guard(owner);
  // The worker gets copies and does not touch the player: guard is merely carried along, and the
  // test that reads it waits for the user-interface thread.
  QThreadPool::globalInstance()->start([guard, stream, apply = std::move(apply)] {
    float bpm = -1;
    // An exception that left the pool thread would end the program. It becomes -1 instead, which
    // ApplyDetectedBPM treats as "no tempo found".
    try {
      // Examines seconds 40 to 120 of the song. The word pair carries the tempo limits, 45 in the
      // lower half and 240 in the upper.
      bpm = BASS_FX_BPM_DecodeGet(stream, 40.0, 120.0, PackWordPair(45, 240),
                                  BASS_FX_BPM_BKGRND | BASS_FX_BPM_MULT2 | BASS_FX_FREESOURCE, nullptr, nullptr);
    } catch (...) {
      bpm = -1;
    }
    // The source is freed with the detection; a detection that could not
    // start leaves it, and the stream is freed here.
    BASS_FX_BPM_Free(stream);
    // The result goes through the application object, which outlives the
    // owner; the owner is tested there, on the user-interface thread.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [guard, apply, bpm] {
            if (guard) apply(bpm);
          },
          Qt::QueuedConnection);
  });
}

void TAudioPlayer::ApplyDetectedBPM(unsigned generation, DWORD handle, float bpm) {
  // CloseFile changes the generation and clears hBPM. The generation is needed besides the handle,
  // since the library may give a later stream the same number.
  if (generation != BPMGeneration || handle != hBPM || hBPM == 0) return;
  // Catches the -1 of a failed detection. Clearing hBPM moves GetNewBPM to its percentage display
  // and keeps CloseFile from freeing a stream that is already gone.
  if (bpm < 20) {
    hBPM = 0;
    orgBPM = 100;
  } else {
    orgBPM = bpm;
  }
  GetNewBPM();
}

void TAudioPlayer::GetNewBPM() {
  QString text;
  if (hBPM != 0) {
    const DWORD longest = LongestTrack >= 1 && LongestTrack <= kMaxTracks ? Tracks[LongestTrack].StreamHandle : 0;
    const float ratio = BASS_FX_TempoGetRateRatio(longest);
    // 0 is the library's sign of failure, also for the handle 0 used when there is no longest
    // track. The ratio 1 then shows the tempo unchanged.
    if (ratio == 0) {
      ShowMessage(QStringLiteral("Error BASS_FX_TempoGetRateRatio: ") + GetBassError());
      TempoRateRatio = 1;
    } else {
      TempoRateRatio = ratio;
    }
    // A song of 120 at a ratio of 1.05 shows as 126.
    const double bpm = TempoRateRatio == 1 ? orgBPM : orgBPM * TempoRateRatio;
    text = QString::number(static_cast<qint64>(std::nearbyint(bpm)));
    if (text == QLatin1String("-1")) ShowMessage(QStringLiteral("Error translating BPM: ") + GetBassError());
  } else {
    // Without a known tempo the label shows a percentage: a TempoFactor of 5 gives 105, and 0
    // gives 100.
    text = QString::number(static_cast<qint64>(std::nearbyint(100 + TempoFactor)));
    TempoRateRatio = (TempoFactor + 100) / 100;
  }
  if (MainForm) {
    MainForm->L_Tempo->setText(text);
    MainForm->TS_TempoNull->setText(text);
  }
}

void TAudioPlayer::ReleaseSongStreams() {
  for (int i = 1; i <= TracksElements; ++i) {
    TTrackRecord& t = Tracks[i];
    if (!Opened(t.StreamHandle)) continue;
    // The DSPs go while the stream they hang on still exists. The handles are zeroed afterwards,
    // so a second call passes over the track.
    RemoveTrackDSPs(i);
    BASS_StreamFree(t.StreamHandle);
    BASS_StreamFree(t.StreamTempo);
    t.StreamHandle = 0;
    t.StreamTempo = 0;
  }
  if (MMEPlayerMixStreamHandle != 0) {
    if (MMEPlayerMixDSPHandle != 0) BASS_ChannelRemoveDSP(MMEPlayerMixStreamHandle, MMEPlayerMixDSPHandle);
    MMEPlayerMixDSPHandle = 0;
    BASS_StreamFree(MMEPlayerMixStreamHandle);
    MMEPlayerMixStreamHandle = 0;
  }
}

void TAudioPlayer::CloseFile() {
  if (!BASSIsOK) return;
  // Done before hBPM is cleared below, as the handle would be lost otherwise.
  if (hBPM != 0) BASS_FX_BPM_Free(hBPM);
  ReleaseSongStreams();
  TracksElements = 0;
  for (int i = 0; i <= kMaxTracks; ++i) Tracks[i].Reset(i);
  // Nothing is open any more; a late tempo result must not reach the next song.
  hBPM = 0;
  // A result already waiting in the event queue carries the old number and is dropped by
  // ApplyDetectedBPM.
  ++BPMGeneration;
  SongLoaded = false;
  SongLength = 0;
  SongBytes = 0;
  AudioFileName.clear();
  LongestTrack = -1;
  LongestTrkMixHandle = 0;
  Playing = false;
}
