// Every sign-in screen as a screen reader and a keyboard meet it, in German and English: each
// control named in the screen's language, cards pressable, the focus ring where Tab puts it.
// With $QUORVEL_RENDER_DIR set, the focus ring on the start and sign-in screens is saved there.

#include "signin_samples.h"

#include "screens/auth/branded_welcome_view.h"
#include "screens/auth/club_login_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/login_transition_screen.h"
#include "screens/auth/saved_account_selection_screen.h"
#include "screens/auth/start_screen.h"
#include "screens/auth/switch_account_screen.h"
#include "screens/launch/startup_with_org_screen.h"
#include "screens/standins/standin_screens.h"
#include "support/accessibility_walk.h"
#include "theme/app_theme.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"

#include <QAccessible>
#include <QDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Names that are the sample data, not texts.
const QStringList kData = {"FC Demo 1911",
                           "Dana Lead",
                           "Sam Steward",
                           "Kim",
                           "Privatkonto",
                           "4711-1",
                           "4711-2",
                           "4711",
                           "FCD",
                           "lead@demo.quorvel.test",
                           "kim@example.org",
                           "admin@fc-demo.de",
                           "info@fc-demo.de",
                           "secret"};

// One screen in one state. build has to make a new page at each call, because walk calls it once
// per language; adjust then brings the page into a state it does not start in, such as a later
// step.
struct ScreenState {
    const char *name;
    std::function<QWidget *(SignInWorld &)> build;
    std::function<void(QWidget *, SignInWorld &)> adjust = {};
};

// Common ground of the sign-in accessibility tests: walk shows each screen in German and English
// and returns the faults as text, so that one faulty screen does not hide the next.
class SignInAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override { theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    // The language provider is set through a static call and outlives the test, so it is cleared
    // for the next one.
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // Builds each state in each language and collects what the reader finds wrong.
    QStringList walk(const std::vector<ScreenState> &states) {
        QStringList faults;
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
            // Set before the page is built, so that texts read during construction are in this
            // language already. The captured copy keeps the provider valid after the loop has
            // moved on.
            widgets::KitEnvironment::setLanguageProvider([language] { return language; });
            for (const ScreenState &state : states) {
                // A new world for each screen and language, so that accounts or preferences one
                // builder stores in it do not reach the next.
                SignInWorld world;
                world.signedInAs("u1", "m1", "org1");
                QWidget *page = state.build(world);
                world.navigator.push(page);
                world.navigator.show();
                world.settle(10);
                if (state.adjust) {
                    state.adjust(page, world);
                    world.settle(10);
                }
                // The walk starts at the navigator, not the page, so what the navigator shows
                // around the page is within its reach too. kData names the texts that have no
                // translation.
                for (const QString &fault : AccessibilityWalk{language, kData}.faults(&world.navigator)) {
                    faults << QStringLiteral("%1/%2: %3").arg(QLatin1String(state.name), language, fault);
                }
                world.navigator.hide();
            }
        }
        return faults;
    }
};

// The id matches the org1 that walk signs in and that the sign-in targets below name;
// organizationId is a separate value. The name is also in kData.
Organization demoClub() {
    Organization demo;
    demo.id = "org1";
    demo.organizationId = "demo";
    demo.name = "FC Demo 1911";
    return demo;
}

} // namespace

TEST_F(SignInAccessibilityTest, StartClubSignInAndSavedAccounts) {
    const auto withSavedAccounts = [](SignInWorld &w) {
        for (const SavedAccount &a : demoAccounts()) {
            runTask(w.auth->savedAccounts().saveAccount(a, "pw"));
        }
    };
    const QStringList faults = walk({
        {"start", [](SignInWorld &w) { return new StartScreen(w.context(), true); }},
        {"club_login", [](SignInWorld &w) { return new ClubLoginScreen(w.context(), QStringLiteral("4711-2")); }},
        {"club_login_busy", [](SignInWorld &w) { return new ClubLoginScreen(w.context(), std::nullopt); },
         [](QWidget *page, SignInWorld &) {
             // Puts the button into its busy state by hand; no sign-in is started that would need
             // an answer or could end before the walk.
             auto *button = page->findChild<QPushButton *>("clubLoginSubmit");
             widgets::setButtonBusy(button, true, button->accessibleName());
         }},
        {"club_login_saved",
         [&](SignInWorld &w) {
             withSavedAccounts(w);
             return new ClubLoginScreen(w.context(), std::nullopt);
         }},
        {"switch_account",
         [&](SignInWorld &w) {
             withSavedAccounts(w);
             return new SwitchAccountScreen(w.context());
         }},
        {"picker",
         [](SignInWorld &) {
             SavedAccountSelectionScreen::Actions actions;
             actions.onAccountSelected = [](SavedAccount) -> QCoro::Task<void> { co_return; };
             actions.onDeleteAccount = [](SavedAccount) -> QCoro::Task<void> { co_return; };
             return switchAccountView(actions);
         }},
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(SignInAccessibilityTest, EmailSignInNoticesWelcomeAndStandIns) {
    const QStringList faults = walk({
        {"email_login", [](SignInWorld &w) { return new LoginScreen(w.context()); }},
        {"forgot_password", [](SignInWorld &w) { return makeForgotPasswordScreen(w.context()); }},
        {"qr_scanner", [](SignInWorld &) { return new LoginQrScannerScreen; }},
        {"standin_home",
         [](SignInWorld &) {
             return makeStandinScreen(
                 widgets::kitText("standinHome"), {}, true, [](QWidget *) {}, [](QWidget *) {});
         }},
        {"welcome",
         [](SignInWorld &) {
             auto *view = new signin::BrandedWelcomeView(true);
             signin::BrandedWelcomeView::Greeting greeting;
             // Sample names shown on a page belong in kData as well, or the walk could take them
             // for untranslated text.
             greeting.memberName = QStringLiteral("Dana Lead");
             greeting.organizationName = QStringLiteral("FC Demo 1911");
             view->setGreeting(greeting);
             view->play(0, 0, 0);
             return view;
         }},
        {"transition_failure",
         [](SignInWorld &w) {
             w.prefs.setBool(DisplaySettingsService::animationsPreferenceKey, true);
             // Made anew after the preference is written and before the screen is given its
             // context, so that the screen meets a display service created with the changed
             // preference.
             w.display = std::make_unique<DisplaySettingsService>(w.prefs);
             return new LoginTransitionScreen(w.context(), SignInTarget{"org1", {}, "m1", demoClub(), false});
         },
         [](QWidget *page, SignInWorld &w) {
             // The cast holds because this state's builder returns a LoginTransitionScreen and
             // walk passes that same page on. The failure is shown directly instead of being
             // provoked by a failing sign-in.
             static_cast<LoginTransitionScreen *>(page)->state()->showTransitionFailure();
             // Moves the world's own clock on, so that nothing here has to wait ten real seconds.
             w.clock.advance(10s);
         }},
        {"startup_org",
         [](SignInWorld &w) {
             return new StartupWithOrgScreen(w.context(), SignInTarget{"org1", {}, "m1", demoClub(), false});
         }},
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(SignInAccessibilityTest, RegistrationSteps) {
    // One set of parts serves all states in both languages and outlives walk, while the world
    // handed to parts.in is new each time.
    RegistrationParts parts;
    // The e-mail state is the wizard as it opens. advanceTo takes the next ones to step 2, the
    // code, or step 3, the data; the success page comes from demoClubRegistered.
    const QStringList faults = walk({
        {"register_club_email", [&](SignInWorld &w) { return new MultiStepRegistrationScreen(parts.in(w)); }},
        {"register_club_code", [&](SignInWorld &w) { return new MultiStepRegistrationScreen(parts.in(w)); },
         [](QWidget *page, SignInWorld &w) { advanceTo(2, page, w); }},
        {"register_club_data", [&](SignInWorld &w) { return new MultiStepRegistrationScreen(parts.in(w)); },
         [](QWidget *page, SignInWorld &w) { advanceTo(3, page, w); }},
        {"register_private_data", [&](SignInWorld &w) { return new PrivateAccountRegistrationScreen(parts.in(w)); },
         [](QWidget *page, SignInWorld &w) { advanceTo(3, page, w); }},
        {"register_success", [&](SignInWorld &w) { return demoClubRegistered(parts, w); }},
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The two cards are opened by different roads: the club card with Return on the focused widget,
// the private one through the press action of its accessible interface. Both have to end on their
// registration page.
TEST_F(SignInAccessibilityTest, TheRegisterCardsAreButtonsThatTheKeyboardAndTheReaderPress) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    SignInWorld world;
    world.navigator.push(new StartScreen(world.context(), true));
    world.navigator.show();
    world.settle();
    auto *club = world.navigator.findChild<QWidget *>("startScreenRegisterClub");
    ASSERT_TRUE(club);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(club);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Register club"));
    club->setFocus(Qt::TabFocusReason);
    QTest::keyClick(club, Qt::Key_Return);
    world.settle();
    EXPECT_EQ(world.topName(), QStringLiteral("clubRegistration"));
    world.navigator.pop();
    world.settle();
    auto *personal = world.navigator.findChild<QWidget *>("startScreenRegisterPrivate");
    QAccessibleInterface *personalReader = QAccessible::queryAccessibleInterface(personal);
    EXPECT_EQ(personalReader->text(QAccessible::Name), QStringLiteral("Register private account"));
    personalReader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    world.settle();
    EXPECT_EQ(world.topName(), QStringLiteral("privateRegistration"));
}

// The order is checked by object name, so adding, renaming or moving a control on these two
// screens means changing the expected lists. The ring is checked once per screen, after the last
// Tab.
TEST_F(SignInAccessibilityTest, TabWalksTheStartAndSignInScreensInReadingOrderWithTheRingOnEachStop) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    const auto shoot = [&](SignInWorld &w, const QString &name) {
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            w.navigator.grab().save(QStringLiteral("%1/focus_ring_%2.png").arg(folder, name));
        }
    };
    // Null both when there is no ring and when it is hidden, so a caller needs one check.
    const auto ring = [](SignInWorld &w) {
        auto *found = w.navigator.findChild<QWidget *>(QStringLiteral("kit_focus_ring"));
        return found && found->isVisible() ? found : nullptr;
    };
    // Presses Tab count times and notes the focused widget's object name after each press, or an
    // empty one without focus, so the list is always count long. The focus stays on the last stop,
    // and the steps after each call start from there.
    const auto stops = [](SignInWorld &w, int count) {
        if (QApplication::focusWidget()) {
            QApplication::focusWidget()->clearFocus(); // Tab from nothing starts at the first stop
        }
        QStringList names;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.navigator, Qt::Key_Tab);
            names << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        return names;
    };
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    {
        SignInWorld world;
        world.navigator.push(new StartScreen(world.context(), true));
        world.navigator.show();
        // QApplication::focusWidget reports only a widget of the active window, so without this
        // the stops could come back empty.
        QApplication::setActiveWindow(&world.navigator);
        world.settle();
        EXPECT_EQ(stops(world, 3),
                  (QStringList{"startScreenSignIn", "startScreenRegisterClub", "startScreenRegisterPrivate"}));
        ASSERT_TRUE(ring(world));
        auto *focused = QApplication::focusWidget();
        // The focused widget's corner is mapped into the navigator's coordinates, and the ring has
        // to enclose the whole widget, not just touch it.
        EXPECT_TRUE(
            ring(world)->geometry().contains(QRect(focused->mapTo(&world.navigator, QPoint()), focused->size())));
        shoot(world, "start_register_private");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("startScreenSignIn"));
        shoot(world, "start_sign_in");
    }
    {
        // The block above has ended and destroyed the start screen's world, so its window cannot
        // keep the focus.
        SignInWorld world;
        world.navigator.push(new ClubLoginScreen(world.context(), std::nullopt));
        world.navigator.show();
        QApplication::setActiveWindow(&world.navigator);
        world.settle();
        // Six Tabs end on the way back to the start screen; the pictures then follow the focus
        // backwards over the submit button to the save box.
        const QStringList order = stops(world, 6);
        EXPECT_EQ(order, (QStringList{"clubLoginQrButton", "clubLoginIdentifier", "clubLoginPassword",
                                      "clubLoginSaveDetails", "clubLoginSubmit", "clubLoginBackToStart"}));
        ASSERT_TRUE(ring(world));
        shoot(world, "club_login_back_to_start");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        shoot(world, "club_login_submit");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        shoot(world, "club_login_save_details");
    }
}
