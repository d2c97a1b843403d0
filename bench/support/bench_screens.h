#pragma once

#include "support/bench_main.h"
#include "theme/app_theme.h"

#include <QApplication>

namespace quorvel::bench {

// The main() of a benchmark program that times screens: the widget application with the palette,
// font and style sheet the application's start-up applies, then the selected benchmarks.
inline int runScreenBenchmarks(int argc, char **argv) {
    QApplication app(argc, argv);
    theme::AppTheme::lightTheme(app);
    runSelectedBenchmarks(argc, argv);
    return 0;
}

} // namespace quorvel::bench
