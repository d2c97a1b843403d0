/*
 * Keeps operations in the local table offline_outbox until a sender has delivered them. An
 * operation goes in as pending, turns to sending when it is claimed, and then is removed after
 * success or becomes retrying or dead after a failure. Reads of the queue open the database
 * through queueFile, which first takes over entries that an older queue left in the preferences.
 * Writes are packed into steps and run through serializedWrite or serializedQueueWrite, with the
 * tests a write rests on made in the same transaction. The sender can remove one operation and
 * claim the next in a single call, or claim one ahead while another is under way.
 */
#include "services/outbox/offline_queue_service.h"

#include "services/core/service_errors.h"
#include "services/local_db/local_database_schema_part.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/outbox_queries.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"

#include <QUuid>

#include <algorithm>
#include <limits>

namespace quorvel {

using namespace outbox;

namespace {

// Preferences key for the scope that owned the legacy database. runLegacyMigration compares its
// value with the current scope; if the value is blank, entries that name no account stay in the
// legacy list.
const QString kQueueLegacyOwnerKey = QStringLiteral("offline_legacy_database_owner_v1");
// Used both as an account name and as a scope: legacyAccountOf does not accept it as an account,
// and runLegacyMigration gives this scope no entry that lacks one.
const QString kAnonymous = QStringLiteral("anonymous");

// replacePayload throws these two texts together with the codes outbox_operation_gone and
// outbox_operation_in_flight, so a caller can tell the cases apart by code and need not compare
// the wording.
const QString kGoneMessage = QStringLiteral("Die vorgemerkte Aktion wurde bereits abgeschlossen oder entfernt.");
const QString kInFlightMessage =
    QStringLiteral("Diese Aktion wird bereits synchronisiert. Bitte danach erneut bearbeiten.");

QString newQueueId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// For these types addOperation looks for a queued twin before it inserts. A type that is not
// listed is inserted each time, even with an equal payload. The list is built once, on the first
// call.
bool isDeduplicatedType(const QString &type) {
    static const QStringList types = {
        outbox::typeText(OperationType::setPreparation),   outbox::typeText(OperationType::startFirstHalf),
        outbox::typeText(OperationType::endFirstHalf),     outbox::typeText(OperationType::startSecondHalf),
        outbox::typeText(OperationType::endFullTime),      outbox::typeText(OperationType::resetToScheduled),
        outbox::typeText(OperationType::revertToHalftime), outbox::typeText(OperationType::markGameNotificationsRead),
    };
    return types.contains(type);
}

// Makes a missing key and an explicit null compare as equal in isDuplicate.
Json valueOrNull(const Json &map, std::string_view key) {
    const Json *value = fieldOf(map, key);
    return value ? *value : Json(nullptr);
}

// Whether a queued operation of the same type already stands for this one.
bool isDuplicate(const QString &type, const Json &payload, const Json &queuedPayload) {
    // The values are compared as JSON, so the number 7 and the text "7" are different games. A
    // queued payload that is not an object matches nothing.
    if (!queuedPayload.is_object() || valueOrNull(queuedPayload, "gameId") != valueOrNull(payload, "gameId")) {
        return false;
    }
    // Read marks count per member: for game 7, a queued mark of member 1 does not stand for one of
    // member 2. For the other types the game alone decides, so a queued endFirstHalf for game 7
    // covers a second one.
    return type != outbox::typeText(OperationType::markGameNotificationsRead) ||
           valueOrNull(queuedPayload, "memberId") == valueOrNull(payload, "memberId");
}

// The account a legacy entry names, if any.
std::optional<QString> legacyAccountOf(const Json &entry) {
    // viewerId comes first and the payload's authUserId is the fallback. A viewerId of " u1 "
    // gives "u1"; a viewerId of "anonymous" with an authUserId of "u2" gives "u2".
    for (const std::optional<QString> &candidate :
         {textOf(entry, "viewerId"), textOf(payloadOf(entry), "authUserId")}) {
        if (candidate && !candidate->trimmed().isEmpty() && candidate->trimmed() != kAnonymous) {
            return candidate->trimmed();
        }
    }
    return std::nullopt;
}

bool isAbsentOrNull(const Json &map, std::string_view key) {
    const Json *value = fieldOf(map, key);
    return !value || value->is_null();
}

// Starts from a copy, so fields not named here survive unchanged. The tests look at entry and the
// results go into operation, which matters where one filled field feeds another.
Json filledLegacyOperation(const Json &entry, const QString &now) {
    Json operation = entry;
    const std::optional<QString> id = textOf(entry, "id");
    if (!id || id->trimmed().isEmpty()) {
        operation["id"] = newQueueId().toStdString();
    }
    if (isAbsentOrNull(entry, "type")) {
        operation["type"] = "unknown";
    }
    const Json *payload = fieldOf(entry, "payload");
    // A payload that is a list, a text, null or missing becomes an empty object, so code that
    // looks up payload fields later has an object to look in.
    operation["payload"] = payload && payload->is_object() ? *payload : Json::object();
    if (isAbsentOrNull(entry, "ts")) {
        operation["ts"] = now.toStdString();
    }
    if (isAbsentOrNull(entry, "createdAt")) {
        // Taken from operation and not from entry, so ts has to be filled first. An entry with
        // only ts gets that time here; an entry with neither gets the current time in both.
        operation["createdAt"] = operation["ts"];
    }
    if (isAbsentOrNull(entry, "updatedAt")) {
        operation["updatedAt"] = now.toStdString();
    }
    // A number is read through attemptCountOf, and a missing or null count becomes 0. A value of
    // another kind, such as the text "3", stays as the entry had it.
    if (const Json *attempts = fieldOf(entry, "attemptCount"); attempts && attempts->is_number()) {
        operation["attemptCount"] = attemptCountOf(entry);
    } else if (!attempts || attempts->is_null()) {
        operation["attemptCount"] = 0;
    }
    if (isAbsentOrNull(entry, "nextAttemptAt")) {
        operation["nextAttemptAt"] = now.toStdString();
    }
    if (isAbsentOrNull(entry, "status")) {
        operation["status"] = kStatusPending;
    }
    return operation;
}

} // namespace

// The database is tested first because the fallback for the clock is read from it. A write chain
// that is handed in is kept, so its lock can be shared with other holders; without one this object
// makes its own.
OfflineQueueService::OfflineQueueService(Dependencies deps) : _deps(std::move(deps)) {
    if (!_deps.localDb) {
        throw StateError(QStringLiteral("The outbox needs the local database."));
    }
    if (!_deps.preferences) {
        throw StateError(QStringLiteral("The outbox needs the preferences."));
    }
    if (!_deps.clock) {
        _deps.clock = &_deps.localDb->clock();
    }
    if (!_deps.writeChain) {
        _deps.writeChain = std::make_shared<AsyncLock>();
    }
}

// Stamps written to the queue and the moment compared with nextAttemptAt both come from this clock
// in UTC, so they can be compared directly.
Timestamp OfflineQueueService::now() const {
    return _deps.clock->now().toUtc();
}

QString OfflineQueueService::nowText() const {
    return timeText(now());
}

bool OfflineQueueService::isPermissionDeniedFailure(const std::optional<QString> &lastError) {
    return outbox::isPermissionDeniedFailure(lastError);
}

// ---- Adding, reading, removing ----

QCoro::Task<void> OfflineQueueService::add(outbox::QueuedPayload payload) {
    // No account is named, so addOperation asks currentViewerId when its step runs, which can be
    // later than this call if other writes are ahead of it.
    auto adding = addOperation(payload.typeText(), payload.stored(), DbContext(), std::nullopt);
    co_await adding;
}

// The account passed here replaces the lookup even when it is empty: an empty viewerId stores the
// operation without an owner and does not fall back to the account signed in.
QCoro::Task<void> OfflineQueueService::add(outbox::QueuedPayload payload, DbContext context, QString viewerId) {
    auto adding = addOperation(payload.typeText(), payload.stored(), context, viewerId);
    co_await adding;
}

QCoro::Task<void> OfflineQueueService::addOperation(QString type, Json payload, DbContext pinned,
                                                    std::optional<QString> viewerId) {
    // This lambda is a coroutine, and its captures live in the closure, not in the coroutine
    // frame. Keeping step as a local until the await below has ended keeps them alive; the other
    // steps in this class follow the same pattern.
    std::function<QCoro::Task<void>(DbContext)> step = [this, type, payload,
                                                        viewerId](DbContext context) -> QCoro::Task<void> {
        // One reading of the clock for the four stamps. nextAttemptAt equals the creation time, so
        // the operation is due at once.
        const QString time = nowText();
        Json operation = Json::object();
        operation["id"] = newQueueId().toStdString();
        operation["type"] = type.toStdString();
        operation["payload"] = payload;
        operation["ts"] = time.toStdString();
        operation["createdAt"] = time.toStdString();
        operation["updatedAt"] = time.toStdString();
        operation["attemptCount"] = 0;
        operation["nextAttemptAt"] = time.toStdString();
        operation["lastError"] = nullptr;
        operation["status"] = kStatusPending;
        operation["deadLetterAt"] = nullptr;
        // The account signed in now (or the one named) owns the operation, whatever ids its
        // payload carries.
        const std::optional<QString> viewer =
            viewerId ? viewerId : (_deps.currentViewerId ? _deps.currentViewerId() : std::nullopt);
        if (viewer && !viewer->isEmpty()) {
            operation["viewerId"] = viewer->toStdString();
        }
        // Without a gameId, two payloads would both read as null in isDuplicate and wrongly match,
        // so such an operation is inserted without the test.
        const bool deduplicated = isDeduplicatedType(type) && !isAbsentOrNull(payload, "gameId");
        std::function<void(SqliteConnection &)> write = [type, payload, operation, deduplicated](SqliteConnection &db) {
            // The search and the insert share one transaction, so both see the same queue.
            // Pending, retrying and sending rows count as twins, dead ones do not: an endFirstHalf
            // that ended as a dead letter does not block a new one. When a twin is found the call
            // ends without an error and adds nothing.
            if (deduplicated) {
                const SqlRows queued = db.query(QStringLiteral("SELECT payload_json FROM offline_outbox WHERE "
                                                               "operation_type = ? AND status <> 'dead'"),
                                                Json::array({type.toStdString()}));
                for (const Json &row : queued) {
                    const Json queuedPayload = rowToOperation(row)["payload"];
                    if (isDuplicate(type, payload, queuedPayload)) {
                        return;
                    }
                }
            }
            queries::insertOperationIgnoringExisting(db, operation);
        };
        auto writing = context.runInTransaction<void>(write);
        co_await writing;
    };
    auto adding = serializedQueueWrite<void>(pinned, step);
    co_await adding;
    _deps.localDb->notifyOutboxChanged();
}

// The text in where becomes part of the SQL, so callers build it from fixed fragments and pass
// values through args. The read uses the context that queueFile returns, after any legacy entries
// for it have been taken over.
QCoro::Task<std::vector<Json>> OfflineQueueService::loadOperations(QString where, Json args, DbContext context) {
    auto opening = queueFile(context);
    const DbContext db = co_await opening;
    std::function<std::vector<Json>(SqliteConnection &)> read = [where, args](SqliteConnection &c) {
        return queries::readOperations(c, where, args);
    };
    auto reading = db.run<std::vector<Json>>(read);
    co_return co_await reading;
}

// Pending means not dead here, so operations that are retrying or being sent right now are in the
// list too.
QCoro::Task<std::vector<Json>> OfflineQueueService::getPending(DbContext context) {
    auto loading = loadOperations(QStringLiteral("status <> 'dead'"), Json::array(), context);
    co_return co_await loading;
}

QCoro::Task<std::vector<Json>> OfflineQueueService::getDeadLetters(DbContext context) {
    auto loading = loadOperations(QStringLiteral("status = 'dead'"), Json::array(), context);
    co_return co_await loading;
}

QCoro::Task<OfflineQueueService::GameOperations> OfflineQueueService::getGameOperations(QString gameId,
                                                                                        DbContext context) {
    // An operation belongs to the game if its payload names the game, if its payload names a log
    // that offline_game_logs assigns to the game, or if the game is its aggregate. The id is bound
    // three times, once for each placeholder.
    const std::string game = gameId.toStdString();
    auto loading = loadOperations(
        local_db_schema::outboxPayloadKeyColumn("gameId") + QStringLiteral(" = ? OR ") +
            local_db_schema::outboxPayloadKeyColumn("gameLogId") +
            QStringLiteral(" IN (SELECT id FROM offline_game_logs WHERE game_id = ?) OR (aggregate_type = 'game' AND "
                           "aggregate_id = ?)"),
        Json::array({game, game, game}), context);
    std::vector<Json> operations = co_await loading;
    GameOperations split;
    for (Json &operation : operations) {
        // A missing status, or one that is not text, counts as pending. dead has to be worked out
        // before the move below, because the iterator points into the operation being moved.
        const auto status = operation.find("status");
        const bool dead = status != operation.end() && status->is_string() && status->get<std::string>() == "dead";
        (dead ? split.deadLetters : split.pending).push_back(std::move(operation));
    }
    co_return split;
}

namespace {

// Newest first; operations without a readable time after every dated one, in the order stored.
std::vector<QueuedOperation> operationsForDisplay(const std::vector<Json> &operations) {
    std::vector<QueuedOperation> read = QueuedOperation::fromRows(operations);
    std::stable_sort(read.begin(), read.end(), [](const QueuedOperation &a, const QueuedOperation &b) {
        // Two undated operations compare as equal, and a dated one comes before an undated one,
        // which gives the consistent order that stable_sort requires. Times 10, none and 20 come
        // out as 20, 10, none.
        if (!a.createdAt || !b.createdAt) {
            return a.createdAt.has_value() && !b.createdAt.has_value();
        }
        return a.createdAt->microsSinceEpoch() > b.createdAt->microsSinceEpoch();
    });
    return read;
}

} // namespace

QCoro::Task<std::vector<QueuedOperation>> OfflineQueueService::getPendingForDisplay(DbContext context) {
    auto loading = getPending(context);
    co_return operationsForDisplay(co_await loading);
}

QCoro::Task<std::vector<QueuedOperation>> OfflineQueueService::getDeadLettersForDisplay(DbContext context) {
    auto loading = getDeadLetters(context);
    co_return operationsForDisplay(co_await loading);
}

QCoro::Task<int> OfflineQueueService::pendingCount() {
    auto counting = pendingCount(DbContext());
    const qint64 count = co_await counting;
    // A count beyond the largest int is reported as that largest int, where a bare cast could turn
    // it into a wrong or negative number.
    co_return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

QCoro::Task<qint64> OfflineQueueService::pendingCount(DbContext context) {
    auto opening = queueFile(context);
    const DbContext db = co_await opening;
    std::function<qint64(SqliteConnection &)> count = [](SqliteConnection &c) { return queries::pendingCount(c); };
    auto counting = db.run<qint64>(count);
    co_return co_await counting;
}

// The removal takes its turn among the other queue writes, and durability is handed to the
// transaction that holds it.
QCoro::Task<void> OfflineQueueService::removeById(QString id, DbContext context, CommitDurability durability) {
    std::function<QCoro::Task<void>(DbContext)> step = [this, id, durability](DbContext db) -> QCoro::Task<void> {
        const QString time = nowText();
        std::function<void(SqliteConnection &)> remove = [id, time](SqliteConnection &c) {
            queries::removeOperation(c, id, time);
        };
        auto removing = db.runInTransaction<void>(remove, durability);
        co_await removing;
    };
    auto running = serializedQueueWrite<void>(context, step);
    co_await running;
}

// Removes one operation and, in the same transaction, reads the one the sender wants to go on
// with, for example one claimed earlier by claimNextAhead. That one is returned only while it is
// still marked sending. If it is gone or has another status the result is empty, but the removal
// still counts.
QCoro::Task<std::optional<Json>> OfflineQueueService::removeByIdThenRead(QString id, QString then, DbContext context,
                                                                         CommitDurability durability) {
    std::function<QCoro::Task<std::optional<Json>>(DbContext)> step =
        [this, id, then, durability](DbContext db) -> QCoro::Task<std::optional<Json>> {
        const QString time = nowText();
        std::function<std::optional<Json>(SqliteConnection &)> remove = [id, then, time](SqliteConnection &c) {
            queries::removeOperation(c, id, time);
            std::optional<Json> stored = queries::readOperationById(c, then);
            if (stored && textOf(*stored, "status") != QLatin1String(kStatusSending)) {
                stored.reset();
            }
            return stored;
        };
        auto removing = db.runInTransaction<std::optional<Json>>(remove, durability);
        co_return co_await removing;
    };
    auto running = serializedQueueWrite<std::optional<Json>>(context, step);
    co_return co_await running;
}

// ---- Due operations and claims ----

namespace {

// A limit of 0 or below is raised to 1, so a caller cannot switch the read off that way.
std::vector<Json> readDue(SqliteConnection &c, qint64 nowMicros, int limit) {
    return queries::readOperationsByRowid(c, queries::dueRowids(c, nowMicros, std::max(1, limit)));
}

// The operation as the claim reads it: its rowid and map, or none when it is gone.
struct Stored {
    qint64 rowid = 0;
    Json operation;
};

// The rowid of the queued operation id, which gives its place in the queue; none when it is gone.
std::optional<qint64> outboxRowidOf(SqliteConnection &c, const QString &id) {
    const Json rowid =
        c.queryValue(QStringLiteral("SELECT rowid FROM offline_outbox WHERE id = ?"), Json::array({id.toStdString()}));
    return rowid.is_number_integer() ? std::optional<qint64>(rowid.get<qint64>()) : std::nullopt;
}

// Both reads have to succeed, so a Stored always carries a rowid together with its operation. The
// caller's transaction keeps the two in step.
std::optional<Stored> readStored(SqliteConnection &c, const QString &id) {
    const std::optional<qint64> rowid = outboxRowidOf(c, id);
    if (!rowid) {
        return std::nullopt;
    }
    std::optional<Json> operation = queries::readOperationById(c, id);
    if (!operation) {
        return std::nullopt;
    }
    return Stored{*rowid, std::move(*operation)};
}

// The claim's reads and its write, inside the caller's transaction. stored: the operation as this
// transaction has just read it, else it is read here.
std::optional<Json> claimOperation(SqliteConnection &c, const QString &id, qint64 nowMicros,
                                   std::optional<qint64> removed = std::nullopt,
                                   std::optional<Stored> stored = std::nullopt) {
    if (!stored) {
        stored = readStored(c, id);
    }
    // Only the operation is moved out of stored; its rowid stays valid and is needed for the
    // causal test further down.
    const std::optional<Json> operation =
        stored ? std::optional<Json>(std::move(stored->operation)) : std::optional<Json>();
    if (!operation || textOf(*operation, "status") == QLatin1String(kStatusDead)) {
        return std::nullopt;
    }
    // An operation is due from the exact moment on: with a nowMicros of 1000, a time of 1000
    // passes and 1001 does not. When parseTime yields no time, the operation counts as due.
    if (const std::optional<Timestamp> next = parseTime(fieldOf(*operation, "nextAttemptAt"));
        next && next->microsSinceEpoch() > nowMicros) {
        return std::nullopt;
    }
    // Holds an operation back while an earlier one it depends on is still queued. The follow-up
    // edits written by replacePayload rely on this test to stay behind their create.
    if (queries::hasEarlierCausalOperation(c, stored->rowid, removed)) {
        return std::nullopt;
    }
    // A log entry created offline takes the operation's id, so that a repeated send
    // finds the entry the first one made.
    Json claimed = *operation;
    claimed["status"] = kStatusSending;
    // A reference into claimed, so an id filled in below appears both in the operation returned to
    // the sender and in the payload text written to the row.
    Json &payload = claimed["payload"];
    Json values = {{"status", kStatusSending}};
    if (textOf(claimed, "type") == outbox::typeText(OperationType::createGameLog) && payload.is_object() &&
        textOf(payload, "id").value_or(QString()).trimmed().isEmpty()) {
        payload["id"] = claimed["id"];
        values["payload_json"] = payload.dump();
    }
    // An unchanged payload is not written again: its indexed keys stay as they are.
    c.update(QLatin1String(kOutboxTable), values, QStringLiteral("id = ?"), Json::array({id.toStdString()}));
    return claimed;
}

// The due list (without the row skipped, which the caller has removed or is sending) and the
// claim of its first operation, inside the caller's transaction.
OfflineQueueService::NextBatch readAndClaimNext(SqliteConnection &c, qint64 nowMicros, int limit,
                                                std::optional<qint64> skipped) {
    OfflineQueueService::NextBatch next;
    // due is read before the claim. Its first operation therefore still shows the status it had,
    // which is what releaseClaim needs to undo the claim, while claimed holds the same operation
    // as sending.
    const std::vector<qint64> rowids = queries::dueRowids(c, nowMicros, std::max(1, limit), skipped);
    next.due = queries::readOperationsByRowid(c, rowids);
    next.read = true;
    if (!next.due.empty()) {
        // Read a moment ago in this transaction; one found for every rowid pairs them.
        std::optional<Stored> first;
        // If rowids were 4 and 7 but only row 7 was found, the first operation would belong to 7,
        // and pairing it with 4 would test the wrong place in the queue. With unequal sizes first
        // stays empty and claimOperation reads the row by its id.
        if (next.due.size() == rowids.size()) {
            first = Stored{rowids.front(), next.due.front()};
        }
        next.claimed =
            claimOperation(c, textOf(next.due.front(), "id").value_or(QString()), nowMicros, skipped, std::move(first));
        // Set even when claimed is empty, so the caller can tell a first operation that was held
        // back from a claim that was not attempted.
        next.claimTried = true;
    }
    return next;
}

} // namespace

// Lists operations without claiming them. One of them can change before the sender gets to it,
// which is why claimForSending tests it again.
QCoro::Task<std::vector<Json>> OfflineQueueService::getDue(int limit, DbContext context) {
    auto opening = queueFile(context);
    const DbContext db = co_await opening;
    const qint64 nowMicros = now().microsSinceEpoch();
    std::function<std::vector<Json>(SqliteConnection &)> read = [nowMicros, limit](SqliteConnection &c) {
        return readDue(c, nowMicros, limit);
    };
    auto reading = db.run<std::vector<Json>>(read);
    co_return co_await reading;
}

QCoro::Task<OfflineQueueService::NextBatch> OfflineQueueService::removeByIdThenClaimNext(QString id, int limit,
                                                                                         DbContext context) {
    // SQLite does not nest transactions, so the combined transaction below cannot be opened inside
    // the caller's. Here the operation is only removed and the due list read; claiming the next
    // one is left to the caller.
    if (context.inTransaction()) {
        auto removing = removeById(id, context);
        co_await removing;
        auto reading = getDue(limit, context);
        NextBatch next;
        next.due = co_await reading;
        next.read = true;
        co_return next;
    }
    std::function<QCoro::Task<NextBatch>(DbContext)> step = [this, id, limit](DbContext db) -> QCoro::Task<NextBatch> {
        const QString time = nowText();
        const qint64 nowMicros = now().microsSinceEpoch();
        std::function<NextBatch(SqliteConnection &)> all = [id, time, nowMicros, limit](SqliteConnection &c) {
            // The walk brought up to date first serves the whole transaction: the removal is
            // the only change it makes before the due list and the claim are read.
            queries::keepDueWalkCurrent(c);
            // Looked up before the removal, because the id no longer leads to a row afterwards.
            // The due list and the claim both receive it as the row to leave out.
            const std::optional<qint64> removed = outboxRowidOf(c, id);
            // Synced, for the claim (see claimForSending); the acknowledgement gains that too.
            WholeTransaction transaction(c, CommitDurability::synced);
            queries::removeOperation(c, id, time);
            // The removal stands whatever follows. A failure of what follows leaves it to the
            // sender's own getDue and claim, which meet that failure again and report it.
            NextBatch next;
            c.execute(QStringLiteral("SAVEPOINT quorvel_next_batch"));
            try {
                next = readAndClaimNext(c, nowMicros, limit, removed);
                c.execute(QStringLiteral("RELEASE quorvel_next_batch"));
            } catch (...) {
                // ROLLBACK TO undoes the work since the savepoint but leaves the savepoint itself
                // open, so a RELEASE has to follow before the commit. The removal was made earlier
                // and is not undone.
                c.execute(QStringLiteral("ROLLBACK TO quorvel_next_batch"));
                c.execute(QStringLiteral("RELEASE quorvel_next_batch"));
                // next may already be filled if the RELEASE was what failed. Emptying it keeps the
                // sender from sending an operation whose claim has just been rolled back.
                next = NextBatch();
            }
            transaction.commit();
            return next;
        };
        auto running = db.run<NextBatch>(all);
        co_return co_await running;
    };
    auto running = serializedQueueWrite<NextBatch>(context, step);
    co_return co_await running;
}

QCoro::Task<OfflineQueueService::NextBatch> OfflineQueueService::claimNextAhead(QString inFlight, int limit,
                                                                                DbContext context) {
    // Claims nothing inside a caller's transaction. In the empty batch returned here neither read
    // nor claimTried has been set by readAndClaimNext.
    if (context.inTransaction()) {
        co_return NextBatch();
    }
    std::function<QCoro::Task<NextBatch>(DbContext)> step = [this, inFlight,
                                                             limit](DbContext db) -> QCoro::Task<NextBatch> {
        const qint64 nowMicros = now().microsSinceEpoch();
        std::function<NextBatch(SqliteConnection &)> all = [inFlight, nowMicros, limit](SqliteConnection &c) {
            // Brought up to date before the transaction, the walk serves it as it stands: nothing
            // is written before the due list and the causal test are read.
            queries::keepDueWalkCurrent(c);
            const std::optional<qint64> skipped = outboxRowidOf(c, inFlight);
            // Once the operation in flight has left the queue there is no row to skip, so the
            // batch goes back empty and nothing is claimed.
            if (!skipped) {
                return NextBatch();
            }
            // No savepoint is needed here, unlike in removeByIdThenClaimNext: the claim is the
            // only change in this transaction, so a failure leaves nothing worth keeping and goes
            // to the caller.
            WholeTransaction transaction(c, CommitDurability::synced);
            NextBatch next = readAndClaimNext(c, nowMicros, limit, skipped);
            transaction.commit();
            return next;
        };
        auto running = db.run<NextBatch>(all);
        co_return co_await running;
    };
    auto running = serializedQueueWrite<NextBatch>(context, step);
    co_return co_await running;
}

QCoro::Task<void> OfflineQueueService::releaseClaim(QString id, QString previousStatus, DbContext context) {
    // Only these two statuses can be given back. Any other text is refused before the database is
    // touched, and the error reaches the caller when it awaits the task.
    if (previousStatus != QLatin1String(kStatusPending) && previousStatus != QLatin1String(kStatusRetrying)) {
        throw std::invalid_argument("a claim goes back only to pending or retrying");
    }
    std::function<QCoro::Task<void>()> step = [this, id, previousStatus, context]() -> QCoro::Task<void> {
        auto resolving = _deps.localDb->resolve(context);
        const DbContext db = co_await resolving;
        std::function<void(SqliteConnection &)> release = [id, previousStatus](SqliteConnection &c) {
            // The test for sending makes this harmless when it comes late: an operation that has
            // since become dead or retrying keeps that status. The attempt count and the next
            // attempt time are not touched, so a released operation is due just as it was before
            // the claim.
            c.update(QLatin1String(kOutboxTable), Json{{"status", previousStatus.toStdString()}},
                     QStringLiteral("id = ? AND status = ?"), Json::array({id.toStdString(), kStatusSending}));
        };
        auto running = db.run<void>(release);
        co_await running;
    };
    auto running = serializedWrite<void>(step);
    co_await running;
}

// A passive checkpoint copies what it can from the write-ahead log into the database file without
// waiting for readers or writers, so part of the log may remain. It does not take a turn in the
// write chain.
QCoro::Task<void> OfflineQueueService::flushToDisk(DbContext context) {
    auto resolving = _deps.localDb->resolve(context);
    const DbContext db = co_await resolving;
    std::function<void(SqliteConnection &)> flush = [](SqliteConnection &c) {
        c.query(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    };
    auto flushing = db.run<void>(flush);
    co_await flushing;
}

// The tests and the change to sending happen in one transaction, so the claim rests on the row as
// it stands then. The context is resolved directly and not through queueFile, so no legacy entries
// are taken over here; the id is expected to come from an earlier read.
QCoro::Task<std::optional<Json>> OfflineQueueService::claimForSending(QString id, DbContext context) {
    std::function<QCoro::Task<std::optional<Json>>()> step = [this, id, context]() -> QCoro::Task<std::optional<Json>> {
        auto resolving = _deps.localDb->resolve(context);
        const DbContext db = co_await resolving;
        const qint64 nowMicros = now().microsSinceEpoch();
        std::function<std::optional<Json>(SqliteConnection &)> claim = [id, nowMicros](SqliteConnection &c) {
            return claimOperation(c, id, nowMicros);
        };
        auto claiming = db.runInTransaction<std::optional<Json>>(claim);
        co_return co_await claiming;
    };
    auto running = serializedWrite<std::optional<Json>>(step);
    co_return co_await running;
}

// ---- Failures, retries and edits ----

QCoro::Task<bool> OfflineQueueService::rewriteOperation(QString id, std::function<void(Json &)> change,
                                                        DbContext context) {
    // Does not take a turn in the write chain itself, so callers wrap it in serializedWrite. The
    // result tells whether the operation was found, not whether it was changed.
    auto opening = queueFile(context);
    const DbContext db = co_await opening;
    std::function<bool(SqliteConnection &)> write = [id, change](SqliteConnection &c) {
        std::optional<Json> operation = queries::readOperationById(c, id);
        if (!operation) {
            return false;
        }
        // The copy lets a change that alters nothing go without a write, as when retryDeadLetter
        // leaves an operation that is being sent alone.
        const Json before = *operation;
        change(*operation);
        if (*operation != before) {
            queries::writeOperation(c, *operation);
        }
        return true;
    };
    auto writing = db.runInTransaction<bool>(write);
    co_return co_await writing;
}

QCoro::Task<void> OfflineQueueService::markFailure(QString id, QString lastError, bool permanent, DbContext context) {
    // The found flag is dropped at the end, so a failure reported for an operation that has
    // already been removed changes nothing and raises no error.
    std::function<QCoro::Task<bool>()> step = [this, id, lastError, permanent, context]() {
        const Timestamp time = now();
        std::function<void(Json &)> change = [lastError, permanent, time](Json &operation) {
            // The failure being reported is counted first and the delay follows from the new
            // count: a stored 2 becomes 3, and computeBackoff(3) is added to the same time that
            // goes into updatedAt. A permanent failure is counted too.
            const qint64 attempts = attemptCountOf(operation) + 1;
            operation["attemptCount"] = attempts;
            operation["updatedAt"] = timeText(time).toStdString();
            operation["lastError"] = lastError.toStdString();
            if (permanent) {
                operation["status"] = kStatusDead;
                operation["deadLetterAt"] = timeText(time).toStdString();
                // A dead letter has no next attempt. retryDeadLetter has to set a time again when
                // it puts the operation back.
                operation["nextAttemptAt"] = nullptr;
            } else {
                operation["status"] = kStatusRetrying;
                operation["nextAttemptAt"] = timeText(time.addSeconds(computeBackoff(attempts).count())).toStdString();
                operation["deadLetterAt"] = nullptr;
            }
        };
        // This lambda is not a coroutine and returns the task unfinished. rewriteOperation takes
        // its arguments by value, so the task does not depend on the local change after the
        // return.
        return rewriteOperation(id, change, context);
    };
    auto running = serializedWrite<bool>(step);
    co_await running;
}

// Makes waiting retries due at once but leaves their attempt counts alone. The next failure
// therefore continues the backoff where it stood, and replacePayload still treats these operations
// as attempted although they are pending again.
QCoro::Task<void> OfflineQueueService::resumeRetryingOperations(DbContext context) {
    std::function<QCoro::Task<void>(DbContext)> step = [this](DbContext db) -> QCoro::Task<void> {
        const std::string time = nowText().toStdString();
        auto updating = db.execute(QStringLiteral("UPDATE offline_outbox SET status = 'pending', next_attempt_at = ?, "
                                                  "updated_at = ? WHERE status = 'retrying'"),
                                   Json::array({time, time}));
        co_await updating;
    };
    auto running = serializedQueueWrite<void>(context, step);
    co_await running;
}

QCoro::Task<void> OfflineQueueService::retryDeadLetter(QString id, DbContext context) {
    std::function<QCoro::Task<bool>()> step = [this, id, context]() {
        const std::string time = nowText().toStdString();
        std::function<void(Json &)> change = [time](Json &operation) {
            // One being sent stays as it is: made "pending" and never attempted, it would take
            // later edits in place, and the acknowledgement of the send under way would delete
            // them with it. Its send ends in an acknowledgement or a failure of its own.
            if (textOf(operation, "status") == QLatin1String(kStatusSending)) {
                return;
            }
            // The count restarts at 0, unlike in resumeRetryingOperations: the next failure gets
            // the delay for attempt 1, and until a send the payload can be edited in place.
            // Nothing here asks for a dead status, so a retrying operation is reset in the same
            // way.
            operation["status"] = kStatusPending;
            operation["attemptCount"] = 0;
            operation["lastError"] = nullptr;
            operation["deadLetterAt"] = nullptr;
            operation["nextAttemptAt"] = time;
            operation["updatedAt"] = time;
        };
        return rewriteOperation(id, change, context);
    };
    auto running = serializedWrite<bool>(step);
    co_await running;
}

QCoro::Task<void> OfflineQueueService::updatePayload(QString id, outbox::QueuedPayload payload, DbContext context) {
    // The type goes along, so replacePayload refuses a payload meant for another kind of
    // operation. The overload below passes none and skips that check.
    auto updating = replacePayload(id, payload.stored(), payload.type(), context);
    co_await updating;
}

QCoro::Task<void> OfflineQueueService::updatePayload(QString id, Json payload, DbContext context) {
    auto updating = replacePayload(id, payload, std::nullopt, context);
    co_await updating;
}

QCoro::Task<void> OfflineQueueService::replacePayload(QString id, Json payload, std::optional<OperationType> type,
                                                      DbContext context) {
    std::function<QCoro::Task<void>(DbContext)> step = [this, id, payload, type](DbContext db) -> QCoro::Task<void> {
        const std::string time = nowText().toStdString();
        const std::string followUpId = newQueueId().toStdString();
        std::function<void(SqliteConnection &)> edit = [id, payload, type, time, followUpId](SqliteConnection &c) {
            std::optional<Json> operation = queries::readOperationById(c, id);
            if (!operation) {
                throw StateError(kGoneMessage, QStringLiteral("outbox_operation_gone"));
            }
            // This check and the one for a missing operation come before the first write, so a
            // refused edit leaves the queue as it was.
            if (type && textOf(*operation, "type") != outbox::typeText(*type)) {
                throw ArgumentError(QStringLiteral("The payload is not of the operation's type"));
            }
            const QString status = textOf(*operation, "status").value_or(QLatin1String(kStatusPending));
            const bool inFlight = status == QLatin1String(kStatusSending) || status == QLatin1String(kStatusRetrying);
            // An edit in place is allowed while no send can have used the old payload, or once the
            // operation is dead. Pending with 0 attempts and dead with 3 are edited directly.
            // Sending, retrying, and pending with 2 attempts go on to the follow-up, because the
            // server may already hold the create.
            if ((!inFlight && attemptCountOf(*operation) < 1) || status == QLatin1String(kStatusDead)) {
                (*operation)["payload"] = payload;
                (*operation)["updatedAt"] = time;
                queries::writeOperation(c, *operation);
                return;
            }
            // From here on type is the stored operation's own type as text and hides the optional
            // of the same name captured by the lambda.
            const QString type = textOf(*operation, "type").value_or(QString());
            QString followUpType;
            // Only the two create types have an update that can follow them. An attempted
            // operation of another type cannot be edited until its send is settled, and the caller
            // gets the in-flight error.
            if (type == outbox::typeText(OperationType::createGameLog)) {
                followUpType = outbox::typeText(OperationType::updateGameLog);
            } else if (type == outbox::typeText(OperationType::createGameChatMessage)) {
                followUpType = outbox::typeText(OperationType::updateGameChatMessage);
            } else {
                throw StateError(kInFlightMessage, QStringLiteral("outbox_operation_in_flight"));
            }
            // Younger and of the same record and game, so it is sent only after the create.
            Json followUp = *operation;
            // The copy keeps the account and the other fields of the create, but it needs its own
            // id, or it would stand for the same row. The create itself stays unchanged, and a
            // further edit through its id adds another follow-up.
            followUp["id"] = followUpId;
            followUp["type"] = followUpType.toStdString();
            followUp["payload"] = payload;
            followUp["ts"] = time;
            followUp["createdAt"] = time;
            followUp["updatedAt"] = time;
            followUp["nextAttemptAt"] = time;
            followUp["status"] = kStatusPending;
            followUp["attemptCount"] = 0;
            followUp["lastError"] = nullptr;
            followUp["deadLetterAt"] = nullptr;
            queries::writeOperation(c, followUp);
        };
        auto editing = db.runInTransaction<void>(edit);
        co_await editing;
    };
    auto running = serializedQueueWrite<void>(context, step);
    co_await running;
}

// ---- The legacy queue ----

QCoro::Task<DbContext> OfflineQueueService::queueFile(DbContext context) {
    // Callers go on with the context returned here, so the migration and their own work use the
    // same database even if the current one changes in between.
    auto resolving = _deps.localDb->resolve(context);
    const DbContext db = co_await resolving;
    auto migrating = migrateLegacyQueueIfNeeded(db);
    co_await migrating;
    co_return db;
}

QCoro::Task<void> OfflineQueueService::migrateLegacyQueueIfNeeded(DbContext context) {
    for (;;) {
        // The preference ends the migration for all scopes, while _legacyScopesDone ends it for
        // one scope when entries of other accounts are still left. Both are tested again after
        // each wait, because the run waited for may have failed or served another scope.
        if (_deps.preferences->getBool(kLegacyMigratedKey).value_or(false) ||
            _legacyScopesDone.contains(context.scope())) {
            co_return;
        }
        if (!_legacyMigration) {
            break;
        }
        // One migration at a time: a second one would give id-less entries a second id.
        auto pending = _legacyMigration;
        try {
            co_await Completion<void>::wait(pending);
        } catch (...) {
            // That run's caller has its error; this one tries again.
        }
    }
    // There is no suspension between the test that found no migration running and the assignment
    // below, so no other coroutine on this thread can start a second one in between.
    auto pending = std::make_shared<Completion<void>>();
    _legacyMigration = pending;
    auto watched = caughtFailure([this, context] { return runLegacyMigration(context); });
    const std::exception_ptr failure = co_await watched;
    // Cleared before the completion is settled, so a waiter that wakes up does not find the
    // finished run again and can start its own. A failed run has recorded nothing as done and is
    // repeated by the next call.
    if (_legacyMigration == pending) {
        _legacyMigration.reset();
    }
    settleAndRethrow(*pending, failure);
}

// Sorts the legacy entries into those for this scope, which go into the database, and those kept
// for others. It writes without the write chain, because queueFile can call it from a step that is
// already running in that chain, as in rewriteOperation.
QCoro::Task<void> OfflineQueueService::runLegacyMigration(DbContext context) {
    PreferencesStore &preferences = *_deps.preferences;
    const QString scope = context.scope();
    const QString owner = preferences.getString(kQueueLegacyOwnerKey).value_or(QString()).trimmed();
    const QString time = nowText();

    Json entries = Json::array();
    const QString text = preferences.getString(kLegacyQueueKey).value_or(QString());
    // Blank text is the normal case of no legacy queue and is skipped without a log line. Text
    // that is not a JSON list is logged and then treated like an empty queue.
    if (!text.trimmed().isEmpty()) {
        if (std::optional<Json> decoded = json::tryParse(text.toUtf8()); decoded && decoded->is_array()) {
            entries = std::move(*decoded);
        } else {
            appLog(QStringLiteral("[OfflineQueue] Legacy queue unreadable, nothing taken over"));
        }
    }

    // An entry goes to the account that queued it. One that names no account belongs to the
    // account that owned the legacy database and waits there as a dead letter for that person to
    // check; it is never sent with whoever signs in first.
    std::optional<QString> viewer = _deps.currentViewerId ? _deps.currentViewerId() : std::nullopt;
    // The signed-in account is named as owner only if it belongs to the scope being migrated. The
    // context may be pinned to another scope, and then the scope's own text is used.
    if (!viewer || LocalDatabaseService::deriveScope(viewer) != scope) {
        viewer = scope;
    }
    std::vector<Json> taken;
    Json kept = Json::array();
    for (const Json &entry : entries) {
        // Entries that are not objects go into neither list. From an entry of this account, one of
        // another account and a bare number, the first is taken, the second is kept and the number
        // is passed over.
        if (!entry.is_object()) {
            continue;
        }
        const std::optional<QString> account = legacyAccountOf(entry);
        if (account) {
            if (LocalDatabaseService::deriveScope(account) == scope) {
                taken.push_back(filledLegacyOperation(entry, time));
            } else {
                kept.push_back(entry);
            }
            continue;
        }
        // An entry without an account is taken only when the recorded owner is exactly this scope
        // and the scope is not the anonymous one. Otherwise it stays in the legacy list for a
        // later run.
        if (owner.isEmpty() || owner != scope || scope == kAnonymous) {
            kept.push_back(entry);
            continue;
        }
        Json operation = filledLegacyOperation(entry, time);
        operation["viewerId"] = viewer->toStdString();
        operation["status"] = kStatusDead;
        operation["deadLetterAt"] = time.toStdString();
        operation["nextAttemptAt"] = nullptr;
        operation["lastError"] = kLegacyWithoutAccountError.toStdString();
        taken.push_back(std::move(operation));
    }

    // The database is written before the preferences are changed, so a failed insert leaves the
    // legacy text whole for another run. An entry that brought its own id can be inserted again
    // without effect, because the insert ignores an existing one.
    if (!taken.empty()) {
        std::function<void(SqliteConnection &)> insert = [taken](SqliteConnection &c) {
            for (const Json &operation : taken) {
                queries::insertOperationIgnoringExisting(c, operation);
            }
        };
        auto inserting = context.runInTransaction<void>(insert);
        co_await inserting;
    }
    // The migration is finished for good only when nothing is kept. As long as one entry waits for
    // another account, the preference stays unset so that this account's scope still gets its
    // turn.
    if (kept.empty()) {
        preferences.setBool(kLegacyMigratedKey, true);
        preferences.remove(kLegacyQueueKey);
    } else {
        // Only the kept entries are written back, so a later run does not see the taken ones
        // again. If none was taken, the stored text is left as it is.
        if (!taken.empty()) {
            preferences.setString(kLegacyQueueKey, QString::fromStdString(kept.dump()));
        }
        _legacyScopesDone.insert(scope);
    }
}

} // namespace quorvel
