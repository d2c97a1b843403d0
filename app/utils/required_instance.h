#pragma once

#include <QString>

namespace quorvel {

// The process-wide object that start-up registers with setInstance(); asking before that is a
// programming error, thrown as Error with the service's own message.
template <typename Error, typename Service> Service &requireInstance(Service *instance, const QString &missing) {
    if (!instance) {
        throw Error(missing);
    }
    return *instance;
}

} // namespace quorvel
