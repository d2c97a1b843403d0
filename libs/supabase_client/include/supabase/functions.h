#pragma once

// Server functions (/functions/v1/NAME):
//
//   auto calling = client.functions().invoke("send-report", Json{{"game_id", id}});
//   FunctionResponse answer = co_await calling;   // 2xx only
//
// A non-2xx answer of the function is thrown as FunctionsHttpException with the status and the
// body text; a gateway problem (x-relay-error) as FunctionsRelayException; no answer as
// TransportException / TimeoutException.

#include "supabase/errors.h"
#include "supabase/http_client.h"
#include "supabase/json.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace supabase {

struct FunctionResponse {
    int status = 0;
    HeaderList headers;
    QByteArray body;
    // The body parsed by its Content-Type: JSON, else the text as a string (null when empty).
    Json data;
};

// The function answered with a status outside 2xx; message() is its body text.
class FunctionsHttpException : public BackendException {
public:
    FunctionsHttpException(int status, QByteArray body, HeaderList headers);
    int status() const { return httpStatus(); }
    QByteArray bodyBytes() const { return _bodyBytes; }
    QString bodyText() const { return QString::fromUtf8(_bodyBytes); }
    const HeaderList &headers() const { return _headers; }

private:
    QByteArray _bodyBytes;
    HeaderList _headers;
};

// The gateway in front of the functions failed (x-relay-error: true), not the function.
class FunctionsRelayException : public FunctionsHttpException {
public:
    using FunctionsHttpException::FunctionsHttpException;
};

struct FunctionsOptions {
    QUrl functionsUrl; // ".../functions/v1"
    QString apiKey;
    std::shared_ptr<HttpClient> http;
    HeaderList headers;
    std::chrono::milliseconds timeout{0};
    // The bearer of the current session; empty text or no provider sends the key as bearer.
    std::function<QCoro::Task<QString>()> accessToken;
};

class FunctionsClient {
public:
    explicit FunctionsClient(FunctionsOptions options);

    // body: a JSON object or array goes as application/json, a string as text/plain, null as no
    // body. headers are added last (they may replace Content-Type or Authorization).
    QCoro::Task<FunctionResponse> invoke(const QString &name, const Json &body = nullptr,
                                         const HeaderList &headers = {}, const QByteArray &method = "POST") const;

    QUrl functionsUrl() const;

private:
    struct Context {
        FunctionsOptions options;
    };
    static QCoro::Task<FunctionResponse> run(std::shared_ptr<const Context> context, QString name, Json body,
                                             HeaderList headers, QByteArray method);
    std::shared_ptr<Context> _context;
};

} // namespace supabase
