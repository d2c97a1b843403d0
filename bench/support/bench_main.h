#pragma once

// The steps every benchmark program's main() shares around its own set-up: the platform it draws
// on and the run of the benchmarks the command line selects.

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <functional>

namespace quorvel::bench {

// Draws off-screen unless QT_QPA_PLATFORM already names a platform (a developer may watch).
inline void preferOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// Runs the benchmarks the command line selects; the program's Qt application must exist first.
inline void runSelectedBenchmarks(int &argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// The main() of a benchmark program: its Qt application, the benchmarks the command line selects,
// then afterRun while the application still exists (the backend's programs shut it down there).
template <typename App> int runBenchmarkProgram(int argc, char **argv, const std::function<void()> &afterRun = {}) {
    App app(argc, argv);
    runSelectedBenchmarks(argc, argv);
    if (afterRun) {
        afterRun();
    }
    return 0;
}

} // namespace quorvel::bench
