#pragma once

// The figures the benchmarks that time a piece of the application beside the bare work it rests on
// report: medians in one unit and their ratio.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel::bench {

// How long one go of work took, in nanoseconds.
template <typename Work> double nanosecondsOf(Work &&work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed());
}

// The middle one of a run's times; 0 for a run without any.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The time nine tenths of the way up a run's sorted times; 0 for a run without any.
inline double ninetiethPercentile(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * 9 / 10];
}

// "median_<unit>" and "p90_<unit>" of a run's times.
inline void reportMedianAndP90(benchmark::State &state, const char *unit, const std::vector<double> &values) {
    state.counters[std::string("median_") + unit] = median(values);
    state.counters[std::string("p90_") + unit] = ninetiethPercentile(values);
}

// "median_<unit>", "bare_median_<unit>" and "ratio" (measured over bare; 0 when bare took no time).
inline void reportAgainstBare(benchmark::State &state, const char *unit, const std::vector<double> &measured,
                              const std::vector<double> &bare) {
    const double m = median(measured);
    const double b = median(bare);
    state.counters[std::string("median_") + unit] = m;
    state.counters[std::string("bare_median_") + unit] = b;
    state.counters["ratio"] = b > 0 ? m / b : 0;
}

} // namespace quorvel::bench
