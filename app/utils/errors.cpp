/*
 * Inspects stored exceptions by rethrowing and catching them, to get their text or the failure
 * beneath nested ContextErrors.
 */
#include "utils/errors.h"

namespace quorvel {

QString errorText(std::exception_ptr error) {
    if (!error) {
        return QStringLiteral("unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::exception_ptr rootCause(std::exception_ptr error) {
    // Unwraps at most 16 levels; a longer chain yields the ContextError reached by then.
    for (int depth = 0; error && depth < 16; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const ContextError &e) {
            if (!e.cause()) {
                return error;
            }
            error = e.cause();
        } catch (...) {
            return error;
        }
    }
    return error;
}

} // namespace quorvel
