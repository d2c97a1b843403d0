#pragma once

// HTTP plumbing over Qt HttpServer 6.4. Requests are parsed on the server's thread and handed to
// the handler, which may answer later from any thread. Qt 6.4's own delayed responder does not
// track its connection, so answers are written here: on the server's thread, only while the
// socket lives (a guard object owned by the socket), and in the order the requests came on it.

#include "http_types.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QStringList>

#include <functional>

namespace quorvel::gateway {

class HttpServer : public QAbstractHttpServer {
public:
    // Called once per request, from any thread.
    using Answer = std::function<void(HttpResponse)>;
    using Handler = std::function<void(HttpRequest, Answer)>;
    explicit HttpServer(Handler handler, QObject *parent = nullptr)
        : QAbstractHttpServer(parent), _handler(std::move(handler)) {}
    // Paths whose websocket upgrades go to newWebSocketConnection (nothing is written for them).
    void setWebSocketPaths(QStringList paths) { _webSocketPaths = std::move(paths); }
    // Listens through a TCP server that refuses oversized requests while they arrive (413)
    // instead of after the whole body has been buffered. Returns the port or 0.
    quint16 listenLimited(const QHostAddress &address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answer(QObject *queue, quint64 sequence, HttpResponse resp);

    Handler _handler;
    QStringList _webSocketPaths;
};

// The answer of a request that failed inside the gateway; its details go to the log only.
HttpResponse internalError();

// Splits a raw query string into decoded pairs, keeping order and repeated keys.
std::vector<std::pair<std::string, std::string>> parseQueryString(const QByteArray &query);

} // namespace quorvel::gateway
