#include "local_hand_over.h"

#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace quorvel::host {

namespace {
constexpr char kHandled = 1;
constexpr char kNotHandled = 0;
} // namespace

QString defaultHandOverServerName() {
    // In the user's private runtime folder (mode 0700), not in the shared temporary folder where
    // another user could take the name first and receive this user's links.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/quorvel-hand-over");
#ifdef Q_OS_WIN
    // A named pipe of this session; the server lets only the current user in.
    return QStringLiteral("quorvel-hand-over-%1").arg(qEnvironmentVariable("USERNAME"));
#else
    return QStringLiteral("quorvel-hand-over-%1").arg(static_cast<qulonglong>(::getuid()));
#endif
}

bool sendHandOverRecord(const QString &serverName, const HandOverRecord &record, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const std::vector<std::uint8_t> frame = frameHandOverRecord(record);
    socket.write(reinterpret_cast<const char *>(frame.data()), static_cast<qint64>(frame.size()));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer comes once the running instance has passed the link on.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = kNotHandled;
    socket.read(&answer, 1);
    socket.disconnectFromServer();
    return answer == kHandled;
}

HandOverServer::HandOverServer(QString serverName, LinkHandler onLink, QObject *parent)
    : QObject(parent), _serverName(std::move(serverName)), _onLink(std::move(onLink)) {
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &HandOverServer::onNewConnection);
}

bool HandOverServer::listen() {
    if (_server.listen(_serverName))
        return true;
    if (_server.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    QLocalSocket probe;
    probe.connectToServer(_serverName);
    if (probe.waitForConnected(1000))
        return false;
    QLocalServer::removeServer(_serverName);
    return _server.listen(_serverName);
}

void HandOverServer::onNewConnection() {
    while (QLocalSocket *socket = _server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, pending] {
            QByteArray &buffer = *pending;
            buffer += socket->readAll();
            bool malformed = false;
            const auto framed = parseFramedHandOverRecord(reinterpret_cast<const std::uint8_t *>(buffer.constData()),
                                                          static_cast<std::size_t>(buffer.size()), &malformed);
            if (malformed) {
                socket->abort();
                return;
            }
            if (!framed)
                return;
            buffer.remove(0, static_cast<qsizetype>(framed->consumed));
            const auto link =
                readHandOverRecord(framed->record.tag, framed->record.data.data(), framed->record.data.size());
            // The sender waits until the link has been passed on, then raises nothing itself.
            if (link && _onLink)
                _onLink(*link);
            socket->write(link ? &kHandled : &kNotHandled, 1);
            socket->flush();
        });
    }
}

} // namespace quorvel::host
