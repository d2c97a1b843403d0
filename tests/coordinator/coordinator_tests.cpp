// The sync coordinator against a fake mirror and manifest procedure, over a real local database
// and outbox.
#include "viewer_outbox_fixture.h"

#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/local_db/entity_cache_store.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/sample_records.h"
#include "support/typed_payloads.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using supabase::AuthChangeEvent;

// The coordinator asks these fields anew on each call, so a test changes gate, session or token
// simply by assigning them, even in the middle of a run. The two listeners are kept so that a test
// can raise the events itself.
class FakeHost final : public SyncCoordinatorHost {
public:
    bool allowsBackgroundSync() const override { return gate; }
    bool allowsBulkTransfers() const override { return bulk; }
    void listen(ConnectivityListener onConnectivity, AuthListener onAuth) override {
        connectivity = std::move(onConnectivity);
        auth = std::move(onAuth);
    }
    QCoro::Task<bool> ensureUsableSession() override { co_return usable; }
    std::optional<Session> currentSession() const override { return session; }
    QString restOrigin() const override { return QStringLiteral("http://127.0.0.1:1"); }
    std::optional<QString> storedOrganizationId() const override { return stored; }

    bool gate = true;
    bool bulk = false;
    bool usable = true;
    std::optional<Session> session = Session{QStringLiteral("viewer"), QStringLiteral("token-1")};
    std::optional<QString> stored;
    ConnectivityListener connectivity;
    AuthListener auth;
};

// Reports an idle outbox at once without touching it. The tests read the counter as the number of
// runs that got past the gate.
class FakeDrain final : public OutboxDrain {
public:
    void requestDrain() override {}
    QCoro::Task<bool> drainUntilIdle(std::chrono::milliseconds) override {
        ++drains;
        co_return true;
    }
    int drains = 0;
};

// The mirror and the manifest procedure of a backend whose state the test sets.
class FakeMirror final : public SyncMirrorBackend {
public:
    QCoro::Task<QStringList> readableOrganizationIds() override {
        if (discoveryFails) {
            throw AppException(QStringLiteral("network down"));
        }
        QStringList ids = readable; // a member named in co_return would be moved from
        co_return ids;
    }
    // An organisation the test has not set up counts as unchanged with one visible game, g1, which
    // neither forces the full scope nor allows its removal.
    QCoro::Task<GameVisibility> inspectGameVisibility(QString organizationId, QString) override {
        co_return visibility.value(organizationId, GameVisibility{false, {}, {QStringLiteral("g1")}});
    }
    QCoro::Task<void> mirrorOrganization(QString organizationId, QString, bool forceFullGameScope) override {
        // Noted before the hook and the hold below, so a test can wait on this list to know that a
        // run is inside the mirror.
        mirrors << QStringLiteral("%1%2").arg(organizationId,
                                              forceFullGameScope ? QStringLiteral("(full)") : QString());
        if (duringMirror) {
            duringMirror();
        }
        if (hold) {
            // The local copy keeps the completion alive while this coroutine waits, even when the
            // test resets the member meanwhile.
            auto gate = hold;
            co_await Completion<void>::wait(gate);
        }
        co_return;
    }
    QCoro::Task<Json> loadManifest(QString organizationId) override {
        co_return Json{{"organization_id", organizationId.toStdString()}, {"version", manifestVersion}};
    }

    QStringList readable{QStringLiteral("club")};
    bool discoveryFails = false;
    QHash<QString, GameVisibility> visibility;
    int manifestVersion = 1;
    QStringList mirrors;
    std::function<void()> duringMirror;
    std::shared_ptr<Completion<void>> hold;
};

// Serves both cache interfaces and writes each call as one line of text, so a test can look for an
// exact call with its arguments.
class FakeCaches final : public OrganizationDeviceCaches, public OfflineMediaCaches {
public:
    QCoro::Task<void> clearMemberAvatar(QString memberId) override {
        calls << QStringLiteral("avatar:") + memberId;
        throw AppException(QStringLiteral("file busy")); // a failed clean-up does not stop the rest
        // Not reached, but it makes the function a coroutine. Without it the exception would leave
        // the call itself instead of arriving where the task is awaited.
        co_return;
    }
    QCoro::Task<void> removeOrganizationBranding(QString key) override {
        calls << QStringLiteral("branding:") + key;
        co_return;
    }
    QCoro::Task<void> clearUnitIcons(QStringList urls, QString key, QString) override {
        calls << QStringLiteral("icons:%1:%2").arg(key, urls.join(u','));
        co_return;
    }
    QCoro::Task<void> clearStadiumMaps(QString key) override {
        calls << QStringLiteral("maps:") + key;
        co_return;
    }
    QCoro::Task<void> purgeRevokedGameCaches(QString viewer) override {
        calls << QStringLiteral("media-purge:") + viewer;
        co_return;
    }
    QCoro::Task<void> prefetch(QString organizationId, QString, bool wifi) override {
        calls << QStringLiteral("prefetch:%1:%2")
                     .arg(organizationId, wifi ? QStringLiteral("wifi") : QStringLiteral("cell"));
        co_return;
    }
    QStringList calls;
};

class CoordinatorTest : public ViewerOutboxFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ViewerOutboxFixture::SetUp());
        // The coordinator gets plain pointers to the fixture's members, and the one caches object
        // fills two roles.
        OfflineSyncCoordinatorService::Dependencies deps;
        deps.host = &host;
        deps.localDb = localDb.get();
        deps.queue = queue.get();
        deps.drain = &drain;
        deps.mirror = &mirror;
        deps.caches = &caches;
        deps.media = &caches;
        deps.clock = &clock;
        coordinator = std::make_unique<OfflineSyncCoordinatorService>(deps);
    }

    // Returns when the call's own task is done. A further run that was requested meanwhile may
    // still be going, which is what idle waits for.
    void refresh(std::optional<QString> preferred = std::nullopt) { runTask(coordinator->refreshNow(preferred)); }
    void idle() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(pollUntil([this] { return !coordinator->isRefreshing(); }));
    }

    // Reads the manifest as the coordinator keeps it, as a cached entity of the viewer, from the
    // file of the account that is current at this moment. Empty when none is stored.
    std::optional<Json> storedManifest(const QString &organizationId = QStringLiteral("club")) {
        const auto rows = runTask(localDb->entityCache().readCachedEntities(
            organizationId, QStringLiteral("__sync_manifest"), QStringLiteral("viewer")));
        return rows.empty() ? std::nullopt : std::optional<Json>(rows.front()["manifest"]);
    }
    // Makes an organisation known on the device alone, whether or not discovery lists it.
    void cacheOrganization(const QString &id) {
        runTask(localDb->entityCache().cacheEntity(Json{{"id", id.toStdString()}}, id, id,
                                                   QStringLiteral("organizations"), QStringLiteral("viewer")));
    }

    FakeHost host;
    FakeDrain drain;
    FakeMirror mirror;
    FakeCaches caches;
    // Declared last so that it is destroyed before the host, mirror and caches it points to.
    std::unique_ptr<OfflineSyncCoordinatorService> coordinator;
};

TEST_F(CoordinatorTest, TheManifestAndTheGameVisibilityDecideWhetherTheMirrorRuns) {
    struct Case {
        const char *name;
        int manifestVersion;
        bool visibilityChanged;
        QStringList mirrors;
    };
    // The order matters, as each case starts from the manifest the one before has stored. The
    // second finds version 1 again and skips the mirror, the third mirrors at version 1 only
    // because of the visibility, and the fourth differs by its version 2.
    const Case cases[] = {
        {"first run mirrors", 1, false, {QStringLiteral("club")}},
        {"same manifest, same visibility: no mirror", 1, false, {}},
        {"changed visibility forces the full game scope", 1, true, {QStringLiteral("club(full)")}},
        {"changed manifest mirrors", 2, false, {QStringLiteral("club")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mirror.mirrors.clear();
        mirror.manifestVersion = c.manifestVersion;
        mirror.visibility[QStringLiteral("club")] = GameVisibility{c.visibilityChanged, {}, {QStringLiteral("g1")}};
        refresh();
        EXPECT_EQ(mirror.mirrors, c.mirrors);
        // With no manifest stored, the lookup in an empty Json gives null, which fails the
        // comparison instead of ending the program.
        EXPECT_EQ(storedManifest().value_or(Json())["version"], c.manifestVersion);
    }
    // The drain and the prefetch run in all four cases, also in the second, where the mirror does
    // not.
    EXPECT_EQ(drain.drains, 4);
    EXPECT_EQ(caches.calls.count(QStringLiteral("prefetch:club:cell")), 4);
}

TEST_F(CoordinatorTest, CallsDuringARunFoldIntoOneFurtherRunWithTheFirstRunsOrganisation) {
    // With nothing discovered, the organisations can come only from the call's argument and from
    // the local cache.
    mirror.readable = {};
    cacheOrganization(QStringLiteral("cached"));
    mirror.hold = std::make_shared<Completion<void>>();
    // A changed visibility mirrors on every run.
    for (const char *id : {"preferred", "cached"}) {
        mirror.visibility[QLatin1String(id)] = GameVisibility{true, {}, {QStringLiteral("g1")}};
    }
    // The spaces check that the id is trimmed: the mirror is expected to see "preferred". The task
    // is not awaited yet, since the run is going to stop at the hold.
    auto first = coordinator->refreshNow(QStringLiteral("  preferred "));
    ASSERT_TRUE(pollUntil([this] { return !mirror.mirrors.isEmpty(); }));
    // These calls return while the first run is still held, otherwise runTask would wait here
    // without end. Their organisation "other" must not turn up in the mirrors.
    for (int i = 0; i < 5; ++i) {
        runTask(coordinator->refreshNow(QStringLiteral("other")));
    }
    auto hold = mirror.hold;
    // Cleared before the waiting run is released, because that run goes on to mirror "cached" and
    // a second run follows; both would otherwise find the hold again.
    mirror.hold.reset();
    hold->setValue();
    runTask(std::move(first));
    // The further run is not part of the first task, so it is awaited separately.
    idle();
    // Two runs of two organisations each. Six calls were made, and the second run uses "preferred"
    // from the first call, not "other" from the later ones.
    EXPECT_EQ(mirror.mirrors, (QStringList{QStringLiteral("preferred(full)"), QStringLiteral("cached(full)"),
                                           QStringLiteral("preferred(full)"), QStringLiteral("cached(full)")}));
    EXPECT_EQ(drain.drains, 2);
}

TEST_F(CoordinatorTest, ATokenChangeDuringTheMirrorEndsTheRunWithoutStoringTheManifest) {
    LogCapture logs;
    // A second organisation that the run would mirror next. Its absence from the list below shows
    // that the whole run ended, not just the work on "club".
    cacheOrganization(QStringLiteral("second"));
    // The user stays the same and only the token changes, and that is enough to end the run.
    mirror.duringMirror = [this] { host.session->accessToken = QStringLiteral("token-2"); };
    refresh();
    EXPECT_EQ(mirror.mirrors, QStringList{QStringLiteral("club")});
    EXPECT_FALSE(storedManifest());
    EXPECT_TRUE(logs.contains(QStringLiteral("[OfflineSyncCoordinator] Refresh deferred: Kontowechsel")));

    // The next run, with a steady token, stores the manifest, so the aborted one left nothing that
    // blocks it.
    mirror.duringMirror = nullptr;
    refresh();
    EXPECT_TRUE(storedManifest());
}

TEST_F(CoordinatorTest, AnOrganisationIsRemovedOnlyWhenDiscoveryIsCompleteAndNoGameIsVisible) {
    LogCapture logs;
    cacheOrganization(QStringLiteral("gone"));
    runTask(localDb->entityCache().cacheEntity(Json{{"id", "m1"}}, QStringLiteral("m1"), QStringLiteral("gone"),
                                               QStringLiteral("members"), QStringLiteral("viewer")));
    runTask(localDb->entityCache().cacheEntity(Json{{"id", "u1"}, {"icon_url", "units_icons/u1.png"}},
                                               QStringLiteral("u1"), QStringLiteral("gone"), QStringLiteral("units"),
                                               QStringLiteral("viewer")));
    runTask(queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"organizationId", "gone"}, {"gameId", "g9"}})));
    // Made a dead letter on purpose: an operation still due would put off the refresh before it
    // reached any organisation.
    runTask(queue->markFailure(QString::fromStdString(runTask(queue->getPending()).front()["id"].get<std::string>()),
                               QStringLiteral("refused"), true));
    // No game is left in the visible list, which is one of the two conditions for the removal. The
    // other, a complete discovery, is what the two halves of the test vary.
    mirror.visibility[QStringLiteral("gone")] = GameVisibility{true, {QStringLiteral("g9")}, {}};

    // A failed discovery removes nothing; the cached organisation is still refreshed.
    mirror.discoveryFails = true;
    refresh();
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[OfflineSyncCoordinator] Organization discovery deferred: network down")));
    EXPECT_FALSE(runTask(localDb->entityCache().readCachedEntities(
                             QStringLiteral("gone"), QStringLiteral("organizations"), QStringLiteral("viewer")))
                     .empty());
    EXPECT_TRUE(mirror.mirrors.contains(QStringLiteral("gone(full)")));
    EXPECT_FALSE(caches.calls.contains(QStringLiteral("branding:gone")));

    // With the list complete, the organisation goes with its caches; its queued operation stays.
    mirror.discoveryFails = false;
    // Discovery now succeeds and lists only "club", so "gone" is missing from a complete list.
    refresh();
    EXPECT_TRUE(runTask(localDb->entityCache().readCachedEntitiesForViewer(QStringLiteral("organizations"),
                                                                           QStringLiteral("viewer")))
                    .empty());
    EXPECT_TRUE(runTask(localDb->entityCache().readCachedEntities(QStringLiteral("gone"), QStringLiteral("members"),
                                                                  QStringLiteral("viewer")))
                    .empty());
    // The queued operation is the user's own unsent work and not a cached copy, so it outlives the
    // organisation's data.
    EXPECT_EQ(runTask(queue->getDeadLetters()).size(), 1u);
    // The avatar comes first and its clean-up throws, so finding the others shows that one failure
    // does not hold them up.
    for (const char *call :
         {"avatar:m1", "branding:gone", "icons:gone:units_icons/u1.png", "maps:gone", "media-purge:viewer"}) {
        EXPECT_TRUE(caches.calls.contains(QLatin1String(call))) << call;
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("[OfflineSyncCoordinator] Avatar cleanup deferred: file busy")));
}

TEST_F(CoordinatorTest, AnOperationStillDueDefersTheRefreshByThirtySeconds) {
    // The drain reports success but leaves the queue alone, so this operation is still due
    // afterwards and the refresh has to wait.
    runTask(queue->add(outbox::payloads::CreateGameLog::of(
        sampleLog(QStringLiteral("l1"), QStringLiteral("g1"), QStringLiteral("Tor"), clock.now()),
        QStringLiteral("club"))));
    refresh(QStringLiteral("club"));
    EXPECT_TRUE(mirror.mirrors.isEmpty());
    EXPECT_TRUE(coordinator->hasDrainRetryPending());

    // Removed before the time is up, so that the retry finds nothing due and goes on to the
    // mirror.
    runTask(queue->removeById(QString::fromStdString(runTask(queue->getPending()).front()["id"].get<std::string>())));
    // 29 seconds must not be enough and the 30th must be, which pins the delay from both sides.
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(mirror.mirrors.isEmpty());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(pollUntil([this] { return !mirror.mirrors.isEmpty(); }));
    idle();
    EXPECT_EQ(mirror.mirrors, QStringList{QStringLiteral("club")});
}

// A sign-in's session comes before its member lookup names the account's file: a run started in
// between finds the file of no account current, writes nothing there, and comes again.
TEST_F(CoordinatorTest, ARunBeforeTheAccountsFileIsCurrentWritesNothingAndComesAgain) {
    // The empty preference selects the file of no account, while the host already has the viewer's
    // session.
    prefs->setString(QStringLiteral("auth_user_id"), QString());
    refresh(QStringLiteral("club"));
    EXPECT_TRUE(mirror.mirrors.isEmpty());
    EXPECT_FALSE(storedManifest()); // the file of no account

    prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer"));
    clock.advance(OfflineSyncCoordinatorService::kAccountFileRetry);
    ASSERT_TRUE(pollUntil([this] { return !mirror.mirrors.isEmpty(); }));
    idle();
    EXPECT_EQ(mirror.mirrors, QStringList{QStringLiteral("club")});
    EXPECT_TRUE(storedManifest());
    // Switches back to the file of no account, to show that the later run wrote to the viewer's
    // file only.
    prefs->setString(QStringLiteral("auth_user_id"), QString());
    EXPECT_FALSE(storedManifest());
}

TEST_F(CoordinatorTest, TriggersAreTheGateOpeningSignInEventsAndTheTwoMinuteTick) {
    host.gate = false;
    runTask(coordinator->start());
    // The call must come back although the gate is closed; it is turned away without reaching the
    // drain.
    refresh();
    EXPECT_EQ(drain.drains, 0); // a closed gate refuses without remembering

    host.gate = true;
    // Raises the connectivity event by hand. The run comes from the change from closed to open,
    // not from the event as such.
    host.connectivity();
    idle();
    EXPECT_EQ(drain.drains, 1);
    host.connectivity(); // still open: no new run
    idle();
    EXPECT_EQ(drain.drains, 1);

    struct Event {
        AuthChangeEvent event;
        bool hasSession;
        int runs;
    };
    // Only a sign-in or a user update that carries a session starts a run. A sign-in without one,
    // a sign-out and a renewed token do not.
    for (const Event &e : {Event{AuthChangeEvent::SignedOut, false, 0}, Event{AuthChangeEvent::TokenRefreshed, true, 0},
                           Event{AuthChangeEvent::SignedIn, false, 0}, Event{AuthChangeEvent::SignedIn, true, 1},
                           Event{AuthChangeEvent::UserUpdated, true, 1}}) {
        // Runs are counted as a difference, so each event is judged apart from those before it.
        const int before = drain.drains;
        host.auth(e.event, e.hasSession);
        idle();
        EXPECT_EQ(drain.drains - before, e.runs) << supabase::authChangeEventName(e.event).toStdString();
    }

    const int before = drain.drains;
    // Nothing earlier in this test moved the clock, so 120 seconds after the start are exactly one
    // tick and one run.
    clock.advance(std::chrono::seconds(120));
    idle();
    EXPECT_EQ(drain.drains - before, 1);
}

} // namespace
} // namespace quorvel::test
