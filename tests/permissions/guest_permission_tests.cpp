/*
 * Checks how a guest's rights in one game are fetched, stored, reused and taken away, and how a
 * member's permission set turns into game-day access. In the guest tests a fake backend plays the
 * remote procedure, while the real guest and snapshot services work on a local test database, the
 * preferences and a fake clock. A question passes through the guest service, and the tests then
 * compare its answer with the stored map and with the games whose media was cleared. The game-day
 * tests at the end use no fixture and pass permission sets straight to the functions under test.
 */
#include "permission_key_sets.h"

#include "local_db/local_db_fixture.h"

#include "services/permissions/game_guest_permission_service.h"
#include "services/permissions/gameday_permission_access.h"
#include "support/fake_clock.h"
#include "utils/completion.h"

#include <supabase/errors.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quorvel::test {
namespace guest {

// The fixture's clock starts here, and the ages of stored maps are counted back from it.
const Timestamp kNow = Timestamp::parse(u"2026-05-01T10:00:00Z");
const QString kMember = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kGame = QStringLiteral("33333333-3333-4333-8333-333333333333");
const QString kUser = QStringLiteral("user-a");

// The guest procedure's answer, or its failure; a held call waits for release().
class FakeGuestBackend final : public GuestPermissionBackend {
public:
    std::optional<QString> currentUserId() const override { return user; }
    std::optional<QString> accessToken() const override { return token; }
    QCoro::Task<Json> rpc(QString, Json) override {
        // Counted before the gate and before a failure is thrown, so held and failing calls show
        // up in the number too.
        ++calls;
        if (held) {
            // The local copy keeps the gate alive while this call waits, because release() takes
            // it out of the member. The failure and the answer are read only after the wait, so a
            // test may still change them while the call is held.
            auto gate = held;
            co_await Completion<void>::wait(gate);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return answer;
    }
    QCoro::Task<Json> guestAccessRows(QString, QString) override {
        ++rowReads;
        co_return Json(rows);
    }
    void hold() { held = std::make_shared<Completion<void>>(); }
    void release() {
        // Emptying the member before opening the gate lets calls made from then on pass straight
        // through. hold() must have come first, since the gate is dereferenced without a check.
        auto gate = std::move(held);
        gate->setValue();
    }

    std::optional<QString> user = kUser;
    std::optional<QString> token = QStringLiteral("token-1");
    // Null is the procedure's way of saying that there is no guest access. It is the default, so a
    // test that expects rights has to set a map.
    Json answer = nullptr;
    Json rows = Json::array();
    std::exception_ptr failure;
    std::shared_ptr<Completion<void>> held;
    int calls = 0;
    int rowReads = 0;
};

// Wrapped as an exception pointer so that one failure can be kept in a table of cases and rethrown
// whenever the backend is called.
std::exception_ptr backendError(const char *code, int status = 400) {
    return std::make_exception_ptr(supabase::BackendException(supabase::ErrorSource::Rest, status,
                                                              QString::fromLatin1(code), QStringLiteral("x")));
}

class GuestPermissionTest : public LocalDbTest {
protected:
    void SetUp() override {
        LocalDbTest::SetUp();
        prefs->setString(QStringLiteral("member_id"), kMember);
        prefs->setString(QStringLiteral("auth_user_id"), kUser);
        prefs->setString(QStringLiteral("account_type"), QStringLiteral("private")); // guests are private accounts
        snapshots = std::make_unique<PermissionSnapshotService>([this] { return service.get(); }, *prefs, clock);
        GameGuestPermissionService::Dependencies deps;
        deps.backend = &backend;
        deps.preferences = prefs.get();
        deps.session = accountSession.get();
        deps.snapshots = snapshots.get();
        deps.clock = &clock;
        // Reads the flag on each call, so a test can go offline after the service has been built.
        deps.readsAllowed = [this] { return online; };
        deps.authenticationRequired = [] { return false; };
        // Only notes the game's id, which lets the tests see that media would have been cleared.
        // The id is taken by value so that it lives in the coroutine itself.
        deps.clearGameMedia = [this](QString gameId) -> QCoro::Task<void> {
            cleared << gameId;
            co_return;
        };
        guests = std::make_unique<GameGuestPermissionService>(deps);
    }
    // Runs the question to its end, so it does not suit a held backend: those tests start the task
    // themselves and release the gate before they wait for it.
    std::optional<GuestPermissionMap> ask() { return runTask(guests->getGuestPermissions(kMember, kGame)); }
    // Looks into the store past the guest service. The order here is user, game, member, whereas
    // the service is asked by member and game.
    std::optional<GuestPermissionMap> stored() {
        return runTask(snapshots->getGuestPermissions(kUser, kGame, kMember));
    }
    // A map confirmed `age` ago.
    void storeAged(std::chrono::hours age) {
        // The map gets its time from the shared clock, which is therefore set back for the save
        // and then restored. An age of 240 hours is 864,000 seconds, so that map is dated
        // 2026-04-21T10:00:00Z.
        clock.setNow(kNow.addSeconds(-age.count() * 3600));
        runTask(snapshots->saveGuestPermissions(kUser, kGame, kMember, {{QStringLiteral("chat"), true}}, {}));
        clock.setNow(kNow);
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // services go before the backend and the clock they hold pointers to.
    FakeClock clock{kNow};
    FakeGuestBackend backend;
    bool online = true;
    QStringList cleared;
    std::unique_ptr<PermissionSnapshotService> snapshots;
    std::unique_ptr<GameGuestPermissionService> guests;
};

TEST_F(GuestPermissionTest, OnlyTheBooleanTrueGrantsAndTheMapIsStored) {
    // One value of each kind: two real booleans, a string and a number. Only chat comes through,
    // since the string and the number are not booleans and radio_manage is refused to guests even
    // when true.
    backend.answer = Json{{"chat", true}, {"stadium_view", "true"}, {"game_control", 1}, {"radio_manage", true}};
    const auto map = ask();
    ASSERT_TRUE(map);
    EXPECT_TRUE(guestGrants(map, QStringLiteral("chat")));
    EXPECT_FALSE(guestGrants(map, QStringLiteral("radio_manage"))) << "never a guest's";
    EXPECT_FALSE(guestGrants(map, QStringLiteral("stadium_view")));
    EXPECT_FALSE(guestGrants(map, QStringLiteral("game_control")));
    EXPECT_TRUE(grantsAnyGuestAccess(map));
    EXPECT_TRUE(stored() == map);
    // Offline the stored map answers without the backend.
    online = false;
    EXPECT_TRUE(ask() == map);
    EXPECT_EQ(backend.calls, 1);
}

TEST_F(GuestPermissionTest, TwoScreensAskingAtOnceCauseOneCall) {
    backend.answer = Json{{"protocol_view", true}};
    // Holding the backend keeps the first question open while the second arrives. Without it the
    // first could finish early, and the test would no longer cover two questions at once.
    backend.hold();
    auto first = guests->getGuestPermissions(kMember, kGame);
    auto second = guests->getGuestPermissions(kMember, kGame);
    backend.release();
    EXPECT_TRUE(runTask(std::move(first)) == runTask(std::move(second)));
    EXPECT_EQ(backend.calls, 1);
}

TEST_F(GuestPermissionTest, MissingProcedureFallsBackToTheAccessRow) {
    struct Case {
        const char *code;
        bool codeActive;
        bool granted;
    };
    // The first two cases differ only in the error code and must both lead to the access row. The
    // third has a missing procedure again, but an invite code that is switched off.
    for (const Case &c : {Case{"PGRST202", true, true}, Case{"42883", true, true}, Case{"PGRST202", false, false}}) {
        SCOPED_TRACE(c.code);
        // Storing a map anew for each case gives the switched-off code something to remove, so the
        // empty store at the end proves a deletion.
        storeAged(std::chrono::hours(1));
        cleared.clear();
        backend.failure = backendError(c.code, 404);
        // The access row itself is active and not deleted in all cases; only the flag of the
        // nested invite code varies. Its permissions include radio_edit to show that rights read
        // from the row are filtered for guests as well.
        backend.rows = Json::array(
            {Json{{"is_active", true},
                  {"sync_deleted_at", nullptr},
                  {"game_invite_codes",
                   {{"is_active", c.codeActive}, {"permissions", {{"todos_view", true}, {"radio_edit", true}}}}}}});
        const auto map = ask();
        EXPECT_EQ(bool(map), c.granted);
        EXPECT_EQ(guestGrants(map, QStringLiteral("todos_view")), c.granted);
        EXPECT_FALSE(guestGrants(map, QStringLiteral("radio_edit")));
        // A code switched off takes the stored map and the game's cached media with it.
        EXPECT_EQ(bool(stored()), c.granted);
        EXPECT_EQ(cleared, c.granted ? QStringList{} : QStringList{kGame});
    }
}

TEST_F(GuestPermissionTest, RefusalRemovesButTransientFailuresFallBackToTheStore) {
    struct Case {
        std::exception_ptr failure;
        int ageHours;
        bool answered;
        bool keptAndNotCleared;
    };
    const std::exception_ptr timeout = std::make_exception_ptr(supabase::TimeoutException(std::chrono::seconds(2)));
    // The age matters only when the store has to answer: after a timeout a map of 240 hours is
    // used, one of 744 hours is not, yet both stay stored. The refusal comes with a map just one
    // hour old, so its loss cannot be put down to age.
    const std::vector<Case> cases{
        {timeout, 240, true, true},      // 10 days: still good
        {timeout, 31 * 24, false, true}, // 31 days: too old, but nothing deleted
        {backendError("PGRST001", 503), 1, true, true},
        {backendError("57014", 500), 1, true, true},
        {backendError("42501", 403), 1, false, false}, // a refusal: the access is gone
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        storeAged(std::chrono::hours(cases[i].ageHours));
        cleared.clear();
        backend.failure = cases[i].failure;
        EXPECT_EQ(bool(ask()), cases[i].answered);
        EXPECT_EQ(cleared.isEmpty(), cases[i].keptAndNotCleared);
        // With the clock back at the moment of saving, age plays no part in this check, and a map
        // that is not found must have been deleted.
        clock.setNow(kNow.addSeconds(-cases[i].ageHours * 3600)); // look at the map as it was stored
        EXPECT_EQ(bool(stored()), cases[i].keptAndNotCleared);
        clock.setNow(kNow);
    }
}

TEST_F(GuestPermissionTest, TheProcedureGetsTwoSeconds) {
    storeAged(std::chrono::hours(240));
    backend.hold();
    auto asking = guests->getGuestPermissions(kMember, kGame);
    // Moving the fake clock by the limit ends the wait without any real delay. The backend is
    // still held, so the answer must be the ten-day-old map.
    clock.advance(GameGuestPermissionService::kRemoteLimit);
    EXPECT_TRUE(guestGrants(runTask(std::move(asking)), QStringLiteral("chat")));
    EXPECT_TRUE(cleared.isEmpty());
    // Lets the abandoned call run to its end while the fixture still exists.
    backend.release();
}

TEST_F(GuestPermissionTest, AReadOvertakenByLeavingOrAnotherSessionWritesNothing) {
    // Three ways for a read to lose its standing while the backend is still working: the access is
    // given up, the session gets a new token, or the device now belongs to another member.
    const std::vector<std::function<void()>> overtakers{
        [this] { guests->invalidatePendingReads(kUser, kMember, kGame); },
        [this] { backend.token = QStringLiteral("token-2"); },
        [this] { prefs->setString(QStringLiteral("member_id"), QStringLiteral("another")); },
    };
    for (std::size_t i = 0; i < overtakers.size(); ++i) {
        SCOPED_TRACE(i);
        storeAged(std::chrono::hours(1));
        cleared.clear();
        backend.answer = nullptr; // the answer would remove the access
        backend.hold();
        // The read has to start before the overtaker runs; the other way round it would simply
        // begin under the new state and nothing would be overtaken.
        auto asking = guests->getGuestPermissions(kMember, kGame);
        overtakers[i]();
        backend.release();
        // An overtaken read gives no answer at all, not even the stored map, which is still there
        // as the check below shows.
        EXPECT_FALSE(runTask(std::move(asking)));
        EXPECT_TRUE(cleared.isEmpty());
        EXPECT_TRUE(stored());
        // Undoes the token and member changes, so that the next overtaker starts from a valid
        // session again.
        backend.token = QStringLiteral("token-1");
        prefs->setString(QStringLiteral("member_id"), kMember);
    }
}

TEST_F(GuestPermissionTest, NoAnswerForAnotherMemberOrAStrangerDevice) {
    prefs->setString(QStringLiteral("member_id"), QStringLiteral("someone else"));
    EXPECT_FALSE(ask());
    prefs->setString(QStringLiteral("member_id"), kMember);
    backend.user = QStringLiteral("user-b"); // another account signed in meanwhile
    EXPECT_FALSE(ask());
    // Both mismatches are noticed before the backend is asked: first the preferences name another
    // member, then the backend's user differs from the stored auth_user_id.
    EXPECT_EQ(backend.calls, 0);
    backend.user = kUser;
    online = false; // offline and never confirmed
    EXPECT_FALSE(ask());
    EXPECT_EQ(backend.calls, 0);
}

TEST_F(GuestPermissionTest, AClubMemberIsNeverAskedAndKeepsTheGamesMediaThroughAnHourOfPolling) {
    prefs->setString(QStringLiteral("account_type"), QStringLiteral("club"));
    // A stored map exists on purpose: a club account must not be answered from it, nor may the
    // polling delete it.
    storeAged(std::chrono::hours(1));
    backend.answer = nullptr; // what the backend answers for a member who is no guest
    // 720 polls at 5 seconds each make 3,600 seconds, one hour.
    for (int poll = 0; poll < 720; ++poll) {
        EXPECT_FALSE(ask());
        clock.advance(std::chrono::seconds(5));
    }
    EXPECT_EQ(backend.calls, 0);
    EXPECT_TRUE(cleared.isEmpty());
    clock.setNow(kNow);
    EXPECT_TRUE(stored());
}

TEST_F(GuestPermissionTest, AnEmptyAnswerWithoutAKnownAccessTakesNothing) {
    backend.answer = nullptr; // a private account's own game, or one it never joined
    EXPECT_FALSE(ask());
    // The backend was asked and said no, but with no stored map there was no known access to lose,
    // so the media stays. With a stored map the same null would remove the access.
    EXPECT_EQ(backend.calls, 1);
    EXPECT_TRUE(cleared.isEmpty());
}

// ---- game-day access ----

TEST(GameDayPermissionAccessTest, FieldsFollowOlderAndNewerKeys) {
    using A = GameDayPermissionAccess;
    struct Case {
        PermissionSet set;
        A expected;
    };
    A gamedayOnly;
    gamedayOnly.hasGameDayAccess = true;
    A stadiumManager;
    stadiumManager.canEditStadium = true;
    A todos;
    todos.canReadTodos = todos.canCreateTodos = todos.canEditTodos = true;
    // Filled by position: a field added at the end of the struct would keep its default here and
    // needs another true if org_admin is to grant it.
    A allTrue{true, true, true, true, true, true, true, true, true, true, true, true, true};
    const std::vector<Case> cases{
        {test::permissionSetOf({"can_access_gameday"}), gamedayOnly},
        {test::permissionSetOf({"gameday_location_view"}), gamedayOnly},
        {test::permissionSetOf({"stadium_manage"}), stadiumManager},
        {test::permissionSetOf({"game_manage_todos"}), A{}},
        {expandPermissions({QStringLiteral("game_manage_todos")}), todos},
        {test::permissionSetOf({"org_admin"}), allTrue},
        {test::permissionSetOf({}), A{}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(resolveGameDayPermissionAccess(cases[i].set) == cases[i].expected) << i;
    }
    // Editing the protocol brings game-day access and event logging with it, but neither reading
    // the protocol nor control of the game time.
    const A protocol = resolveGameDayPermissionAccess(test::permissionSetOf({"gameday_protocol_edit"}));
    EXPECT_TRUE(protocol.hasGameDayAccess && protocol.canLogEvents && protocol.canEditProtocol);
    EXPECT_FALSE(protocol.canReadProtocol || protocol.canControlGameTime);
}

TEST(GameDayPermissionAccessTest, GameTimeControl) {
    EXPECT_TRUE(hasGameTimeControlPermission(test::permissionSetOf({"can_configure_gametime"})));
    EXPECT_TRUE(hasGameTimeControlPermission(test::permissionSetOf({"gameday_settings"})));
    EXPECT_TRUE(hasGameTimeControlPermission(test::permissionSetOf({"admin"})));
    EXPECT_FALSE(hasGameTimeControlPermission(test::permissionSetOf({"gameday_chat"})));
    // The second argument is enough by itself, even with an empty permission set.
    EXPECT_TRUE(hasGameTimeControlPermission({}, true));

    // Both kinds of loader add to this one counter, and it is not reset between the checks, so
    // each expected number is a running total.
    int loads = 0;
    const auto permissions = [&](PermissionSet set) {
        return [&loads, set]() -> QCoro::Task<PermissionSet> {
            ++loads;
            co_return set;
        };
    };
    const auto guest = [&](bool control) {
        return [&loads, control]() -> QCoro::Task<bool> {
            ++loads;
            co_return control;
        };
    };
    EXPECT_TRUE(runTask(confirmGameTimeControlAccess(true, guest(false), permissions({}))));
    // Access already known to be granted needs no loading at all.
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(runTask(confirmGameTimeControlAccess(false, guest(true), permissions({}))));
    // The member's permissions were loaded first and came back empty, so the guest's right was
    // loaded as well and decided: two loads.
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(runTask(
        confirmGameTimeControlAccess(false, guest(false), permissions(test::permissionSetOf({"gameday_settings"})))));
    EXPECT_EQ(loads, 3); // the member's own right spares the guest read
    EXPECT_FALSE(runTask(confirmGameTimeControlAccess(false, guest(false), permissions({}))));
}

} // namespace guest
} // namespace quorvel::test
