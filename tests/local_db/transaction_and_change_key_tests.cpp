// Transactions across awaited statements, the refusal of calls that would wait on their own
// transaction, change keys after commit, the keys of an acknowledged operation and watch streams.
#include "local_db_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "utils/completion.h"

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace quorvel::test {
namespace {

using TransactionTest = LocalDbTest;

const QString kInsertMeta = QStringLiteral("INSERT INTO offline_sync_meta (org_key) VALUES (?)");

QCoro::Task<qint64> countMeta(DbContext context) {
    auto reading = context.query(QStringLiteral("SELECT COUNT(*) AS n FROM offline_sync_meta"));
    const SqlRows rows = co_await reading;
    co_return rows.front()["n"].get<qint64>();
}

TEST_F(TransactionTest, OtherCallersWaitUntilATransactionSpanningSeveralAwaitsCommits) {
    const DbContext writer = db();
    auto gate = std::make_shared<Completion<void>>();
    std::function<QCoro::Task<void>(DbContext)> body = [gate](DbContext tx) -> QCoro::Task<void> {
        auto first = tx.execute(kInsertMeta, Json::array({"a"}));
        co_await first;
        co_await Completion<void>::wait(gate);
        auto second = tx.execute(kInsertMeta, Json::array({"b"}));
        co_await second;
    };
    auto writing = writer.transaction(body);
    drainEvents();
    auto reading = countMeta(db()); // another unit of work on the same file
    drainEvents();
    EXPECT_FALSE(reading.isReady());
    gate->setValue();
    runTask(std::move(writing));
    EXPECT_EQ(runTask(std::move(reading)), 2);
}

// The mirror's copy runs as background work: a screen's read queued behind its waiting pages
// waits for the running one only, sees the write its own caller made before it, and every
// caller's writes land in the order they were made.
TEST_F(TransactionTest, AForegroundReadWaitsForTheRunningBackgroundJobOnlyAndWritesKeepTheirOrder) {
    // The page being written, and the pages queued behind it by the copy's next steps.
    const DbContext runningCopy = db().inBackground();
    const DbContext mirror = db().inBackground();
    auto gate = std::make_shared<Completion<void>>();
    std::function<QCoro::Task<void>(DbContext)> page = [gate](DbContext tx) -> QCoro::Task<void> {
        auto first = tx.execute(kInsertMeta, Json::array({"page-0"}));
        co_await first;
        co_await Completion<void>::wait(gate);
    };
    auto running = runningCopy.transaction(page);
    drainEvents();

    std::vector<QString> finished;
    auto note = [&finished](QCoro::Task<void> task, QString name) -> QCoro::Task<void> {
        co_await task;
        finished.push_back(name);
    };
    std::vector<QCoro::Task<void>> queued;
    const int backgroundPages = 6;
    for (int i = 1; i <= backgroundPages; ++i) {
        const QString key = QStringLiteral("page-%1").arg(i);
        queued.push_back(note(mirror.execute(kInsertMeta, Json::array({key.toStdString()})), key));
    }
    const DbContext screen = db();
    queued.push_back(note(screen.execute(kInsertMeta, Json::array({"typed"})), QStringLiteral("typed")));
    std::optional<qint64> seen;
    auto read = [&seen, &finished](DbContext context) -> QCoro::Task<void> {
        seen = co_await countMeta(context);
        finished.push_back(QStringLiteral("read"));
    };
    queued.push_back(read(screen));
    drainEvents();
    EXPECT_TRUE(finished.empty());

    gate->setValue();
    runTask(std::move(running));
    for (auto &task : queued) {
        runTask(std::move(task));
    }
    ASSERT_GE(finished.size(), 2u);
    EXPECT_EQ(finished[0], QStringLiteral("typed"));
    EXPECT_EQ(finished[1], QStringLiteral("read"));
    EXPECT_EQ(seen, 2); // the running page and the screen's own write, no page that waited
    QStringList stored;
    for (const Json &row :
         runTask(screen.query(QStringLiteral("SELECT org_key FROM offline_sync_meta ORDER BY rowid")))) {
        stored << QString::fromStdString(row["org_key"].get<std::string>());
    }
    EXPECT_EQ(stored, (QStringList{QStringLiteral("page-0"), QStringLiteral("typed"), QStringLiteral("page-1"),
                                   QStringLiteral("page-2"), QStringLiteral("page-3"), QStringLiteral("page-4"),
                                   QStringLiteral("page-5"), QStringLiteral("page-6")}));
}

// A screen's read that comes while the copy writes a long page is answered after the row the
// page is at, not after the page (nor a slice of it); the page's rows all land, in their order,
// and what goes alongside the page runs once, in the transaction of its last row.
TEST_F(TransactionTest, AReadDuringALongMirrorPageIsAnsweredBeforeThePageEndsAndThePageKeepsItsOrder) {
    const DbContext mirror = db().inBackground();
    const DbContext screen = db();
    const int pageRows = 1000;
    std::vector<Json> page;
    for (int i = 0; i < pageRows; ++i) {
        page.push_back(Json{{"id", QStringLiteral("row-%1").arg(i, 4, 10, QLatin1Char('0')).toStdString()}});
    }
    // The worker is held first, so the page's job starts only once the read waits for the file.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::function<void(SqliteConnection &)> hold = [released](SqliteConnection &) { released.wait(); };
    auto holding = mirror.database()->run<void>(std::move(hold));
    auto alongsideSaw = std::make_shared<std::vector<qint64>>();
    EntityPageOptions options;
    options.alongside = [alongsideSaw](SqliteConnection &c) {
        alongsideSaw->push_back(
            c.queryValue(QStringLiteral("SELECT COUNT(*) FROM offline_entity_cache")).get<qint64>());
    };
    options.announce = false;
    bool pageDone = false;
    auto writePage = [&]() -> QCoro::Task<void> {
        co_await service->entityCache().replaceEntityPage(QStringLiteral("org"), true, page, QStringLiteral("games"),
                                                          QStringLiteral("viewer"), options, mirror);
        pageDone = true;
    };
    auto writing = writePage();
    std::optional<qint64> seenByRead;
    bool pageDoneAtRead = true;
    auto read = [&]() -> QCoro::Task<void> {
        auto counting = screen.query(QStringLiteral("SELECT COUNT(*) AS n FROM offline_entity_cache"));
        seenByRead = (co_await counting).front()["n"].get<qint64>();
        pageDoneAtRead = pageDone;
    };
    drainEvents();
    auto reading = read();
    release->set_value();
    runTask(std::move(holding));
    runTask(std::move(reading));
    runTask(std::move(writing));

    EXPECT_FALSE(pageDoneAtRead);
    ASSERT_TRUE(seenByRead.has_value());
    EXPECT_LT(*seenByRead, 250); // less than a slice: the page gave way after its row
    EXPECT_EQ(*alongsideSaw, std::vector<qint64>{pageRows});
    QStringList stored;
    for (const Json &row :
         runTask(screen.query(QStringLiteral("SELECT entity_id FROM offline_entity_cache ORDER BY rowid")))) {
        stored << QString::fromStdString(row["entity_id"].get<std::string>());
    }
    QStringList expected;
    for (const Json &row : page) {
        expected << QString::fromStdString(row["id"].get<std::string>());
    }
    EXPECT_EQ(stored, expected);
}

// An unbound background context stays background once the local database binds it.
TEST_F(TransactionTest, TheLocalDatabaseKeepsTheTurnOfTheContextItBinds) {
    EXPECT_EQ(runTask(service->resolve(DbContext().inBackground())).turn(), LockTurn::background);
    EXPECT_EQ(runTask(service->resolve(DbContext())).turn(), LockTurn::foreground);
}

TEST_F(TransactionTest, ACallWithTheRunsOuterContextInsideItsTransactionIsRefusedAtOnce) {
    const DbContext run = db();
    bool refused = false;
    std::function<QCoro::Task<void>(DbContext)> body = [&](DbContext tx) -> QCoro::Task<void> {
        auto inside = tx.execute(kInsertMeta, Json::array({"a"}));
        co_await inside;
        try {
            auto outside = run.execute(kInsertMeta, Json::array({"b"}));
            co_await outside;
        } catch (const StateError &) {
            refused = true;
        }
    };
    runTask(run.transaction(body));
    EXPECT_TRUE(refused);
    EXPECT_EQ(runTask(countMeta(run)), 1);
}

TEST_F(TransactionTest, ADeferredCommitKeepsItsWritesAndLeavesLaterCommitsSyncedAlsoWhenItFails) {
    const DbContext context = db();
    const auto synchronous = [&] {
        return runTask(context.query(QStringLiteral("PRAGMA synchronous"))).front()["synchronous"].get<int>();
    };
    const int before = synchronous();
    std::function<void(SqliteConnection &)> insert = [](SqliteConnection &c) {
        c.execute(kInsertMeta, Json::array({"a"}));
    };
    runTask(context.runInTransaction(insert, CommitDurability::deferred));
    EXPECT_EQ(synchronous(), before);

    std::function<void(SqliteConnection &)> failing = [](SqliteConnection &c) {
        c.execute(kInsertMeta, Json::array({"b"}));
        throw StateError(QStringLiteral("stop"));
    };
    EXPECT_THROW(runTask(context.runInTransaction(failing, CommitDurability::deferred)), StateError);
    EXPECT_EQ(synchronous(), before);
    EXPECT_EQ(runTask(countMeta(context)), 1);
}

TEST_F(TransactionTest, ChangeKeysFollowTheCommitAndAFailedTransactionWritesAndAnnouncesNothing) {
    KeyLog log(*service);
    const DbContext run = db();
    QStringList seenInside;
    std::function<QCoro::Task<void>(DbContext)> committed = [&](DbContext tx) -> QCoro::Task<void> {
        auto caching = service->entityCache().cacheEntity(Json{{"id", "e1"}}, QStringLiteral("e1"), QStringLiteral("o"),
                                                          QStringLiteral("t"), QStringLiteral("v"), tx);
        co_await caching;
        seenInside = log.keys;
    };
    runTask(run.transaction(committed));
    EXPECT_TRUE(seenInside.isEmpty());
    EXPECT_EQ(log.keys, QStringList{QStringLiteral("entity:v:o:t")});

    log.keys.clear();
    std::function<QCoro::Task<void>(DbContext)> failing = [&](DbContext tx) -> QCoro::Task<void> {
        auto caching = service->entityCache().cacheEntity(Json{{"id", "e2"}}, QStringLiteral("e2"), QStringLiteral("o"),
                                                          QStringLiteral("t"), QStringLiteral("v"), tx);
        co_await caching;
        throw StateError(QStringLiteral("stop"));
    };
    EXPECT_THROW(runTask(run.transaction(failing)), StateError);
    EXPECT_TRUE(log.keys.isEmpty());
    const auto rows = runTask(
        service->entityCache().readCachedEntities(QStringLiteral("o"), QStringLiteral("t"), QStringLiteral("v")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], "e1");
    // The handle is free again after the rollback.
    EXPECT_EQ(runTask(countMeta(run)), 0);
}

TEST_F(TransactionTest, AnAcknowledgedOperationAnnouncesWhatItChanged) {
    const struct {
        Json operation;
        QStringList keys;
    } cases[] = {
        {Json{{"type", "createGameLog"}, {"payload", {{"gameId", "G"}, {"organizationId", "O"}}}},
         {"game_logs:G", "game:G", "games", "organization:O", "outbox"}},
        {Json{{"type", "fullGameReset"}, {"payload", {{"gameId", "G"}}}},
         {"game_logs:G", "game_todos:G", "game_chat:G", "game:G", "games", "outbox"}},
        {Json{{"type", "assignGameUnits"}, {"organizationId", "O"}, {"payload", {{"gameId", "G"}}}},
         {"game_units:G", "game:G", "games", "units:O", "organization:O", "outbox"}},
        {Json{{"type", "uploadAudio"}, {"payload", {{"gameId", "G"}}}}, {"game_logs:G", "game:G", "games", "outbox"}},
        {Json{{"type", "createGameLog"}, {"payload", "not a map"}}, {"outbox"}},
    };
    for (const auto &c : cases) {
        KeyLog log(*service);
        service->notifyOutboxOperationCompleted(c.operation);
        EXPECT_EQ(log.keys, c.keys) << c.operation.dump();
    }
}

using WatchTest = LocalDbTest;

TEST_F(WatchTest, ReReadsOncePerMatchingKeyAndIgnoresOthers) {
    const QString org = QStringLiteral("o");
    const QString table = QStringLiteral("t");
    const QString viewer = QStringLiteral("v");
    std::vector<std::size_t> sizes;
    auto watch = service->entityCache().watchCachedEntities(org, table, viewer);
    watch.listen([&](const std::vector<Json> &rows) { sizes.push_back(rows.size()); });
    runTask(service->entityCache().cacheEntity(Json{{"id", "x"}}, QStringLiteral("x"), QStringLiteral("other-org"),
                                               table, viewer));
    runTask(service->entityCache().cacheEntity(Json{{"id", "a"}}, QStringLiteral("a"), org, table, viewer));
    pollUntil([&] { return sizes.size() >= 2; });
    drainEvents();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1}));

    // Three keys in a row: three more reads, one after the other.
    for (int i = 0; i < 3; ++i) {
        service->changeEvents().emitKey(watch.key());
    }
    pollUntil([&] { return sizes.size() >= 5; });
    drainEvents();
    EXPECT_EQ(sizes.size(), 5u);

    watch.cancel();
    runTask(service->entityCache().cacheEntity(Json{{"id", "b"}}, QStringLiteral("b"), org, table, viewer));
    drainEvents();
    EXPECT_EQ(sizes.size(), 5u);
}

TEST_F(WatchTest, AChangeDuringTheFirstReadIsNotMissed) {
    db();
    std::vector<std::size_t> sizes;
    auto watch =
        service->entityCache().watchCachedEntities(QStringLiteral("o"), QStringLiteral("t"), QStringLiteral("v"));
    watch.listen([&](const std::vector<Json> &rows) { sizes.push_back(rows.size()); });
    // The first read is on its way to the worker; this write commits after it.
    runTask(service->entityCache().cacheEntity(Json{{"id", "a"}}, QStringLiteral("a"), QStringLiteral("o"),
                                               QStringLiteral("t"), QStringLiteral("v")));
    pollUntil([&] { return !sizes.empty() && sizes.back() == 1u; });
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), 1u);
}

TEST_F(WatchTest, AFailingFirstReadEndsTheStreamWithItsError) {
    signIn(QStringLiteral("u1"));
    inspect(pathOf(QStringLiteral("u1")))->execute(QStringLiteral("PRAGMA user_version = 99"));
    int errors = 0;
    auto watch =
        service->entityCache().watchCachedEntities(QStringLiteral("o"), QStringLiteral("t"), QStringLiteral("v"));
    watch.listen([](const std::vector<Json> &) {}, [&](std::exception_ptr) { ++errors; });
    ASSERT_TRUE(pollUntil([&] { return errors > 0; }));
    drainEvents();
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(watch.isCancelled());
}

// A write still on the worker when its owner shuts down: settling lets it finish and its caller
// resume (and reach the next statement) before anything goes; without it the answer would
// arrive after the service is gone.
TEST_F(TransactionTest, SettlingLetsWorkStartedBeforeShutdownFinishAndResumeItsCaller) {
    const DbContext writer = db();
    bool resumedAndWroteAgain = false;
    auto writing = [](DbContext context, bool &done) -> QCoro::Task<void> {
        std::function<void(SqliteConnection &)> slow = [](SqliteConnection &connection) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150)); // a slow disk
            connection.execute(kInsertMeta, Json::array({"a"}));
        };
        auto first = context.run(slow);
        co_await first;
        auto second = context.execute(kInsertMeta, Json::array({"b"}));
        co_await second;
        done = true;
    }(writer, resumedAndWroteAgain);
    EXPECT_FALSE(resumedAndWroteAgain);
    EXPECT_TRUE(service->settle(std::chrono::seconds(5)));
    EXPECT_TRUE(resumedAndWroteAgain);
    EXPECT_TRUE(writing.isReady());
    EXPECT_EQ(runTask(countMeta(writer)), 2);
    // The worker counts its job done just after the reply it posted, so the count may trail the
    // resumed caller by a moment.
    EXPECT_TRUE(service->settle(std::chrono::seconds(1))) << "nothing is open any more";
}

} // namespace
} // namespace quorvel::test
