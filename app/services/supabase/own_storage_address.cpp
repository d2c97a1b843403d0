/*
 * Compares origin first and path last, and answers false at the first mismatch.
 */
#include "services/supabase/own_storage_address.h"

#include <QString>

namespace quorvel {

bool isOwnStorageAddress(const QUrl &address, const QUrl &backendUrl) {
    if (!address.isValid() || !backendUrl.isValid() || !address.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = address.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        scheme != backendUrl.scheme().toLower()) {
        return false;
    }
    // A port left out counts as the scheme's default, so an https address without a port equals a
    // backend written with 443.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (address.host().compare(backendUrl.host(), Qt::CaseInsensitive) != 0 ||
        address.port(defaultPort) != backendUrl.port(defaultPort)) {
        return false;
    }
    // Trailing slashes go before the storage path is appended: "/api/" becomes "/api", and a bare
    // "/" becomes empty.
    QString base = backendUrl.adjusted(QUrl::NormalizePathSegments).path();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    // Decoding comes before the check for "..", because "%2e%2e" would not be found in the encoded
    // text.
    const QString path = address.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    if (path.contains(QLatin1String(".."))) {
        return false;
    }
    for (const char *kind : {"public", "sign", "authenticated"}) {
        if (path.startsWith(base + QStringLiteral("/storage/v1/object/") + QLatin1String(kind) + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

} // namespace quorvel
