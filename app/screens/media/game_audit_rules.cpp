/*
 * Turns one row of a game's change history into the texts its card shows, and merges a refreshed
 * first page into the rows already loaded. The functions keep no state between calls: title and
 * subtitle are put together from the smaller helpers, and the lookup tables are built once on
 * first use.
 */
#include "screens/media/game_audit_rules.h"

#include "utils/timestamp.h"
#include "widgets/kit_environment.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

namespace quorvel {

QString gameAuditSubject(const QString &tableName) {
    static const QHash<QString, const char *> subjects = {
        {QStringLiteral("games"), "gameAuditSubjectGame"},
        {QStringLiteral("game_logs"), "gameAuditSubjectLog"},
        {QStringLiteral("game_units"), "gameAuditSubjectUnit"},
        {QStringLiteral("game_unit_layouts"), "gameAuditSubjectUnit"},
        {QStringLiteral("game_todos"), "gameAuditSubjectTask"},
        {QStringLiteral("game_chat_messages"), "gameAuditSubjectChat"},
        {QStringLiteral("game_files"), "gameAuditSubjectFile"},
        {QStringLiteral("game_log_audio"), "gameAuditSubjectAudio"},
        {QStringLiteral("position_checkins"), "gameAuditSubjectCheckin"},
        {QStringLiteral("position_checkin_logs"), "gameAuditSubjectCheckin"},
    };
    // The table holds text keys, not texts, so the wording is looked up anew at each call. A null
    // key marks a table name without an entry.
    const char *key = subjects.value(tableName, nullptr);
    return key ? widgets::kitText(key) : tableName;
}

QString gameAuditVerb(const QString &operation) {
    static const QHash<QString, const char *> verbs = {
        {QStringLiteral("INSERT"), "gameAuditVerbCreated"},   {QStringLiteral("UPDATE"), "gameAuditVerbChanged"},
        {QStringLiteral("DELETE"), "gameAuditVerbDeleted"},   {QStringLiteral("ARCHIVE"), "gameAuditVerbDeleted"},
        {QStringLiteral("RESTORE"), "gameAuditVerbRestored"},
    };
    const char *key = verbs.value(operation, nullptr);
    return key ? widgets::kitText(key) : operation;
}

QString gameAuditTitle(const GameAuditEntry &entry) {
    return gameAuditSubject(entry.tableName) + QLatin1Char(' ') + gameAuditVerb(entry.operation);
}

std::optional<QString> gameAuditMessage(const GameAuditEntry &entry) {
    // The choice of source is final: when newData is an object without a message, the result is
    // empty even if oldData has one.
    const Json *source = nullptr;
    if (entry.newData.is_object()) {
        source = &entry.newData;
    } else if (entry.oldData.is_object()) {
        source = &entry.oldData;
    }
    if (!source) {
        return std::nullopt;
    }
    const QString message = json::lenientString(*source, "message").value_or(QString());
    if (message.isEmpty()) {
        return std::nullopt;
    }
    return message;
}

QString gameAuditSubtitle(const GameAuditEntry &entry) {
    QStringList parts;
    // A time that cannot be parsed is left out, so the subtitle may be the message alone, or empty
    // when both are missing.
    if (auto at = Timestamp::tryParse(entry.createdAt)) {
        parts << at->toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    if (auto message = gameAuditMessage(entry)) {
        parts << *message;
    }
    return parts.join(QStringLiteral(" · "));
}

QString gameAuditDataText(const Json &data) {
    return data.is_null() ? QStringLiteral("null") : QString::fromStdString(data.dump(2));
}

bool gameAuditRestorable(const GameAuditEntry &entry) {
    return entry.operation == QLatin1String("ARCHIVE") && entry.restorableFlag;
}

GameAuditMerge mergeGameAuditRefresh(const std::vector<GameAuditEntry> &shown, const std::vector<GameAuditEntry> &fresh,
                                     int pageSize) {
    // Entries without an id cannot be matched, so they never enter this set and a shown one is
    // always kept.
    QSet<QString> freshIds;
    for (const GameAuditEntry &entry : fresh) {
        if (entry.id) {
            freshIds.insert(*entry.id);
        }
    }
    GameAuditMerge merge;
    merge.rows = fresh;
    bool kept = false;
    for (const GameAuditEntry &entry : shown) {
        if (entry.id && freshIds.contains(*entry.id)) {
            continue;
        }
        merge.rows.push_back(entry);
        kept = true;
    }
    // A full fresh page suggests older rows behind it, and kept rows also leave paging on. With a
    // page size of 50, 50 fresh rows give true; 3 fresh rows give true if an older row was kept,
    // otherwise false.
    merge.hasMore = int(fresh.size()) >= pageSize || kept;
    return merge;
}

} // namespace quorvel
