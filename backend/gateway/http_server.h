#pragma once

// HTTP plumbing over Qt HttpServer 6.4. Requests are parsed on the server's thread and handed to
// the handler, which may answer later from any thread. Qt 6.4's own delayed responder does not
// track its connection, so answers are written here: on the server's thread, only while the
// socket lives (a guard object owned by the socket), and in the order the requests came on it.
// Parsing and writing cost more than one thread can give under many clients, so a server can
// deal its accepted connections out to lanes (see http_lane.h), each on a thread of its own.

#include "http_lane.h"
#include "http_types.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace quorvel::gateway {

class HttpServer : public QAbstractHttpServer {
public:
    // Called once per request, from any thread.
    using Answer = HttpAnswer;
    // Called on the thread of the server that read the request; lane 0 is the listening server,
    // 1… its lanes.
    using Handler = HttpHandler;
    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    // Stops the lanes; their pending answers are dropped with them.
    ~HttpServer() override;
    // Open connections at once, in total and from one client address; a connection over either
    // is answered with 503 and closed. The total also stays below the open-file limit.
    struct ConnectionLimits {
        int total = 2048;
        int perAddress = 512;
    };
    // Set before listening.
    void setConnectionLimits(ConnectionLimits limits) { _limits = limits; }
    // Paths whose websocket upgrades go to newWebSocketConnection (nothing is written for them).
    // Set before listening: the lanes take a copy.
    void setWebSocketPaths(QStringList paths) { _webSocketPaths = std::move(paths); }
    // Listens through a TCP server that refuses oversized requests while they arrive (413)
    // instead of after the whole body has been buffered. With lanes, every accepted connection
    // but a websocket upgrade is dealt to one of them. Returns the port or 0.
    quint16 listenLimited(const QHostAddress &address, quint16 port, int lanes = 0);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answer(QObject *queue, quint64 sequence, HttpResponse resp);
    // Hands an accepted descriptor, counted in counts, to a lane.
    void deal(qintptr descriptor, OpenCounts counts);
    bool isWebSocketLine(std::string_view requestLine) const;
    void startLanes(int count);

    Handler _handler;
    QStringList _webSocketPaths;
    // Open sockets over this server and its lanes, for the limit.
    std::shared_ptr<std::atomic<int>> _open;
    ConnectionLimits _limits;
    std::vector<std::unique_ptr<HttpLane>> _lanes;
    std::size_t _lastDealt = 0;
};

// Raises this process's limit of open files to its hard limit; answers the limit now in force
// (-1: unknown).
int raiseOpenFileLimit();
int openFileLimit();

// Has the threads started from now on poll their sockets without GLib's main loop, whose
// dispatcher keeps every socket notifier of a thread in lists it walks to add or remove one: each
// frame written starts and stops its socket's write notifier, so a change sent to N sockets cost
// N walks of N entries. Call before the application object.
void preferPlainEventDispatcher();

// The answer of a request that failed inside the gateway; its details go to the log only.
HttpResponse internalError();

// Splits a raw query string into decoded pairs, keeping order and repeated keys.
std::vector<std::pair<std::string, std::string>> parseQueryString(const QByteArray &query);

} // namespace quorvel::gateway
