// The own-account, password-reset and QR password screens as a screen reader meets them, in
// German and English: every control named, in the screen's language.

#include "account_flows_support.h"

#include "screens/account/account_security_screen.h"
#include "screens/auth/login_qr_password_screen.h"
#include "screens/auth/password_reset_code_screen.h"
#include "screens/auth/password_reset_link_screen.h"
#include "services/accounts/own_account_service.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_file_picker.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/safe_file_picker.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Lets the own-account screen run without the rest of the program: the updates finish at once and
// change nothing.
class NoNeighbours final : public OwnAccountNeighbours {
public:
    QCoro::Task<void> updateMemberNames(QString, QString, QString, QString) override { co_return; }
    // The widget has no parent, so whoever asks for it must take ownership.
    QWidget *startScreen() override { return new QWidget; }
    QString languageCode() const override { return QStringLiteral("de"); }
    QCoro::Task<void> changeLanguage(QString) override { co_return; }
};

// AuthFixture is a base class, so its backend, session, audit, clock and auth are complete before
// the members below are built from them.
struct AccountAccessibilityTest : ::testing::Test, AuthFixture {
    AccountAccessibilityTest() : own(backend, account, *auth, &audit, clock), safePicker(picker, clock) {
        // Needs a running QApplication, because the result of the cast is dereferenced without a
        // check.
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        reset = std::make_unique<PasswordResetService>(backend, *auth, prefs, clock);
        // Each backend function reports success; only login-qr-code also demands a password
        // change. The lambda captures nothing, so its coroutine depends on no object that could
        // disappear.
        backend.onFunction = [](QString name, Json) -> QCoro::Task<EdgeFunctionResponse> {
            if (name == u"login-qr-code") {
                co_return EdgeFunctionResponse{200, Json{{"success", true}, {"requiresPasswordChange", true}}};
            }
            co_return EdgeFunctionResponse{200, Json{{"success", true}}};
        };
        prefs.setString(QStringLiteral("auth_user_id"), QStringLiteral("u-1"));
        prefs.setString(QStringLiteral("login_identifier"), QStringLiteral("sam@demo.test"));
    }
    // The language provider is global to the widgets, so it is cleared here; otherwise the last
    // language walked would carry over into later tests.
    ~AccountAccessibilityTest() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // Builds the screen in each language (with that language's texts installed) and walks it;
    // after is run on the shown screen before the walk (a tab switched, a mode flipped).
    QStringList walk(const char *name, const std::function<QWidget *(QWidget *host)> &build,
                     const std::function<void(QWidget *)> &after = {}) {
        QStringList faults;
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
            // Captures the language by value, because the provider stays installed after this turn
            // of the loop.
            widgets::KitEnvironment::setLanguageProvider([language] { return language; });
            QWidget host;
            // The texts go onto the host before build runs, so a screen that reads them while it
            // is being constructed finds them.
            AppLocalizations::install(&host, &lookupAppLocalizations(AppLocale{language, {}}));
            host.resize(1280, 800);
            // build must make the screen a child of the host. The host is a local, so each
            // language gets a fresh screen that is destroyed at the end of its turn.
            QWidget *screen = build(&host);
            screen->resize(host.size());
            host.show();
            // Gives queued events and layout time to settle before the walk; the same wait follows
            // after, whose change may queue more.
            drainEvents(std::chrono::milliseconds(30));
            if (after) {
                after(screen);
                drainEvents(std::chrono::milliseconds(30));
            }
            const QStringList data = {QStringLiteral("sam@demo.test"), QStringLiteral("m-1"), QStringLiteral("org-1")};
            for (const QString &fault : AccessibilityWalk{language, data}.faults(&host)) {
                // Each fault carries the case and language, as in "account/de: ...", since the
                // test reports all of them in one message.
                faults << QStringLiteral("%1/%2: %3").arg(QLatin1String(name), language, fault);
            }
        }
        return faults;
    }

    // Members are built in this order: account must come before own and picker before safePicker,
    // as the constructor hands the first of each pair to the second.
    FakeOwnAccountBackend account;
    OwnAccountService own;
    FakeFilePicker picker;
    widgets::SafeFilePicker safePicker;
    NoNeighbours hood;
    std::unique_ptr<PasswordResetService> reset;
};

} // namespace

TEST_F(AccountAccessibilityTest, OwnAccountOnEveryTab) {
    const auto build = [this](QWidget *host) {
        return new AccountSecurityScreen(OwnAccountContext{own, *auth, prefs, safePicker, hood}, "org-1", "m-1", host);
    };
    QStringList faults = walk("account", build);
    // The first walk covers the tab shown at the start, and these cover indexes 1 to 3, each on a
    // newly built screen. The index is limited to the last tab, so with three tabs the last one is
    // walked twice instead of failing.
    for (int tab = 1; tab < 4; ++tab) {
        faults << walk("account_tab", build, [tab](QWidget *screen) {
            if (auto *tabs = screen->findChild<QTabWidget *>()) {
                tabs->setCurrentIndex(std::min(tab, tabs->count() - 1));
            }
        });
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(AccountAccessibilityTest, PasswordResetByCodeAndByLink) {
    // Has no scripted answers, so a screen that called a scripted sign-in or password method on it
    // would get an exception. Both locals outlive the screens, because walk destroys each host
    // before it returns.
    FakeOwnAccountBackend recoveryAccount;
    PasswordRecoveryService recovery(backend, recoveryAccount);
    QStringList faults =
        walk("reset_code", [this](QWidget *host) { return new PasswordResetCodeScreen(*reset, *auth, clock, host); });
    faults << walk("reset_link", [&](QWidget *host) {
        ResetPasswordScreenState::Dependencies deps{&recovery, auth.get(), &backend, {}};
        return new ResetPasswordScreen(deps, std::nullopt, host);
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(AccountAccessibilityTest, QrPasswordStepInBothModes) {
    const auto build = [this](QWidget *host) {
        auto *screen = new LoginQrPasswordScreen(
            LoginQrPasswordScreen::Dependencies{*reset, *auth, {}, [] { return new QWidget; }});
        // The screen is constructed without a parent; this hands it to the host, which then shows
        // and deletes it.
        screen->setParent(host);
        return screen;
    };
    QStringList faults = walk("qr_password_new", build);
    faults << walk("qr_password_existing", build, [](QWidget *screen) {
        // The object name must match the button in the screen. If it isn't found nothing is
        // clicked, and the first mode is simply walked again.
        if (auto *flip = screen->findChild<QPushButton *>(QStringLiteral("qrPasswordSwitchMode"))) {
            flip->click();
        }
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}
