#pragma once

#include <QUrl>

namespace quorvel {

// Whether address is one of the backend's own storage addresses (public or signed object): same
// scheme, host and port as backendUrl, no user info, below its storage object paths, no "..".
// Member-written references are fetched only when this holds, never from any other host.
bool isOwnStorageAddress(const QUrl &address, const QUrl &backendUrl);

} // namespace quorvel
