#pragma once

// A loopback TCP proxy in front of the local backend that can hold back the answer to one
// request: the request reaches the backend (and takes effect there), the caller never hears back.
// That is a stalled server as the client sees it, with the backend's side effects intact.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <utility>

namespace quorvel::test {

class WithholdingProxy : public QObject {
public:
    explicit WithholdingProxy(QUrl target) : _target(std::move(target)) {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = _server.nextPendingConnection()) {
                pipe(client);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort())); }

    // The connection that next carries a request containing marker gets no more answers.
    void withholdAnswerTo(QByteArray marker) { _marker = std::move(marker); }
    // Requests (raw bytes from the client) that contained the marker, in order.
    const QList<QByteArray> &markedRequests() const { return _marked; }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray pending; // what the client sent before the upstream connection stood
        bool withheld = false;
    };

    void pipe(QTcpSocket *client) {
        auto link = std::make_shared<Link>();
        link->client = client;
        link->upstream = new QTcpSocket(this);
        QObject::connect(link->upstream, &QTcpSocket::connected, this, [link] {
            if (link->upstream && !link->pending.isEmpty()) {
                link->upstream->write(std::exchange(link->pending, {}));
            }
        });
        link->upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(_target.port()));
        client->setParent(this);
        QObject::connect(client, &QTcpSocket::readyRead, this, [this, link] {
            if (!link->client || !link->upstream) {
                return;
            }
            const QByteArray bytes = link->client->readAll();
            if (!_marker.isEmpty() && bytes.contains(_marker)) {
                _marked << bytes;
                if (!_armedOnce) {
                    _armedOnce = true;
                    link->withheld = true;
                }
            }
            if (link->upstream->state() == QAbstractSocket::ConnectedState) {
                link->upstream->write(bytes);
            } else {
                link->pending += bytes;
            }
        });
        QObject::connect(link->upstream, &QTcpSocket::readyRead, this, [link] {
            if (!link->client || !link->upstream) {
                return;
            }
            const QByteArray bytes = link->upstream->readAll();
            if (!link->withheld) {
                link->client->write(bytes);
            }
        });
        QObject::connect(client, &QTcpSocket::disconnected, this, [link] {
            if (link->upstream) {
                link->upstream->disconnectFromHost();
            }
        });
        QObject::connect(link->upstream, &QTcpSocket::disconnected, this, [link] {
            if (link->client && !link->withheld) {
                link->client->disconnectFromHost();
            }
        });
    }

    QUrl _target;
    QTcpServer _server;
    QByteArray _marker;
    bool _armedOnce = false;
    QList<QByteArray> _marked;
};

} // namespace quorvel::test
