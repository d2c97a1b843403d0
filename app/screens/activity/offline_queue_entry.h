#pragma once

#include "generated_l10n/app_localizations.h"
#include "services/outbox/queued_operation.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// One outbox operation as the offline activity sheet shows it; built once, never changed.
struct OfflineQueueEntry {
    QString operationId;
    QString title;
    QString subtitle;
    QString statusLabel;
    QString timeLabel;
    qint64 estimatedBytes = 0;
    qint64 attemptCount = 0;
    std::optional<QString> lastError;
    QString icon;       // a rounded Material icon name
    quint32 accent = 0; // ARGB
    bool deadLetter = false;
    bool permissionDenied = false;
    bool localGameDraftDiscardable = false;
    QString viewerId;
    QString organizationId;
    QString aggregateId;
};

namespace offline_queue_entry {

// "0 B", "5.00 B", "10.0 B", "512 B", "1.50 KB", … up to "GB".
QString formatBytes(qint64 bytes);
// Whole minutes and seconds, two digits each, minutes not wrapped: 3725 → "62:05".
QString formatDuration(qint64 seconds);
// The line under the title, by operation type. operations: every queued operation (pending ones,
// then dead letters), for naming the log entry an upload belongs to.
QString subtitleFor(const QueuedOperation &operation, const std::vector<QueuedOperation> &operations,
                    const QString &languageTag, const AppLocalizations &texts);
// The entry of one operation. Measures the file a payload names, which may throw.
OfflineQueueEntry build(const QueuedOperation &operation, const std::vector<QueuedOperation> &operations,
                        const QString &languageTag, const AppLocalizations &texts);

} // namespace offline_queue_entry
} // namespace quorvel
