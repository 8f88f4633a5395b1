// The ID3v2 reader on an MP3 file whose tag is one synchronised-lyrics frame
// made of many tiny zero-terminated parts ("la", NUL NUL NUL NUL, 0x10
// repeated), as version 2.4 and 2.3 tags of growing size up to the most a tag
// can declare. Time per read and the peak memory of one read.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>

#include "PeakMemory.h"
#include "model/TVP_ID3v2.h"
#include "support/TagBytes.h"

namespace {

// The largest tag size the header's four 7-bit groups can hold.
constexpr qint64 kMaxTagData = (qint64{1} << 28) - 1;

// Writes an MP3 file whose tag takes megabytes MB (frames and their headers);
// returns its path, empty on failure.
QString WriteSyltSong(const QTemporaryDir& dir, int megabytes, int version) {
  const qint64 tagData = std::min<qint64>(qint64{megabytes} << 20, kMaxTagData);
  const QByteArray head = QByteArray("\x00" "eng" "\x02\x01" "\x00", 7);
  const QByteArray part("la\0\0\0\0\x10", 7);
  QByteArray data = head;
  data.reserve(tagData);
  while (data.size() + part.size() <= tagData - 10) data += part;
  const QByteArray frame = version == 4 ? tvp::test::ID3v2V4Frame("SYLT", data) : tvp::test::ID3v2Frame("SYLT", data);
  data.clear();
  data.squeeze();
  const QString path = dir.filePath(QStringLiteral("sylt_v%1_%2.mp3").arg(version).arg(megabytes));
  if (!tvp::test::WriteBytes(path, tvp::test::ID3v2Tag(frame, version) + QByteArray(4096, '\xFF'))) return {};
  return path;
}

void BM_ID3v2ManyPartSylt(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  const int version = static_cast<int>(state.range(1));
  QTemporaryDir dir;
  const QString path = WriteSyltSong(dir, megabytes, version);
  if (path.isEmpty()) {
    state.SkipWithError("the tag file cannot be written");
    return;
  }
  qsizetype shown = 0;
  state.counters["peak_MB"] = tvp::bench::PeakRiseMB([&] {
    TID3v2 tag;
    tag.ReadFromFile(path);
    shown = tag.SYLT().size();
  });
  for (auto _ : state) {
    TID3v2 tag;
    benchmark::DoNotOptimize(tag.ReadFromFile(path));
  }
  state.counters["tag_MB"] = static_cast<double>(std::min<qint64>(qint64{megabytes} << 20, kMaxTagData)) / (1 << 20);
  state.counters["sylt_chars"] = static_cast<double>(shown);
}
BENCHMARK(BM_ID3v2ManyPartSylt)
    ->ArgNames({"MB", "version"})
    ->Args({16, 4})
    ->Args({64, 4})
    ->Args({256, 4})
    ->Args({16, 3})
    ->Args({64, 3})
    ->Args({256, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
