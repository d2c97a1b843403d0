#pragma once

#include "models/radio_protocol.h"
#include "services/local_db/sqlite_connection.h"
#include "services/local_db/sqlite_worker.h"
#include "services/local_db/worker_call.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The device's own store of radio recordings: the sessions recorded here with their upload
// state, the closed segments that wait for their upload, and the deletions the backend has not
// confirmed yet. A SQLite file of its own ("radio_protocol_v1.db"), apart from the account
// databases. Every row carries the account that recorded it, and the queues hand out only the
// rows of the account asked for, so that one account's audio never goes out under another's
// session. Each store object opens its own connection on first use, on the database worker.
class RadioProtocolLocalStore {
public:
    static inline const QString kFileName = QStringLiteral("radio_protocol_v1.db");
    static constexpr int kSchemaVersion = 5;
    // A segment whose file is gone: set aside, out of the queue, so it holds nothing back.
    static inline const QString kSegmentMissing = QStringLiteral("missing");
    // A segment the backend refused for good: set aside with the refusal, out of the queue.
    static inline const QString kSegmentRefused = QStringLiteral("refused");

    RadioProtocolLocalStore(std::shared_ptr<SqliteWorker> worker, QString folder, Clock &clock);
    ~RadioProtocolLocalStore();
    RadioProtocolLocalStore(const RadioProtocolLocalStore &) = delete;
    RadioProtocolLocalStore &operator=(const RadioProtocolLocalStore &) = delete;

    QString path() const { return _path; }

    // accountId: the auth user who records; kept with the row. A session staged for deletion is
    // not written again.
    QCoro::Task<void> saveSession(RadioProtocolSession session, QString accountId);
    QCoro::Task<void> saveSegment(RadioProtocolSegment segment);
    QCoro::Task<void> markSessionRemote(QString sessionId);
    QCoro::Task<void> markSessionFinalizing(QString sessionId);
    QCoro::Task<void> markSegment(QString segmentId, QString status, bool clearPath = false,
                                  std::optional<QString> error = std::nullopt);
    // The queues of one account (all sessions of it), in their order.
    QCoro::Task<QList<RadioProtocolSegment>> pendingSegments(QString accountId);
    QCoro::Task<std::vector<Json>> sessionsPendingRemote(QString accountId);
    QCoro::Task<QList<RadioProtocolSession>> sessionsAwaitingFinalization(QString accountId);
    QCoro::Task<int> pendingCount(QString sessionId);
    QCoro::Task<QList<RadioProtocolSession>> sessions(QString organizationId, QString accountId);
    // The session's row, or none.
    QCoro::Task<std::optional<RadioProtocolSession>> session(QString sessionId);
    // The session's segment rows in any state, by sequence number.
    QCoro::Task<QList<RadioProtocolSegment>> segmentsOf(QString sessionId);
    // accountId: the auth user who deleted; only that account's hub sends and settles the mark.
    QCoro::Task<void> stageSessionDeletion(QString sessionId, QString accountId);
    QCoro::Task<QSet<QString>> pendingDeletionIds(QString accountId);
    // Every account's marks: what no list of this device shows again.
    QCoro::Task<QSet<QString>> allPendingDeletionIds();
    QCoro::Task<void> clearPendingDeletion(QString sessionId);
    // A session the backend refused for good leaves the queues (its segments and final analysis
    // with it) and keeps the refusal for the hub.
    QCoro::Task<void> setSessionAside(QString sessionId, QString reason);
    // Session id → the refusal, for the account's sessions that were set aside or hold a refused
    // segment.
    QCoro::Task<QHash<QString, QString>> setAsideReasons(QString accountId);
    QCoro::Task<void> close();

    // Brings an open connection's schema to the current version (exposed for the upgrade tests).
    static void migrate(SqliteConnection &connection);

private:
    struct Handle {
        std::unique_ptr<SqliteConnection> connection;
    };
    template <typename T> QCoro::Task<T> run(std::function<T(SqliteConnection &)> fn);
    QString nowText() const;

    std::shared_ptr<SqliteWorker> _worker;
    QString _path;
    Clock &_clock;
    // Touched only on the worker thread; shared so a queued job outlives this object.
    std::shared_ptr<Handle> _handle = std::make_shared<Handle>();
};

template <typename T> QCoro::Task<T> RadioProtocolLocalStore::run(std::function<T(SqliteConnection &)> fn) {
    return callOnWorker<T>(_worker.get(), [handle = _handle, path = _path, fn = std::move(fn)]() -> T {
        if (!handle->connection) {
            auto opened = SqliteConnection::open(path);
            migrate(*opened);
            handle->connection = std::move(opened);
        }
        return fn(*handle->connection);
    });
}

} // namespace quorvel
