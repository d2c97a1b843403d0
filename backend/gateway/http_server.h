#pragma once

// HTTP plumbing over Qt HttpServer 6.4. Handlers answer synchronously inside handleRequest:
// 6.4 has no connection tracking, so a delayed answer could outlive its socket.

#include "http_types.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QStringList>

#include <functional>

namespace quorvel::gateway {

class HttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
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
    Handler _handler;
    QStringList _webSocketPaths;
};

// Splits a raw query string into decoded pairs, keeping order and repeated keys.
std::vector<std::pair<std::string, std::string>> parseQueryString(const QByteArray &query);

} // namespace quorvel::gateway
