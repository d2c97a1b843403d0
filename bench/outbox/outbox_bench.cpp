// The outbox's speed goals on a queue of 10,000 operations: the due list the worker asks for each
// drain (its batch, and the coordinator's "anything due?" with limit 1), the pending count the
// status bar reads every two seconds, and one claim for comparison. Each call is timed from the
// Qt thread, with the trip to the database worker and back. The due list is timed as the worker
// meets it, with the outbox unchanged and just after a new operation was queued.
#include "platform/memory_allocator.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_queries.h"
#include "services/outbox/payloads/media_payloads.h"
#include "support/bench_figures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

using namespace quorvel;

namespace {

// Runs task to its end on a nested event loop.
template <typename T> T finish(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// A local database with 10,000 queued operations over 300 games: log entries created and edited,
// game changes, to-dos and uploads, a tenth of them waiting for their back-off and a twentieth
// dead letters, as a long day without signal leaves them.
struct BusyOutbox {
    BusyOutbox() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        prefs.setString(QStringLiteral("auth_user_id"), QStringLiteral("bench-user"));
        prefs.setBool(OfflineQueueService::kLegacyMigratedKey, true);
        LocalDatabaseOptions options;
        options.folder = dir.path();
        localDb = std::make_unique<LocalDatabaseService>(prefs, options);
        OfflineQueueService::Dependencies deps;
        deps.localDb = localDb.get();
        deps.preferences = &prefs;
        queue = std::make_unique<OfflineQueueService>(deps);
        seed();
    }

    void seed() {
        const DbContext db = finish(localDb->database());
        const Timestamp start = Timestamp::nowUtc().addSeconds(-36000);
        std::function<void(SqliteConnection &)> fill = [start](SqliteConnection &c) {
            static const char *types[] = {"createGameLog", "updateGameLog", "updateGame",    "upsertGameTodo",
                                          "uploadAudio",   "createGameLog", "createGameLog", "assignGameUnits"};
            c.execute(QStringLiteral("BEGIN"));
            for (int i = 0; i < 10000; ++i) {
                const std::string game = QStringLiteral("game-%1").arg(i % 300).toStdString();
                const QString type = QLatin1String(types[i % 8]);
                const bool log = type.contains(QLatin1String("GameLog"));
                const std::string logId = QStringLiteral("log-%1").arg(log ? i / 2 : i).toStdString();
                Json payload = {{"gameId", game},
                                {"id", logId},
                                {"organizationId", "org"},
                                {"mutationId", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                {"message", "Ordner am Block C melden ruhige Lage, Zugang 4 offen"},
                                {"occurredAt", "2026-05-01T18:30:00.000Z"},
                                {"authUserId", "bench-user"}};
                if (i % 97 == 0) {
                    payload["affectedCount"] = 12;
                }
                const Timestamp created = start.addMillis(i * 3000LL + (i % 7));
                const bool dead = i % 20 == 7;
                const bool waiting = i % 10 == 3;
                Json operation = {
                    {"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                    {"type", type.toStdString()},
                    {"payload", payload},
                    {"createdAt", created.toIso8601().toStdString()},
                    {"attemptCount", waiting ? 3 : 0},
                    {"nextAttemptAt",
                     dead ? Json(nullptr)
                          : Json((waiting ? Timestamp::nowUtc().addSeconds(600) : created).toIso8601().toStdString())},
                    {"status", dead ? "dead" : (waiting ? "retrying" : "pending")},
                    {"aggregateType", log ? "game_log" : "game"},
                    {"aggregateId", log ? logId : game},
                };
                c.insert(QStringLiteral("offline_outbox"), outbox::operationToRow(operation));
            }
            c.execute(QStringLiteral("COMMIT"));
        };
        finish(db.run<void>(fill));
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OfflineQueueService> queue;
};

// Built in main, so that it goes before the application object does.
BusyOutbox *g_busy = nullptr;
BusyOutbox &busy() {
    return *g_busy;
}

// before runs untimed ahead of each call.
template <typename Call, typename Before = void (*)()>
void timeCalls(
    benchmark::State &state, Call call, Before before = [] {}) {
    std::vector<double> micros;
    for (auto _ : state) {
        before();
        QElapsedTimer timer;
        timer.start();
        call();
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    bench::reportMedianAndP90(state, "us", micros);
    state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
}

void BM_GetDueBatch25(benchmark::State &state) {
    OfflineQueueService &queue = *busy().queue;
    timeCalls(state, [&] { benchmark::DoNotOptimize(finish(queue.getDue(25))); });
}
BENCHMARK(BM_GetDueBatch25)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GetDueAnythingDue(benchmark::State &state) {
    OfflineQueueService &queue = *busy().queue;
    timeCalls(state, [&] { benchmark::DoNotOptimize(finish(queue.getDue(1))); });
}
BENCHMARK(BM_GetDueAnythingDue)->Unit(benchmark::kMillisecond)->Iterations(200);

// The worker's usual case: something was queued since the last read, so the kept walk takes in
// the change instead of serving as it stands.
void BM_GetDueAfterQueuing(benchmark::State &state) {
    OfflineQueueService &queue = *busy().queue;
    int next = 0;
    auto queueOne = [&] {
        ++next;
        GameLog entry;
        entry.gameId = QStringLiteral("game-%1").arg(next % 300);
        entry.id = QStringLiteral("bench-log-%1").arg(next);
        entry.eventType = QStringLiteral("unit_log");
        entry.message = QStringLiteral("Lage ruhig");
        finish(queue.add(outbox::payloads::CreateGameLog::of(entry, QStringLiteral("org"))));
    };
    timeCalls(
        state, [&] { benchmark::DoNotOptimize(finish(queue.getDue(25))); }, queueOne);
}
BENCHMARK(BM_GetDueAfterQueuing)->Unit(benchmark::kMillisecond)->Iterations(200);

// Not a goal of its own: the first due read of a session, or one after another connection wrote
// the file, reads every operation.
void BM_GetDueFullRead(benchmark::State &state) {
    const DbContext db = finish(busy().localDb->database());
    const qint64 now = Timestamp::nowUtc().microsSinceEpoch();
    std::function<std::vector<Json>(SqliteConnection &)> read = [now](SqliteConnection &c) {
        return outbox::queries::readOperationsByRowid(c, outbox::queries::dueRowidsFromFullRead(c, now, 25));
    };
    timeCalls(state, [&] { benchmark::DoNotOptimize(finish(db.run<std::vector<Json>>(read))); });
}
BENCHMARK(BM_GetDueFullRead)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PendingCount(benchmark::State &state) {
    OfflineQueueService &queue = *busy().queue;
    timeCalls(state, [&] { benchmark::DoNotOptimize(finish(queue.pendingCount())); });
}
BENCHMARK(BM_PendingCount)->Unit(benchmark::kMillisecond)->Iterations(200);

// Not a goal of its own: the worker claims each operation it sends.
void BM_ClaimForSending(benchmark::State &state) {
    OfflineQueueService &queue = *busy().queue;
    const std::vector<Json> due = finish(queue.getDue(200));
    std::size_t next = 0;
    timeCalls(state, [&] {
        const QString id = QString::fromStdString(due[next++ % due.size()]["id"].get<std::string>());
        benchmark::DoNotOptimize(finish(queue.claimForSending(id)));
    });
}
BENCHMARK(BM_ClaimForSending)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    BusyOutbox outbox;
    g_busy = &outbox;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
