// How late the MIDI player sends: a dense generated song (16 tracks, over 2,000
// events per second) plays for 20 s through the recording output with the
// real player thread, clock and sleeps; each send is compared with its due
// time (the song's start plus the event's time). A bare reference thread with
// the player's scheduling sleeps until the same due times in the same run, so
// the figures of a loaded or shared machine can be told from the player's.
// Run once on an idle machine and once with every other core busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "support/MidiFixtures.h"
#include "support/TimingBench.h"
#include "WindowBenchMain.h"

using namespace tvp::test;

namespace {

constexpr int kTracks = 16;
constexpr int kSongMs = 20000;
constexpr int kStepTicks = 7;  // about 137 events per second and track at 120 BPM
constexpr int kWarmUpMs = 50;  // the first tick's sends lie before Play was called

void PlayAndMeasure(benchmark::State& state, bool loadOtherCores) {
  TMidiRig::TOptions options;
  options.Ports = {QStringLiteral("Bench")};
  options.RealClock = true;
  options.StartThread = true;
  options.Mixer = false;
  TMidiRig rig(options);
  rig.SetupRoutes({QStringLiteral("Bench")});
  rig.Open(DenseTimingSong(kTracks, kSongMs, kStepTicks));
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

  TLateness ours, reference;
  for (auto _ : state) {
    rig.System->ClearSent();
    const TTimedPlay play = PlayBesideReference(rig, kTracks, kWarmUpMs, kSongMs);
    state.PauseTiming();
    const auto sentUs = TimesByChannel(rig.System->Sent(), kTracks);
    ours = LatenessStats(EventLatenessUs(*rig.Form, kTracks, sentUs, play.ZeroUs, kWarmUpMs, kSongMs));
    reference = LatenessStats(play.ReferenceLateUs);
    state.ResumeTiming();
  }
  busy = false;
  for (std::thread& t : load) t.join();
  for (const auto& [name, value] : LatenessCounters(ours, reference)) state.counters[name] = value;
  state.counters["events_per_s"] = double(ours.Events) * 1000.0 / (kSongMs - kWarmUpMs);
}

void BM_PlayerLatenessIdle(benchmark::State& state) { PlayAndMeasure(state, false); }
void BM_PlayerLatenessOtherCoresBusy(benchmark::State& state) { PlayAndMeasure(state, true); }

BENCHMARK(BM_PlayerLatenessIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlayerLatenessOtherCoresBusy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv); }
