// How late MIDI reaches a JACK client: the dense song of bench_player_timing
// (16 tracks, over 2,000 events per second) plays for 20 s with the real
// player thread into a MIDI input of a recording client on a private JACK
// server (dummy back-end, 48 kHz, 128 frames a period, real-time scheduling
// where the system grants it); each event's frame
// time at the sink is compared with its due time. The goal is a p99 of at
// most one period + 1 ms; the output places every message one period after
// its send, so "less_period" is the player's own share; "send_to_sink" is the
// JACK path alone (frame time at the sink less the send time) and
// "send_to_sink_callback" when the sink's process callback actually ran,
// which shows how regular the server's cycles are. A bare reference
// thread with the player's scheduling sleeps until the same due times in the
// same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/midi/SystemMidi.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/LoggingMidi.h"
#include "support/MidiFixtures.h"
#include "support/TimingBench.h"
#include "WindowBenchMain.h"

using namespace tvp::test;

namespace {

constexpr int kTracks = 16;
constexpr int kSongMs = 20000;
constexpr int kStepTicks = 7;
constexpr int kWarmUpMs = 50;

// Per channel, the k-th time of `later` less the k-th of `earlier`.
std::vector<double> Differences(const std::vector<std::vector<int64_t>>& later,
                                const std::vector<std::vector<int64_t>>& earlier) {
  std::vector<double> d;
  for (size_t c = 0; c < later.size() && c < earlier.size(); ++c)
    for (size_t k = 0; k < later[c].size() && k < earlier[c].size(); ++k) d.push_back(double(later[c][k] - earlier[c][k]));
  return d;
}

void BM_JackMidiLateness(benchmark::State& state) {
  TJackRecorder sink;
  if (!sink.Ok()) {
    state.SkipWithError("the recording client did not start");
    return;
  }
  TMidiRig::TOptions options;
  options.Ports = {};
  options.RealClock = true;
  options.StartThread = true;
  options.Mixer = false;
  TMidiRig rig(options);
  // The send times tell the player's share from the JACK path's.
  auto logged = std::make_shared<TLoggingMidiSystem>(tvp::midi::MakeSystemMidiSystem());
  logged->Reserve(80000);
  tvp::midi::TScopedMidiSystem jack(logged);
  const QString port = QString::fromStdString(sink.MidiInput());
  rig.SetupRoutes({port});
  if (rig.Form->MidiRouteElements != 1 || rig.Form->MidiRouting[0].OutputName != port) {
    state.SkipWithError("the sink's port was not found");
    return;
  }
  rig.Open(DenseTimingSong(kTracks, kSongMs, kStepTicks));

  TLateness ours, reference, path, callback;
  for (auto _ : state) {
    sink.Clear();
    const TTimedPlay play = PlayBesideReference(rig, kTracks, kWarmUpMs, kSongMs);
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last periods arrive
    std::vector<std::vector<int64_t>> arrivedUs(kTracks), receivedUs(kTracks);
    for (const TJackMidiEvent& e : sink.MidiEvents()) {
      if (e.Bytes.empty()) continue;
      arrivedUs[e.Bytes[0] & 0x0F].push_back(e.TimeUs);
      receivedUs[e.Bytes[0] & 0x0F].push_back(e.ReceivedUs);
    }
    ours = LatenessStats(EventLatenessUs(*rig.Form, kTracks, arrivedUs, play.ZeroUs, kWarmUpMs, kSongMs));
    const auto sentUs = TimesByChannel(logged->Sent(), kTracks);
    path = LatenessStats(Differences(arrivedUs, sentUs));
    callback = LatenessStats(Differences(receivedUs, sentUs));
    reference = LatenessStats(play.ReferenceLateUs);
    state.ResumeTiming();
  }
  const double periodUs = 1e6 * TJackServer::kPeriod / TJackServer::kRate;
  for (const auto& [name, value] : LatenessCounters(ours, reference)) state.counters[name] = value;
  state.counters["period_us"] = periodUs;
  state.counters["send_to_sink_median_us"] = path.Median;
  state.counters["send_to_sink_p99_us"] = path.P99;
  state.counters["send_to_sink_callback_p99_us"] = callback.P99;
  state.counters["p99_less_period_us"] = ours.P99 - periodUs;
  state.counters["p99_less_period_ratio"] = reference.P99 > 0 ? (ours.P99 - periodUs) / reference.P99 : 0;
  state.counters["goal_p99_us"] = periodUs + 1000;
}

BENCHMARK(BM_JackMidiLateness)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  TJackServer jack;
  return RunWindowBenchmarks(argc, argv, [&jack] {
    if (jack.Start(/*realtime=*/true)) return true;
    fprintf(stderr, "The private JACK server did not start: %s\n", jack.Error().c_str());
    return false;
  });
}
