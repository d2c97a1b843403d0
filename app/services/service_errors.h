#pragma once

#include "utils/errors.h"

namespace quorvel {

// A call cannot go on because the state it relied on changed (another account, another backend).
class StateError : public AppException {
public:
    using AppException::AppException;
};

// An argument that the callee must refuse (a blank scope, say).
class ArgumentError : public AppException {
public:
    using AppException::AppException;
};

} // namespace quorvel
