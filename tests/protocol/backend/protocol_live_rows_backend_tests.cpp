// Two members of one club on one game against the local backend, each with the application's own
// object graph (the writer in a process of its own, as one graph is built per process): the
// writer adds protocol entries through its offline repository and outbox, its sync worker sends
// them, and the reader's open protocol list shows them from the realtime feed's rows. Every
// request of both devices is counted: the reader reads no list of the game's entries.

#include "app_graph_backend.h"

#include "screens/protocol/game_logs_state.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/gameday_wiring.h"
#include "startup/protocol_wiring.h"

#include <supabase/http_client.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <iostream>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The device's transport, with a note of every request it sent.
class CountingHttp final : public supabase::HttpClient {
public:
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        sent << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.url.path() + QLatin1Char('?') +
                    request.url.query(QUrl::FullyDecoded);
        auto sending = _inner.send(std::move(request));
        co_return co_await sending;
    }
    void close() override { _inner.close(); }

    QStringList sent;

private:
    supabase::QtHttpClient _inner;
};

class NoPrompts final : public GameLogsPrompts {
public:
    QCoro::Task<bool> confirm(QString, QString, QString) override { co_return false; }
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString, QString, int, int) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QStringList>> pickGoals(QString, std::vector<GameLog>, int) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QTime>> pickTime(QString, QTime) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> structuredAction(GameLog) override { co_return std::nullopt; }
    void success(const QString &) override {}
    void error(const QString &) override {}
    void info(const QString &) override {}
    void standin(const QString &) override {}
};

// One member's device: the graph, its gateway connection and its counted transport.
struct Device {
    struct Account {
        QString url, anonKey, email, password, memberId, organizationId;
    };
    explicit Device(const Account &account) {
        AppServices::Options options = testAppOptions(dir);
        options.backend.http = http;
        services = std::make_unique<AppServices>(std::move(options));
        services->connectBackend(QUrl(account.url), account.anonKey);
        runTask(services->backendServices().core().initialize());
        runTask(services->backendServices().core().connectivity().init());
        runTask(services->backendServices().operations().auth.signInWithPasswordRaw(account.email, account.password));
        const QString viewer = *services->backendServices().core().gateway().currentAuthUserId();
        services->preferences().setString(QStringLiteral("auth_user_id"), viewer);
        services->preferences().setString(QStringLiteral("member_id"), account.memberId);
        services->preferences().setString(QStringLiteral("organization_uuid"), account.organizationId);
        device = std::make_unique<AppGameDayEnvironment>(*services, services->backendServices());
        protocol = std::make_unique<AppProtocolEnvironment>(*services, services->backendServices(), *device);
    }
    ~Device() {
        protocol.reset();
        device.reset();
        drainEvents(500ms);
        services.reset();
    }
    BackendServices &root() { return services->backendServices(); }

    QTemporaryDir dir;
    std::shared_ptr<CountingHttp> http = std::make_shared<CountingHttp>();
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppGameDayEnvironment> device;
    std::unique_ptr<AppProtocolEnvironment> protocol;
};

// A read of the game's entries that is not a read of what changed since a moment.
bool readsWholeList(const QString &request) {
    return request.startsWith(QLatin1String("GET /rest/v1/game_logs?")) &&
           !request.contains(QLatin1String("sync_updated_at=gte."));
}

class ProtocolLiveRowsTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        org = seed.organization("FC Live", "79");
        const auto adminRole = seed.role(org, "Admin", {"admin"});
        writer = seed.member(org, "79-1", {adminRole}, "Wanda", "Writer");
        reader = seed.member(org, "79-2", {adminRole}, "Rudi", "Reader");
        game = seed.game(org, seed.season(org, "2026/27"));
        auto config = b.config();
        config.storageDir = storage.filePath(QStringLiteral("storage"));
        backend = b.startGateway(config, &url);
    }
    void TearDown() override { backend.reset(); }

    Device::Account account(const SeededMember &member) const {
        return {url,
                QString::fromLatin1(b.anonKey()),
                QString::fromStdString(member.email),
                QString::fromStdString(member.password),
                QString::fromStdString(member.memberId),
                QString::fromStdString(org)};
    }

    QTemporaryDir storage;
    QString url;
    std::unique_ptr<gateway::Gateway> backend;
    std::string org, game;
    SeededMember writer, reader;
};

Game match(const QString &gameId, const QString &organizationId) {
    Game g;
    g.id = gameId;
    g.organizationId = organizationId;
    g.homeTeam = QStringLiteral("FC Home");
    g.guestTeam = QStringLiteral("SV Guest");
    return g;
}

QString message(int i) {
    return QStringLiteral("Block %1: crowd at gate %1").arg(i);
}

constexpr int kEntries = 3;

bool shows(const GameLogsState &list, const QString &message) {
    const auto &entries = list.entries();
    return std::any_of(entries.begin(), entries.end(), [&](const GameLog &e) { return e.message == message; });
}

} // namespace

// The writing device, when the reader's test starts this program as its writer (the environment
// names the account and the game); a plain run of the suite skips it. It writes the entries one by
// one, each sent by its sync worker before the next, and prints its requests.
TEST(ProtocolLiveRowsWriter, WritesTheEntriesThroughItsOutbox) {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QUORVEL_LIVE_ROWS_WRITER"))) {
        GTEST_SKIP() << "started by the reader's test";
    }
    const QStringList a = environment.value(QStringLiteral("QUORVEL_LIVE_ROWS_WRITER")).split(QLatin1Char('|'));
    ASSERT_EQ(a.size(), 7);
    Device writing({a[0], a[1], a[2], a[3], a[4], a[5]});
    const Game game = match(a[6], a[5]);
    drainEvents(1000ms); // the sign-in's own reads
    const qsizetype before = writing.http->sent.size();
    for (int i = 1; i <= kEntries; ++i) {
        GameLog draft;
        draft.gameId = game.id;
        draft.eventType = QStringLiteral("unit_log");
        draft.message = message(i);
        draft.memberId = a[4];
        draft.occurredAt = Timestamp::nowUtc();
        runTask(writing.protocol->createLog(draft, game));
        writing.root().syncWorker().requestDrain();
        ASSERT_TRUE(pollUntil([&] { return runTask(writing.root().offlineQueue().pendingCount()) == 0; }, 20s));
        drainEvents(300ms);
    }
    const QStringList sent = writing.http->sent.mid(before);
    for (const QString &request : sent) {
        std::cout << "[writer request] " << request.toStdString() << "\n";
    }
    std::cout << "[writer requests] " << sent.size() << "\n" << std::flush;
}

TEST_F(ProtocolLiveRowsTest, AnotherMembersEntriesReachTheOpenListByTheFeedsRowsWithoutAListRead) {
    Device reading(account(reader));
    NoPrompts prompts;
    GameLogsArguments arguments;
    arguments.game = match(QString::fromStdString(game), QString::fromStdString(org));
    GameLogsState list(*reading.protocol, arguments, prompts);
    list.start();
    ASSERT_TRUE(pollUntil([&] { return list.loadedOnce(); }, 20s));
    // The opening's own reads and the feed's join settle first.
    drainEvents(3000ms);
    const qsizetype readerBefore = reading.http->sent.size();

    const Device::Account w = account(writer);
    QProcess writing;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("QUORVEL_LIVE_ROWS_WRITER"),
        QStringList{w.url, w.anonKey, w.email, w.password, w.memberId, w.organizationId, QString::fromStdString(game)}
            .join(QLatin1Char('|')));
    // The suite's shard would leave the writer's test out of the writer's run.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    environment.remove(QStringLiteral("GTEST_SHARD_STATUS_FILE"));
    writing.setProcessEnvironment(environment);
    writing.setProcessChannelMode(QProcess::MergedChannels);
    writing.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ProtocolLiveRowsWriter.*")});
    ASSERT_TRUE(pollUntil([&] { return writing.state() == QProcess::NotRunning; }, 120s));
    const QString output = QString::fromUtf8(writing.readAll());
    ASSERT_EQ(writing.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains(QLatin1String("[writer requests]"))) << output.toStdString();
    for (int i = 1; i <= kEntries; ++i) {
        EXPECT_TRUE(pollUntil([&] { return shows(list, message(i)); }, 10s)) << message(i).toStdString();
    }
    drainEvents(500ms); // any late presentation's reads

    const QStringList readerSent = reading.http->sent.mid(readerBefore);
    const qsizetype writerSent =
        output.section(QStringLiteral("[writer requests] "), 1).section(QLatin1Char('\n'), 0, 0).toLongLong();
    std::cout << output.toStdString();
    std::cout << "[requests per entry] writer " << double(writerSent) / kEntries << ", reader "
              << double(readerSent.size()) / kEntries << "\n";
    for (const QString &request : readerSent) {
        std::cout << "[reader request] " << request.toStdString() << "\n";
        EXPECT_FALSE(readsWholeList(request)) << request.toStdString();
    }
    list.close();
}

} // namespace quorvel::test
