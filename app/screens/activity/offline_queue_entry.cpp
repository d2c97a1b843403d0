#include "screens/activity/offline_queue_entry.h"

#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/queued_operation_texts.h"
#include "theme/app_colors.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <cmath>

namespace quorvel::offline_queue_entry {

namespace {

const QString kSeparator = QStringLiteral(" | ");

QString textAt(const Json &map, const char *key) {
    return outbox::textOf(map, key).value_or(QString());
}

std::optional<qint64> numberAt(const Json &map, const char *key) {
    const Json *value = outbox::fieldOf(map, key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::trunc(value->get<double>()));
}

QString joinNonEmpty(const QStringList &values, const QString &separator) {
    QStringList kept;
    for (const QString &value : values) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty()) {
            kept << trimmed;
        }
    }
    return kept.join(separator);
}

QString excerpt(const QString &text, int maximum = 56) {
    const QString trimmed = text.trimmed();
    return trimmed.size() > maximum ? trimmed.left(maximum - 1) + QStringLiteral("...") : trimmed;
}

QString shortId(const QString &id) {
    return id.size() <= 10 ? id : id.left(4) + QStringLiteral("...") + id.right(4);
}

std::optional<QDateTime> parseDate(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    }
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed.toLocalTime();
}

QString formatDateTime(const QDateTime &time, const QString &languageTag, bool dateOnly) {
    const QLocale locale(languageTag);
    // The locale's numeric date with a four-digit year.
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    if (!pattern.contains(QStringLiteral("yyyy"))) {
        pattern.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    QString text = locale.toString(time.date(), pattern);
    if (!dateOnly) {
        text += QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm"));
    }
    return text;
}

QString entityFallback(const QString &id, const QString &kind, const AppLocalizations &texts) {
    const QString label = offlineQueueEntityLabel(texts, kind);
    return id.isEmpty() ? label : label + QLatin1Char(' ') + shortId(id);
}

std::optional<QString> logReference(const Json &payload, const std::vector<Json> &operations,
                                    const AppLocalizations &texts) {
    const QString logId = textAt(payload, "gameLogId");
    if (logId.isEmpty()) {
        return std::nullopt;
    }
    for (const Json &operation : operations) {
        const Json *other = outbox::fieldOf(operation, "payload");
        if (!other || !other->is_object() || textAt(*other, "id") != logId) {
            continue;
        }
        const QString message = excerpt(textAt(*other, "message"));
        if (!message.isEmpty()) {
            return texts.text(QStringLiteral("offlineEntryLogReference")).replace(QStringLiteral("%1"), message);
        }
    }
    return texts.text(QStringLiteral("offlineEntryLogId")).replace(QStringLiteral("%1"), shortId(logId));
}

QStringList changedFields(const Json &payload, const AppLocalizations &texts) {
    QStringList labels;
    QSet<QString> seen;
    const auto add = [&](const QString &label) {
        if (!label.trimmed().isEmpty() && !seen.contains(label)) {
            seen.insert(label);
            labels << label;
        }
    };
    if (const Json *explicitList = outbox::fieldOf(payload, "changedFields");
        explicitList && explicitList->is_array()) {
        for (const Json &field : *explicitList) {
            if (field.is_string()) {
                add(offlineQueueFieldLabel(texts, QString::fromStdString(field.get<std::string>())));
            }
        }
        if (!labels.isEmpty()) {
            return labels;
        }
    }
    static const QSet<QString> skipped{QStringLiteral("id"),
                                       QStringLiteral("gameId"),
                                       QStringLiteral("gameLogId"),
                                       QStringLiteral("memberId"),
                                       QStringLiteral("unitId"),
                                       QStringLiteral("roleId"),
                                       QStringLiteral("competitionId"),
                                       QStringLiteral("organizationId"),
                                       QStringLiteral("assignedBy"),
                                       QStringLiteral("requesterMemberId"),
                                       QStringLiteral("requesterOrganizationId"),
                                       QStringLiteral("path"),
                                       QStringLiteral("originalFilename"),
                                       QStringLiteral("occurredAt"),
                                       QStringLiteral("timestamp"),
                                       QStringLiteral("affectedCount"),
                                       QStringLiteral("payload"),
                                       QStringLiteral("changedFields")};
    if (payload.is_object()) {
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!skipped.contains(key) && !it.value().is_null()) {
                add(offlineQueueFieldLabel(texts, key));
            }
        }
    }
    return labels;
}

qint64 estimateBytes(const Json &payload) {
    if (const auto size = numberAt(payload, "fileSizeBytes"); size && *size > 0) {
        return *size;
    }
    const QString path = textAt(payload, "path");
    if (!path.isEmpty()) {
        const QFileInfo file(path);
        if (file.exists()) {
            return file.size();
        }
    }
    return static_cast<qint64>(payload.dump().size());
}

struct Look {
    const char *contains;
    quint32 accent;
    const char *icon;
};

void iconAndAccent(const QString &type, OfflineQueueEntry &entry) {
    static const Look looks[] = {
        {"Audio", theme::AppColors::accentPurple, "mic"},
        {"GameFile", theme::AppColors::queued, "photo_camera_back"},
        {"GameLog", theme::AppColors::accentBlueVivid, "description"},
        {"Unit", theme::AppColors::accentCyanDeep, "radio"},
        {"Game", theme::AppColors::accentGreenDeep, "sports_soccer"},
        {"Role", theme::AppColors::accentViolet, "admin_panel_settings"},
        {"Member", theme::AppColors::accentViolet, "person"},
        {"Competition", 0, "emoji_events"},
        {"Organization", 0, "settings"},
    };
    std::optional<QString> icon;
    std::optional<quint32> accent;
    for (const Look &look : looks) {
        if (!type.contains(QLatin1String(look.contains))) {
            continue;
        }
        if (!icon) {
            icon = QString::fromLatin1(look.icon);
        }
        if (!accent && look.accent != 0) {
            accent = look.accent;
        }
    }
    entry.icon = icon.value_or(QStringLiteral("sync_alt"));
    entry.accent = accent.value_or(theme::AppColors::textSecondary);
}

} // namespace

QString formatBytes(qint64 bytes) {
    if (bytes < 1) {
        return QStringLiteral("0 B");
    }
    static const char *units[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int divisions = 0;
    while (value >= 1024 && divisions < 3) {
        value /= 1024;
        ++divisions;
    }
    const int decimals = value >= 100 ? 0 : (value >= 10 ? 1 : 2);
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[divisions]);
}

QString formatDuration(qint64 seconds) {
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString subtitleFor(const QString &type, const Json &payload, const std::vector<Json> &operations,
                    const QString &languageTag, const AppLocalizations &texts) {
    const auto is = [&type](std::initializer_list<OperationType> types) { return outbox::isAnyOf(type, types); };
    const QString gameLogChange = texts.text(QStringLiteral("offlineEntryGameLogChange"));
    if (is({OperationType::createGameLog, OperationType::updateGameLog})) {
        QStringList parts{textAt(payload, "event_type"), excerpt(textAt(payload, "message"))};
        if (const auto seconds = numberAt(payload, "game_time_seconds")) {
            parts << formatDuration(*seconds);
        }
        const QString joined = joinNonEmpty(parts, kSeparator);
        return joined.isEmpty() ? gameLogChange : joined;
    }
    if (is({OperationType::uploadGameFile})) {
        const std::optional<QString> fileType = outbox::textOf(payload, "fileType");
        QStringList parts{fileType.value_or(texts.text(QStringLiteral("offlineEntryImage"))),
                          textAt(payload, "originalFilename")};
        if (const auto reference = logReference(payload, operations, texts)) {
            parts << *reference;
        }
        return joinNonEmpty(parts, kSeparator);
    }
    if (is({OperationType::uploadAudio})) {
        const auto duration = numberAt(payload, "durationSeconds");
        QStringList parts{duration ? texts.text(QStringLiteral("offlineEntryVoiceRecording"))
                                         .replace(QStringLiteral("%1"), formatDuration(*duration))
                                   : texts.text(QStringLiteral("offlineEntryVoiceWaiting"))};
        if (const auto reference = logReference(payload, operations, texts)) {
            parts << *reference;
        }
        return joinNonEmpty(parts, kSeparator);
    }
    if (is({OperationType::createUnit, OperationType::updateUnit, OperationType::updateOrganization})) {
        return joinNonEmpty({textAt(payload, "name"), textAt(payload, "abbreviation")}, kSeparator);
    }
    if (is({OperationType::deleteUnit})) {
        return entityFallback(textAt(payload, "unitId"), QStringLiteral("unit"), texts);
    }
    if (is({OperationType::createGame, OperationType::updateGame})) {
        QString gameLabel;
        const QString home = textAt(payload, "homeTeam");
        const QString guest = textAt(payload, "guestTeam");
        if (!home.isEmpty() || !guest.isEmpty()) {
            const auto team = [&payload](const char *key) {
                const auto value = outbox::textOf(payload, key);
                return value ? *value : QStringLiteral("?");
            };
            gameLabel = team("homeTeam") + QStringLiteral(" vs. ") + team("guestTeam");
        }
        QString dateLabel;
        const QString date = textAt(payload, "gameDate");
        if (!date.isEmpty()) {
            const auto parsed = parseDate(date);
            dateLabel = parsed ? formatDateTime(*parsed, languageTag, true) : date;
        }
        return joinNonEmpty({gameLabel, dateLabel}, kSeparator);
    }
    if (is({OperationType::deleteGame})) {
        return entityFallback(textAt(payload, "gameId"), QStringLiteral("game"), texts);
    }
    if (is({OperationType::updateMember})) {
        const QString name =
            joinNonEmpty({textAt(payload, "firstName"), textAt(payload, "lastName")}, QStringLiteral(" "));
        return joinNonEmpty({name, textAt(payload, "email")}, kSeparator);
    }
    if (is({OperationType::deleteMember})) {
        return entityFallback(textAt(payload, "memberId"), QStringLiteral("member"), texts);
    }
    if (is({OperationType::createRole, OperationType::updateRole, OperationType::createCompetition,
            OperationType::updateCompetition})) {
        return textAt(payload, "name");
    }
    if (is({OperationType::deleteRole})) {
        return entityFallback(textAt(payload, "roleId"), QStringLiteral("role"), texts);
    }
    if (is({OperationType::assignRoleToMember, OperationType::removeRoleFromMember})) {
        return joinNonEmpty({entityFallback(textAt(payload, "roleId"), QStringLiteral("role"), texts),
                             entityFallback(textAt(payload, "memberId"), QStringLiteral("member"), texts)},
                            kSeparator);
    }
    if (is({OperationType::deleteCompetition})) {
        return entityFallback(textAt(payload, "competitionId"), QStringLiteral("competition"), texts);
    }
    if (is({OperationType::updateGameScore})) {
        const QString reference = entityFallback(textAt(payload, "gameId"), QStringLiteral("game"), texts);
        const Json *home = outbox::fieldOf(payload, "homeScore");
        const Json *guest = outbox::fieldOf(payload, "guestScore");
        if (home && guest && !home->is_null() && !guest->is_null()) {
            return reference + kSeparator + textAt(payload, "homeScore") + QLatin1Char(':') +
                   textAt(payload, "guestScore");
        }
        return reference;
    }
    if (is({OperationType::applyGoalMutation})) {
        qint64 homeScore = numberAt(payload, "expectedHomeScore").value_or(0);
        qint64 guestScore = numberAt(payload, "expectedGuestScore").value_or(0);
        const qint64 delta = numberAt(payload, "delta").value_or(0);
        const QString side = textAt(payload, "teamSide");
        if (side == QLatin1String("home")) {
            homeScore += delta;
        } else if (side == QLatin1String("guest")) {
            guestScore += delta;
        }
        return joinNonEmpty(
            {excerpt(textAt(payload, "message")), QStringLiteral("%1:%2").arg(homeScore).arg(guestScore)}, kSeparator);
    }
    if (is({OperationType::applyPhaseMutation})) {
        return excerpt(textAt(payload, "message"));
    }
    if (is({OperationType::updateStructuredEventTime})) {
        const auto parsed = parseDate(textAt(payload, "occurredAt"));
        return parsed ? formatDateTime(*parsed, languageTag, false) : gameLogChange;
    }
    if (is({OperationType::clearGameLogs})) {
        return entityFallback(textAt(payload, "gameId"), QStringLiteral("gameLogs"), texts);
    }
    const QStringList fields = changedFields(payload, texts);
    if (fields.isEmpty()) {
        return texts.text(QStringLiteral("offlineEntrySyncLater"));
    }
    return texts.text(QStringLiteral("offlineEntryFields"))
        .replace(QStringLiteral("%1"), fields.join(QStringLiteral(", ")));
}

OfflineQueueEntry build(const Json &operation, const std::vector<Json> &operations, const QString &languageTag,
                        const AppLocalizations &texts) {
    OfflineQueueEntry entry;
    const QString type = outbox::textOf(operation, "type").value_or(QStringLiteral("unknown"));
    const Json &payload = outbox::payloadOf(operation);
    entry.operationId = textAt(operation, "id");
    entry.title = offlineQueueOperationTitle(texts, type);
    entry.subtitle = subtitleFor(type, payload, operations, languageTag, texts);
    const QString status = outbox::textOf(operation, "status").value_or(QStringLiteral("pending"));
    entry.statusLabel = texts.text(status == QLatin1String("retrying") ? QStringLiteral("offlineEntryStatusRetrying")
                                   : status == QLatin1String("dead")   ? QStringLiteral("offlineEntryStatusDead")
                                                                       : QStringLiteral("offlineEntryStatusPending"));
    entry.estimatedBytes = estimateBytes(payload);
    std::optional<QDateTime> time = parseDate(textAt(operation, "createdAt"));
    if (!time) {
        time = parseDate(textAt(operation, "ts"));
    }
    entry.timeLabel =
        time ? formatDateTime(*time, languageTag, false) : texts.text(QStringLiteral("offlineEntryTimeUnknown"));
    entry.attemptCount = numberAt(operation, "attemptCount").value_or(0);
    entry.lastError = outbox::textOf(operation, "lastError");
    entry.deadLetter = status == QLatin1String("dead");
    entry.permissionDenied = entry.deadLetter && outbox::isPermissionDeniedFailure(entry.lastError);
    if (entry.permissionDenied) {
        entry.statusLabel = texts.text(QStringLiteral("offlineEntryStatusDenied"));
    }
    entry.viewerId = textAt(operation, "viewerId").trimmed();
    entry.organizationId = textAt(operation, "organizationId").trimmed();
    entry.aggregateId = textAt(operation, "aggregateId").trimmed();
    entry.localGameDraftDiscardable = entry.deadLetter && type == outbox::typeText(OperationType::createGame) &&
                                      textAt(operation, "aggregateType") == QLatin1String("game") &&
                                      !entry.viewerId.isEmpty() && !entry.organizationId.isEmpty() &&
                                      !entry.aggregateId.isEmpty();
    iconAndAccent(type, entry);
    if (entry.permissionDenied) {
        entry.accent = theme::AppColors::destructive;
    }
    return entry;
}

} // namespace quorvel::offline_queue_entry
