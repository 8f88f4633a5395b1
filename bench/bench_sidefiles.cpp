// Loading a MIDI entry that has no side files: the loader looks for a text
// file and for picture pages beside the song, each a name that may differ in
// case. In a folder of 20,000 other files each of these lookups would read
// the whole folder; one listing per folder serves them all. Three cases: an
// empty folder, a folder of 20,000 files, and the same folder changed before
// every load (so that its listing is read again each time).
//
// Target: a load in the folder of 20,000 files takes less than 20 ms more
// than one in the empty folder.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "app/TVP_Main.h"
#include "support/MidiFixtures.h"
#include "support/SmfWriter.h"
#include "WindowBenchMain.h"

using namespace tvp::test;

namespace {

constexpr int kFolderFiles = 20000;

QString emptyFolder, largeFolder;

// A short song of two tracks at 120 BPM.
TBytes Song() {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000).TimeSignature(0, 4, 2);
  TSmfTrack& track = file.AddTrack();
  for (uint32_t i = 0; i < 64; ++i) track.Note(i * 480, 0, static_cast<uint8_t>(60 + i % 12), 100, 400);
  return file.Bytes();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool Prepare() {
  const TBytes song = Song();
  const QByteArray bytes(reinterpret_cast<const char*>(song.data()), qsizetype(song.size()));
  emptyFolder = NewScratchDir();
  largeFolder = NewScratchDir();
  if (!WriteFile(emptyFolder + QStringLiteral("/Song.mid"), bytes)) return false;
  if (!WriteFile(largeFolder + QStringLiteral("/Song.mid"), bytes)) return false;
  for (int i = 0; i < kFolderFiles; ++i)
    if (!WriteFile(largeFolder + QStringLiteral("/Backing track %1.mp3").arg(i, 5, 10, QLatin1Char('0')), {}))
      return false;
  // Folders last changed a minute ago, as a song's folder is on stage: a
  // listing of a folder changed seconds before is read again at the next load.
  const timespec stamp[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  for (const QString& folder : {emptyFolder, largeFolder})
    if (utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), stamp, 0) != 0) return false;
  return true;
}

void LoadEntry(benchmark::State& state, const QString& folder, bool changeFolder) {
  TMidiRig::TOptions options;
  options.Mixer = false;
  TMidiRig rig(options);
  TMainForm& form = *rig.Form;
  form.RemoveCountIn = false;
  form.SongData.resize(2);
  form.SongData[1].FileName = folder + QStringLiteral("/Song.mid");
  form.LoadedSongListFileName = folder + QStringLiteral("/list.lst");
  const QString marker = folder + QStringLiteral("/changed.tmp");
  for (auto _ : state) {
    if (changeFolder) {
      state.PauseTiming();
      // A file comes or goes: the folder's listing is out of date.
      if (QFile::exists(marker))
        QFile::remove(marker);
      else
        WriteFile(marker, {});
      state.ResumeTiming();
    }
    form.LoadMidi(1);
    if (!form.MidiFileLoaded) state.SkipWithError("the entry did not load");
  }
  QFile::remove(marker);
}

void BM_LoadEntryInEmptyFolder(benchmark::State& state) { LoadEntry(state, emptyFolder, false); }
void BM_LoadEntryAmong20000Files(benchmark::State& state) { LoadEntry(state, largeFolder, false); }
void BM_LoadEntryAmong20000FilesJustChanged(benchmark::State& state) { LoadEntry(state, largeFolder, true); }

BENCHMARK(BM_LoadEntryInEmptyFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEntryAmong20000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEntryAmong20000FilesJustChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv, Prepare); }
