// Time from a committed insert to the change event at every subscribed member: trigger, NOTIFY,
// the gateway's read and row check, the websocket, the member's parse and dispatch. Members are
// separate devices, so their parsing should not queue behind each other: they are spread over T
// threads, each with its own event loop (T = N: one thread per member, as on devices; a few threads
// show what a queue of members on one core adds); the gateway runs in the bench's main thread. The
// insert is timed too (a loopback SQL statement of well under a millisecond). The time reported is
// when the last of the N members got it; median_ms is the median member's.
//   BM_MembersInsertToEvent/members:N/threads:T  N distinct members of one club, each on its own
//                              socket, subscribed to game_logs (row rules by the club's games)
//   BM_BareNotifyFanOut/members:N/threads:T      the baseline: N plain database connections
//                              listening on a channel, spread over as many threads, one NOTIFY
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/realtime_latency/bench_realtime_latency

#include "backend_harness.h"
#include "domain_seed.h"

#include <supabase/realtime.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace quorvel::test;

namespace {

constexpr int kMostMembers = 50;
// Threads the members (or listeners) are spread over, round robin, when fewer than the members: the
// cores a bench gets beside the gateway's main thread.
constexpr int kFewThreads = 5;

// Members and their threads: one thread each, and the members queued on a few threads.
void memberArgs(benchmark::internal::Benchmark *b) {
    b->ArgNames({"members", "threads"});
    b->Args({1, 1});
    for (int members : {20, kMostMembers})
        for (int threads : {kFewThreads, members})
            b->Args({members, threads});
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

// Runs the rounds of a benchmark: start, trigger, wait for every member, record.
void runRounds(benchmark::State &state, Round &round, const std::function<void()> &trigger) {
    double medians = 0;
    for (auto _ : state) {
        round.start();
        trigger();
        if (!waitUntil([&] { return round.complete(); })) {
            state.SkipWithError("event did not arrive at every member");
            return;
        }
        const auto [last, median] = round.lastAndMedian();
        medians += median * 1e3;
        state.SetIterationTime(last);
    }
    state.counters["median_ms"] = benchmark::Counter(medians, benchmark::Counter::kAvgIterations);
}

// The members' threads, each running its own event loop until the benchmark ends.
struct MemberThreads {
    ~MemberThreads() {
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
        for (int i = 0; i < kMostMembers; ++i)
            out.tokens.push_back(seed.member(org, "66-" + std::to_string(i + 2)).accessToken);
        b.sql("ANALYZE");
        return out;
    }();
    return c;
}

void BM_MembersInsertToEvent(benchmark::State &state) {
    auto &b = BackendHarness::instance();
    const Club &c = club();
    const int members = int(state.range(0));
    const int threadCount = int(state.range(1));
    Round round(members);
    std::atomic<int> subscribed = 0;
    supabase::RealtimeOptions o;
    o.url = QUrl(b.url() + QStringLiteral("/realtime/v1"));
    o.apiKey = QString::fromLatin1(b.anonKey());
    MemberThreads threads;
    for (int group = 0; group < std::min(members, threadCount); ++group) {
        threads.threads.emplace_back(QThread::create([&, group] {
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
                ch->subscribe([&subscribed](supabase::ChannelStatus s, const QString &) {
                    if (s == supabase::ChannelStatus::Subscribed)
                        ++subscribed;
                });
            }
            QEventLoop loop;
            loop.exec();
        }));
        threads.threads.back()->start();
    }
    if (!waitUntil([&] { return subscribed.load() == members; }, 20000)) {
        state.SkipWithError("channels did not subscribe");
        return;
    }
    long long n = 0;
    runRounds(state, round, [&] {
        b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, $2)", {c.game, std::to_string(++n)});
    });
}
BENCHMARK(BM_MembersInsertToEvent)->Apply(memberArgs)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareNotifyFanOut(benchmark::State &state) {
    auto &b = BackendHarness::instance();
    const int listeners = int(state.range(0));
    const int threadCount = int(state.range(1));
    Round round(listeners);
    std::atomic<int> listening = 0;
    std::atomic<bool> failed = false;
    std::atomic<bool> done = false;
    std::vector<std::thread> threads;
    for (int group = 0; group < std::min(listeners, threadCount); ++group)
        threads.emplace_back([&, group] {
            std::vector<std::pair<int, PGconn *>> conns;
            for (int i = group; i < listeners; i += threadCount) {
                PGconn *conn = PQconnectdb(b.gatewayConninfo().c_str());
                conns.emplace_back(i, conn);
                PGresult *r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, "LISTEN bench_fanout") : nullptr;
                const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
                PQclear(r);
                if (ok)
                    ++listening;
                else
                    failed = true;
            }
            std::vector<pollfd> fds;
            for (const auto &[i, conn] : conns)
                fds.push_back({PQsocket(conn), POLLIN, 0});
            while (!failed.load() && !done.load()) {
                if (::poll(fds.data(), fds.size(), 50) <= 0)
                    continue;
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
    if (waitUntil([&] { return failed.load() || listening.load() == listeners; }, 20000) && !failed.load())
        runRounds(state, round, [&] { b.sql("NOTIFY bench_fanout, 'x'"); });
    else
        state.SkipWithError("cannot listen");
    done = true;
    for (auto &t : threads)
        t.join();
}
BENCHMARK(BM_BareNotifyFanOut)->Apply(memberArgs)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BackendHarness::shutdown();
    return 0;
}
