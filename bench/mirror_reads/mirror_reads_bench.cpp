// A game screen's local-first reads answered from the local copy: the game, 500 log entries,
// 20 to-dos, 50 chat messages and 15 unit assignments (and ten times each of those), each held
// in the typed tables and in the mirror, in a database file in a temporary folder. The refresh stamps are fresh, as on
// a screen that re-reads within the refresh intervals, so the reads measure the local answer; the backend is
// unreachable and never asked. Each iteration also takes the floor: the same rows of the same file
// stepped through with SQLite alone, every column read once, on this thread.
#include "platform/local_zone_lookup.h"
#include "platform/memory_allocator.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "support/bare_sqlite.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"
#include "support/fake_clock.h"
#include "support/local_copy.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include <memory>
#include <optional>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

using bench::await;

struct GameScreen : bench::LocalCopy {
    explicit GameScreen(int scale) : LocalCopy(bench::kViewer), scale(scale) { fill(); }

    void fill() {
        store(bench::GameContents::sample(bench::kGame, bench::kOrg, 500 * scale, 20 * scale, 50 * scale, 15 * scale));
    }
    const int scale;

    // The five reads of the screen, each awaited; the refreshes they start find their keys fresh.
    size_t readAll() {
        size_t rows = 0;
        rows += await(reads->getGameLocalFirst(bench::kGame)) ? 1 : 0;
        rows += await(reads->getGameLogsLocalFirst(bench::kGame)).size();
        rows += await(reads->getGameTodosLocalFirst(bench::kGame)).size();
        rows += await(reads->getGameChatMessagesLocalFirst(bench::kGame)).size();
        rows += await(reads->getGameUnitsLocalFirst(bench::kGame, bench::kOrg)).size();
        while (reads->runningRefreshes() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return rows;
    }
};

// The game's rows of the five tables read with SQLite alone: no worker, no records.
class BareRows {
public:
    explicit BareRows(const QString &folder) : _db(bench::openBareDatabaseWith(folder, "offline_game_logs")) {}
    ~BareRows() { sqlite3_close_v2(_db); }
    BareRows(const BareRows &) = delete;
    BareRows &operator=(const BareRows &) = delete;

    bool isOpen() const { return _db != nullptr; }

    size_t readAll() {
        size_t rows = 0;
        for (const char *sql : {"SELECT * FROM offline_games WHERE id = ?",
                                "SELECT * FROM offline_game_logs WHERE game_id = ? ORDER BY occurred_at ASC",
                                "SELECT * FROM offline_game_todos WHERE game_id = ? ORDER BY done ASC, text ASC",
                                "SELECT * FROM offline_game_chat_messages WHERE game_id = ?",
                                "SELECT * FROM offline_game_units WHERE game_id = ?"}) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(statement);
                return 0;
            }
            sqlite3_bind_text(statement, 1, "game-1", -1, SQLITE_STATIC);
            const int columns = sqlite3_column_count(statement);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int i = 0; i < columns; ++i) {
                    if (sqlite3_column_type(statement, i) == SQLITE_TEXT) {
                        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                        _text.assign(text, size_t(sqlite3_column_bytes(statement, i)));
                    } else {
                        benchmark::DoNotOptimize(sqlite3_column_int64(statement, i));
                    }
                }
                ++rows;
            }
            sqlite3_finalize(statement);
        }
        return rows;
    }

private:
    sqlite3 *_db = nullptr;
    std::string _text;
};

using bench::median;

void BM_GameScreenReadsFromTheLocalCopy(benchmark::State &state) {
    const int scale = int(state.range(0));
    GameScreen screen(scale);
    const size_t expected = 1 + size_t(500 + 20 + 50 + 15) * size_t(scale);
    if (screen.readAll() != expected) {
        state.SkipWithError("the local copy did not answer every row");
        return;
    }
    BareRows bare(screen.dir.path());
    if (!bare.isOpen() || bare.readAll() != expected) {
        state.SkipWithError("the bare read did not find every row");
        return;
    }
    std::vector<double> millis;
    std::vector<double> floor;
    for (auto _ : state) {
        millis.push_back(bench::nanosecondsOf([&] { benchmark::DoNotOptimize(screen.readAll()); }) / 1e6);
        floor.push_back(bench::nanosecondsOf([&] { benchmark::DoNotOptimize(bare.readAll()); }) / 1e6);
    }
    bench::reportAgainstBare(state, "ms", millis, floor);
}
BENCHMARK(BM_GameScreenReadsFromTheLocalCopy)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same five reads while the first copy has pages of another club's log entries waiting for the
// file (16 pages of 500 rows, as a copy of a large club queues them, and ten times as many). The
// first arg 1 queues the pages as the mirror does (background work); arg 0 queues them as
// foreground work, the single queue the database had before, so both stand in one run. Each iteration also reads with
// nothing queued, the floor, and times one page alone: the wait a read may have for the page that is running.
void BM_GameScreenReadsDuringTheFirstCopy(benchmark::State &state) {
    const bool asBackground = state.range(0) == 1;
    const int pageCount = int(state.range(1));
    GameScreen screen(1);
    const size_t expected = 1 + size_t(500 + 20 + 50 + 15);
    if (screen.readAll() != expected) {
        state.SkipWithError("the local copy did not answer every row");
        return;
    }
    const QString otherOrg = QStringLiteral("00000000-0000-0000-0000-0000000000bb");
    const int pageRows = 500;
    std::vector<std::vector<Json>> pages(pageCount);
    for (int p = 0; p < pageCount; ++p) {
        for (int i = 0; i < pageRows; ++i) {
            pages[p].push_back(Json{{"id", QStringLiteral("copy-%1-%2").arg(p).arg(i).toStdString()},
                                    {"game_id", "game-other"},
                                    {"organization_id", otherOrg.toStdString()},
                                    {"event_type", "unit_log"},
                                    {"message", "Entry at the north gate, two stewards on their way"},
                                    {"created_at", "2026-02-01T15:00:00.000Z"},
                                    {"updated_at", "2026-02-01T15:00:00.000Z"}});
        }
    }
    DbContext copy = await(screen.localDb->database());
    if (asBackground) {
        copy = copy.inBackground();
    }
    auto writePage = [&](int p) {
        return screen.localDb->entityCache().replaceEntityPage(otherOrg, false, pages[p], QStringLiteral("game_logs"),
                                                               screen.viewerId, {}, copy);
    };
    std::vector<double> millis;
    std::vector<double> floor;
    std::vector<double> onePage;
    for (auto _ : state) {
        std::vector<QCoro::Task<qint64>> queued;
        for (int p = 0; p < pageCount; ++p) {
            queued.push_back(writePage(p));
        }
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(screen.readAll());
        millis.push_back(timer.nsecsElapsed() / 1e6);
        for (auto &page : queued) {
            await(std::move(page));
        }
        timer.restart();
        benchmark::DoNotOptimize(screen.readAll());
        floor.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        await(writePage(0));
        onePage.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportAgainstBare(state, "ms", millis, floor);
    state.counters["one_page_ms"] = median(onePage);
}
BENCHMARK(BM_GameScreenReadsDuringTheFirstCopy)
    ->ArgNames({"background", "pages"})
    ->ArgsProduct({{0, 1}, {16, 160}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    quorvel::readLocalZoneOnce();
    return quorvel::bench::runBenchmarkProgram<QCoreApplication>(argc, argv);
}
