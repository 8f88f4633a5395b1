// A 99,999-entry song list with realistic field lengths: save, read (parse) and
// load and show it through the main window, select and scroll in the grid, and
// next to these the time to merely read the file's bytes and split its lines.
// The memory of the loaded list is reported as counters (heap growth in MB).
// Two raw baselines: the bytes with the positions of their lines, and the
// program's text reader, which makes one string per line. Lists of 100,000 and
// 200,000 lines are read with each kind of line end (time and peak memory).
//
// Targets: load and show <= 150 ms, save <= 150 ms, parsing <= 3 x the raw read
// and split, loaded list < 100 MB, a sorted view and back <= 1 s.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "PeakMemory.h"
#include "app/TVP_Main.h"
#include "platform/text/TextFile.h"
#include "songlist/TVP_SongListFile.h"
#include "support/SongListFixtures.h"

namespace {

constexpr int kEntries = 99999;

QTemporaryDir* scratch = nullptr;
QString listFile;

double HeapMB() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// A main window holding the benchmark list (entries 1..99,999 used).
std::unique_ptr<TMainForm> FormWithList() {
  auto form = std::make_unique<TMainForm>();
  form->SetSongListSize(kEntries);
  form->SongData = tvp::test::RealisticSongList(kEntries, kEntries);
  form->BackupData = form->SongData;
  form->ShowSongListRows();
  return form;
}

void BM_SaveSongList(benchmark::State& state) {
  auto form = FormWithList();
  const QString file = scratch->filePath(QStringLiteral("save.lst"));
  for (auto _ : state) benchmark::DoNotOptimize(form->SaveSongList(file));
  state.counters["file_MB"] = static_cast<double>(QFile(file).size()) / (1024.0 * 1024.0);
}

// The raw cost: the file's bytes and the positions of its lines (CR LF, CR or
// LF), found with memchr as the reader finds them.
void BM_ReadBytesAndSplitLines(benchmark::State& state) {
  for (auto _ : state) {
    QFile f(listFile);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    std::vector<QByteArrayView> lines;
    lines.reserve(static_cast<size_t>(bytes.size() / 64));
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    for (const char* start = p; start < end;) {
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
      if (!lf) lf = end;
      const char* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(lf - start)));
      const char* stop = cr ? cr : lf;
      lines.emplace_back(start, stop - start);
      start = cr && cr + 1 == lf ? lf + 1 : stop + 1;
    }
    benchmark::DoNotOptimize(lines.data());
  }
}

// The file's bytes split into one byte string per line: the raw read and split
// that yields the lines themselves, without decoding them.
void BM_ReadBytesIntoLines(benchmark::State& state) {
  for (auto _ : state) {
    QFile f(listFile);
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = f.readAll().split('\n');
    benchmark::DoNotOptimize(lines.constData());
  }
}

// The same file through the program's text-file reader: decoded and split into
// one string per line.
void BM_ReadTextLines(benchmark::State& state) {
  for (auto _ : state) {
    QStringList lines;
    tvp::text::ReadTextLines(listFile, lines);
    benchmark::DoNotOptimize(lines.constData());
  }
}

// Reading the file into entries, as the loader does (without the view).
void BM_ParseSongList(benchmark::State& state) {
  std::vector<TSongData> list(kEntries + 1);
  for (auto _ : state) {
    tvp::songlist::TSongListReader reader;
    reader.ReadFile(listFile, nullptr);
    reader.ReadHeader();
    benchmark::DoNotOptimize(reader.ReadEntries(list, kEntries));
    state.PauseTiming();
    for (TSongData& e : list) e = TSongData();
    state.ResumeTiming();
  }
}

// Reading a list of growing length whose lines end in CR LF, in CR alone, or in
// CR alone with one LF at the very end: each way must take time in proportion
// to the file. Lines past the list's 99,999 entries are read and passed over.
enum TLineEnds { kCrLf, kCrOnly, kCrWithFinalLf };

void BM_ParseLineEnds(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const auto ends = static_cast<TLineEnds>(state.range(1));
  const char* end = ends == kCrLf ? "\r\n" : "\r";
  QByteArray bytes = QByteArray("YUVO_Format_4.0") + end + "SongListElements=99999" + end;
  bytes.reserve(static_cast<qsizetype>(lines) * 72);
  for (int n = 1; n <= lines; ++n)
    bytes += QStringLiteral("%1\tSong number %1\tThe Lanterns\tPop\t/music/Songs/song_%1.mid\t0\t0\t1")
                 .arg(n, 5, 10, QLatin1Char('0'))
                 .toLatin1() +
             end;
  if (ends == kCrWithFinalLf) bytes += '\n';
  const QString file = scratch->filePath(QStringLiteral("ends_%1_%2.lst").arg(lines).arg(ends));
  {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
      state.SkipWithError("the list file cannot be written");
      return;
    }
  }
  std::vector<TSongData> list(kEntries + 1);
  const auto read = [&] {
    tvp::songlist::TSongListReader reader;
    reader.ReadFile(file, nullptr);
    reader.ReadHeader();
    benchmark::DoNotOptimize(reader.ReadEntries(list, kEntries));
  };
  state.counters["peak_MB"] = tvp::bench::PeakRiseMB(read);
  for (auto _ : state) {
    read();
    state.PauseTiming();
    for (TSongData& e : list) e = TSongData();
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}

// Filling the grid model with every row of a loaded list.
void BM_ShowSongList(benchmark::State& state) {
  auto form = FormWithList();
  for (auto _ : state) form->ShowSongListRows();
}

// LoadSongList: undo copy, clearing, reading, sizing, the view of 99,999 rows.
void BM_LoadAndShowSongList(benchmark::State& state) {
  auto form = std::make_unique<TMainForm>();
  const double before = HeapMB();
  form->LoadSongList(listFile, true);
  const double first = HeapMB() - before;
  for (auto _ : state) form->LoadSongList(listFile, true);
  // After a second load the undo copy holds a whole list of its own.
  state.counters["list_MB_first_load"] = first;
  state.counters["list_MB_with_full_undo"] = HeapMB() - before;
  state.counters["rows"] = form->SongList->RowCount();
}

// A sorted view of the whole list and back: the keys, their locale-aware sort
// and the rebuilt grid, then every position in number order again.
void BM_SortedViewAndBack(benchmark::State& state) {
  auto form = FormWithList();
  form->SortRemoveDoubles = true;
  for (auto _ : state) {
    form->PMSort_AlphabetClick();
    form->PMSort_NumericClick();
  }
  state.counters["rows"] = form->SongList->RowCount();
}

// Selecting a row far away and drawing the visible rows there.
void BM_SelectAndScroll(benchmark::State& state) {
  auto form = FormWithList();
  form->resize(1024, 723);
  form->show();
  QApplication::processEvents();
  int row = 1;
  for (auto _ : state) {
    row = (row * 7919 + 13) % kEntries + 1;
    form->SongList->SelectRow(row);
    form->SongList->verticalScrollBar()->setValue(row);
    benchmark::DoNotOptimize(form->SongList->viewport()->grab());
  }
}

BENCHMARK(BM_SaveSongList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytesAndSplitLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytesIntoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSongList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLineEnds)
    ->ArgNames({"lines", "ends"})
    ->ArgsProduct({{100000, 200000}, {kCrLf, kCrOnly, kCrWithFinalLf}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowSongList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndShowSongList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedViewAndBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAndScroll)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  scratch = &dir;
  // The settings of the benchmark's windows stay in its own folder.
  qputenv("TARVO_SETTINGS", dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
  {
    // The list file that the reading benchmarks use, written by the program's writer.
    std::array<int, 25> positions{};
    std::array<QString, 25> names;
    for (int k = 1; k <= 24; ++k) {
      positions[k] = 100 * k;
      names[k] = QStringLiteral("F %1").arg(k);
    }
    listFile = dir.filePath(QStringLiteral("big.lst"));
    QFile f(listFile);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(tvp::songlist::WriteSongListFile(tvp::test::RealisticSongList(kEntries, kEntries), kEntries, 2,
                                             positions, names));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
