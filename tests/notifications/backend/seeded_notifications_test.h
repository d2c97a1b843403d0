#pragma once

// The notification suites' tests on the local backend: the demo seed, and the notification tables
// emptied before and after each test so that one test's rows never reach the next.

#include "backend_harness.h"
#include "window_app.h"

#include <gtest/gtest.h>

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
    void TearDown() override { b.sql(_emptyTables); }

    BackendHarness &b = BackendHarness::instance();

private:
    std::string _emptyTables;
};

} // namespace quorvel::test
