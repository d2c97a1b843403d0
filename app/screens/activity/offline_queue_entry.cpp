/*
 * Turns one queued operation into the finished texts, icon, colour and flags of a row in the
 * offline sheet. Control enters at build, which fills the fields in order, lets subtitleFor choose
 * the second line by operation type, and applies the look of a permission failure last. Missing
 * payload values are replaced by a fallback or dropped by joinNonEmpty. Beyond constant tables no
 * state is kept between calls; the full operation list is only read, to find the log entry an
 * upload refers to.
 */
#include "screens/activity/offline_queue_entry.h"

#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/queued_operation_texts.h"
#include "theme/app_colors.h"
#include "utils/timestamp.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLatin1String>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace quorvel::offline_queue_entry {

namespace {

const QString kSeparator = QStringLiteral(" | ");

// A blank part disappears together with its separator: "Goal", " " and "02:05" joined by " | "
// give "Goal | 02:05". If all parts are blank the result is empty, which the game log branch of
// subtitleFor tests for.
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

// Trims before measuring, so blanks at the ends do not count towards the limit; maximum is the
// longest text shown uncut.
QString excerpt(const QString &text, int maximum = 56) {
    const QString trimmed = text.trimmed();
    return trimmed.size() > maximum ? trimmed.left(maximum - 1) + QStringLiteral("...") : trimmed;
}

// Ids of up to 10 characters stay whole; "abcdefghijkl" becomes "abcd...ijkl".
QString shortId(const QString &id) {
    return id.size() <= 10 ? id : id.left(4) + QStringLiteral("...") + id.right(4);
}

// Answers nothing for blank or unreadable text, so each caller brings its own fallback. A time
// written with an offset is converted to local time, which can move the day: 23:30 UTC is 01:30 of
// the next day in a zone two hours ahead.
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
    // The replacement would double a year that already has four digits, hence the check: "M/d/yy"
    // becomes "M/d/yyyy", while "dd/MM/yyyy" must stay as it is.
    if (!pattern.contains(QStringLiteral("yyyy"))) {
        pattern.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    QString text = locale.toString(time.date(), pattern);
    if (!dateOnly) {
        text += QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm"));
    }
    return text;
}

// Used where a record is known by its id alone. Without an id the label stands by itself, so the
// subtitle still says what kind of record it is.
QString entityFallback(const QString &id, const QString &kind, const AppLocalizations &texts) {
    const QString label = offlineQueueEntityLabel(texts, kind);
    return id.isEmpty() ? label : label + QLatin1Char(' ') + shortId(id);
}

// Finds the operation whose recordId equals this upload's gameLogId and quotes its message. A
// match with a blank message does not end the search, since a later operation on the same record
// may carry one. If none does, or the entry is no longer queued, the shortened id is named
// instead; an empty gameLogId gives no reference at all.
std::optional<QString> logReference(const QueuedOperation &operation, const std::vector<QueuedOperation> &operations,
                                    const AppLocalizations &texts) {
    const QString &logId = operation.gameLogId;
    if (logId.isEmpty()) {
        return std::nullopt;
    }
    for (const QueuedOperation &other : operations) {
        if (other.recordId != logId) {
            continue;
        }
        const QString message = excerpt(other.summary.message);
        if (!message.isEmpty()) {
            return texts.text(QStringLiteral("offlineEntryLogReference")).replace(QStringLiteral("%1"), message);
        }
    }
    return texts.text(QStringLiteral("offlineEntryLogId")).replace(QStringLiteral("%1"), shortId(logId));
}

// The labels keep the order of the fields, and fields that share a label show it once. The set
// fields are consulted only when the listed changes yield no label, so the two sources never mix.
QStringList changedFields(const QueuedPayloadSummary &summary, const AppLocalizations &texts) {
    QStringList labels;
    QSet<QString> seen;
    const auto add = [&](const QString &label) {
        if (!label.trimmed().isEmpty() && !seen.contains(label)) {
            seen.insert(label);
            labels << label;
        }
    };
    // The fields a change lists, else every field its payload sets.
    for (const QString &field : summary.changedFields) {
        add(offlineQueueFieldLabel(texts, field));
    }
    if (!labels.isEmpty()) {
        return labels;
    }
    for (const QString &field : summary.setFields) {
        add(offlineQueueFieldLabel(texts, field));
    }
    return labels;
}

// Takes the first source that applies: a positive size in the payload, then the size of the local
// file, then the stored payload itself. A recorded size of 0 counts as unknown, whereas an
// existing empty file does answer 0.
qint64 estimateBytes(const QueuedOperation &operation) {
    if (const auto size = operation.summary.fileSizeBytes; size && *size > 0) {
        return *size;
    }
    if (!operation.localPath.isEmpty()) {
        const QFileInfo file(operation.localPath);
        if (file.exists()) {
            return file.size();
        }
    }
    return operation.payloadBytes();
}

// An accent of 0 means that the row has an icon but no colour of its own.
struct Look {
    const char *contains;
    quint32 accent;
    const char *icon;
};

void iconAndAccent(const QString &type, OfflineQueueEntry &entry) {
    // The order decides, because the first match wins: a type containing "GameLog" or "GameFile"
    // also contains "Game", so the longer names must stand above it. Likewise a type naming both
    // Role and Member gets the role's icon.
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
    // Icon and accent are settled separately, so the loop runs on after the icon is found: a match
    // with accent 0 leaves the colour to a later matching row, or else to textSecondary.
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
    // The limit of 3 divisions keeps the index inside units, so larger sizes stay in GB: 2048 GB
    // is not turned into a further unit.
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

// The first branch that fits the type returns; a type without a branch ends at the list of changed
// fields. languageTag matters only for dates, and operations only for the two uploads.
QString subtitleFor(const QueuedOperation &operation, const std::vector<QueuedOperation> &operations,
                    const QString &languageTag, const AppLocalizations &texts) {
    const QString &type = operation.type;
    const QueuedPayloadSummary &payload = operation.summary;
    const auto is = [&type](std::initializer_list<OperationType> types) { return outbox::isAnyOf(type, types); };
    const QString gameLogChange = texts.text(QStringLiteral("offlineEntryGameLogChange"));
    if (is({OperationType::createGameLog, OperationType::updateGameLog})) {
        QStringList parts{payload.eventType, excerpt(payload.message)};
        if (payload.gameTimeSeconds) {
            parts << formatDuration(*payload.gameTimeSeconds);
        }
        // An event type "Goal" with no message at 125 seconds reads "Goal | 02:05"; with all three
        // parts missing, the general text for a log change stands in.
        const QString joined = joinNonEmpty(parts, kSeparator);
        return joined.isEmpty() ? gameLogChange : joined;
    }
    if (is({OperationType::uploadGameFile})) {
        QStringList parts{payload.fileType.value_or(texts.text(QStringLiteral("offlineEntryImage"))),
                          payload.originalFilename};
        if (const auto reference = logReference(operation, operations, texts)) {
            parts << *reference;
        }
        return joinNonEmpty(parts, kSeparator);
    }
    if (is({OperationType::uploadAudio})) {
        // The length is read from the operation, not from the payload summary; while it is absent
        // the waiting text is shown.
        const std::optional<qint64> &duration = operation.durationSeconds;
        QStringList parts{duration ? texts.text(QStringLiteral("offlineEntryVoiceRecording"))
                                         .replace(QStringLiteral("%1"), formatDuration(*duration))
                                   : texts.text(QStringLiteral("offlineEntryVoiceWaiting"))};
        if (const auto reference = logReference(operation, operations, texts)) {
            parts << *reference;
        }
        return joinNonEmpty(parts, kSeparator);
    }
    if (is({OperationType::createUnit, OperationType::updateUnit, OperationType::updateOrganization})) {
        return joinNonEmpty({payload.name, payload.abbreviation}, kSeparator);
    }
    if (is({OperationType::deleteUnit})) {
        return entityFallback(payload.unitId, QStringLiteral("unit"), texts);
    }
    if (is({OperationType::createGame, OperationType::updateGame})) {
        QString gameLabel;
        // One named team is enough for a label, and an absent one shows as a question mark: "Lions
        // vs. ?". With neither, the label stays empty and only the date is left.
        if (!payload.homeTeam.value_or(QString()).isEmpty() || !payload.guestTeam.value_or(QString()).isEmpty()) {
            const QString unknown = QStringLiteral("?");
            gameLabel =
                payload.homeTeam.value_or(unknown) + QStringLiteral(" vs. ") + payload.guestTeam.value_or(unknown);
        }
        QString dateLabel;
        if (!payload.gameDate.isEmpty()) {
            const auto parsed = parseDate(payload.gameDate);
            // A date that cannot be parsed is shown as it was written rather than lost.
            dateLabel = parsed ? formatDateTime(*parsed, languageTag, true) : payload.gameDate;
        }
        return joinNonEmpty({gameLabel, dateLabel}, kSeparator);
    }
    if (is({OperationType::deleteGame})) {
        return entityFallback(operation.gameId, QStringLiteral("game"), texts);
    }
    if (is({OperationType::updateMember})) {
        const QString name = joinNonEmpty({payload.firstName, payload.lastName}, QStringLiteral(" "));
        return joinNonEmpty({name, payload.email}, kSeparator);
    }
    if (is({OperationType::deleteMember})) {
        return entityFallback(payload.memberId, QStringLiteral("member"), texts);
    }
    if (is({OperationType::createRole, OperationType::updateRole, OperationType::createCompetition,
            OperationType::updateCompetition})) {
        return payload.name;
    }
    if (is({OperationType::deleteRole})) {
        return entityFallback(payload.roleId, QStringLiteral("role"), texts);
    }
    if (is({OperationType::assignRoleToMember, OperationType::removeRoleFromMember})) {
        return joinNonEmpty({entityFallback(payload.roleId, QStringLiteral("role"), texts),
                             entityFallback(payload.memberId, QStringLiteral("member"), texts)},
                            kSeparator);
    }
    if (is({OperationType::deleteCompetition})) {
        return entityFallback(payload.competitionId, QStringLiteral("competition"), texts);
    }
    if (is({OperationType::updateGameScore})) {
        const QString reference = entityFallback(operation.gameId, QStringLiteral("game"), texts);
        // A score with one side missing would mislead, so both must be present or only the game is
        // named.
        if (payload.homeScore && payload.guestScore) {
            return reference + kSeparator + *payload.homeScore + QLatin1Char(':') + *payload.guestScore;
        }
        return reference;
    }
    if (is({OperationType::applyGoalMutation})) {
        // Shows the score as it will stand after the change: an expected 2:1 with delta 1 for
        // "home" gives "3:1". Missing numbers count as 0, and any other teamSide leaves the
        // expected score as it is.
        qint64 homeScore = payload.expectedHomeScore.value_or(0);
        qint64 guestScore = payload.expectedGuestScore.value_or(0);
        const qint64 delta = payload.delta.value_or(0);
        if (payload.teamSide == QLatin1String("home")) {
            homeScore += delta;
        } else if (payload.teamSide == QLatin1String("guest")) {
            guestScore += delta;
        }
        return joinNonEmpty({excerpt(payload.message), QStringLiteral("%1:%2").arg(homeScore).arg(guestScore)},
                            kSeparator);
    }
    if (is({OperationType::applyPhaseMutation})) {
        return excerpt(payload.message);
    }
    if (is({OperationType::updateStructuredEventTime})) {
        const auto parsed = parseDate(payload.occurredAt);
        return parsed ? formatDateTime(*parsed, languageTag, false) : gameLogChange;
    }
    if (is({OperationType::clearGameLogs})) {
        return entityFallback(operation.gameId, QStringLiteral("gameLogs"), texts);
    }
    const QStringList fields = changedFields(payload, texts);
    if (fields.isEmpty()) {
        return texts.text(QStringLiteral("offlineEntrySyncLater"));
    }
    return texts.text(QStringLiteral("offlineEntryFields"))
        .replace(QStringLiteral("%1"), fields.join(QStringLiteral(", ")));
}

OfflineQueueEntry build(const QueuedOperation &operation, const std::vector<QueuedOperation> &operations,
                        const QString &languageTag, const AppLocalizations &texts) {
    OfflineQueueEntry entry;
    const QString &type = operation.type;
    entry.operationId = operation.id;
    entry.title = offlineQueueOperationTitle(texts, type);
    entry.subtitle = subtitleFor(operation, operations, languageTag, texts);
    const QString &status = operation.status;
    entry.statusLabel = texts.text(status == QLatin1String("retrying") ? QStringLiteral("offlineEntryStatusRetrying")
                                   : status == QLatin1String("dead")   ? QStringLiteral("offlineEntryStatusDead")
                                                                       : QStringLiteral("offlineEntryStatusPending"));
    entry.estimatedBytes = estimateBytes(operation);
    entry.timeLabel = operation.createdAt
                          ? formatDateTime(operation.createdAt->toQDateTime().toLocalTime(), languageTag, false)
                          : texts.text(QStringLiteral("offlineEntryTimeUnknown"));
    entry.attemptCount = operation.attemptCount;
    entry.lastError = operation.lastError;
    entry.deadLetter = operation.isDeadLetter();
    // Only a dead letter can count as denied; an operation still being retried keeps its normal
    // status even if its last error was a refusal. The denied label then replaces the one chosen
    // above.
    entry.permissionDenied = entry.deadLetter && outbox::isPermissionDeniedFailure(entry.lastError);
    if (entry.permissionDenied) {
        entry.statusLabel = texts.text(QStringLiteral("offlineEntryStatusDenied"));
    }
    entry.viewerId = operation.viewerId.trimmed();
    entry.organizationId = operation.organizationId.trimmed();
    entry.aggregateId = operation.aggregateId.trimmed();
    // Must follow the three trimmed ids above, as it requires each of them to be non-empty after
    // trimming. Only a failed creation of a game qualifies, not a failed update.
    entry.localGameDraftDiscardable = entry.deadLetter && type == outbox::typeText(OperationType::createGame) &&
                                      operation.aggregateType == QLatin1String("game") && !entry.viewerId.isEmpty() &&
                                      !entry.organizationId.isEmpty() && !entry.aggregateId.isEmpty();
    iconAndAccent(type, entry);
    // Has to come after iconAndAccent, which sets the accent unconditionally and would overwrite
    // the warning colour.
    if (entry.permissionDenied) {
        entry.accent = theme::AppColors::destructive;
    }
    return entry;
}

} // namespace quorvel::offline_queue_entry
