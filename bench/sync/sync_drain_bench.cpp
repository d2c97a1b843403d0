// 1,000 log creates: queued and drained by the sync worker, and the same creates sent bare in a
// loop by the same client. Both against the local backend, each round on a database of its own.
//
//   bash scripts/backend test-cluster-start --state build/test/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/test/backend-test-cluster build/test/bench/sync/bench_sync_drain

#include "app_graph_backend.h"
#include "backend_harness.h"
#include "domain_seed.h"
#include "platform/memory_allocator.h"

#include "services/accounts/accounts_services.h"
#include "services/connectivity/network_reachability.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/supabase/game_log_operations.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "support/bench_main.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr int kEntries = 1000;

// One signed-in member of a club with one game, over the production object graph.
struct Club {
    Club() : b(BackendHarness::instance()), seed(b) {
        seed.reset();
        org = seed.organization("FC Bench", "63");
        member = seed.member(org, "63-1", {seed.role(org, "Admin", {"admin"})});
        game = seed.game(org, seed.season(org, "2026/27"));
        AppServices::Options options = testAppOptions(dir);
        options.backend.realtimeSource = {};
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        services = std::make_unique<AppServices>(std::move(options));
        backend = &services->connectBackend(QUrl(b.url()), QString::fromLatin1(b.anonKey()));
        runTask(backend->core().initialize());
        runTask(backend->core().connectivity().init());
        pollUntil([&] { return backend->core().connectivity().allowsBackgroundSync(); });
        runTask(services->accounts().auth().loginWithEmail(QString::fromStdString(member.email),
                                                           QString::fromStdString(member.password), {}));
    }

    GameLog entry(int i) const {
        GameLog args;
        args.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        args.gameId = QString::fromStdString(game);
        args.eventType = QStringLiteral("game_event");
        args.message = QStringLiteral("bench-%1").arg(i);
        args.occurredAt = Timestamp::nowUtc();
        return args;
    }

    // Whether all kEntries creates are on the server.
    bool arrived() const {
        return std::stoi(*b.sql("SELECT count(*) FROM public.game_logs WHERE game_id = $1", {game})[0][0]) == kEntries;
    }

    BackendHarness &b;
    DomainSeed seed;
    QTemporaryDir dir;
    std::string org, game;
    SeededMember member;
    std::unique_ptr<AppServices> services;
    BackendServices *backend = nullptr;
};

// Seconds the worker takes to drain kEntries queued creates; 0 when they did not all arrive.
double workerDrainSeconds() {
    Club club;
    for (int i = 1; i <= kEntries; ++i) {
        GameLog args = club.entry(i);
        args.createdAt = args.occurredAt;
        runTask(club.backend->offlineQueue().add(
            outbox::payloads::CreateGameLog::of(args, QString::fromStdString(club.org))));
    }
    QElapsedTimer timer;
    timer.start();
    const bool drained =
        runTask(club.backend->syncWorker().drainUntilIdle(std::chrono::minutes(30)), std::chrono::minutes(31));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return drained && club.arrived() ? seconds : 0;
}

// Seconds the same client takes to send kEntries creates bare, one after the other; 0 when they
// did not all arrive.
double bareSeconds() {
    Club club;
    std::vector<GameLog> entries;
    for (int i = 1; i <= kEntries; ++i) {
        entries.push_back(club.entry(i));
    }
    GameLogOperations &logs = club.backend->operations().gameLogs;
    QElapsedTimer timer;
    timer.start();
    for (const auto &args : entries) {
        runTask(logs.createGameLog(args));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return club.arrived() ? seconds : 0;
}

// Worker, bare, bare, worker: the test cluster runs without fsync, so no commit waits for the
// disk, but a shared machine's load drifts over half a minute, and this order meets the drift
// evenly. Counters: each side's total of its two rounds, their ops/s and the ratio.
void BM_WorkerAgainstBare(benchmark::State &state) {
    double worker = 0;
    double bare = 0;
    for (auto _ : state) {
        const double first = workerDrainSeconds();
        const double bareFirst = bareSeconds();
        const double bareSecond = bareSeconds();
        const double second = workerDrainSeconds();
        if (first == 0 || second == 0 || bareFirst == 0 || bareSecond == 0) {
            state.SkipWithError("the outbox did not drain, or entries are missing on the server");
            return;
        }
        worker += first + second;
        bare += bareFirst + bareSecond;
    }
    state.counters["worker_s"] = worker;
    state.counters["bare_s"] = bare;
    state.counters["worker_ops_per_s"] = 2 * kEntries / worker;
    state.counters["bare_ops_per_s"] = 2 * kEntries / bare;
    state.counters["ratio"] = worker / bare;
}
BENCHMARK(BM_WorkerAgainstBare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return quorvel::bench::runBenchmarkProgram<QApplication>(argc, argv, BackendHarness::shutdown);
}
