// Song-list fixtures.
#include "support/SongListFixtures.h"

#include <QFile>

#include "platform/text/TextFile.h"
#include "support/TestEnv.h"

namespace tvp::test {

// Produces song-list input for tests: encoded list text, files in fresh scratch folders, and big
// in-memory lists. The list entries are computed from their number alone by remainders, so the
// same arguments give the same list on every run.
QByteArray ListFileBytes(const QStringList& lines) {
  return text::EncodeTextLines(lines, text::TTextEncoding::Windows1252);
}

QString WriteScratchFile(const QString& name, const QByteArray& bytes) {
  const QString path = NewScratchDir() + QLatin1Char('/') + name;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

QByteArray ReadWholeFile(const QString& path) {
  QFile f(path);
  // A file that can't be opened gives the same empty result as an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<TSongData> RealisticSongList(int used, int maxEntries) {
  static const char* const words[] = {"Summer", "Night", "Road", "Blue", "River", "Heart", "Dance", "Light",
                                      "Golden", "Rain", "Harbour", "Train", "Morning", "Fire", "Dream", "Sky"};
  static const char* const artists[] = {"The Lanterns", "Mira Holm", "Kapelle Nord", "Jo Baker Trio",
                                        "Silver Lake", "Die Tanzband", "Anna Berg", "Northbound"};
  static const char* const genres[] = {"Pop", "Schlager", "Rock", "Foxtrott", "Walzer", "Disco", "Blues", "Latin"};
  // Entries count from 1, so slot 0 and the slots above used stay default-constructed; used beyond
  // maxEntries is cut off by the loop.
  std::vector<TSongData> list(static_cast<size_t>(maxEntries) + 1);
  for (int n = 1; n <= used && n <= maxEntries; ++n) {
    TSongData& e = list[static_cast<size_t>(n)];
    // For n = 1 the indexes are 7 and 10, which gives "Light Harbour", and " (Live)" follows
    // because 1 is not a multiple of 3.
    const auto w = [n](int k) { return QString::fromLatin1(words[(n * 7 + k * 3) % 16]); };
    const QString title = w(0) + QLatin1Char(' ') + w(1) + (n % 3 ? QStringLiteral(" (Live)") : QString());
    const QString artist = QString::fromLatin1(artists[n % 8]);
    e.SongName = title;
    e.Interpret = artist;
    e.Genre = QString::fromLatin1(genres[(n / 3) % 8]);
    // Every fifth entry is an audio file, and this flag decides the form of the fields below.
    // Entry 5 gets the tempo text "0:95.000", while MIDI entry 1 gets "-2".
    const bool audio = n % 5 == 0;
    e.FileName = QStringLiteral("/home/performer/Music/Backing Tracks/%1/%2 - %3.%4")
                     .arg(artist, artist, title, audio ? QStringLiteral("mp3") : QStringLiteral("mid"));
    e.Tempo = audio ? QStringLiteral("0:%1.000").arg(90 + n % 40) : QString::number(n % 7 - 3);
    e.Transpose = n % 4 ? QStringLiteral("0") : QStringLiteral("-2");
    e.Transp_IT = audio ? QString() : QStringLiteral("1");
    // Multiples of 10 are also multiples of 5, so loop texts land on audio entries only.
    if (n % 10 == 0) e.LoopStr = QStringLiteral("LCP1=Q1,12:1;CP2=-;CP3=Q3,40:1;CP4=-;CP5=-");
    if (!audio) e.RoutingMIDI = n % 2 ? QStringLiteral("#1") : QStringLiteral("#1,2 T10:3");
    if (n % 2 == 0)
      e.MixLevels = audio ? QStringLiteral("110:100;-80;95PAN=C;L;3")
                          : QStringLiteral("100;100;90;-80;100;100;110;100;95;100;100;100;100;100;100");
    if (audio) e.AudioOffset = QStringLiteral("0");
  }
  return list;
}

}  // namespace tvp::test
