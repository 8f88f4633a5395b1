// Mixing a 16-stem song: 16 generated stereo 44.1 kHz stems of 60 s, tempo +5 %
// and pitch +2 semitones on every track, pulled through a decode-mode mixer
// with the engine's track and master callbacks, once at the stems' own rate and
// once at 48 kHz (a device at that rate: the mix is converted). The stems play
// as one set, stretched in step. Reports the real-time factor (seconds of song
// per second of CPU) and, for comparison, the CPU time of a SoundTouch of each
// stem's own on samples already in memory (a stretch that keeps no stems in
// step), as a ratio.
#include <benchmark/benchmark.h>

#include <soundtouch/SoundTouch.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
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

void BM_MixThroughLibrary(benchmark::State& state) {
  TAudioPlayer* player = AudioPlayer;
  const auto mixRate = static_cast<DWORD>(state.range(0));
  std::vector<float> buf(4096 * 2);
  for (auto _ : state) {
    const HSTREAM mixer = BASS_Mixer_StreamCreate(mixRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    BASS_ChannelSetDSP(mixer, TAudioPlayer::MixerDSPProc, nullptr, 1001);
    std::vector<HSTREAM> tracks;
    for (int i = 1; i <= kStems; ++i) {
      const HSTREAM src = BASS_StreamCreateFile(false, gStems[i - 1].utf16(), 0, 0,
                                                BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
      const HSTREAM tempo = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
      BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, kTempo);
      BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO_PITCH, kPitch);
      player->Tracks[i].Reset(i);
      BASS_ChannelSetDSP(tempo, TAudioPlayer::TrackDSPProc, &player->Tracks[i].Index, 1000);
      BASS_Mixer_StreamAddChannel(mixer, tempo, BASS_MIXER_DOWNMIX);
      tracks.push_back(tempo);
    }
    int64_t frames = 0;
    while (BASS_ChannelIsActive(mixer) != BASS_ACTIVE_STALLED) {
      const DWORD got = BASS_ChannelGetData(mixer, buf.data(), static_cast<DWORD>(buf.size() * 4));
      if (got == static_cast<DWORD>(-1)) break;
      frames += got / 8;
    }
    benchmark::DoNotOptimize(frames);
    for (HSTREAM t : tracks) BASS_StreamFree(t);
    BASS_StreamFree(mixer);
  }
  state.counters["song_s"] = kSeconds;
}

void BM_SoundTouchAlone(benchmark::State& state) {
  std::vector<float> in, out(4096 * 2);
  for (auto _ : state) {
    for (const QString& stem : gStems) {
      state.PauseTiming();
      SF_INFO info{};
      SNDFILE* f = sf_open(stem.toUtf8().constData(), SFM_READ, &info);
      in.resize(static_cast<size_t>(info.frames) * 2);
      sf_readf_float(f, in.data(), info.frames);
      sf_close(f);
      state.ResumeTiming();
      soundtouch::SoundTouch st;
      st.setSampleRate(kRate);
      st.setChannels(2);
      st.setTempoChange(kTempo);
      st.setPitchSemiTones(static_cast<double>(kPitch));
      const int frames = static_cast<int>(info.frames);
      for (int pos = 0; pos < frames; pos += 2048) {
        st.putSamples(in.data() + static_cast<size_t>(pos) * 2, static_cast<unsigned>(std::min(2048, frames - pos)));
        while (st.receiveSamples(out.data(), 4096) > 0) {
        }
      }
      st.flush();
      while (st.receiveSamples(out.data(), 4096) > 0) {
      }
    }
  }
}

BENCHMARK(BM_MixThroughLibrary)->Arg(kRate)->Arg(48000)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_SoundTouchAlone)->Unit(benchmark::kSecond)->Iterations(3);

// Keeps each benchmark's CPU time per iteration for the closing summary.
class TSummary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        cpu[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
            r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
  }
  std::map<std::string, double> cpu;  // seconds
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
  return RunAudioBenchmarks(argc, argv, kRate, prepare, &summary, [&] {
    const double alone = summary.cpu["BM_SoundTouchAlone"];
    for (const int rate : {kRate, 48000}) {
      const double ours = summary.cpu["BM_MixThroughLibrary/" + std::to_string(rate)];
      if (ours > 0 && alone > 0)
        std::printf("\n16 stems x %.0f s, tempo +%.0f %%, pitch +%.0f, mixed at %d Hz: real-time factor %.1f (song"
                    " seconds per CPU second), a SoundTouch per stem alone %.3f s, ours %.3f s, ratio %.3f\n",
                    kSeconds, kTempo, kPitch, rate, kSeconds / ours, alone, ours, ours / alone);
    }
  });
}
