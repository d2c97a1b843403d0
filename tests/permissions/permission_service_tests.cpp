/*
 * Runs the permission and snapshot services over a local database, with a fake backend, clock and
 * realtime source. A test sets the backend's answer for a member, activates or loads that member,
 * and reads the result from the effective set, the gates, the lease or the stores. The fixtures
 * share these parts, so order matters: going offline has to come before a long move of the clock,
 * or the poll would reload and renew the lease. The live sync fixture adds an already activated
 * member and counts calls from there.
 */
#include "local_db/local_db_fixture.h"

#include "services/core/service_errors.h"
#include "services/fake_realtime.h"
#include "services/local_db/permission_snapshot_store.h"
#include "services/permissions/effective_permission_service.h"
#include "support/fake_clock.h"
#include "utils/completion.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quorvel::test {
namespace {

// The fake clock stands here until a test moves it, so lease and capture times can be compared for
// equality.
const Timestamp kNow = Timestamp::parse(u"2026-05-01T10:00:00Z");
const QString kMember = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kOther = QStringLiteral("22222222-2222-4222-8222-222222222222");

// The snapshot procedure's answers per member; a held answer waits for release().
class FakePermissionBackend final : public PermissionBackend {
public:
    std::optional<QString> currentUserId() const override { return user; }
    QCoro::Task<Json> rpc(QString, Json params) override {
        // Counted on arrival, ahead of the gate, so a test can wait for calls > 0 and know that a
        // held request is under way.
        ++calls;
        if (held) {
            // A copy of its own keeps the gate alive while this call waits, because release()
            // empties the member.
            auto gate = held;
            co_await Completion<void>::wait(gate);
        }
        const QString member = params["p_member_id"].get<QString>();
        if (!answers.contains(member)) {
            // 42501 is PostgreSQL's code for insufficient privilege. The answer is looked up after
            // the gate, so a held call gets whatever is set at the time of its release.
            throw StateError(QStringLiteral("unknown member"), QStringLiteral("42501"));
        }
        co_return answers.value(member);
    }
    QCoro::Task<Json> memberContext(QString) override { co_return Json(nullptr); }

    void hold() { held = std::make_shared<Completion<void>>(); }
    void release() {
        // Taking the gate out of the member first means that calls made by the woken code are not
        // held again. Needs a hold() before it, since the gate is otherwise null.
        auto gate = std::move(held);
        gate->setValue();
    }

    std::optional<QString> user = QStringLiteral("user-a");
    QHash<QString, Json> answers;
    std::shared_ptr<Completion<void>> held;
    int calls = 0;
};

// Runs the event loop until done holds (the local database answers from its own thread).
void spinUntil(const std::function<bool()> &done, qint64 limitMs = 10000) {
    // Running out of time returns just like success, so the caller's next expectation has to tell
    // the two apart.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The default number 12-5 is no owner's; a test that needs an owner passes 12-1. The role count
// matters when the key list is empty: 0 roles still give basic access, 1 or more give nothing.
Json answer(QStringList keys, int roleCount = 1, const char *number = "12-5") {
    return Json{{"revision", "r1"},
                {"permissions", keys},
                {"role_count", roleCount},
                {"organization_id", "org-1"},
                {"member_number", number}};
}

class PermissionServiceTest : public LocalDbTest {
protected:
    void SetUp() override {
        LocalDbTest::SetUp();
        // The store is looked up through the fixture at each use. The base set-up has to run
        // before this, because the preferences are dereferenced here.
        snapshots = std::make_unique<PermissionSnapshotService>([this] { return service.get(); }, *prefs, clock);
        permissions = makePermissions();
    }
    void TearDown() override {
        // A background refresh still running would outlive the stores it writes to.
        online = false;
        // Live updates stop first, so that neither a channel nor the poll starts another refresh
        // while the last one is awaited. The base teardown comes last because the stores belong to
        // it.
        runTask(permissions->stopLiveUpdates());
        runTask(permissions->refreshActiveMember());
        LocalDbTest::TearDown();
    }
    // Builds a further service over the same stores, backend and lease but with no keys in memory,
    // which lets a test play a restart. The two lambdas read the fixture at each call, so changing
    // online affects services that already exist.
    std::unique_ptr<EffectivePermissionService> makePermissions() {
        EffectivePermissionService::Dependencies deps;
        deps.backend = &backend;
        deps.preferences = prefs.get();
        deps.snapshots = snapshots.get();
        deps.lease = &lease;
        deps.clock = &clock;
        deps.mayRefresh = [this] { return online; };
        deps.realtime = [this]() -> RealtimeChannelSource * { return &realtime; };
        return std::make_unique<EffectivePermissionService>(deps);
    }
    // Looks in both places a load may write to: preferences under either prefix, and database rows
    // for kMember under whatever user or organization.
    bool storedAnything() {
        for (const QString &key : prefs->keys()) {
            if (key.startsWith(QLatin1String("user_permissions")) ||
                key.startsWith(QLatin1String("permission_snapshot"))) {
                return true;
            }
        }
        return !runTask(service->permissionSnapshots().readPermissionSnapshots(kMember, std::nullopt, std::nullopt))
                    .empty();
    }

    // The lease is constructed from the clock, so the clock has to be declared before it.
    FakeClock clock{kNow};
    OfflineWriteLease lease{clock};
    FakePermissionBackend backend;
    FakeRealtime realtime;
    bool online = true;
    std::unique_ptr<PermissionSnapshotService> snapshots;
    std::unique_ptr<EffectivePermissionService> permissions;
};

TEST_F(PermissionServiceTest, RolesDecideBasicAccess) {
    // Both members are served no keys and differ only in the role count. Zero roles means basic
    // access, here default and standard_access, while two roles without rights mean an inactive
    // account.
    backend.answers[kMember] = answer({}, 0);
    backend.answers[kOther] = answer({}, 2);
    runTask(permissions->initializeForMember(kMember, true));
    EXPECT_EQ(permissions->effectiveSet(),
              (PermissionSet{QStringLiteral("default"), QStringLiteral("standard_access")}));
    EXPECT_TRUE(runTask(permissions->isAccountActive(kMember)));
    // The gates answer from the set without taking it from the service.
    EXPECT_TRUE(runTask(permissions->hasPermission(kMember, QStringLiteral("standard_access"))));
    EXPECT_EQ(permissions->effectiveSet(),
              (PermissionSet{QStringLiteral("default"), QStringLiteral("standard_access")}));
    // Roles that grant nothing leave nothing, also for a member that is not the active one.
    EXPECT_TRUE(runTask(permissions->getPermissions(kOther)).isEmpty());
    EXPECT_FALSE(runTask(permissions->isAccountActive(kOther)));
}

TEST_F(PermissionServiceTest, OwnerKeysOnlyForTheActiveOwner) {
    // Both members get the same admin key and the same owner number, so only being active
    // separates them. The owner key is granted to kMember and refused to kOther, who still gets
    // the ordinary key through admin.
    backend.answers[kMember] = answer({QStringLiteral("admin")}, 1, "12-1");
    backend.answers[kOther] = answer({QStringLiteral("admin")}, 1, "12-1");
    runTask(permissions->initializeForMember(kMember, true));
    EXPECT_TRUE(runTask(permissions->hasPermission(kMember, QStringLiteral("settings_delete_club"))));
    EXPECT_FALSE(runTask(permissions->hasPermission(kOther, QStringLiteral("settings_delete_club"))));
    EXPECT_TRUE(runTask(permissions->hasPermission(kOther, QStringLiteral("game_manage_data"))));
    EXPECT_TRUE(permissions->activeMemberId() == kMember);
    // The synchronous check answers for the active member only, as the gate does.
    EXPECT_EQ(permissions->cachedPermission(kMember, QStringLiteral("settings_delete_club")), true);
    // An empty optional means that no answer is possible without a load, which differs from false,
    // a refusal.
    EXPECT_EQ(permissions->cachedPermission(kOther, QStringLiteral("game_manage_data")), std::nullopt);
    // Another signed-in user silences the cached answer although the active member stays the same,
    // so one account's rights are not applied to the next.
    backend.user = QStringLiteral("user-b");
    EXPECT_EQ(permissions->cachedPermission(kMember, QStringLiteral("game_manage_data")), std::nullopt);
}

TEST_F(PermissionServiceTest, RoleManagementNeedsMemberManagementUnlessExpanded) {
    // Never expanded: the stored keys are tested as they are.
    runTask(snapshots->saveSnapshot(QStringLiteral("user-a"), kMember, {}, {},
                                    {QStringLiteral("settings_manage_roles")}, QStringLiteral("r"), {}));
    online = false;
    // For this key hasPermission wants more than the key itself, while hasAnyPermission accepts
    // the stored key as it stands. Being offline makes both answer from the snapshot saved above.
    EXPECT_FALSE(runTask(permissions->hasPermission(kMember, QStringLiteral("settings_manage_roles"))));
    EXPECT_TRUE(runTask(permissions->hasAnyPermission(kMember, {QStringLiteral("settings_manage_roles")})));
    // The server's set, expanded there once: the older key it adds lets the role manager through,
    // and the member management that key translates into a second time is not granted.
    backend.answers[kMember] =
        answer({QStringLiteral("settings_manage_roles"), QStringLiteral("can_edit_members_roles")});
    online = true;
    runTask(permissions->initializeForMember(kMember, true));
    EXPECT_TRUE(runTask(permissions->hasPermission(kMember, QStringLiteral("settings_manage_roles"))));
    EXPECT_FALSE(runTask(permissions->hasPermission(kMember, QStringLiteral("settings_manage_members"))));
    EXPECT_FALSE(runTask(permissions->hasAnyPermission(kMember, {QStringLiteral("settings_manage_members")})));
    EXPECT_EQ(permissions->cachedPermission(kMember, QStringLiteral("settings_manage_members")), false);
    // The action check has to agree with the key checks: a second expansion on the device would
    // add settings_manage_members here.
    EXPECT_FALSE(runTask(permissions->mayDo(kMember, QStringLiteral("deleteMember"))));
}

TEST_F(PermissionServiceTest, ConcurrentCallersShareOneLoad) {
    backend.answers[kMember] = answer({QStringLiteral("gameday_chat")});
    online = false; // activation without its refresh, so both callers reach the load
    runTask(permissions->initializeForMember(kMember));
    // Holding the answer keeps the first load open while the second caller arrives. Without it the
    // first could finish early and the test would say nothing about sharing.
    backend.hold();
    auto first = permissions->getPermissions(kMember);
    auto second = permissions->getPermissions(kMember);
    // The gate may only open once the request is under way, which the call counter shows.
    spinUntil([&] { return backend.calls > 0; });
    backend.release();
    const QStringList a = runTask(std::move(first));
    const QStringList b = runTask(std::move(second));
    EXPECT_EQ(backend.calls, 1);
    // Compared as sets, because the order of the keys is not part of the answer.
    EXPECT_EQ(PermissionSet(a.begin(), a.end()), PermissionSet(b.begin(), b.end()));
    EXPECT_TRUE(a.contains(QStringLiteral("gameday_chat")));
}

TEST_F(PermissionServiceTest, LoadOvertakenByClearingWritesNothing) {
    backend.answers[kMember] = answer({QStringLiteral("gameday_chat")});
    backend.hold();
    auto activating = permissions->initializeForMember(kMember, true);
    spinUntil([&] { return backend.calls > 0; }); // the answer is on its way
    // Clearing falls between the request and its answer. When the answer then arrives it belongs
    // to an activation that no longer counts, so it must not bring back the member, the keys, the
    // lease or a stored snapshot.
    runTask(permissions->clearAllPermissionCache());
    backend.release();
    runTask(std::move(activating));
    EXPECT_FALSE(permissions->activeMemberId());
    EXPECT_TRUE(permissions->effectiveSet().isEmpty());
    EXPECT_FALSE(lease.lastConfirmedAt());
    EXPECT_FALSE(storedAnything());
}

TEST_F(PermissionServiceTest, FailedLoadAnswersFromTheStoredSnapshotWithoutRenewingTheLease) {
    backend.answers[kMember] = answer({QStringLiteral("gameday_chat")});
    runTask(permissions->initializeForMember(kMember, true));
    online = false; // the day passes without the poll's refreshes
    clock.advance(std::chrono::hours(24));
    // An answer without a revision is taken as a failed load, although its empty key list could be
    // read as a member without rights.
    backend.answers[kMember] = Json{{"permissions", Json::array()}}; // no revision
    // A new instance has nothing in memory, so gameday_chat can only come from the stored
    // snapshot.
    auto fresh = makePermissions();
    EXPECT_TRUE(runTask(fresh->loadPermissionsForMember(kMember)).contains(QStringLiteral("gameday_chat")));
    // The clock is a day further on, yet the lease still shows kNow: an answer from the snapshot
    // confirms nothing with the server.
    EXPECT_TRUE(lease.lastConfirmedAt() == kNow);
    // A new process finds the snapshot in the database and takes its capture time as the lease.
    snapshots = std::make_unique<PermissionSnapshotService>([this] { return service.get(); }, *prefs, clock);
    auto restarted = makePermissions();
    // Emptied as in a new process. Activation then fills it with the snapshot's capture time;
    // taking the current time would give a device that stays offline a new lease at each start.
    lease.setLastConfirmedAt(std::nullopt);
    online = false;
    runTask(restarted->initializeForMember(kMember));
    EXPECT_TRUE(restarted->effectiveSet().contains(QStringLiteral("gameday_chat")));
    EXPECT_TRUE(lease.lastConfirmedAt() == kNow);
}

// A protocol reader as the server answers it, and what an earlier version stored of it: its own
// widening in the snapshot, the server's answer beside it. Offline the server's answer decides; the
// next load keeps the server's set alone.
TEST_F(PermissionServiceTest, TheServersSetDecidesAlsoOverAWidenedSnapshotOfAnEarlierVersion) {
    const QStringList served{QStringLiteral("can_read_protocol"), QStringLiteral("game_manage_protocol")};
    const QString grantedKey = QStringLiteral("user_permissions_granted_user-a_") + kMember;
    // The snapshot holds four keys, while the entry beside it lists the two that the server gave,
    // separated by spaces.
    runTask(snapshots->saveSnapshot(
        QStringLiteral("user-a"), kMember, {}, {},
        served + QStringList{QStringLiteral("can_edit_protocol"), QStringLiteral("can_export_protocol_pdf")},
        QStringLiteral("r0"), {}));
    prefs->setString(grantedKey, served.join(QLatin1Char(' ')));
    online = false;
    runTask(permissions->initializeForMember(kMember));
    // Of the four stored keys the two served ones remain, so reading the protocol is allowed while
    // the PDF and new entries are refused.
    EXPECT_EQ(permissions->effectiveSet(), PermissionSet(served.cbegin(), served.cend()));
    EXPECT_FALSE(runTask(permissions->mayDo(kMember, QStringLiteral("read:protocol_pdf"))));
    EXPECT_FALSE(runTask(permissions->mayDo(kMember, QStringLiteral("createGameLog"))));
    EXPECT_TRUE(runTask(permissions->mayDo(kMember, QStringLiteral("read:protocol"))));

    backend.answers[kMember] = answer(served);
    online = true;
    clock.advance(std::chrono::minutes(1));
    runTask(permissions->refreshActiveMember());
    // Once a load has succeeded the extra entry is gone, because the snapshot itself now holds the
    // server's set. Reading the snapshot back below shows that the two widened keys went with it.
    EXPECT_FALSE(prefs->getString(grantedKey).has_value());
    const QStringList now = runTask(permissions->getPermissions(kMember));
    EXPECT_EQ(PermissionSet(now.cbegin(), now.cend()), PermissionSet(served.cbegin(), served.cend()));
    auto stored = runTask(snapshots->getSnapshot(kMember, QStringLiteral("user-a"), std::nullopt));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->permissions.set(), PermissionSet(served.cbegin(), served.cend()));
}

TEST_F(PermissionServiceTest, OfflineWriteLeaseRunsThirtyDaysFromTheLastConfirmation) {
    online = false;
    EXPECT_NO_THROW(permissions->ensureOfflineMutationAllowed()); // never confirmed
    backend.answers[kMember] = answer({QStringLiteral("gameday_chat")});
    runTask(permissions->loadPermissionsForMember(kMember)); // not active: no confirmation
    EXPECT_FALSE(lease.lastConfirmedAt());
    online = true;
    runTask(permissions->initializeForMember(kMember, true));
    online = false; // the month passes offline: the poll renews nothing
    // The limit is inclusive. With a confirmation at t and a lease of L seconds, t + L still
    // allows changes and t + L + 1 refuses them.
    clock.advance(std::chrono::seconds(OfflineWriteLease::kLeaseSeconds));
    EXPECT_FALSE(permissions->hasExpiredOfflineWriteLease());
    EXPECT_NO_THROW(permissions->ensureOfflineMutationAllowed());
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(permissions->hasExpiredOfflineWriteLease());
    try {
        permissions->ensureOfflineMutationAllowed();
        // Reached only when nothing was thrown; without this line a missing refusal would pass
        // unnoticed.
        ADD_FAILURE() << "the lease should have run out";
    } catch (const StateError &e) {
        // Code and message are both pinned, so a change to either has to be made here as well.
        EXPECT_EQ(e.code(), QStringLiteral("offline_write_lease_expired"));
        EXPECT_EQ(e.message(),
                  QStringLiteral("Berechtigungen müssen vor weiteren Änderungen online bestätigt werden."));
    }
    // A refresh renews it at once, also with unchanged keys.
    online = true;
    runTask(permissions->refreshActiveMember());
    EXPECT_NO_THROW(permissions->ensureOfflineMutationAllowed());
}

// ---- live sync ----

class PermissionLiveSyncTest : public PermissionServiceTest {
protected:
    // Activates kMember before each test and notes the calls made so far, so that the tests count
    // from zero. If four channels are not open, the fatal check keeps the test body from running.
    void SetUp() override {
        PermissionServiceTest::SetUp();
        backend.answers[kMember] = answer({QStringLiteral("gameday_chat")});
        runTask(permissions->initializeForMember(kMember, true));
        ASSERT_EQ(realtime.opened.size(), 4u);
        callsAtStart = backend.calls;
    }
    // A change on one of the role tables (3: the game scopes), as the channel reports it.
    void change(std::size_t channel) {
        // The index follows the order of opening: 0 member roles, 1 role permissions, 2 roles, 3
        // game scopes. Using at() makes a channel that was not opened throw instead of reading
        // past the end.
        realtime.opened.at(channel).onChange(realtime.opened.at(channel).listeners[0].table);
    }
    // Moves the clock and lets the refreshes it started finish.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        // The condition is never met, so this runs the event loop for 50 ms of real time. A test
        // that depends on a finished reload still waits for its own condition afterwards.
        spinUntil([] { return false; }, 50);
    }
    int callsSinceStart() const { return backend.calls - callsAtStart; }

    int callsAtStart = 0;
};

TEST_F(PermissionLiveSyncTest, ListensToEveryRoleTableOfTheActiveMemberWithoutRowFilter) {
    QStringList names;
    for (const FakeRealtime::Open &open : realtime.opened) {
        names << open.name;
        ASSERT_EQ(open.listeners.size(), 1);
        EXPECT_TRUE(open.listeners[0].filterColumn.isEmpty());
    }
    // The order is checked along with the names, since change() addresses the channels by
    // position.
    EXPECT_EQ(names, (QStringList{QStringLiteral("permissions_member_roles_") + kMember,
                                  QStringLiteral("permissions_role_permissions_") + kMember,
                                  QStringLiteral("permissions_roles_") + kMember,
                                  QStringLiteral("permissions_member_role_game_scopes_") + kMember}));
    EXPECT_TRUE(permissions->isLiveSyncRunning());
    // A second activation check of the same member keeps the running channels.
    runTask(permissions->getPermissions(kMember));
    // A repeated activation that opened channels again would raise this to 8.
    EXPECT_EQ(realtime.opened.size(), 4u);
}

TEST_F(PermissionLiveSyncTest, ABurstOfChangesCausesOneReloadAfterTheQuiet) {
    int notified = 0;
    int alsoNotified = 0;
    int closedNotified = 0;
    // Every open screen listens at once; one that closed hears nothing more.
    auto listening = permissions->addListener([&] { ++notified; });
    auto alsoListening = permissions->addListener([&] { ++alsoNotified; });
    auto closed = permissions->addListener([&] { ++closedNotified; });
    // The returned handle is the registration, and dropping it ends the notices. That is why the
    // other two are kept in variables that nothing reads.
    closed.reset();
    backend.answers[kMember] = answer({QStringLiteral("gameday_chat"), QStringLiteral("gameday_todos")});
    // The changes come at 0, 20, and so on up to 180 ms, going round the three role tables.
    for (int i = 0; i < 10; ++i) {
        if (i > 0) {
            advance(std::chrono::milliseconds(20)); // ten changes within 200 ms
        }
        change(std::size_t(i % 3));
    }
    // The quiet is measured from the last change. Were it measured from the first, the reload
    // would have run 180 ms earlier and the count below would not be 0.
    advance(EffectivePermissionService::kRefreshDebounce - std::chrono::milliseconds(1));
    EXPECT_EQ(callsSinceStart(), 0);
    advance(std::chrono::milliseconds(1));
    // Waits for the notice and not for the call, since the backend is counted before its answer
    // has been applied.
    spinUntil([&] { return notified > 0; });
    EXPECT_EQ(callsSinceStart(), 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(alsoNotified, 1);
    EXPECT_EQ(closedNotified, 0);
    // The set as the server answered it: it expanded the keys, the device adds nothing.
    EXPECT_EQ(permissions->effectiveSet(),
              (PermissionSet{QStringLiteral("gameday_chat"), QStringLiteral("gameday_todos")}));
    // The same answer again (in another order) notifies nobody.
    backend.answers[kMember] = answer({QStringLiteral("gameday_todos"), QStringLiteral("gameday_chat")});
    change(0);
    advance(EffectivePermissionService::kRefreshDebounce);
    // No notice is expected this time, so the call count is the only sign that the reload has
    // started.
    spinUntil([&] { return callsSinceStart() == 2; });
    EXPECT_EQ(notified, 1);
}

// The game scope is no part of the key set: its change reaches the listeners, which read the scope
// themselves, also when the keys stay as they were.
TEST_F(PermissionLiveSyncTest, AGameScopeChangeNotifiesThoughTheKeysStay) {
    int notified = 0;
    auto listening = permissions->addListener([&] { ++notified; });
    // Two scope changes within one quiet period give one reload and one notice.
    change(3);
    change(3);
    advance(EffectivePermissionService::kRefreshDebounce);
    spinUntil([&] { return callsSinceStart() == 1; });
    EXPECT_EQ(notified, 1);
    // A role table's change with the same keys tells nobody.
    change(0);
    advance(EffectivePermissionService::kRefreshDebounce);
    // The reload does happen for a role table; only the notice is left out, because the set it
    // brought is the same.
    spinUntil([&] { return callsSinceStart() == 2; });
    EXPECT_EQ(notified, 1);
}

TEST_F(PermissionLiveSyncTest, PollReloadsEveryFortyFiveSecondsUnlessOffline) {
    // The debounce on top of the interval leaves room for a reload that first waits out the quiet,
    // and a count of 1 shows that no second reload fell within that time.
    advance(EffectivePermissionService::kPollInterval + EffectivePermissionService::kRefreshDebounce);
    spinUntil([&] { return callsSinceStart() == 1; });
    EXPECT_EQ(callsSinceStart(), 1);
    online = false;
    // Offline, a reported change must be held back as well as the poll, so both triggers are tried
    // in one go.
    change(1);
    advance(EffectivePermissionService::kPollInterval + EffectivePermissionService::kRefreshDebounce);
    EXPECT_EQ(callsSinceStart(), 1);
}

TEST_F(PermissionLiveSyncTest, ClearingRemovesTheChannelsAndStopsThePoll) {
    // Leaves a reload waiting for its quiet period when the clearing starts.
    change(2);
    runTask(permissions->clearAllPermissionCache());
    for (const FakeRealtime::Open &open : realtime.opened) {
        EXPECT_TRUE(*open.removed) << open.name.toStdString();
    }
    EXPECT_FALSE(permissions->isLiveSyncRunning());
    advance(EffectivePermissionService::kPollInterval * 2);
    // Zero calls after two poll intervals shows that the waiting reload was dropped together with
    // the poll.
    EXPECT_EQ(callsSinceStart(), 0);
    // The next member's activation opens its own channels.
    backend.answers[kOther] = answer({});
    runTask(permissions->initializeForMember(kOther, true));
    // The fake keeps its closed channels in the list, so the four new ones follow the four old
    // ones and start at index 4.
    ASSERT_EQ(realtime.opened.size(), 8u);
    EXPECT_EQ(realtime.opened[4].name, QStringLiteral("permissions_member_roles_") + kOther);
}

// ---- snapshots ----

class PermissionSnapshotTest : public PermissionServiceTest {};

TEST_F(PermissionSnapshotTest, AgeLimitIsThirtyDays) {
    runTask(snapshots->saveSnapshot(QStringLiteral("u"), kMember, {}, QStringLiteral("o"), {QStringLiteral("k")},
                                    QStringLiteral("r"), {}));
    // The age limit is inclusive too: a snapshot exactly that old is still returned, and one
    // second more hides it.
    clock.advance(std::chrono::seconds(PermissionSnapshotService::kMaxAgeSeconds));
    EXPECT_TRUE(runTask(snapshots->getSnapshot(kMember, QStringLiteral("u"), QStringLiteral("o"))));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(runTask(snapshots->getSnapshot(kMember, QStringLiteral("u"), QStringLiteral("o"))));
    // Reading for display ignores the age limit but not the user, so the old snapshot is still
    // withheld from another account.
    EXPECT_TRUE(runTask(snapshots->getSnapshotForRead(kMember, QStringLiteral("u"))));
    EXPECT_FALSE(runTask(snapshots->getSnapshotForRead(kMember, QStringLiteral("another user"))));
}

TEST_F(PermissionSnapshotTest, PreferencesHoldOnlyWhatTheDatabaseCouldNotTake) {
    // A store function that returns null stands for a database that is not available, which sends
    // the save to the preferences.
    PermissionSnapshotService withoutDatabase([] { return nullptr; }, *prefs, clock);
    runTask(withoutDatabase.saveSnapshot(QStringLiteral("u"), kMember, {}, {}, {QStringLiteral("k")}, {}, {}));
    const QString key = QStringLiteral("permission_snapshot_v2_u___") + kMember;
    ASSERT_TRUE(prefs->contains(key));
    // The next start finds it there; the next database write of that scope removes it.
    PermissionSnapshotService restarted([this] { return service.get(); }, *prefs, clock);
    EXPECT_TRUE(runTask(restarted.getSnapshot(kMember, QStringLiteral("u"), {})));
    // Same user and member and again no organization, so this write covers the scope of the entry
    // left in the preferences.
    runTask(
        restarted.saveSnapshot(QStringLiteral("u"), kMember, {}, {}, {QStringLiteral("k")}, QStringLiteral(" "), {}));
    EXPECT_FALSE(prefs->contains(key));
}

TEST_F(PermissionSnapshotTest, OlderFormMovesIntoTheDatabase) {
    const QString key = QStringLiteral("permission_snapshot_v1_") + kMember;
    // The padded member id, the blank key and the null are there on purpose: the id still has to
    // match after trimming, and only "a" may remain of the three permissions.
    prefs->setString(key, QStringLiteral(R"({"memberId":" %1 ","capturedAt":"2026-04-30T10:00:00Z",
        "permissions":["a"," ",null],"guestPermissionsByGame":{"g":{"view":true,"edit":"true","chat":1}}})")
                              .arg(kMember));
    // The read itself does the move: the result is already in schema 4, the old entry disappears
    // and the database then holds exactly one row.
    const auto snapshot = runTask(snapshots->getSnapshot(kMember, {}, {}));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->schemaVersion, 4);
    EXPECT_EQ(snapshot->permissions, PermissionSet{QStringLiteral("a")});
    // Schema 1 had no guest capture times: the game takes the snapshot's.
    EXPECT_EQ(snapshot->guestCapturedAtByGame.value(QStringLiteral("g")), snapshot->capturedAt);
    const QMap<QString, bool> guests = snapshot->guestPermissionsByGame.value(QStringLiteral("g"));
    EXPECT_TRUE(guests.value(QStringLiteral("view")));
    // Only the JSON value true grants a guest right. The text "true" and the number 1 both count
    // as refused.
    EXPECT_FALSE(guests.value(QStringLiteral("edit")));
    EXPECT_FALSE(guests.value(QStringLiteral("chat")));
    EXPECT_FALSE(prefs->contains(key));
    EXPECT_EQ(
        runTask(service->permissionSnapshots().readPermissionSnapshots(kMember, std::nullopt, std::nullopt)).size(),
        1u);
}

TEST_F(PermissionSnapshotTest, DamagedTextsDecodeToNothing) {
    // Both readers have to refuse each text: empty, not JSON, an array instead of an object, a
    // blank member id, an unreadable time, and a member id that is a number.
    for (const char *text :
         {"", "not json", "[1]", R"({"memberId":" ","capturedAt":"2026-04-30T10:00:00Z"})",
          R"({"memberId":"m","capturedAt":"yesterday"})", R"({"memberId":5,"capturedAt":"2026-04-30T10:00:00Z"})"}) {
        EXPECT_FALSE(EffectivePermissionSnapshot::fromText(QString::fromUtf8(text))) << text;
        EXPECT_FALSE(EffectivePermissionSnapshot::fromStoredText(text)) << text;
    }
}

// The stored text is read in one pass with its keys going straight into the set; every text must
// give what the general reading of it gives, the unusual ones included.
TEST_F(PermissionSnapshotTest, StoredTextsReadAsTheGeneralReaderReadsThem) {
    // Left open after a comma, so each case adds its remaining fields and the closing brace.
    const std::string head = R"({"memberId":"m","capturedAt":"2026-04-30T10:00:00Z","schemaVersion":4,)";
    struct Case {
        std::string text;
        std::vector<const char *> keys; // what both must hold
    };
    // Names are trimmed, and blanks and nulls dropped, so ["b","a"," c ","",null] gives a, b and
    // c; other values stay as their JSON text. When the field is repeated the last one counts,
    // even if it is no list and so leaves nothing. The same name inside a nested object, a list or
    // a string must not be taken for the field, while one written with an escape must be.
    const std::vector<Case> cases{
        {head + R"("permissions":["b","a"," c ","",null],"organizationId":"o"})", {"a", "b", "c"}},
        {head + R"("permissions":["a",5,true,1.5]})", {"a", "5", "true", "1.5"}},
        {head + R"("permissions":["a",{"x":1},["y"]]})", {"a", R"({"x":1})", R"(["y"])"}},
        {head + R"("permissions":["a"],"permissions":["b"]})", {"b"}},
        {head + R"("permissions":["a"],"permissions":"none"})", {}},
        {head + R"("permissions":"none","permissions":["b"]})", {"b"}},
        {head + R"("nested":{"permissions":["x"]},"permissions":["a"]})", {"a"}},
        {head + R"("guestPermissionsByGame":{"g":{"permissions":true}}})", {}},
        {head + "\"permissions\":[\"a\",\"caf\xc3\xa9\"]}", {"a", "caf\xc3\xa9"}},
        {head + "\"permissions\":[\"a\",\"bad\xff\"]}", {"a", "bad\xef\xbf\xbd"}}, // invalid UTF-8 as Qt reads it
        {head + R"("permissions":[],"memberNumber":"7"})", {}},
        {head + " \"permissions\" :\n [ \"a\" ,\tnull , \"b\"\r\n] ,\"serverRevision\":\"r\"}", {"a", "b"}},
        {head + R"("permissions":["a\"b","\u0063",", ]"]})", {"a\"b", "c", ", ]"}},
        {head + R"("perm\u0069ssions":["a"],"note":"\"permissions\":[\"x\"]"})", {"a"}},
        {head + R"("note":"\\","permissions":["a"],"list":[{"permissions":["y"]},"permissions"]})", {"a"}},
        {R"({"permissions":["z"],)" + head.substr(1) + R"("guestPermissionsByGame":{"g":{"v":true}}})", {"z"}},
    };
    for (const Case &c : cases) {
        const auto general = EffectivePermissionSnapshot::fromText(QString::fromStdString(c.text));
        const auto stored = EffectivePermissionSnapshot::fromStoredText(c.text);
        ASSERT_TRUE(general) << c.text;
        ASSERT_TRUE(stored) << c.text;
        PermissionSet expected;
        for (const char *key : c.keys) {
            expected.insert(QString::fromUtf8(key));
        }
        // Comparing both readers with a written-out set catches a mistake they might share, which
        // comparing them with each other would miss.
        EXPECT_EQ(general->permissions, expected) << c.text;
        EXPECT_EQ(stored->permissions, expected) << c.text;
        // Covers the other fields as well, such as the organization and the guest rights.
        EXPECT_EQ(stored->toJson(), general->toJson()) << c.text;
    }
    // The key list is complete in both texts, but the object is not closed in the first and is
    // followed by more text in the second. Reading must go on to the end and refuse them, not stop
    // once it has the keys.
    EXPECT_FALSE(EffectivePermissionSnapshot::fromStoredText(head + R"("permissions":["a"])"));
    EXPECT_FALSE(EffectivePermissionSnapshot::fromStoredText(head + R"("permissions":["a"]} x)"));
    // A trailing comma in the list, a list closed by a brace, a bare tab inside a string and a
    // trailing comma in the object are invalid JSON, so neither reader may return the part it
    // could read.
    for (const std::string &damaged : {head + R"("permissions":["a",]})", head + R"("permissions":["a"})",
                                       head + "\"permissions\":[\"a\tb\"]}", head + R"("permissions":["a"],})"}) {
        EXPECT_FALSE(EffectivePermissionSnapshot::fromText(QString::fromStdString(damaged))) << damaged;
        EXPECT_FALSE(EffectivePermissionSnapshot::fromStoredText(damaged)) << damaged;
    }
}

// A snapshot read back from the file (its keys left in their stored list until asked for) answers
// every key as the one saved: granted, denied, unknown, blank, a game's guest rights, and a
// snapshot of another account on the same device; a copy that gains a key leaves the other alone.
TEST_F(PermissionSnapshotTest, ASnapshotReadFromTheFileAnswersEveryKeyAsTheSavedOne) {
    QStringList keys;
    // Numbered keys 0 to 2599 and the three added below make 2603, a list long enough that a
    // lookup which misses part of it would show at key_2599.
    for (int i = 0; i < 2600; ++i) {
        keys << QStringLiteral("key_%1").arg(i);
    }
    keys << QStringLiteral("gameday_protocol_edit") << QStringLiteral(" padded ") << QStringLiteral("caf\u00e9");
    const QString userA = QStringLiteral("user-a");
    const QString userB = QStringLiteral("user-b");
    const QString org = QStringLiteral("org-1");
    runTask(snapshots->saveSnapshot(userA, kMember, QStringLiteral("12-5"), org, keys, QStringLiteral("r1"), {}));
    const QMap<QString, bool> guests{{QStringLiteral("gameday_view"), true}, {QStringLiteral("gameday_edit"), false}};
    runTask(snapshots->saveGuestPermissions(userA, QStringLiteral("game-1"), kMember, guests, {}));
    // Same member, organization and revision as the first save, so only the user keeps the two
    // snapshots apart.
    runTask(snapshots->saveSnapshot(userB, kMember, QStringLiteral("12-5"), org, {QStringLiteral("other_only")},
                                    QStringLiteral("r1"), {}));

    // This instance starts with nothing in memory, so its answers come from what was written,
    // while the other one did the saving.
    PermissionSnapshotService restarted([this] { return service.get(); }, *prefs, clock);
    const auto saved = runTask(snapshots->getSnapshot(kMember, userA, org));
    const auto read = runTask(restarted.getSnapshot(kMember, userA, org));
    const auto other = runTask(restarted.getSnapshot(kMember, userB, org));
    ASSERT_TRUE(saved && read && other);
    struct Key {
        QString key;
        bool a;
        bool b;
    };
    const Key cases[] = {
        {QStringLiteral("key_0"), true, false},
        {QStringLiteral("key_2599"), true, false},
        {QStringLiteral("gameday_protocol_edit"), true, false},
        {QStringLiteral("padded"), true, false},
        {QStringLiteral(" padded "), false, false},
        {QStringLiteral("caf\u00e9"), true, false},
        {QStringLiteral("key_2600"), false, false},
        {QStringLiteral("other_only"), false, true},
        {QStringLiteral("admin"), false, false},
        {QString(), false, false},
    };
    // The table includes the last key, key_2599, and the first one past it, key_2600. The padded
    // key was trimmed when saved, so "padded" is found and " padded " is not.
    for (const Key &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(saved->permissions.contains(c.key), c.a);
        EXPECT_EQ(read->permissions.contains(c.key), c.a);
        // The policy gives the same result as a plain lookup because the set holds no admin key,
        // which would grant far more.
        EXPECT_EQ(isGrantedByPermissionPolicy(read->permissions, c.key, false), c.a);
        EXPECT_EQ(other->permissions.contains(c.key), c.b);
    }
    EXPECT_EQ(read->permissions, saved->permissions.set());
    EXPECT_EQ(read->permissions.size(), 2603);
    EXPECT_EQ(read->toJson(), saved->toJson());
    // The refused right comes back as false and is not dropped, so the whole map compares equal.
    // The other user gets no map at all for the same game and member.
    EXPECT_EQ(runTask(restarted.getGuestPermissions(userA, QStringLiteral("game-1"), kMember)), guests);
    EXPECT_FALSE(runTask(restarted.getGuestPermissions(userB, QStringLiteral("game-1"), kMember)));

    EffectivePermissionSnapshot copy = *read;
    // Inserting into the copy must give it keys of its own: it grows from 2603 to 2604, while the
    // snapshot it was copied from keeps its set.
    copy.permissions.insert(QStringLiteral("added"));
    EXPECT_TRUE(copy.permissions.contains(QStringLiteral("added")));
    EXPECT_FALSE(read->permissions.contains(QStringLiteral("added")));
    EXPECT_EQ(copy.permissions.size(), 2604);
}

} // namespace
} // namespace quorvel::test
