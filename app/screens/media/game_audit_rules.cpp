#include "screens/media/game_audit_rules.h"

#include "utils/timestamp.h"
#include "widgets/kit_environment.h"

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
