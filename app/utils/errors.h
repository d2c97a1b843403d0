#pragma once

#include <QString>

#include <chrono>
#include <stdexcept>
#include <string>

namespace quorvel {

// Base of the application's own exceptions; what() is UTF-8.
class AppException : public std::runtime_error {
public:
    explicit AppException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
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

// A time limit passed before the awaited work finished. The text always contains "timeout"
// because several error classifiers decide by the words of a message.
class TimeoutException : public AppException {
public:
    explicit TimeoutException(std::chrono::milliseconds limit, const QString &message = {})
        : AppException(message.isEmpty() ? defaultText(limit) : message), _limit(limit) {}
    std::chrono::milliseconds limit() const { return _limit; }

    static QString defaultText(std::chrono::milliseconds limit) {
        return QStringLiteral("TimeoutException: timeout after %1 ms").arg(limit.count());
    }

private:
    std::chrono::milliseconds _limit;
};

// Work was abandoned because the object that started it went away or a newer run replaced it.
class CancelledException : public AppException {
public:
    explicit CancelledException(const QString &message = QStringLiteral("cancelled"))
        : AppException(message) {}
};

// The text of any exception, for logs and for classifiers that work on messages.
QString errorText(std::exception_ptr error);

} // namespace quorvel
