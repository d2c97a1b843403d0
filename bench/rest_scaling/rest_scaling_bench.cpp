// REST reads under load: each benchmark thread is one client with its own keep-alive HTTP
// connection to a gateway (served on a thread of its own), or its own PostgreSQL connection that
// sends the statements the gateway sends for the same read. Counters: requests per second over all
// clients, and the 50th and 99th latency percentiles of the clients (averaged over them). The
// Paired benchmarks give the gateway / direct ratio from reads interleaved in time.
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/rest_scaling/bench_rest_scaling

#include "backend_harness.h"
#include "support/bench_main.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A gateway with its HTTP side on its own event loop, as the program runs it.
class GatewayThread : public QThread {
public:
    explicit GatewayThread(gateway::GatewayConfig config) : _config(std::move(config)) {}
    quint16 waitForPort() {
        while (!_port.load() && !_failed.load())
            QThread::msleep(5);
        return _port.load();
    }
    void stop() {
        quit();
        wait();
    }

protected:
    void run() override {
        _config.address = QHostAddress::LocalHost;
        _config.port = 0;
        gateway::Gateway g(_config);
        const quint16 port = g.listen();
        if (!port) {
            _failed = true;
            return;
        }
        _port = port;
        exec();
    }

private:
    gateway::GatewayConfig _config;
    std::atomic<quint16> _port{0};
    std::atomic<bool> _failed{false};
};

struct Setup {
    quint16 port = 0;
    QByteArray key;
    std::string oneRowPath;
    std::string pagePath;
    std::vector<gateway::PgStatement> oneRowStatements;
    std::vector<gateway::PgStatement> pageStatements;
    std::string conninfo;
};
Setup g_setup;

// A blocking HTTP/1.1 keep-alive client, enough for the gateway's answers (Content-Length).
class HttpClient {
public:
    explicit HttpClient(quint16 port) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~HttpClient() {
        if (_fd >= 0)
            ::close(_fd);
    }
    // Returns the status, or 0 on a transport failure.
    int get(const std::string &path, const QByteArray &key, bool object) {
        std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + key.toStdString() +
                          "\r\nAuthorization: Bearer " + key.toStdString() + "\r\n";
        if (object)
            req += "Accept: application/vnd.pgrst.object+json\r\n";
        req += "\r\n";
        if (_fd < 0 || ::send(_fd, req.data(), req.size(), 0) != ssize_t(req.size()))
            return 0;
        std::size_t headerEnd;
        while ((headerEnd = _buf.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return 0;
        const int status = std::atoi(_buf.c_str() + 9);
        std::size_t length = 0;
        std::string head = _buf.substr(0, headerEnd);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        if (auto p = head.find("content-length:"); p != std::string::npos)
            length = std::strtoul(head.c_str() + p + 15, nullptr, 10);
        while (_buf.size() < headerEnd + 4 + length)
            if (!fill())
                return 0;
        body = _buf.substr(headerEnd + 4, length);
        _buf.erase(0, headerEnd + 4 + length);
        return status;
    }
    std::string body;

private:
    bool fill() {
        char chunk[65536];
        const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        _buf.append(chunk, std::size_t(n));
        return true;
    }
    int _fd = -1;
    std::string _buf;
};

void reportLatency(benchmark::State &state, std::vector<double> &micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))]; };
    state.counters["p50_ms"] = benchmark::Counter(at(0.50) / 1000.0, benchmark::Counter::kAvgThreads);
    state.counters["p99_ms"] = benchmark::Counter(at(0.99) / 1000.0, benchmark::Counter::kAvgThreads);
    state.counters["req_per_s"] = benchmark::Counter(double(micros.size()), benchmark::Counter::kIsRate);
}

template <typename Fn> void timed(benchmark::State &state, Fn &&once) {
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!once()) {
            state.SkipWithError("request failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    reportLatency(state, micros);
}

void BM_GatewayOneRow(benchmark::State &state) {
    HttpClient c(g_setup.port);
    timed(state, [&] { return c.get(g_setup.oneRowPath, g_setup.key, true) == 200; });
}

void BM_DirectOneRow(benchmark::State &state) {
    gateway::PgConnection db(g_setup.conninfo);
    timed(state, [&] { return db.pipeline(g_setup.oneRowStatements)[2].rows() == 1; });
}

void BM_GatewayPage(benchmark::State &state) {
    HttpClient c(g_setup.port);
    timed(state, [&] { return c.get(g_setup.pagePath, g_setup.key, false) == 200; });
}

void BM_DirectPage(benchmark::State &state) {
    gateway::PgConnection db(g_setup.conninfo);
    timed(state, [&] { return db.pipeline(g_setup.pageStatements)[2].rows() == 1; });
}

BENCHMARK(BM_GatewayOneRow)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectOneRow)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GatewayPage)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DirectPage)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

// Gateway and direct reads of the same clients in alternating quarter-second slices (gateway,
// direct, direct, gateway, ...), every client switching at the same instants. This machine's speed
// drifts by a fifth or more within seconds, and read one after the other the two figures caught
// different drifts; here both share them, so their ratio compares reads of the same moments.
// Counters: each side's requests per second over all clients, its p99, and gateway / direct.
constexpr auto kSlice = std::chrono::milliseconds(250);
constexpr int kSlices = 16;
std::atomic<std::chrono::steady_clock::rep> g_pairedStart{0};

template <typename Gateway, typename Direct> void paired(benchmark::State &state, Gateway &&gateway, Direct &&direct) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros[2];
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        // The first client to get here sets the shared start, a little ahead so that all are ready.
        Clock::rep expected = 0;
        const Clock::rep proposed = (Clock::now() + std::chrono::milliseconds(50)).time_since_epoch().count();
        g_pairedStart.compare_exchange_strong(expected, proposed);
        const Clock::time_point start{Clock::duration(expected ? expected : proposed)};
        std::this_thread::sleep_until(start);
        const auto slices = [&] {
            for (int slice = 0; slice < kSlices; ++slice) {
                const int side = (slice % 4 == 0 || slice % 4 == 3) ? 0 : 1; // 0 gateway, 1 direct
                const Clock::time_point end = start + kSlice * (slice + 1);
                const Clock::time_point sliceStart = Clock::now();
                for (Clock::time_point t0 = sliceStart; t0 < end; t0 = Clock::now()) {
                    if (!(side == 0 ? gateway() : direct()))
                        return false;
                    micros[side].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                }
                seconds[side] += std::chrono::duration<double>(Clock::now() - sliceStart).count();
            }
            return true;
        };
        if (!slices()) {
            state.SkipWithError("request failed");
            break;
        }
    }
    if (state.thread_index() == 0)
        g_pairedStart = 0;
    const char *names[2] = {"gateway", "direct"};
    double rate[2];
    for (int side = 0; side < 2; ++side) {
        auto &m = micros[side];
        std::sort(m.begin(), m.end());
        rate[side] = double(m.size()) / seconds[side];
        state.counters[std::string(names[side]) + "_per_s"] = benchmark::Counter(rate[side]);
        state.counters[std::string(names[side]) + "_p99_ms"] = benchmark::Counter(
            m.empty() ? 0.0 : m[std::min(m.size() - 1, std::size_t(0.99 * double(m.size())))] / 1000.0,
            benchmark::Counter::kAvgThreads);
    }
    state.counters["ratio"] =
        benchmark::Counter(rate[1] > 0 ? rate[0] / rate[1] : 0.0, benchmark::Counter::kAvgThreads);
}

void BM_PairedOneRow(benchmark::State &state) {
    HttpClient c(g_setup.port);
    gateway::PgConnection db(g_setup.conninfo);
    paired(
        state, [&] { return c.get(g_setup.oneRowPath, g_setup.key, true) == 200; },
        [&] { return db.pipeline(g_setup.oneRowStatements)[2].rows() == 1; });
}

void BM_PairedPage(benchmark::State &state) {
    HttpClient c(g_setup.port);
    gateway::PgConnection db(g_setup.conninfo);
    paired(
        state, [&] { return c.get(g_setup.pagePath, g_setup.key, false) == 200; },
        [&] { return db.pipeline(g_setup.pageStatements)[2].rows() == 1; });
}

BENCHMARK(BM_PairedOneRow)->Threads(8)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PairedPage)->Threads(8)->UseRealTime()->Iterations(1);

// The request as the gateway reads it from HttpClient: the same headers and peer, which the
// gateway hands to the database with every read.
gateway::HttpRequest getRequest(const std::string &path, const std::string &query, bool object, const QByteArray &key) {
    gateway::HttpRequest r;
    r.method = "GET";
    r.path = QString::fromStdString(path);
    r.query = gateway::parseQueryString(QByteArray::fromStdString(query));
    r.headers.append(qMakePair(QByteArray("Host"), QByteArray("127.0.0.1")));
    r.headers.append(qMakePair(QByteArray("apikey"), key));
    r.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + key));
    if (object)
        r.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/vnd.pgrst.object+json")));
    r.remoteAddress = QStringLiteral("127.0.0.1");
    return r;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    auto &b = BackendHarness::instance();
    b.sql("TRUNCATE public.teams CASCADE");
    b.sql("INSERT INTO public.teams (name, city, founded, rank) SELECT 'Team ' || i, 'City ' || (i % 7), 1880 + i, i "
          "FROM generate_series(1, 200) AS i");
    // Fresh statistics now: otherwise autovacuum analyses the refilled table in the middle of
    // whichever read happens to run then, and that read alone pays for the replanning.
    b.sql("ANALYZE public.teams");
    const std::string id = *b.sql("SELECT id FROM public.teams WHERE name = 'Team 42'")[0][0];

    const std::string oneRowQuery = "select=id,name,city&id=eq." + id;
    const std::string pageQuery = "select=id,name,city,founded,rank&city=eq.City%203&order=name&limit=20";
    g_setup.oneRowPath = "/rest/v1/teams?" + oneRowQuery;
    g_setup.pagePath = "/rest/v1/teams?" + pageQuery;
    g_setup.key = b.serviceKey();
    g_setup.conninfo = b.gatewayConninfo();
    {
        // The statements the gateway sends for these reads, built by its own REST layer.
        gateway::PgConnection db(g_setup.conninfo);
        gateway::SchemaStore store;
        gateway::RestHandler rest(db, store);
        // The claims the gateway reads from the key.
        gateway::JwtCache tokens(b.config().jwtSecret);
        const gateway::JwtCheck check = tokens.verify(g_setup.key, QDateTime::currentSecsSinceEpoch());
        gateway::Caller caller{"service_role", check.claims, false};
        g_setup.oneRowStatements =
            rest.readStatements(getRequest("/rest/v1/teams", oneRowQuery, true, g_setup.key), "teams", caller);
        g_setup.pageStatements =
            rest.readStatements(getRequest("/rest/v1/teams", pageQuery, false, g_setup.key), "teams", caller);
    }

    GatewayThread server(b.config());
    server.start();
    g_setup.port = server.waitForPort();
    if (!g_setup.port)
        return 1;

    quorvel::bench::runSelectedBenchmarks(argc, argv);
    server.stop();
    BackendHarness::shutdown();
    return 0;
}
