// The main of the benchmarks that run the program's windows: Qt on the
// offscreen platform, a scratch folder and a settings file of their own, and
// message boxes recorded instead of shown.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <functional>

#include "support/TestEnv.h"

// `prepare` runs before the benchmarks; when it returns false the program ends with 1.
inline int RunWindowBenchmarks(int argc, char** argv, const std::function<bool()>& prepare = {}) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  tvp::test::SetScratchRoot(dir.path());
  tvp::test::UseSettings();
  tvp::ui::TRecordingMessages messages;
  tvp::ui::TScopedMessageService boxes(&messages);
  if (prepare && !prepare()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
