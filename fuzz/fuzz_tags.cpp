// libFuzzer target over the tag readers and the lyric side files: every input
// is read as an MP3 file's ID3v2 and ID3v1/Lyrics3 tags, its Lyrics3 lyrics are
// built, and it is read as a ".dke" lyric file and as a routing string.
#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "editor/TVP_EntryStrings.h"
#include "model/TVP_ID3v1.h"
#include "model/TVP_ID3v2.h"
#include "model/TVP_SideFiles.h"
#include "platform/text/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TID3v2 v2;
  v2.ReadFromDevice(buffer);
  TID3v1 v1;
  if (v1.ReadFromDevice(buffer) && v1.LyricsPresent())
    tvp::BuildLyrics3Lyrics(v1.Lyrics(), v1.LyricsSynchro(), 180000);
  (void)v1.Genre();

  const QString text = tvp::text::DecodeTextBytes(bytes);
  const QStringList lines = tvp::text::SplitLines(text);
  tvp::BuildDkeLyrics(lines, 280000, 180000);
  tvp::BuildLyrics3Lyrics(text, true, 180000);

  tvp::TStdTrackRouting routing;
  if (!lines.isEmpty()) tvp::ReadRoutingString(lines.first(), 9, 64, routing);
  return 0;
}
