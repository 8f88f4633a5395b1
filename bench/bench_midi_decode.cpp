// Decoding a large format-1 MIDI file (16 tracks, over 1 MB, a tempo change
// on every beat) into the song model, building its zones and timing every
// event, in bytes of file per second.
#include <benchmark/benchmark.h>

#include "model/TVP_MidiDecoder.h"
#include "model/TVP_TimeZones.h"
#include "support/SongFixtures.h"

namespace {

const tvp::test::TBytes& File() {
  static const tvp::test::TBytes bytes = tvp::test::LargeSongFile(16, 1536 * 1024);
  return bytes;
}

void BM_DecodeZonesAndEventTimes(benchmark::State& state) {
  const tvp::test::TBytes& bytes = File();
  TSongModel song;
  for (auto _ : state) {
    tvp::model::DecodeMidiData(song, bytes.data(), bytes.size(), {});
    tvp::model::CompleteTempoTimeSignMaps(song);
    tvp::model::SetTimeZones(song);
    benchmark::DoNotOptimize(tvp::model::ComputeEventTimes(song, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.counters["events"] = static_cast<double>(song.EventPool.EventCount());
  state.counters["zones"] = song.Zones()->TimeZoneElements;
}
BENCHMARK(BM_DecodeZonesAndEventTimes)->Unit(benchmark::kMillisecond);

void BM_DecodeOnly(benchmark::State& state) {
  const tvp::test::TBytes& bytes = File();
  TSongModel song;
  for (auto _ : state) tvp::model::DecodeMidiData(song, bytes.data(), bytes.size(), {});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
