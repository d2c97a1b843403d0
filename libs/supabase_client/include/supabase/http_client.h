#pragma once

#include "supabase/errors.h"

#include <QByteArray>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace supabase {

// One HTTP exchange as the backend client hands it to its transport.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;
    // No answer (no bytes) within this limit ends the request with TimeoutException; zero takes the
    // transport's default.
    std::chrono::milliseconds timeout{0};

    // First header whose name matches case-insensitively.
    std::optional<QByteArray> header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const;
};

// The transport under every backend call. Answers with any HTTP status are returned, not thrown;
// a request that gets no answer throws TransportException or TimeoutException. The application
// wraps this to hold background work to its session.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    // Ends the client; later sends fail. Does nothing by default.
    virtual void close() {}
};

// HttpClient over QNetworkAccessManager, on the thread that creates it.
class QtHttpClient final : public HttpClient {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    explicit QtHttpClient(std::chrono::milliseconds defaultTimeout = QtHttpClient::defaultTimeout);
    ~QtHttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    // Ends requests in flight with TransportException (aborted) and refuses later ones. Destroying
    // the client does the same, so no awaiting coroutine is left hanging.
    void close() override;

private:
    struct State {
        bool closed = false;
    };
    void abortAll();

    std::unique_ptr<QNetworkAccessManager> _manager;
    std::chrono::milliseconds _defaultTimeout;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace supabase
