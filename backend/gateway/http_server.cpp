#include "http_server.h"

#include "input_limits.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <deque>

namespace quorvel::gateway {

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// The answers of one connection in request order; a child of the socket, so it goes with it.
class AnswerQueue : public QObject {
public:
    explicit AnswerQueue(QTcpSocket *socket) : QObject(socket) {}
    struct Slot {
        bool ready = false;
        bool head = false;  // HEAD request: headers only
        bool close = false; // the client asked to close after this answer
        QByteArray bytes;
    };
    std::deque<Slot> pending;
    quint64 first = 0; // sequence number of pending.front()
};

QByteArray serialize(const HttpResponse &resp, bool head, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reason(resp.status) + "\r\n";
    for (const auto &[k, v] : resp.headers)
        out += k + ": " + v + "\r\n";
    const bool noBody = !resp.hasBody || resp.status == 204 || head;
    if (resp.status != 204)
        out += "Content-Length: " + QByteArray::number(noBody ? 0 : resp.body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!noBody)
        out += resp.body;
    return out;
}

// Below the usual limit of 1024 open files, which the database connections share.
constexpr int kMaxOpenSockets = 800;
constexpr long long kMaxHeadBytes = 64 * 1024;

// Counts the bytes of one connection ahead of Qt's request parser (its readyRead slot runs
// first), so a request that declares or sends more than the limit is answered with 413 and
// closed while it arrives, not after the parser has buffered all of it.
class RequestIntake : public QObject {
public:
    static constexpr const char *name = "quorvel-request-intake";
    explicit RequestIntake(QTcpSocket *socket) : QObject(socket), _socket(socket) {
        setObjectName(QLatin1String(name));
        connect(socket, &QTcpSocket::readyRead, this, &RequestIntake::onReadyRead);
    }
    bool refused() const { return _refused; }
    // One request was parsed; the next one starts counting afresh.
    void requestDone() {
        _head.clear();
        _headDone = false;
        _received = 0;
    }

private:
    void onReadyRead() {
        if (_refused)
            return;
        const qint64 fresh = _socket->bytesAvailable();
        _received += fresh;
        if (!_headDone) {
            _head += _socket->peek(std::min<qint64>(fresh, kMaxHeadBytes - _head.size()));
            const qsizetype end = _head.indexOf("\r\n\r\n");
            if (end >= 0) {
                _headDone = true;
                if (declaredLength(_head.left(end)) > kMaxBodyBytes)
                    return refuse();
            }
        }
        if (_received > kMaxBodyBytes + kMaxHeadBytes)
            refuse();
    }

    static long long declaredLength(const QByteArray &head) {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const long long n = line.mid(colon + 1).trimmed().toLongLong(&ok);
                return ok ? n : kMaxBodyBytes + 1;
            }
        }
        return 0;
    }

    void refuse() {
        _refused = true;
        const QByteArray body = QByteArray::fromStdString(Json{
            {"statusCode", "413"},
            {"error", "Payload too large"},
            {"message", "The request is larger than " + std::to_string(kMaxBodyBytes) +
                            " bytes"}}.dump());
        _socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json; charset=utf-8\r\n"
                       "Connection: close\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n\r\n" + body);
        _socket->disconnectFromHost();
        // A client that keeps sending never lets the close finish.
        QTimer::singleShot(5000, _socket, [s = QPointer<QTcpSocket>(_socket)] {
            if (s)
                s->abort();
        });
    }

    QTcpSocket *_socket;
    QByteArray _head;
    bool _headDone = false;
    bool _refused = false;
    qint64 _received = 0;
};

class LimitedTcpServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (_open >= kMaxOpenSockets) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++_open;
        connect(socket, &QObject::destroyed, this, [this] { --_open; });
        new RequestIntake(socket);
        addPendingConnection(socket);
    }

private:
    int _open = 0;
};

RequestIntake *intakeOf(QTcpSocket *socket) {
    // Found by name: the class has no meta-object of its own for a typed search.
    return static_cast<RequestIntake *>(
        socket->findChild<QObject *>(QLatin1String(RequestIntake::name), Qt::FindDirectChildrenOnly));
}

std::string decode(QByteArray part) {
    part.replace('+', ' ');
    return QByteArray::fromPercentEncoding(part).toStdString();
}

} // namespace

HttpResponse internalError() {
    return HttpResponse::json(
        500, Json{{"code", "XX000"}, {"details", nullptr}, {"hint", nullptr}, {"message", "internal server error"}});
}

std::vector<std::pair<std::string, std::string>> parseQueryString(const QByteArray &query) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            out.emplace_back(decode(pair), std::string());
        else
            out.emplace_back(decode(pair.left(eq)), decode(pair.mid(eq + 1)));
    }
    return out;
}

quint16 HttpServer::listenLimited(const QHostAddress &address, quint16 port) {
    auto *server = new LimitedTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool HttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    RequestIntake *intake = intakeOf(socket);
    if (intake && intake->refused())
        return true; // answered with 413 already
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // The websocket's frames have their own limits.
        delete intake;
        return _webSocketPaths.contains(request.url().path());
    }
    if (intake)
        intake->requestDone();
    HttpRequest req;
    req.method = methodName(request.method());
    req.path = request.url().path();
    req.query = parseQueryString(request.url().query(QUrl::FullyEncoded).toUtf8());
    req.headers = request.headers();
    req.body = request.body();
    req.remoteAddress = request.remoteAddress().toString();

    AnswerQueue *queue = nullptr;
    for (QObject *child : socket->children())
        if ((queue = dynamic_cast<AnswerQueue *>(child)))
            break;
    if (!queue)
        queue = new AnswerQueue(socket);
    AnswerQueue::Slot slot;
    slot.head = req.method == "HEAD";
    slot.close = request.value("Connection").compare("close", Qt::CaseInsensitive) == 0;
    queue->pending.push_back(slot);
    const quint64 sequence = queue->first + queue->pending.size() - 1;
    QPointer<QObject> guard(queue);
    _handler(std::move(req), [this, guard, sequence](HttpResponse resp) {
        // Queued to this server's thread; the server outlives every handler that may answer.
        QMetaObject::invokeMethod(
            this,
            [this, guard, sequence, resp = std::move(resp)]() mutable {
                if (guard)
                    answer(guard, sequence, std::move(resp));
            },
            Qt::QueuedConnection);
    });
    return true;
}

void HttpServer::answer(QObject *queueObject, quint64 sequence, HttpResponse resp) {
    auto *queue = static_cast<AnswerQueue *>(queueObject);
    auto *socket = static_cast<QTcpSocket *>(queue->parent());
    if (sequence < queue->first || sequence - queue->first >= queue->pending.size())
        return;
    AnswerQueue::Slot &slot = queue->pending[sequence - queue->first];
    slot.bytes = serialize(resp, slot.head, slot.close);
    slot.ready = true;
    while (!queue->pending.empty() && queue->pending.front().ready) {
        AnswerQueue::Slot done = std::move(queue->pending.front());
        queue->pending.pop_front();
        ++queue->first;
        socket->write(done.bytes);
        if (done.close) {
            socket->disconnectFromHost();
            return;
        }
    }
}

void HttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

} // namespace quorvel::gateway
