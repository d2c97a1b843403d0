#pragma once

#include "platform/preferences_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "support/fake_clock.h"
#include "support/local_outbox.h"
#include "support/prefs_folder_test.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quorvel::test {

// The local database and its outbox in a temporary folder for the signed-in "viewer", on a fake
// clock: what the coordinator's services work on.
class ViewerOutboxFixture : public PrefsFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrefsFolderTest::SetUp());
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer"));
        localDb = openLocalDatabase(*prefs, dir.path(), clock);
        queue = openOutbox(*localDb, *prefs, clock, [] { return std::optional<QString>(QStringLiteral("viewer")); });
    }

    FakeClock clock;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OfflineQueueService> queue;
};

} // namespace quorvel::test
