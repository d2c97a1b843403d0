/*
 * Checks how ConnectivityService turns health check results, network reports, lifecycle changes
 * and socket events into a state and a time for the next check. The fixture supplies a fake clock,
 * a fake network source, a constant jitter and a health check whose result is set in advance. A
 * test calls startService for the first check, then sets the next answer and duration, jumps to
 * the pending timer with runPendingCheck and reads the state and the new delay. With the jitter
 * held at 1234, expected delays are written as a base plus 1234.
 */
#include "gateway_fixture.h"

#include "platform/preferences_store.h"
#include "services/connectivity/connectivity_service.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;
using std::chrono::milliseconds;

namespace {

// A health check whose answer the test sets: how long it takes on the fake clock and whether it fails.
class ConnectivityTest : public ::testing::Test {
protected:
    // Transport stands for no answer at all, Backend for an answer that is an error. The service
    // treats both as a failed check.
    enum class Answer { Ok, Transport, Backend };

    void SetUp() override {
        ConnectivityService::Dependencies deps;
        deps.clock = &clock;
        deps.reachability = &reachability;
        // A real random value would make the delays unpredictable; this one is constant and also
        // verifies the upper bound the service asks for.
        deps.random = [this](int maxInclusive) {
            EXPECT_EQ(maxInclusive, 5000);
            return jitter;
        };
        deps.healthCheck = [this]() -> QCoro::Task<void> {
            // Counted when the check starts, so one that is still running is already included.
            ++checks;
            // The answer is fixed before the wait. A test can change next while a check is running
            // and affect only the one after it.
            const Answer answer = next;
            if (duration > 0) {
                co_await sleepFor(clock, milliseconds(duration));
            }
            if (answer == Answer::Transport) {
                throw supabase::TransportException::connectionRefused("127.0.0.1:1");
            }
            if (answer == Answer::Backend) {
                throw supabase::BackendException(supabase::ErrorSource::Auth, 401, "bad_jwt", "invalid JWT");
            }
        };
        service = std::make_unique<ConnectivityService>(deps);
        // Connected before init, so start-up changes are counted too; a test has to compare with
        // an earlier count.
        QObject::connect(service.get(), &ConnectivityService::changed, [this] { ++notifications; });
    }

    // The first check is due at once after init. Advancing by zero fires it, and draining the
    // events lets it finish.
    void startService() {
        runTask(service->init());
        clock.advance(milliseconds(0));
        drainEvents(milliseconds(5));
    }

    // Runs the pending check and returns the delay to the one after it.
    qint64 runPendingCheck() {
        // This jump starts the check; a slow one needs the second advance to end. The returned
        // delay is measured from the time after both.
        clock.advance(milliseconds(clock.nextTimerInMillis()));
        if (duration > 0) {
            clock.advance(milliseconds(duration));
        }
        drainEvents(milliseconds(5));
        return clock.nextTimerInMillis();
    }

    FakeClock clock;
    FakeReachability reachability;
    std::unique_ptr<ConnectivityService> service;
    Answer next = Answer::Ok;
    int duration = 0;
    int jitter = 1234;
    int checks = 0;
    int notifications = 0;
};

} // namespace

TEST_F(ConnectivityTest, ProbeScheduleWithBackOff) {
    startService();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(service->state(), AppConnectivityState::online);
    EXPECT_TRUE(service->backendReachable());
    EXPECT_EQ(clock.nextTimerInMillis(), 60000 + 1234);

    next = Answer::Transport;
    // Failed checks while the device reports a network: online and restricted, backing off.
    const qint64 expected[] = {30000, 60000, 120000, 120000};
    // Each round is one more failure in a row: the delay doubles from 30000 and then stays at
    // 120000, which the fourth round confirms.
    for (qint64 delay : expected) {
        EXPECT_EQ(runPendingCheck(), delay + 1234);
        EXPECT_EQ(service->state(), AppConnectivityState::restricted);
        EXPECT_FALSE(service->backendReachable());
    }
    next = Answer::Ok;
    // A single success ends the back-off and restores the one-minute interval.
    EXPECT_EQ(runPendingCheck(), 60000 + 1234);
    EXPECT_EQ(service->state(), AppConnectivityState::online);
}

TEST_F(ConnectivityTest, LostNetworkAfterGracePeriodGoesOfflineAndChecksIn15s) {
    startService();
    // Two seconds after the start the grace period is over; the test below reports the loss after
    // one second and stays online.
    clock.advance(milliseconds(2000));
    reachability.report(false);
    EXPECT_EQ(service->state(), AppConnectivityState::offline);
    EXPECT_EQ(clock.nextTimerInMillis(), 15000 + 1234);
    // Still no network: the failed check keeps it offline.
    next = Answer::Transport;
    // This is the first failed check, so the delay moves from 15000 to 30000, while the reported
    // loss keeps the state at offline.
    EXPECT_EQ(runPendingCheck(), 30000 + 1234);
    EXPECT_EQ(service->state(), AppConnectivityState::offline);
    // Network comes back: restricted until a check answers, with an immediate check.
    next = Answer::Ok;
    reachability.report(true);
    EXPECT_EQ(service->state(), AppConnectivityState::restricted);
    EXPECT_EQ(clock.nextTimerInMillis(), 0);
    runPendingCheck();
    EXPECT_EQ(service->state(), AppConnectivityState::online);
}

TEST_F(ConnectivityTest, LostNetworkDuringGracePeriodOnlyTriggersACheck) {
    startService();
    clock.advance(milliseconds(1000));
    const int before = checks;
    reachability.report(false);
    // The clock is not advanced, so the check is started by the report itself and answers Ok.
    drainEvents(milliseconds(5));
    EXPECT_EQ(checks, before + 1);
    EXPECT_EQ(service->state(), AppConnectivityState::online);
}

TEST_F(ConnectivityTest, TimedOutCheckOnWifiIsRestrictedAndBackendErrorToo) {
    startService();
    duration = 3500; // beyond the 3 s limit
    // The check is given up at 3000 ms and the next one is planned from there. The helper advances
    // the full 3500, so 500 ms of the 31234 have already passed and 30734 remain.
    EXPECT_EQ(runPendingCheck(), 30000 + 1234 - 500);
    EXPECT_EQ(service->state(), AppConnectivityState::restricted);
    duration = 0;
    next = Answer::Backend;
    runPendingCheck();
    EXPECT_TRUE(service->isOnline());
    EXPECT_TRUE(service->isRestricted());
    EXPECT_FALSE(service->backendReachable());
}

TEST_F(ConnectivityTest, SlowChecksRestrictAndBulkTransferGate) {
    startService();
    // Exactly 3000 ms still counts as an answer: a timed-out check would restrict at once, but
    // here it takes two slow ones in a row.
    duration = 3000;
    runPendingCheck();
    EXPECT_FALSE(service->isRestricted());
    runPendingCheck();
    EXPECT_TRUE(service->isRestricted());
    EXPECT_FALSE(service->allowsBulkTransfers());
    // Just below the 1500 ms bound. One such check lifts the restriction, while bulk transfers
    // need a longer run of successes.
    duration = 1499;
    runPendingCheck();
    EXPECT_FALSE(service->isRestricted());
    runPendingCheck();
    runPendingCheck(); // three successes in a row, the last below 1500 ms
    EXPECT_TRUE(service->allowsBulkTransfers());
    // The bound itself is already too slow, and one such check closes the gate again.
    duration = 1500;
    runPendingCheck();
    EXPECT_FALSE(service->allowsBulkTransfers());
}

TEST_F(ConnectivityTest, ChecksRunOnlyWhileResumed) {
    startService();
    // Pausing removes the pending timer, so ten minutes pass without a check.
    service->setLifecycleState(AppLifecycleState::paused);
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(milliseconds(600000));
    EXPECT_EQ(checks, 1);
    // Resuming makes a check due at once instead of waiting out the old interval.
    service->setLifecycleState(AppLifecycleState::resumed);
    EXPECT_EQ(clock.nextTimerInMillis(), 0);
    runPendingCheck();
    EXPECT_EQ(checks, 2);
}

TEST_F(ConnectivityTest, SecondCheckWhileOneRunsIsSkipped) {
    startService();
    duration = 1000;
    // The service is passed as a parameter, not captured: the closure is a temporary that is gone
    // while the coroutine still waits, but parameters are kept in its frame.
    auto first = start([](ConnectivityService *running) -> QCoro::Task<int> {
        auto checking = running->checkBackend();
        co_await checking;
        co_return 0;
    }(service.get()));
    runTask(service->checkBackend());
    // One check from the start and one from the first call; the second call returned without
    // running its own.
    EXPECT_EQ(checks, 2);
    // The running check is brought to its end before the fixture is torn down.
    clock.advance(milliseconds(1000));
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
}

TEST_F(ConnectivityTest, AuthenticationRequiredOverlaysAndNotifiesOnce) {
    startService();
    const int before = notifications;
    service->markAuthenticationRequired();
    service->markAuthenticationRequired();
    EXPECT_EQ(service->state(), AppConnectivityState::authenticationRequired);
    EXPECT_FALSE(service->allowsInteractiveReads());
    EXPECT_EQ(notifications, before + 1);
    // The connection state was kept underneath, so online returns without a new check.
    service->markAuthenticated();
    EXPECT_EQ(service->state(), AppConnectivityState::online);
    EXPECT_EQ(service->toString(),
              "ConnectivityService(state=AppConnectivityState.online, appOfflineModeFeature=false)");
}

// Attempts at or below 0 give 15000, each further one doubles it, and from 3 on it stays at
// 120000. These are the bare delays, without jitter.
TEST(ConnectivityRetryDelay, Table) {
    const std::pair<int, qint64> rows[] = {{-1, 15000}, {0, 15000}, {1, 30000}, {2, 60000}, {3, 120000}, {9, 120000}};
    for (const auto &[attempt, delay] : rows) {
        EXPECT_EQ(ConnectivityService::retryDelayForAttempt(attempt).count(), delay) << attempt;
    }
}

// The realtime socket's loss and return run a check at once, not at the next interval (a minute
// while reachable, up to two while not); a change during a running check asks for one right after.
TEST_F(ConnectivityTest, LiveLinkChangesCheckAtOnce) {
    startService();
    ASSERT_EQ(service->state(), AppConnectivityState::online);
    ASSERT_EQ(clock.nextTimerInMillis(), 60000 + 1234);

    next = Answer::Transport;
    service->backendLinkChanged(false);
    // The next check was 61234 ms away and has been pulled forward to now, without jitter.
    EXPECT_EQ(clock.nextTimerInMillis(), 0);
    EXPECT_EQ(runPendingCheck(), 30000 + 1234);
    EXPECT_EQ(service->state(), AppConnectivityState::restricted);
    EXPECT_TRUE(service->backendCheckFailed());

    next = Answer::Ok;
    service->backendLinkChanged(true);
    EXPECT_EQ(clock.nextTimerInMillis(), 0);
    EXPECT_EQ(runPendingCheck(), 60000 + 1234);
    EXPECT_EQ(service->state(), AppConnectivityState::online);

    // The backend went away while a check was on its way: the answer it gets may predate the loss.
    duration = 1000;
    // The check starts here with the answer Ok already taken and needs another 1000 ms, so it is
    // still running during the steps below.
    clock.advance(milliseconds(clock.nextTimerInMillis()));
    ASSERT_TRUE(service->hasPendingCheck() == false);
    const int before = checks;
    service->backendLinkChanged(false);
    // Set after the check began, so it applies to the follow-up only.
    next = Answer::Transport;
    // The running check ends with its old answer, and the one asked for starts at once.
    clock.advance(milliseconds(duration));
    drainEvents(milliseconds(5));
    // The running check was already part of before, so the one extra is the follow-up.
    EXPECT_EQ(checks, before + 1) << "one more check follows the one that was running";
    clock.advance(milliseconds(duration));
    drainEvents(milliseconds(5));
    EXPECT_EQ(service->state(), AppConnectivityState::restricted);
}

// The settings hub's "unrestricted" connection: online, also while only the session waits to be
// renewed; not once the device is offline.
TEST_F(ConnectivityTest, UnrestrictedWhileOnlineAndWhileOnlyTheSessionIsToRenew) {
    startService();
    ASSERT_EQ(service->state(), AppConnectivityState::online);
    EXPECT_TRUE(service->unrestricted());
    service->markAuthenticationRequired();
    // The session overlay changes the reported state but does not count as a limit on the
    // connection.
    EXPECT_TRUE(service->unrestricted());
    // Moves past the grace period, within which a reported loss would trigger a check but not go
    // offline.
    clock.advance(milliseconds(2000));
    reachability.report(false);
    EXPECT_FALSE(service->isOnline());
    EXPECT_FALSE(service->unrestricted());
}

// Nothing stored, a stored false and a text "true" all read as not chosen; the text is not
// converted to a boolean.
TEST(ConnectivityOfflineMode, OnlyAStoredTrueIsTheUsersChoice) {
    QTemporaryDir folder;
    PreferencesStore preferences(folder.filePath(QStringLiteral("prefs.json")));
    EXPECT_FALSE(ConnectivityService::offlineModeChosen(preferences)) << "nothing stored";
    preferences.setBool(ConnectivityService::offlineModeKey, true);
    EXPECT_TRUE(ConnectivityService::offlineModeChosen(preferences));
    preferences.setBool(ConnectivityService::offlineModeKey, false);
    EXPECT_FALSE(ConnectivityService::offlineModeChosen(preferences));
    preferences.setString(ConnectivityService::offlineModeKey, QStringLiteral("true"));
    EXPECT_FALSE(ConnectivityService::offlineModeChosen(preferences)) << "a value of another type";
}
