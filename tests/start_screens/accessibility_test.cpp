// The first screens of a start as a screen reader meets them, in German and English: the
// language choice, the loading view, the e-mail verification wait and the maintenance notice
// with its code dialog.

#include "screens/auth/email_verification_wait.h"
#include "screens/launch/startup_screens.h"
#include "screens/maintenance/maintenance_mode_screen.h"
#include "services/settings/localization_service.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "../support/fake_clock.h"
#include "switched_on_maintenance.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Builds each start screen in a real window and collects the faults that test::AccessibilityWalk
// reports, once in German and once in English. A test hands walk a build function, walk sets up
// the language, shows the window and returns the faults as text, and the test expects that list to
// be empty. The language provider is shared by the whole process, so it is set again for each
// language and cleared after each test.
class StartAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override { theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance())); }
    // The provider set last by walk answers "en" and would otherwise stay in place for whichever
    // test runs next.
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // Walks window in each language, built by build with that language's texts installed.
    static QStringList walk(const char *name, const std::function<void(QWidget &window)> &build,
                            const QStringList &data = {}) {
        QStringList faults;
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
            // The language is captured by value because the provider stays installed after this
            // loop variable is gone, until the next pass or TearDown replaces it.
            widgets::KitEnvironment::setLanguageProvider([language] { return language; });
            QWidget window;
            // The texts go onto the window before build runs, so a screen created as its child can
            // already find them while it is being constructed.
            AppLocalizations::install(&window, &lookupAppLocalizations(AppLocale{language, {}}));
            window.resize(900, 640);
            build(window);
            window.show();
            test::drainEvents(std::chrono::milliseconds(30));
            for (const QString &fault : test::AccessibilityWalk{language, data}.faults(&window)) {
                // The three values are filled in by one arg call, so a percent sign inside a fault
                // is not taken for a placeholder. A result starts like "startup/de: ".
                faults << QStringLiteral("%1/%2: %3").arg(QLatin1String(name), language, fault);
            }
        }
        return faults;
    }
};

TEST_F(StartAccessibilityTest, TheLanguageCardsAreButtonsNamedByTheirLanguage) {
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath(QStringLiteral("p.json")));
    LocalizationService localization(prefs);
    LanguageSelectionScreen screen(localization, {});
    screen.show();
    QStringList names;
    for (const char *card : {"languageCard_de", "languageCard_en"}) {
        // A card that is missing gives a null object, for which Qt returns a null interface, so
        // the assertion below covers both cases.
        QAccessibleInterface *reader =
            QAccessible::queryAccessibleInterface(screen.findChild<QAbstractButton *>(QString::fromLatin1(card)));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->role(), QAccessible::PushButton);
        names << reader->text(QAccessible::Name);
    }
    // Each language is named in itself, as the choice is made before any language is set.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English")}));
    // The two names are the languages' own names, the same whatever the language.
    const QStringList faults = walk(
        "language", [&](QWidget &window) { new LanguageSelectionScreen(localization, {}, &window); }, names);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(StartAccessibilityTest, LoadingViewAndEmailVerification) {
    test::FakeClock clock;
    RegistrationSuccessScreenState::Dependencies deps;
    deps.currentUser = [] { return Json(nullptr); };
    // Only the address is handed over, so the clock is declared before deps and outlives the
    // windows that walk builds and destroys.
    deps.clock = &clock;
    QStringList faults = walk("startup", [](QWidget &window) { new StartupUnifiedView(&window); });
    faults << walk("email_verification", [&](QWidget &window) {
        auto *screen = new RegistrationSuccessScreen(deps, {}, &window);
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and is handled before walk shows the window.
        QCoreApplication::sendEvent(screen, &change);
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(StartAccessibilityTest, MaintenanceNoticeAndItsCodeDialog) {
    SwitchedOnMaintenance maintenance;
    MaintenanceModeService &service = maintenance.service;
    QStringList faults = walk("maintenance", [&](QWidget &window) {
        auto *gate = new MaintenanceGate(service, new QWidget, &window);
        // The plain window has no layout to stretch the gate, so the gate is given the same 900 by
        // 640 that walk gives the window.
        gate->resize(900, 640);
    });
    faults << walk("maintenance_code", [&](QWidget &window) {
        auto *gate = new MaintenanceGate(service, new QWidget, &window);
        gate->resize(900, 640);
        // The notice has to exist before it can be looked up, so the window is shown and its
        // events run here already; walk does that only after build returns.
        window.show();
        test::drainEvents(std::chrono::milliseconds(30));
        auto *notice = window.findChild<MaintenanceModeScreen *>();
        // A failure here leaves only this lambda: the test is marked as failed, but walk still
        // goes on with the window as it stands.
        ASSERT_TRUE(notice);
        notice->openBypassDialog();
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

} // namespace
} // namespace quorvel
