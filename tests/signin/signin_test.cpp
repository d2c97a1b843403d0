// The sign-in rules and screens against a scripted backend: the club sign-in's method choice and
// lockout, the saved-account order, the login transition's second identity check, the start-up's
// 12 s safety and a failed account switch.

#include "signin_fixture.h"

#include "screens/auth/club_login_screen.h"
#include "screens/auth/login_rules.h"
#include "screens/auth/login_transition_screen.h"
#include "screens/auth/switch_account_screen.h"
#include "screens/launch/startup_with_org_screen.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"

#include <supabase/errors.h>

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// The status is 200 even for a refusal: the outcome is in the body, so the code under test has to
// read "success" and "error".
QCoro::Task<EdgeFunctionResponse> verifyAnswer(Json body) {
    co_return EdgeFunctionResponse{200, std::move(body)};
}

QCoro::Task<EdgeFunctionResponse> networkFailure() {
    throw supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused,
                                       QStringLiteral("Connection refused"));
    // Never reached, but its presence turns the function into a coroutine. The exception is
    // therefore stored in the task and appears where the task is awaited, as with a real request.
    co_return EdgeFunctionResponse{};
}

SavedAccount account(const QString &name, std::optional<QString> number, const QString &organization = "Club") {
    SavedAccount a;
    a.identifier = number.value_or(name + "@demo.test");
    a.memberName = name;
    a.memberNumber = number;
    a.organizationName = organization;
    a.organizationId = "org-" + organization;
    a.memberId = "m-" + name;
    return a;
}

} // namespace

TEST(SignInRules, OnlyDigitsHyphenDigitsIsAMemberNumber) {
    // Digits are required on both sides of the hyphen, so "-5" and "12345" fail for lack of one
    // part, and "12-3a" fails because of a single letter.
    const std::pair<const char *, bool> cases[] = {
        {"12-345", true},
        {"12345", false},
        {"12-3a", false},
        {"-5", false},
        {"a-b", false},
        {"@", false},
        {"dana@demo.quorvel.test", false},
        {"4711-2", true},
    };
    for (const auto &[identifier, memberNumber] : cases) {
        EXPECT_EQ(isMemberNumberIdentifier(QString::fromUtf8(identifier)), memberNumber) << identifier;
    }
}

TEST(SignInRules, SavedAccountsSortByClubThenMemberNumberThenName) {
    // All five share one club, so number and name decide. The parts of a number compare as
    // numbers: 2-9, 2-10, 10-1, where plain text order would begin with 10-1. Accounts without a
    // number follow, sorted by name regardless of case; otherwise "Zed" would come before "anna".
    std::vector<SavedAccount> accounts = {account("Zed", std::nullopt), account("Ten", "2-10"),
                                          account("Ten-One", "10-1"), account("Nine", "2-9"),
                                          account("anna", std::nullopt)};
    QStringList order;
    for (const SavedAccount &a : sortSavedAccounts(accounts)) {
        order << a.memberName;
    }
    EXPECT_EQ(order, (QStringList{"Nine", "Ten", "Ten-One", "anna", "Zed"}));
}

TEST(SignInRules, InitialsAndSavedAccountMatch) {
    // No name gives a question mark. Surrounding and doubled spaces do not count as words, and of
    // three words the first and the last supply the letters: "Sam  de Steward" gives "SS".
    EXPECT_EQ(accountInitials(""), "?");
    EXPECT_EQ(accountInitials("  dana "), "D");
    EXPECT_EQ(accountInitials("Sam  de Steward"), "SS");
    Member member;
    member.id = "m1";
    member.organizationId = "org";
    member.memberNumber = "4711-2";
    // Both sides carry the number 4711-2 throughout, so only the member id changes between the two
    // checks: m2 is refused despite the equal number, and m1 matches.
    SavedAccount byId = account("Sam", "4711-2");
    byId.memberId = "m2";
    EXPECT_FALSE(memberMatchesSavedAccount(member, byId));
    byId.memberId = "m1";
    EXPECT_TRUE(memberMatchesSavedAccount(member, byId));
}

class LockoutTest : public ::testing::Test {
protected:
    SignInWorld world;
    // Declared after the world, whose preferences and clock it works on.
    LoginLockout lockout{world.prefs, world.clock};
};

TEST_F(LockoutTest, FifthRefusalLocksThirtySecondsAndARunOutLockoutStartsOver) {
    // The second round shows that reset() really starts over: had the count survived, one of the
    // first four refusals would lock already.
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i <= 4; ++i) {
            EXPECT_FALSE(lockout.recordFailure()) << i;
        }
        // The fifth refusal returns true, meaning that a lockout began. This has to be an ASSERT,
        // because the next line dereferences the end time.
        ASSERT_TRUE(lockout.recordFailure());
        // microsTo counts microseconds, so 30,000,000 are 30 s.
        EXPECT_EQ(world.clock.now().microsTo(*lockout.lockoutUntil()), 30'000'000);
        EXPECT_TRUE(lockout.isLockedOut());
        // One millisecond beyond the 30 s, so the result does not depend on how the exact end is
        // treated.
        world.clock.advance(30001ms);
        ASSERT_TRUE(lockout.hasRunOut());
        lockout.reset();
        EXPECT_EQ(lockout.failedAttempts(), 0);
        // Resetting removes the stored entry instead of writing a zero.
        EXPECT_FALSE(world.prefs.contains(LoginLockout::attemptsKey));
    }
}

TEST_F(LockoutTest, StoredCountWithoutEndTimeGoesOnCounting) {
    world.prefs.setInt(LoginLockout::attemptsKey, 7);
    // false means not locked out, yet the stored 7 is kept, so the next refusal counts as the
    // eighth.
    EXPECT_FALSE(lockout.load());
    ASSERT_TRUE(lockout.recordFailure());
    EXPECT_EQ(lockout.failedAttempts(), 8);
    // The eighth refusal locks for 600 s, compared with 30 s for the fifth.
    EXPECT_EQ(world.clock.now().microsTo(*lockout.lockoutUntil()), 600'000'000);
    // A restart during the lockout keeps it; one after it resets.
    LoginLockout restarted(world.prefs, world.clock);
    // A second object on the same preferences plays the restarted application; all it knows is
    // what the first one stored.
    EXPECT_TRUE(restarted.load());
    // 601 s is past the 600 s lockout, so the next load finds it run out and clears the count as
    // well.
    world.clock.advance(601s);
    LoginLockout later(world.prefs, world.clock);
    EXPECT_FALSE(later.load());
    EXPECT_EQ(later.failedAttempts(), 0);
}

TEST_F(LockoutTest, MessageTakesSecondsUnderAMinuteAndMinutesFromOne) {
    world.prefs.setInt(LoginLockout::attemptsKey, 6); // the next refusal locks for 300 s
    lockout.load();
    lockout.recordFailure();
    // From 300 s this leaves 299.999 s, shown as 4:59 because parts of a second are cut off. The
    // next step adds the missing 239.999 s, for exactly 60 s left, the smallest value still shown
    // in minutes.
    world.clock.advance(1ms);
    EXPECT_EQ(lockout.message(), "Zu viele fehlgeschlagene Versuche. Bitte warten Sie 4:59 Minuten");
    world.clock.advance(240s - 1ms); // 60 s left
    EXPECT_EQ(lockout.message(), "Zu viele fehlgeschlagene Versuche. Bitte warten Sie 1:00 Minuten");
    world.clock.advance(1s); // 59 s left
    EXPECT_EQ(lockout.message(), "Zu viele fehlgeschlagene Versuche. Bitte warten Sie 59 Sekunden");
}

// The club sign-in screen with the method choice and what counts towards the lockout.
class ClubLoginTest : public ::testing::Test {
protected:
    ClubLoginScreen *open() {
        // No identifier is prefilled. Each call pushes another new screen, which picks up whatever
        // lockout is in the preferences by then.
        auto *screen = new ClubLoginScreen(world.context(), std::nullopt);
        world.navigator.push(screen);
        world.settle();
        return screen;
    }
    // Types the identifier and a wrong password and presses Enter in the password field (which
    // signs in even while the button is off).
    void signIn(ClubLoginScreen *screen, const QString &identifier) {
        screen->findChild<QLineEdit *>("clubLoginIdentifier")->setText(identifier);
        auto *password = screen->findChild<QLineEdit *>("clubLoginPassword");
        password->setText("wrong");
        QTest::keyClick(password, Qt::Key_Return);
        // The sign-in runs as a coroutine after the key press, so its result can be checked only
        // once this has returned.
        world.settle();
    }
    SignInWorld world;
};

TEST_F(ClubLoginTest, MemberNumbersGoToVerifyMemberEverythingElseToEmail) {
    // Every function call is answered as refused credentials, so a member number reaches the same
    // outcome as a refused e-mail sign-in and counts alike.
    world.backend.onFunction = [](QString, Json) {
        return verifyAnswer(Json{{"success", false}, {"error", "Ungültige Anmeldedaten"}});
    };
    ClubLoginScreen *screen = open();
    // The spaces around the first entry show that the identifier is trimmed before the method is
    // chosen. The list has exactly five entries because the checks after the loop rely on the
    // fifth refusal starting the lockout.
    const std::pair<const char *, bool> cases[] = {
        {" 12-345 ", true}, {"12345", false}, {"12-3a", false}, {"a-b", false}, {"x@y.de", false}};
    for (const auto &[identifier, byNumber] : cases) {
        // Clears the call log, so the counts below belong to this identifier alone.
        world.backend.calls.clear();
        signIn(screen, QString::fromUtf8(identifier));
        // Checking both counts shows that exactly one method was tried, with no fallback to the
        // other.
        EXPECT_EQ(world.backend.count("function:verify-member"), byNumber ? 1 : 0) << identifier;
        EXPECT_EQ(world.backend.count("signIn"), byNumber ? 0 : 1) << identifier;
        EXPECT_FALSE(screen->state()->isLoading());
    }
    // Five refusals of the credentials, by either method: locked, the button says so.
    EXPECT_TRUE(screen->state()->lockout().isLockedOut());
    EXPECT_EQ(world.prefs.getInt(LoginLockout::attemptsKey), 5);
    auto *submit = screen->findChild<QPushButton *>("clubLoginSubmit");
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_TRUE(
        screen->findChild<QLabel *>("clubLoginSubmitLabel")->text().startsWith("Zu viele fehlgeschlagene Versuche"));
    world.backend.calls.clear();
    // Enter in the password field gets past the disabled button, so no call here means that the
    // sign-in itself respects the lockout.
    signIn(screen, "x@y.de");
    EXPECT_EQ(world.backend.count("signIn"), 0);
}

// A refused member number is told as one, not as a wrong e-mail address.
TEST_F(ClubLoginTest, ARefusedMemberNumberIsNamedInTheMessage) {
    world.backend.onFunction = [](QString, Json) {
        return verifyAnswer(Json{{"success", false}, {"error", "Ungültige Anmeldedaten"}});
    };
    ClubLoginScreen *screen = open();
    signIn(screen, "4711-2");
    // The notice is looked up through the screen. It is asserted before use, since there may be
    // none to read.
    widgets::SnackBarWidget *notice = widgets::CustomSnackBar::current(screen);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "Mitgliedsnummer oder Passwort ist nicht korrekt.");
}

TEST_F(ClubLoginTest, OnlyRefusedCredentialsCount) {
    struct Case {
        const char *what;
        std::function<QCoro::Task<EdgeFunctionResponse>()> answer;
        // Failed attempts expected in the preferences after a single sign-in.
        qint64 counted;
    };
    // Only the answer that names wrong credentials counts. A refusal without an error text, a lost
    // connection and a server text that speaks of a connection timeout all leave the count at
    // zero, so a user is not locked out for reasons beyond the password.
    const Case cases[] = {
        {"refused password",
         [] {
             return verifyAnswer(Json{{"success", false}, {"error", "Ungültige Anmeldedaten"}});
         },
         1},
        {"member not found",
         [] {
             return verifyAnswer(Json{{"success", false}});
         },
         0},
        {"network", [] { return networkFailure(); }, 0},
        {"server text with network words",
         [] {
             return verifyAnswer(Json{{"success", false}, {"error", "connection timeout in database"}});
         },
         0},
    };
    for (const Case &c : cases) {
        // Each case starts without a count. If nothing is counted the entry stays absent, which is
        // why the check below falls back to 0.
        world.prefs.remove(LoginLockout::attemptsKey);
        world.backend.onFunction = [&c](QString, Json) { return c.answer(); };
        // A new screen per case, opened after the count was removed, so no state from the previous
        // case is carried along.
        ClubLoginScreen *screen = open();
        signIn(screen, "4711-2");
        EXPECT_EQ(world.prefs.getInt(LoginLockout::attemptsKey).value_or(0), c.counted) << c.what;
        world.navigator.pop();
    }
}

// The login transition confirms the identity again before it navigates.
class TransitionTest : public ::testing::Test {
protected:
    SignInWorld world;
};

TEST_F(TransitionTest, SecondIdentityCheckFailingDiscardsTheSignIn) {
    // With animations on, the screen waits on the fake clock between the first identity check and
    // the navigation. The test needs that gap to change the stored member.
    world.prefs.setBool(DisplaySettingsService::animationsPreferenceKey, true);
    world.display = std::make_unique<DisplaySettingsService>(world.prefs);
    world.signedInAs("u1", "m1", "org1");
    SignInTarget target{"org1", QStringLiteral("4711-1"), "m1", std::nullopt, false};
    auto *screen = new LoginTransitionScreen(world.context(), target);
    world.navigator.push(screen);
    world.settle();
    // The first check has passed, so what follows is caused by the second one.
    ASSERT_TRUE(screen->state()->identityConfirmed());
    // Another account signed in meanwhile.
    world.prefs.setString("member_id", "m2");
    // Takes the fake clock past the animated run, at whose end the identity is checked again; it
    // now finds m2 where the target says m1.
    world.clock.advance(3700ms);
    world.settle();
    EXPECT_EQ(world.topName(), "start:skip");
    // The start screen replaced the whole stack, so there is no way back to the transition. The
    // session and the stored member are gone too.
    EXPECT_EQ(world.navigator.depth(), 1);
    EXPECT_FALSE(world.backend.session.has_value());
    EXPECT_FALSE(world.prefs.contains("member_id"));
}

TEST_F(TransitionTest, ConfirmedIdentityOpensHomeOrAdminConsole) {
    world.signedInAs("u1", "m1", "org1");
    SignInTarget target{"org1", QStringLiteral("4711-1"), "m1", std::nullopt, false};
    // Animations are off in a new world, so settling is enough to reach the next page and the
    // clock need not move.
    world.navigator.push(new LoginTransitionScreen(world.context(), target));
    world.settle();
    EXPECT_EQ(world.topName(), "home:m1");

    // A member id made of spaces counts as empty, even though the stored sign-in of m1 is still
    // valid.
    SignInTarget empty{"org1", std::nullopt, "  ", std::nullopt, false};
    world.navigator.push(new LoginTransitionScreen(world.context(), empty));
    world.settle();
    EXPECT_EQ(world.topName(), "start:skip"); // an empty member is rejected without a check
}

// The start-up gives up after 12 s; a navigation that would begin later is dropped.
TEST(StartupWithOrg, TwelveSecondsWithoutCommitShowsStartInPlaceAndDropsLateNavigation) {
    SignInWorld world;
    world.signedInAs("u1", "m1", "org1");
    SignInTarget target{"org1", std::nullopt, "m1", std::nullopt, false};
    auto *screen = new StartupWithOrgScreen(world.context(), target);
    world.navigator.push(screen);
    // The clock jumps before any settle(), so the limit passes while start-up work is still
    // queued. The settle() below then lets that work run, and it must not navigate any more.
    world.clock.advance(12s);
    EXPECT_TRUE(screen->state()->recovering());
    world.settle();
    EXPECT_FALSE(screen->state()->navigationCommitted());
    EXPECT_EQ(world.topName(), "startupWithOrgScreen");
    // The start page is embedded in the start-up screen instead of being pushed, so it is found as
    // a child while the screen itself stays on top.
    EXPECT_NE(screen->findChild<QWidget *>("start:skip"), nullptr);
}

TEST(StartupWithOrg, LockedGameInTheLocalDatabaseComesFirst) {
    SignInWorld world;
    world.signedInAs("u1", "m1", "org1");
    // The fake backend returns localGame for any id, so it is this entry that makes the start-up
    // look for a game. Even with a valid identity, the game page wins over home.
    world.prefs.setString("locked_game_id", "g1");
    Game game;
    game.id = "g1";
    world.signInBackend.localGame = game;
    world.navigator.push(
        new StartupWithOrgScreen(world.context(), SignInTarget{"org1", std::nullopt, "m1", {}, false}));
    world.settle();
    EXPECT_EQ(world.topName(), "gameDay:g1");
    // Left in place, the entry could lead the second start to the game page again instead of the
    // administrator's home.
    world.prefs.remove("locked_game_id");
    world.navigator.push(
        new StartupWithOrgScreen(world.context(), SignInTarget{"system-admin", std::nullopt, "m0", {}, true}));
    world.settle();
    EXPECT_EQ(world.topName(), "adminHome");
}

// A switch whose target cannot be checked leaves the current sign-in as it was: neither a lost
// connection nor a failing server or gateway counts as a refused password.
TEST(SwitchAccount, FailedSwitchLeavesTheOldSession) {
    // Builds the scripted functions for one failure. With status 503 verify-member itself fails;
    // with 500 or 504 it succeeds and hands out a login address, so the failure hits the function
    // called after it. With the gateway as source every call fails, as a configuration error.
    const auto refusedWith = [](int status, supabase::ErrorSource source = supabase::ErrorSource::Functions) {
        return [status, source](QString name, Json) -> QCoro::Task<EdgeFunctionResponse> {
            if (name == QLatin1String("verify-member") && source == supabase::ErrorSource::Functions && status != 503) {
                co_return EdgeFunctionResponse{
                    200, Json{{"success", true}, {"member", {{"login_email", "dana@demo.test"}}}}};
            }
            if (source == supabase::ErrorSource::Gateway) {
                throw supabase::ConfigurationException(source, status, {}, QStringLiteral("Invalid API key"));
            }
            throw supabase::BackendException(source, status, {}, QStringLiteral("Service Unavailable"));
        };
    };
    struct Case {
        const char *what;
        std::function<QCoro::Task<EdgeFunctionResponse>(QString, Json)> functions;
    };
    const std::vector<Case> cases = {
        {"no connection", [](QString, Json) { return networkFailure(); }},
        {"verify-member 503", refusedWith(503)},
        {"login-member 500", refusedWith(500)},
        {"login-member 504", refusedWith(504)},
        {"key refused by the gateway", refusedWith(401, supabase::ErrorSource::Gateway)},
    };
    for (const Case &c : cases) {
        // A new world per case, because each one must start from an untouched session of u1 and
        // m1.
        SignInWorld world;
        world.signedInAs("u1", "m1", "org1");
        SavedAccount target = account("Dana", "4711-1", "Demo");
        SavedAccountsService saved = world.auth->savedAccounts();
        // The password has to be stored first: the switch takes it from the saved accounts, not
        // from an input field.
        runTask(saved.saveAccount(target, "demo-lead-2024"));
        world.backend.onFunction = c.functions;
        auto *screen = new SwitchAccountScreen(world.context());
        world.navigator.push(screen);
        world.settle();
        // Runs the switch to its end, so the checks below see the final state and not one halfway
        // through.
        runTask(screen->state()->switchToAccount(target));
        world.settle();
        ASSERT_TRUE(world.backend.session.has_value()) << c.what;
        EXPECT_EQ(world.backend.session->userId(), "u1") << c.what;
        EXPECT_EQ(world.prefs.getString("member_id"), "m1") << c.what;
        // Together with the next count this shows that the old session was never given up: it was
        // not ended and then restored.
        EXPECT_EQ(world.backend.count("signIn"), 0) << c.what;
        EXPECT_EQ(world.backend.count("signOut"), 0) << c.what;
        // The busy mark has to be cleared after a failure too, or the list would go on showing a
        // switch in progress.
        EXPECT_FALSE(screen->state()->switchingAccountKey().has_value()) << c.what;
        EXPECT_EQ(world.topName(), "switchAccountScreen") << c.what;
    }
}
