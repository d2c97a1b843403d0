#pragma once

// HTTP plumbing over Qt HttpServer 6.4. Requests are parsed on the server's thread and handed to
// the handler, which may answer later from any thread. Qt 6.4's own delayed responder does not
// track its connection, so answers are written here: on the server's thread, only while the
// socket lives (a guard object owned by the socket), and in the order the requests came on it.

#include "http_types.h"

#include <QAbstractHttpServer>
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

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answer(QObject *queue, quint64 sequence, HttpResponse resp);

    Handler _handler;
    QStringList _webSocketPaths;
};

// Splits a raw query string into decoded pairs, keeping order and repeated keys.
std::vector<std::pair<std::string, std::string>> parseQueryString(const QByteArray &query);

} // namespace quorvel::gateway
