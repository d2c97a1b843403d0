#pragma once

// The system administrator of the demo seed, as the console's window tests sign in: the seed
// takes the console's password from a setting that is cleared again right after it ran.

#include "backend_harness.h"
#include "domain_seed.h"
#include "window_app.h"

#include "screens/admin/ui/admin_kit.h"
#include "support/coro_test.h"

#include <QString>
#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>

namespace quorvel::test {

inline const QString kConsoleAdminEmail = QStringLiteral("admin@quorvel.local");
inline const std::string kConsoleAdminPassword = "console-admin-2024";

// Empties the database and runs the demo seed (QUORVEL_DEMO_SEED) with the administrator's
// password set for it.
inline void runDemoSeedWithConsoleAdmin(BackendHarness &b) {
    DomainSeed(b).reset();
    b.sql("SELECT set_config('quorvel.demo_admin_password', $1, false)", {kConsoleAdminPassword});
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
    b.sql("SELECT set_config('quorvel.demo_admin_password', '', false)");
}

// The administrator's club login by hand, up to the press of the login button.
inline bool submitConsoleLogin(WindowApp &app) {
    return app.submitClubLogin(kConsoleAdminEmail, QString::fromStdString(kConsoleAdminPassword));
}

// Signs the administrator in and hands out the console's shell once it is on top; each step
// asserts (call it under ASSERT_NO_FATAL_FAILURE).
inline void openConsoleShell(WindowApp &app, admin::AdminShell *&shell) {
    ASSERT_TRUE(submitConsoleLogin(app));
    ASSERT_TRUE(pollUntil([&] { return app.find<admin::AdminShell>("admin_shell") != nullptr; }));
    shell = app.find<admin::AdminShell>("admin_shell");
}

// The console's window tests: the demo seed with its administrator before each test, and a
// folder of the test's own for the application.
class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override { runDemoSeedWithConsoleAdmin(b); }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
};

} // namespace quorvel::test
