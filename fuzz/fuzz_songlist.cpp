// Song-list files of any bytes: the reader must neither crash nor hang, and a
// list it read must come back the same once written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "songlist/TVP_SongListFile.h"

using namespace tvp::songlist;

namespace {

struct TRead {
  std::vector<TSongData> list;
  int size = 100;
};

TRead ReadList(const QByteArray& bytes) {
  TSongListReader reader;
  reader.SetBytes(bytes);
  const TSongListHeader h = reader.ReadHeader();
  TRead r;
  // The loader sizes the list from the header or the highest entry number;
  // small lists keep each run quick.
  if (h.Size > 0) r.size = std::min(ListSizeClass(h.Size), 3000);
  if (!h.SizeGiven)
    if (const std::optional<int> highest = reader.HighestEntryNumber(); highest && *highest > r.size)
      r.size = std::min(ListSizeClass(*highest), 3000);
  r.list.resize(static_cast<size_t>(r.size) + 1);
  if (h.Tag == TFormatTag::Version40) reader.ReadEntries(r.list, r.size);
  ScanMaxRoute(QString::fromLatin1(bytes.left(64)));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<int, 25> positions{};
  std::array<QString, 25> names;
  for (int k = 1; k <= 24; ++k) {
    positions[k] = 100 * k;
    names[k] = QStringLiteral("F %1").arg(k);
  }
  const TRead first = ReadList(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  // The first write fills what the file left out ("0" for an empty tempo);
  // from then on writing and reading must agree.
  const QByteArray b1 = WriteSongListFile(first.list, first.size, 1, positions, names);
  const TRead second = ReadList(b1);
  const QByteArray b2 = WriteSongListFile(second.list, second.size, 1, positions, names);
  const TRead third = ReadList(b2);
  const QByteArray b3 = WriteSongListFile(third.list, third.size, 1, positions, names);
  if (b2 != b3) std::abort();
  return 0;
}
