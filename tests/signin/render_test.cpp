// Every sign-in screen and state at the two window sizes users have (1280x720 and 1920x1080), in
// German and English: the page draws itself, and every button and field stands inside the window
// or inside a scroll area that brings it in. With $QUORVEL_RENDER_DIR set, each is saved there.

#include "signin_samples.h"

#include "support/window_fit.h"

#include "screens/auth/branded_welcome_view.h"
#include "screens/auth/club_login_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/login_transition_screen.h"
#include "screens/auth/registration_screens.h"
#include "screens/auth/saved_account_selection_screen.h"
#include "screens/auth/start_screen.h"
#include "screens/launch/startup_with_org_screen.h"
#include "screens/standins/standin_screens.h"
#include "theme/app_theme.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Each test calls render() once per screen state, and render() runs that state four times: two
// languages by two window sizes. A pass gets its own SignInWorld, so preferences, clock and
// backend start fresh, while the language provider and the theme are process-wide and are set
// outside the world.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty value, also when the variable is unset, means that the checks run but no
        // picture is written.
        folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        if (!folder.isEmpty()) {
            // mkpath also creates missing parent folders. Its result is not looked at here; a
            // folder that could not be made shows up as a failing save in render().
            QDir().mkpath(folder);
        }
        // The application's own look, as the running program installs it.
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    }
    // The provider is static and outlives the fixture. Without clearing it, the last language set
    // by render(), "en", would carry over into whatever test runs next in the same process.
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // Builds the page for each language and size, lets it settle, adjusts it, and saves it.
    // page: the page itself shows; handover: the page has passed the window to the next one.
    enum class Shows { page, handover };
    // build is called once in each of the four passes, so it has to return a new widget every time
    // and must not keep anything from an earlier world. adjust runs on the page after it has been
    // shown and settled, for states that only a live page can reach, such as the errors after a
    // click.
    void render(const QString &name, const std::function<QWidget *(SignInWorld &)> &build,
                const std::function<void(QWidget *, SignInWorld &)> &adjust = {}, Shows shows = Shows::page) {
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
            // Set before the world and the page are built, so that texts chosen during
            // construction are already in the language of this pass.
            widgets::KitEnvironment::setLanguageProvider([language] { return language; });
            for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
                SignInWorld world;
                // The stored identity is there for every screen, whether it needs one or not. The
                // transition and start-up screens are given the same member m1 and organisation
                // org1 as their target.
                world.signedInAs("u1", "m1", "org1");
                QWidget *page = build(world);
                world.navigator.push(page);
                // The size is set before show(), so the page is laid out for the tested size from
                // its first appearance.
                world.navigator.resize(size);
                world.navigator.show();
                world.settle(10);
                if (adjust) {
                    adjust(page, world);
                    // What adjust triggered, such as layout changes or resumed coroutines, has to
                    // be finished before the picture is taken.
                    world.settle(10);
                }
                // Name and language are filled in by one call and the width by a second:
                // "club_empty", "de" and 1280 give "club_empty_de_1280". The same text labels
                // failures and names the file.
                const QString shown = QStringLiteral("%1_%2_%3").arg(name, language).arg(size.width());
                const QPixmap shot = world.navigator.grab();
                // On a scaled display the pixmap has more pixels than the window has units, hence
                // the device-independent size. A window that ended up larger or smaller than asked
                // fails here.
                EXPECT_EQ(shot.deviceIndependentSize().toSize(), size) << shown.toStdString();
                if (shows == Shows::page) {
                    EXPECT_EQ(world.navigator.topPage(), page) << shown.toStdString();
                    // A blank page consists of very few colours, so more than three are taken as
                    // proof that something was drawn. The handover branch has no such check,
                    // because the page on top there is an empty named one from RecordingScreens.
                    EXPECT_GT(colourCount(shot.toImage()), 3) << shown.toStdString() << ": the page drew nothing";
                } else {
                    EXPECT_NE(world.navigator.topPage(), page) << shown.toStdString() << ": the page stayed";
                }
                // The whole navigator is searched, not just the built page, so after a handover
                // the check covers what then fills the window.
                EXPECT_EQ(cutOffControls(&world.navigator), QStringList()) << shown.toStdString();
                if (!folder.isEmpty()) {
                    const QString file = QStringLiteral("%1/%2.png").arg(folder, shown);
                    EXPECT_TRUE(shot.save(file)) << file.toStdString();
                }
                // Whatever still waits for the fake clock ends before the world goes.
                world.clock.advance(std::chrono::minutes(1));
                // The advanced clock releases waiting coroutines, and they still need the event
                // loop to finish. That has to happen while the page and the services they use
                // exist, which is until the end of this loop body.
                world.settle(10);
                world.navigator.hide();
            }
        }
    }

    // Target folder for the pictures, read in SetUp; empty when none are wanted.
    QString folder;
};

} // namespace

TEST_F(RenderTest, StartScreens) {
    // With true the screen stays on its entries, so the default expectation holds that the built
    // page is still on top. The second render passes false and expects the opposite.
    render("start_entries", [](SignInWorld &w) { return new StartScreen(w.context(), true); });
    // The check hands the window to the sign-in transition at once.
    render(
        "start_checking",
        [](SignInWorld &w) {
            w.auth->markIntentionalSignOut();
            return new StartScreen(w.context(), false);
        },
        {}, Shows::handover);
}

TEST_F(RenderTest, ClubLogin) {
    render("club_empty", [](SignInWorld &w) { return new ClubLoginScreen(w.context(), std::nullopt); });
    // The identifier comes in through the constructor, but the password can only be typed into the
    // finished page, hence the adjust step.
    render(
        "club_filled", [](SignInWorld &w) { return new ClubLoginScreen(w.context(), QStringLiteral("4711-2")); },
        [](QWidget *page, SignInWorld &) { page->findChild<QLineEdit *>("clubLoginPassword")->setText("secret"); });
    render(
        "club_errors", [](SignInWorld &w) { return new ClubLoginScreen(w.context(), std::nullopt); },
        // Signing in with both fields empty shows what each one needs.
        [](QWidget *page, SignInWorld &) { page->findChild<QPushButton *>("clubLoginSubmit")->click(); });
    // The busy look is put on the button by hand, without starting a sign-in, so the picture does
    // not depend on catching a request halfway.
    render(
        "club_busy", [](SignInWorld &w) { return new ClubLoginScreen(w.context(), QStringLiteral("4711-2")); },
        [](QWidget *page, SignInWorld &) {
            auto *button = page->findChild<QPushButton *>("clubLoginSubmit");
            button->setEnabled(false);
            widgets::setButtonBusy(button, true, QString());
        });
    render("club_locked", [](SignInWorld &w) {
        // The count alone is not a lockout; the end time below makes it one. Both are stored
        // before the screen is built, so it can find them when it loads the lockout. 272 seconds
        // are 4:32 minutes, which puts the message in its minutes form.
        w.prefs.setInt(LoginLockout::attemptsKey, 6);
        w.prefs.setString(LoginLockout::untilKey, w.clock.now().toLocal().addSeconds(272).toIso8601());
        for (const SavedAccount &a : demoAccounts()) {
            // saveAccount is a coroutine; runTask brings it to its end, so all three accounts are
            // stored before the screen is created.
            runTask(w.auth->savedAccounts().saveAccount(a, "pw"));
        }
        return new ClubLoginScreen(w.context(), std::nullopt);
    });
}

TEST_F(RenderTest, SavedAccountViews) {
    // Gives each of the three demo accounts a different status, so one picture shows them side by
    // side. The map is keyed by accountKey, not by list position, which keeps it valid for the
    // switch list, where the accounts are arranged differently.
    const auto statuses = [] {
        std::map<QString, SavedAccountValidationResult> results;
        const auto accounts = demoAccounts();
        results[SavedAccountValidationService::accountKey(accounts[0])] = {SavedAccountValidationStatus::checking};
        results[SavedAccountValidationService::accountKey(accounts[1])] = {SavedAccountValidationStatus::needsRelogin};
        results[SavedAccountValidationService::accountKey(accounts[2])] = {
            SavedAccountValidationStatus::networkUnknown};
        return results;
    };
    // Capturing by reference is fine here because render() has run all four passes by the time it
    // returns, while statuses is still in scope.
    render("picker_filled", [&](SignInWorld &) {
        auto *view = new SavedAccountSelectionScreen(SavedAccountSelectionMode::loginPicker, {});
        view->setAccounts(demoAccounts());
        view->setValidationResults(statuses());
        return view;
    });
    render("picker_empty",
           [](SignInWorld &) { return new SavedAccountSelectionScreen(SavedAccountSelectionMode::loginPicker, {}); });
    render("picker_loading", [](SignInWorld &) {
        auto *view = new SavedAccountSelectionScreen(SavedAccountSelectionMode::loginPicker, {});
        view->setLoading(true);
        return view;
    });
    render("switch_busy", [&](SignInWorld &) {
        SavedAccountSelectionScreen::Actions actions;
        actions.onDeleteAccount = [](SavedAccount) -> QCoro::Task<void> { co_return; };
        auto *view = switchAccountView(actions);
        // The result for the lead is passed too, although switchAccountView shows that account as
        // the current one and takes it out of the list.
        view->setValidationResults(statuses());
        // The steward's row, the first one to switch to.
        view->setBusyAccountKey(SavedAccountValidationService::accountKey(demoAccounts()[1]));
        return view;
    });
}

TEST_F(RenderTest, EmailLoginAndNotices) {
    render("email_empty", [](SignInWorld &w) { return new LoginScreen(w.context()); });
    // The error is produced by the screen's own sign-in path: the fields are filled and the button
    // is clicked through their object names, and nothing sets the error text directly.
    render(
        "email_error", [](SignInWorld &w) { return new LoginScreen(w.context()); },
        [](QWidget *page, SignInWorld &w) {
            auto *screen = static_cast<LoginScreen *>(page);
            screen->findChild<QLineEdit *>("loginIdentifier")->setText("lead@demo.quorvel.test");
            screen->findChild<QLineEdit *>("loginPassword")->setText("wrong");
            screen->findChild<QPushButton *>("loginSubmit")->click();
            // Lets the sign-in started by the click run to its answer.
            w.settle();
        });
    render("forgot_password", [](SignInWorld &w) { return makeForgotPasswordScreen(w.context()); });
    render("qr_scanner", [](SignInWorld &) { return new LoginQrScannerScreen; });
    render("standin_home", [](SignInWorld &) {
        return makeStandinScreen(widgets::kitText("standinHome"),
                                 {widgets::kitText("standinSignedInAs").arg("4711-2"),
                                  widgets::kitText("standinOrganization").arg("FC Demo 1911")},
                                 false, [](QWidget *) {});
    });
}

TEST_F(RenderTest, WelcomeScreens) {
    // Shared by the lambdas below through reference capture; it is only read, so the passes do not
    // influence one another.
    Organization demo;
    demo.id = "org1";
    demo.organizationId = "demo";
    demo.name = "FC Demo 1911";
    render("transition_welcome", [&](SignInWorld &w) {
        w.prefs.setString("member_name_m1", "Dana Lead");
        auto *view = new signin::BrandedWelcomeView(true);
        signin::BrandedWelcomeView::Greeting greeting;
        greeting.memberName = QStringLiteral("Dana Lead");
        greeting.organizationName = demo.name;
        view->setGreeting(greeting);
        view->play(0, 0, 0);
        return view;
    });
    render("transition_admin", [&](SignInWorld &) {
        auto *view = new signin::BrandedWelcomeView(true);
        signin::BrandedWelcomeView::Greeting greeting;
        // The administrator greeting is given neither a member nor an organisation name, so the
        // view has to manage without both.
        greeting.systemAdmin = true;
        view->setGreeting(greeting);
        view->play(0, 0, 0);
        return view;
    });
    render(
        "transition_failure",
        [&](SignInWorld &w) {
            // Animations on, so the screen waits for the fake clock instead of navigating at once.
            w.prefs.setBool(DisplaySettingsService::animationsPreferenceKey, true);
            // The world's constructor built its service with animations off, so a new one replaces
            // it. This has to come before context() is called, since the context refers to the
            // service itself and would be left pointing at the destroyed one.
            w.display = std::make_unique<DisplaySettingsService>(w.prefs);
            return new LoginTransitionScreen(w.context(), SignInTarget{"org1", {}, "m1", demo, false});
        },
        [](QWidget *page, SignInWorld &w) {
            static_cast<LoginTransitionScreen *>(page)->state()->showTransitionFailure();
            w.clock.advance(10s); // the animated run ends; the failure view stays
        });
    // The adjust step calls drainEvents without handing it the world, so the fake clock stands
    // still meanwhile and the start-up's 12 s limit does not run out before the picture is taken.
    render(
        "startup_org",
        [&](SignInWorld &w) {
            // The key ends in the member id of the target below, m1; a name stored for another id
            // would not belong to this member.
            w.prefs.setString("member_name_m1", "Sam Steward");
            // Animations on, so the welcome waits for the fake clock instead of leaving at once.
            w.prefs.setBool(DisplaySettingsService::animationsPreferenceKey, true);
            w.display = std::make_unique<DisplaySettingsService>(w.prefs);
            return new StartupWithOrgScreen(w.context(), SignInTarget{"org1", {}, "m1", demo, false});
        },
        [](QWidget *, SignInWorld &) { drainEvents(std::chrono::milliseconds(1200)); });
}

TEST_F(RenderTest, RegistrationScreens) {
    // Lives across all renders of this test. Every parts.in(w) adds one RegistrationService and
    // returns a context that refers to it, so the list may only grow while pages are open; five
    // renders with four passes each leave 20 entries.
    RegistrationParts parts;
    render("register_club_email", [&](SignInWorld &w) { return new MultiStepRegistrationScreen(parts.in(w)); });
    // advanceTo(2) completes the e-mail step and stops there, which leaves the code step in view.
    render(
        "register_club_code", [&](SignInWorld &w) { return new MultiStepRegistrationScreen(parts.in(w)); },
        [](QWidget *page, SignInWorld &w) { advanceTo(2, page, w); });
    render(
        "register_club_data", [&](SignInWorld &w) { return new MultiStepRegistrationScreen(parts.in(w)); },
        [](QWidget *page, SignInWorld &w) {
            // Step 3 needs the code step to succeed. The functions scripted by parts.in answer
            // "verified" to every call but start-registration, so any code passes.
            advanceTo(3, page, w);
            page->findChild<QPushButton *>("registrationAcceptAll")->click();
        });
    render(
        "register_private_data", [&](SignInWorld &w) { return new PrivateAccountRegistrationScreen(parts.in(w)); },
        [](QWidget *page, SignInWorld &w) { advanceTo(3, page, w); });
    // The success page is built directly from sample data instead of walking through the steps
    // before it.
    render("register_success", [&](SignInWorld &w) { return demoClubRegistered(parts, w); });
}
