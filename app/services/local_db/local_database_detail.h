#pragma once

#include "services/local_db/sqlite_connection.h"

#include <QStringList>

// Row helpers that several source files of LocalDatabaseService share; they run on the database
// worker inside the caller's transaction.
namespace quorvel::local_db_detail {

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

// Removes the games with their chat messages, to-dos, logs and unit assignments.
void deleteGamesByIds(SqliteConnection &c, const QStringList &ids);

} // namespace quorvel::local_db_detail
