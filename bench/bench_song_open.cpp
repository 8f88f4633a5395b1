// Switching to a multi-track song: the audio engine opens a set of 16 MP3
// stems of 4 minutes each (stereo, 44.1 kHz), every one with the full frame
// scan that gives its exact length, its tempo stream and track callback, the
// mix stream and the stream for tempo detection (the entry stores its tempo,
// so no detection runs), and closes the song again. Goal: at most 150 ms for
// the open.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "AudioBenchMain.h"
#include "support/TagBytes.h"
#include "support/WavWriter.h"

namespace {

constexpr int kStems = 16;
constexpr double kSeconds = 240.0;
constexpr int kRate = 44100;

QString gSet;  // the "_multi." file of the set

void BM_OpenSixteenMp3Stems(benchmark::State& state) {
  TAudioPlayer& player = *AudioPlayer;
  for (auto _ : state) {
    player.orgBPM = 120;
    player.OpenMultiFile(gSet);
    state.PauseTiming();
    if (player.TracksElements != kStems || player.SongLength < kSeconds * 1000 - 100)
      state.SkipWithError("the set did not open whole");
    player.CloseFile();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_OpenSixteenMp3Stems)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return RunAudioBenchmarks(argc, argv, kRate, [](const QString& dir) {
    // One stem is encoded and copied: each file is read and scanned on its own.
    const QByteArray mp3 = tvp::test::Mp3Bytes(tvp::test::StemLike(kSeconds, 220.0, 1318.5, 0.05f, 7, kRate));
    if (mp3.isEmpty()) return false;
    for (int n = 0; n < kStems; ++n) {
      const QString path = n == 0 ? dir + QStringLiteral("/Bench_multi.mp3")
                                  : dir + QStringLiteral("/Bench_stem%1.mp3").arg(n, 2, 10, QLatin1Char('0'));
      if (!tvp::test::WriteBytes(path, mp3)) return false;
      if (n == 0) gSet = path;
    }
    std::printf("16 stems of %.0f s, %.1f MB each\n", kSeconds, mp3.size() / 1e6);
    return true;
  });
}
