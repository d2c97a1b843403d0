#pragma once

// A screen or state test over one of the fake game environments (the game day's, the
// workspace's): the environment over a preferences file in a temporary folder, signed in as a
// member of a club; at the end the reads still waiting on its fake clock finish (and find the
// screen or state gone) before the environment goes.

#include "support/coro_test.h"
#include "widgets/kit_environment.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quorvel::test {

template <typename Env> class FakeEnvironmentTest : public ::testing::Test {
protected:
    // The environment, signed in as member of organization.
    void openEnvironment(const QString &member, const QString &organization) {
        env = std::make_unique<Env>(dir.filePath(QStringLiteral("prefs.json")));
        env->prefs.setString(QStringLiteral("member_id"), member);
        env->prefs.setString(QStringLiteral("organization_uuid"), organization);
    }
    // Once the test dropped its screen or state.
    void closeEnvironment() {
        env->fakeClock.advance(std::chrono::minutes(10));
        drainEvents(std::chrono::milliseconds(20));
        env.reset();
        widgets::KitEnvironment::setLanguageProvider({});
    }
    void setLanguage(const QString &language) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }

    QTemporaryDir dir;
    std::unique_ptr<Env> env;
};

} // namespace quorvel::test
