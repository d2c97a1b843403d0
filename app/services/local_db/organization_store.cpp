// The organisation row and its members, and what the device holds of an organisation.
#include "services/local_db/organization_store.h"

#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"
#include "services/outbox/outbox_operation_types.h"

namespace quorvel {

// See purge_store.cpp.
using local_writes::textOf;

namespace {

using local_db_detail::argsOf;
using local_db_detail::kGameChatTable;
using local_db_detail::kGameLogsTable;
using local_db_detail::kGameTodosTable;
using local_db_detail::kGameUnitsTable;
using local_db_detail::kIdsPerStatement;
using local_db_detail::kMembersTable;
using local_db_detail::kOrganizationsTable;
using local_db_detail::kUnitsTable;
using local_db_detail::pendingRecordIds;
using local_db_detail::replaceOrganizationRows;
using local_db_detail::text;

} // namespace

QCoro::Task<std::vector<Member>> OrganizationStore::getMembersByOrganization(QString organizationId,
                                                                             DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_members WHERE organization_id = ? ORDER BY member_number ASC"),
        Json::array({text(organizationId)}), &LocalDbMapper::memberFromRow);
    co_return co_await reading;
}

QCoro::Task<std::optional<Member>> OrganizationStore::getMemberById(QString memberId, DbContext context) {
    // readRecord adds LIMIT 1 to this text, so the statement must not end in a LIMIT or a
    // semicolon of its own. No match gives nullopt.
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_members WHERE id = ?"),
                              Json::array({text(memberId)}), &LocalDbMapper::memberFromRow);
    co_return co_await reading;
}

// Looks up by the id column, while getOrganizationByTextId uses organization_id; the two keys are
// not interchangeable.
QCoro::Task<std::optional<Organization>> OrganizationStore::getOrganizationByUuid(QString uuid, DbContext context) {
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_organizations WHERE id = ?"),
                              Json::array({text(uuid)}), &LocalDbMapper::organizationFromRow);
    co_return co_await reading;
}

QCoro::Task<std::optional<Organization>> OrganizationStore::getOrganizationByTextId(QString organizationId,
                                                                                    DbContext context) {
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_organizations WHERE organization_id = ?"),
                              Json::array({text(organizationId)}), &LocalDbMapper::organizationFromRow);
    co_return co_await reading;
}

// Turns the members into rows first, then swaps them in within one transaction, so that readers
// see either the old list or the new one.
QCoro::Task<void> OrganizationStore::replaceMembersForOrganization(QString organizationId, std::vector<Member> members,
                                                                   DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::vector<Json> rows = local_db_detail::toRows(members, &LocalDbMapper::memberToRow);
    std::function<void(SqliteConnection &)> write = [organizationId, rows](SqliteConnection &c) {
        // Collected in the same transaction as the replacement, so an operation queued meanwhile
        // can't be missed. Deletes count too: a member deleted offline would otherwise come back
        // with a download that still lists it.
        const QSet<QString> pending = pendingRecordIds(
            c, QStringLiteral("member"),
            {outbox::typeText(OperationType::updateMember), outbox::typeText(OperationType::deleteMember)},
            {"memberId"});
        replaceOrganizationRows(c, kMembersTable, organizationId, rows, pending);
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
}

QCoro::Task<void> OrganizationStore::upsertOrganization(Organization organization, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // A row with the same key is replaced, so the caller must pass a complete organisation, not
    // just the changed fields.
    auto writing =
        db.insert(kOrganizationsTable, LocalDbMapper::organizationToRow(organization), ConflictRule::replace);
    co_await writing;
}

// Collects the game ids first, then counts their dependent rows in chunks, and the other tables by
// organisation key. All counting runs in one call on the database worker thread.
QCoro::Task<Json> OrganizationStore::getOfflineCountsForOrganization(QString organizationId, QString secondKey,
                                                                     DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // Runs first because the counts name tables and columns that an older file may lack until
    // then.
    auto ensuring = ensureCompatibilitySchema(db);
    co_await ensuring;
    QStringList keys{organizationId};
    // An empty or repeated second key is left out, so keys holds one or two different values.
    if (!secondKey.isEmpty() && secondKey != organizationId) {
        keys << secondKey;
    }
    std::function<Json(SqliteConnection &)> count = [keys](SqliteConnection &c) {
        const QString in = QStringLiteral(" IN (") + SqliteConnection::placeholders(keys.size()) + QLatin1Char(')');
        const Json args = argsOf(keys);
        // organizationCondition holds the IN list twice, so its values are needed twice: keys A
        // and U give A, U, A, U.
        Json twice = args;
        // Walks args, not twice, as appending to the array being walked would invalidate the
        // iterators.
        for (const Json &key : args) {
            twice.push_back(key);
        }
        auto countOf = [&c](const QString &table, const QString &condition, const Json &values) -> qint64 {
            const Json n = c.queryValue(
                QStringLiteral("SELECT COUNT(*) AS c FROM ") + table + QStringLiteral(" WHERE ") + condition, values);
            // A result that is not an integer counts as 0 rather than throwing in get.
            return n.is_number_integer() ? n.get<qint64>() : 0;
        };
        // Either key may stand in either column, so both are tried against both.
        const QString organizationCondition = QStringLiteral("organization_id") + in + QStringLiteral(" OR id") + in;

        qint64 settings = 0;
        const SqlRows organization = c.query(QStringLiteral("SELECT * FROM offline_organizations WHERE ") +
                                                 organizationCondition + QStringLiteral(" LIMIT 1"),
                                             twice);
        if (!organization.empty()) {
            // One point for each filled field of the one organisation row, so settings runs from 0
            // to 9; null and blank text don't count. A field added here must be a column of
            // offline_organizations.
            for (const char *field : {"name", "abbreviation", "primary_color", "secondary_color", "stadium_name",
                                      "responsible_person", "email", "logo_url", "dashboard_code"}) {
                const Json &value = organization.front()[field];
                if (!value.is_null() && !textOf(value).trimmed().isEmpty()) {
                    ++settings;
                }
            }
        }
        QStringList gameIds;
        for (const Json &row :
             c.query(QStringLiteral("SELECT id FROM offline_games WHERE organization_id") + in, args)) {
            const QString id = textOf(row["id"]).trimmed();
            // Blank ids are left out here and so also from the games count below.
            if (!id.isEmpty()) {
                gameIds << id;
            }
        }
        qint64 perGame[4] = {0, 0, 0, 0};
        const QString perGameTables[4] = {kGameUnitsTable, kGameLogsTable, kGameTodosTable, kGameChatTable};
        // SQLite limits the bound values of a statement, hence the chunks. With 5 games and a
        // chunk size of 2, the statements take 2, 2 and 1 ids and perGame adds up their counts.
        for (qsizetype start = 0; start < gameIds.size(); start += kIdsPerStatement) {
            const QStringList chunk = gameIds.mid(start, kIdsPerStatement);
            const QString gameIn =
                QStringLiteral("game_id IN (") + SqliteConnection::placeholders(chunk.size()) + QLatin1Char(')');
            for (int i = 0; i < 4; ++i) {
                perGame[i] += countOf(perGameTables[i], gameIn, argsOf(chunk));
            }
        }
        Json counts = Json::object();
        counts["settings"] = settings;
        counts["organizations"] = countOf(kOrganizationsTable, organizationCondition, twice);
        counts["members"] = countOf(kMembersTable, QStringLiteral("organization_id") + in, args);
        counts["units"] = countOf(kUnitsTable, QStringLiteral("organization_id") + in, args);
        counts["games"] = gameIds.size();
        counts["game_units"] = perGame[0];
        counts["logs"] = perGame[1];
        counts["todos"] = perGame[2];
        counts["chat"] = perGame[3];
        return counts;
    };
    auto counting = db.run<Json>(count);
    co_return co_await counting;
}

} // namespace quorvel
