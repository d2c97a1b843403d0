// Row helpers that several stores of the local database share.
#include "services/local_db/local_database_detail.h"

#include "services/local_db/local_database_writes.h"

namespace quorvel::local_db_detail {

// The records of one aggregate type that queued operations (any status) still change: by the
// aggregate id of rows of that type, and by the payload's id keys of the named operations.
QSet<QString> pendingRecordIds(SqliteConnection &c, const QString &aggregateType, const QStringList &operationTypes,
                               std::initializer_list<const char *> payloadKeys) {
    // The aggregate type is bound first because its placeholder precedes the IN list.
    Json args = Json::array({text(aggregateType)});
    for (const QString &type : operationTypes) {
        args.push_back(text(type));
    }
    QSet<QString> ids;
    const SqlRows rows = c.query(QStringLiteral("SELECT aggregate_type, aggregate_id, payload_json FROM offline_outbox "
                                                "WHERE aggregate_type = ? OR operation_type IN (") +
                                     SqliteConnection::placeholders(operationTypes.size()) + QLatin1Char(')'),
                                 args);
    for (const Json &row : rows) {
        // A row matched only by its operation type may belong to another aggregate type, so its
        // aggregate id is not taken; the payload keys below still are.
        if (textOf(row["aggregate_type"]) == aggregateType && !row["aggregate_id"].is_null()) {
            ids.insert(textOf(row["aggregate_id"]));
        }
        // Malformed text parses to a discarded value instead of throwing, and the object check
        // then skips it. An aggregate id already collected stays.
        const Json payload = row["payload_json"].is_string()
                                 ? Json::parse(row["payload_json"].get<std::string>(), nullptr, false)
                                 : Json(nullptr);
        if (!payload.is_object()) {
            continue;
        }
        // The first key with a non-null value wins, so the order of payloadKeys matters: with keys
        // a and b, a payload of a null and b "x" yields "x".
        for (const char *key : payloadKeys) {
            auto it = payload.find(key);
            if (it != payload.end() && !it->is_null()) {
                ids.insert(textOf(*it));
                break;
            }
        }
    }
    // Empty texts name no record and must not protect one.
    ids.remove(QString());
    return ids;
}

// Replaces the rows of an organisation except those of the protected ids.
void replaceOrganizationRows(SqliteConnection &c, const QString &table, const QString &organizationId,
                             const std::vector<Json> &rows, const QSet<QString> &protectedIds) {
    QString where = QStringLiteral("organization_id = ?");
    Json args = Json::array({text(organizationId)});
    if (!protectedIds.isEmpty()) {
        where +=
            QStringLiteral(" AND id NOT IN (") + SqliteConnection::placeholders(protectedIds.size()) + QLatin1Char(')');
        for (const QString &id : protectedIds) {
            args.push_back(text(id));
        }
    }
    c.remove(table, where, args);
    for (const Json &row : rows) {
        // The delete above spared the protected rows, so inserting their incoming versions would
        // overwrite the local changes still queued.
        if (!protectedIds.contains(textOf(row["id"]))) {
            c.insert(table, row, ConflictRule::replace);
        }
    }
}

// Works in chunks: 1200 ids take three rounds of 500, 500 and 200, and an empty list does nothing.
// In each round the dependent rows go before the games themselves.
void deleteGamesByIds(SqliteConnection &c, const QStringList &ids) {
    for (qsizetype start = 0; start < ids.size(); start += kIdsPerStatement) {
        const QStringList chunk = ids.mid(start, kIdsPerStatement);
        const Json args = argsOf(chunk);
        const QString in = QStringLiteral(" IN (") + SqliteConnection::placeholders(chunk.size()) + QLatin1Char(')');
        for (const QString &table : {kGameChatTable, kGameTodosTable, kGameLogsTable, kGameUnitsTable}) {
            c.remove(table, QStringLiteral("game_id") + in, args);
        }
        c.remove(kGamesTable, QStringLiteral("id") + in, args);
    }
}

} // namespace quorvel::local_db_detail
