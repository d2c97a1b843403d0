// The local writes on a busy file: 10,000 log entries over 20 games, 10,000 queued operations
// and 30,000 mirrored rows of those games (entries, chat messages and check-in logs), and ten
// times that. One row per write kind and size, each next to the floor: a bare
// commit of one typed row and one queued operation, timed in the same iteration on the same file,
// so that both meet the same disk and the same file size; the counters give both medians and
// their ratio. The two take turns going first, so that neither always meets the other's
// checkpoint or a cold page. The clear kinds clear a busy game each time: what they remove (20,
// 200, 300 or 2,000 entries, with their cached copies and queued creates; 3,000 on the larger
// file) is put back, untimed, before every write. Files live in a temporary folder with the
// application's settings (write-ahead log, synchronous FULL).
#include "platform/memory_allocator.h"
#include "platform/preferences_store.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/local_db_mapper.h"
#include "services/local_db/unit_store.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/game_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"
#include "support/queued_log_rows.h"
#include "support/sample_records.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>

using namespace quorvel;

namespace {

using bench::await;

// Fits tasks with a result to the write kinds, which must return a task of void. The task is taken
// by value, so this coroutine's frame owns it until it ends; an exception still reaches the caller
// through the co_await.
template <typename T> QCoro::Task<void> ignoreResult(QCoro::Task<T> task) {
    co_await std::move(task);
}

// The raw rows below spell this value and the organisation out as literals. They must stay equal,
// or the stores and the bare statements would work on different accounts' rows.
const QString kViewer = QStringLiteral("bench-user");
const QString kOrg = QStringLiteral("org");
// The same moment as the literal 2026-05-01T18:30:00Z in the raw rows. A fixed time keeps the
// records alike from run to run.
const Timestamp kT0 = Timestamp::parse(u"2026-05-01T18:30:00Z");

// id("log", 7) gives log-7. Some functions here have a parameter or local also named id, which
// hides this one inside them.
QString id(const char *prefix, int n) {
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(n);
}

// Each call builds an equal copy of game B. The home score of 1 is what the score correction
// expects to find in its first round, so the two have to change together.
Game benchGame() {
    Game g = test::sampleGame(QStringLiteral("B"), kOrg, kT0);
    g.kickoffAt = kT0;
    g.homeScore = 1;
    return g;
}

// Every entry lies 60 seconds after the kick-off and belongs to game B; only the id tells two of
// them apart.
GameLog benchLog(const QString &id) {
    GameLog log = test::sampleLog(id, QStringLiteral("B"), QStringLiteral("Ordner am Block C melden ruhige Lage"), kT0);
    log.occurredAt = kT0.addSeconds(60);
    log.gameTimeSource = GameTimeSource::automatic;
    return log;
}

struct Fixture {
    explicit Fixture(int scale) : scale(scale), prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        prefs.setString(QStringLiteral("auth_user_id"), kViewer);
        LocalDatabaseOptions options;
        options.folder = dir.path();
        service = std::make_unique<LocalDatabaseService>(prefs, options);
        // Seeding comes last, because it needs the service, which in turn needs the account set in
        // the preferences.
        seed();
    }

    // The busy file, plus the bench game with a kick-off entry and its cached row.
    void seed() {
        // The coroutine fills db by reference, and the await blocks until it has ended, so db is
        // ready for use on the line after it.
        DbContext db;
        auto opening = [&]() -> QCoro::Task<void> { db = co_await service->database(); };
        await(opening());
        // Scale 1 gives 10,000 entries with their operations and 30,000 cached rows; scale 10
        // gives 100,000 and 300,000.
        const int rows = 10000 * scale;
        std::function<void(SqliteConnection &)> fill = [rows](SqliteConnection &c) {
            c.execute(QStringLiteral("BEGIN"));
            for (int i = 0; i < rows; ++i) {
                // Games are numbered game-0 to game-19 and never B, so these rows make the file
                // large without being part of what a clear removes.
                const std::string game = QStringLiteral("game-%1").arg(i % 20).toStdString();
                const std::string id = QStringLiteral("seed-%1").arg(i).toStdString();
                bench::insertQueuedLog(c, id, game, "Ordner am Block C melden ruhige Lage");
                // The other games' mirrored entries, chat and check-in logs, which a clear of the
                // bench game must leave.
                for (const char *table : {"game_logs", "game_chat_messages", "position_checkin_logs"}) {
                    // The same entity id is stored once for each of the three tables; table_name
                    // tells the rows apart. No column for the game is set here: the game stands
                    // only inside data_json.
                    c.insert(QStringLiteral("offline_entity_cache"),
                             Json{{"viewer_id", "bench-user"},
                                  {"organization_id", "org"},
                                  {"table_name", table},
                                  {"entity_id", id},
                                  {"data_json", Json{{"id", id},
                                                     {"game_id", game},
                                                     {"message", "Ordner am Block C melden ruhige Lage"},
                                                     {"created_at", "2026-05-01T18:30:00.000Z"}}
                                                    .dump()},
                                  {"cached_at", "2026-05-01T18:30:00Z"}});
                }
            }
            c.execute(QStringLiteral("COMMIT"));
        };
        auto filling = db.run<void>(fill);
        await(std::move(filling));
        // Stores the typed game before the entry and the local write that refer to it.
        await(service->games().upsertGames({benchGame()}));
        GameLog kickoff = benchLog(QStringLiteral("kickoff"));
        // This entry is the fixed target of later kinds: LogEditFolded edits it by its id, and
        // StructuredEventTime names the same word. Its time is set back to the kick-off itself, as
        // benchLog puts entries a minute later.
        kickoff.eventCode = QStringLiteral("kickoff");
        kickoff.occurredAt = kT0;
        await(service->logs().applyLocalGameLogUpsert(true, kickoff, QStringLiteral("seed-kickoff"), kOrg, kViewer));
        // Sends the game through the local write path too, with a create payload. The first
        // argument is 0 here and 1 in the GameUpsert kind, which follows on this write.
        await(service->games().applyLocalGameUpsert(0, benchGame(), QStringLiteral("seed-game"),
                                                    outbox::payloads::CreateGame{}, kViewer));
    }

    int scale;
    // Stands before prefs, whose initialiser uses it, and before the service, so that the folder
    // is removed only after both are gone.
    QTemporaryDir dir;
    PreferencesStore prefs;
    std::unique_ptr<LocalDatabaseService> service;
};

// The floor: a typed row and an outbox row committed together, with nothing else.
QCoro::Task<void> bareCommit(DbContext db, std::string key) {
    // The closure keeps its own copy of the key and lives in the coroutine's frame, so it stays
    // valid while the transaction runs elsewhere.
    std::function<void(SqliteConnection &)> write = [key](SqliteConnection &c) {
        // A plain insert without a conflict rule, so the key must be new to the file. One key
        // serves both rows, as they lie in different tables.
        c.insert(QStringLiteral("offline_units"), Json{{"id", key},
                                                       {"organization_id", "org"},
                                                       {"name", "n"},
                                                       {"icon", "i"},
                                                       {"created_at", "2026-05-01T18:30:00Z"}});
        // Sets only a handful of columns and leaves the others to the table's defaults, which
        // keeps the floor low.
        c.insert(QStringLiteral("offline_outbox"), Json{{"id", key},
                                                        {"operation_type", "createUnit"},
                                                        {"payload_json", "{}"},
                                                        {"created_at", "2026-05-01T18:30:00Z"},
                                                        {"updated_at", "2026-05-01T18:30:00Z"}});
    };
    co_await db.runInTransaction<void>(write);
}

// The rows a goal writes (the game, its cached copy, the entry and the queued operation), made
// beforehand and committed together with nothing else: the floor of a goal's four row writes, so
// that what the goal write adds over its rows shows apart from what its rows cost.
QCoro::Task<void> bareGoalRows(DbContext db, std::string key) {
    // Built once, at the first call, and kept for the whole program, so later rounds do not pay
    // for mapping the game. The closure below uses both without capturing them, as they are
    // static.
    static const Json gameRow = LocalDbMapper::gameToRow(benchGame());
    static const std::string gameData = benchGame().toJson().dump();
    std::function<void(SqliteConnection &)> write = [key](SqliteConnection &c) {
        // Replaces instead of inserting, because seed() has already stored game B and every round
        // writes it again. The cached copy below follows the same rule.
        c.insert(QStringLiteral("offline_games"), gameRow, ConflictRule::replace);
        c.insert(QStringLiteral("offline_entity_cache"),
                 Json{{"viewer_id", "bench-user"},
                      {"organization_id", "org"},
                      {"table_name", "games"},
                      {"entity_id", "B"},
                      {"data_json", gameData},
                      {"server_updated_at", "2026-05-01T18:30:00Z"},
                      {"cached_at", "2026-05-01T18:30:00Z"}},
                 ConflictRule::replace);
        // Unlike the game, the entry is mapped in every round, because its id is the round's key,
        // such as goal-rows-7.
        Json log = LocalDbMapper::gameLogToRow(benchLog(QString::fromStdString(key)));
        c.insert(QStringLiteral("offline_game_logs"), log, ConflictRule::replace);
        c.insert(QStringLiteral("offline_outbox"), Json{{"id", key},
                                                        {"viewer_id", "bench-user"},
                                                        {"organization_id", "org"},
                                                        {"aggregate_type", "game"},
                                                        {"aggregate_id", "B"},
                                                        {"operation_type", "applyGoalMutation"},
                                                        {"payload_json", "{\"gameId\":\"B\"}"},
                                                        {"dependency_ids_json", "[\"B\"]"},
                                                        {"created_at", "2026-05-01T18:30:00Z"},
                                                        {"updated_at", "2026-05-01T18:30:00Z"},
                                                        {"status", "pending"}});
    };
    co_await db.runInTransaction<void>(write);
}

using Write = std::function<QCoro::Task<void>(LocalDatabaseService &, int n)>;
// Untimed, before each write: fills what a clear removes, so every clear meets a busy game.
using Refill = std::function<void(SqliteConnection &, int n, int busyRows)>;

// The floor of a clear: the same rows removed by one plain statement per table and one operation
// queued, with nothing else. A clear's cost grows with the rows it removes; against this floor it
// shows what the clear adds over removing them.
using BareClear = std::function<void(SqliteConnection &, int n)>;

// The typed table may be null: the check-in logs are cleared from the cache alone, so their floor
// has no typed rows to remove.
void removeGameRowsBare(SqliteConnection &c, const char *typedTable, const char *cacheTable, int n) {
    if (typedTable) {
        c.execute(QStringLiteral("DELETE FROM %1 WHERE game_id = 'B'").arg(QLatin1String(typedTable)));
    }
    // The account, the organisation, the table and the game all have to match. Without the game
    // the statement would also remove the seeded rows of the other games, and the floor would grow
    // with the file instead of with the game.
    c.execute(QStringLiteral("DELETE FROM offline_entity_cache WHERE viewer_id = 'bench-user' AND organization_id = "
                             "'org' AND table_name = ? AND data_game_id = 'B'"),
              Json::array({cacheTable}));
    // Every kind queues a clearGameLogs operation here, whichever table it empties. In the
    // LogsClear kind the refill before the timed clear deletes it again, so the clear does not
    // meet the floor's operation.
    c.insert(QStringLiteral("offline_outbox"), Json{{"id", id("bare-clear", n).toStdString()},
                                                    {"operation_type", "clearGameLogs"},
                                                    {"payload_json", "{}"},
                                                    {"created_at", "2026-05-01T18:30:00Z"},
                                                    {"updated_at", "2026-05-01T18:30:00Z"}});
}

// The keys are names from writeKinds(). A kind listed here must be in refills() as well: runWrites
// calls the refill before each bare clear without checking it, and calling an empty std::function
// throws.
const std::map<std::string, BareClear> &bareClears() {
    static const std::map<std::string, BareClear> clears{
        {"LogsClear",
         [](SqliteConnection &c, int n) {
             // The queued creates of the game's entries go as well, because the refill puts one
             // back for each entry.
             c.execute(QStringLiteral("DELETE FROM offline_outbox WHERE payload_game = 'B' AND operation_type = "
                                      "'createGameLog'"));
             removeGameRowsBare(c, "offline_game_logs", "game_logs", n);
         }},
        {"ChatClear", [](SqliteConnection &c,
                         int n) { removeGameRowsBare(c, "offline_game_chat_messages", "game_chat_messages", n); }},
        {"CheckinLogsClear",
         [](SqliteConnection &c, int n) { removeGameRowsBare(c, nullptr, "position_checkin_logs", n); }},
    };
    return clears;
}

// Each round runs up to four steps in a fixed frame: refill and bare clear, refill for the real
// write, then the write and the bare commit in alternating order. The refills are untimed; the
// other steps each keep their own list of times.
void runWrites(benchmark::State &state, const Write &write, const Refill &refill, const BareClear &bareClear) {
    // The arguments come in the order in which main() passes them: file scale first, then the
    // entries a clear meets.
    const int scale = int(state.range(0));
    const int busyRows = int(state.range(1));
    // Each registered size gets a freshly seeded file, so the rows one kind leaves behind cannot
    // slow down the next.
    Fixture fixture(scale);
    DbContext db;
    auto opening = [&]() -> QCoro::Task<void> { db = co_await fixture.service->database(); };
    await(opening());
    std::vector<double> micros;
    std::vector<double> bare;
    std::vector<double> bareClearMicros;
    // Makes the ids of a round unique and also decides the order of the floor and the write. Some
    // kinds build on the round before, so it must start at 0 and grow by one.
    int n = 0;
    // The round number goes into the row ids, so each fill needs a number not used before. The
    // await makes sure the rows are committed before a timer starts.
    const auto fillBusyGame = [&](int round) {
        std::function<void(SqliteConnection &)> fill = [&refill, round, busyRows](SqliteConnection &c) {
            refill(c, round, busyRows);
        };
        await(db.runInTransaction<void>(fill));
    };
    for (auto _ : state) {
        // Round 0 fills under -1 and round 3 under -4, while the real clear uses 0 and 3, so the
        // two fills of a round never share an id. This floor always runs ahead of the write it is
        // compared with.
        if (bareClear) {
            // Its own busy game, untimed like the clear's, under a round number the clear's never takes.
            fillBusyGame(-1 - n);
            // Runs in one transaction, so that the floor of a clear pays for a single commit,
            // however many statements it has.
            std::function<void(SqliteConnection &)> remove = [&bareClear, n](SqliteConnection &c) { bareClear(c, n); };
            QElapsedTimer timer;
            timer.start();
            await(db.runInTransaction<void>(remove));
            bareClearMicros.push_back(timer.nsecsElapsed() / 1000.0);
        }
        // The bare clear has just emptied the game, so it is filled again; otherwise the real
        // write would find nothing to remove.
        if (refill) {
            fillBusyGame(n);
        }
        const auto timeBare = [&] {
            QElapsedTimer timer;
            timer.start();
            // The prefix floor differs from the prefix bare of the BareCommit kind, which goes
            // through the same function in the same round and would otherwise insert the same id
            // twice.
            await(bareCommit(db, id("floor", n).toStdString()));
            bare.push_back(timer.nsecsElapsed() / 1000.0);
        };
        // Round 0 times the floor and then the write, round 1 the write and then the floor.
        // Exactly one of the two checks holds in each round, so both lists end up equally long.
        if (n % 2 == 0) {
            timeBare();
        }
        QElapsedTimer timer;
        timer.start();
        // Measures from the call to the end of the awaited task, including the time in which the
        // work is handed between threads or waits its turn.
        await(write(*fixture.service, n));
        micros.push_back(timer.nsecsElapsed() / 1000.0);
        if (n % 2 == 1) {
            timeBare();
        }
        // Raised only after both branches have run; any earlier, a round could time its floor
        // twice or not at all.
        ++n;
    }
    bench::reportAgainstBare(state, "us", micros, bare);
    state.counters["p90_us"] = bench::ninetiethPercentile(micros);
    // Only kinds with a bare clear have these times, so the other rows do not show the two
    // counters.
    if (!bareClearMicros.empty()) {
        const double floor = bench::median(bareClearMicros);
        state.counters["bare_clear_median_us"] = floor;
        // With a median of 900 us against a floor of 300 us the ratio is 3. A floor of 0 reports 0
        // instead of dividing by it.
        state.counters["ratio_to_bare_clear"] = floor > 0 ? bench::median(micros) / floor : 0;
    }
}

// The game's rows of one table in the cache of mirrored rows.
void fillCache(SqliteConnection &c, const char *table, int n, int busyRows) {
    for (int i = 0; i < busyRows; ++i) {
        // The round is part of the key: entry 7 of round 4 is busy-4-7. A fill therefore cannot
        // collide with rows of another round, even if some were still there.
        const std::string key = QStringLiteral("busy-%1-%2").arg(n).arg(i).toStdString();
        // The game is given only inside data_json, and it has to be B, the game that the bare
        // clears and the store's clears name.
        c.insert(QStringLiteral("offline_entity_cache"), Json{{"viewer_id", "bench-user"},
                                                              {"organization_id", "org"},
                                                              {"table_name", table},
                                                              {"entity_id", key},
                                                              {"data_json", Json{{"id", key}, {"game_id", "B"}}.dump()},
                                                              {"cached_at", "2026-05-01T18:30:00Z"}});
    }
}

// A kind's presence in this map also decides its sizes in main(): with a refill it runs against
// several numbers of entries, without one only against the two file scales.
const std::map<std::string, Refill> &refills() {
    static const std::map<std::string, Refill> fills{
        {"LogsClear",
         [](SqliteConnection &c, int n, int busyRows) {
             // The clear before went out: a clear still queued would hand its entries on to this
             // one, and two hundred clears in a row, never sent, would each carry all the earlier.
             c.execute(QStringLiteral("DELETE FROM offline_outbox WHERE operation_type = 'clearGameLogs'"));
             fillCache(c, "game_logs", n, busyRows);
             for (int i = 0; i < busyRows; ++i) {
                 // Each entry comes with its own queued create, so the clear also meets operations
                 // that were never sent. Together with the cached rows, 300 entries make 900 rows
                 // to put back.
                 bench::insertQueuedLog(c, QStringLiteral("busy-log-%1-%2").arg(n).arg(i).toStdString(), "B",
                                        "Ordner am Block C melden ruhige Lage");
             }
         }},
        {"ChatClear",
         [](SqliteConnection &c, int n, int busyRows) {
             // Fills the cache and the typed table with the same number of messages, since the
             // floor of this kind empties both. No operations are queued for them.
             fillCache(c, "game_chat_messages", n, busyRows);
             for (int i = 0; i < busyRows; ++i) {
                 c.insert(QStringLiteral("offline_game_chat_messages"),
                          Json{{"id", QStringLiteral("busy-chat-%1-%2").arg(n).arg(i).toStdString()},
                               {"game_id", "B"},
                               {"member_id", "m"},
                               {"member_name", "Ana"},
                               {"message", "Hallo"},
                               {"created_at", "2026-05-01T18:30:00Z"},
                               {"updated_at", "2026-05-01T18:30:00Z"}});
             }
         }},
        {"CheckinLogsClear",
         [](SqliteConnection &c, int n, int busyRows) { fillCache(c, "position_checkin_logs", n, busyRows); }},
    };
    return fills;
}

GameTodo benchTodo() {
    GameTodo todo;
    todo.id = QStringLiteral("todo");
    todo.gameId = QStringLiteral("B");
    todo.text = QStringLiteral("Ordner einteilen");
    todo.createdAt = kT0;
    return todo;
}

Unit benchUnit() {
    return test::sampleUnit(QStringLiteral("unit"), kOrg, QStringLiteral("Block C"), kT0);
}

// Ties the unit of benchUnit() to game B by the same id strings. kLayout below names the same
// pair, so all three must change together.
GameUnit benchGameUnit() {
    GameUnit gameUnit;
    gameUnit.id = QStringLiteral("gu");
    gameUnit.gameId = QStringLiteral("B");
    gameUnit.unitId = QStringLiteral("unit");
    gameUnit.createdAt = kT0;
    return gameUnit;
}

const Json kLayout{{"id", "layout"}, {"game_id", "B"}, {"unit_id", "unit"}, {"position", 2}};

// The names become part of the benchmark names and are the keys for the refill and the bare clear,
// so renaming a kind means renaming it in all three places. The table is static and is built once,
// at the first call.
const std::vector<std::pair<const char *, Write>> &writeKinds() {
    static const std::vector<std::pair<const char *, Write>> kinds{
        // The floor once more as a row of its own: its ratio shows the noise between two commits.
        {"BareCommit",
         [](LocalDatabaseService &s, int n) -> QCoro::Task<void> {
             // Asks for the database inside the timed span, as it gets only the service and the
             // round. The floor it is compared with uses a context fetched beforehand.
             const DbContext db = co_await s.database();
             co_await bareCommit(db, id("bare", n).toStdString());
         }},
        {"GoalRowsBare",
         [](LocalDatabaseService &s, int n) -> QCoro::Task<void> {
             const DbContext db = co_await s.database();
             co_await bareGoalRows(db, id("goal-rows", n).toStdString());
         }},
        {"LogCreate",
         [](LocalDatabaseService &s, int n) {
             // A new entry and a new mutation id in each round, so each round is a create and the
             // table grows by one entry.
             return s.logs().applyLocalGameLogUpsert(true, benchLog(id("log", n)), id("m", n), kOrg, kViewer);
         }},
        {"LogEditFolded",
         [](LocalDatabaseService &s, int n) {
             // Edits the seeded entry again and again under a fresh mutation id, so the entries do
             // not grow in number and each edit meets the outcome of the one before.
             return s.logs().applyLocalGameLogUpsert(false, benchLog(QStringLiteral("kickoff")), id("m", n), kOrg,
                                                     kViewer);
         }},
        {"LogDelete",
         [](LocalDatabaseService &s, int n) {
             return s.logs().applyLocalGameLogDelete(benchLog(id("gone", n)), id("m", n), kOrg, kViewer);
         }},
        {"LogsClear", [](LocalDatabaseService &s,
                         int n) { return s.logs().applyLocalGameLogsClear("B", id("m", n), kOrg, kViewer); }},
        {"TodoUpsert",
         [](LocalDatabaseService &s, int n) {
             return s.tasks().applyLocalTodoUpsert(n == 0, id("m", n), kOrg, benchTodo(), kViewer);
         }},
        {"ChatUpsert",
         [](LocalDatabaseService &s, int n) {
             return s.chat().applyLocalChatUpsert(true, GameChatMessage{id("c", n), "B", "m", "Ana", "Hallo", kT0, kT0},
                                                  id("m", n), kOrg, kViewer);
         }},
        {"ChatClear",
         [](LocalDatabaseService &s, int n) { return s.chat().applyLocalChatClear("B", id("m", n), kOrg, kViewer); }},
        {"UnitUpsert", [](LocalDatabaseService &s,
                          int n) { return s.units().applyLocalUnitUpsert(false, id("m", n), benchUnit(), kViewer); }},
        {"GameUnitAssignments",
         [](LocalDatabaseService &s, int n) {
             // Hands over one assignment and one layout row that name the same game and unit, the
             // smallest complete set.
             return s.units().applyLocalGameUnitAssignments("B", {benchGameUnit()}, {kLayout}, id("m", n), kOrg,
                                                            kViewer);
         }},
        {"GameUnitLayout",
         [](LocalDatabaseService &s, int n) {
             return s.units().applyLocalGameUnitLayout("B", {kLayout}, id("m", n), kOrg, kViewer);
         }},
        {"GameUpsert",
         [](LocalDatabaseService &s, int n) {
             return s.games().applyLocalGameUpsert(1, benchGame(), id("m", n), outbox::payloads::UpdateGame{}, kViewer);
         }},
        {"PhaseMutation",
         [](LocalDatabaseService &s, int n) {
             // The marker keeps one id for all rounds, so only the mutation id is new each time.
             return s.games().applyLocalPhaseMutation(benchGame(), benchLog(QStringLiteral("marker")), id("m", n), {},
                                                      kViewer);
         }},
        {"GoalMutation",
         [](LocalDatabaseService &s, int n) {
             // The goal entry also keeps its id, and the game is passed with the same score each
             // time. The rounds therefore repeat one write instead of counting the score up.
             return s.games().applyLocalGoalMutation(benchGame(), benchLog(QStringLiteral("goal")), id("m", n), {},
                                                     kViewer);
         }},
        {"PenaltyScore",
         [](LocalDatabaseService &s, int n) {
             Game game = benchGame();
             // Flips the score between 1 and 0. The n % 2 in the call is the value the round
             // before left: round 0 goes from 0 to 1, round 1 from 1 to 0, round 2 from 0 to 1.
             game.homePenaltyScore = (n + 1) % 2;
             return s.games().applyLocalPenaltyScoreMutation(0, n % 2, game, id("m", n), {}, kViewer);
         }},
        {"ScoreCorrection",
         [](LocalDatabaseService &s, int n) {
             // Alternates 1:0 → 2:0 (adding a goal) and 2:0 → 1:0 (removing the goal added before).
             ScoreCorrectionRequest r;
             r.gameId = "B";
             r.mutationId = id("m", n);
             r.viewerId = kViewer;
             // The rounds come in pairs and have to run in order: an odd round expects the 2:0
             // that the even round before it left, and the next even round expects 1:0 again.
             const bool add = n % 2 == 0;
             r.expectedHome = add ? 1 : 2;
             r.targetHome = add ? 2 : 1;
             if (add) {
                 // The client id is made from the round, goal-0 in round 0, so that the next round
                 // can name this goal for removal.
                 r.additions = {Json{{"client_id", id("goal", n).toStdString()},
                                     {"team_side", "home"},
                                     {"occurred_at", "2026-05-01T18:40:00Z"}}};
             } else {
                 // Round 1 removes goal-0, round 3 removes goal-2. An odd n is at least 1, so n -
                 // 1 is always a round that added a goal.
                 r.removeLogIds = {id("goal", n - 1)};
             }
             return ignoreResult(s.games().applyLocalScoreCorrection(r));
         }},
        {"StructuredEventTime",
         [](LocalDatabaseService &s, int n) {
             // The word is both the id and the event code of the entry that seed() stored, and the
             // time is the one it already has.
             return ignoreResult(s.games().applyLocalStructuredEventTime("kickoff", id("m", n), kT0, kViewer));
         }},
        {"GameTimeSetup",
         [](LocalDatabaseService &s, int n) {
             return s.games().applyLocalGameTimeSetup(1, benchGame(), {}, id("m", n), {}, kViewer);
         }},
        {"FullGameReset",
         [](LocalDatabaseService &s, int n) {
             // Resets the same game in every round. Only the first reset meets the game as it was
             // seeded; the later ones meet what the reset before left.
             return ignoreResult(s.games().applyLocalFullGameReset(benchGame(), id("m", n), kViewer));
         }},
        {"EntityUpsert",
         [](LocalDatabaseService &s, int n) {
             // The entity consists of its id alone, so the figure shows the cost of the write path
             // rather than of a large record.
             return s.catalogue().applyLocalEntityUpsert(Json{{"id", "c"}}, "c", id("m", n), kOrg,
                                                         outbox::payloads::UpdateCompetition{}, "competitions",
                                                         kViewer);
         }},
        {"SeasonBatch",
         [](LocalDatabaseService &s, int n) {
             // Two entities go into one call under a single mutation id.
             return s.catalogue().applyLocalEntityBatchUpsert(id("m", n), kOrg,
                                                              outbox::payloads::SetCurrentGameSeason{},
                                                              {Json{{"id", "s1"}}, Json{{"id", "s2"}}}, kViewer);
         }},
        {"CheckinToggle",
         [](LocalDatabaseService &s, int n) {
             PositionCheckin checkin;
             checkin.id = QStringLiteral("ci");
             checkin.gameId = QStringLiteral("B");
             PositionCheckinLog log;
             // The log entry is new in each round, while the check-in keeps the id ci, so the logs
             // grow by one with each toggle.
             log.id = id("l", n);
             log.gameId = QStringLiteral("B");
             return s.catalogue().applyLocalPositionCheckinToggle(
                 outbox::payloads::togglePositionCheckin(checkin, log, id("m", n), kOrg, 1, Json::object()),
                 Json{{"id", "ci"}}, log.toJson(), kViewer);
         }},
        {"CheckinLogsClear",
         [](LocalDatabaseService &s, int n) {
             return s.catalogue().applyLocalClearPositionCheckinLogs("B", id("m", n), kOrg, kViewer);
         }},
        {"Undismiss",
         [](LocalDatabaseService &s, int n) {
             return s.catalogue().applyLocalDashboardDismissal("B", id("m", n), kOrg, "user", kViewer);
         }},
    };
    return kinds;
}

} // namespace

// Registers every kind and size first and runs them afterwards.
int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    // Stands before any benchmark runs and until the end of main, as Qt's event processing needs
    // an application object.
    QCoreApplication app(argc, argv);
    for (const auto &[name, write] : writeKinds()) {
        const auto fill = refills().find(name);
        // A kind without an entry gets an empty function. It tests as false, which is how the
        // choice of sizes below and runWrites tell such kinds apart.
        const Refill refill = fill == refills().end() ? Refill{} : fill->second;
        const auto clear = bareClears().find(name);
        const BareClear bareClear = clear == bareClears().end() ? BareClear{} : clear->second;
        // (file scale, entries a clear meets, rounds): the file at its usual size and at ten times
        // that with fewer rounds; a clear also at ten and a hundred times twenty entries.
        using Sizes = std::vector<std::array<int, 3>>;
        // The large clears run fewer rounds because each round also fills the game anew: 2,000
        // entries over 40 rounds already mean 80,000 put back for the real clear alone, and as
        // many again for its floor.
        const Sizes sizes = refill ? Sizes{{1, 20, 200}, {1, 200, 200}, {1, 300, 200}, {1, 2000, 40}, {10, 3000, 30}}
                                   : Sizes{{1, 0, 200}, {10, 0, 30}};
        for (const auto &[scale, busyRows, rounds] : sizes) {
            // The closure takes all three functions by value: it runs only after this loop has
            // ended, when refill and bareClear no longer exist. The scale and the entries travel
            // as arguments instead, and so appear in the benchmark's name.
            benchmark::RegisterBenchmark(
                (std::string("BM_LocalWrite/") + name).c_str(),
                [write, refill, bareClear](benchmark::State &state) { runWrites(state, write, refill, bareClear); })
                ->Unit(benchmark::kMicrosecond)
                ->Args({scale, busyRows})
                ->Iterations(rounds);
        }
    }
    // Must follow the loop, as only benchmarks registered by now can be selected and run.
    quorvel::bench::runSelectedBenchmarks(argc, argv);
    return 0;
}
