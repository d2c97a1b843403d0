#include "http_server.h"

#include "input_limits.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <algorithm>

#include <deque>
#include <limits>
#include <map>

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

} // namespace

QByteArray serializeResponse(const HttpResponse &resp, bool head, bool close) {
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

namespace {

constexpr long long kMaxHeadBytes = 64 * 1024;
// Descriptors kept free of connections for the database connections, files and threads.
constexpr int kReservedDescriptors = 64;
constexpr int kReservedPerLane = 4;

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

void releaseCounts(const OpenCounts &counts) {
    for (const auto &count : counts)
        count->fetch_sub(1);
}

// Gives its counts back when its parent, a connection's socket, goes (on whichever thread).
class CountRelease : public QObject {
public:
    CountRelease(OpenCounts counts, QObject *parent) : QObject(parent), _counts(std::move(counts)) {}
    ~CountRelease() override { releaseCounts(_counts); }

private:
    OpenCounts _counts;
};

// Gives an accepted descriptor its socket and intake, counted in `counts` until the socket goes.
QTcpSocket *openSocket(QTcpServer *server, qintptr descriptor, OpenCounts counts) {
    auto *socket = new QTcpSocket(server);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        releaseCounts(counts);
        return nullptr;
    }
    // A child of the socket, not a connection to its signals: the websocket upgrade disconnects
    // every signal of the socket, and a count never given back would keep its place for good.
    new CountRelease(std::move(counts), socket);
    new RequestIntake(socket);
    return socket;
}

// Waits until a new connection's first request line has arrived, without reading it, and
// decides once.
class FirstLineWatch : public QObject {
public:
    enum class Outcome { line, closed, timedOut };
    using Decided = std::function<void(FirstLineWatch *, Outcome)>;
    FirstLineWatch(qintptr descriptor, Decided decided, QObject *parent)
        : QObject(parent), _descriptor(descriptor), _notifier(descriptor, QSocketNotifier::Read, this),
          _decided(std::move(decided)) {
        connect(&_notifier, &QSocketNotifier::activated, this, &FirstLineWatch::look);
        _deadline.setSingleShot(true);
        connect(&_deadline, &QTimer::timeout, this, [this] { decide(Outcome::timedOut); });
        _deadline.start(kWaitMillis);
    }
    // A connection still undecided when the server goes is closed with it.
    ~FirstLineWatch() override {
        if (!_done) {
            _notifier.setEnabled(false);
            ::close(int(_descriptor));
        }
    }
    std::string_view line() const { return _line; }

private:
    void look() {
        char head[kPeekBytes];
        const ssize_t n = ::recv(int(_descriptor), head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) // closed before a request, or failed
            return decide(Outcome::closed);
        const std::string_view bytes(head, std::size_t(n));
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos && std::size_t(n) < sizeof head) {
            // Part of a line: look again shortly, as the unread bytes would wake this at once.
            _notifier.setEnabled(false);
            QTimer::singleShot(kRetryMillis, this, [this] {
                if (!_done)
                    _notifier.setEnabled(true);
            });
            return;
        }
        _line = std::string(bytes.substr(0, end));
        decide(Outcome::line);
    }
    void decide(Outcome outcome) {
        if (_done)
            return;
        _done = true;
        _notifier.setEnabled(false);
        _deadline.stop();
        _decided(this, outcome);
    }

    static constexpr int kWaitMillis = 10000;
    static constexpr int kRetryMillis = 20;
    static constexpr std::size_t kPeekBytes = 2048;
    qintptr _descriptor;
    QSocketNotifier _notifier;
    QTimer _deadline;
    Decided _decided;
    std::string _line;
    bool _done = false;
};

// Where a new connection goes, decided on its first request line.
struct ConnectionRoute {
    std::function<bool()> hasLanes;
    // True when a request with this first line is answered by the listening server itself.
    std::function<bool(std::string_view)> staysHere;
    // Hands a counted descriptor to a lane.
    std::function<void(qintptr, OpenCounts)> deal;
};

// A connection over the bounds: answered with 503 at once (a client sends its request without
// waiting, and reads the answer as the reply to it), then its request is read and dropped until
// it closes or a second has passed, so that closing does not reset the connection before the
// client has read the answer. Counted in `refusing` while it lingers.
class RefusedConnection : public QObject {
public:
    RefusedConnection(qintptr descriptor, std::shared_ptr<std::atomic<int>> refusing, QObject *parent)
        : QObject(parent), _descriptor(int(descriptor)), _notifier(descriptor, QSocketNotifier::Read, this),
          _refusing(std::move(refusing)) {
        static const QByteArray answer = [] {
            HttpResponse resp =
                HttpResponse::json(503, Json{{"code", "503"}, {"message", "The server has too many open connections"}});
            resp.headers.emplace_back("Retry-After", "1");
            return serializeResponse(resp, false, true);
        }();
        (void)::send(_descriptor, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(_descriptor, SHUT_WR);
        connect(&_notifier, &QSocketNotifier::activated, this, [this] {
            char sink[4096];
            const ssize_t n = ::recv(_descriptor, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                _notifier.setEnabled(false);
                deleteLater();
            }
        });
        QTimer::singleShot(kLingerMillis, this, [this] { deleteLater(); });
    }
    ~RefusedConnection() override {
        _notifier.setEnabled(false);
        ::close(_descriptor);
        _refusing->fetch_sub(1);
    }

    // Refusals lingering at once; past this many a refused connection is closed at once.
    static constexpr int kMaxLingering = 64;

private:
    static constexpr int kLingerMillis = 1000;
    int _descriptor;
    QSocketNotifier _notifier;
    std::shared_ptr<std::atomic<int>> _refusing;
};

class LimitedTcpServer : public QTcpServer {
public:
    LimitedTcpServer(std::shared_ptr<std::atomic<int>> open, HttpServer::ConnectionLimits limits, ConnectionRoute route,
                     QObject *parent)
        : QTcpServer(parent), _open(std::move(open)), _limits(limits), _route(std::move(route)) {
        // Qt stops accepting for good when accept() fails for want of descriptors. Closing
        // connections free some, so it tries again shortly after.
        _resume.setSingleShot(true);
        _resume.setInterval(kResumeMillis);
        connect(&_resume, &QTimer::timeout, this, [this] { resumeAccepting(); });
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { _resume.start(); });
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        const std::shared_ptr<std::atomic<int>> fromPeer = peerCount(descriptor);
        const bool overTotal = _open->fetch_add(1) >= _limits.total;
        const bool overPeer = fromPeer->fetch_add(1) >= _limits.perAddress;
        const OpenCounts counts{_open, fromPeer};
        if (overTotal || overPeer) {
            releaseCounts(counts);
            return refuse(descriptor);
        }
        if (_route.hasLanes())
            waitForFirstLine(descriptor, counts);
        else
            serveHere(descriptor, counts);
    }

private:
    static constexpr int kResumeMillis = 100;
    static constexpr std::size_t kPrunePeersAt = 4096;

    // The open connections of the descriptor's client address.
    std::shared_ptr<std::atomic<int>> peerCount(qintptr descriptor) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        QString address;
        if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            address = QHostAddress(reinterpret_cast<const sockaddr *>(&peer)).toString();
        if (_peers.size() >= kPrunePeersAt)
            for (auto it = _peers.begin(); it != _peers.end();)
                it = it->second->load() == 0 ? _peers.erase(it) : std::next(it);
        auto &count = _peers[address];
        if (!count)
            count = std::make_shared<std::atomic<int>>(0);
        return count;
    }

    void refuse(qintptr descriptor) {
        if (_refusing->fetch_add(1) >= RefusedConnection::kMaxLingering) {
            _refusing->fetch_sub(1);
            ::close(int(descriptor));
            return;
        }
        new RefusedConnection(descriptor, _refusing, this);
    }

    void serveHere(qintptr descriptor, OpenCounts counts) {
        if (QTcpSocket *socket = openSocket(this, descriptor, std::move(counts))) {
            // As on the lanes' sockets: a change frame or answer goes out at once, not behind the
            // acknowledgement of an earlier small write.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            addPendingConnection(socket);
        }
    }

    // Looks at the first request line without reading it (the kernel keeps the bytes for whoever
    // serves the connection): websocket upgrades stay with the realtime server's thread, the
    // rest goes to a lane. A client that sends no full line in time goes to a lane, whose own
    // limits deal with it.
    void waitForFirstLine(qintptr descriptor, OpenCounts counts) {
        new FirstLineWatch(
            descriptor,
            [this, descriptor, counts](FirstLineWatch *watch, FirstLineWatch::Outcome outcome) {
                watch->deleteLater();
                switch (outcome) {
                case FirstLineWatch::Outcome::closed:
                    ::close(int(descriptor));
                    releaseCounts(counts);
                    return;
                case FirstLineWatch::Outcome::line:
                    if (_route.staysHere(watch->line()))
                        return serveHere(descriptor, counts);
                    break;
                case FirstLineWatch::Outcome::timedOut:
                    break;
                }
                _route.deal(descriptor, counts);
            },
            this);
    }

    std::shared_ptr<std::atomic<int>> _open;
    HttpServer::ConnectionLimits _limits;
    ConnectionRoute _route;
    QTimer _resume;
    std::map<QString, std::shared_ptr<std::atomic<int>>> _peers;
    std::shared_ptr<std::atomic<int>> _refusing = std::make_shared<std::atomic<int>>(0);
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

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent), _handler(std::move(handler)), _open(std::make_shared<std::atomic<int>>(0)) {}

HttpServer::~HttpServer() {
    _lanes.clear();
}

int raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur != RLIM_INFINITY && (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur < limit.rlim_max)) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return openFileLimit();
}

void preferPlainEventDispatcher() {
    qputenv("QT_NO_GLIB", "1");
}

int openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<int>::max()
                                           : int(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int>::max()));
}

quint16 HttpServer::listenLimited(const QHostAddress &address, quint16 port, int lanes) {
    ConnectionRoute route;
    route.hasLanes = [this] { return !_lanes.empty(); };
    route.staysHere = [this](std::string_view line) { return isWebSocketLine(line); };
    route.deal = [this](qintptr descriptor, OpenCounts counts) { deal(descriptor, std::move(counts)); };
    // Connections never take the descriptors that the database connections, files and lanes need.
    ConnectionLimits limits = _limits;
    if (const int files = openFileLimit(); files > 0)
        limits.total = std::min(limits.total, std::max(16, files - kReservedDescriptors - kReservedPerLane * lanes));
    limits.perAddress = std::min(limits.perAddress, limits.total);
    auto *server = new LimitedTcpServer(_open, limits, std::move(route), this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    startLanes(lanes);
    return server->serverPort();
}

bool HttpServer::isWebSocketLine(std::string_view line) const {
    // "GET /path?query HTTP/1.1"
    const std::size_t start = line.find(' ');
    if (start == std::string_view::npos)
        return false;
    std::string_view target = line.substr(start + 1);
    target = target.substr(0, std::min(target.find(' '), target.find('?')));
    return _webSocketPaths.contains(QString::fromUtf8(target.data(), qsizetype(target.size())));
}

void HttpServer::deal(qintptr descriptor, OpenCounts counts) {
    // The lane with the fewest connections, the earliest of equals after the last one dealt to:
    // a lane that waits for a slow statement keeps its connections, new ones go elsewhere.
    std::size_t best = _lanes.size();
    int fewest = 0;
    for (std::size_t step = 1; step <= _lanes.size(); ++step) {
        const std::size_t i = (_lastDealt + step) % _lanes.size();
        const int load = _lanes[i]->load()->load();
        if (best == _lanes.size() || load < fewest) {
            best = i;
            fewest = load;
        }
    }
    _lastDealt = best;
    HttpLane &lane = *_lanes[best];
    lane.load()->fetch_add(1);
    counts.push_back(lane.load());
    lane.take(int(descriptor), std::move(counts));
}

void HttpServer::startLanes(int count) {
    const std::size_t first = _lanes.size();
    for (int i = 0; i < count; ++i) {
        auto lane = std::make_unique<HttpLane>(i + 1, _handler);
        lane->setObjectName(QStringLiteral("http-lane-%1").arg(i + 1));
        lane->start();
        _lanes.push_back(std::move(lane));
    }
    // Serving starts with every lane ready, not while some still set up.
    for (std::size_t i = first; i < _lanes.size(); ++i)
        _lanes[i]->waitUntilRunning();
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
    _handler(0, std::move(req), [this, guard, sequence](HttpResponse resp) {
        if (QThread::currentThread() == thread()) {
            if (guard)
                answer(guard, sequence, std::move(resp));
            return;
        }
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
    slot.bytes = serializeResponse(resp, slot.head, slot.close);
    slot.ready = true;
    while (!queue->pending.empty() && queue->pending.front().ready) {
        AnswerQueue::Slot done = std::move(queue->pending.front());
        queue->pending.pop_front();
        ++queue->first;
        socket->write(done.bytes);
        // Sent now rather than on the next turn of the event loop, which would wait for the
        // socket to report itself writable first.
        socket->flush();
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
