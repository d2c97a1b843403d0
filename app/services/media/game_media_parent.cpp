/*
 * Recognises log ids that exist only on the device and makes sure a media file's log entry is
 * known to the backend before the file is tied to it.
 */
#include "services/media/game_media_parent.h"

#include "generated_l10n/app_localizations.h"
#include "services/core/service_errors.h"
#include "utils/errors.h"

namespace quorvel {

bool isLocalLogId(const QString &id) {
    return localLogOperationId(id).has_value();
}

// "local_42" and "local-42" both give "42". A bare "local_" gives an empty string, which still
// counts as local.
std::optional<QString> localLogOperationId(const QString &id) {
    const QString trimmed = id.trimmed();
    for (const QLatin1String prefix : {QLatin1String("local_"), QLatin1String("local-")}) {
        if (trimmed.startsWith(prefix)) {
            return trimmed.mid(prefix.size());
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> requireSyncedGameMediaParent(std::optional<QString> gameLogId,
                                                                 std::function<QCoro::Task<bool>(QString)> exists) {
    // A missing or blank id ends as none without a lookup.
    const QString id = gameLogId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    // Tested before exists(), so a local id is not looked up.
    if (isLocalLogId(id)) {
        throw FormatException(activeText("serviceMediaLocalLogLost"));
    }
    auto checking = exists(id);
    if (!co_await checking) {
        throw StateError(activeText("serviceMediaLogNotSynced"));
    }
    co_return id;
}

} // namespace quorvel
