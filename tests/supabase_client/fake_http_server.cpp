/*
 * Reads HTTP requests from loopback sockets, records them and replies with scripted answers. Each
 * socket's bytes gather in its own buffer until process finds a whole request; the answer then
 * comes from the queue, else from the handler, else it is a 404. Everything runs in the event loop
 * of the owning thread, so a test has to spin that loop while it waits, as waitForRequests does.
 */
#include "fake_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>

namespace quorvel::test {

// Gives the first match, ignoring case as HTTP does. An absent header gives nullopt, one sent
// without a value an empty array.
std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

nlohmann::ordered_json RecordedRequest::json() const {
    // The last argument turns exceptions off, so an empty or malformed body yields a discarded
    // value instead of a throw.
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

CannedResponse CannedResponse::json(int status, const nlohmann::ordered_json &body,
                                    QList<QPair<QByteArray, QByteArray>> headers) {
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return {status, headers, QByteArray::fromStdString(body.dump()), Mode::Answer};
}

CannedResponse CannedResponse::empty(int status, QList<QPair<QByteArray, QByteArray>> headers) {
    return {status, headers, {}, Mode::Answer};
}

FakeHttpServer::FakeHttpServer() {
    connect(&_server, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
    // Port 0 lets the system choose a free port, so servers in parallel test runs do not collide.
    _server.listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer() {
    for (auto it = _buffers.begin(); it != _buffers.end(); ++it) {
        // Comes before abort, whose disconnected signal would otherwise run the lambda that
        // removes the socket from _buffers while this loop walks over it.
        it.key()->disconnect(this);
        it.key()->abort();
    }
}

QUrl FakeHttpServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()));
}

bool FakeHttpServer::waitForRequests(int count, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (_requests.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return _requests.size() >= count;
}

void FakeHttpServer::onConnection() {
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        _buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { process(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::process(QTcpSocket *socket) {
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several at once. The loop answers each complete one
    // and leaves an unfinished rest in the buffer for the next readyRead.
    for (;;) {
        // Checked before the search for the blank line, because a TLS hello need not contain one
        // and would then wait for more bytes without end.
        if (!_queue.empty() && _queue.front().mode == CannedResponse::Mode::Garbage && !buffer.isEmpty() &&
            !buffer.startsWith("GET") && !buffer.startsWith("POST")) {
            _queue.pop_front();
            buffer.clear();
            socket->write("HTTP/1.0 400 Not TLS\r\n\r\nthis is not TLS");
            socket->disconnectFromHost();
            return;
        }
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Skips lines without a colon and lines with an empty name.
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                length = value.toLongLong();
            }
        }
        // The 4 is the length of the blank-line marker: with end at 100 and a Content-Length of 20
        // the buffer must hold 124 bytes. Nothing is removed before that, so the headers are
        // simply parsed again when more arrives.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        _requests.append(request);

        CannedResponse response;
        if (!_queue.empty()) {
            response = _queue.front();
            _queue.pop_front();
        } else if (_handler) {
            response = _handler(request);
        } else {
            response = CannedResponse::json(404, {{"message", "no canned response"}});
        }
        answer(socket, response);
        if (response.mode != CannedResponse::Mode::Answer) {
            return;
        }
    }
}

void FakeHttpServer::answer(QTcpSocket *socket, const CannedResponse &response) {
    switch (response.mode) {
    // The socket stays open without an answer. A garbage answer gets here only when an ordinary
    // GET or POST used it up.
    case CannedResponse::Mode::Stall:
    case CannedResponse::Mode::Garbage:
        return;
    case CannedResponse::Mode::Close:
        socket->disconnectFromHost();
        return;
    case CannedResponse::Mode::Answer:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
    // Sent even for an empty body, so the client can tell where the answer ends while the
    // connection stays open.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    out += "\r\n" + response.body;
    socket->write(out);
}

// The system picks the port, and closing the probe gives it back. Nothing reserves it afterwards,
// so callers use it at once.
quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace quorvel::test
