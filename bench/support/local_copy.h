/*
 * Sets up a viewer's stored state on disk and fills it with generated games, so that a benchmark
 * can time the reads on their own. GameContents::sample builds one game's rows in memory, and
 * LocalCopy::store writes them to the typed stores, the mirrored pages and the sync cursors before
 * it marks the game's keys as synced. LocalCopy's services share one preferences store, one clock
 * and one temporary folder. A copy starts as a private account; signInAsClubMember turns it into a
 * club member. store() waits on an event loop, so the Qt application has to exist first.
 */
#pragma once

// A signed-in viewer's local copy for the benchmarks of screens that read local-first: the local
// database in a temporary folder, its outbox and the local-first reads, over a backend that is
// never reachable, so every answer is the local one.

#include "services/accounts/account_session.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/offline_data/cache_service.h"
#include "services/outbox/offline_queue_service.h"
#include "support/bench_await.h"
#include "support/fake_clock.h"
#include "support/local_first_reads.h"
#include "support/local_outbox.h"
#include "support/sample_records.h"

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace quorvel::bench {

// The viewer, club and game of the local copies the benchmarks time.
inline const QString kViewer = QStringLiteral("viewer-1");
inline const QString kOrg = QStringLiteral("00000000-0000-0000-0000-0000000000aa");
inline const QString kGame = QStringLiteral("game-1");

// The overrides are plain functions, not coroutines: with no co_await or co_return in them, the
// exception leaves the call itself, before a task exists to be awaited. A read that does reach the
// backend therefore fails at once instead of adding network time to a measurement.
class UnreachableBackend final : public LocalFirstRemote {
    // Being noreturn lets every override consist of this call alone, with no task to make up for
    // its return type.
    [[noreturn]] static void fail() { throw std::runtime_error("unreachable"); }

public:
    QCoro::Task<Game> getGame(QString) override { fail(); }
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString) override { fail(); }
    QCoro::Task<QList<GameTodo>> getGameTodos(QString) override { fail(); }
    QCoro::Task<QList<GameChatMessage>> getChatMessages(QString) override { fail(); }
    QCoro::Task<QList<GameUnit>> getGameUnits(QString) override { fail(); }
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString) override { fail(); }
    QCoro::Task<Organization> getOrganizationByUuid(QString) override { fail(); }
    QCoro::Task<Organization> getOrganization(QString) override { fail(); }
    QCoro::Task<QList<Member>> getMembers(QString) override { fail(); }
    QCoro::Task<QList<Unit>> getUnits(QString) override { fail(); }
    QCoro::Task<QList<Competition>> getCompetitions(QString) override { fail(); }
    QCoro::Task<QList<GameSeason>> getGameSeasonsByUuid(QString) override { fail(); }
    QCoro::Task<std::vector<Game>> getAllOrganizationGamesByUuid(QString) override { fail(); }
    QCoro::Task<std::vector<Game>> getSeasonGames(QString) override { fail(); }
    QCoro::Task<QList<StadiumLocation>> getStadiumLocations(QString) override { fail(); }
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString) override { fail(); }
};

// One game with its log entries, tasks, chat and unit assignments, as sample rows.
struct GameContents {
    // The rows below carry this game's id. store() takes the game and club ids from here and
    // writes the rows as they are, so contents put together by hand must keep them matching.
    Game game;
    std::vector<GameLog> logs;
    std::vector<GameTodo> todos;
    std::vector<GameChatMessage> chat;
    std::vector<GameUnit> units;

    // Gives the same rows for the same arguments, so runs stay comparable. A count of 0 leaves
    // that list empty. Row ids are numbered from 0 and do not contain the game's id, so samples of
    // two games carry the same ids, such as "log-0".
    static GameContents sample(const QString &gameId, const QString &organizationId, int logCount, int todoCount,
                               int chatCount, int unitCount) {
        const Timestamp base = Timestamp::parse(u"2026-02-01T15:00:00Z");
        GameContents c;
        c.game.id = gameId;
        c.game.organizationId = organizationId;
        c.game.seasonId = QStringLiteral("season-1");
        c.game.homeTeam = QStringLiteral("Home");
        c.game.guestTeam = QStringLiteral("Guest");
        c.game.createdAt = base;
        // Times rise by ten seconds per entry, which gives the log a definite order: entry 6 gets
        // 15:01:00 and entry 360 gets 16:00:00.
        for (int i = 0; i < logCount; ++i) {
            c.logs.push_back(
                test::sampleLog(QStringLiteral("log-%1").arg(i), gameId,
                                QStringLiteral("Entry %1 at the north gate, two stewards on their way").arg(i),
                                base.addSeconds(i * 10)));
        }
        for (int i = 0; i < todoCount; ++i) {
            GameTodo todo;
            todo.id = QStringLiteral("todo-%1").arg(i);
            todo.gameId = gameId;
            todo.text = QStringLiteral("Check gate %1").arg(i);
            // Every third task is done, starting with the first, so a list mixes both states: of
            // 10 tasks, numbers 0, 3, 6 and 9 are done.
            todo.done = i % 3 == 0;
            todo.createdAt = base;
            todo.updatedAt = base;
            c.todos.push_back(todo);
        }
        for (int i = 0; i < chatCount; ++i) {
            GameChatMessage message;
            message.id = QStringLiteral("chat-%1").arg(i);
            message.gameId = gameId;
            message.memberId = QStringLiteral("m-1");
            message.memberName = QStringLiteral("Steward");
            message.message = QStringLiteral("Message %1").arg(i);
            // One second apart, so the messages have distinct times; the update time equals the
            // creation time.
            message.createdAt = base.addSeconds(i);
            message.updatedAt = message.createdAt;
            c.chat.push_back(message);
        }
        for (int i = 0; i < unitCount; ++i) {
            GameUnit unit;
            unit.id = QStringLiteral("gu-%1").arg(i);
            unit.gameId = gameId;
            unit.unitId = QStringLiteral("u-%1").arg(i);
            // The assignments share one creation time, so the position is what orders them. Only
            // the unit's id is set, not the unit itself.
            unit.position = i;
            unit.createdAt = base;
            c.units.push_back(unit);
        }
        return c;
    }
};

// A private account's viewer, so the reads need no game scope.
struct LocalCopy {
    // The order follows the dependencies: the session needs the preferences, the outbox needs the
    // database, and the reads need all of these. The folder, clock and backend are members with
    // initialisers, so they are ready before this body runs.
    explicit LocalCopy(QString viewer) : viewerId(viewer) {
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        account = std::make_unique<AccountSession>(*prefs);
        prefs->setString(QStringLiteral("auth_user_id"), viewer);
        prefs->setString(QStringLiteral("account_type"), QStringLiteral("private"));
        localDb = test::openLocalDatabase(*prefs, dir.path(), clock);
        // The callback holds its own copy of the viewer's id, so later changes to viewerId or the
        // preferences do not change whom the outbox works for. The reads below get the same kind
        // of callback.
        queue = test::openOutbox(*localDb, *prefs, clock, [viewer] { return std::optional<QString>(viewer); });
        reads = test::openLocalFirstReads(*localDb, *queue, backend, *account, clock,
                                          [viewer] { return std::optional<QString>(viewer); });
    }

    // Makes the viewer member of club organizationId, as a club account signs in: the member's
    // own keys count in the club's games, and the game scope the last online check stored (every
    // game) decides offline what the member may read.
    void signInAsClubMember(const QString &memberId, const QString &organizationId) {
        // Replaces the "private" type the constructor wrote. The viewer's id stays the same; only
        // the membership is added.
        prefs->setString(QStringLiteral("account_type"), QStringLiteral("club"));
        prefs->setString(QStringLiteral("member_id"), memberId);
        prefs->setString(QStringLiteral("organization_uuid"), organizationId);
        // The scope is saved for this pair of viewer and club, so organizationId should be the
        // club the stored games carry.
        MemberGameScopeCache(*prefs).save(
            viewerId, organizationId,
            MemberRoleGameScope{memberId, QStringLiteral("role-1"), QStringLiteral("all"), {}, false, true});
    }

    // Writes the game into the typed tables and the mirror, with fresh refresh stamps so that the
    // reads answer locally.
    void store(const GameContents &c) {
        const QString gameId = c.game.id;
        const QString org = c.game.organizationId;
        // Each write is awaited before the next starts, and a failure is rethrown from here, so
        // the keys are marked as synced only if every write succeeded.
        bench::await(localDb->games().upsertGames({c.game}));
        bench::await(localDb->logs().replaceGameLogs(gameId, c.logs));
        bench::await(localDb->tasks().replaceGameTodos(gameId, c.todos, std::nullopt));
        bench::await(localDb->chat().replaceChatMessages(gameId, c.chat, std::nullopt));
        bench::await(localDb->units().replaceGameUnits(gameId, c.units, std::nullopt));
        // Generic because the lists hold different record types; each needs only a toJson(). An
        // empty list gives no rows, but its table still gets a page and a cursor below.
        const auto json = [](const auto &records) {
            std::vector<Json> rows;
            for (const auto &record : records) {
                rows.push_back(record.toJson());
            }
            return rows;
        };
        for (const auto &[table, rows] :
             std::vector<std::pair<QString, std::vector<Json>>>{{QStringLiteral("games"), {c.game.toJson()}},
                                                                {QStringLiteral("game_logs"), json(c.logs)},
                                                                {QStringLiteral("game_todos"), json(c.todos)},
                                                                {QStringLiteral("game_chat_messages"), json(c.chat)},
                                                                {QStringLiteral("game_units"), json(c.units)}}) {
            bench::await(localDb->entityCache().replaceEntityPage(org, true, rows, table, viewerId));
            // Written after the page it belongs to and under the same club, table and viewer, so a
            // failed page leaves no new cursor behind.
            bench::await(localDb->syncState().writeSyncCursor(true, QStringLiteral("0"), org, 0, table, viewerId));
        }
        // One key per kind of read, for example "logs:game-1". The prefixes have to match the keys
        // the read service checks, or that read would not count as fresh.
        for (const char *prefix : {"game:", "logs:", "todos:", "chat:", "gameUnits:"}) {
            reads->markSynced(QString::fromLatin1(prefix) + gameId);
        }
    }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // reads go before the backend and the outbox, the outbox before the database, and the database
    // before the preferences, the clock and the folder its files lie in.
    QString viewerId;
    QTemporaryDir dir;
    // Starts 27 days and 21 hours after the base time of the sample rows, which puts logs of any
    // ordinary length in the past.
    test::FakeClock clock{Timestamp::parse(u"2026-03-01T12:00:00Z")};
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> account;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OfflineQueueService> queue;
    UnreachableBackend backend;
    std::unique_ptr<LocalFirstReadService> reads;
};

} // namespace quorvel::bench
