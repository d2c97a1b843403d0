#include "screens/media/game_audit_rules.h"

#include "utils/timestamp.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

namespace quorvel {

namespace {

QString auditFieldText(const Json &row, const char *key) {
    const Json *value = json::find(row, key);
    if (!value || !value->is_string()) {
        return value && !value->is_null() ? json::dumpString(*value) : QString();
    }
    return QString::fromStdString(value->get<std::string>());
}

void collectPaths(const Json &list, const char *key, QStringList &into) {
    if (!list.is_array()) {
        return;
    }
    for (const Json &element : list) {
        if (!element.is_object()) {
            continue;
        }
        const QString path = json::lenientString(element, key).value_or(QString());
        if (!path.isEmpty()) {
            into << path;
        }
    }
}

} // namespace

QString gameAuditSubject(const QString &tableName) {
    static const QHash<QString, QString> subjects = {
        {QStringLiteral("games"), QStringLiteral("Spiel")},
        {QStringLiteral("game_logs"), QStringLiteral("Protokoll")},
        {QStringLiteral("game_units"), QStringLiteral("Funkpartner")},
        {QStringLiteral("game_unit_layouts"), QStringLiteral("Funkpartner")},
        {QStringLiteral("game_todos"), QStringLiteral("Aufgabe")},
        {QStringLiteral("game_chat_messages"), QStringLiteral("Chat")},
        {QStringLiteral("game_files"), QStringLiteral("Foto oder Datei")},
        {QStringLiteral("game_log_audio"), QStringLiteral("Audio")},
        {QStringLiteral("position_checkins"), QStringLiteral("Check-in")},
        {QStringLiteral("position_checkin_logs"), QStringLiteral("Check-in")},
    };
    return subjects.value(tableName, tableName);
}

QString gameAuditVerb(const QString &operation) {
    static const QHash<QString, QString> verbs = {
        {QStringLiteral("INSERT"), QStringLiteral("erstellt")},
        {QStringLiteral("UPDATE"), QStringLiteral("geändert")},
        {QStringLiteral("DELETE"), QStringLiteral("gelöscht")},
        {QStringLiteral("ARCHIVE"), QStringLiteral("gelöscht")},
        {QStringLiteral("RESTORE"), QStringLiteral("wiederhergestellt")},
    };
    return verbs.value(operation, operation);
}

QString gameAuditTitle(const Json &row) {
    return gameAuditSubject(auditFieldText(row, "table_name")) + QLatin1Char(' ') +
           gameAuditVerb(auditFieldText(row, "operation"));
}

std::optional<QString> gameAuditMessage(const Json &row) {
    const Json *source = nullptr;
    if (const Json *after = json::find(row, "new_data"); after && after->is_object()) {
        source = after;
    } else if (const Json *before = json::find(row, "old_data"); before && before->is_object()) {
        source = before;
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

QString gameAuditSubtitle(const Json &row) {
    QStringList parts;
    if (auto text = json::lenientString(row, "created_at")) {
        if (auto at = Timestamp::tryParse(*text)) {
            parts << at->toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
    }
    if (auto message = gameAuditMessage(row)) {
        parts << *message;
    }
    return parts.join(QStringLiteral(" · "));
}

QString gameAuditDataText(const Json &row, const char *key) {
    const Json *value = json::find(row, key);
    if (!value || value->is_null()) {
        return QStringLiteral("null");
    }
    return QString::fromStdString(value->dump(2));
}

bool gameAuditRestorable(const Json &row) {
    const Json *restorable = json::find(row, "restorable");
    return auditFieldText(row, "operation") == QLatin1String("ARCHIVE") && restorable && restorable->is_boolean() &&
           restorable->get<bool>();
}

std::optional<QString> gameAuditRowKey(const Json &row) {
    const Json *id = json::find(row, "id");
    if (!id || id->is_null()) {
        return std::nullopt;
    }
    return id->is_string() ? QString::fromStdString(id->get<std::string>()) : json::dumpString(*id);
}

GameAuditAttachments gameAuditAttachments(const Json &row) {
    GameAuditAttachments result;
    const Json *attachments = json::find(row, "attachments");
    if (!attachments || attachments->is_null()) {
        const Json *before = json::find(row, "old_data");
        attachments = before && before->is_object() ? json::find(*before, "attachments") : nullptr;
    }
    if (!attachments || !attachments->is_object()) {
        return result;
    }
    if (const Json *files = json::find(*attachments, "files")) {
        collectPaths(*files, "file_path", result.photoPaths);
    }
    if (const Json *audio = json::find(*attachments, "audio")) {
        collectPaths(*audio, "storage_path", result.audioPaths);
    }
    return result;
}

GameAuditMerge mergeGameAuditRefresh(const std::vector<Json> &shown, const std::vector<Json> &fresh, int pageSize) {
    QSet<QString> freshIds;
    for (const Json &row : fresh) {
        if (auto key = gameAuditRowKey(row)) {
            freshIds.insert(*key);
        }
    }
    GameAuditMerge merge;
    merge.rows = fresh;
    bool kept = false;
    for (const Json &row : shown) {
        const auto key = gameAuditRowKey(row);
        if (key && freshIds.contains(*key)) {
            continue;
        }
        merge.rows.push_back(row);
        kept = true;
    }
    merge.hasMore = int(fresh.size()) >= pageSize || kept;
    return merge;
}

} // namespace quorvel
