// Cost of the row rules on a large read: 10,000 protocol entries of one game read by a member of
// the club (rules apply) and by the service key (rules bypassed), through HTTP and the gateway,
// on a database of its own copied from the test template. The goal is member <= 1.5 x service.
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/backend_rules/bench_backend_rules

#include "backend_harness.h"
#include "domain_seed.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace quorvel::test;

namespace {

constexpr int kRows = 10000;

struct Fixture {
    QString path;
    QByteArray memberToken;
};

const Fixture &fixture() {
    static const Fixture f = [] {
        auto &b = BackendHarness::instance();
        DomainSeed seed(b);
        seed.reset();
        const auto org = seed.organization("FC Bench", "77");
        // Other clubs with their own games and entries, so the rules have rows to leave out.
        for (int i = 0; i < 5; ++i) {
            const auto other = seed.organization("Other " + std::to_string(i), std::to_string(80 + i));
            const auto game = seed.game(other, seed.season(other, "2026/27"));
            b.sql("INSERT INTO public.game_logs (game_id, message) SELECT $1, 'other ' || i FROM generate_series(1, "
                  "1000) i",
                  {game});
        }
        const auto member = seed.member(org, "77-4", {seed.role(org, "Steward", {"gameday_protocol_view"})});
        const auto game = seed.game(org, seed.season(org, "2026/27"));
        b.sql("INSERT INTO public.game_logs (game_id, member_id, message, event_code) SELECT $1, $2, 'entry ' || i, "
              "'note' FROM generate_series(1, $3::int) i",
              {game, member.memberId, std::to_string(kRows)});
        b.sql("ANALYZE");
        return Fixture{"/rest/v1/game_logs?select=*&game_id=eq." + QString::fromStdString(game), member.accessToken};
    }();
    return f;
}

void readAll(benchmark::State &state, BackendHttp &client) {
    const Fixture &f = fixture();
    for (auto _ : state) {
        auto r = client.send("GET", f.path);
        if (r.status != 200 || r.json().size() != kRows) {
            state.SkipWithError("read failed or incomplete");
            break;
        }
        benchmark::DoNotOptimize(r.body);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MemberReads10kEntries(benchmark::State &state) {
    auto &b = BackendHarness::instance();
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(fixture().memberToken);
    readAll(state, c);
}
BENCHMARK(BM_MemberReads10kEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ServiceReads10kEntries(benchmark::State &state) {
    auto &b = BackendHarness::instance();
    BackendHttp c(b.url(), b.serviceKey());
    c.setBearer(b.serviceKey());
    readAll(state, c);
}
BENCHMARK(BM_ServiceReads10kEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BackendHarness::shutdown();
    return 0;
}
