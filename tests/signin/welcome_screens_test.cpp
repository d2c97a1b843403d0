// The start-up with an organisation and the login transition: the cache warm-up, where the
// organisation's logo comes from, and what happens when the next screen cannot be opened.

#include "signin_fixture.h"

#include "screens/auth/branded_welcome_view.h"
#include "screens/auth/login_transition_screen.h"
#include "screens/launch/startup_with_org_screen.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

const QString kOrg = QStringLiteral("org1");

// The logo is stored exactly as given: std::nullopt leaves the field unset, while an empty QString
// makes a record that exists but names no logo. The logo table below relies on the second form for
// its record without a logo.
Organization organizationWithLogo(std::optional<QString> logo) {
    Organization organization;
    organization.id = kOrg;
    organization.name = QStringLiteral("FC Demo");
    organization.logoUrl = std::move(logo);
    return organization;
}

// Yields null when the screen holds no such view, so a caller has to assert on it before reading
// the logo.
signin::BrandedWelcomeView *welcomeOf(QWidget *screen) {
    return screen->findChild<signin::BrandedWelcomeView *>();
}

TEST(StartupWithOrg, WarmsUnitsAndMembersInTheBackgroundAndTheAdministratorSkipsIt) {
    SignInWorld world;
    LogCapture log;
    world.signedInAs("u1", "m1", kOrg);
    // The gate goes in before the screen is pushed, so both warm-up reads are held from their
    // start. It stays closed until the last lines of the test, which means neither read ever
    // answers within its time limit.
    world.signInBackend.warmUpGate = Gate<void>{};
    world.navigator.push(new StartupWithOrgScreen(world.context(), SignInTarget{kOrg, std::nullopt, "m1", {}, false}));
    world.settle();
    EXPECT_EQ(world.topName(), "home:m1"); // the landing does not wait for the warm-up
    EXPECT_TRUE(world.signInBackend.calls.contains("units:" + kOrg));
    EXPECT_TRUE(world.signInBackend.calls.contains("members:" + kOrg));
    // The reads have been asked for but not finished, so the success line must still be missing
    // here. Without this check the later one could pass on a line written too early.
    EXPECT_FALSE(log.contains(QStringLiteral("Data preloaded successfully")));
    // The limit runs on the fake clock, so nothing waits in real time. The success line is
    // expected although the gate is still closed: a read that ran out of time counts as done.
    world.clock.advance(2s); // both reads give up: empty lists
    world.settle();
    EXPECT_TRUE(log.contains(QStringLiteral("[StartupWithOrg] Data preloaded successfully")));

    // The recorded calls of the first start would satisfy a search for "units:", so they are
    // dropped first. The check after the second start looks for the bare prefix and would
    // therefore notice a read for whatever organisation.
    world.signInBackend.calls.clear();
    world.navigator.push(
        new StartupWithOrgScreen(world.context(), SignInTarget{"system-admin", std::nullopt, "m0", {}, true}));
    world.settle();
    EXPECT_EQ(world.topName(), "adminHome");
    EXPECT_FALSE(world.signInBackend.calls.join(',').contains("units:"));
    // Lets the reads that still wait on the gate run to their end while the world they refer to
    // exists.
    world.signInBackend.warmUpGate->state->setValue();
    world.settle();
}

// Each source found takes over from the one before; an address wins over a file.
TEST(WelcomeLogo, SourcesInTheirOrderForTheStartUpAndTheTransition) {
    struct Case {
        const char *what;
        bool offlineCopy;              // the start-up looks at the offline download, the transition not
        std::optional<QString> logo;   // the target's organisation record's logo; none: no record
        std::optional<QString> remote; // the logo of the organisation read from the backend
        // The backend read waits on a gate, so only the time limit can end it.
        bool remoteHangs;
        bool privateAccount;
        // "member-copy" stands for the path inside the world's own folder, which is known only
        // once that world exists. Other values are compared as they are.
        QString expected;
    };
    const QString memberCopy = QStringLiteral("member-copy.png");
    const QString offline = QStringLiteral("/offline/org1/logo/org1");
    const std::vector<Case> cases = {
        {"the member's copy", false, std::nullopt, std::nullopt, false, false, "member-copy"},
        {"the offline download's copy over the member's", true, std::nullopt, std::nullopt, false, false, offline},
        {"the record's address over any file", true, QStringLiteral(" org_icons/1.png "), QStringLiteral("remote.png"),
         false, false, QStringLiteral("org_icons/1.png")},
        {"without a record the organisation read", false, std::nullopt, QStringLiteral("remote.png"), false, false,
         QStringLiteral("remote.png")},
        {"a record without a logo: the organisation read", false, QString(), QStringLiteral("remote.png"), false, false,
         QStringLiteral("remote.png")},
        {"an organisation read past 4 s changes nothing", true, std::nullopt, QStringLiteral("remote.png"), true, false,
         offline},
        {"a private account shows none", true, QStringLiteral("org_icons/1.png"), std::nullopt, false, true, QString()},
    };
    // Each case builds its own world, so preferences, files and gates of one case cannot decide
    // the next.
    for (const Case &c : cases) {
        SignInWorld world;
        const QString copy = world.dir.filePath(memberCopy);
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file has to exist with some content but is no real image: the test compares the
        // chosen source and not a picture.
        file.write("png");
        file.close();
        world.prefs.setString(QStringLiteral("org_logo_member_m1_path"), copy);
        // The offline copy is registered in every case, also where the case does not look at it.
        // The first case thus shows that the flag keeps it out, and not a missing download.
        world.signInBackend.offlineFiles.insert(kOrg + QStringLiteral("|logo/") + kOrg, offline);
        if (c.remote) {
            world.signInBackend.organization = organizationWithLogo(c.remote);
        }
        if (c.remoteHangs) {
            world.signInBackend.organizationGate = Gate<void>{};
        }
        if (c.privateAccount) {
            world.prefs.setString(QStringLiteral("account_type"), QStringLiteral("private"));
        }
        SignInTarget target{kOrg, std::nullopt, "m1", std::nullopt, false};
        if (c.logo) {
            target.organization = organizationWithLogo(c.logo);
        }
        // The view has no parent and lives on the stack, so the loading below must have ended
        // before the loop body does.
        signin::BrandedWelcomeView view(false);
        LifetimeGuard lifetime;
        bool done = false;
        // Everything is passed as a parameter instead of being captured. The closure is a
        // temporary that is gone after this statement, while parameters are kept in the
        // coroutine's frame and survive its suspensions.
        auto loading = [](SignInContext ctx, signin::BrandedWelcomeView *v, SignInTarget t, bool offlineCopy,
                          LifetimeGuard::Token alive, bool *finished) -> QCoro::Task<void> {
            co_await showOrganizationLogo(ctx, v, t, offlineCopy, alive);
            *finished = true;
        }(world.context(), &view, target, c.offlineCopy, lifetime.token(), &done);
        // Moves the clock to the 4 s limit in every case. A read that hangs is given up here, and
        // the others need only the settling.
        world.clock.advance(4s);
        world.settle();
        // The gate of a hanging read is still closed at this point, so reaching the end proves
        // that the time limit released the loading.
        ASSERT_TRUE(done) << c.what;
        const QString expected = c.expected == QLatin1String("member-copy") ? copy : c.expected;
        EXPECT_EQ(view.logoSource(), expected) << c.what;
        runTask(std::move(loading));
        // The held read gets its answer only after the logo was checked, and is worked off while
        // the world still exists.
        if (c.remoteHangs) {
            world.signInBackend.organizationGate->state->setValue();
            world.settle();
        }
    }
}

TEST(LoginTransition, ShowsTheLogoOfTheOrganisationItWasGiven) {
    SignInWorld world;
    // The preference is written before the display service is rebuilt over it, so the setting is
    // in place whether the service reads it when constructed or later.
    world.prefs.setBool(DisplaySettingsService::animationsPreferenceKey, true);
    world.display = std::make_unique<DisplaySettingsService>(world.prefs);
    world.signedInAs("u1", "m1", kOrg);
    SignInTarget target{kOrg, QStringLiteral("4711-1"), "m1", organizationWithLogo(QStringLiteral("org_icons/7.png")),
                        false};
    auto *screen = new LoginTransitionScreen(world.context(), target);
    world.navigator.push(screen);
    world.settle();
    // Identity and logo are checked before the clock moves, while the transition is still the
    // screen on show.
    ASSERT_TRUE(screen->state()->identityConfirmed());
    ASSERT_TRUE(welcomeOf(screen));
    EXPECT_EQ(welcomeOf(screen)->logoSource(), QStringLiteral("org_icons/7.png"));
    EXPECT_FALSE(world.signInBackend.calls.contains("org:" + kOrg)); // the record had it
    // The transition is timed by the fake clock; after 3.7 s the landing must have taken its
    // place.
    world.clock.advance(3700ms);
    world.settle();
    EXPECT_EQ(world.topName(), "home:m1");
}

// A next screen that cannot be opened: the start-up shows the start screen at once instead of
// waiting out its 12 s, the transition offers "Try again".
TEST(WelcomeScreens, ANextScreenThatCannotBeOpened) {
    // The two rounds fail at different points: in one the navigator exists but the home screen
    // cannot be built, in the other the screen was never pushed and finds no navigator at all.
    for (const bool inNavigator : {true, false}) {
        SCOPED_TRACE(inNavigator ? "home cannot be built" : "no navigator");
        SignInWorld world;
        world.signedInAs("u1", "m1", kOrg);
        world.screens.homeFails = inNavigator;
        const SignInTarget target{kOrg, std::nullopt, "m1", {}, false};
        // Each screen runs in the navigator or, with none, on its own.
        const auto open = [&](QWidget *screen) {
            // A pushed screen is left to the navigator, while one that is not pushed keeps no
            // owner and has to be deleted by the test.
            if (inNavigator) {
                world.navigator.push(screen);
            }
            world.settle();
        };

        auto *startup = new StartupWithOrgScreen(world.context(), target);
        open(startup);
        // Only settling has happened and the clock was not advanced, so recovery cannot come from
        // the screen's own time limit.
        EXPECT_TRUE(startup->state()->recovering());
        EXPECT_FALSE(startup->state()->navigationCommitted());
        EXPECT_NE(startup->findChild<QWidget *>("start:skip"), nullptr);

        auto *transition = new LoginTransitionScreen(world.context(), target);
        open(transition);
        EXPECT_TRUE(transition->state()->failureShown());
        EXPECT_FALSE(transition->state()->navigationCommitted());
        // Retrying can succeed only where a navigator exists. Once the home screen can be built
        // again, the click must repeat the navigation and land there.
        if (inNavigator) {
            world.screens.homeFails = false;
            transition->findChild<QPushButton *>("login-transition-retry")->click();
            world.settle();
            EXPECT_EQ(world.topName(), "home:m1");
        } else {
            delete transition;
            delete startup;
        }
    }
}

} // namespace
