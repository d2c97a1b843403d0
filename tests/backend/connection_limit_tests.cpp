// Bounds on open connections: a flood from one address is refused with 503 while other addresses
// are served, a full gateway refuses everyone cleanly, and the listener accepts again once
// descriptors are free. All traffic goes to 127.0.0.1, from loopback source addresses.

#include "backend_fixture.h"
#include "http_server.h"
#include "raw_realtime_socket.h"

#include <QTcpSocket>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quorvel::test;

namespace {

void waitFor(int millis) {
    spinUntil([] { return false; }, millis);
}

// The status of one GET /auth/v1/health over a fresh connection from `from`; 0 without an answer.
int healthStatus(const QString &url, const QByteArray &apiKey, const QString &from, int millis = 5000) {
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(from)))
        return -1;
    const QUrl target(url);
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + apiKey +
                     "\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress(target.host()), quint16(target.port()));
    spinUntil([&] { return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState; },
              millis);
    socket.abort();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// An idle connection from `from`: it sends nothing, so it holds its place until closed.
std::unique_ptr<QTcpSocket> idleConnection(const QString &url, const QString &from) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(from));
    const QUrl target(url);
    socket->connectToHost(QHostAddress(target.host()), quint16(target.port()));
    return socket;
}

std::unique_ptr<QWebSocket> realtimeSocket(const QString &url, const QByteArray &apiKey) {
    auto socket = std::make_unique<QWebSocket>();
    QString address = url;
    address.replace(QLatin1String("http://"), QLatin1String("ws://"));
    socket->open(
        QUrl(address + QStringLiteral("/realtime/v1/websocket?vsn=1.0.0&apikey=") + QString::fromLatin1(apiKey)));
    return socket;
}

} // namespace

TEST_F(BackendTest, AFloodOfSocketsIsRefusedCleanlyAndTheHealthCheckStillAnswers) {
    auto config = b.config();
    config.maxConnections = 12;
    config.maxConnectionsPerAddress = 6;
    QString url;
    auto gateway = b.startGateway(config, &url);

    // An anonymous client opens more realtime sockets than its address may hold, each joining
    // with a few bindings.
    std::vector<std::unique_ptr<QWebSocket>> flood;
    for (int i = 0; i < 10; ++i)
        flood.push_back(realtimeSocket(url, b.anonKey()));
    ASSERT_TRUE(spinUntil([&] {
        return std::none_of(flood.begin(), flood.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::ConnectingState || s->state() == QAbstractSocket::HostLookupState;
        });
    }));
    BackendJson changes = BackendJson::array();
    for (const char *table : {"teams", "players", "fixtures", "notes"})
        changes.push_back({{"event", "*"}, {"schema", "public"}, {"table", table}});
    int open = 0;
    for (auto &socket : flood) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        ++open;
        socket->sendTextMessage(
            QString::fromStdString(BackendJson{{"topic", "realtime:flood"},
                                               {"event", "phx_join"},
                                               {"ref", "1"},
                                               {"payload", {{"config", {{"postgres_changes", changes}}}}}}
                                       .dump()));
    }
    EXPECT_EQ(open, config.maxConnectionsPerAddress);

    // The flooding address is refused with an answer; another address is served.
    EXPECT_EQ(healthStatus(url, b.anonKey(), QStringLiteral("127.0.0.1")), 503);
    EXPECT_EQ(healthStatus(url, b.anonKey(), QStringLiteral("127.0.0.2")), 200);

    // With the whole gateway full, everyone is refused with an answer.
    // The health probes' own connections may still count for a moment on a busy machine, and a
    // place they held is refused: such a place is taken again until every one is held.
    const auto idleFrom = [](std::size_t i) { return QStringLiteral("127.0.0.%1").arg(3 + i % 3); };
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < config.maxConnections - open; ++i)
        idle.push_back(idleConnection(url, idleFrom(std::size_t(i))));
    const auto allIdleHeld = [&] {
        for (std::size_t i = 0; i < idle.size(); ++i) {
            if (idle[i]->state() == QAbstractSocket::UnconnectedState)
                idle[i] = idleConnection(url, idleFrom(i));
        }
        return std::all_of(idle.begin(), idle.end(),
                           [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
    };
    ASSERT_TRUE(spinUntil(allIdleHeld));
    waitFor(200);
    ASSERT_TRUE(spinUntil(allIdleHeld));
    EXPECT_EQ(healthStatus(url, b.anonKey(), QStringLiteral("127.0.0.2")), 503);

    // Once the flood has closed, every address is served again.
    flood.clear();
    idle.clear();
    EXPECT_TRUE(spinUntil([&] { return healthStatus(url, b.anonKey(), QStringLiteral("127.0.0.1"), 1000) == 200; }));
    EXPECT_EQ(healthStatus(url, b.anonKey(), QStringLiteral("127.0.0.2")), 200);
}

// Accepting fails while the process has no descriptor left; the listener takes up accepting again
// once some are free, and the process's open-file limit goes back up to its hard limit.
TEST_F(BackendTest, TheListenerAcceptsAgainAfterRunningOutOfDescriptors) {
    QString url;
    auto gateway = b.startGateway(b.config(), &url);
    ASSERT_EQ(healthStatus(url, b.anonKey(), QStringLiteral("127.0.0.1")), 200);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A limit that leaves four descriptors free: fewer than the connections below need.
    rlimit low = saved;
    low.rlim_cur = 0;
    for (int fd = 0, spare = 0; spare < 4; ++fd, low.rlim_cur = rlim_t(fd))
        if (::fcntl(fd, F_GETFD) == -1)
            ++spare;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(idleConnection(url, QStringLiteral("127.0.0.1")));
    waitFor(300);

    EXPECT_EQ(quorvel::gateway::raiseOpenFileLimit(), int(saved.rlim_max));
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    clients.clear();
    EXPECT_TRUE(
        spinUntil([&] { return healthStatus(url, b.anonKey(), QStringLiteral("127.0.0.1"), 1000) == 200; }, 5000));
}
