/*
 * Tests how table changes and finished outbox operations become refresh notices for one user and
 * club. The coordinator opens a channel through the transport, the test fires the recorded
 * callbacks and moves the fake clock, and the notices are collected in a list. Realtime changes
 * are gathered for a while first, whereas outbox completions give a notice at once. A scope must
 * match the signed-in user, which the transport asks for through a function and a test can
 * therefore change midway.
 */
#include "fake_realtime.h"
#include "gateway_fixture.h"

#include "services/core/service_errors.h"
#include "services/sync/global_data_refresh.h"

using namespace quorvel;
using namespace quorvel::test;
using std::chrono::milliseconds;

namespace {

class DataRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads userId when it is called, so a later change in a test takes effect
        // without a new transport.
        transport = std::make_shared<SupabaseDataRefreshTransport>(realtime, [this] { return userId; });
        coordinator = std::make_unique<DataRefreshCoordinator>(transport, &clock);
        // The connection ends with the coordinator, not with the fixture's pointer to it, so
        // notices still arrive after a test has moved the coordinator to another owner.
        QObject::connect(coordinator.get(), &DataRefreshCoordinator::notice,
                         [this](const DataRefreshNotice &n) { notices.push_back(n); });
    }

    FakeClock clock;
    FakeRealtime realtime;
    std::optional<QString> userId = QStringLiteral("user-a");
    std::shared_ptr<SupabaseDataRefreshTransport> transport;
    std::unique_ptr<DataRefreshCoordinator> coordinator;
    std::vector<DataRefreshNotice> notices;
    const DataRefreshScope scope{QStringLiteral("user-a"), QStringLiteral("org-1")};
};

} // namespace

TEST_F(DataRefreshTest, RealtimeChangesBecomeOneDebouncedNotice) {
    runTask(coordinator->activate(scope));
    ASSERT_EQ(realtime.opened.size(), 1u);
    const auto &channel = realtime.opened[0];
    EXPECT_EQ(channel.name, SupabaseDataRefreshTransport::channelName(scope));
    EXPECT_TRUE(channel.name.startsWith("data-refresh-"));
    ASSERT_EQ(channel.listeners.size(), 8);
    EXPECT_EQ(channel.listeners[0].table, "organizations");
    EXPECT_EQ(channel.listeners[0].filterColumn, "id");
    EXPECT_EQ(channel.listeners[0].filterValue, "org-1");

    // Each change restarts a wait of 350 ms. With units at 0 ms and the other two at 300 ms,
    // nothing has come at 649 ms and one notice comes at 650 ms. It joins the areas of all three,
    // with radio_partner_layouts counted as stadium.
    channel.onChange("units");
    clock.advance(milliseconds(300));
    channel.onChange("games");
    channel.onChange("radio_partner_layouts");
    clock.advance(milliseconds(349));
    EXPECT_TRUE(notices.empty());
    clock.advance(milliseconds(1));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].scopeKey, "user-a:org-1:*");
    EXPECT_EQ(notices[0].areas,
              (DataRefreshAreas{DataRefreshArea::units, DataRefreshArea::games, DataRefreshArea::stadium}));

    // Activating the same scope again while subscribed does nothing.
    runTask(coordinator->activate(scope));
    EXPECT_EQ(realtime.opened.size(), 1u);

    // After deactivation the old channel's events are dropped.
    runTask(coordinator->deactivate());
    EXPECT_TRUE(*channel.removed);
    // The record keeps the old callback, so the test can still fire it as a late server event
    // would.
    channel.onChange("members");
    clock.advance(milliseconds(1000));
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(DataRefreshTest, ChannelErrorReconnectsAfterTwoSeconds) {
    runTask(coordinator->activate(scope));
    // The list is indexed afresh each time in this test, because the reconnection adds an element
    // and could leave a reference dangling.
    realtime.opened[0].onStatus(RealtimeChannelSource::Status::channelError);
    clock.advance(milliseconds(1999));
    EXPECT_EQ(realtime.opened.size(), 1u);
    clock.advance(milliseconds(1));
    // The clock only starts the reconnection; its task needs the event loop to run on.
    drainEvents(milliseconds(5));
    ASSERT_EQ(realtime.opened.size(), 2u);
    EXPECT_TRUE(*realtime.opened[0].removed);
    EXPECT_TRUE(coordinator->isSubscribed());
}

TEST_F(DataRefreshTest, ScopeChecks) {
    // Ids made of blanks count as missing, so they are refused as bad arguments before the user is
    // compared.
    EXPECT_THROW(runTask(coordinator->activate({QStringLiteral("  "), QStringLiteral("org-1")})), ArgumentError);
    EXPECT_THROW(runTask(coordinator->activate({QStringLiteral("user-a"), QStringLiteral(" ")})), ArgumentError);
    userId = QStringLiteral("user-b");
    try {
        runTask(coordinator->activate(scope));
        // Reached only if nothing was thrown. It returns from the test and is not an exception
        // itself, so the catch below does not swallow it.
        FAIL();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "The confirmed refresh scope does not match auth.");
    }
    // A reconnection is pending and succeeds once the user matches.
    userId = QStringLiteral("user-a");
    // The failed activation left a retry 2000 ms ahead. The retry asks for the user again and now
    // finds the one of the scope.
    clock.advance(milliseconds(2000));
    drainEvents(milliseconds(5));
    EXPECT_TRUE(coordinator->isSubscribed());
}

TEST_F(DataRefreshTest, OutboxCompletionsMapToAreas) {
    // The holder takes shared ownership, so the fixture gives its coordinator up and its own
    // pointer is null from here on.
    auto coordinatorPtr = std::shared_ptr<DataRefreshCoordinator>(coordinator.release());
    GlobalDataRefresh holder;
    holder.setCoordinator(coordinatorPtr);
    runTask(holder.activateConfirmed("user-a", "org-1"));
    using A = DataRefreshArea;
    struct Row {
        const char *type;
        DataRefreshAreas areas;
    };
    // One operation can touch several areas, such as a game log's audio with files and gameDetail.
    // A type that concerns none, like setPreparation, gives an empty set.
    const Row rows[] = {
        {"deleteGameTodo", {A::todos}},
        {"uploadGameLogAudio", {A::files, A::gameDetail}},
        {"assignRoleToMember", {A::members}},
        {"startSecondHalf", {A::games, A::gameDetail}},
        {"createGameSeason", {A::seasons}},
        {"updateOrganization", {A::organization}},
        {"setPreparation", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(dataRefreshAreasForOutboxOperation(row.type), row.areas);
    }
    holder.invalidateOutboxCompletion({{"type", "deleteGameTodo"}, {"payload", Json::object()}});
    ASSERT_EQ(notices.size(), 1u); // no debounce, no organisation: the active scope
    // Both calls must add nothing: org-2 is not the active club org-1, and setPreparation has no
    // areas. The count therefore stays at the one notice from before.
    holder.invalidateOutboxCompletion({{"type", "deleteGameTodo"}, {"payload", {{"organizationId", "org-2"}}}});
    holder.invalidateOutboxCompletion({{"type", "setPreparation"}});
    EXPECT_EQ(notices.size(), 1u);
    runTask(holder.deactivate());
    holder.setCoordinator(nullptr);
}
