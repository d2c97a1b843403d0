// The organisation mirror of the demo club grown to 20,000 (or 100,000) bulk rows across its
// tables (statistics gathered), on a database of its own copied from the test template; the
// argument is the number of bulk rows:
//   BM_FullMirror   a complete copy into an empty local database
//   BM_BareReads    the same paged requests sent by the same transport, nothing stored
//   BM_EmptyDelta   a run when nothing changed since the last one (nor in the minute before it,
//                   which a delta reads again)
//   BM_FullMirrorAgainstBare  each round a complete copy, then the same pages sent bare: the
//                   medians of both and their ratio, so the machine's drift meets both alike;
//                   at 1,000, 10,000, 20,000 and 100,000 bulk rows, so the growth shows
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster build/bench/bench/mirror/bench_mirror

#include "mirror_backend_fixture.h"
#include "platform/memory_allocator.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"
#include "support/demo_club.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using bench::kDemoOrg;

// The seed is followed by ANALYZE: without statistics the planner guesses at the rules' sets.
void seedClub(const benchmark::State &state) {
    bench::seedDemoClub(BackendHarness::instance(), QStringLiteral(QUORVEL_DEMO_SEED), int(state.range(0)));
}

std::unique_ptr<MirrorDevice> device() {
    return std::make_unique<MirrorDevice>(bench::kDemoStewardEmail, bench::kDemoStewardPassword);
}

// The rows of every mirrored table the device now holds for the demo club.
qint64 mirroredRows(MirrorDevice &d) {
    qint64 rows = 0;
    for (const auto &table : mirroredTables) {
        rows += static_cast<qint64>(d.cached(kDemoOrg, table.name()).size());
    }
    return rows;
}

using bench::median;

void BM_FullMirrorAgainstBare(benchmark::State &state) {
    seedClub(state);
    std::vector<double> copies;
    std::vector<double> bares;
    qint64 rows = 0;
    for (auto _ : state) {
        auto d = device();
        d->http->keepRequests = true;
        QElapsedTimer timer;
        timer.start();
        d->mirrorOrganization(kDemoOrg);
        copies.push_back(double(timer.nsecsElapsed()) / 1e6);
        const std::vector<supabase::HttpRequest> requests = d->http->sent;
        timer.restart();
        for (const auto &request : requests) {
            const auto response = runTask(d->http->inner().send(request));
            benchmark::DoNotOptimize(response.body);
        }
        bares.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        rows = mirroredRows(*d);
        d.reset();
        state.ResumeTiming();
    }
    const double copy = median(copies);
    const double bare = median(bares);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["copy_median_ms"] = copy;
    state.counters["bare_median_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? copy / bare : 0;
}
// Sizes only grow within a run: the smaller clubs first.
BENCHMARK(BM_FullMirrorAgainstBare)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FullMirrorAgainstBare)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FullMirror(benchmark::State &state) {
    seedClub(state);
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto d = device();
        state.ResumeTiming();
        d->mirrorOrganization(kDemoOrg);
        state.PauseTiming();
        rows = mirroredRows(*d);
        d.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FullMirror)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareReads(benchmark::State &state) {
    seedClub(state);
    auto d = device();
    d->http->keepRequests = true;
    d->mirrorOrganization(kDemoOrg);
    const std::vector<supabase::HttpRequest> requests = d->http->sent;
    for (auto _ : state) {
        for (const auto &request : requests) {
            const auto response = runTask(d->http->inner().send(request));
            benchmark::DoNotOptimize(response.body);
        }
    }
    state.counters["requests"] = static_cast<double>(requests.size());
}
BENCHMARK(BM_BareReads)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EmptyDelta(benchmark::State &state) {
    seedClub(state);
    bench::backdateDemoClub(BackendHarness::instance());
    auto d = device();
    d->mirrorOrganization(kDemoOrg);
    for (auto _ : state) {
        d->mirrorOrganization(kDemoOrg);
    }
}
BENCHMARK(BM_EmptyDelta)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FullMirrorAgainstBare)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The larger club after the smaller: the seed only grows.
BENCHMARK(BM_FullMirror)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// The larger copy's floor, next to it: the same pages at that size, read bare.
BENCHMARK(BM_BareReads)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EmptyDelta)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FullMirrorAgainstBare)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    return quorvel::bench::runBenchmarkProgram<QCoreApplication>(argc, argv, BackendHarness::shutdown);
}
