#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// Whether a log entry id names an entry that exists only as a queued create on this device:
// "local_" or "local-" and the operation's id.
bool isLocalLogId(const QString &id);
// The queued create's operation id of a local log entry id, else none.
std::optional<QString> localLogOperationId(const QString &id);

// The parent entry of a media upload: none for an empty id; a local id was never sent and cannot
// be (format error, a dead letter that keeps its file); an entry the backend lacks is not sent
// yet (state error, retried).
QCoro::Task<std::optional<QString>> requireSyncedGameMediaParent(std::optional<QString> gameLogId,
                                                                 std::function<QCoro::Task<bool>(QString)> exists);

} // namespace quorvel
