// The main() of a benchmark program that needs a Qt application.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

#include "module/Windows.h"

namespace bench_support {

// Qt offscreen unless QT_QPA_PLATFORM says otherwise, the benchmarks, then `cleanup` while
// the application still exists.
inline int BenchMain(int argc, char** argv, const std::function<void()>& cleanup) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  varnel::InstallWindowModule();  // the windows linked in, not loaded
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cleanup();
  return 0;
}

}  // namespace bench_support
