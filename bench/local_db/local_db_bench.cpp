// The local database's speed goals: opening an existing file, one local write next to a bare
// insert on the same file, a watch's re-read after a commit, page writes of the entity cache, and
// the typed replaces next to bare bulk inserts of the same rows. Files live in a temporary folder
// on the machine's disk, with the settings the application uses (write-ahead log, synchronous FULL).
#include "platform/memory_allocator.h"
#include "platform/preferences_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/local_db_mapper.h"
#include "services/local_db/local_db_platform_factory_io.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

using namespace quorvel;

namespace {

using bench::await;

// Polls without sleeping: processEvents returns at once when nothing is queued, so the wait ends
// as soon as the condition holds, with no timer step added to a measurement. There is no time
// limit, so a condition that never comes true spins for good.
void spinUntil(const std::function<bool()> &done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// A service over a fresh temporary folder, signed in as one account.
struct Fixture {
    // The initialiser of prefs calls dir.filePath, so dir has to be declared, and thereby built,
    // before prefs.
    Fixture() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        // The account must be in the preferences before a service is made. The same literal
        // returns in path() and in the queued rows; change one and the bare connection opens
        // another file than the service.
        prefs.setString(QStringLiteral("auth_user_id"), QStringLiteral("bench-user"));
        service = makeService();
    }
    // Gives the caller a service of its own over the same folder and preferences, and leaves the
    // member service alone. The open benchmark calls it once per round to start from a service
    // that has opened nothing.
    std::unique_ptr<LocalDatabaseService> makeService() {
        LocalDatabaseOptions options;
        options.folder = dir.path();
        return std::make_unique<LocalDatabaseService>(prefs, options);
    }
    // Rebuilds the file name from the user id, for code that opens the file beside the service. It
    // only computes a path; callers await database() first, so that the service has set the file
    // up.
    QString path() const {
        return local_db_io::getDatabasePath(dir.path(),
                                            local_db_io::scopedDatabaseFileName(QStringLiteral("bench-user")));
    }
    // Members are destroyed in reverse order: the service goes first, then the preferences, and
    // the folder is removed last, when neither uses it any more.
    QTemporaryDir dir;
    PreferencesStore prefs;
    std::unique_ptr<LocalDatabaseService> service;
};

// Builds a row keyed by column name. Only the id, the game and two times depend on the arguments,
// so the rows are about equal in size. n = 75 gives game_time_seconds 75 and the minute 15.
Json logRow(const QString &id, const QString &gameId, int n) {
    return Json{
        {"id", id.toStdString()},
        {"game_id", gameId.toStdString()},
        {"unit_id", nullptr},
        {"member_id", "m1"},
        {"event_type", "unit_log"},
        {"message", "Ordner am Block C melden ruhige Lage"},
        {"created_at", "2026-05-01T18:30:00.000Z"},
        {"occurred_at", QStringLiteral("2026-05-01T18:%1:00.000Z").arg(n % 60, 2, 10, QLatin1Char('0')).toStdString()},
        {"game_time_seconds", n},
        {"game_time_source", "automatic"},
        {"audio_path", nullptr},
        {"is_time_marker", 0},
        {"event_code", nullptr},
        {"team_side", nullptr},
        {"score_home", nullptr},
        {"score_guest", nullptr},
        {"penalty_score_home", nullptr},
        {"penalty_score_guest", nullptr}};
}

// The id serves both as the operation's own id and as the aggregate it acts on. The payload is
// stored as JSON text, not as a nested value, hence the dump.
Json outboxRow(const QString &id, const Json &payload) {
    return Json{{"id", id.toStdString()},
                {"viewer_id", "bench-user"},
                {"organization_id", "org"},
                {"aggregate_type", "game_log"},
                {"aggregate_id", id.toStdString()},
                {"operation_type", "createGameLog"},
                {"payload_json", payload.dump()},
                {"dependency_ids_json", "[]"},
                {"created_at", "2026-05-01T18:30:00.000Z"},
                {"updated_at", "2026-05-01T18:30:00.000Z"},
                {"status", "pending"}};
}

// 10,000 log entries over 20 games and 10,000 queued operations.
void seedBusyFile(const DbContext &db) {
    std::function<void(SqliteConnection &)> seed = [](SqliteConnection &c) {
        // One transaction around all 20,000 inserts. Without it SQLite would commit each statement
        // by itself, and with synchronous FULL each commit waits for the disk.
        c.execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < 10000; ++i) {
            // Spreads the entries evenly: row 41 goes to game-1, and each of the 20 games ends up
            // with 500 entries. The seed- prefixes keep these ids apart from those the benchmarks
            // insert.
            const QString game = QStringLiteral("game-%1").arg(i % 20);
            c.insert(QStringLiteral("offline_game_logs"), logRow(QStringLiteral("seed-log-%1").arg(i), game, i));
            c.insert(QStringLiteral("offline_outbox"),
                     outboxRow(QStringLiteral("seed-op-%1").arg(i), Json{{"gameId", game.toStdString()}}));
        }
        c.execute(QStringLiteral("COMMIT"));
    };
    await(db.run<void>(seed));
}

// Returns before any figure is asked for when no round was recorded, since an empty list has no
// median.
void reportMedian(benchmark::State &state, std::vector<double> &micros) {
    if (micros.empty()) {
        return;
    }
    bench::reportMedianAndP90(state, "us", micros);
}

void BM_OpenExistingFile(benchmark::State &state) {
    Fixture fixture;
    seedBusyFile(await(fixture.service->database()));
    // Drops the service that did the seeding, so that the timed opens do not run beside a service
    // that already holds the file.
    fixture.service.reset();
    std::vector<double> micros;
    for (auto _ : state) {
        // Building the service stays outside the timer; only the span from asking for the database
        // to having it counts. The service dies at the end of the round, so the next round opens
        // the file anew.
        auto service = fixture.makeService();
        QElapsedTimer timer;
        timer.start();
        const DbContext db = await(service->database());
        // Nanoseconds to microseconds with the fraction kept: 2,500,500 ns is recorded as 2500.5.
        micros.push_back(timer.nsecsElapsed() / 1000.0);
        benchmark::DoNotOptimize(db.database().get());
    }
    reportMedian(state, micros);
}
// The unit applies to the library's own time column, which also covers the untimed steps of a
// round; the counters from reportMedian are in microseconds. The fixed count gives 30 samples.
BENCHMARK(BM_OpenExistingFile)->Unit(benchmark::kMillisecond)->Iterations(30);

// One local write: the typed row and its outbox row in one transaction, from the Qt thread.
void BM_LocalWrite(benchmark::State &state) {
    Fixture fixture;
    const DbContext db = await(fixture.service->database());
    seedBusyFile(db);
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        // A fresh id per round, since a plain insert of an id used before would collide. n has
        // already moved on when the row is built, so log-0 carries the second 1.
        const QString id = QStringLiteral("log-%1").arg(n++);
        const Json log = logRow(id, QStringLiteral("game-1"), n);
        const Json op = outboxRow(QStringLiteral("op-") + id, Json{{"gameId", "game-1"}, {"id", id.toStdString()}});
        // The captured rows belong to the closure, not to the coroutine's frame, so the closure
        // must live until the coroutine ends. That is why it is a named local that outlasts the
        // await below.
        std::function<QCoro::Task<void>(DbContext)> body = [log, op](DbContext tx) -> QCoro::Task<void> {
            auto typed = tx.insert(QStringLiteral("offline_game_logs"), log);
            co_await typed;
            auto queued = tx.insert(QStringLiteral("offline_outbox"), op);
            co_await queued;
        };
        QElapsedTimer timer;
        timer.start();
        // The time covers the way from this thread to the database and back, both inserts and the
        // commit, as the await returns only when the transaction is done.
        await(db.transaction(body));
        micros.push_back(timer.nsecsElapsed() / 1000.0);
    }
    reportMedian(state, micros);
}
BENCHMARK(BM_LocalWrite)->Unit(benchmark::kMicrosecond)->Iterations(300);

// The same file and settings, one INSERT and COMMIT straight on a connection of this thread.
void BM_BareInsertCommit(benchmark::State &state) {
    Fixture fixture;
    seedBusyFile(await(fixture.service->database()));
    // A second connection beside the service's own. The service opens the file first, so the
    // tables exist and are filled by the time this one inserts.
    auto connection = local_db_io::openDatabaseFile(fixture.path(), Timestamp::nowUtc());
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        const int index = n++;
        // The row is built before the timer starts, so that only the three statements are
        // measured.
        const Json log = logRow(QStringLiteral("bare-%1").arg(index), QStringLiteral("game-1"), index);
        QElapsedTimer timer;
        timer.start();
        // Takes the write lock at once instead of at the first insert, so a wait for another
        // writer would show up here.
        connection->execute(QStringLiteral("BEGIN IMMEDIATE"));
        connection->insert(QStringLiteral("offline_game_logs"), log);
        connection->execute(QStringLiteral("COMMIT"));
        micros.push_back(timer.nsecsElapsed() / 1000.0);
    }
    reportMedian(state, micros);
}
BENCHMARK(BM_BareInsertCommit)->Unit(benchmark::kMicrosecond)->Iterations(300);

// From the commit of a change to a game with 500 entries to the watch listener holding them.
void BM_WatchReReadAfterCommit(benchmark::State &state) {
    Fixture fixture;
    const DbContext db = await(fixture.service->database());
    std::function<void(SqliteConnection &)> seed = [](SqliteConnection &c) {
        c.execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < 500; ++i) {
            c.insert(QStringLiteral("offline_game_logs"),
                     logRow(QStringLiteral("w-%1").arg(i), QStringLiteral("G"), i));
        }
        c.execute(QStringLiteral("COMMIT"));
    };
    await(db.run<void>(seed));
    int deliveries = 0;
    std::size_t lastSize = 0;
    // The listener writes to deliveries and lastSize by reference. Both are declared before the
    // watch and so outlive it.
    auto watch = fixture.service->logs().watchGameLogs(QStringLiteral("G"));
    watch.listen([&](const std::vector<GameLog> &logs) {
        ++deliveries;
        lastSize = logs.size();
    });
    // Waits for the first list, which comes without any change, so that the first round cannot
    // mistake it for the answer to its own update.
    spinUntil([&] { return deliveries == 1; });
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("w-new-%1").arg(n++);
        // Changes one entry to a text not used before, untimed. The timer starts only after this
        // await, when the change is committed.
        await(db.execute(QStringLiteral("UPDATE offline_game_logs SET message = ? WHERE id = 'w-1'"),
                         Json::array({id.toStdString()})));
        // The count is read before the key is emitted; read afterwards, it might already include
        // the delivery that the wait below is looking for.
        const int before = deliveries;
        QElapsedTimer timer;
        timer.start();
        // The key is emitted by hand and must name the watched game; with another game's key the
        // wait below would have nothing to end it.
        fixture.service->changeEvents().emitKey(QStringLiteral("game_logs:G"));
        spinUntil([&] { return deliveries > before; });
        micros.push_back(timer.nsecsElapsed() / 1000.0);
    }
    benchmark::DoNotOptimize(lastSize);
    reportMedian(state, micros);
}
BENCHMARK(BM_WatchReReadAfterCommit)->Unit(benchmark::kMicrosecond)->Iterations(100);

// Uses the same ids in every round but a new name and revision: row 3 of round 2 is e-3, named
// Spiel 3 Runde 2. Round 0 thus meets a cache without these rows, and later rounds meet rows that
// differ.
std::vector<Json> entityPage(int rows, int round) {
    std::vector<Json> page;
    for (int i = 0; i < rows; ++i) {
        page.push_back(Json{{"id", QStringLiteral("e-%1").arg(i).toStdString()},
                            {"organization_id", "org"},
                            {"name", QStringLiteral("Spiel %1 Runde %2").arg(i).arg(round).toStdString()},
                            {"sync_revision", round},
                            {"sync_updated_at", "2026-05-01T18:30:00.000Z"},
                            {"sync_deleted_at", nullptr}});
    }
    return page;
}

void BM_EntityPageWrite250(benchmark::State &state) {
    Fixture fixture;
    const DbContext db = await(fixture.service->database());
    std::vector<double> micros;
    int round = 0;
    for (auto _ : state) {
        // The page is built outside the timer and then moved into the call, so every round needs a
        // new one.
        std::vector<Json> page = entityPage(250, round++);
        QElapsedTimer timer;
        timer.start();
        await(fixture.service->entityCache().replaceEntityPage(QStringLiteral("org"), false, std::move(page),
                                                               QStringLiteral("games"), QStringLiteral("bench-user"),
                                                               {}, db));
        micros.push_back(timer.nsecsElapsed() / 1000.0);
    }
    reportMedian(state, micros);
}
BENCHMARK(BM_EntityPageWrite250)->Unit(benchmark::kMillisecond)->Iterations(50);

Game benchGame(int i) {
    Game game;
    game.id = QStringLiteral("game-%1").arg(i);
    game.organizationId = QStringLiteral("org");
    game.seasonId = QStringLiteral("season");
    // Spreads the games over 300 days: game 301 falls one day after the first date, like game 1.
    // With 1000 games each day holds three or four.
    game.gameDate = Timestamp::parse(u"2026-05-01T18:30:00Z").addSeconds(86400LL * (i % 300));
    game.homeTeam = QStringLiteral("FC Heim");
    game.guestTeam = QStringLiteral("SV Gast %1").arg(i);
    game.createdAt = Timestamp::parse(u"2026-01-01T12:00:00Z");
    game.status = QStringLiteral("scheduled");
    return game;
}

void BM_ReplaceGamesForOrganization1000(benchmark::State &state) {
    Fixture fixture;
    const DbContext db = await(fixture.service->database());
    std::vector<Game> games;
    for (int i = 0; i < 1000; ++i) {
        games.push_back(benchGame(i));
    }
    // No timer of its own here: the library's time per iteration is the result, as the loop holds
    // nothing but the replace. The first round fills an empty table, the later ones replace the
    // same thousand games.
    for (auto _ : state) {
        await(fixture.service->games().replaceGamesForOrganization(QStringLiteral("org"), games, std::nullopt, db));
    }
}
BENCHMARK(BM_ReplaceGamesForOrganization1000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The floor under a replace of a table's rows: per iteration one transaction on the bare file that
// empties the table and inserts the rows again.
void runBareReplace(benchmark::State &state, const QString &table, const std::vector<Json> &rows) {
    Fixture fixture;
    // Opened only for its effect: the service sets the file and its tables up before the bare
    // connection uses them.
    await(fixture.service->database());
    auto connection = local_db_io::openDatabaseFile(fixture.path(), Timestamp::nowUtc());
    for (auto _ : state) {
        connection->execute(QStringLiteral("BEGIN IMMEDIATE"));
        // SQLite cannot bind a table name as a parameter, so it is joined into the text; callers
        // pass fixed names. Without a condition the statement empties the table, so the given rows
        // must be its whole content.
        connection->execute(QStringLiteral("DELETE FROM ") + table);
        for (const Json &row : rows) {
            connection->insert(table, row);
        }
        connection->execute(QStringLiteral("COMMIT"));
    }
}

void BM_BareInsertGames1000(benchmark::State &state) {
    std::vector<Json> rows;
    for (int i = 0; i < 1000; ++i) {
        // Games are turned into rows before the loop, so the floor holds SQL work and no mapping.
        rows.push_back(LocalDbMapper::gameToRow(benchGame(i)));
    }
    runBareReplace(state, QStringLiteral("offline_games"), rows);
}
BENCHMARK(BM_BareInsertGames1000)->Unit(benchmark::kMillisecond)->Iterations(20);

// Goes through the row mapper, so the entries have the same content as the seeded rows of this
// program. All belong to game G, the one the replace names.
std::vector<GameLog> benchLogs(int count) {
    std::vector<GameLog> logs;
    for (int i = 0; i < count; ++i) {
        logs.push_back(LocalDbMapper::gameLogFromRow(logRow(QStringLiteral("r-%1").arg(i), QStringLiteral("G"), i)));
    }
    return logs;
}

void BM_ReplaceGameLogs5000(benchmark::State &state) {
    Fixture fixture;
    const DbContext db = await(fixture.service->database());
    const std::vector<GameLog> logs = benchLogs(5000);
    for (auto _ : state) {
        await(fixture.service->logs().replaceGameLogs(QStringLiteral("G"), logs, std::nullopt, db));
    }
}
BENCHMARK(BM_ReplaceGameLogs5000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareInsertGameLogs5000(benchmark::State &state) {
    std::vector<Json> rows;
    // Turns the very entries the typed replace stores back into rows, so that both benchmarks
    // write the same 5000 records.
    for (const GameLog &log : benchLogs(5000)) {
        rows.push_back(LocalDbMapper::gameLogToRow(log));
    }
    runBareReplace(state, QStringLiteral("offline_game_logs"), rows);
}
BENCHMARK(BM_BareInsertGameLogs5000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    // The helper is given the class without a user interface; the benchmarks need Qt's event
    // processing but no windows.
    return quorvel::bench::runBenchmarkProgram<QCoreApplication>(argc, argv);
}
