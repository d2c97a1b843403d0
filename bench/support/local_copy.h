#pragma once

// A signed-in viewer's local copy for the benchmarks of screens that read local-first: the local
// database in a temporary folder, its outbox and the local-first reads, over a backend that is
// never reachable, so every answer is the local one.

#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/outbox/offline_queue_service.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace quorvel::bench {

class UnreachableBackend final : public LocalFirstRemote {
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

// A private account's viewer, so the reads need no game scope.
struct LocalCopy {
    explicit LocalCopy(QString viewer) {
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        prefs->setString(QStringLiteral("auth_user_id"), viewer);
        prefs->setString(QStringLiteral("account_type"), QStringLiteral("private"));
        LocalDatabaseService::Options options;
        options.preferences = prefs.get();
        options.folder = dir.path();
        options.clock = &clock;
        localDb = std::make_unique<LocalDatabaseService>(options);
        OfflineQueueService::Dependencies queueDeps;
        queueDeps.localDb = localDb.get();
        queueDeps.preferences = prefs.get();
        queueDeps.clock = &clock;
        queueDeps.currentViewerId = [viewer] { return std::optional<QString>(viewer); };
        queue = std::make_unique<OfflineQueueService>(std::move(queueDeps));
        LocalFirstReadService::Dependencies deps;
        deps.localDb = localDb.get();
        deps.outbox = queue.get();
        deps.remote = &backend;
        deps.preferences = prefs.get();
        deps.clock = &clock;
        deps.sessionUserId = [viewer] { return std::optional<QString>(viewer); };
        reads = std::make_unique<LocalFirstReadService>(std::move(deps));
    }

    QTemporaryDir dir;
    test::FakeClock clock{Timestamp::parse(u"2026-03-01T12:00:00Z")};
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OfflineQueueService> queue;
    UnreachableBackend backend;
    std::unique_ptr<LocalFirstReadService> reads;
};

} // namespace quorvel::bench
