/*
 * Calls an edge function by name over HTTP and returns its status, headers, raw body and decoded
 * data. invoke() passes the shared context to the coroutine run(), which gets a bearer token,
 * builds the request, awaits the HTTP client and sorts the answer into a relay error, an HTTP
 * error or a result.
 */
#include "supabase/functions.h"

namespace supabase {

namespace {
QString httpErrorText(int status, const QByteArray &body) {
    const QString text = QString::fromUtf8(body).trimmed();
    return text.isEmpty() ? QStringLiteral("Edge Function returned a non-2xx status code: %1").arg(status) : text;
}

Json parsedBody(const QByteArray &body) {
    Json j = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return j.is_discarded() ? Json(nullptr) : j;
}
} // namespace

// The base is initialised before the members, so body is still intact when the base reads it and
// is moved from only afterwards.
FunctionsHttpException::FunctionsHttpException(int status, QByteArray body, HeaderList headers)
    : BackendException(ErrorSource::Functions, status, jsonString(parsedBody(body), "code"),
                       httpErrorText(status, body), {}, {}, parsedBody(body)),
      _bodyBytes(std::move(body)), _headers(std::move(headers)) {}

FunctionsClient::FunctionsClient(FunctionsOptions options) : _context(std::make_shared<Context>()) {
    _context->options = std::move(options);
    if (!_context->options.http) {
        _context->options.http = std::make_shared<QtHttpClient>();
    }
}

QUrl FunctionsClient::functionsUrl() const {
    return _context->options.functionsUrl;
}

// The references given here may be gone once the coroutine suspends; run() takes its arguments by
// value and so keeps its own copies.
QCoro::Task<FunctionResponse> FunctionsClient::invoke(const QString &name, const Json &body, const HeaderList &headers,
                                                      const QByteArray &method) const {
    return run(_context, name, body, headers, method);
}

QCoro::Task<FunctionResponse> FunctionsClient::run(std::shared_ptr<const Context> context, QString name, Json body,
                                                   HeaderList headers, QByteArray method) {
    const FunctionsOptions &options = context->options;
    QString bearer;
    if (options.accessToken) {
        // A coroutine lambda keeps its captures in the function object, so this copy must live
        // until the token has been awaited.
        const auto provider = options.accessToken;
        auto token = provider();
        bearer = co_await token;
    }
    // With no provider, or with an empty token from it, the API key doubles as the bearer.
    if (bearer.isEmpty()) {
        bearer = options.apiKey;
    }

    HttpRequest request;
    request.method = method;
    QString base = options.functionsUrl.toString(QUrl::FullyEncoded);
    // A base ending in "functions/v1//" and the name "hello" give "functions/v1/hello".
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    // The name is one path segment; "/" or ".." in it cannot reach another route.
    request.url = QUrl::fromEncoded(
        (base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name))).toLatin1(), QUrl::StrictMode);
    request.timeout = options.timeout;
    // setHeader replaces an earlier value of the same name, so order is priority: client headers,
    // then the key, bearer and content type set here, then the headers of this call.
    for (const auto &header : options.headers) {
        request.setHeader(header.first, header.second);
    }
    request.setHeader("apikey", options.apiKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    // A JSON string travels as bare text without quotes, other values as JSON, and null sends no
    // body at all.
    if (body.is_string()) {
        request.setHeader("Content-Type", "text/plain");
        request.body = QByteArray::fromStdString(body.get<std::string>());
    } else if (!body.is_null()) {
        request.setHeader("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(body.dump());
    }
    for (const auto &header : headers) {
        request.setHeader(header.first, header.second);
    }

    const std::shared_ptr<HttpClient> http = options.http;
    auto sending = http->send(std::move(request));
    HttpResponse response = co_await sending;

    // Tested before the status, so a relay failure is reported as such whatever status came with
    // it.
    const auto relay = response.header("x-relay-error");
    if (relay && relay->trimmed().compare("true", Qt::CaseInsensitive) == 0) {
        throw FunctionsRelayException(response.status, response.body, response.headers);
    }
    if (response.status < 200 || response.status > 299) {
        throw FunctionsHttpException(response.status, response.body, response.headers);
    }
    FunctionResponse result;
    result.status = response.status;
    result.headers = response.headers;
    result.body = response.body;
    const QByteArray type = response.header("Content-Type").value_or(QByteArray()).toLower();
    // Matches types such as application/problem+json too. Text that does not parse leaves data
    // null, while result.body still holds the bytes.
    if (type.contains("json")) {
        result.data = parsedBody(response.body);
    } else if (!response.body.isEmpty()) {
        result.data = response.body.toStdString();
    }
    co_return result;
}

} // namespace supabase
