/*
 * Turns failed HTTP answers and network failures into typed exceptions with readable text.
 * parseErrorResponse reads the body as JSON, picks out a refused API key first, and otherwise
 * hands the body to a parser for the auth, storage or REST shape. Those parsers fall back to the
 * raw text, then to a text with the status, so the message is not left empty. throwErrorResponse
 * builds on this and restores the type that a return by value loses. The TransportException
 * factories serve failures below HTTP.
 */
#include "supabase/errors.h"

namespace supabase {

// Strings come back without JSON quotes, null becomes empty text, and other values are dumped, so
// the number 404 gives "404".
QString jsonText(const Json &value) {
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return fromStd(value.get<std::string>());
    }
    return fromStd(value.dump());
}

// Only a text value counts: a missing key, a number or a body that is not an object gives the
// fallback, so callers need no type checks.
QString jsonString(const Json &object, const char *key, const QString &fallback) {
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fallback;
    }
    return fromStd(it->get<std::string>());
}

BackendException::BackendException(ErrorSource source, int httpStatus, QString code, const QString &message,
                                   QString details, QString hint, Json body)
    : SupabaseException(message), _source(source), _httpStatus(httpStatus), _code(std::move(code)),
      _details(std::move(details)), _hint(std::move(hint)), _body(std::move(body)) {}

// A statusCode in the body wins over the HTTP status. With HTTP 400 and {"statusCode":"404"} the
// result is 404; a text that is no integer falls back to 400.
int BackendException::effectiveStatus() const {
    if (_body.is_object()) {
        const auto it = _body.find("statusCode");
        if (it != _body.end()) {
            bool ok = false;
            const int status = it->is_number_integer() ? it->get<int>() : jsonText(*it).toInt(&ok);
            // ok stays false for a JSON integer, because toInt() did not run, so that case is
            // tested separately.
            if (it->is_number_integer() || ok) {
                return status;
            }
        }
    }
    return _httpStatus;
}

AuthSessionMissingException::AuthSessionMissingException(const QString &message)
    : BackendException(ErrorSource::Auth, 401, QStringLiteral("session_missing"), message) {}

namespace {
// The detail is added after the callers have filled their own text with arg(), so a %1 inside it
// stays as it is.
QString withDetail(QString text, const QString &detail) {
    if (!detail.isEmpty()) {
        text += QStringLiteral(": ") + detail;
    }
    return text;
}
} // namespace

TransportException TransportException::connectionRefused(const QString &target, const QString &detail) {
    return {Kind::ConnectionRefused,
            withDetail(QStringLiteral("SocketException: Connection refused (connection to %1 failed)").arg(target),
                       detail)};
}

TransportException TransportException::hostLookup(const QString &host, const QString &detail) {
    return {
        Kind::HostLookup,
        withDetail(QStringLiteral("SocketException: Failed host lookup: '%1' (connection failed)").arg(host), detail)};
}

TransportException TransportException::handshake(const QString &detail) {
    return {Kind::Handshake,
            withDetail(QStringLiteral("HandshakeException: TLS handshake failed, connection not secured"), detail)};
}

TransportException TransportException::connectionClosed(const QString &detail) {
    return {Kind::ConnectionClosed,
            withDetail(QStringLiteral("SocketException: Connection closed before full response was received"), detail)};
}

TransportException TransportException::aborted(const QString &detail) {
    return {Kind::Aborted, withDetail(QStringLiteral("SocketException: Connection aborted"), detail)};
}

TransportException TransportException::other(const QString &detail) {
    return {Kind::Other, withDetail(QStringLiteral("SocketException: network error, connection failed"), detail)};
}

// Handlers for TransportException see this as Kind::Other. An empty target drops the " to " part:
// "the request timed out after 5000 ms without an answer".
TimeoutException::TimeoutException(std::chrono::milliseconds limit, const QString &target)
    : TransportException(
          Kind::Other,
          QStringLiteral("TimeoutException: timeout, the request%1 timed out after %2 ms without an answer")
              .arg(target.isEmpty() ? QString() : QStringLiteral(" to ") + target)
              .arg(limit.count())),
      _limit(limit) {}

// The OwnText tag selects a different constructor from the one above, which would take the text
// for a target.
TimeoutException TimeoutException::withText(std::chrono::milliseconds limit, const QString &text) {
    return TimeoutException(OwnText{}, limit, text);
}

namespace {

std::optional<QByteArray> findHeader(const HeaderList &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Matches the status and the exact message, so a 401 with another text goes on to the parser of
// its own service.
bool isKeyRefusal(int status, const QString &message) {
    return status == 401 &&
           (message == QLatin1String("No API key found in request") || message == QLatin1String("Invalid API key"));
}

// Returns the first non-empty text in the order of the keys, so the order at each call is the
// order of preference.
QString firstText(const Json &body, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QString text = jsonString(body, key);
        if (!text.isEmpty()) {
            return text;
        }
    }
    return {};
}

// The code is looked for in the body first and in the x-sb-error-code header last; the header is
// read only if the body gave nothing.
BackendException parseAuth(int status, const HeaderList &headers, const Json &body, const QString &rawText) {
    QString code;
    QString message;
    QString details;
    if (body.is_object()) {
        // With the API-version header the code is the error code text; without it, code is the
        // HTTP status as a number and the text is in error_code.
        code = jsonString(body, "error_code");
        if (code.isEmpty()) {
            code = jsonString(body, "code");
        }
        // jsonString ignores a numeric code, so {"code":400,"error":"invalid_grant"} gets past the
        // step above with an empty code and ends with "invalid_grant".
        if (code.isEmpty()) {
            code = jsonString(body, "error");
        }
        message = firstText(body, {"msg", "message", "error_description", "error"});
        const auto weak = body.find("weak_password");
        if (weak != body.end() && weak->is_object()) {
            const auto reasons = weak->find("reasons");
            if (reasons != weak->end()) {
                // The reasons are usually a list, which jsonText keeps as JSON text instead of
                // dropping it.
                details = jsonText(*reasons);
            }
        }
    }
    if (code.isEmpty()) {
        if (const auto header = findHeader(headers, "x-sb-error-code")) {
            code = QString::fromUtf8(*header);
        }
    }
    if (message.isEmpty()) {
        message = rawText.isEmpty() ? QStringLiteral("Auth request failed with HTTP %1").arg(status) : rawText;
    }
    return {ErrorSource::Auth, status, code, message, details, {}, body};
}

// The error field may serve twice. {"error":"not_found","message":"Object not found"} gives the
// code "not_found", that same text as details, and the message from its own field.
BackendException parseStorage(int status, const Json &body, const QString &rawText) {
    QString code = firstText(body, {"code", "error"});
    QString message = firstText(body, {"message", "error"});
    if (message.isEmpty()) {
        message = rawText.isEmpty() ? QStringLiteral("Storage request failed with HTTP %1").arg(status) : rawText;
    }
    return {ErrorSource::Storage, status, code, message, jsonString(body, "error"), {}, body};
}

BackendException parseRest(ErrorSource source, int status, const Json &body, const QString &rawText) {
    QString code;
    QString message;
    QString details;
    QString hint;
    if (body.is_object()) {
        const auto it = body.find("code");
        if (it != body.end()) {
            // Unlike the other two parsers, a numeric code is kept here, as text.
            code = jsonText(*it);
        }
        message = firstText(body, {"message", "msg", "error_description", "error"});
        // The body is const, and operator[] on a const object needs an existing key, so contains()
        // has to come first. A null value ends as empty text.
        if (body.contains("details")) {
            details = jsonText(body["details"]);
        }
        if (body.contains("hint")) {
            hint = jsonText(body["hint"]);
        }
    }
    if (message.isEmpty()) {
        message = rawText.isEmpty() ? QStringLiteral("Request failed with HTTP %1").arg(status) : rawText;
    }
    return {source, status, code, message, details, hint, body};
}

} // namespace

BackendException parseErrorResponse(ErrorSource source, int httpStatus, const HeaderList &headers,
                                    const QByteArray &body) {
    // With exceptions switched off, malformed or empty input gives a discarded value. It is
    // replaced by null, on which the lookups below simply return their fallbacks.
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded()) {
        parsed = nullptr;
    }
    const QString rawText = QString::fromUtf8(body).trimmed();
    const QString gatewayMessage = jsonString(parsed, "message");
    // Checked before the switch because this refusal can answer a request to whichever service was
    // called. The return type cuts the ConfigurationException down to its base, so the Gateway
    // source is the mark that survives.
    if (isKeyRefusal(httpStatus, gatewayMessage)) {
        return ConfigurationException(ErrorSource::Gateway, httpStatus, {}, gatewayMessage, {},
                                      jsonString(parsed, "hint"), parsed);
    }
    switch (source) {
    case ErrorSource::Auth:
        return parseAuth(httpStatus, headers, parsed, rawText);
    case ErrorSource::Storage:
        return parseStorage(httpStatus, parsed, rawText);
    default:
        return parseRest(source, httpStatus, parsed, rawText);
    }
}

void throwErrorResponse(ErrorSource source, int httpStatus, const HeaderList &headers, const QByteArray &body) {
    // A throw uses the static type of its operand, so throwing this object directly would never
    // reach a handler for ConfigurationException. The Gateway source tells when the derived type
    // must be built again.
    BackendException error = parseErrorResponse(source, httpStatus, headers, body);
    if (error.source() == ErrorSource::Gateway) {
        throw ConfigurationException(error.source(), error.httpStatus(), error.code(), error.message(), error.details(),
                                     error.hint(), error.body());
    }
    throw error;
}

} // namespace supabase
