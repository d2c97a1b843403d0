#pragma once

#include "services/local_db/sqlite_connection.h"

#include <QSet>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <vector>

// Row helpers that the stores of the local database share; they run on the database worker inside
// the caller's transaction.
namespace quorvel::local_db_detail {

// The typed tables.
inline const QString kGamesTable = QStringLiteral("offline_games");
inline const QString kGameLogsTable = QStringLiteral("offline_game_logs");
inline const QString kGameTodosTable = QStringLiteral("offline_game_todos");
inline const QString kGameChatTable = QStringLiteral("offline_game_chat_messages");
inline const QString kGameUnitsTable = QStringLiteral("offline_game_units");
inline const QString kUnitsTable = QStringLiteral("offline_units");
inline const QString kMembersTable = QStringLiteral("offline_members");
inline const QString kOrganizationsTable = QStringLiteral("offline_organizations");

inline std::string text(const QString &value) {
    return value.toStdString();
}

// A JSON value as text: texts as they are, null as empty, anything else in its JSON form.
inline QString textOf(const Json &value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return value.is_null() ? QString() : QString::fromStdString(value.dump());
}

// Statement arguments from texts.
inline Json argsOf(const QStringList &values) {
    Json args = Json::array();
    for (const QString &value : values) {
        args.push_back(text(value));
    }
    return args;
}

inline Json optionalText(const std::optional<QString> &value) {
    return value ? Json(text(*value)) : Json(nullptr);
}

inline Json optionalNumber(const std::optional<qint64> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// A number of a row as an integer (fractions cut off); nullopt when absent or not a number.
inline std::optional<qint64> numberAsInteger(const Json &row, const char *key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_number()) {
        return std::nullopt;
    }
    return static_cast<qint64>(it->get<double>());
}

// A key of a row as text; empty when absent.
inline QString keyOfRow(const Json &row, const char *key) {
    auto it = row.find(key);
    return it == row.end() ? QString() : textOf(*it);
}

template <typename T> std::vector<T> mapRows(const SqlRows &rows, T (*map)(const Json &)) {
    std::vector<T> records;
    records.reserve(rows.size());
    for (const Json &row : rows) {
        records.push_back(map(row));
    }
    return records;
}

// The rows of records, each as map writes it.
template <typename T> std::vector<Json> toRows(const std::vector<T> &records, Json (*map)(const T &)) {
    std::vector<Json> rows;
    rows.reserve(records.size());
    for (const T &record : records) {
        rows.push_back(map(record));
    }
    return rows;
}

// Keeps every IN list far below SQLite's limit of bound values per statement.
constexpr qsizetype kIdsPerStatement = 500;

// The revision and server update time a cached entity row keeps of a row written on this device.
Json cachedRevisionOf(const Json &data);
Json cachedServerUpdatedAtOf(const Json &data);

// Removes the games with their chat messages, to-dos, logs and unit assignments.
void deleteGamesByIds(SqliteConnection &c, const QStringList &ids);

// The records of one aggregate type that queued operations (any status) still change: by the
// aggregate id of rows of that type, and by the payload's id keys of the named operations.
QSet<QString> pendingRecordIds(SqliteConnection &c, const QString &aggregateType, const QStringList &operationTypes,
                               std::initializer_list<const char *> payloadKeys);

// Replaces the rows of an organisation except those of the protected ids.
void replaceOrganizationRows(SqliteConnection &c, const QString &table, const QString &organizationId,
                             const std::vector<Json> &rows, const QSet<QString> &protectedIds);

} // namespace quorvel::local_db_detail
