#pragma once

// The notification suites' tests on the local backend: the demo seed, and the notification tables
// emptied before and after each test so that one test's rows never reach the next.

#include "backend_harness.h"
#include "window_app.h"
#include "window_steps.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace quorvel::test {

class SeededNotificationsTest : public ::testing::Test {
protected:
    // tables: the list after TRUNCATE ("public.member_notifications", say).
    explicit SeededNotificationsTest(const std::string &tables) : _emptyTables("TRUNCATE " + tables) {}

    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        b.sql(_emptyTables);
    }
    // The window's app goes before the tables are emptied, so that nothing it still runs writes
    // into the next test.
    void TearDown() override {
        app.reset();
        b.sql(_emptyTables);
    }

    // The window app on a folder of its own, with the steward signed in on their home frame.
    void openAsSteward() { openAs(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")); }
    // The same for another demo member, in the language given.
    void openAs(const QString &memberNumber, const QString &password, const QString &language = QStringLiteral("de")) {
        WindowApp::Options options{_appFolder.path(), {}};
        options.language = language;
        app = std::make_unique<WindowApp>(b, options);
        ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, memberNumber, password, frame));
    }

    BackendHarness &b = BackendHarness::instance();
    std::unique_ptr<WindowApp> app;
    home::HomeFrame *frame = nullptr;

private:
    std::string _emptyTables;
    QTemporaryDir _appFolder;
};

} // namespace quorvel::test
