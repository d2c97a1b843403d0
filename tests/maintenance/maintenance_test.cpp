/*
 * Runs the maintenance service, its code dialog and the gate widget against fakes for the backend,
 * network state, change feed and clock. A test sets the row the next read returns, then causes
 * that read through start or refresh, the feed's callback, a reconnect or the clock. Reads begun
 * by a callback or the clock get test::drainEvents to finish before their result is checked.
 */
#include "screens/maintenance/maintenance_mode_screen.h"
#include "services/maintenance/maintenance_mode_service.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"
#include "../support/log_capture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Stands in for the push channel: a test calls the stored onChange by hand to announce a change.
// openCount is the number of subscriptions alive now, opened the number ever made.
class FakeFeed : public MaintenanceChangeFeed {
public:
    // Counts itself in on construction and out on destruction, so dropping the pointer is what
    // closes the feed. The feed has to outlive it.
    struct Sub : Subscription {
        explicit Sub(FakeFeed *feed) : feed(feed) { ++feed->openCount; }
        ~Sub() override { --feed->openCount; }
        FakeFeed *feed;
    };
    std::unique_ptr<Subscription> open(std::function<void()> onChange) override {
        ++opened;
        this->onChange = std::move(onChange);
        return std::make_unique<Sub>(this);
    }
    int openCount = 0;
    int opened = 0;
    std::function<void()> onChange;
};

class MaintenanceServiceTest : public ::testing::Test {
protected:
    // prefs takes its path from dir, so dir has to stay declared before prefs: members are
    // initialised in declaration order.
    MaintenanceServiceTest() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {}

    // The lambdas read the fixture's fields when called, so a test can change row, online or
    // bypassAnswer after the service exists. They hold the fixture's address; the services are
    // locals of the test bodies and are gone before it.
    MaintenanceModeService::Dependencies deps() {
        MaintenanceModeService::Dependencies d;
        d.readState = [this]() -> QCoro::Task<Json> {
            // Counted before the failure check, so a failed read counts as well.
            ++reads;
            if (failReads) {
                throw AppException(QStringLiteral("connection refused"));
            }
            Json copy = row;
            co_return copy;
        };
        d.verifyBypass = [this](QString code, QString clientId) -> QCoro::Task<Json> {
            sentCodes.push_back(code);
            sentClientId = clientId;
            Json copy = bypassAnswer;
            co_return copy;
        };
        d.canUseNetwork = [this] { return online; };
        // Keeps one listener, which tests call to signal that online changed. The returned
        // function empties the slot, which shows that the service unregistered.
        d.addConnectivityListener = [this](std::function<void()> listener) -> std::function<void()> {
            connectivityListener = std::move(listener);
            return [this] { connectivityListener = {}; };
        };
        d.changeFeed = &feed;
        d.clock = &clock;
        return d;
    }

    // The service knows nothing of the new row until something makes it read. The message stays
    // empty, so the gate test sees the default text.
    void setEnabled(bool enabled, const char *title = "") {
        row = Json::object({{"id", 1}, {"enabled", enabled}, {"title", title}, {"message", ""}});
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    test::FakeClock clock;
    FakeFeed feed;
    Json row = nullptr;
    Json bypassAnswer = Json::object({{"success", true}, {"locked", false}});
    bool online = true;
    bool failReads = false;
    int reads = 0;
    QStringList sentCodes;
    QString sentClientId;
    std::function<void()> connectivityListener;
};

// Follows one unlock: gained by a code, kept by a read that still says on and by a failed one,
// dropped when a read says off, and not revived by the next switch-on.
TEST_F(MaintenanceServiceTest, MaintenanceOnOffOnAsksForTheCodeAgain) {
    MaintenanceModeService service(prefs, deps());
    setEnabled(true);
    test::runTask(service.start());
    EXPECT_TRUE(service.blocksApplication());
    EXPECT_EQ(feed.openCount, 1);

    EXPECT_TRUE(test::runTask(service.verifyBypassCode(QStringLiteral(" 123456 "))).success);
    EXPECT_EQ(sentCodes, QStringList{QStringLiteral("123456")});
    EXPECT_FALSE(sentClientId.isEmpty());
    EXPECT_TRUE(service.isBypassed());
    EXPECT_FALSE(service.blocksApplication());

    // Still on: the unlock stays; a failed read keeps it too.
    test::runTask(service.refresh());
    EXPECT_TRUE(service.isBypassed());
    failReads = true;
    test::LogCapture log;
    // The task ends normally although the read throws: the error goes to the log, not to the
    // caller.
    test::runTask(service.refresh());
    EXPECT_TRUE(service.isBypassed());
    EXPECT_TRUE(log.contains(QStringLiteral("[MaintenanceModeService] refresh failed: connection refused")));
    failReads = false;

    setEnabled(false);
    // Changing the row alone has no effect; the feed callback starts the read and draining the
    // events lets it finish.
    feed.onChange();
    test::drainEvents();
    EXPECT_FALSE(service.state().enabled);
    EXPECT_FALSE(service.isBypassed());
    EXPECT_FALSE(service.blocksApplication());

    setEnabled(true, "Update");
    // The feed is not fired here, so the timer has to cause this read.
    clock.advance(15s); // the poll notices it
    test::drainEvents();
    EXPECT_TRUE(service.state().enabled);
    EXPECT_FALSE(service.isBypassed());
    EXPECT_TRUE(service.blocksApplication());
}

// With no state read yet, an offline start still ends ready and shows the application, so a lost
// connection locks nobody out.
TEST_F(MaintenanceServiceTest, OfflineStartShowsTheApplicationAndReconnectingReadsAndOpensTheFeed) {
    online = false;
    MaintenanceModeService service(prefs, deps());
    test::runTask(service.start());
    EXPECT_TRUE(service.isReady());
    EXPECT_FALSE(service.blocksApplication());
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(feed.opened, 0);
    clock.advance(15s);
    EXPECT_EQ(reads, 0);

    setEnabled(true);
    online = true;
    // This one call has to bring both the read and the subscription.
    connectivityListener();
    test::drainEvents();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(feed.openCount, 1);
    EXPECT_TRUE(service.blocksApplication());
    // Offline again: the feed closes, the last state stays in force and the poll skips reads.
    online = false;
    connectivityListener();
    // Checked without draining events: the subscription has to be dropped inside the listener call
    // itself.
    EXPECT_EQ(feed.openCount, 0);
    clock.advance(30s);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(service.blocksApplication());
    service.stop();
    // stop has to cancel the poll timer and also call the function that removes the listener.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_FALSE(connectivityListener);
}

TEST_F(MaintenanceServiceTest, ClientIdIsKeptAndABlankOneIsReplaced) {
    prefs.setString(MaintenanceModeService::clientIdKey, QStringLiteral("   "));
    MaintenanceModeService service(prefs, deps());
    test::runTask(service.start());
    const QString id = prefs.getString(MaintenanceModeService::clientIdKey).value_or(QString());
    // The fake clock has not moved since start, so an id made from clock.now() again equals the
    // stored one.
    EXPECT_EQ(id, MaintenanceModeService::newClientId(clock.now()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-z]+$")).match(id).hasMatch());
    // This service is not started: verifying a code has to find the stored id by itself.
    MaintenanceModeService second(prefs, deps());
    test::runTask(second.verifyBypassCode(QStringLiteral("123456")));
    EXPECT_EQ(sentClientId, id);
}

TEST_F(MaintenanceServiceTest, BypassAnswersAndTheDialogTexts) {
    MaintenanceModeService service(prefs, deps());
    setEnabled(true);
    test::runTask(service.start());
    const AppLocalizations &de = lookupAppLocalizations(AppLocale{QStringLiteral("de"), {}});
    const AppLocalizations &en = lookupAppLocalizations(AppLocale{QStringLiteral("en"), {}});
    struct Row {
        Json answer;
        QString german;
        QString english;
    };
    // A lock without a time falls back to 5 minutes. 61 seconds round up to 2 minutes, as 1 minute
    // would end too early. A remaining count sent as the text "3" is accepted. Without lock and
    // count the general text appears, and likewise when the answer is an array instead of an
    // object.
    const std::vector<Row> rows = {
        {Json::parse(R"({"success":false,"locked":true})"),
         QStringLiteral("Zu viele Versuche. Bitte in 5 Minuten erneut versuchen."),
         QStringLiteral("Too many attempts. Please try again in 5 minutes.")},
        {Json::parse(R"({"success":false,"locked":true,"retryAfterSeconds":61})"),
         QStringLiteral("Zu viele Versuche. Bitte in 2 Minuten erneut versuchen."),
         QStringLiteral("Too many attempts. Please try again in 2 minutes.")},
        {Json::parse(R"({"success":false,"locked":false,"remainingAttempts":"3"})"),
         QStringLiteral("Code falsch. Noch 3 Versuche."), QStringLiteral("Wrong code. 3 attempts remaining.")},
        {Json::parse(R"({"success":false})"), QStringLiteral("Bypass konnte nicht geprüft werden."),
         QStringLiteral("Bypass could not be verified.")},
        {Json::parse(R"([true])"), QStringLiteral("Bypass konnte nicht geprüft werden."),
         QStringLiteral("Bypass could not be verified.")},
    };
    for (const Row &row : rows) {
        bypassAnswer = row.answer;
        MaintenanceBypassDialogState german(service, de);
        EXPECT_FALSE(test::runTask(german.submit(QStringLiteral("654321"))));
        EXPECT_EQ(german.errorText(), row.german) << row.answer.dump();
        EXPECT_FALSE(german.busy());
        MaintenanceBypassDialogState english(service, en);
        test::runTask(english.submit(QStringLiteral("654321")));
        EXPECT_EQ(english.errorText(), row.english) << row.answer.dump();
        EXPECT_FALSE(service.isBypassed());
    }
    // A code that is not 6 characters after trimming is refused without a call.
    sentCodes.clear();
    MaintenanceBypassDialogState dialog(service, en);
    // Seven characters as typed but five after trimming, so the length is judged after the trim.
    EXPECT_FALSE(test::runTask(dialog.submit(QStringLiteral(" 12345 "))));
    EXPECT_EQ(dialog.errorText(), QStringLiteral("Please enter the 6-digit code."));
    EXPECT_TRUE(sentCodes.isEmpty());
    // success is enough without a locked field, and the same dialog state accepts a new try after
    // a refusal.
    bypassAnswer = Json::parse(R"({"success":true})");
    EXPECT_TRUE(test::runTask(dialog.submit(QStringLiteral(" 123456"))));
    EXPECT_EQ(sentCodes, QStringList{QStringLiteral("123456")});
    EXPECT_TRUE(service.isBypassed());
}

TEST_F(MaintenanceServiceTest, GateShowsLoadingThenTheApplicationOrTheNotice) {
    MaintenanceModeService service(prefs, deps());
    // QPointer turns null when the widget is deleted, so the later checks notice a gate that
    // destroys the page. typed is its child and stays valid just as long.
    QPointer<QWidget> child = new QWidget;
    auto *typed = new QLineEdit(child);
    typed->setText(QStringLiteral("Halb ausgefüllt"));
    MaintenanceGate gate(service, child);
    AppLocalizations::install(&gate, &lookupAppLocalizations(AppLocale{QStringLiteral("de"), {}}));
    EXPECT_EQ(gate.outcome(), QStringLiteral("loading"));
    setEnabled(true, "  Geplante Wartung  ");
    test::runTask(service.start());
    EXPECT_EQ(gate.outcome(), QStringLiteral("maintenance"));
    // The page stays under the notice, hidden, with what was typed on it.
    test::drainEvents();
    ASSERT_FALSE(child.isNull());
    // Inside a window that is not shown, isVisible is false anyway; the two visibility checks mean
    // something only once the gate is shown.
    gate.show();
    EXPECT_FALSE(child->isVisible());
    auto *title = gate.findChild<QLabel *>(QStringLiteral("maintenanceTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Geplante Wartung"));
    EXPECT_EQ(gate.findChild<QLabel *>(QStringLiteral("maintenanceMessage"))->text(),
              QStringLiteral("Wir arbeiten gerade an der App. Bitte versuche es später erneut."));
    test::runTask(service.verifyBypassCode(QStringLiteral("123456")));
    EXPECT_EQ(gate.outcome(), QStringLiteral("application"));
    // Unlocked: back on the same page, the input as it was.
    ASSERT_FALSE(child.isNull());
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(typed->text(), QStringLiteral("Halb ausgefüllt"));
}

// The administrator switches maintenance on from this very application: the unlock with the code
// just set holds although this service reads the switch-on only afterwards, and a later switch-on
// asks again.
TEST_F(MaintenanceServiceTest, TheAdministratorWhoSwitchesItOnStaysIn) {
    MaintenanceModeService service(prefs, deps());
    setEnabled(false);
    test::runTask(service.start());
    EXPECT_FALSE(service.blocksApplication());

    // The switch-on read before the unlock answered shows no notice in between.
    service.holdOpenWhileSwitchingOn();
    setEnabled(true);
    // The state is now on and no code has been verified yet; the hold alone keeps the notice away.
    test::runTask(service.refresh());
    EXPECT_FALSE(service.blocksApplication());
    EXPECT_TRUE(test::runTask(service.unlockAfterSwitchingOn(QStringLiteral("654321"))));
    EXPECT_FALSE(service.blocksApplication());
    // Reading off ends this first unlock, so the next part starts without one.
    setEnabled(false);
    test::runTask(service.refresh());
    sentCodes.clear();

    // The read in flight when the switch-on was saved still says off; the next one says on.
    EXPECT_TRUE(test::runTask(service.unlockAfterSwitchingOn(QStringLiteral("654321"))));
    EXPECT_EQ(sentCodes, QStringList{QStringLiteral("654321")});
    // The unlock was gained while the last read said off, and has to survive this change to on.
    setEnabled(true);
    test::runTask(service.refresh());
    EXPECT_TRUE(service.state().enabled);
    EXPECT_FALSE(service.blocksApplication());

    // The unlock has served its one switch-on; after this off and on the code is needed again.
    setEnabled(false);
    test::runTask(service.refresh());
    setEnabled(true);
    test::runTask(service.refresh());
    EXPECT_TRUE(service.blocksApplication());

    // A hold whose save failed ends at once; a wrong code unlocks nothing; an unlock not followed by
    // a switch-on within a minute lapses.
    service.holdOpenWhileSwitchingOn();
    // There is no read in between: hold and release act at once on the state already known, which
    // is on.
    EXPECT_FALSE(service.blocksApplication());
    service.releaseHold();
    EXPECT_TRUE(service.blocksApplication());
    bypassAnswer = Json::object({{"success", false}, {"locked", false}, {"remainingAttempts", 4}});
    EXPECT_FALSE(test::runTask(service.unlockAfterSwitchingOn(QStringLiteral("000000"))));
    EXPECT_TRUE(service.blocksApplication());
    setEnabled(false);
    test::runTask(service.refresh());
    bypassAnswer = Json::object({{"success", true}, {"locked", false}});
    EXPECT_TRUE(test::runTask(service.unlockAfterSwitchingOn(QStringLiteral("654321"))));
    // One second past the minute. The row says off all that time, so no switch-on uses the unlock
    // before it lapses.
    clock.advance(61s);
    setEnabled(true);
    test::runTask(service.refresh());
    EXPECT_TRUE(service.blocksApplication());
}

} // namespace
} // namespace quorvel
