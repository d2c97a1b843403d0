// Time from a committed insert to the change event in a subscribed client: trigger, NOTIFY,
// the gateway's read and row check, the websocket, the client's dispatch. The insert is timed too
// (it is a loopback SQL statement of well under a millisecond).
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/realtime_latency/bench_realtime_latency

#include "backend_harness.h"

#include <supabase/realtime.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace quorvel::test;

namespace {

bool spinUntil(const std::function<bool()> &done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    return done();
}

// subscribers: channels on the table (each on its own socket); the time is until the last got it.
void BM_InsertToEvent(benchmark::State &state) {
    auto &b = BackendHarness::instance();
    b.sql("TRUNCATE public.rt_open");
    const int subscribers = int(state.range(0));
    std::vector<std::unique_ptr<supabase::RealtimeClient>> clients;
    int received = 0;
    int subscribed = 0;
    for (int i = 0; i < subscribers; ++i) {
        supabase::RealtimeOptions o;
        o.url = QUrl(b.url() + QStringLiteral("/realtime/v1"));
        o.apiKey = QString::fromLatin1(b.anonKey());
        clients.push_back(std::make_unique<supabase::RealtimeClient>(o));
        auto *ch = clients.back()->channel(QStringLiteral("bench"));
        supabase::PostgresChangesFilter f;
        f.event = supabase::RealtimeEvent::Insert;
        f.table = QStringLiteral("rt_open");
        f.filter = QStringLiteral("grp=eq.bench");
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
        b.sql("INSERT INTO public.rt_open (grp, n) VALUES ('bench', $1)", {std::to_string(++n)});
        if (!spinUntil([&] { return received >= subscribers; })) {
            state.SkipWithError("event did not arrive");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_InsertToEvent)->Arg(1)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BackendHarness::shutdown();
    return 0;
}
