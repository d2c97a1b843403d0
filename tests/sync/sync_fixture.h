/*
 * Sets up a running application for a sync test: a seeded club on the local backend, the
 * application's services connected to a gateway of the test's own, and member A signed in. Tests
 * queue operations through the services, let a worker send them, then compare what the server
 * holds with what is left in the account's outbox. The services are given one shared SteppingHttp
 * as their transport, so a test can step in between an answer and its caller. Setup seeds first,
 * builds the services next and signs in last.
 */
#pragma once

// The production object graph against the local backend with one club, its game and two signed-up
// members; member A is signed in.

#include "app_graph_backend.h"
#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"

#include "services/accounts/accounts_services.h"
#include "services/connectivity/network_reachability.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "services/sync/outbox_operation_dispatcher.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "support/qt_text.h"

#include <supabase/http_client.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace quorvel::test {

// The application's operation groups, as the worker's dispatcher reaches them.
inline SyncOperationTargets syncTargets(AppServices &services) {
    OperationGroups &ops = services.backendServices().operations();
    // The fields are filled by position, so this list must follow the order in which
    // SyncOperationTargets takes them.
    return SyncOperationTargets{services.backendServices().core().gateway(),
                                ops.games,
                                ops.gameLogs,
                                ops.gameLogAudio,
                                ops.gamePhases,
                                ops.gamedayMutations,
                                ops.gameTasks,
                                ops.twoLegTies,
                                ops.gameChat,
                                ops.catalogue,
                                ops.organizations,
                                ops.roles,
                                ops.stadiumPositions,
                                ops.stadiumMaps};
}

// The plain transport with a step the test may run after a request got its answer, before the
// answer goes back to the caller.
class SteppingHttp final : public supabase::HttpClient {
public:
    // Empty by default, which leaves a plain transport. It is looked at per request, after the
    // answer has come, so a test can set or clear it while the application runs.
    std::function<QCoro::Task<void>(const supabase::HttpRequest &)> afterAnswer;

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        // A copy of the request is sent, so the request is still whole when the step reads it
        // below.
        auto sending = _inner.send(request);
        supabase::HttpResponse response = co_await sending;
        if (afterAnswer) {
            auto stepping = afterAnswer(request);
            co_await stepping;
        }
        co_return response;
    }
    void close() override { _inner.close(); }

private:
    supabase::QtHttpClient _inner;
};

class SyncFixture : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        org = seed.organization("FC Sync", "61");
        const auto adminRole = seed.role(org, "Admin", {"admin"});
        memberA = seed.member(org, "61-1", {adminRole}, "Anna", "A");
        memberB = seed.member(org, "61-2", {adminRole}, "Bert", "B");
        season = seed.season(org, "2026/27");
        game = seed.game(org, season);

        AppServices::Options options = testAppOptions(dir);
        options.backend.realtimeSource = {};
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        // The test keeps its share of this transport and can set the step after the services are
        // built.
        options.backend.http = http;
        services = std::make_unique<AppServices>(std::move(options));
        backend = connectToOwnGateway(b, *services, dir, url);
        // Signing in waits until connectivity allows background sync; the workers of the tests get
        // this same connectivity object.
        ASSERT_TRUE(
            pollUntil([&] { return services->backendServices().core().connectivity().allowsBackgroundSync(); }));
        signIn(memberA);
    }

    void TearDown() override {
        // The services go before the gateway they talk to, so they still have a backend while they
        // shut down.
        services.reset();
        backend.reset();
    }

    void signIn(const SeededMember &member) {
        runTask(services->accounts().auth().loginWithEmail(q(member.email), q(member.password), {}));
    }

    // A queued create as the local write stores it.
    Json logPayload(const QString &id, const QString &message) const {
        GameLog entry;
        entry.id = id;
        entry.gameId = QString::fromStdString(game);
        entry.eventType = QStringLiteral("game_event");
        entry.message = message;
        entry.occurredAt = Timestamp::parse(u"2026-09-12T15:31:00.000Z");
        entry.createdAt = entry.occurredAt;
        return outbox::payloads::CreateGameLog::of(entry, QString::fromStdString(org)).toPayload();
    }

    // A local file of the test's folder with bytes.
    QString writeLocal(const QString &name, const QByteArray &bytes = QByteArray(512, 'm')) {
        const QString path = dir.filePath(name);
        // The QFile closes when it leaves scope, so the bytes are written out before the caller
        // uses the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    int serverCount(const std::string &statement, const std::vector<std::optional<std::string>> &params = {}) {
        // Takes the first column of the first row, so the statement must return a row whose first
        // value is a non-null number.
        return std::stoi(*b.sql(statement, params)[0][0]);
    }

    // The operations of the signed-in account's outbox by id.
    std::map<QString, Json> queued(DbContext context = {}) {
        // With no context given, this reads the account signed in now; after a switch, pass the
        // context taken earlier to see the other account's entries. Dead letters come from a
        // second query and are merged in under their own ids.
        std::map<QString, Json> byId;
        for (const Json &operation : runTask(services->backendServices().offlineQueue().getPending(context))) {
            byId[QString::fromStdString(operation["id"].get<std::string>())] = operation;
        }
        for (const Json &operation : runTask(services->backendServices().offlineQueue().getDeadLetters(context))) {
            byId[QString::fromStdString(operation["id"].get<std::string>())] = operation;
        }
        return byId;
    }

    QTemporaryDir dir;
    std::shared_ptr<SteppingHttp> http = std::make_shared<SteppingHttp>();
    std::string org, season, game;
    SeededMember memberA, memberB;
    QString url;
    std::unique_ptr<gateway::Gateway> backend;
    std::unique_ptr<AppServices> services;
};

} // namespace quorvel::test
