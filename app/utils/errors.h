#pragma once

#include <supabase/errors.h>

#include <QString>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>

namespace quorvel {

// Base of the application's own exceptions; what() is UTF-8. code names the failure for the
// screens, which map it to a text of the catalogue; the message is for the log.
class AppException : public std::runtime_error {
public:
    explicit AppException(const QString &message, QString code = {})
        : std::runtime_error(message.toStdString()), _code(std::move(code)) {}
    QString message() const { return QString::fromUtf8(what()); }
    QString code() const { return _code; }

private:
    QString _code;
};

// A JSON value is missing or holds a value of another kind than the reader needs.
class JsonTypeError : public AppException {
public:
    using AppException::AppException;
};

// A text is not in the form the reader needs (an ISO-8601 timestamp, for example).
class FormatException : public AppException {
public:
    using AppException::AppException;
};

// A failure raised again with a sentence of context in front of its text. cause() is the original
// failure, whose type and code still decide how it is classified and shown.
class ContextError : public AppException {
public:
    ContextError(const QString &message, std::exception_ptr cause) : AppException(message), _cause(std::move(cause)) {}
    std::exception_ptr cause() const { return _cause; }

private:
    std::exception_ptr _cause;
};

// The failure a chain of ContextErrors started from (error itself when it is none).
std::exception_ptr rootCause(std::exception_ptr error);

// A time limit passed before the awaited work finished: the one time-out type, shared with the
// backend client so that every classifier sees the same type for a stalled request and for a
// limit of our own.
using TimeoutException = supabase::TimeoutException;

// The time-out of a limit of our own; message replaces the default text when given.
inline TimeoutException timeLimitPassed(std::chrono::milliseconds limit, const QString &message = {}) {
    return TimeoutException::withText(
        limit,
        message.isEmpty() ? QStringLiteral("TimeoutException: timeout after %1 ms").arg(limit.count()) : message);
}

// Work was abandoned because the object that started it went away or a newer run replaced it.
class CancelledException : public AppException {
public:
    explicit CancelledException(const QString &message = QStringLiteral("cancelled")) : AppException(message) {}
};

// The text of any exception, for logs and for classifiers that work on messages.
QString errorText(std::exception_ptr error);

} // namespace quorvel
