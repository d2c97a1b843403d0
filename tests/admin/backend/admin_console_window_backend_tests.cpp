// The system administrator's road through the real window against the local backend: the sign-in
// lands on the console with its four tabs, the beta codes open inside the more tab with the way back
// per tab, the password change holds for the next sign-in, and the logout forgets the identity.

#include "backend_harness.h"
#include "console_window_steps.h"
#include "signed_in_client.h"
#include "window_app.h"

#include "screens/admin/admin_console.h"
#include "screens/admin/admin_console_state.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/ui/admin_kit.h"
#include "screens/beta/beta_code_admin_screen.h"
#include "screens/core/app_navigator.h"
#include "support/coro_test.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"

#include <supabase/client.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

bool signsIn(BackendHarness &b, const QString &password) {
    try {
        signedInClient(b, kConsoleAdminEmail, password);
        return true;
    } catch (...) {
        return false;
    }
}

using AdminConsoleWindow = ConsoleWindowTest;

} // namespace

TEST_F(AdminConsoleWindow, TheSystemAdministratorWorksInTheConsoleAndLogsOut) {
    ASSERT_EQ(b.sql("SELECT count(*)::text FROM public.members m JOIN quorvel.system_administrators a "
                    "ON a.user_id = m.auth_user_id WHERE m.member_number = '0-0'")[0][0],
              std::optional<std::string>("1"));
    WindowApp app(b, {.folder = dir.path()});
    ASSERT_TRUE(submitConsoleLogin(app));
    QStringList seen;
    ASSERT_TRUE(pollUntil([&] {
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
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<beta::BetaCodeAdminScreen *>(more->topPage()) != nullptr; }));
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
    settings->currentField()->setText(QString::fromStdString(kConsoleAdminPassword));
    settings->newField()->setText(QStringLiteral("console-admin-2025"));
    settings->confirmField()->setText(QStringLiteral("console-admin-2025"));
    settings->changeButton()->click();
    ASSERT_TRUE(pollUntil([&] { return settings->currentField()->text().isEmpty(); }));
    EXPECT_TRUE(signsIn(b, QStringLiteral("console-admin-2025")));
    EXPECT_FALSE(signsIn(b, QString::fromStdString(kConsoleAdminPassword)));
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
