// Time from a committed insert to the change event in subscribed clients: trigger, NOTIFY, the
// gateway's read and row check, the websocket, the client's dispatch. The insert is timed too (a
// loopback SQL statement of well under a millisecond).
//   BM_MembersInsertToEvent/N  N distinct members of one club, each on its own socket, subscribed
//                              to game_logs (row rules by the club's games); until the last got it
//   BM_BareNotifyFanOut/N      the baseline: N plain database connections listening on a channel,
//                              one NOTIFY, until the last got it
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
#include <QTimer>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <poll.h>

using namespace quorvel::test;

namespace {

constexpr int kMostMembers = 50;

bool spinUntil(const std::function<bool()> &done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    return done();
}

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
    const int subscribers = int(state.range(0));
    std::vector<std::unique_ptr<supabase::RealtimeClient>> clients;
    int received = 0;
    int subscribed = 0;
    for (int i = 0; i < subscribers; ++i) {
        supabase::RealtimeOptions o;
        o.url = QUrl(b.url() + QStringLiteral("/realtime/v1"));
        o.apiKey = QString::fromLatin1(b.anonKey());
        clients.push_back(std::make_unique<supabase::RealtimeClient>(o));
        clients.back()->setAuth(QString::fromUtf8(c.tokens[std::size_t(i)]));
        auto *ch = clients.back()->channel(QStringLiteral("bench"));
        supabase::PostgresChangesFilter f;
        f.event = supabase::RealtimeEvent::Insert;
        f.table = QStringLiteral("game_logs");
        f.filter = QStringLiteral("game_id=eq.") + QString::fromStdString(c.game);
        ch->onPostgresChanges(f, [&](const supabase::RealtimeChange &) { ++received; });
        ch->subscribe([&](supabase::ChannelStatus s, const QString &) {
            if (s == supabase::ChannelStatus::Subscribed)
                ++subscribed;
        });
    }
    if (!spinUntil([&] { return subscribed == subscribers; })) {
        state.SkipWithError("channels did not subscribe");
        return;
    }
    long long n = 0;
    for (auto _ : state) {
        received = 0;
        QElapsedTimer t;
        t.start();
        b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, $2)", {c.game, std::to_string(++n)});
        if (!spinUntil([&] { return received >= subscribers; })) {
            state.SkipWithError("event did not arrive");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_MembersInsertToEvent)->Arg(1)->Arg(20)->Arg(kMostMembers)->UseManualTime()->Unit(benchmark::kMillisecond);

// Listening connections, closed when the benchmark ends.
struct Listeners {
    ~Listeners() {
        for (PGconn *c : conns)
            PQfinish(c);
    }
    std::vector<PGconn *> conns;
};

void BM_BareNotifyFanOut(benchmark::State &state) {
    auto &b = BackendHarness::instance();
    const int listeners = int(state.range(0));
    Listeners l;
    for (int i = 0; i < listeners; ++i) {
        PGconn *conn = PQconnectdb(b.gatewayConninfo().c_str());
        l.conns.push_back(conn);
        PGresult *r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, "LISTEN bench_fanout") : nullptr;
        const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) {
            state.SkipWithError("cannot listen");
            return;
        }
    }
    std::vector<pollfd> fds(static_cast<std::size_t>(listeners));
    for (auto _ : state) {
        std::vector<bool> got(std::size_t(listeners), false);
        int pending = listeners;
        QElapsedTimer t;
        t.start();
        b.sql("NOTIFY bench_fanout, 'x'");
        while (pending > 0 && t.elapsed() < 5000) {
            for (int i = 0; i < listeners; ++i)
                fds[std::size_t(i)] = {PQsocket(l.conns[std::size_t(i)]), short(got[std::size_t(i)] ? 0 : POLLIN), 0};
            ::poll(fds.data(), fds.size(), 100);
            for (int i = 0; i < listeners; ++i) {
                PGconn *conn = l.conns[std::size_t(i)];
                if (got[std::size_t(i)] || !(fds[std::size_t(i)].revents & POLLIN))
                    continue;
                PQconsumeInput(conn);
                while (PGnotify *note = PQnotifies(conn)) {
                    PQfreemem(note);
                    if (!got[std::size_t(i)]) {
                        got[std::size_t(i)] = true;
                        --pending;
                    }
                }
            }
        }
        if (pending > 0) {
            state.SkipWithError("notification did not arrive");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_BareNotifyFanOut)->Arg(1)->Arg(20)->Arg(kMostMembers)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BackendHarness::shutdown();
    return 0;
}
