#pragma once

#include "utils/errors.h"

namespace quorvel {

// A call cannot go on because the state it relied on changed (another account, another backend).
class StateError : public AppException {
public:
    using AppException::AppException;
};

// The code of the StateError that refuses a write once the offline-write lease ran out.
inline const QString kOfflineWriteLeaseExpiredCode = QStringLiteral("offline_write_lease_expired");

// An argument that the callee must refuse (a blank scope, say).
class ArgumentError : public AppException {
public:
    using AppException::AppException;
};

} // namespace quorvel
