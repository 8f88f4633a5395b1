// Mixing a 16-stem song: 16 generated stereo 44.1 kHz stems of 60 s, every
// track at tempo +5 % and pitch +2 semitones, and at -25 % and -4 semitones
// (the dearest the controls reach), pulled through a decode-mode mixer with
// the engine's track and master callbacks, once at the stems' own rate and
// once at 48 kHz (a device at that rate: the mix is converted). The stems play
// as one set, stretched in step. Reports the real-time factor (seconds of song
// per second of CPU) and, for comparison, the CPU time of a SoundTouch of each
// stem's own on samples already in memory (a stretch that keeps no stems in
// step), as a ratio. Then the real-time factor of 10 s of the mix with the
// tempo and key at the library's limits.
//
// A figure of CPU time moves with the machine and its load, so the 16-stem
// figures are given with the cores and the load average, and beside a
// baseline measured in the same run, just before each mix: one of the stems,
// already in memory, through SoundTouch at the same tempo and key. The
// baseline does not go through the library, so it stays put as the library
// changes, and the mix's CPU time in units of it compares across machines.
#include <benchmark/benchmark.h>

#include <soundtouch/SoundTouch.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "AudioBenchMain.h"
#include "support/WavWriter.h"

namespace {

constexpr int kStems = 16;
constexpr double kSeconds = 60.0;
constexpr int kRate = 44100;
constexpr float kTempo = 5.0f;
constexpr float kPitch = 2.0f;

QStringList gStems;

// A stem of its own, so SoundTouch has real work.
tvp::test::TAudioData MakeStem(int n) {
  return tvp::test::StemLike(kSeconds, 110.0 * (n + 1), 523.0 * (1 + n % 3), 0.02f, static_cast<unsigned>(n), kRate);
}

// A mixer at `mixRate` with the 16 stems at `tempo` and `pitch`, as the
// engine sets them up; the tracks' tempo streams in `tracks`.
HSTREAM MixOfStems(DWORD mixRate, float tempo, float pitch, std::vector<HSTREAM>& tracks) {
  TAudioPlayer* player = AudioPlayer;
  const HSTREAM mixer = BASS_Mixer_StreamCreate(mixRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
  BASS_ChannelSetDSP(mixer, TAudioPlayer::MixerDSPProc, nullptr, 1001);
  for (int i = 1; i <= kStems; ++i) {
    const HSTREAM src = BASS_StreamCreateFile(false, gStems[i - 1].utf16(), 0, 0,
                                              BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, pitch);
    player->Tracks[i].Reset(i);
    BASS_ChannelSetDSP(t, TAudioPlayer::TrackDSPProc, &player->Tracks[i].Index, 1000);
    BASS_Mixer_StreamAddChannel(mixer, t, BASS_MIXER_DOWNMIX);
    tracks.push_back(t);
  }
  return mixer;
}

// Pulls up to `limit` frames of the mix (all of it with none); the frames pulled.
int64_t Pull(HSTREAM mixer, int64_t limit = -1) {
  std::vector<float> buf(4096 * 2);
  int64_t frames = 0;
  while (BASS_ChannelIsActive(mixer) != BASS_ACTIVE_STALLED && (limit < 0 || frames < limit)) {
    const DWORD got = BASS_ChannelGetData(mixer, buf.data(), static_cast<DWORD>(buf.size() * 4));
    if (got == static_cast<DWORD>(-1)) break;
    frames += got / 8;
  }
  return frames;
}

void Free(HSTREAM mixer, const std::vector<HSTREAM>& tracks) {
  for (HSTREAM t : tracks) BASS_StreamFree(t);
  BASS_StreamFree(mixer);
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The stem, as SoundTouch's input.
std::vector<float> StemSamples(const QString& stem) {
  SF_INFO info{};
  SNDFILE* f = sf_open(stem.toUtf8().constData(), SFM_READ, &info);
  std::vector<float> in(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(f, in.data(), info.frames);
  sf_close(f);
  return in;
}

// A stem through SoundTouch of its own at `tempo` and `pitch`, from memory.
void SoundTouchOf(const std::vector<float>& in, float tempo, float pitch) {
  std::vector<float> out(4096 * 2);
  soundtouch::SoundTouch st;
  st.setSampleRate(kRate);
  st.setChannels(2);
  st.setTempoChange(tempo);
  st.setPitchSemiTones(static_cast<double>(pitch));
  const auto frames = static_cast<int>(in.size() / 2);
  for (int pos = 0; pos < frames; pos += 2048) {
    st.putSamples(in.data() + static_cast<size_t>(pos) * 2, static_cast<unsigned>(std::min(2048, frames - pos)));
    while (st.receiveSamples(out.data(), 4096) > 0) {
    }
  }
  st.flush();
  while (st.receiveSamples(out.data(), 4096) > 0) {
  }
}

// The baseline: the CPU seconds of the first stem through SoundTouch at the
// same tempo and key.
double OneSoundTouch(float tempo, float pitch) {
  const std::vector<float> in = StemSamples(gStems[0]);
  const double start = ThreadCpuSeconds();
  SoundTouchOf(in, tempo, pitch);
  return ThreadCpuSeconds() - start;
}

// Each mix comes with a baseline measured just before it, outside its time.
void BM_MixThroughLibrary(benchmark::State& state) {
  double baseline = 0;
  for (auto _ : state) {
    state.PauseTiming();
    baseline += OneSoundTouch(static_cast<float>(state.range(1)), static_cast<float>(state.range(2)));
    state.ResumeTiming();
    std::vector<HSTREAM> tracks;
    const HSTREAM mixer =
        MixOfStems(static_cast<DWORD>(state.range(0)), static_cast<float>(state.range(1)), static_cast<float>(state.range(2)), tracks);
    benchmark::DoNotOptimize(Pull(mixer));
    Free(mixer, tracks);
  }
  state.counters["song_s"] = kSeconds;
  state.counters["baseline_cpu_s"] = baseline / static_cast<double>(state.iterations());
}

// The tempo and key at the library's limits (and at the file's tempo or
// key beside them): 10 s of the mix at 44.1 kHz, or as much as the stems
// give (at +5000 % they end after 1.2 s).
void BM_MixAtTheLimits(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    std::vector<HSTREAM> tracks;
    const HSTREAM mixer = MixOfStems(kRate, static_cast<float>(state.range(0)), static_cast<float>(state.range(1)), tracks);
    frames = Pull(mixer, 10 * kRate);
    Free(mixer, tracks);
  }
  state.counters["mix_s"] = static_cast<double>(frames) / kRate;
}

void BM_SoundTouchAlone(benchmark::State& state) {
  for (auto _ : state) {
    for (const QString& stem : gStems) {
      state.PauseTiming();
      const std::vector<float> in = StemSamples(stem);
      state.ResumeTiming();
      SoundTouchOf(in, kTempo, kPitch);
    }
  }
}

BENCHMARK(BM_MixThroughLibrary)
    ->ArgsProduct({{kRate, 48000}, {5}, {2}})
    ->ArgsProduct({{kRate, 48000}, {-25}, {-4}})
    ->ArgNames({"rate", "tempo", "pitch"})
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK(BM_SoundTouchAlone)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_MixAtTheLimits)
    ->ArgsProduct({{-95, 0, 5000}, {-60, 0, 60}})
    ->ArgNames({"tempo", "pitch"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Keeps each benchmark's CPU time per iteration for the closing summary.
class TSummary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        cpu[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
            r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      if (const auto c = r.counters.find("mix_s"); c != r.counters.end()) mixed[name] = c->second.value;
      if (const auto c = r.counters.find("baseline_cpu_s"); c != r.counters.end()) baseline[name] = c->second.value;
    }
  }
  std::map<std::string, double> cpu;       // seconds
  std::map<std::string, double> mixed;     // seconds of the mix pulled, where counted
  std::map<std::string, double> baseline;  // CPU seconds of the baseline beside the run, where measured
};

}  // namespace

int main(int argc, char** argv) {
  TSummary summary;
  const auto prepare = [](const QString& dir) {
    for (int n = 0; n < kStems; ++n) {
      const QString path = dir + QStringLiteral("/Bench_stem%1.wav").arg(n + 1, 2, 10, QLatin1Char('0'));
      if (!tvp::test::WriteWav(path, MakeStem(n))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
      }
      gStems << path;
    }
    return true;
  };
  const std::string atStart = LoadAverage();
  return RunAudioBenchmarks(argc, argv, kRate, prepare, &summary, [&] {
    const std::string atEnd = LoadAverage();
    char machine[160];
    std::snprintf(machine, sizeof machine, "%u cores, load average (1, 5, 15 min) %s at the start, %s at the end",
                  Cores(), atStart.c_str(), atEnd.c_str());
    const double alone = summary.cpu["BM_SoundTouchAlone"];
    for (const auto& [name, cpu] : summary.cpu)
      if (name.rfind("BM_MixAtTheLimits/", 0) == 0 && cpu > 0)
        std::printf("\n16 stems, %s: real-time factor %.1f", name.c_str() + 18, summary.mixed[name] / cpu);
    std::printf("\n");
    for (const auto& [name, ours] : summary.cpu) {
      if (name.rfind("BM_MixThroughLibrary/", 0) != 0 || ours <= 0) continue;
      const double base = summary.baseline[name];
      std::printf("\n16 stems x %.0f s, %s: real-time factor %.1f (song seconds per CPU second)", kSeconds, name.c_str() + 21,
                  kSeconds / ours);
      if (alone > 0 && name.find("tempo:5/pitch:2") != std::string::npos)
        std::printf(", a SoundTouch per stem alone %.3f s, ours %.3f s, ratio %.3f", alone, ours, ours / alone);
      std::printf("\n");
      if (base > 0)
        std::printf("  baseline beside it, one stem through SoundTouch at the same tempo and key: real-time factor %.1f; the"
                    " mix takes %.2f times its CPU time; %s\n",
                    kSeconds / base, ours / base, machine);
    }
  });
}
