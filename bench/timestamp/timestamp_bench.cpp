// Timestamps are parsed and printed for every row a list reads; keep both cheap.
#include "utils/timestamp.h"

#include <benchmark/benchmark.h>

static void BM_TimestampParse(benchmark::State &state) {
    const QString text = QStringLiteral("2024-05-01T18:30:00.123456+02:00");
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvel::Timestamp::tryParse(text));
    }
}
BENCHMARK(BM_TimestampParse);

static void BM_TimestampPrint(benchmark::State &state) {
    const auto ts = quorvel::Timestamp::parse(u"2024-05-01T18:30:00.123456Z");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ts.toIso8601());
    }
}
BENCHMARK(BM_TimestampPrint);

BENCHMARK_MAIN();
