// A game screen's local-first reads answered from the local copy: the game, 500 log entries,
// 20 to-dos, 50 chat messages and 15 unit assignments, each held in the typed tables and in the
// mirror, in a database file in a temporary folder. The refresh stamps are fresh, as on a screen
// that re-reads within the refresh intervals, so the reads measure the local answer; the backend
// is unreachable and never asked.
#include "platform/memory_allocator.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "support/bench_await.h"
#include "support/fake_clock.h"
#include "support/local_copy.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>
#include <optional>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

using bench::await;

const QString kViewer = QStringLiteral("viewer-1");
const QString kOrg = QStringLiteral("00000000-0000-0000-0000-0000000000aa");
const QString kGame = QStringLiteral("game-1");

struct GameScreen : bench::LocalCopy {
    GameScreen() : LocalCopy(kViewer) { fill(); }

    void fill() {
        const Timestamp base = Timestamp::parse(u"2026-02-01T15:00:00Z");
        Game game;
        game.id = kGame;
        game.organizationId = kOrg;
        game.seasonId = QStringLiteral("season-1");
        game.homeTeam = QStringLiteral("Home");
        game.guestTeam = QStringLiteral("Guest");
        game.createdAt = base;
        await(localDb->upsertGames({game}));
        std::vector<GameLog> logs;
        for (int i = 0; i < 500; ++i) {
            GameLog log;
            log.id = QStringLiteral("log-%1").arg(i);
            log.gameId = kGame;
            log.eventType = QStringLiteral("unit_log");
            log.message = QStringLiteral("Entry %1 at the north gate, two stewards on their way").arg(i);
            log.createdAt = base.addSeconds(i * 10);
            log.occurredAt = log.createdAt;
            logs.push_back(log);
        }
        std::vector<GameTodo> todos;
        for (int i = 0; i < 20; ++i) {
            GameTodo todo;
            todo.id = QStringLiteral("todo-%1").arg(i);
            todo.gameId = kGame;
            todo.text = QStringLiteral("Check gate %1").arg(i);
            todo.done = i % 3 == 0;
            todo.createdAt = base;
            todo.updatedAt = base;
            todos.push_back(todo);
        }
        std::vector<GameChatMessage> chat;
        for (int i = 0; i < 50; ++i) {
            GameChatMessage message;
            message.id = QStringLiteral("chat-%1").arg(i);
            message.gameId = kGame;
            message.memberId = QStringLiteral("m-1");
            message.memberName = QStringLiteral("Steward");
            message.message = QStringLiteral("Message %1").arg(i);
            message.createdAt = base.addSeconds(i);
            message.updatedAt = message.createdAt;
            chat.push_back(message);
        }
        std::vector<GameUnit> units;
        for (int i = 0; i < 15; ++i) {
            GameUnit unit;
            unit.id = QStringLiteral("gu-%1").arg(i);
            unit.gameId = kGame;
            unit.unitId = QStringLiteral("u-%1").arg(i);
            unit.position = i;
            unit.createdAt = base;
            units.push_back(unit);
        }
        await(localDb->replaceGameLogs(kGame, logs));
        await(localDb->replaceGameTodos(kGame, todos, std::nullopt));
        await(localDb->replaceChatMessages(kGame, chat, std::nullopt));
        await(localDb->replaceGameUnits(kGame, units, std::nullopt));
        const auto mirrorRows = [this](const QString &table, std::vector<Json> rows) {
            await(localDb->replaceEntityPage(kOrg, true, std::move(rows), table, kViewer));
            await(localDb->writeSyncCursor(true, QStringLiteral("0"), kOrg, 0, table, kViewer));
        };
        const auto json = [](const auto &records) {
            std::vector<Json> rows;
            for (const auto &record : records) {
                rows.push_back(record.toJson());
            }
            return rows;
        };
        mirrorRows(QStringLiteral("games"), {game.toJson()});
        mirrorRows(QStringLiteral("game_logs"), json(logs));
        mirrorRows(QStringLiteral("game_todos"), json(todos));
        mirrorRows(QStringLiteral("game_chat_messages"), json(chat));
        mirrorRows(QStringLiteral("game_units"), json(units));
        for (const char *prefix : {"game:", "logs:", "todos:", "chat:", "gameUnits:"}) {
            reads->markSynced(QString::fromLatin1(prefix) + kGame);
        }
    }

    // The five reads of the screen, each awaited; the refreshes they start find their keys fresh.
    size_t readAll() {
        size_t rows = 0;
        rows += await(reads->getGameLocalFirst(kGame)) ? 1 : 0;
        rows += await(reads->getGameLogsLocalFirst(kGame)).size();
        rows += await(reads->getGameTodosLocalFirst(kGame)).size();
        rows += await(reads->getGameChatMessagesLocalFirst(kGame)).size();
        rows += await(reads->getGameUnitsLocalFirst(kGame, kOrg)).size();
        while (reads->runningRefreshes() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return rows;
    }
};

void BM_GameScreenReadsFromTheLocalCopy(benchmark::State &state) {
    GameScreen screen;
    const size_t expected = 1 + 500 + 20 + 50 + 15;
    if (screen.readAll() != expected) {
        state.SkipWithError("the local copy did not answer every row");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(screen.readAll());
    }
}
BENCHMARK(BM_GameScreenReadsFromTheLocalCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    // As the application does.
    quorvel::keepFreedMemoryInProcess();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
