// TMainForm's loaders of side files: they hand the entry's file, the song's
// length and zones to the readers of TVP_SideFiles and keep the results.
#include "app/TVP_Main.h"
#include "model/TVP_SideFiles.h"
#include "playback/TVP_MidiPlayer.h"

namespace {

QString EntryFile(const std::vector<TSongData>& songs, int number) {
  return number >= 0 && size_t(number) < songs.size() ? songs[size_t(number)].FileName : QString();
}

}  // namespace

void TMainForm::LoadImageScrollPositions(int SongNumber) {
  const QString file = EntryFile(SongData, SongNumber);
  if (!tvp::LoadMidiPageTimes(file, tvp::TPageKind::Pictures, *Zones(), MidiPlayer->SongLength,
                              ImageScrollArray, ImageScrollElm))
    throw tvp::ESideFileError(tvp::FindPageTimeFile(file, tvp::TPageKind::Pictures));
}

void TMainForm::LoadTextScrollPositions(int SongNumber) {
  const QString file = EntryFile(SongData, SongNumber);
  if (!tvp::LoadMidiPageTimes(file, tvp::TPageKind::Text, *Zones(), MidiPlayer->SongLength,
                              TXTScrollArray, TXTScrollElm))
    throw tvp::ESideFileError(tvp::FindPageTimeFile(file, tvp::TPageKind::Text));
}
