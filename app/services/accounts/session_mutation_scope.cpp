/*
 * Spells out the port in a URL's origin, so HTTPS with and without 443 compare equal; unknown
 * schemes default to -1.
 */
#include "services/accounts/session_mutation_scope.h"

#include <QUrl>

namespace quorvel {

QString SessionMutationScope::originOf(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QStringLiteral("https") ? 443 : scheme == QStringLiteral("http") ? 80 : -1;
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(url.port(defaultPort));
}

} // namespace quorvel
