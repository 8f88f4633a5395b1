// Tempo detection of the song-entry editor's audio songs: the tempo file (the
// song, or the drum track of its multi-track set), the detection in a task of
// the thread pool and its result offered in the tempo box.
#include <QFileInfo>
#include <cmath>

#include "app/TVP_Main.h"
#include "editor/TVP_Edit.h"
#include "editor/TVP_EntryStrings.h"
#include "platform/audio/AudioLib.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_AudioPlayerRules.h"

namespace {
constexpr int kTempoFiles = 32;      // the song and at most 31 track files
constexpr float kNoResultBpm = 100;  // what a failed detection gives
constexpr float kLowestBpm = 40;     // results below are no results
}  // namespace

QString TEditForm::ChooseTempoFile(const QString& songFile) const {
  const QStringList files = tvp::audioengine::CollectSetFiles(songFile, kTempoFiles - 1);
  if (files.size() == 1) return files.front();
  // The track name follows the set's stem and an underscore.
  const qsizetype stem = QFileInfo(songFile.left(songFile.size() - 10)).fileName().size() + 1;
  const TMainForm& m = Main();
  QString chosen = files.front();
  for (const QString& file : files)
    if (tvp::audioengine::HasMarkWord(QFileInfo(file).fileName().mid(stem).toLower(), m.AudioTrackNameDrums,
                                      m.DrumsStrIndex))
      chosen = file;
  return chosen;
}

void TEditForm::DropTempoDetection() {
  // A detection still running frees its own stream; its result is dropped.
  ++BPMGeneration;
  hBPM = 0;
}

void TEditForm::StartTempoDetection(const QString& songFile, bool analysing) {
  BPMFileName = ChooseTempoFile(songFile);
  if (RemoteControl) return;
  try {
    hBPM = BASS_StreamCreateFile(false, BPMFileName.utf16(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
    if (hBPM == 0 && analysing) {
      SetDetectedTempo(kNoResultBpm);
      return;
    }
    // An opened entry's detection runs also without a stream and ends with
    // the value of a failed detection.
    if (!CalculateTempo() && hBPM != 0) {
      BASS_StreamFree(hBPM);
      hBPM = 0;
    }
  } catch (const std::exception&) {
    // The tempo box keeps what it shows.
  }
}

bool TEditForm::CalculateTempo() {
  if (!AudioPlayer || !AudioPlayer->BASSIsOK) return false;
  // The result is dropped when the dialog has been filled again meanwhile.
  const unsigned generation = ++BPMGeneration;
  const uint32_t stream = hBPM;
  tvp::audioengine::DetectTempoInBackground(stream, this, [this, generation, stream](float bpm) {
    CalculateTempo_ApplyTempo(generation, stream, bpm);
  });
  return true;
}

void TEditForm::CalculateTempo_ApplyTempo(unsigned generation, uint32_t stream, float bpm) {
  if (generation != BPMGeneration || stream != hBPM) return;
  hBPM = 0;
  SetDetectedTempo(std::isfinite(bpm) && bpm >= kLowestBpm ? bpm : kNoResultBpm);
}

void TEditForm::SetDetectedTempo(float bpm) {
  TempoValue = bpm;
  ShowAudioTempo(tvp::RoundHalfEven(bpm));
}

void TEditForm::ShowAudioTempo(int bpm) {
  E_Tempo->setRange(bpm - bpm * 40 / 100, bpm + bpm * 40 / 100);
  E_Tempo->setValue(bpm);
}
