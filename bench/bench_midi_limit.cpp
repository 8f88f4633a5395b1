// Opening the largest MIDI file a song may be: one track of dense notes
// under running status (six bytes a note, a millisecond each), just below the size limit that the
// song decoder and the synthesizer's file reader share. Times the decoder with
// its zones and event times, and the synthesizer's stream of the file, and
// reports the peak memory of each; `--sizes_mb=16,32,64` measures other sizes
// (a size above the limit measures the decoder alone). Goal: a file at the
// limit opens in a few seconds and within a few hundred MB on a stage laptop.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioBenchMain.h"
#include "PeakMemory.h"
#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TimeZones.h"
#include "platform/audio/AudioMidi.h"
#include "platform/audio/AudioMidiFile.h"
#include "support/SmfWriter.h"

namespace {

struct TFile {
  QString Path;
  size_t Bytes = 0;
  long Notes = 0;
};
std::vector<TFile> gFiles;

// One track of notes one tick (about a millisecond) long, each ended by a
// note-on of velocity 0, until the file is just below `bytes`.
TFile WriteDenseSong(const QString& path, size_t bytes) {
  tvp::test::TBytes events = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 60, 100, 0x01, 60, 0};
  const size_t room = bytes - 14 - 8 - 4;  // the header, the chunk's header, the end of track
  long notes = 1;
  events.reserve(room);
  while (events.size() + 6 <= room) {
    const uint8_t key = static_cast<uint8_t>(48 + notes % 24);
    const uint8_t note[6] = {0x00, key, 100, 0x01, key, 0};
    events.insert(events.end(), note, note + 6);
    ++notes;
  }
  events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
  const tvp::test::TBytes file = tvp::test::Concat({tvp::test::Header(0, 1, 480), tvp::test::Chunk(events)});
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size())) !=
          static_cast<qint64>(file.size()))
    return {};
  return {path, file.size(), notes};
}

std::vector<uint8_t> ReadAll(const QString& path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = in.readAll();
  return {all.begin(), all.end()};
}

void BM_DecodeSong(benchmark::State& state, const TFile& file) {
  for (auto _ : state) {
    auto model = std::make_unique<TSongModel>();
    TSongModel& song = *model;
    const double peak = tvp::bench::PeakRiseMB([&] {
      const std::vector<uint8_t> bytes = ReadAll(file.Path);
      tvp::model::DecodeMidiData(song, bytes.data(), bytes.size(), {});
      tvp::model::CompleteTempoTimeSignMaps(song);
      tvp::model::SetTimeZones(song);
      benchmark::DoNotOptimize(tvp::model::ComputeEventTimes(song, true));
    });
    state.counters["peak_MB"] = peak;
    state.counters["events"] = static_cast<double>(song.EventPool.EventCount());
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(file.Bytes) / (1 << 20);
}

void BM_SynthesizerStream(benchmark::State& state, const TFile& file) {
  for (auto _ : state) {
    HSTREAM stream = 0;
    const double peak = tvp::bench::PeakRiseMB([&] {
      stream = BASS_MIDI_StreamCreateFile(false, file.Path.utf16(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE, 1);
    });
    if (!stream) {
      state.SkipWithError(("the stream was not made, error " + std::to_string(BASS_ErrorGetCode())).c_str());
      break;
    }
    state.counters["peak_MB"] = peak;
    state.PauseTiming();
    BASS_StreamFree(stream);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(file.Bytes) / (1 << 20);
}

// "--sizes_mb=a,b,c" out of the arguments; the limit when there is none.
std::vector<size_t> TakeSizes(int& argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sizes_mb=", 11) != 0) continue;
    for (const QString& mb : QString::fromUtf8(argv[i] + 11).split(QLatin1Char(',')))
      sizes.push_back(static_cast<size_t>(mb.toDouble() * (1 << 20)));
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  if (sizes.empty()) sizes.push_back(tvp::audio::kMaxSmfBytes);
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = TakeSizes(argc, argv);
  return RunAudioBenchmarks(argc, argv, 44100, [&](const QString& dir) {
    for (size_t bytes : sizes) {
      const TFile file = WriteDenseSong(dir + QStringLiteral("/Dense%1.mid").arg(bytes), bytes);
      if (file.Path.isEmpty()) return false;
      std::printf("%.1f MB, %ld notes\n", static_cast<double>(file.Bytes) / (1 << 20), file.Notes);
      gFiles.push_back(file);
    }
    for (const TFile& file : gFiles) {
      const std::string mb = std::to_string(file.Bytes >> 20) + "MB";
      benchmark::RegisterBenchmark(("BM_DecodeSong/" + mb).c_str(), BM_DecodeSong, file)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2);
      if (file.Bytes <= tvp::audio::kMaxSmfBytes)
        benchmark::RegisterBenchmark(("BM_SynthesizerStream/" + mb).c_str(), BM_SynthesizerStream, file)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    }
    return true;
  });
}
