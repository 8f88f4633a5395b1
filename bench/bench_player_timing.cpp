// How late the MIDI player sends: a dense generated song (16 tracks, over 2,000
// events per second) plays for 20 s through the recording output with the
// real player thread, clock and sleeps; each send is compared with its due
// time (the song's start plus the event's time). Run once on an idle machine
// and once with every other core busy.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "support/MidiFixtures.h"
#include "support/TestEnv.h"

using namespace tvp::test;

namespace {

constexpr int kTracks = 16;
constexpr int kSongMs = 20000;
constexpr int kStepTicks = 7;  // about 137 events per second and track at 120 BPM
constexpr int kWarmUpMs = 50;  // the first tick's sends lie before Play was called

TBytes DenseSong() {
  TSmfFile file(1, 480);
  file.AddTrack().Tempo(0, 500000);
  const uint32_t lastTick = kSongMs * 480 / 500;
  for (int t = 0; t < kTracks; ++t) {
    const uint8_t channel = static_cast<uint8_t>(t);
    TSmfTrack& track = file.AddTrack().RunningStatus(true);
    track.Program(0, channel, static_cast<uint8_t>(t * 5));
    uint32_t notes = 0;
    for (uint32_t tick = static_cast<uint32_t>(t % kStepTicks), i = 0; tick < lastTick; tick += kStepTicks, ++i) {
      const uint8_t key = static_cast<uint8_t>(48 + (notes / 2) % 24);
      if (i % 16 == 15)
        track.Controller(tick, channel, 11, static_cast<uint8_t>(i % 128));
      else if (notes++ % 2 == 0)
        track.NoteOn(tick, channel, key, 90);
      else
        track.NoteOff(tick, channel, key);
    }
  }
  return file.Bytes();
}

struct TLateness {
  double median = 0, p99 = 0, max = 0;
  size_t events = 0;
};

void PlayAndMeasure(benchmark::State& state, bool loadOtherCores) {
  TMidiRig::TOptions options;
  options.Ports = {QStringLiteral("Bench")};
  options.RealClock = true;
  options.StartThread = true;
  options.Mixer = false;
  TMidiRig rig(options);
  rig.SetupRoutes({QStringLiteral("Bench")});
  rig.Open(DenseSong());
  rig.System->Reserve(80000);

  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  if (loadOtherCores) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned c = 0; c + 1 < cores; ++c)
      load.emplace_back([&busy] {
        volatile uint64_t x = 0;
        while (busy.load(std::memory_order_relaxed)) x = x * 6364136223846793005ULL + 1;
      });
  }

  TLateness result;
  for (auto _ : state) {
    rig.System->ClearSent();
    rig.PlayFromStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSongMs + 200));
    rig.Player->Stop();
    state.PauseTiming();
    // Channel c carries track c + 1 alone, so the k-th message on it is the
    // k-th channel event of that track.
    const int64_t zeroUs = rig.Player->StopWatchOriginUs() + rig.Player->StartTime * 1000;
    std::vector<std::vector<int64_t>> sentUs(kTracks);
    for (const tvp::midi::TSentMessage& m : rig.System->Sent()) sentUs[m.Bytes[0] & 0x0F].push_back(m.TimeUs);
    std::vector<double> late;
    for (int t = 0; t < kTracks; ++t) {
      size_t k = 0;
      for (PtrMidiEvent ev = rig.Form->MidiTrack[t + 1].TrkFirstEvent; ev; ev = ev->NextEvent) {
        if (ev->Command < 0x80 || ev->Command > 0xEF) continue;
        if (k >= sentUs[t].size()) break;
        const int64_t due = zeroUs + int64_t(ev->TimePosition) * 1000;
        if (ev->TimePosition >= kWarmUpMs && ev->TimePosition < kSongMs) late.push_back(double(sentUs[t][k] - due));
        ++k;
      }
    }
    std::sort(late.begin(), late.end());
    if (!late.empty()) {
      result.events = late.size();
      result.median = late[late.size() / 2];
      result.p99 = late[std::min(late.size() - 1, late.size() * 99 / 100)];
      result.max = late.back();
    }
    state.ResumeTiming();
  }
  busy = false;
  for (std::thread& t : load) t.join();
  state.counters["events"] = double(result.events);
  state.counters["events_per_s"] = double(result.events) * 1000.0 / (kSongMs - kWarmUpMs);
  state.counters["median_us"] = result.median;
  state.counters["p99_us"] = result.p99;
  state.counters["max_us"] = result.max;
}

void BM_PlayerLatenessIdle(benchmark::State& state) { PlayAndMeasure(state, false); }
void BM_PlayerLatenessOtherCoresBusy(benchmark::State& state) { PlayAndMeasure(state, true); }

BENCHMARK(BM_PlayerLatenessIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlayerLatenessOtherCoresBusy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  SetScratchRoot(dir.path());
  UseSettings();
  tvp::ui::TRecordingMessages messages;
  tvp::ui::TScopedMessageService boxes(&messages);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
