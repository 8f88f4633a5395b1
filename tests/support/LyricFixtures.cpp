// Songs with lyric, text and XF chord events.
#include "support/LyricFixtures.h"

namespace tvp::test {

TBytes LyricSongFile(const TLyricSong& song) {
  TSmfFile file(1, song.timeBase);
  file.AddTrack().Tempo(0, 500000).TimeSignature(0, song.numerator, song.denominatorPower);
  TSmfTrack& first = file.AddTrack();
  TSmfTrack& second = file.AddTrack();
  for (const TTextEvent& e : song.texts) (e.track == 2 ? second : first).Text(e.tick, e.type, e.text);
  // Events go in tick order: the chords, then the note that ends the song.
  TSmfTrack& chords = file.AddTrack();
  chords.NoteOn(0, 0, 60, 100);
  for (const TXFChordEvent& c : song.chords)
    chords.Meta(c.tick, 0x7F, {0x43, 0x7B, 0x01, c.root, c.type, c.bassRoot, c.bassType});
  chords.NoteOff(song.endTick, 0, 60);
  return file.Bytes();
}

}  // namespace tvp::test
