#pragma once

#include "supabase/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace supabase {

// Base of every exception this library throws; what() is UTF-8.
class SupabaseException : public std::runtime_error {
public:
    explicit SupabaseException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Which layer of the backend answered.
enum class ErrorSource { Rest, Auth, Storage, Functions, Gateway };

// A refusal from the backend, in the backend's own shape. code is the body's code (a SQLSTATE or
// PGRSTxxx for REST, the error_code for auth, the storage code), httpStatus the status that
// carries it. Classify by code first: the REST layer sends 40001 as HTTP 500.
class BackendException : public SupabaseException {
public:
    BackendException(ErrorSource source, int httpStatus, QString code, const QString &message, QString details = {},
                     QString hint = {}, Json body = nullptr);

    ErrorSource source() const { return _source; }
    int httpStatus() const { return _httpStatus; }
    QString code() const { return _code; }
    QString details() const { return _details; }
    QString hint() const { return _hint; }
    // The parsed answer body (null when it was not JSON).
    const Json &body() const { return _body; }
    // Storage reports the real status as text in the body; httpStatus() is what arrived.
    int effectiveStatus() const;

private:
    ErrorSource _source;
    int _httpStatus;
    QString _code;
    QString _details;
    QString _hint;
    Json _body;
};

// The API gateway refused the key itself ("No API key found in request", "Invalid API key"):
// a wrong build setting, not a missing connection.
class ConfigurationException : public BackendException {
public:
    using BackendException::BackendException;
};

// An auth call needs a session and there is none.
class AuthSessionMissingException : public BackendException {
public:
    explicit AuthSessionMissingException(const QString &message = QStringLiteral("Auth session missing!"));
};

// The request never got an HTTP answer. The texts carry the words that error classifiers look for
// ("connection", "failed host lookup", "handshake", "socketexception", ...).
class TransportException : public SupabaseException {
public:
    enum class Kind { ConnectionRefused, HostLookup, Handshake, ConnectionClosed, Aborted, Other };
    TransportException(Kind kind, const QString &message) : SupabaseException(message), _kind(kind) {}
    Kind kind() const { return _kind; }

    // Texts in the form the classifiers expect; detail is the platform's description.
    static TransportException connectionRefused(const QString &target, const QString &detail = {});
    static TransportException hostLookup(const QString &host, const QString &detail = {});
    static TransportException handshake(const QString &detail);
    static TransportException connectionClosed(const QString &detail = {});
    static TransportException aborted(const QString &detail = {});
    static TransportException other(const QString &detail);

private:
    Kind _kind;
};

// No answer within a time limit: a stalled server, or any awaited work that the application
// limits in time. The one time-out type of the whole program. The default text contains "timeout"
// and "timed out".
class TimeoutException : public TransportException {
public:
    explicit TimeoutException(std::chrono::milliseconds limit, const QString &target = {});
    // A time-out with its own text (a sentence the caller shows as it is).
    static TimeoutException withText(std::chrono::milliseconds limit, const QString &text);
    std::chrono::milliseconds limit() const { return _limit; }

private:
    struct OwnText {};
    TimeoutException(OwnText, std::chrono::milliseconds limit, const QString &text)
        : TransportException(Kind::Other, text), _limit(limit) {}
    std::chrono::milliseconds _limit;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Builds the exception for a non-2xx answer of the given layer. Reads the shapes of the REST layer
// ({code,message,details,hint}), the auth layer ({code:int,error_code,msg}, {code:"...",message},
// {error,error_description}, weak_password), storage ({statusCode:"404",code,error,message}) and
// the key gateway (401 {message:"Invalid API key"}). Never throws.
BackendException parseErrorResponse(ErrorSource source, int httpStatus, const HeaderList &headers,
                                    const QByteArray &body);
// The same, thrown with its precise type (ConfigurationException for key refusals).
[[noreturn]] void throwErrorResponse(ErrorSource source, int httpStatus, const HeaderList &headers,
                                     const QByteArray &body);

} // namespace supabase
