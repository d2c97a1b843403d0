/*
 * Sets up the local-first reads over a database in a temporary folder, with a scripted backend in
 * place of the remote one. A test puts rows into the mirror or answers into the backend's fields,
 * calls a read, and then settles so that background refreshes end before it checks rows, stamps or
 * call counts. The account is held both in the preferences and in the session member, so a test
 * that switches accounts changes both. Going offline replaces the read service but keeps the same
 * database, outbox and backend.
 */
#pragma once

#include "services/connectivity/connectivity_service.h"
#include "services/connectivity/network_reachability.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/sync_state_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/outbox/offline_queue_service.h"
#include "support/always_connected.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/local_first_reads.h"
#include "support/local_outbox.h"
#include "support/prefs_folder_test.h"
#include "support/sample_records.h"
#include "support/steady_connectivity.h"
#include "support/typed_payloads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvel::test {

// A backend that answers from fields the test sets and counts what it was asked; a read whose
// field is unset fails as an unreachable backend would.
class FakeLocalFirstRemote final : public LocalFirstRemote {
public:
    // Unset and empty differ: an empty list is a successful answer with no rows, while an unset
    // field makes the fetch throw. A test of a confirmed empty list must therefore assign one,
    // such as QList<Unit>().
    std::optional<Game> game;
    std::optional<std::vector<GameLog>> logs;
    std::optional<QList<GameTodo>> todos;
    std::optional<QList<GameChatMessage>> chat;
    std::optional<QList<GameUnit>> gameUnits;
    std::optional<std::vector<Game>> organizationGames;
    std::optional<MemberRoleGameScope> scope;
    std::optional<Organization> organization;
    std::optional<QList<Member>> members;
    std::optional<QList<Competition>> competitions;
    std::optional<QList<Unit>> units;
    std::optional<QList<GameSeason>> seasons;
    std::optional<QList<StadiumLocation>> stadiumLocations;
    // Keyed by method name and raised before the hook and the unset check, so a fetch that throws
    // is counted too. A name that was never asked reads as 0 through value().
    QHash<QString, int> calls;
    // Runs inside every fetch, before it answers (an account switch while the backend is asked).
    std::function<void()> duringFetch;
    // Runs once at the start of the next organisation game list fetch (a local write "during" it).
    std::function<QCoro::Task<void>()> duringGameListFetch;

    // The fetches ignore the id they are given, so a test that cares which record was asked for
    // cannot learn it from the answer.
    QCoro::Task<Game> getGame(QString) override { co_return answer("getGame", game); }
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString) override { co_return answer("getGameLogs", logs); }
    QCoro::Task<QList<GameTodo>> getGameTodos(QString) override { co_return answer("getGameTodos", todos); }
    QCoro::Task<QList<GameChatMessage>> getChatMessages(QString) override { co_return answer("getChatMessages", chat); }
    QCoro::Task<QList<GameUnit>> getGameUnits(QString) override { co_return answer("getGameUnits", gameUnits); }
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString) override {
        // The outer optional is what answer() tests, and it is empty here, so this fetch is
        // counted and then throws. An empty inner optional would instead be a successful answer of
        // no result.
        co_return answer("getTwoLegGameTie", std::optional<std::optional<TwoLegGameTieResult>>());
    }
    QCoro::Task<Organization> getOrganizationByUuid(QString) override {
        co_return answer("getOrganizationByUuid", organization);
    }
    // Shares its field with the lookup by UUID but counts under its own name, which shows which of
    // the two lookups a read used.
    QCoro::Task<Organization> getOrganization(QString) override { co_return answer("getOrganization", organization); }
    QCoro::Task<QList<Member>> getMembers(QString) override { co_return answer("getMembers", members); }
    QCoro::Task<QList<Unit>> getUnits(QString) override { co_return answer("getUnits", units); }
    QCoro::Task<QList<Competition>> getCompetitions(QString) override {
        co_return answer("getCompetitions", competitions);
    }
    QCoro::Task<QList<GameSeason>> getGameSeasonsByUuid(QString) override {
        co_return answer("getGameSeasonsByUuid", seasons);
    }
    QCoro::Task<std::vector<Game>> getAllOrganizationGamesByUuid(QString) override {
        if (duringGameListFetch) {
            // The hook is taken out before it runs, so a list fetch that starts while the write is
            // suspended does not run it again. The local variable also keeps the callable, and
            // with it a coroutine lambda's captures, alive until the write has ended.
            auto write = std::exchange(duringGameListFetch, {});
            auto writing = write();
            co_await writing;
        }
        // Evaluated after the awaited write, so a hook that changes organizationGames changes this
        // very answer.
        co_return answer("getAllOrganizationGamesByUuid", organizationGames);
    }
    QCoro::Task<std::vector<Game>> getSeasonGames(QString) override {
        // Has no field to set, so a season list fetch is counted and then fails.
        co_return answer("getSeasonGames", std::optional<std::vector<Game>>());
    }
    QCoro::Task<QList<StadiumLocation>> getStadiumLocations(QString) override {
        co_return answer("getStadiumLocations", stadiumLocations);
    }
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString) override {
        co_return answer("getMemberRoleGameScope", scope);
    }

private:
    // The value comes in by reference and is tested only after duringFetch has run, so the hook
    // can still set or reset the field for the fetch in progress. The exception leaves through the
    // calling coroutine and reaches whoever awaits its task.
    template <typename T> T answer(const char *name, const std::optional<T> &value) {
        ++calls[QString::fromLatin1(name)];
        // Unlike the game list hook, this one stays in place for later fetches until the test
        // clears it.
        if (duringFetch) {
            duringFetch();
        }
        if (!value) {
            throw std::runtime_error("backend not reachable");
        }
        return *value;
    }
};

// The reads over a local database in a temporary folder, the outbox over it, a connectivity
// service that is online (offline mode switches it off), the fake backend and the fake clock.
// The signed-in viewer is "viewer-1"; the account is private (every game readable) unless a
// test signs a club member in.
class LocalFirstTest : public PrefsFolderTest {
protected:
    static inline const QString kViewer = QStringLiteral("viewer-1");
    static inline const QString kOrg = QStringLiteral("00000000-0000-0000-0000-0000000000aa");
    static inline const QString kGame = QStringLiteral("game-1");

    void SetUp() override {
        // A fatal failure in the base only returns from the base's own method; without this check
        // the set-up would go on regardless.
        ASSERT_NO_FATAL_FAILURE(PrefsFolderTest::SetUp());
        prefs->setString(QStringLiteral("auth_user_id"), kViewer);
        prefs->setString(QStringLiteral("account_type"), QStringLiteral("private"));
        localDb = openLocalDatabase(*prefs, dir.path(), clock);
        // The lambda looks at the session member each time it is called, so a later account switch
        // in a test takes effect without reopening the outbox.
        queue = openOutbox(*localDb, *prefs, clock, [this] { return session; });
        connectivity = steadyConnectivity(clock, reachability, *prefs);
        runTask(connectivity->init());
        runTask(connectivity->checkBackend());
        ASSERT_EQ(connectivity->state(), AppConnectivityState::online);
        reads = makeReads(*connectivity);
    }

    // Refreshes work on the fixture's database and backend, so they have to end before those
    // members are destroyed.
    void TearDown() override { settle(); }

    // Lets every background refresh end.
    void settle() {
        QElapsedTimer timer;
        timer.start();
        // Refreshes go on in the Qt event loop, which has to be run here in slices of up to 5 ms.
        // The limit of 30 seconds is real time, not the fake clock's, so a stuck refresh ends in
        // the failed assertion below instead of a hang.
        while (reads && reads->runningRefreshes() > 0 && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_EQ(reads->runningRefreshes(), 0);
    }

    void goOffline() {
        prefs->setBool(ConnectivityService::offlineModeKey, true);
        // The service reads the mode on start; a fresh one sees it.
        offline = steadyConnectivity(clock, reachability, *prefs);
        runTask(offline->init());
        // Must come before the next line, which destroys the old read service along with its count
        // of running refreshes.
        settle();
        reads = makeReads(*offline);
    }

    // The reads over the fixture's stores and fake backend, online or offline as state says.
    std::unique_ptr<LocalFirstReadService> makeReads(ConnectivityService &state) {
        return openLocalFirstReads(
            *localDb, *queue, remote, *accountSession, clock, [this] { return session; }, &state);
    }

    Game gameRecord(const QString &id, const QString &status = QStringLiteral("scheduled"),
                    const QString &seasonId = QStringLiteral("season-1")) const {
        Game game;
        game.id = id;
        game.organizationId = kOrg;
        game.seasonId = seasonId;
        game.homeTeam = QStringLiteral("Home");
        game.guestTeam = QStringLiteral("Guest");
        game.createdAt = Timestamp::parse(u"2026-02-01T10:00:00Z");
        game.status = status;
        return game;
    }

    // The minute shifts the time from 15:00, so 3 gives 15:03:00. Logs made with the default share
    // one time, and a test of their order needs distinct minutes.
    GameLog logRecord(const QString &id, const QString &message, int minute = 0) const {
        return sampleLog(id, kGame, message, Timestamp::parse(u"2026-02-01T15:00:00Z").addSeconds(minute * 60));
    }

    // The rows alone do not mark the table as fully downloaded; the cursor does. No rows with
    // complete set stands for a list known to be empty. Rows go to kViewer even after a test has
    // changed the session.
    void mirror(const QString &table, std::vector<Json> rows, bool complete = true) {
        runTask(localDb->entityCache().replaceEntityPage(kOrg, true, std::move(rows), table, kViewer));
        if (complete) {
            runTask(localDb->syncState().writeSyncCursor(true, QStringLiteral("0"), kOrg, 0, table, kViewer));
        }
    }

    void queueOperation(const QString &type, Json payload) {
        runTask(queue->add(typedPayload(type, std::move(payload))));
    }

    // Reads the preferences directly, so it shows what was stored; no value means that the key was
    // never stamped.
    std::optional<QString> stampOf(const QString &key) const {
        return prefs->getString(LocalFirstReadService::kStampPrefix + key);
    }

    // Members are destroyed in reverse order, so the read service goes first and what it was built
    // on outlives it. Keep reads last when adding members.
    FakeClock clock{Timestamp::parse(u"2026-03-01T12:00:00Z")};
    std::optional<QString> session = kViewer;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OfflineQueueService> queue;
    AlwaysConnected reachability;
    std::unique_ptr<ConnectivityService> connectivity;
    // Null until goOffline(). It is separate from connectivity because the old read service still
    // points to that one while its refreshes settle.
    std::unique_ptr<ConnectivityService> offline;
    FakeLocalFirstRemote remote;
    std::unique_ptr<LocalFirstReadService> reads;
};

} // namespace quorvel::test
