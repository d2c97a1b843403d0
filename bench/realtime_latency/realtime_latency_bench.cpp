// Time from a committed insert to the change event at every subscribed member: trigger, NOTIFY,
// the gateway's read and row check, the websocket, the member's parse and dispatch. Members are
// separate devices, so their parsing should not queue behind each other: they are spread over T
// threads, each with its own event loop (T = N: one thread per member, as on devices; a few threads
// show what a queue of members on one core adds); the gateway runs in the bench's main thread, and
// the insert (or the baseline's NOTIFY) comes from a writer thread of its own, and is timed too (a
// loopback SQL statement of well under a millisecond). The time reported is
// when the last of the N members got it; median_ms is the median member's.
//   BM_MembersAgainstBare/members:N/threads:T  N distinct members of one club, each on its own
//                              socket, subscribed to game_logs (row rules by the club's games),
//                              in turns with the baseline: N plain database connections listening
//                              on a channel, spread over as many threads, one NOTIFY (bare_ms,
//                              bare_median_ms; ratio: the members' mean over the baseline's). The
//                              baseline has at most 100 connections (bare_listeners): the test
//                              cluster allows 200 in all, so at 500 members it is the NOTIFY to
//                              the first hundred. A second baseline in the same rounds is the
//                              road's own floor (relay_ms, relay_median_ms, ratio_to_relay): one
//                              listening connection on the gateway's thread that writes the
//                              notification's text, a frame of an event's size, to N plain
//                              websockets, received on the members' threads and not parsed
//
//   BM_OpenScreenAgainstBare   two clients: one writes an entry, the other has the game's screen
//                              open and follows it as the application does (the game's live
//                              changes, a settle time, then a read of the game's entries); its
//                              time is until the entry is in the read list. bare_ms is the raw
//                              change event of the same insert at the same client (ratio: the
//                              screen's mean over the bare event's)
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/realtime_latency/bench_realtime_latency

#include "backend_harness.h"
#include "domain_seed.h"
#include "http_server.h"
#include "support/statement_writer.h"

#include "services/gameday/game_live_changes.h"
#include "services/supabase/supabase_realtime_channel_source.h"
#include "support/bench_main.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"

#include <supabase/http_client.h>
#include <supabase/postgrest.h>
#include <supabase/realtime.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace quorvel::test;

namespace {

constexpr int kMostMembers = 500;
// Listening database connections of the baseline at most: the test cluster allows 200.
constexpr int kMostListeners = 100;
// Threads the members (or listeners) are spread over, round robin, when fewer than the members: the
// cores a bench gets beside the gateway's main thread.
constexpr int kFewThreads = 5;
// The relay baseline's frame: about a game_logs insert event's text as the members get it (the
// row 650 bytes, its columns 1,040, the frame's other fields 200).
constexpr std::size_t kRelayFrameBytes = 1900;

// Members and their threads: one thread each, and the members queued on a few threads. Five, fifty
// and five hundred show how the cost grows with ten times the members; at five hundred, fifty
// threads of ten members each stand for one per member.
void memberArgs(benchmark::internal::Benchmark *b) {
    b->ArgNames({"members", "threads"});
    b->Args({1, 1});
    b->Args({kFewThreads, kFewThreads});
    for (int members : {20, 50})
        for (int threads : {kFewThreads, members})
            b->Args({members, threads});
    b->Args({kMostMembers, kFewThreads});
    b->Args({kMostMembers, 50});
}

// The members' gateway: the suite's own, on the same database, except that it takes all the
// members' sockets from the one loopback address (a real club's devices come from many).
std::unique_ptr<quorvel::gateway::Gateway> &membersGateway() {
    static std::unique_ptr<quorvel::gateway::Gateway> gateway;
    return gateway;
}
const QString &membersUrl() {
    static QString url;
    auto &gateway = membersGateway();
    if (!gateway) {
        auto config = BackendHarness::instance().config();
        config.port = 0;
        config.realtimeSocketsPerAddress = kMostMembers + 10;
        gateway = BackendHarness::instance().startGateway(config, &url);
    }
    return url;
}

// Sleeps in the event loop between events: this thread is the gateway's, and a busy wait here
// (processEvents with a time limit never blocks) took most of its core in poll() over every socket.
// A round's last member wakes it at once; the tick serves the conditions nobody signals.
bool waitUntil(const std::function<bool()> &done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// Serves the event loop for a while (the gateway and the clients' late answers).
void drainFor(int ms) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When each member got the event of one round, written by the members' threads.
class Round {
public:
    explicit Round(int members) : _at(std::size_t(members)) {}

    void start() {
        for (auto &a : _at)
            a.store(0);
        _arrived.store(0);
        _start = nowNs();
    }
    void arrive(int member) {
        long long none = 0;
        if (!_at[std::size_t(member)].compare_exchange_strong(none, nowNs()))
            return;
        // The main thread may sleep in its event loop with nothing of its own to do.
        if (_arrived.fetch_add(1) + 1 == int(_at.size()))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }
    bool complete() const { return _arrived.load() == int(_at.size()); }

    // Seconds until the last member got it, and until the median one did.
    std::pair<double, double> lastAndMedian() const {
        std::vector<long long> after;
        for (const auto &a : _at)
            after.push_back(a.load() - _start);
        std::sort(after.begin(), after.end());
        return {double(after.back()) / 1e9, double(after[after.size() / 2]) / 1e9};
    }

private:
    std::vector<std::atomic<long long>> _at;
    std::atomic<int> _arrived{0};
    long long _start = 0;
};

using Writer = quorvel::bench::StatementWriter;

// Runs one round: start, trigger, wait for every member; false when some never got it.
bool runRound(Round &round, const std::function<void()> &trigger) {
    round.start();
    trigger();
    return waitUntil([&] { return round.complete(); });
}

// Threads that each run an event loop until the benchmark ends.
struct LoopThreads {
    ~LoopThreads() {
        for (auto &t : threads)
            t->quit();
        for (auto &t : threads)
            t->wait();
    }
    std::vector<std::unique_ptr<QThread>> threads;
};

struct Club {
    std::string game;
    std::vector<QByteArray> tokens;
};

const Club &club() {
    static const Club c = [] {
        auto &b = BackendHarness::instance();
        DomainSeed seed(b);
        seed.reset();
        b.sql("TRUNCATE public.game_logs CASCADE");
        const auto org = seed.organization("FC Realtime", "66");
        // Another club with a game of its own, so the rules have members and games to leave out.
        const auto other = seed.organization("SV Elsewhere", "67");
        seed.game(other, seed.season(other, "2026/27"));
        seed.member(other, "67-2");
        Club out;
        out.game = seed.game(org, seed.season(org, "2026/27"));
        // The members read the game's protocol: the feed sends a log entry only to whom may read it.
        const std::string readers = seed.role(org, "Protokoll", {"gameday_protocol_view"});
        for (int i = 0; i < kMostMembers; ++i)
            out.tokens.push_back(seed.member(org, "66-" + std::to_string(i + 2), {readers}).accessToken);
        b.sql("ANALYZE");
        return out;
    }();
    return c;
}

// N distinct members of the club on their own sockets, spread over T threads, subscribed to the
// inserts of the club's game's log.
class Members {
public:
    Members(int members, int threadCount, Round &round) : _members(members) {
        auto &b = BackendHarness::instance();
        const Club &c = club();
        supabase::RealtimeOptions o;
        o.url = QUrl(membersUrl() + QStringLiteral("/realtime/v1"));
        o.apiKey = QString::fromLatin1(b.anonKey());
        for (int group = 0; group < std::min(members, threadCount); ++group) {
            _threads.threads.emplace_back(QThread::create([this, &c, &round, o, group, members, threadCount] {
                std::vector<std::unique_ptr<supabase::RealtimeClient>> clients;
                for (int i = group; i < members; i += threadCount) {
                    clients.push_back(std::make_unique<supabase::RealtimeClient>(o));
                    clients.back()->setAuth(QString::fromUtf8(c.tokens[std::size_t(i)]));
                    auto *ch = clients.back()->channel(QStringLiteral("bench"));
                    supabase::PostgresChangesFilter f;
                    f.event = supabase::RealtimeEvent::Insert;
                    f.table = QStringLiteral("game_logs");
                    f.filter = QStringLiteral("game_id=eq.") + QString::fromStdString(c.game);
                    ch->onPostgresChanges(f, [&round, i](const supabase::RealtimeChange &) { round.arrive(i); });
                    ch->subscribe([this](supabase::ChannelStatus s, const QString &) {
                        if (s == supabase::ChannelStatus::Subscribed)
                            ++_subscribed;
                    });
                }
                QEventLoop loop;
                loop.exec();
            }));
            _threads.threads.back()->start();
        }
    }
    bool ready() {
        return waitUntil([&] { return _subscribed.load() == _members; }, 60000);
    }
    void insert(Writer &writer) {
        writer.post("INSERT INTO public.game_logs (game_id, message) VALUES ($1, $2)",
                    {club().game, std::to_string(++_inserted)});
    }

private:
    const int _members;
    std::atomic<int> _subscribed = 0;
    long long _inserted = 0;
    LoopThreads _threads;
};

// The baseline: N plain database connections listening on a channel, spread over T threads. They
// listen only during their own rounds: the database signals every listening connection of the
// database at each notification, whatever its channel, so a hundred idle listeners woke at every
// member insert too and made its notification reach the gateway later.
class Listeners {
public:
    Listeners(int listeners, int threadCount, Round &round) : _listeners(listeners) {
        const std::string conninfo = BackendHarness::instance().gatewayConninfo();
        const int groups = std::min(listeners, threadCount);
        for (int group = 0; group < groups; ++group)
            _wakes.push_back(::eventfd(0, EFD_NONBLOCK));
        for (int group = 0; group < groups; ++group)
            _threads.emplace_back([this, &round, conninfo, group, listeners, threadCount] {
                std::vector<std::pair<int, PGconn *>> conns;
                for (int i = group; i < listeners; i += threadCount) {
                    PGconn *conn = PQconnectdb(conninfo.c_str());
                    conns.emplace_back(i, conn);
                    if (PQstatus(conn) == CONNECTION_OK)
                        ++_connected;
                    else
                        _failed = true;
                }
                std::vector<pollfd> fds;
                for (const auto &[i, conn] : conns)
                    fds.push_back({PQsocket(conn), POLLIN, 0});
                fds.push_back({_wakes[std::size_t(group)], POLLIN, 0});
                bool listening = false;
                while (!_failed.load() && !_done.load()) {
                    if (listening != _wantListening.load()) {
                        listening = !listening;
                        for (const auto &[i, conn] : conns) {
                            PGresult *r = PQexec(conn, listening ? "LISTEN bench_fanout" : "UNLISTEN bench_fanout");
                            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                                _failed = true;
                            PQclear(r);
                        }
                        ++_switched;
                    }
                    if (::poll(fds.data(), fds.size(), 50) <= 0)
                        continue;
                    if (fds.back().revents & POLLIN) {
                        eventfd_t ignored;
                        ::eventfd_read(fds.back().fd, &ignored);
                    }
                    for (std::size_t k = 0; k < conns.size(); ++k) {
                        if (!(fds[k].revents & POLLIN))
                            continue;
                        PQconsumeInput(conns[k].second);
                        while (PGnotify *note = PQnotifies(conns[k].second)) {
                            PQfreemem(note);
                            round.arrive(conns[k].first);
                        }
                    }
                }
                for (const auto &[i, conn] : conns)
                    PQfinish(conn);
            });
    }
    ~Listeners() {
        _done = true;
        wakeAll();
        for (auto &t : _threads)
            t.join();
        for (int fd : _wakes)
            ::close(fd);
    }
    bool ready() {
        return waitUntil([&] { return _failed.load() || _connected.load() == _listeners; }, 20000) && !_failed.load();
    }
    // Every connection listens (or stops) before this returns.
    bool listen(bool on) {
        _switched = 0;
        _wantListening = on;
        wakeAll();
        return waitUntil([&] { return _failed.load() || _switched.load() == int(_threads.size()); }) && !_failed.load();
    }
    static void notify(Writer &writer) { writer.post("NOTIFY bench_fanout, 'x'"); }

private:
    void wakeAll() {
        for (int fd : _wakes)
            ::eventfd_write(fd, 1);
    }

    const int _listeners;
    std::atomic<int> _connected = 0;
    std::atomic<int> _switched = 0;
    std::atomic<bool> _wantListening = false;
    std::atomic<bool> _failed = false;
    std::atomic<bool> _done = false;
    std::vector<int> _wakes; // one per thread
    std::vector<std::thread> _threads;
};

// The road's own floor: one listening connection in the gateway's thread, as the gateway has, that
// hands each notification to N plain websockets as they are, one frame and one write each, as the
// gateway sends, to N clients spread over T threads that take the frame and do nothing with it. The
// notification carries a frame of a change event's size (kRelayFrameBytes).
class Relay {
public:
    Relay(int clients, int threadCount, Round &round)
        : _clients(clients), _server(QStringLiteral("bench-relay"), QWebSocketServer::NonSecureMode) {
        const std::string conninfo = BackendHarness::instance().gatewayConninfo();
        _listen = PQconnectdb(conninfo.c_str());
        _failed = PQstatus(_listen) != CONNECTION_OK;
        if (_failed)
            return;
        _notifier = std::make_unique<QSocketNotifier>(PQsocket(_listen), QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { relay(); });
        QObject::connect(&_server, &QWebSocketServer::newConnection, [this] {
            while (auto *socket = _server.nextPendingConnection())
                _sockets.emplace_back(socket);
        });
        if (!_server.listen(QHostAddress::LocalHost, 0)) {
            _failed = true;
            return;
        }
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(_server.serverPort()));
        for (int group = 0; group < std::min(clients, threadCount); ++group) {
            _threads.threads.emplace_back(QThread::create([this, &round, url, group, clients, threadCount] {
                std::vector<std::unique_ptr<QWebSocket>> sockets;
                for (int i = group; i < clients; i += threadCount) {
                    sockets.push_back(std::make_unique<QWebSocket>());
                    QWebSocket *s = sockets.back().get();
                    QObject::connect(s, &QWebSocket::connected, [this] { ++_connected; });
                    QObject::connect(s, &QWebSocket::textMessageReceived, [&round, i] { round.arrive(i); });
                    s->open(url);
                }
                QEventLoop loop;
                loop.exec();
            }));
            _threads.threads.back()->start();
        }
    }
    ~Relay() {
        _notifier.reset();
        if (_listen)
            PQfinish(_listen);
    }
    bool ready() {
        return !_failed &&
               waitUntil([&] { return _connected.load() == _clients && int(_sockets.size()) == _clients; }, 60000);
    }
    // Listens only during its own rounds, as the bare listeners do.
    bool listen(bool on) {
        PGresult *r = PQexec(_listen, on ? "LISTEN bench_relay" : "UNLISTEN bench_relay");
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }
    static void notify(Writer &writer) {
        static const std::string frame = "{\"x\":\"" + std::string(kRelayFrameBytes - 8, 'x') + "\"}";
        writer.post("SELECT pg_notify('bench_relay', $1)", {frame});
    }

private:
    void relay() {
        PQconsumeInput(_listen);
        while (PGnotify *note = PQnotifies(_listen)) {
            const QString frame = QString::fromUtf8(note->extra);
            PQfreemem(note);
            for (auto &s : _sockets) {
                s->sendTextMessage(frame);
                s->flush();
            }
        }
    }

    const int _clients;
    QWebSocketServer _server;
    std::vector<std::unique_ptr<QWebSocket>> _sockets; // the server's sides
    PGconn *_listen = nullptr;
    std::unique_ptr<QSocketNotifier> _notifier;
    bool _failed = false;
    std::atomic<int> _connected = 0;
    LoopThreads _threads; // first to go: its sockets close while the server still stands
};

// Each iteration is a round of the members, one of the bare fan-out and one of the relay, in an
// order that turns at every iteration, so that the machine's load changes alike for all three: run
// as benchmarks one after the other, a load that came or went between them moved the ratio by more
// than a member's decision costs. The iteration's time is the members' round.
void BM_MembersAgainstBare(benchmark::State &state) {
    const int count = int(state.range(0));
    const int threadCount = int(state.range(1));
    const int listenerCount = std::min(count, kMostListeners);
    Round memberRound(count), bareRound(listenerCount), relayRound(count);
    Members members(count, threadCount, memberRound);
    Listeners listeners(listenerCount, std::min(threadCount, listenerCount), bareRound);
    Relay relay(count, threadCount, relayRound);
    Writer writer;
    if (!members.ready()) {
        state.SkipWithError("channels did not subscribe");
        return;
    }
    if (!listeners.ready()) {
        state.SkipWithError("cannot listen");
        return;
    }
    if (!relay.ready()) {
        state.SkipWithError("the relay's clients did not connect");
        return;
    }
    double medians = 0, memberLast = 0, bareLast = 0, bareMedians = 0, relayLast = 0, relayMedians = 0;
    const std::function<bool()> rounds[] = {
        [&] { return runRound(memberRound, [&] { members.insert(writer); }); },
        [&] {
            return listeners.listen(true) && runRound(bareRound, [&] { Listeners::notify(writer); }) &&
                   listeners.listen(false);
        },
        [&] {
            return relay.listen(true) && runRound(relayRound, [&] { Relay::notify(writer); }) && relay.listen(false);
        },
    };
    int first = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k)
            if (!rounds[(first + k) % 3]()) {
                state.SkipWithError(writer.failed() ? "the writer failed" : "event did not arrive at every member");
                return;
            }
        first = (first + 1) % 3;
        const auto [last, median] = memberRound.lastAndMedian();
        const auto [bLast, bMedian] = bareRound.lastAndMedian();
        const auto [rLast, rMedian] = relayRound.lastAndMedian();
        medians += median * 1e3;
        memberLast += last * 1e3;
        bareLast += bLast * 1e3;
        bareMedians += bMedian * 1e3;
        relayLast += rLast * 1e3;
        relayMedians += rMedian * 1e3;
        state.SetIterationTime(last);
    }
    state.counters["median_ms"] = benchmark::Counter(medians, benchmark::Counter::kAvgIterations);
    state.counters["bare_ms"] = benchmark::Counter(bareLast, benchmark::Counter::kAvgIterations);
    state.counters["bare_median_ms"] = benchmark::Counter(bareMedians, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bareLast > 0 ? memberLast / bareLast : 0;
    state.counters["bare_listeners"] = listenerCount;
    state.counters["relay_ms"] = benchmark::Counter(relayLast, benchmark::Counter::kAvgIterations);
    state.counters["relay_median_ms"] = benchmark::Counter(relayMedians, benchmark::Counter::kAvgIterations);
    state.counters["ratio_to_relay"] = relayLast > 0 ? memberLast / relayLast : 0;
}
BENCHMARK(BM_MembersAgainstBare)->Apply(memberArgs)->UseManualTime()->Unit(benchmark::kMillisecond);

// The receiving client of BM_OpenScreenAgainstBare, on the main thread: a raw channel on the
// game's log (the bare event) and the game's live changes with the read that follows them, on one
// socket, as one device has it.
class OpenScreen {
public:
    OpenScreen(const std::string &game, const QByteArray &token)
        : _game(QString::fromStdString(game)), _realtime(realtimeOptions()), _source(_realtime), _rest(restOptions()),
          _live([this] { return &_source; }, quorvel::Clock::system()) {
        _realtime.setAuth(QString::fromUtf8(token));
        _rest.setAuth(QString::fromUtf8(token));
        auto *raw = _realtime.channel(QStringLiteral("bench-bare"));
        supabase::PostgresChangesFilter f;
        f.event = supabase::RealtimeEvent::Insert;
        f.table = QStringLiteral("game_logs");
        f.filter = QStringLiteral("game_id=eq.") + _game;
        raw->onPostgresChanges(f, [this](const supabase::RealtimeChange &change) {
            if (change.record.value("message", std::string()) == _expected)
                _bareAt = nowNs();
        });
        raw->subscribe([this](supabase::ChannelStatus s, const QString &) {
            if (s == supabase::ChannelStatus::Subscribed)
                ++_joined;
        });
        _watch = _live.watch(_game, {QStringLiteral("game_logs")}, [this] {
            ++_joined; // the first call is the join's
            quorvel::fireAndForget(read(), QStringLiteral("bench"), QStringLiteral("read"));
        });
    }
    bool ready() {
        return waitUntil([&] { return _joined >= 2; }, 20000);
    }
    // Starts a round for the entry with this message.
    void expect(const std::string &message) {
        _expected = message;
        _bareAt = 0;
        _shownAt = 0;
    }
    bool complete() const { return _bareAt && _shownAt; }
    // The screen's channel leaves and the server answers before the socket goes.
    ~OpenScreen() {
        _watch.reset();
        drainFor(300);
    }
    long long bareAt() const { return _bareAt; }
    long long shownAt() const { return _shownAt; }

private:
    static supabase::RealtimeOptions realtimeOptions() {
        auto &b = BackendHarness::instance();
        supabase::RealtimeOptions o;
        o.url = QUrl(b.url() + QStringLiteral("/realtime/v1"));
        o.apiKey = QString::fromLatin1(b.anonKey());
        return o;
    }
    static supabase::PostgrestOptions restOptions() {
        auto &b = BackendHarness::instance();
        supabase::PostgrestOptions o;
        o.restUrl = QUrl(b.url() + QStringLiteral("/rest/v1"));
        o.apiKey = QString::fromLatin1(b.anonKey());
        o.http = std::make_shared<supabase::QtHttpClient>();
        return o;
    }
    QCoro::Task<void> read() {
        const std::string expected = _expected;
        auto reading = _rest.from(QStringLiteral("game_logs"))
                           .select(QStringLiteral("id,message"))
                           .eq(QStringLiteral("game_id"), _game)
                           .execute();
        const supabase::PostgrestResponse r = co_await reading;
        for (const auto &row : r.data)
            if (!expected.empty() && row.value("message", std::string()) == expected && !_shownAt)
                _shownAt = nowNs();
        if (complete())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

    QString _game;
    supabase::RealtimeClient _realtime;
    quorvel::SupabaseRealtimeChannelSource _source;
    supabase::PostgrestClient _rest;
    quorvel::GameLiveChanges _live;
    std::unique_ptr<quorvel::GameDayWatch> _watch;
    std::string _expected;
    long long _bareAt = 0;
    long long _shownAt = 0;
    int _joined = 0;
};

// Each iteration inserts one entry from the writer's thread and waits until the open screen's
// read holds it; the bare event of the same insert is its baseline in the same round.
void BM_OpenScreenAgainstBare(benchmark::State &state) {
    const Club &c = club();
    OpenScreen screen(c.game, c.tokens[0]);
    Writer writer;
    if (!screen.ready()) {
        state.SkipWithError("channels did not subscribe");
        return;
    }
    drainFor(300); // the join's own read
    double shown = 0, bare = 0;
    long long n = 0;
    for (auto _ : state) {
        const std::string message = "screen-" + std::to_string(++n);
        screen.expect(message);
        const long long start = nowNs();
        writer.post("INSERT INTO public.game_logs (game_id, message) VALUES ($1, $2)", {c.game, message});
        if (!waitUntil([&] { return screen.complete(); })) {
            state.SkipWithError(writer.failed() ? "the writer failed" : "the entry did not show");
            return;
        }
        const double shownMs = double(screen.shownAt() - start) / 1e6;
        shown += shownMs;
        bare += double(screen.bareAt() - start) / 1e6;
        state.SetIterationTime(shownMs / 1e3);
    }
    state.counters["bare_ms"] = benchmark::Counter(bare, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bare > 0 ? shown / bare : 0;
}
BENCHMARK(BM_OpenScreenAgainstBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv) {
    // The main thread is the gateway's, and polls its sockets as the gateway's process does; the
    // members' threads stand for devices and keep the application's own event loop.
    quorvel::gateway::preferPlainEventDispatcher();
    QCoreApplication app(argc, argv);
    qunsetenv("QT_NO_GLIB");
    quorvel::bench::runSelectedBenchmarks(argc, argv);
    membersGateway().reset();
    BackendHarness::shutdown();
    return 0;
}
