#include "services/media/game_media_parent.h"

#include "services/service_errors.h"
#include "utils/errors.h"

namespace quorvel {

bool isLocalLogId(const QString &id) {
    return localLogOperationId(id).has_value();
}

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
    const QString id = gameLogId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    if (isLocalLogId(id)) {
        throw FormatException(QStringLiteral("Die lokale Protokollzuordnung dieser Datei muss wiederhergestellt "
                                             "werden. Die Datei bleibt auf diesem Gerät erhalten."));
    }
    auto checking = exists(id);
    if (!co_await checking) {
        throw StateError(QStringLiteral("Der zugehörige Protokolleintrag ist noch nicht synchronisiert."));
    }
    co_return id;
}

} // namespace quorvel
