/*
 * Checks which links the app accepts and what follows when one arrives. The first part turns link
 * texts into routes by the grammar alone. The second runs a DeepLinkCoordinator against a fake
 * environment that keeps no state of its own: it reads and writes the fixture's fields, so a test
 * sets a session there, hands in a link and reads the outcome from the recorded clicks, restores,
 * screens and messages. Links are worked on asynchronously, so settle() has to run before the
 * outcome is read. Password recovery also depends on requests noted earlier in the same
 * preferences and on the fake clock.
 */
#include "services/core/deep_link_service.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"
#include "../support/log_capture.h"
#include "utils/completion.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Passed to the grammar directly and set as the product host by the fixture. The web links written
// out in this file have to use the same host.
const QString webHost = QStringLiteral("app.quorvel.de");
// The refused ids in the table are variations of this one: the third group starts with the version
// digit 4, the fourth with the variant digit 8, and the last group has 12 digits.
const QString uuid4 = QStringLiteral("3f2b8c1e-9a4d-4e2f-8b7c-1d2e3f4a5b6c");

// The link is handed over both parsed and as raw text. QUrl lower-cases the host and decodes
// escapes such as %2D, so only the raw text still shows how the link was written.
std::optional<QString> route(const QString &link) {
    return appLinkRoute(QUrl(link), webHost, link);
}

// Each row gives a link and its route, or no value where the link is refused. Scheme and host are
// compared without regard to case, the id keeps its case, and query and fragment do not reach the
// route.
TEST(DeepLinkGrammar, AcceptedAndRefusedLinks) {
    struct Row {
        QString link;
        std::optional<QString> expected;
    };
    const QString upper = uuid4.toUpper();
    // In the app's own scheme with two slashes the word "game" or "auth" is the host of the URL;
    // with three slashes it is part of the path. Both forms must give the same route, and this is
    // also why a port or user can appear next to these words in the refused rows.
    const std::vector<Row> rows = {
        {"qorv://game/" + uuid4, "/game/" + uuid4},
        {"qorv://game/" + upper, "/game/" + upper},
        {"QORV://GAME/" + upper, "/game/" + upper},
        {"qorv:///game/" + uuid4, "/game/" + uuid4},
        {"https://app.quorvel.de/game/" + uuid4 + "?x=1#y", "/game/" + uuid4},
        {"https://APP.Quorvel.de/game/" + uuid4, "/game/" + uuid4},
        {"qorv://auth/callback", QStringLiteral("/auth/callback")},
        {"qorv:///auth/callback", QStringLiteral("/auth/callback")},
        {"qorv://auth/reset-password#type=recovery", QStringLiteral("/auth/reset-password")},
        {"https://app.quorvel.de/auth/reset-password", QStringLiteral("/auth/reset-password")},
        // Refused: the game id's form.
        {"qorv://game/" + uuid4 + "d", std::nullopt},      // 13 digits in the last group
        {"qorv://game/" + uuid4.chopped(1), std::nullopt}, // 11 digits
        {"qorv://game/3f2b8c1e%2D9a4d-4e2f-8b7c-1d2e3f4a5b6c", std::nullopt},
        {"https://app.quorvel.de/game/3f2b8c1e-9a4d-4e2f-8b7c-1d2e3f4a5b6%63", std::nullopt},
        {"qorv://game/" + uuid4 + "/", std::nullopt},
        {"qorv://game/3f2b8c1e-9a4d-6e2f-8b7c-1d2e3f4a5b6c", std::nullopt}, // version 6
        {"qorv://game/3f2b8c1e-9a4d-0e2f-8b7c-1d2e3f4a5b6c", std::nullopt}, // version 0
        {"qorv://game/3f2b8c1e-9a4d-4e2f-cb7c-1d2e3f4a5b6c", std::nullopt}, // variant c
        {"qorv://game/", std::nullopt},
        {"qorv://game/x" + uuid4, std::nullopt},
        // Refused: other paths, ports, users, hosts and schemes.
        {"qorv://auth/callback/", std::nullopt},
        {"qorv://auth/login", std::nullopt},
        {"qorv://game:443/" + uuid4, std::nullopt},
        {"https://app.quorvel.de:443/game/" + uuid4, std::nullopt},
        {"https://user@app.quorvel.de/game/" + uuid4, std::nullopt},
        {"qorv://me:pw@auth/callback", std::nullopt},
        {"https://evil.example/game/" + uuid4, std::nullopt},
        {"https://app.quorvel.de.evil.example/auth/callback", std::nullopt},
        {"http://app.quorvel.de/game/" + uuid4, std::nullopt},
        {"ftp://app.quorvel.de/game/" + uuid4, std::nullopt},
        {"/game/" + uuid4, std::nullopt},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(route(row.link), row.expected) << row.link.toStdString();
    }
    // Without a configured web host there is nothing an https link could match, so even a path
    // accepted above gives no route. The raw text is left out here, as it is optional.
    EXPECT_EQ(appLinkRoute(QUrl("https://app.quorvel.de/auth/callback"), QString()), std::nullopt);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// A JWT-shaped token with the given e-mail claim (the signature is not looked at here).
QString tokenWithEmail(const QString &email) {
    // Only the middle part matters, as it holds the claims. The URL alphabet replaces + and / by -
    // and _, so the token can stand in a link's fragment.
    const QByteArray payload = QByteArray::fromStdString(Json::object({{"email", email}}).dump());
    return QStringLiteral("e30.") + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding)) +
           QStringLiteral(".sig");
}

// Holds the state of the pretended window. The tests change these fields before a link is handed
// in and read them afterwards.
class DeepLinkCoordinatorTest : public ::testing::Test {
protected:
    // prefs takes its path from dir, which works because dir is declared first and so already
    // exists.
    DeepLinkCoordinatorTest() : prefs(dir.filePath(QStringLiteral("prefs.json"))) { setProductWebHost(webHost); }

    // The window the links act on, as the fields below describe it.
    class FakeEnvironment final : public DeepLinkCoordinator::Environment {
    public:
        explicit FakeEnvironment(DeepLinkCoordinatorTest &test) : _test(test) {}

        PreferencesStore &preferences() override { return _test.prefs; }
        Clock &clock() override { return _test.clock; }
        bool hasGameDayScreen() const override { return _test.gameDay; }
        QCoro::Task<void> handleNotificationClick(Json payload) override {
            _test.clicks.push_back(payload);
            co_return;
        }
        std::optional<QString> currentUserId() const override { return _test.sessionUser; }
        std::optional<QString> currentUserEmail() const override { return _test.sessionEmail; }
        // The link is recorded before the wait, so a test can see that a restore has begun while
        // the gate still holds it. Afterwards the session fields switch to the link's account, as
        // a real sign-in would do.
        QCoro::Task<std::optional<QString>> restoreLegacyLink(QUrl link) override {
            _test.restored.push_back(link);
            if (_test.restoreGate) {
                co_await _test.restoreGate->wait();
            }
            _test.sessionUser = _test.linkUser;
            _test.sessionEmail = _test.linkEmail;
            co_return std::optional<QString>(_test.linkUser);
        }
        // Two outcomes: either a sign-in arrives in the middle, which raises the generation and
        // counts no clearing, or the clearing is counted and the answer of the guard at that
        // moment is kept for the test.
        QCoro::Task<void> clearPersistedActiveIdentity(std::function<bool()> guard) override {
            if (_test.signInWhileClearing) {
                ++_test.generation;
                co_return;
            }
            ++_test.identityClears;
            _test.guardHeld = guard();
            co_return;
        }
        std::optional<QString> pendingRecoveryUserId() const override { return _test.pending; }
        void setPendingRecoveryUserId(std::optional<QString> id) override { _test.pending = std::move(id); }
        // The number stands for the current sign-in. When it changes during an operation, another
        // sign-in has come in between.
        int authGeneration() const override { return _test.generation; }
        // The closing callback is stored and not called, so the reset screen counts as open until
        // a test calls closeReset().
        bool openResetRoute(QString userId, QString email, std::function<void()> onClosed) override {
            _test.opened.push_back(userId + u'|' + email);
            _test.closeReset = std::move(onClosed);
            return true;
        }
        // Text and duration are joined, so a test can compare both as one string.
        void showSnackBar(QString text, int ms) override { _test.snacks.push_back(text + u'|' + QString::number(ms)); }
        // Without a prepared answer the base class decides. This function is no coroutine itself:
        // it returns the task of the base or of answer(), which a function containing co_return
        // could not do.
        QCoro::Task<bool> confirmRecoveryAccount(std::optional<QString> email) override {
            if (!_test.confirmAnswer) {
                return Environment::confirmRecoveryAccount(email);
            }
            return answer(email);
        }

    private:
        // Reached only when an answer is set, so dereferencing it holds. The account is noted
        // first, which lets tests check whom the user was asked about.
        QCoro::Task<bool> answer(std::optional<QString> email) {
            _test.asked.push_back(email.value_or(QStringLiteral("<unknown>")));
            co_return *_test.confirmAnswer;
        }

        DeepLinkCoordinatorTest &_test;
    };

    // The first drain lets queued work run, the clock is nudged without moving the time, so no
    // request grows older, and the second drain picks up what those two steps set off.
    void settle() {
        test::drainEvents(10ms);
        clock.advance(0ms);
        test::drainEvents(10ms);
    }

    // Must stay in front of prefs, which is built from its path and is destroyed before the folder
    // is.
    QTemporaryDir dir;
    PreferencesStore prefs;
    test::FakeClock clock;
    QList<Json> clicks;
    QList<QUrl> restored;
    QStringList opened;
    QStringList snacks;
    // Empty until a reset screen was opened. Calling it earlier would throw
    // std::bad_function_call.
    std::function<void()> closeReset;
    // The session starts with a different account from the link's, so a recovery that goes through
    // is visible as a change of user.
    std::optional<QString> sessionUser = QStringLiteral("old-user");
    std::optional<QString> sessionEmail = QStringLiteral("old@club.test");
    std::optional<QString> linkUser = QStringLiteral("user-1");
    std::optional<QString> linkEmail = QStringLiteral("me@club.test");
    std::optional<QString> pending;
    std::optional<bool> confirmAnswer; // none: no question can be asked
    QStringList asked;
    // Holds a restore at a chosen point, so that a test can act while it is under way.
    struct Gate {
        QCoro::Task<void> wait() {
            // The waiting coroutine keeps its own reference, so the completion lives on even if
            // the gate is destroyed first.
            auto s = state;
            co_await Completion<void>::wait(s);
        }
        void release() { state->setValue(); }
        std::shared_ptr<Completion<void>> state = std::make_shared<Completion<void>>();
    };
    // Null lets a restore finish without waiting.
    std::unique_ptr<Gate> restoreGate;
    int generation = 1;
    int identityClears = 0;
    bool guardHeld = false;
    bool gameDay = true;
    bool signInWhileClearing = false; // a sign-in event arrives while the identity is cleared
    FakeEnvironment environment{*this};
};

// Follows game links from the start link, the platform channel and receiveLink() to the same
// notification click. The count of three at the end proves that the ignored calls in between added
// nothing.
TEST_F(DeepLinkCoordinatorTest, GameLinksFromEverySourceOpenTheGameDay) {
    DeepLinkService service;
    // Set before any coordinator exists, like a link that launched the app. It has to be kept
    // until one starts listening.
    service.setInitialLink(QStringLiteral("qorv://game/") + uuid4);
    DeepLinkCoordinator coordinator(environment);
    bool listened = false;
    QObject::connect(&service, &DeepLinkService::channelListened, [&] { listened = true; });
    // Nobody listens yet, so the call reports that it was not handled. After stop() the same
    // answer is expected again.
    EXPECT_FALSE(service.deliverMethodCall(DeepLinkService::channelName, QStringLiteral("deepLink"), {}));
    coordinator.initializeDeepLinks(service);
    EXPECT_TRUE(listened);
    settle();
    ASSERT_EQ(clicks.size(), 1);
    // A game link takes the route of a notification click, so its payload has to have the fields
    // that such a click carries.
    EXPECT_EQ(clicks[0], Json::parse(R"({"target_route":"gameday","gameId":")" + uuid4.toStdString() +
                                     R"(","type":"live_activity"})"));

    // The blanks around the link have to be trimmed before it is read.
    EXPECT_TRUE(service.deliverMethodCall(DeepLinkService::channelName, QStringLiteral("deepLink"),
                                          QStringLiteral("  https://app.quorvel.de/game/") + uuid4 + u' '));
    service.receiveLink(QStringLiteral("qorv://game/") + uuid4.toUpper());
    // Once parsed, the escape would turn into a plain hyphen and the id would look valid. It is
    // refused only if the raw text reaches the grammar.
    service.receiveLink(QStringLiteral("qorv://game/3f2b8c1e%2D9a4d-4e2f-8b7c-1d2e3f4a5b6c"));
    // Other methods, empty and refused links do nothing.
    service.deliverMethodCall(DeepLinkService::channelName, QStringLiteral("openLink"),
                              QStringLiteral("qorv://game/") + uuid4);
    service.deliverMethodCall(DeepLinkService::channelName, QStringLiteral("deepLink"), QStringLiteral("   "));
    service.deliverMethodCall(DeepLinkService::channelName, QStringLiteral("deepLink"), std::nullopt);
    service.deliverMethodCall(DeepLinkService::channelName, QStringLiteral("deepLink"),
                              QStringLiteral("qorv://game/1"));
    EXPECT_FALSE(coordinator.handleDeepLink(QUrl(QStringLiteral("https://evil.example/game/") + uuid4)));
    settle();
    // The start link, the trimmed web link and the upper-case link.
    EXPECT_EQ(clicks.size(), 3);
    coordinator.stop();
    EXPECT_FALSE(service.deliverMethodCall(DeepLinkService::channelName, QStringLiteral("deepLink"),
                                           QStringLiteral("qorv://game/") + uuid4));
}

// Query and fragment can carry tokens, so the log may show a link only up to its path.
TEST_F(DeepLinkCoordinatorTest, ALinkThatOpensNothingIsLoggedWithoutItsQuery) {
    test::LogCapture log;
    DeepLinkCoordinator coordinator(environment);
    EXPECT_FALSE(coordinator.handleDeepLink(QUrl(QStringLiteral("qorv://team/7?access_token=secret#x=1"))));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("qorv://team/7")));
    EXPECT_FALSE(log.lines()[0].contains(QStringLiteral("secret")));

    // Without a game day screen the link still counts as handled, since it is one of the app's
    // own, and only the log tells that nothing was opened.
    gameDay = false;
    DeepLinkCoordinator bare(environment);
    EXPECT_TRUE(bare.handleDeepLink(QUrl(QStringLiteral("qorv://game/") + uuid4)));
    EXPECT_TRUE(log.contains(QStringLiteral("Game link not opened")));
}

// Goes through the same link four times, with no request, a request for another account, one that
// is too old and one that fits. Only the last may replace the session; no question can be asked
// here, as confirmAnswer is not set.
TEST_F(DeepLinkCoordinatorTest, RecoveryLinkIsTakenOnlyAfterARequestOnThisDeviceAndForThatAccount) {
    DeepLinkCoordinator coordinator(environment);
    // The e-mail claim in the token tells whose link it is before any session is restored, so a
    // mismatch can be found while the old session is untouched.
    const QString link = QStringLiteral("qorv://auth/reset-password#type=recovery&access_token=") +
                         tokenWithEmail(QStringLiteral("me@club.test")) + QStringLiteral("&refresh_token=r");

    // Nobody asked for a link here: the signed-in account stays, the user hears the link is invalid.
    EXPECT_TRUE(coordinator.handleDeepLink(QUrl(link)));
    settle();
    EXPECT_TRUE(restored.isEmpty());
    EXPECT_EQ(sessionUser, QStringLiteral("old-user"));
    EXPECT_EQ(snacks, QStringList{DeepLinkCoordinator::invalidRecoveryLinkText + QStringLiteral("|4000")});

    // Works on the same preferences and clock as the coordinator, so a request noted here is one
    // the coordinator finds.
    RecoveryRequestRecord requests([this]() -> PreferencesStore & { return prefs; }, clock);
    requests.noteRequested(QStringLiteral("Other@Club.test"));
    snacks.clear();
    coordinator.handleDeepLink(QUrl(link));
    settle();
    EXPECT_TRUE(restored.isEmpty()) << "a link for another account";
    EXPECT_EQ(snacks.size(), 1);

    requests.noteRequested(QStringLiteral(" ME@club.test "));
    // One millisecond beyond the validity span, the first moment at which the request must no
    // longer count.
    clock.advance(std::chrono::milliseconds(RecoveryRequestRecord::validityMillis + 1));
    coordinator.handleDeepLink(QUrl(link));
    settle();
    EXPECT_TRUE(restored.isEmpty()) << "an expired request";

    requests.noteRequested(QStringLiteral("me@club.test"));
    snacks.clear();
    coordinator.handleDeepLink(QUrl(link));
    settle();
    ASSERT_EQ(restored.size(), 1);
    EXPECT_TRUE(snacks.isEmpty());
    EXPECT_EQ(identityClears, 1);
    // The guard was asked while the identity was being cleared and still agreed, as no other
    // sign-in had come in between.
    EXPECT_TRUE(guardHeld);
    EXPECT_EQ(opened, QStringList{QStringLiteral("user-1|me@club.test")});
    EXPECT_EQ(pending, QStringLiteral("user-1"));
    // The request is used up: the same link again does nothing more.
    pending.reset();
    coordinator.handleDeepLink(QUrl(link));
    settle();
    // Still the one restore from before, since the repeated link found no open request.
    EXPECT_EQ(restored.size(), 1);
}

// Here the user can be asked. The question is needed when no fresh request fits the link, and the
// answer holds only for the account that was named in it.
TEST_F(DeepLinkCoordinatorTest, ALinkNotAskedForHereReplacesTheSessionOnlyAfterTheUserConfirmsItsAccount) {
    confirmAnswer = false;
    DeepLinkCoordinator coordinator(environment);
    const QString link = QStringLiteral("qorv://auth/reset-password#type=recovery&access_token=") +
                         tokenWithEmail(QStringLiteral("me@club.test")) + QStringLiteral("&refresh_token=r");

    // Declined: the signed-in account stays and nothing is reported as wrong.
    coordinator.handleDeepLink(QUrl(link));
    settle();
    EXPECT_EQ(asked, QStringList{QStringLiteral("me@club.test")});
    EXPECT_TRUE(restored.isEmpty());
    EXPECT_EQ(sessionUser, QStringLiteral("old-user"));
    EXPECT_TRUE(snacks.isEmpty());
    // Declining must end the handling, or the next link would be dropped as a second one under
    // way.
    EXPECT_FALSE(coordinator.handlingRecoveryLink());

    // A request made here for another account does not cover this link; confirmed, it opens.
    RecoveryRequestRecord requests([this]() -> PreferencesStore & { return prefs; }, clock);
    requests.noteRequested(QStringLiteral("other@club.test"));
    confirmAnswer = true;
    coordinator.handleDeepLink(QUrl(link));
    settle();
    // The request for the other address did not spare the user the question.
    EXPECT_EQ(asked.size(), 2);
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(opened, QStringList{QStringLiteral("user-1|me@club.test")});
    EXPECT_TRUE(requests.freshRequestEmail()) << "the other account's request is still open";

    // The session the link opened must be the account the user confirmed.
    pending.reset();
    // The token still names the confirmed account but the restored session belongs to a different
    // one. This can be noticed only after the restore, so the session has changed, yet no reset
    // screen may open and the link is reported as invalid.
    linkEmail = QStringLiteral("someone-else@club.test");
    coordinator.handleDeepLink(QUrl(link));
    settle();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(snacks, QStringList{DeepLinkCoordinator::invalidRecoveryLinkText + QStringLiteral("|4000")});

    // A link asked for here within the hour needs no question.
    requests.noteRequested(QStringLiteral("me@club.test"));
    linkEmail = QStringLiteral("me@club.test");
    pending.reset();
    coordinator.handleDeepLink(QUrl(link));
    settle();
    // Unchanged from the three questions before, while a second reset screen was opened.
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(opened.size(), 2);
}

// Checks three things in turn: links that are not for this handling are passed over without a
// message, a second recovery is dropped while one is under way, and an open reset screen is not
// opened twice.
TEST_F(DeepLinkCoordinatorTest, RecoveryLinksAreSingleFlightAndIgnoredWithACodeOrAnotherType) {
    DeepLinkCoordinator coordinator(environment);
    RecoveryRequestRecord requests([this]() -> PreferencesStore & { return prefs; }, clock);
    requests.noteRequested(QStringLiteral("me@club.test"));
    // The fragment says recovery, but a code in the query takes the link out of this handling. The
    // request stays unused and serves the links further down.
    coordinator.handleDeepLink(QUrl(QStringLiteral("qorv://auth/reset-password?code=abc#type=recovery")));
    coordinator.handleDeepLink(QUrl(QStringLiteral("qorv://auth/callback#type=signup")));
    settle();
    EXPECT_TRUE(restored.isEmpty());
    EXPECT_TRUE(snacks.isEmpty());
    EXPECT_FALSE(coordinator.handlingRecoveryLink());

    restoreGate = std::make_unique<Gate>();
    // The query says signup and the fragment says recovery. The restore below shows that the
    // fragment decides.
    coordinator.handleDeepLink(QUrl(QStringLiteral("qorv://auth/callback?type=signup#type=recovery")));
    // Arrives while the first link waits at the gate, so it has to be dropped and not queued: the
    // count stays at one even after the release.
    coordinator.handleDeepLink(QUrl(QStringLiteral("qorv://auth/callback#type=recovery")));
    settle();
    EXPECT_EQ(restored.size(), 1);
    EXPECT_TRUE(coordinator.handlingRecoveryLink());
    restoreGate->release();
    settle();
    EXPECT_FALSE(coordinator.handlingRecoveryLink());
    EXPECT_EQ(opened.size(), 1);

    // While the reset screen is open a second event for the user does nothing; after it was
    // closed the user's next recovery opens it again.
    test::runTask(coordinator.openPasswordRecovery(QStringLiteral("user-1")));
    EXPECT_EQ(opened.size(), 1);
    // Closing the screen has to clear the pending recovery, as the next check shows.
    closeReset();
    EXPECT_FALSE(pending);
    // The task is kept instead of being run to its end, so the test can check that it finishes by
    // itself while the screen it opened is still open.
    QCoro::Task<void> reopening = coordinator.openPasswordRecovery(QStringLiteral("user-1"));
    settle();
    EXPECT_TRUE(reopening.isReady());
    EXPECT_EQ(opened.size(), 2);
}

// The generation rises while the identity is being cleared. The opening has to notice this
// afterwards and stop, leaving neither a screen nor a pending recovery.
TEST_F(DeepLinkCoordinatorTest, ASignInDuringTheOpeningGivesTheResetScreenUp) {
    signInWhileClearing = true;
    DeepLinkCoordinator coordinator(environment);
    // The session already belongs to the user to be opened, so the changed generation is the
    // reason for giving up and not a wrong user.
    sessionUser = QStringLiteral("user-1");
    test::runTask(coordinator.openPasswordRecovery(QStringLiteral("user-1")));
    settle();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(pending);
    // Another session's user is not opened at all.
    test::runTask(coordinator.openPasswordRecovery(QStringLiteral("user-2")));
    // user-2 is not the user of the current session, so no reset screen may appear for that
    // account.
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
} // namespace quorvel
