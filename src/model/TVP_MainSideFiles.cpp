// TMainForm's loaders of side files: they hand the entry's file, the song's
// length and zones to the readers of TVP_SideFiles and keep the results.
#include "app/TVP_Main.h"
#include "model/TVP_SideFiles.h"
#include "playback/TVP_AudioPlayer.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

QString EntryFile(const std::vector<TSongData>& songs, int number) {
  return number >= 0 && size_t(number) < songs.size() ? songs[size_t(number)].FileName : QString();
}

// A page-time file that exists but could not be read goes to the loader's caller.
void RequireRead(bool read, const QString& songFile, tvp::TPageKind kind) {
  if (!read) throw tvp::ESideFileError(tvp::FindPageTimeFile(songFile, kind));
}

}  // namespace

void TMainForm::LoadImageScrollPositions(int SongNumber) {
  const QString file = EntryFile(SongData, SongNumber);
  RequireRead(tvp::LoadMidiPageTimes(file, tvp::TPageKind::Pictures, *Zones(),
                                     MidiPlayer->SongLength, ImageScrollArray, ImageScrollElm),
              file, tvp::TPageKind::Pictures);
}

void TMainForm::LoadTextScrollPositions(int SongNumber) {
  const QString file = EntryFile(SongData, SongNumber);
  RequireRead(tvp::LoadMidiPageTimes(file, tvp::TPageKind::Text, *Zones(), MidiPlayer->SongLength,
                                     TXTScrollArray, TXTScrollElm),
              file, tvp::TPageKind::Text);
}

void TMainForm::LogLoadFailure(bool MidiSong, int SongNumber) {
  const QString line = (MidiSong ? DebugMessage_LMI : DebugMessage_LMA) + QStringLiteral("\t\t") +
                       QString::number(SongNumber) + QLatin1Char(' ') + EntryFile(SongData, SongNumber);
  try {
    AppendDebugLog(MidiSong ? QStringLiteral("_LoadMidi.txt") : QStringLiteral("_LoadMultiAudio.txt"), line);
  } catch (...) {
    // A log that cannot be written changes nothing of the load.
  }
}

void TMainForm::LoadAudioLyrics(const QString& FileName) {
  if (LyricsOnlyFromFile) return;
  tvp::TAudioLyrics lyrics;
  // The closing line break of a lyric file stands 100 s after the position slider's end.
  const bool readable = tvp::LoadAudioLyricsFromFiles(FileName, AudioPlayer->SongLength,
                                                      TrackBar_Big->maximum() + tvp::kPageEndMarkOffset, lyrics);
  tvp::StoreAudioLyrics(lyrics, HyphenArray, HyphenArrayElements, ImageScrollArray, ImageScrollElm);
  HyphenArrayCounter = 0;
  BackupHyphenArray = HyphenArray;
  BackupHyphenArrayElm = HyphenArrayElements;
  // The lyrics of the tag are in place; the unreadable lyric file is reported.
  if (!readable) throw tvp::ESideFileError(FileName);
}

void TMainForm::LoadImageScrollTimes(int SongNumber) {
  const QString file = EntryFile(SongData, SongNumber);
  RequireRead(tvp::LoadAudioPageTimes(file, tvp::TPageKind::Pictures, AudioPlayer->SongLength,
                                      ImageScrollArray, ImageScrollElm),
              file, tvp::TPageKind::Pictures);
}

void TMainForm::LoadTextScrollTimes(int SongNumber) {
  const QString file = EntryFile(SongData, SongNumber);
  RequireRead(tvp::LoadAudioPageTimes(file, tvp::TPageKind::Text, AudioPlayer->SongLength,
                                      TXTScrollArray, TXTScrollElm),
              file, tvp::TPageKind::Text);
}
