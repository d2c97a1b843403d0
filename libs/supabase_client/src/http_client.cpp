/*
 * Sends HTTP requests through QNetworkAccessManager as coroutines and returns the status, headers
 * and body. An answer with an error status such as 404 is still a response; failures of the
 * connection, timeouts and a closed client become exceptions. close() marks the shared state and
 * aborts running replies, which wakes the waiting sends.
 */
#include "supabase/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

namespace supabase {

namespace {
std::optional<QByteArray> findIn(const HeaderList &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

struct ReplyDeleter {
    // Replies resume their awaiting coroutine from inside finished(); never delete them there.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// port() is -1 when the URL names none, so the default port is left out of error texts.
QString targetOf(const QUrl &url) {
    return url.host() + (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
}
} // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const {
    return findIn(headers, name);
}

// Names are compared without case and the first match is overwritten in place, so callers can set
// defaults first and override them later.
void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value) {
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const {
    return findIn(headers, name);
}

QtHttpClient::QtHttpClient(std::chrono::milliseconds defaultTimeout)
    : _manager(std::make_unique<QNetworkAccessManager>()), _defaultTimeout(defaultTimeout) {}

QtHttpClient::~QtHttpClient() {
    close();
}

void QtHttpClient::close() {
    // Must be set before the abort: the resumed sends read this flag to tell a closed client from
    // a timeout, as both arrive as OperationCanceledError.
    _state->closed = true;
    abortAll();
}

void QtHttpClient::abortAll() {
    // abort() resumes each awaiting send at once; it sees the closed state and owns nothing of ours.
    const auto replies = _manager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        // A finished reply is left alone, so an answer that has fully arrived can still be read.
        if (!reply->isFinished()) {
            reply->abort();
        }
    }
}

QCoro::Task<HttpResponse> QtHttpClient::send(HttpRequest request) {
    // This copy in the coroutine frame keeps the state readable after the client itself has been
    // destroyed.
    const std::shared_ptr<State> state = _state;
    if (state->closed) {
        throw TransportException::aborted(QStringLiteral("the HTTP client was closed"));
    }
    // Zero or a negative timeout in the request means the default of this client.
    const std::chrono::milliseconds limit = request.timeout.count() > 0 ? request.timeout : _defaultTimeout;
    QNetworkRequest qrequest(request.url);
    qrequest.setTransferTimeout(static_cast<int>(limit.count()));
    // The caller sees the backend's answer as it is, redirects included.
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers) {
        qrequest.setRawHeader(name, value);
    }
    QNetworkReply *raw = nullptr;
    // HEAD has its own call, and a GET with a body takes the custom path, since the get() used
    // here carries none.
    if (request.method == "HEAD") {
        raw = _manager->head(qrequest);
    } else if (request.method == "GET" && request.body.isEmpty()) {
        raw = _manager->get(qrequest);
    } else {
        raw = _manager->sendCustomRequest(qrequest, request.method, request.body);
    }
    // Owned from before the wait, so each throw below also releases the reply through
    // deleteLater().
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
    co_await reply.get();
    // Nothing of this client may be touched from here on: close() or the destructor may be the
    // caller that resumed us.
    if (state->closed && reply->error() == QNetworkReply::OperationCanceledError) {
        throw TransportException::aborted(QStringLiteral("the HTTP client was closed"));
    }

    // Without an HTTP answer the attribute is empty and toInt() gives 0, which the check below
    // uses as the sign of a transport failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString detail = reply->errorString();
    const QString target = targetOf(request.url);
    // Qt also reports a 404 as an error, but its status is not 0, so it passes through as a
    // response. A transfer cancelled halfway through its body may already have status 200, hence
    // the two extra error checks.
    if (status == 0 || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            throw TransportException::connectionRefused(target, detail);
        case QNetworkReply::HostNotFoundError:
            throw TransportException::hostLookup(request.url.host(), detail);
        case QNetworkReply::SslHandshakeFailedError:
            throw TransportException::handshake(detail);
        case QNetworkReply::RemoteHostClosedError:
            throw TransportException::connectionClosed(detail);
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            // Qt ends a transfer that went silent for longer than the transfer timeout by cancelling it.
            throw TimeoutException(limit, target);
        case QNetworkReply::NoError:
            throw TransportException::connectionClosed(QStringLiteral("no HTTP status in the answer"));
        default:
            throw TransportException::other(detail);
        }
    }
    HttpResponse response;
    response.status = status;
    for (const auto &pair : reply->rawHeaderPairs()) {
        response.headers.append(pair);
    }
    response.body = reply->readAll();
    co_return response;
}

} // namespace supabase
