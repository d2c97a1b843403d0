/*
 * Keeps sessions, segments and deletion marks in three SQLite tables, with the statements run as
 * jobs on the database worker through run(), which opens and migrates the file before the first
 * one. A session enters with remote_created 0, moves on through markSessionRemote and, once it has
 * ended, through markSessionFinalizing. A segment is queued while its status is 'pending' or
 * 'retry' and its session row exists and is not set aside. stageSessionDeletion replaces the rows
 * with a mark, and saveSession skips that id until clearPendingDeletion removes the mark.
 */
#include "services/radio_protocol/radio_protocol_local_store.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace quorvel {

namespace {

// Used only for a new file. A further column has to go in here and also into a new step of
// migrate(), with kSchemaVersion raised, or new and upgraded files would differ.
constexpr auto kRadioStoreSessionColumns = R"(
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  game_id TEXT,
  created_by TEXT NOT NULL,
  session_type TEXT NOT NULL,
  title TEXT NOT NULL,
  status TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  duration_ms INTEGER NOT NULL,
  language TEXT NOT NULL,
  legal_confirmation_at TEXT NOT NULL,
  analysis_status TEXT NOT NULL DEFAULT 'live',
  finalization_progress REAL NOT NULL DEFAULT 0,
  finalization_revision INTEGER NOT NULL DEFAULT 0,
  evaluation_opt_in INTEGER NOT NULL DEFAULT 0,
  remote_created INTEGER NOT NULL DEFAULT 0,
  account_id TEXT,
  set_aside_reason TEXT)";

// The pair of session and sequence number is unique besides the id, so a segment saved with a new
// id but a number already taken replaces the older row.
constexpr auto kRadioStoreSegmentTable = R"(CREATE TABLE IF NOT EXISTS segments (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  sequence_no INTEGER NOT NULL,
  started_offset_ms INTEGER NOT NULL,
  ended_offset_ms INTEGER NOT NULL,
  byte_size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  storage_path TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  status TEXT NOT NULL,
  local_path TEXT,
  last_error TEXT,
  updated_at TEXT NOT NULL,
  UNIQUE (session_id, sequence_no)))";

// Shared by the new-file branch and the version 3 step of migrate(). It already holds account_id,
// which is why the version 5 step looks before it adds that column.
constexpr auto kRadioStorePendingDeletions = R"(CREATE TABLE IF NOT EXISTS pending_deletions (
  session_id TEXT PRIMARY KEY,
  requested_at TEXT NOT NULL,
  account_id TEXT))";

bool hasRadioStoreColumn(SqliteConnection &db, const QString &table, const QString &column) {
    // table comes from the fixed list of this file, never from data.
    const SqlRows columns = db.query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    return std::any_of(columns.begin(), columns.end(),
                       [&](const Json &row) { return row.value("name", std::string()) == column.toStdString(); });
}

// SQLite keeps the flag as 0 or 1, so it is turned back into a boolean before the model reads the
// row. A value other than 1, null included, becomes false.
RadioProtocolSession radioSessionFromRow(const Json &row) {
    Json json = row;
    json["evaluation_opt_in"] = row.value("evaluation_opt_in", Json(0)) == Json(1);
    return RadioProtocolSession::fromJson(json);
}

} // namespace

// Only the folder is created here; the database is opened by the first job, so an error in opening
// or migrating shows up in that call and not in the constructor. The clock is held by reference
// and has to outlive the store.
RadioProtocolLocalStore::RadioProtocolLocalStore(std::shared_ptr<SqliteWorker> worker, QString folder, Clock &clock)
    : _worker(std::move(worker)), _path(folder + QStringLiteral("/") + kFileName), _clock(clock) {
    QDir().mkpath(folder);
}

RadioProtocolLocalStore::~RadioProtocolLocalStore() {
    // The connection closes on the worker thread, after the jobs already queued.
    _worker->post([handle = std::move(_handle)]() mutable { handle.reset(); });
}

// Reads the file's version and brings it to kSchemaVersion in one transaction, so a failure leaves
// the old schema with its old number and the next open tries again. The upgrade steps build on
// each other and must stay in ascending order: a file of version 2 skips the first step and runs
// those for 3, 4 and 5.
void RadioProtocolLocalStore::migrate(SqliteConnection &db) {
    const int version = db.userVersion();
    // Throws before anything is written. run() keeps a connection only after migrate() has
    // returned, so each later call opens the file anew and fails the same way.
    if (version > kSchemaVersion) {
        throw SqliteException(0, 0, QStringLiteral("radio_protocol_v1.db was written by a newer version"));
    }
    if (version == kSchemaVersion) {
        return;
    }
    db.execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // SQLite reports version 0 for a file that never had one set. Such a file gets the tables
        // in their final form, so none of the ALTER steps below may run on it.
        if (version == 0) {
            db.executeScript(QStringLiteral("CREATE TABLE IF NOT EXISTS sessions (") + kRadioStoreSessionColumns +
                             QStringLiteral(");") + kRadioStoreSegmentTable +
                             QStringLiteral(";CREATE INDEX IF NOT EXISTS segments_pending_idx ON segments "
                                            "(status, sequence_no);") +
                             kRadioStorePendingDeletions + QStringLiteral(";"));
        } else {
            if (version < 2) {
                db.executeScript(
                    QStringLiteral("ALTER TABLE sessions ADD COLUMN analysis_status TEXT NOT NULL DEFAULT 'live';"
                                   "ALTER TABLE sessions ADD COLUMN finalization_progress REAL NOT NULL DEFAULT 0;"
                                   "ALTER TABLE sessions ADD COLUMN finalization_revision INTEGER NOT NULL DEFAULT 0;"
                                   "ALTER TABLE sessions ADD COLUMN evaluation_opt_in INTEGER NOT NULL DEFAULT 0;"));
            }
            if (version < 3) {
                db.executeScript(QString::fromLatin1(kRadioStorePendingDeletions) + QStringLiteral(";"));
            }
            if (version < 4) {
                // Rows of earlier versions have no recording account; they go out with any.
                db.executeScript(QStringLiteral("ALTER TABLE sessions ADD COLUMN account_id TEXT;"));
            }
            if (version < 5) {
                // A deletion staged before this version has no account; any account's hub sends it.
                db.executeScript(QStringLiteral("ALTER TABLE sessions ADD COLUMN set_aside_reason TEXT;"));
                // A file of version 2 has just got the table, with account_id, from the version 3
                // step, and adding the column twice would be an error. A table that was there
                // before and lacks the column gets it now.
                if (!hasRadioStoreColumn(db, QStringLiteral("pending_deletions"), QStringLiteral("account_id"))) {
                    db.executeScript(QStringLiteral("ALTER TABLE pending_deletions ADD COLUMN account_id TEXT;"));
                }
            }
        }
        db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        db.execute(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// The methods that need a time call this before they queue their job, so the stamp is the moment
// of the call and not the moment the worker gets to it.
QString RadioProtocolLocalStore::nowText() const {
    return _clock.now().toUtc().toIso8601();
}

// Writes the whole row anew and sets remote_created back to 0, so a session saved again after
// markSessionRemote turns up in sessionsPendingRemote once more.
QCoro::Task<void> RadioProtocolLocalStore::saveSession(RadioProtocolSession session, QString accountId) {
    Json row = session.toJson();
    row["evaluation_opt_in"] = session.evaluationOptIn ? 1 : 0;
    row["remote_created"] = 0;
    // An empty account is stored as NULL, and the account queries hand such a row to whichever
    // account asks. Stored as an empty string it would match no signed-in account.
    row["account_id"] = accountId.isEmpty() ? Json(nullptr) : Json(accountId.toStdString());
    const std::string id = session.id.toStdString();
    // The job runs later and on another thread, so it takes copies of the row and the id.
    auto job = run<void>([row, id](SqliteConnection &db) {
        // A session staged for deletion stays deleted: a late save of a recording's state must
        // not bring its row back.
        db.execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            // The check and the insert share one transaction that holds the write lock from its
            // start, so no other connection can stage a deletion between the two.
            const Json staged =
                db.queryValue(QStringLiteral("SELECT COUNT(*) AS value FROM pending_deletions WHERE session_id = ?"),
                              Json::array({id}));
            // With a mark present the insert is left out, the transaction commits without a
            // change, and the caller sees a normal end, not an error.
            if (!(staged.is_number_integer() && staged.get<int>() > 0)) {
                db.insert(QStringLiteral("sessions"), row, ConflictRule::replace);
            }
            db.execute(QStringLiteral("COMMIT"));
        } catch (...) {
            db.execute(QStringLiteral("ROLLBACK"));
            throw;
        }
    });
    co_await job;
}

// Takes the segment's server form and adds the columns of the local queue. With status 'pending'
// or 'retry' the segment joins the queue at once, provided its session row exists. A row with the
// same id is replaced as a whole.
QCoro::Task<void> RadioProtocolLocalStore::saveSegment(RadioProtocolSegment segment) {
    Json row = segment.toServerJson();
    row["status"] = segment.status.toStdString();
    row["local_path"] = segment.localPath ? Json(segment.localPath->toStdString()) : Json(nullptr);
    row["last_error"] = segment.lastError ? Json(segment.lastError->toStdString()) : Json(nullptr);
    row["updated_at"] = nowText().toStdString();
    auto job =
        run<void>([row](SqliteConnection &db) { db.insert(QStringLiteral("segments"), row, ConflictRule::replace); });
    co_await job;
}

// Takes the session out of sessionsPendingRemote and meets one of the conditions of
// sessionsAwaitingFinalization. An unknown id changes nothing and raises no error.
QCoro::Task<void> RadioProtocolLocalStore::markSessionRemote(QString sessionId) {
    auto job = run<void>([sessionId](SqliteConnection &db) {
        db.execute(QStringLiteral("UPDATE sessions SET remote_created = 1 WHERE id = ?"),
                   Json::array({sessionId.toStdString()}));
    });
    co_await job;
}

// Moving the status away from 'live' is what keeps sessionsAwaitingFinalization from returning the
// session a second time.
QCoro::Task<void> RadioProtocolLocalStore::markSessionFinalizing(QString sessionId) {
    auto job = run<void>([sessionId](SqliteConnection &db) {
        db.execute(QStringLiteral("UPDATE sessions SET analysis_status = 'finalizing', finalization_progress = 0.02 "
                                  "WHERE id = ?"),
                   Json::array({sessionId.toStdString()}));
    });
    co_await job;
}

// The status decides about the queue: 'pending' and 'retry' keep the segment in it, other values
// take it out. last_error is written on each call, so a call without an error clears the one
// before. clearPath only forgets the path and deletes no file; as stageSessionDeletion finds files
// by this column, the file should be gone before its path is cleared.
QCoro::Task<void> RadioProtocolLocalStore::markSegment(QString segmentId, QString status, bool clearPath,
                                                       std::optional<QString> error) {
    const QString now = nowText();
    auto job = run<void>([segmentId, status, clearPath, error, now](SqliteConnection &db) {
        // The optional part is fixed text without a placeholder, so the four bound values keep
        // their order in both forms.
        db.execute(QStringLiteral("UPDATE segments SET status = ?, last_error = ?, updated_at = ?%1 WHERE id = ?")
                       .arg(clearPath ? QStringLiteral(", local_path = NULL") : QString()),
                   Json::array({status.toStdString(), error ? Json(error->toStdString()) : Json(nullptr),
                                now.toStdString(), segmentId.toStdString()}));
    });
    co_await job;
}

// The join leaves out segments whose session has no row or is set aside. The order is by sequence
// number across all sessions of the account: two sessions with segments 1 and 2 each come out as
// 1, 1, 2, 2. An empty accountId finds only rows without an account, since saveSession stores no
// empty ones.
QCoro::Task<QList<RadioProtocolSegment>> RadioProtocolLocalStore::pendingSegments(QString accountId) {
    auto job = run<SqlRows>([accountId](SqliteConnection &db) {
        return db.query(QStringLiteral("SELECT g.* FROM segments g JOIN sessions s ON s.id = g.session_id "
                                       "WHERE g.status IN ('pending', 'retry') AND s.set_aside_reason IS NULL "
                                       " AND (s.account_id IS NULL OR s.account_id = ?) "
                                       "ORDER BY g.sequence_no ASC"),
                        Json::array({accountId.toStdString()}));
    });
    const SqlRows rows = co_await job;
    QList<RadioProtocolSegment> out;
    for (const Json &row : rows) {
        out.append(RadioProtocolSegment::fromJson(row));
    }
    co_return out;
}

// Returns the rows as JSON with the local columns still in them, such as account_id and
// remote_created. The end time is not asked for, so a session that is still being recorded is
// included.
QCoro::Task<std::vector<Json>> RadioProtocolLocalStore::sessionsPendingRemote(QString accountId) {
    auto job = run<SqlRows>([accountId](SqliteConnection &db) {
        SqlRows rows = db.query(
            QStringLiteral(
                "SELECT * FROM sessions WHERE remote_created = 0 "
                "AND set_aside_reason IS NULL AND (account_id IS NULL OR account_id = ?) ORDER BY started_at ASC"),
            Json::array({accountId.toStdString()}));
        // These rows do not pass through radioSessionFromRow, so the flag is turned into a boolean
        // here in the same way.
        for (Json &row : rows) {
            row["evaluation_opt_in"] = row.value("evaluation_opt_in", Json(0)) == Json(1);
        }
        return rows;
    });
    co_return co_await job;
}

// A session qualifies once the backend knows it, it has ended and its analysis status is still
// 'live'. Segments that still wait do not hold it back in this query; pendingCount tells how many
// there are.
QCoro::Task<QList<RadioProtocolSession>> RadioProtocolLocalStore::sessionsAwaitingFinalization(QString accountId) {
    auto job = run<SqlRows>([accountId](SqliteConnection &db) {
        return db.query(QStringLiteral("SELECT * FROM sessions WHERE remote_created = 1 AND ended_at IS NOT NULL "
                                       "AND analysis_status = 'live' AND set_aside_reason IS NULL "
                                       "AND (account_id IS NULL OR account_id = ?) "
                                       "ORDER BY started_at ASC"),
                        Json::array({accountId.toStdString()}));
    });
    const SqlRows rows = co_await job;
    QList<RadioProtocolSession> out;
    for (const Json &row : rows) {
        out.append(radioSessionFromRow(row));
    }
    co_return out;
}

// Counts by status alone, without account or set-aside reason. A session set aside with three
// waiting segments still gives 3, while pendingSegments returns none of them.
QCoro::Task<int> RadioProtocolLocalStore::pendingCount(QString sessionId) {
    auto job = run<Json>([sessionId](SqliteConnection &db) {
        return db.queryValue(QStringLiteral("SELECT COUNT(*) AS value FROM segments WHERE status IN ('pending', "
                                            "'retry') AND session_id = ?"),
                             Json::array({sessionId.toStdString()}));
    });
    const Json value = co_await job;
    co_return value.is_number_integer() ? value.get<int>() : 0;
}

// Newest first, and unlike the queues it includes sessions that are set aside; setAsideReasons
// gives the refusal to show with them.
QCoro::Task<QList<RadioProtocolSession>> RadioProtocolLocalStore::sessions(QString organizationId, QString accountId) {
    auto job = run<SqlRows>([organizationId, accountId](SqliteConnection &db) {
        return db.query(QStringLiteral("SELECT * FROM sessions WHERE organization_id = ? "
                                       "AND (account_id IS NULL OR account_id = ?) ORDER BY started_at DESC"),
                        Json::array({organizationId.toStdString(), accountId.toStdString()}));
    });
    const SqlRows rows = co_await job;
    QList<RadioProtocolSession> out;
    for (const Json &row : rows) {
        out.append(radioSessionFromRow(row));
    }
    co_return out;
}

// Looks up by id alone, whichever account recorded the session. A session staged for deletion has
// lost its row and gives none.
QCoro::Task<std::optional<RadioProtocolSession>> RadioProtocolLocalStore::session(QString sessionId) {
    auto job = run<SqlRows>([sessionId](SqliteConnection &db) {
        return db.query(QStringLiteral("SELECT * FROM sessions WHERE id = ?"), Json::array({sessionId.toStdString()}));
    });
    const SqlRows rows = co_await job;
    if (rows.empty()) {
        co_return std::nullopt;
    }
    co_return radioSessionFromRow(rows.front());
}

QCoro::Task<QList<RadioProtocolSegment>> RadioProtocolLocalStore::segmentsOf(QString sessionId) {
    auto job = run<SqlRows>([sessionId](SqliteConnection &db) {
        return db.query(QStringLiteral("SELECT * FROM segments WHERE session_id = ? ORDER BY sequence_no ASC"),
                        Json::array({sessionId.toStdString()}));
    });
    const SqlRows rows = co_await job;
    QList<RadioProtocolSegment> out;
    for (const Json &row : rows) {
        out.append(RadioProtocolSegment::fromJson(row));
    }
    co_return out;
}

// Works in three steps whose order matters: read the file paths, swap the rows for a mark in one
// transaction, then delete the files. The paths have to come first because the DELETE removes
// them, and the files last because a failed transaction keeps the rows, which then still need
// their audio.
QCoro::Task<void> RadioProtocolLocalStore::stageSessionDeletion(QString sessionId, QString accountId) {
    const QString now = nowText();
    auto job = run<SqlRows>([sessionId, accountId, now](SqliteConnection &db) {
        const Json args = Json::array({sessionId.toStdString()});
        SqlRows files = db.query(QStringLiteral("SELECT local_path FROM segments WHERE session_id = ?"), args);
        // The mark and both deletes take effect together. Rows gone without a mark would leave
        // nothing to tell the backend, and a late saveSession could bring the session back.
        db.execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            // The session id is the key, so staging the same session again replaces the mark with
            // the new time and account.
            db.execute(QStringLiteral("INSERT OR REPLACE INTO pending_deletions (session_id, requested_at, account_id) "
                                      "VALUES (?, ?, ?)"),
                       Json::array({sessionId.toStdString(), now.toStdString(),
                                    accountId.isEmpty() ? Json(nullptr) : Json(accountId.toStdString())}));
            db.execute(QStringLiteral("DELETE FROM segments WHERE session_id = ?"), args);
            db.execute(QStringLiteral("DELETE FROM sessions WHERE id = ?"), args);
            db.execute(QStringLiteral("COMMIT"));
        } catch (...) {
            db.execute(QStringLiteral("ROLLBACK"));
            throw;
        }
        return files;
    });
    const SqlRows paths = co_await job;
    for (const Json &row : paths) {
        const Json path = row.value("local_path", Json(nullptr));
        // A path cleared by markSegment is null and is skipped. The result of the removal is not
        // looked at, so a file that is already gone stops nothing.
        if (path.is_string() && !path.get<std::string>().empty()) {
            QFile::remove(QString::fromStdString(path.get<std::string>()));
        }
    }
}

// Besides the account's own marks this returns those without an account, so that deletions staged
// without one are sent as well.
QCoro::Task<QSet<QString>> RadioProtocolLocalStore::pendingDeletionIds(QString accountId) {
    auto job = run<SqlRows>([accountId](SqliteConnection &db) {
        return db.query(QStringLiteral("SELECT session_id FROM pending_deletions "
                                       "WHERE account_id IS NULL OR account_id = ?"),
                        Json::array({accountId.toStdString()}));
    });
    const SqlRows rows = co_await job;
    QSet<QString> ids;
    for (const Json &row : rows) {
        ids.insert(QString::fromStdString(row.value("session_id", std::string())));
    }
    co_return ids;
}

// Has no account filter, so it suits hiding sessions but not sending deletions, which goes by
// pendingDeletionIds.
QCoro::Task<QSet<QString>> RadioProtocolLocalStore::allPendingDeletionIds() {
    auto job = run<SqlRows>(
        [](SqliteConnection &db) { return db.query(QStringLiteral("SELECT session_id FROM pending_deletions")); });
    const SqlRows rows = co_await job;
    QSet<QString> ids;
    for (const Json &row : rows) {
        ids.insert(QString::fromStdString(row.value("session_id", std::string())));
    }
    co_return ids;
}

// Once the mark is gone, saveSession writes this id again. It should therefore go only when the
// deletion is settled and no save of the recording can still follow.
QCoro::Task<void> RadioProtocolLocalStore::clearPendingDeletion(QString sessionId) {
    auto job = run<void>([sessionId](SqliteConnection &db) {
        db.execute(QStringLiteral("DELETE FROM pending_deletions WHERE session_id = ?"),
                   Json::array({sessionId.toStdString()}));
    });
    co_await job;
}

// The queues test the reason for NULL, so even an empty reason takes the session out. Its segments
// keep their own status and are held back through the join in pendingSegments.
QCoro::Task<void> RadioProtocolLocalStore::setSessionAside(QString sessionId, QString reason) {
    auto job = run<void>([sessionId, reason](SqliteConnection &db) {
        db.execute(QStringLiteral("UPDATE sessions SET set_aside_reason = ? WHERE id = ?"),
                   Json::array({reason.toStdString(), sessionId.toStdString()}));
    });
    co_await job;
}

// Joins two sources: the reason on the session itself and the errors of its refused segments. Both
// parts filter by account, so the account is bound twice, before and after the segment status, to
// match the order of the placeholders.
QCoro::Task<QHash<QString, QString>> RadioProtocolLocalStore::setAsideReasons(QString accountId) {
    auto job = run<SqlRows>([accountId](SqliteConnection &db) {
        return db.query(
            QStringLiteral("SELECT id AS session_id, set_aside_reason AS reason FROM sessions "
                           "WHERE set_aside_reason IS NOT NULL AND (account_id IS NULL OR account_id = ?) "
                           "UNION ALL "
                           "SELECT g.session_id, g.last_error AS reason FROM segments g JOIN sessions s "
                           "ON s.id = g.session_id WHERE g.status = ? AND (s.account_id IS NULL OR s.account_id = ?)"),
            Json::array({accountId.toStdString(), kSegmentRefused.toStdString(), accountId.toStdString()}));
    });
    const SqlRows rows = co_await job;
    QHash<QString, QString> reasons;
    for (const Json &row : rows) {
        const QString id = QString::fromStdString(row.value("session_id", std::string()));
        const Json reason = row.value("reason", Json(nullptr));
        // The first row of a session wins, so three refused segments give one entry. A missing
        // reason is kept as an empty string, so the session still appears in the result.
        if (!reasons.contains(id)) {
            reasons.insert(id, reason.is_string() ? QString::fromStdString(reason.get<std::string>()) : QString());
        }
    }
    co_return reasons;
}

// Closes the connection behind the jobs already queued and waits for it. The handle itself stays,
// so a later call on this store opens the file again.
QCoro::Task<void> RadioProtocolLocalStore::close() {
    auto done = std::make_shared<Completion<void>>();
    SqliteWorker *worker = _worker.get();
    _worker->post([worker, handle = _handle, done] {
        // The connection goes before the reply is sent, so the file is closed by the time the
        // waiting caller continues.
        handle->connection.reset();
        worker->reply([done] { done->setValue(); });
    });
    co_await Completion<void>::wait(done);
}

} // namespace quorvel
