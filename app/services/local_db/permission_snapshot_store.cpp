// The permission snapshots kept for reading rights without a connection.
#include "services/local_db/permission_snapshot_store.h"

#include "services/local_db/local_database_detail.h"

namespace quorvel {

namespace {

using local_db_detail::text;

} // namespace

// Stores one snapshot, replacing a row that collides with it on the table's unique key. revision
// is written as NULL on each call.
QCoro::Task<void> PermissionSnapshotStore::upsertPermissionSnapshot(Timestamp capturedAt, Timestamp expiresAt,
                                                                    QString memberId, QString organizationId,
                                                                    QString snapshotJson, QString viewerId,
                                                                    DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // Seven columns take six bound values, because revision is the literal NULL; keep the order of
    // both lists in step. Both times are converted to UTC so that captured_at sorts as text in
    // time order.
    auto writing = db.execute(
        QStringLiteral("INSERT OR REPLACE INTO offline_permission_snapshots (viewer_id, organization_id, member_id, "
                       "snapshot_json, revision, captured_at, expires_at) VALUES (?,?,?,?,NULL,?,?)"),
        Json::array({text(viewerId), text(organizationId), text(memberId), text(snapshotJson),
                     text(capturedAt.toUtc().toIso8601()), text(expiresAt.toUtc().toIso8601())}));
    co_await writing;
}

// Expired snapshots are returned as well: the query does not look at expires_at, so the caller has
// to.
QCoro::Task<std::vector<Json>> PermissionSnapshotStore::readPermissionSnapshots(QString memberId,
                                                                                std::optional<QString> organizationId,
                                                                                std::optional<QString> viewerId,
                                                                                DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    QStringList conditions{QStringLiteral("member_id = ?")};
    Json args = Json::array({text(memberId)});
    // Each condition and its value are added together, which keeps placeholders and args in the
    // same order. With just an organisation the filter is member_id = ? AND organization_id = ?,
    // with two values.
    if (viewerId) {
        conditions << QStringLiteral("viewer_id = ?");
        args.push_back(text(*viewerId));
    }
    if (organizationId) {
        conditions << QStringLiteral("organization_id = ?");
        args.push_back(text(*organizationId));
    }
    auto reading = db.query(QStringLiteral("SELECT * FROM offline_permission_snapshots WHERE ") +
                                conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY captured_at DESC"),
                            args);
    SqlRows rows = co_await reading;
    co_return rows;
}

// No WHERE clause: snapshots of all viewers, members and organisations in this database file go.
QCoro::Task<void> PermissionSnapshotStore::deletePermissionSnapshots(DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto removing = db.execute(QStringLiteral("DELETE FROM offline_permission_snapshots"));
    co_await removing;
}

} // namespace quorvel
