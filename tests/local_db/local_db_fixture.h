/*
 * Gives the local database tests a real service over a temporary folder, and helpers to switch
 * accounts, open the current file and watch change keys. Switching works through the preferences:
 * signing in only stores a user id, and the next call for the database opens the file that belongs
 * to it. A context obtained earlier stays with the file it was opened for.
 */
#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "platform/preferences_store.h"
#include "services/local_db/local_database_errors.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/local_db_mapper.h"
#include "services/local_db/local_db_platform_factory_io.h"
#include "support/coro_test.h"
#include "support/prefs_folder_test.h"
#include "support/sample_records.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::test {

// A local database over a temporary folder and its own preferences file.
class LocalDbTest : public PrefsFolderTest {
protected:
    // The base has to run first, since makeService needs its folder and preferences. If it fails,
    // the macro returns before a service is built.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrefsFolderTest::SetUp());
        service = makeService();
    }

    // Kept apart from SetUp so that a test can build another service over the same folder and
    // preferences.
    std::unique_ptr<LocalDatabaseService> makeService() {
        LocalDatabaseService::Options options;
        options.folder = dir.path();
        return std::make_unique<LocalDatabaseService>(*prefs, options);
    }

    void signIn(const QString &authUserId) { prefs->setString(QStringLiteral("auth_user_id"), authUserId); }
    void signOut() { prefs->remove(QStringLiteral("auth_user_id")); }

    QString pathOf(const QString &scope) const {
        return local_db_io::getDatabasePath(dir.path(), local_db_io::scopedDatabaseFileName(scope));
    }

    // Asks the service afresh on each call, so the result follows the account signed in at that
    // moment.
    DbContext db() { return runTask(service->database()); }

    // Opens the signed-in account's damaged file: where the service moved it aside, empty (and
    // a failure) when it opened.
    QString movedAsideOnOpen() {
        try {
            db();
            ADD_FAILURE() << "a damaged file was opened";
        } catch (const LocalDatabaseException &error) {
            EXPECT_EQ(error.code(), LocalDatabaseException::Code::corruptFile);
            return error.movedAsideTo();
        }
        // Reached only after the failure above has been recorded, which does not end the test by
        // itself.
        return {};
    }

    // A connection of the test's own, beside the service's worker, for looking at a file.
    static std::unique_ptr<SqliteConnection> inspect(const QString &path) { return SqliteConnection::open(path); }

    // Collects change keys while it lives.
    struct KeyLog {
        // The callback holds a pointer to this object, so a log must stay where it was created and
        // not be copied or moved.
        explicit KeyLog(LocalDatabaseService &service)
            : subscription(service.changeEvents().subscribe([this](const QString &key) { keys << key; })) {}
        // Has to stay declared before the subscription: members are destroyed in reverse order, so
        // the subscription ends while the list it appends to still exists.
        QStringList keys;
        ChangeKeyBroadcaster::Subscription subscription;
    };

    std::unique_ptr<LocalDatabaseService> service;
};

inline Json outboxRow(const QString &id, const QString &type, const Json &payload, const QString &aggregateType = {},
                      const QString &aggregateId = {}, const QString &status = QStringLiteral("pending")) {
    // An empty aggregate type or id becomes null. A payload given as a JSON string is stored as
    // its bare text, which lets a test queue malformed JSON; any other payload is serialized, so
    // {"gameId": "G"} is stored as JSON text.
    return Json{{"id", id.toStdString()},
                {"viewer_id", "viewer"},
                {"aggregate_type", aggregateType.isEmpty() ? Json(nullptr) : Json(aggregateType.toStdString())},
                {"aggregate_id", aggregateId.isEmpty() ? Json(nullptr) : Json(aggregateId.toStdString())},
                {"operation_type", type.toStdString()},
                {"payload_json", payload.is_string() ? payload.get<std::string>() : payload.dump()},
                {"created_at", "2026-01-01T12:00:00.000Z"},
                {"updated_at", "2026-01-01T12:00:00.000Z"},
                {"status", status.toStdString()}};
}

} // namespace quorvel::test
