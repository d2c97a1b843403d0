// The system administrator's road through the real window against the local backend: the sign-in
// lands on the console with its four tabs, the beta codes open inside the more tab with the way back
// per tab, the password change holds for the next sign-in, and the logout forgets the identity.

#include "backend_harness.h"
#include "domain_seed.h"
#include "window_app.h"

#include "screens/admin/admin_console.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/ui/admin_kit.h"
#include "screens/beta/beta_code_admin_screen.h"
#include "screens/core/app_navigator.h"
#include "support/coro_test.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"

#include <supabase/client.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString kAdminEmail = QStringLiteral("admin@quorvel.local");
const std::string kAdminPassword = "console-admin-2024";

bool adminWindowUntil(const std::function<bool()> &done, int limitMs = 40000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return done();
}

bool signsIn(BackendHarness &b, const QString &password) {
    supabase::ClientOptions o;
    o.url = QUrl(b.url());
    o.anonKey = QString::fromLatin1(b.anonKey());
    o.autoRefreshToken = false;
    supabase::SupabaseClient client(o);
    try {
        runTask(client.auth().signInWithPassword({kAdminEmail, {}, password}));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TEST(AdminConsoleWindow, TheSystemAdministratorWorksInTheConsoleAndLogsOut) {
    BackendHarness &b = BackendHarness::instance();
    DomainSeed(b).reset();
    b.sql("SELECT set_config('quorvel.demo_admin_password', $1, false)", {kAdminPassword});
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
    b.sql("SELECT set_config('quorvel.demo_admin_password', '', false)");
    ASSERT_EQ(b.sql("SELECT count(*)::text FROM public.members m JOIN quorvel.system_administrators a "
                    "ON a.user_id = m.auth_user_id WHERE m.member_number = '0-0'")[0][0],
              std::optional<std::string>("1"));
    QTemporaryDir dir;
    WindowApp::Options options;
    options.folder = dir.path();
    WindowApp app(b, options);
    ASSERT_TRUE(app.waitFor("startScreenSignIn"));
    app.find<QPushButton>("startScreenSignIn")->click();
    ASSERT_TRUE(app.waitFor("clubLoginIdentifier"));
    app.find<QLineEdit>("clubLoginIdentifier")->setText(kAdminEmail);
    app.find<QLineEdit>("clubLoginPassword")->setText(QString::fromStdString(kAdminPassword));
    if (auto *save = app.find<QCheckBox>("clubLoginSaveDetails")) {
        save->setChecked(false);
    }
    app.find<QPushButton>("clubLoginSubmit")->click();
    QStringList seen;
    ASSERT_TRUE(adminWindowUntil([&] {
        const QString top = app.topName();
        if (seen.isEmpty() || seen.back() != top) {
            seen << top;
        }
        if (auto *notice = widgets::CustomSnackBar::current(app.window())) {
            if (!seen.contains(notice->text())) {
                seen << notice->text();
            }
        }
        return app.find<admin::AdminShell>("admin_shell") != nullptr;
    })) << seen.join(QStringLiteral(" | ")).toStdString()
        << "on top: " << app.topName().toStdString() << ", notice: "
        << (widgets::CustomSnackBar::current(app.window()) ? widgets::CustomSnackBar::current(app.window())->text()
                                                           : QString())
               .toStdString();
    auto *shell = app.find<admin::AdminShell>("admin_shell");
    for (const char *tab : {"admin_tab_overview", "admin_tab_organizations", "admin_tab_games", "admin_tab_more"}) {
        EXPECT_NE(shell->findChild<QPushButton *>(QString::fromLatin1(tab)), nullptr) << tab;
    }
    EXPECT_EQ(shell->index(), 0);
    EXPECT_EQ(app.services().preferences().getBool(QStringLiteral("is_system_admin")), true);

    // The beta codes open on the more tab's own stack, under which the navigation stays.
    shell->bottomNav()->entry(3)->click();
    AppNavigator *more = shell->navigator(3);
    ASSERT_TRUE(
        widgets::pressPressable(more->topPage()->findChild<QWidget *>(QStringLiteral("admin_tile_beta_codes"))));
    ASSERT_TRUE(
        adminWindowUntil([&] { return qobject_cast<beta::BetaCodeAdminScreen *>(more->topPage()) != nullptr; }));
    EXPECT_TRUE(shell->bottomNav()->isVisible());
    shell->bottomNav()->entry(0)->click();
    EXPECT_EQ(more->depth(), 2) << "another tab keeps the pushed screen";
    shell->bottomNav()->entry(3)->click();
    EXPECT_TRUE(shell->back());
    EXPECT_EQ(more->depth(), 1);

    // The password change, proven by the next sign-in.
    ASSERT_TRUE(widgets::pressPressable(more->topPage()->findChild<QWidget *>(QStringLiteral("admin_tile_settings"))));
    auto *settings = qobject_cast<admin::AdminSettingsScreen *>(more->topPage());
    ASSERT_NE(settings, nullptr);
    settings->currentField()->setText(QString::fromStdString(kAdminPassword));
    settings->newField()->setText(QStringLiteral("console-admin-2025"));
    settings->confirmField()->setText(QStringLiteral("console-admin-2025"));
    settings->changeButton()->click();
    ASSERT_TRUE(adminWindowUntil([&] { return settings->currentField()->text().isEmpty(); }));
    EXPECT_TRUE(signsIn(b, QStringLiteral("console-admin-2025")));
    EXPECT_FALSE(signsIn(b, QString::fromStdString(kAdminPassword)));
    EXPECT_TRUE(shell->back());

    // The logout ends on the sign-in with the identity keys gone.
    auto *logout = more->topPage()->findChild<QPushButton *>(QStringLiteral("admin_logout"));
    ASSERT_NE(logout, nullptr);
    logout->click();
    ASSERT_TRUE(app.waitFor("clubLoginIdentifier"));
    for (const QString &key : admin::adminLogoutKeys()) {
        EXPECT_FALSE(app.services().preferences().contains(key)) << key.toStdString();
    }
}
