// The private account's list snapshots over a local database in a temporary folder: which
// failures fall back to the snapshot, its age limits, invalidation, generations of overlapping
// loads, a failing snapshot write and the invalidation captured before a mutation.
#include "offline_data_fakes.h"

#include "platform/preferences_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "services/offline_data/private_game_read_cache.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/prefs_folder_test.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

const QString kGames = QStringLiteral("games");
const QString kMember = QStringLiteral("m1");

// Connectivity as two switches, online and with no new sign-in required unless a test says
// otherwise.
struct FakeReadConnectivity final : ReadConnectivity {
    bool interactive = true;
    bool authRequired = false;
    bool allowsInteractiveReads() const override { return interactive; }
    bool authenticationRequired() const override { return authRequired; }
};

QCoro::Task<Json> answer(Json value) {
    co_return value;
}

// The unreachable co_return makes this a coroutine. The exception is then kept in the task and
// thrown where the task is awaited, as with a failing request; without it the call itself would
// throw.
QCoro::Task<Json> failWith(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return Json();
}

// Holds a load open until the test sets the value. The shared pointer is taken by value, so the
// completion lives as long as the waiting coroutine.
QCoro::Task<Json> waitFor(std::shared_ptr<Completion<Json>> state) {
    co_return co_await Completion<Json>::wait(state);
}

// A signed-in member m1 of user u1 with a cache over a fresh local database. Tests load online to
// store a snapshot, change the clock, session or connectivity, and load offline to see what the
// snapshot still gives.
class PrivateReadTest : public PrefsFolderTest {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrefsFolderTest::SetUp());
        // A load is accepted when the stored user, the stored member and the session's user agree
        // with the request, so all of them are set before the cache is used.
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("u1"));
        prefs->setString(QStringLiteral("member_id"), kMember);
        session.user = QStringLiteral("u1");
        localDb = makeDb(dir.filePath(QStringLiteral("db")));
        cache = makeCache(*localDb);
    }

    // The folder is a parameter so that a test can point a second database at a place where none
    // can be created.
    std::unique_ptr<LocalDatabaseService> makeDb(const QString &folder) {
        LocalDatabaseService::Options options;
        options.folder = folder;
        return std::make_unique<LocalDatabaseService>(*prefs, options);
    }
    // The dependencies are pointers to the fixture's own fields. Caches built here share one state
    // object, so invalidations and load generations held in it outlast a replaced cache.
    std::unique_ptr<PrivateGameReadCache> makeCache(LocalDatabaseService &db) {
        PrivateGameReadCache::Dependencies deps;
        deps.state = &state;
        deps.session = &session;
        deps.preferences = prefs.get();
        deps.account = accountSession.get();
        deps.localDb = &db;
        deps.connectivity = &connectivity;
        deps.clock = &clock;
        return std::make_unique<PrivateGameReadCache>(deps);
    }

    // The lambda is no coroutine itself: it passes a copy of the list to answer, whose frame keeps
    // it. The task therefore does not depend on the lambda staying alive.
    static PrivateGameReadCache::BackendRead rows(Json list) {
        return [list] { return answer(list); };
    }
    static PrivateGameReadCache::BackendRead failing(std::exception_ptr error) {
        return [error] { return failWith(error); };
    }
    std::vector<Json> load(PrivateGameReadCache::BackendRead read, const QString &list = kGames) {
        return runTask(cache->load(list, kMember, std::move(read)));
    }
    // The backend read supplied here answers with an empty list, so a row in the result can only
    // come from the snapshot. Connectivity is switched back afterwards, and later loads in the
    // same test run online again.
    std::vector<Json> loadOffline() {
        connectivity.interactive = false;
        auto result = load(rows(Json::array()));
        connectivity.interactive = true;
        return result;
    }
    // Returns the error's text, or a marker when nothing was thrown, so that a missing error shows
    // up as a failed comparison.
    static QString errorOf(const std::function<void()> &action) {
        try {
            action();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<no error>");
    }

    // One row, so a size of 1 means the list was delivered and 0 means nothing was.
    const Json list = Json::array({Json{{"id", "g1"}}});
    // The table of who may load arranges the fixture from outside it.
    using PrefsFolderTest::prefs;
    // Fields are destroyed in reverse order: the cache goes first, then the database, then the
    // state, session and clock the cache points to.
    FakeClock clock;
    FakeSession session;
    FakeReadConnectivity connectivity;
    PrivateGameReadCacheState state;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<PrivateGameReadCache> cache;
};

TEST_F(PrivateReadTest, SnapshotsServeForThirtyDaysAndNeverFromTheFutureOrForAnotherMember) {
    // The fake clock stands still during the load, so this is the time stored as the snapshot's
    // capture time.
    const Timestamp captured = clock.now();
    EXPECT_EQ(load(rows(list)), std::vector<Json>(list.begin(), list.end()));
    struct Case {
        const char *what;
        qint64 offsetSeconds;
        bool served;
    };
    // The limit is inclusive: an age of exactly the maximum is served and one second more is not.
    // An offset of -1 puts the clock before the capture, which gives a negative age, and that is
    // refused as well.
    const Case cases[] = {{"fresh", 0, true},
                          {"30 days", PrivateGameReadCache::kMaxSnapshotAgeSeconds, true},
                          {"30 days and a second", PrivateGameReadCache::kMaxSnapshotAgeSeconds + 1, false},
                          {"captured in the future", -1, false}};
    for (const Case &c : cases) {
        clock.setNow(captured.addSeconds(c.offsetSeconds));
        EXPECT_EQ(loadOffline().size(), c.served ? 1u : 0u) << c.what;
    }
    clock.setNow(captured);
    // This snapshot sits under m1's key and is fresh, but its body names m2. The member inside the
    // body has to match too, or one member would see another's list.
    Json foreign{{"member_id", "m2"}, {"captured_at", captured.toIso8601().toStdString()}, {"rows", list}};
    runTask(localDb->entityCache().cacheEntity(foreign, QStringLiteral("m1/games"), QStringLiteral("_private"),
                                               QStringLiteral("private_account_list_snapshots"), QStringLiteral("u1")));
    EXPECT_TRUE(loadOffline().empty());
}

TEST_F(PrivateReadTest, OutagesAnswerFromTheSnapshotAndRefusalsInvalidateIt) {
    struct Case {
        const char *what;
        std::exception_ptr error;
        bool fromSnapshot;
    };
    using supabase::BackendException;
    using supabase::ErrorSource;
    // The first three errors mean that the backend could not answer, so the last known list may
    // stand in. The 42501 refusal is an answer, and showing the old list after it would ignore a
    // lost right.
    const Case cases[] = {
        {"network", std::make_exception_ptr(supabase::TransportException::connectionRefused(QStringLiteral("x"))),
         true},
        {"503", std::make_exception_ptr(BackendException(ErrorSource::Rest, 503, QStringLiteral("503"), "down")), true},
        {"PGRST002",
         std::make_exception_ptr(BackendException(ErrorSource::Rest, 503, QStringLiteral("PGRST002"), "schema")), true},
        // A refusal whose text reads like an outage is still a refusal.
        {"42501",
         std::make_exception_ptr(
             BackendException(ErrorSource::Rest, 403, QStringLiteral("42501"), "connection timeout")),
         false},
    };
    for (const Case &c : cases) {
        // Every case starts with a fresh snapshot, because a refusal removes the one before it.
        load(rows(list));
        if (c.fromSnapshot) {
            EXPECT_EQ(load(failing(c.error)).size(), 1u) << c.what;
        } else {
            // The refusal reaches the caller with its own message, and the offline load after it
            // shows that the snapshot is gone too.
            EXPECT_EQ(errorOf([&] { load(failing(c.error)); }), QStringLiteral("connection timeout")) << c.what;
            EXPECT_TRUE(loadOffline().empty()) << c.what;
        }
    }

    // Six seconds without an answer fall back to the snapshot.
    load(rows(list));
    // QCoro starts a task when it is called, so the load's time limit is already running when the
    // clock advances. 5999 ms and 1 ms make exactly six seconds while the backend still has not
    // answered.
    auto pending = std::make_shared<Completion<Json>>();
    auto loading = cache->load(kGames, kMember, [pending] { return waitFor(pending); });
    clock.advance(5999ms);
    clock.advance(1ms);
    EXPECT_EQ(runTask(std::move(loading)).size(), 1u);
    // Releases the backend read that is still waiting. The load has returned by now, so this late
    // empty answer no longer reaches its caller.
    pending->setValue(Json::array());

    // Offline, a list invalidated since its snapshot was stored is empty.
    runTask(cache->invalidate(kMember, kGames));
    EXPECT_TRUE(loadOffline().empty());
    // An online answer that is no JSON array is an error, not an empty list.
    EXPECT_EQ(errorOf([&] {
                  load(rows(Json{{"not", "a list"}}));
              }),
              QStringLiteral("Ungültige Antwort beim Laden der Spiele."));
}

TEST_F(PrivateReadTest, OnlyTheSignedInMemberMayLoad) {
    struct Case {
        const char *what;
        std::function<void(PrivateReadTest &)> arrange;
    };
    const Case cases[] = {
        {"no auth user", [](PrivateReadTest &t) { t.prefs->remove(QStringLiteral("auth_user_id")); }},
        {"another member", [](PrivateReadTest &t) { t.prefs->setString(QStringLiteral("member_id"), "m2"); }},
        {"another session user", [](PrivateReadTest &t) { t.session.user = QStringLiteral("u2"); }},
        {"re-authentication required", [](PrivateReadTest &t) { t.connectivity.authRequired = true; }},
        {"no session user online", [](PrivateReadTest &t) { t.session.user.reset(); }},
    };
    for (const Case &c : cases) {
        // Each case spoils one condition, so the good state is restored first; otherwise the
        // previous case's change could cause the error.
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("u1"));
        prefs->setString(QStringLiteral("member_id"), kMember);
        session.user = QStringLiteral("u1");
        connectivity.authRequired = false;
        c.arrange(*this);
        // The backend read would succeed, so the error comes from the cache's own check of the
        // account.
        EXPECT_EQ(errorOf([&] { load(rows(list)); }), QStringLiteral("Bitte erneut anmelden.")) << c.what;
    }
}

TEST_F(PrivateReadTest, AnOverlappedLoadOrAChangedTokenNeverReturnsItsAnswer) {
    auto first = std::make_shared<Completion<Json>>();
    // The older load is still waiting when a newer one for the same list finishes. Its answer then
    // belongs to an outdated generation and is rejected, even though the account itself did not
    // change.
    auto older = cache->load(kGames, kMember, [first] { return waitFor(first); });
    EXPECT_EQ(load(rows(list)).size(), 1u);
    first->setValue(list);
    EXPECT_EQ(errorOf([&] { runTask(std::move(older)); }), QStringLiteral("Das aktive Konto wurde gewechselt."));

    auto second = std::make_shared<Completion<Json>>();
    auto loading = cache->load(kGames, kMember, [second] { return waitFor(second); });
    // The token changes between the request and its answer. The user is the same, but the answer
    // came under the earlier session and is refused.
    session.token = QStringLiteral("token-2");
    second->setValue(Json::array());
    EXPECT_EQ(errorOf([&] { runTask(std::move(loading)); }), QStringLiteral("Das aktive Konto wurde gewechselt."));
    // Its empty answer was not stored over the snapshot.
    EXPECT_EQ(loadOffline().size(), 1u);
}

TEST_F(PrivateReadTest, AFailedSnapshotWriteStillAnswersAndLeavesTheListInvalidated) {
    // A plain file stands where the database folder should be, so the folder cannot be created and
    // storing the snapshot fails.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto brokenDb = makeDb(blocker.fileName());
    cache = makeCache(*brokenDb);
    // The member still gets the backend's rows; a failed write costs the offline copy and not the
    // answer.
    EXPECT_EQ(load(rows(list)).size(), 1u);
    EXPECT_TRUE(loadOffline().empty());
}

TEST_F(PrivateReadTest, AMutationInvalidatesOnlyUnderTheAccountItWasCapturedWith) {
    load(rows(list));
    load(rows(list), QStringLiteral("invitations"));
    prefs->setString(QStringLiteral("member_id"), QStringLiteral("m2"));
    // The account is compared when the invalidation is captured: m2 is stored while m1 is named.
    // Running it after m1 is back changes nothing, so m1's snapshot survives.
    auto foreign = cache->captureMutationInvalidation(kMember);
    prefs->setString(QStringLiteral("member_id"), kMember);
    runTask(foreign());
    EXPECT_EQ(loadOffline().size(), 1u);

    // Captured without a member under the matching account, the invalidation covers both stored
    // lists, games and invitations.
    auto own = cache->captureMutationInvalidation();
    runTask(own());
    EXPECT_TRUE(loadOffline().empty());
    // loadOffline reads the games and then goes back online, so the second list needs the switch
    // again. The read offered here holds a row, and an empty result shows that neither it nor the
    // old snapshot was used.
    connectivity.interactive = false;
    EXPECT_TRUE(load(rows(list), QStringLiteral("invitations")).empty());
}

} // namespace
} // namespace quorvel::test
