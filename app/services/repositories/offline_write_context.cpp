/*
 * Answers who is writing offline, at what time and whether the lease still permits it, and passes
 * wake and connection queries on to the objects held. A context without a lease, wake, clock or
 * user callback still works, because each of these is tested before use. The free functions look
 * up values in cached JSON rows, where an absent value is an ordinary result.
 */
#include "services/repositories/offline_write_context.h"

#include "generated_l10n/app_localizations.h"
#include "models/record_read.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/service_errors.h"

#include <QUuid>

namespace quorvel {

void OfflineWriteLease::ensureOfflineMutationAllowed() const {
    // The limit is 2592000 * 1000000 microseconds, and an age of exactly 30 days still passes.
    if (_lastConfirmedAt && _lastConfirmedAt->microsTo(_clock.now()) > kLeaseSeconds * 1000000) {
        throw StateError(activeText("serviceOfflineLeaseExpired"), kOfflineWriteLeaseExpiredCode);
    }
}

QString OfflineWriteContext::viewerId() const {
    // Calling an empty std::function would throw, so an unset callback counts as nobody signed in.
    const std::optional<QString> id = currentUserId ? currentUserId() : std::nullopt;
    return id && !id->isEmpty() ? *id : QStringLiteral("anonymous");
}

Timestamp OfflineWriteContext::nowUtc() const {
    return (clock ? clock->now() : Timestamp::nowUtc()).toUtc();
}

void OfflineWriteContext::ensureAllowed() const {
    if (lease) {
        // The StateError of an expired lease passes through to the caller.
        lease->ensureOfflineMutationAllowed();
    }
}

void OfflineWriteContext::wakeWorker() const {
    if (wake) {
        wake->requestDrain();
    }
}

bool ConnectivityReadGate::offlineMode() const {
    return _connectivity.appOfflineModeFeature();
}

bool ConnectivityReadGate::networkPresent() const {
    return _connectivity.isOnline();
}

bool ConnectivityReadGate::allowsInteractiveReads() const {
    return _connectivity.allowsInteractiveReads();
}

QString OfflineWriteContext::newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool cachedTextEquals(const Json &row, const char *key, const QString &value) {
    const std::optional<QString> text = record_read::optTextForm(row, key);
    return text && *text == value;
}

std::optional<Json> firstCachedRow(const std::vector<Json> &rows, const char *key, const QString &value) {
    for (const Json &row : rows) {
        if (cachedTextEquals(row, key, value)) {
            return std::optional<Json>(std::in_place, row);
        }
    }
    return std::nullopt;
}

std::optional<qint64> cachedInteger(const Json &row, const char *key) {
    // A row that is not an object yields no integer and is never searched for the key.
    return row.is_object() ? record_read::lenientInteger(record_read::present(row, key)) : std::nullopt;
}

} // namespace quorvel
