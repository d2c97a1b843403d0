/*
 * Runs the outbox against a real database file while a test decides what time it is and who is
 * signed in. SetUp builds the parts in the order they need each other: preferences, database,
 * signed-in user, queue. Tests write through the queue or put rows past it with insertRow, and
 * then read back through the queue's lists or with plain SQL. The helpers drive their coroutines
 * to the end with runTask, so test bodies read as straight-line code.
 */
#pragma once

#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/queued_operation.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/local_outbox.h"
#include "support/prefs_folder_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quorvel::test {

// An outbox over a local database in a temporary folder, with its own preferences, a fake clock
// and a settable signed-in user (the account file follows "auth_user_id", the queue's viewer the
// session, as in the application).
class OutboxTest : public PrefsFolderTest {
protected:
    // The base class must succeed first because the next line dereferences prefs; on a fatal
    // failure the macro returns before that.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrefsFolderTest::SetUp());
        localDb = openLocalDatabase(*prefs, dir.path(), clock);
        signIn(QStringLiteral("alice"));
        queue = makeQueue();
    }

    // The viewer is read through the lambda at each call, so a later signIn or viewer.reset() also
    // reaches queues that already exist. Passing another queue's chain makes both share one write
    // order.
    std::unique_ptr<OfflineQueueService> makeQueue(std::shared_ptr<AsyncLock> chain = nullptr) {
        return openOutbox(
            *localDb, *prefs, clock, [this] { return viewer; }, std::move(chain));
    }

    void signIn(const QString &user) {
        prefs->setString(QStringLiteral("auth_user_id"), user);
        viewer = user;
    }

    // Asked for anew on each call and not kept, because signIn can switch the account file between
    // two calls.
    DbContext db() { return runTask(localDb->database()); }
    SqlRows sql(const QString &statement, Json args = Json::array()) { return runTask(db().query(statement, args)); }
    // Gives the first column of the first row, so select a single column. A null result means
    // either no row or a stored NULL.
    Json value(const QString &statement, Json args = Json::array()) {
        const SqlRows rows = sql(statement, std::move(args));
        return rows.empty() ? Json(nullptr) : rows.front().begin().value();
    }

    QString now() const { return clock.now().toIso8601(); }
    QString inSeconds(qint64 seconds) const { return clock.now().addSeconds(seconds).toIso8601(); }

    // A stored operation as a local write transaction would insert it.
    void insertRow(const QString &id, const QString &type, const Json &payload, const QString &createdAt,
                   const QString &status = QStringLiteral("pending"), const std::optional<QString> &nextAttemptAt = {},
                   const std::optional<QString> &aggregateType = {}, const std::optional<QString> &aggregateId = {},
                   qint64 attempts = 0) {
        // The row belongs to alice whoever is signed in, and organization_id is not set; a test
        // that needs it must update the row afterwards.
        Json row = {{"id", id.toStdString()},
                    {"viewer_id", "alice"},
                    {"aggregate_type", aggregateType ? Json(aggregateType->toStdString()) : Json(nullptr)},
                    {"aggregate_id", aggregateId ? Json(aggregateId->toStdString()) : Json(nullptr)},
                    {"operation_type", type.toStdString()},
                    {"payload_json", payload.dump()},
                    {"created_at", createdAt.toStdString()},
                    {"updated_at", createdAt.toStdString()},
                    {"attempt_count", attempts},
                    {"next_attempt_at", nextAttemptAt ? Json(nextAttemptAt->toStdString()) : Json(nullptr)},
                    {"status", status.toStdString()}};
        runTask(db().insert(QStringLiteral("offline_outbox"), row));
    }

    std::optional<Json> stored(const QString &id) {
        for (const Json &operation : runTask(queue->getPending())) {
            if (operation["id"] == id.toStdString()) {
                // std::in_place builds the Json directly inside the optional, which keeps Json's
                // own broad conversions out of the choice of constructor.
                return std::optional<Json>(std::in_place, operation);
            }
        }
        for (const Json &operation : runTask(queue->getDeadLetters())) {
            if (operation["id"] == id.toStdString()) {
                return std::optional<Json>(std::in_place, operation);
            }
        }
        return std::nullopt;
    }

    static QStringList idsOf(const std::vector<Json> &operations) {
        QStringList ids;
        for (const Json &operation : operations) {
            ids << QString::fromStdString(operation["id"].get<std::string>());
        }
        return ids;
    }
    static QStringList idsOf(const std::vector<QueuedOperation> &operations) {
        QStringList ids;
        for (const QueuedOperation &operation : operations) {
            ids << operation.id;
        }
        return ids;
    }

    // Members are destroyed in reverse order: the queue goes first, while the viewer its lambda
    // reads, the database and the clock still exist.
    FakeClock clock{Timestamp::parse(u"2026-03-01T12:00:00Z")};
    std::unique_ptr<LocalDatabaseService> localDb;
    // Empty means that nobody is signed in.
    std::optional<QString> viewer;
    std::unique_ptr<OfflineQueueService> queue;
};

} // namespace quorvel::test
