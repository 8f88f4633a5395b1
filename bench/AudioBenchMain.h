// The main of the benchmarks that run the audio engine: Qt on the offscreen
// platform, a scratch folder for the files they play, and the engine on the
// "no sound" device; and the machine a figure was measured on.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "playback/TVP_AudioPlayer.h"

// The machine a figure comes from, to print beside it (on a shared machine a
// figure moves with the load): its cores, and its load average over 1, 5 and
// 15 minutes.
inline unsigned Cores() { return std::thread::hardware_concurrency(); }
inline std::string LoadAverage() {
  double load[3] = {-1, -1, -1};
  getloadavg(load, 3);
  char text[48];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// `prepare` writes the files into the scratch folder before the engine starts;
// when it returns false the program ends with 1. `reporter` (none: the
// console) gets the runs, and `summary` runs after them.
inline int RunAudioBenchmarks(int argc, char** argv, int rate, const std::function<bool(const QString&)>& prepare,
                              benchmark::BenchmarkReporter* reporter = nullptr,
                              const std::function<void()>& summary = {}) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir dir;
  if (!prepare(dir.path())) return 1;
  if (!BASS_Init(0, static_cast<DWORD>(rate), 0, nullptr, nullptr)) return 1;
  BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
  AudioPlayer = new TAudioPlayer(nullptr);
  AudioPlayer->BASSIsOK = true;
  AudioPlayer->MMEDeviceSampleRate = rate;
  benchmark::RunSpecifiedBenchmarks(reporter);
  if (summary) summary();
  delete AudioPlayer;
  AudioPlayer = nullptr;
  benchmark::Shutdown();
  return 0;
}
