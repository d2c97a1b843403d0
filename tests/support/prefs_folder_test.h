#pragma once

// A temporary folder with a preferences file of its own: the ground the local services' fixtures
// build on, so that each test starts from empty preferences and leaves nothing behind.

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::test {

class PrefsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        accountSession = std::make_unique<AccountSession>(*prefs);
    }

    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> accountSession; // who is signed in, over prefs
};

} // namespace quorvel::test
