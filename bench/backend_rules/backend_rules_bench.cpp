// Cost of the row rules on every table the mirror copies: the demo club grown to 20,000 rows,
// each table read whole by the club's steward (rules apply) and by the service key (rules
// bypassed), through HTTP and the gateway, on a database of its own copied from the test template.
// Wall time; the client only checks the status in the loop (the rows are counted once, before).
// The goal is member <= 1.5 x service for each table: the "ratio" counter.
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/backend_rules/bench_backend_rules

#include "domain_seed.h"
#include "services/mirror/organization_mirror_tables.h"
#include "support/bench_figures.h"
#include "support/bench_main.h"
#include "support/demo_club.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

BackendHttp memberClient() {
    static const QByteArray token = [] {
        auto &b = BackendHarness::instance();
        bench::seedDemoClub(b, QStringLiteral(QUORVEL_DEMO_SEED));
        const auto rows = b.sql("SELECT id FROM auth.users WHERE email = $1", {bench::kDemoStewardEmail});
        if (rows.empty() || !rows[0][0])
            throw std::runtime_error("the demo steward is missing");
        return DomainSeed(b).tokenFor(*rows[0][0], bench::kDemoStewardEmail);
    }();
    auto &b = BackendHarness::instance();
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(token);
    return c;
}

BackendHttp serviceClient() {
    auto &b = BackendHarness::instance();
    bench::seedDemoClub(b, QStringLiteral(QUORVEL_DEMO_SEED));
    BackendHttp c(b.url(), b.serviceKey());
    c.setBearer(b.serviceKey());
    return c;
}

// The club's rows of one table: filtered by the club where the table names it, so the service
// key reads the same rows the rules leave the steward.
QString pathOf(const OrganizationMirrorTable &t) {
    QString path = QStringLiteral("/rest/v1/") + t.name() + QStringLiteral("?select=") + t.selectColumns();
    if (t.scope == OrganizationMirrorScope::organization)
        path += QStringLiteral("&") + QString::fromLatin1(t.filterColumn) + QStringLiteral("=eq.") + bench::kDemoOrg;
    return path;
}

// One read of the table; false when it failed.
bool readOnce(BackendHttp &c, const QString &path, double &ms) {
    const auto started = std::chrono::steady_clock::now();
    const auto r = c.send("GET", path);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    benchmark::DoNotOptimize(r.body.size());
    return r.status == 200;
}

using bench::median;

// A recording of the demo club's first game with `entries` entries, made by the steward; the
// earlier one goes, so each size reads only its own.
QString seedRecording(int entries) {
    auto &b = BackendHarness::instance();
    const std::string session = "e0000000-0000-4000-8000-000000000001";
    b.sql("DELETE FROM public.radio_protocol_sessions WHERE id = $1", {session});
    const auto steward = b.sql("SELECT m.id, m.auth_user_id FROM public.members m JOIN auth.users u ON "
                               "u.id = m.auth_user_id WHERE u.email = $1 AND m.organization_id = $2",
                               {bench::kDemoStewardEmail, bench::kDemoOrg.toStdString()});
    const auto game = b.sql("SELECT id FROM public.games WHERE organization_id = $1 AND sync_deleted_at IS NULL "
                            "ORDER BY id LIMIT 1",
                            {bench::kDemoOrg.toStdString()});
    if (steward.empty() || game.empty())
        throw std::runtime_error("the demo club has no steward or no game");
    b.sql("INSERT INTO public.radio_protocol_sessions (id, organization_id, game_id, created_by, recorded_by_user, "
          "session_type, started_at, legal_confirmation_at) VALUES ($1, $2, $3, $4, $5, 'game', now(), now())",
          {session, bench::kDemoOrg.toStdString(), *game[0][0], *steward[0][0], *steward[0][1]});
    b.sql("INSERT INTO public.radio_protocol_entries (session_id, start_offset_ms, end_offset_ms, raw_text) "
          "SELECT $1, i * 1000, i * 1000 + 900, 'Eintrag ' || i FROM generate_series(1, $2::int) i",
          {session, std::to_string(entries)});
    b.sql("ANALYZE public.radio_protocol_entries");
    return QStringLiteral("/rest/v1/radio_protocol_entries?select=*&order=start_offset_ms&session_id=eq.") +
           QString::fromStdString(session);
}

// The member's and the service key's reads of a path taken in turns, the first of each pair
// alternating, so that the machine's load changes alike for both: run one after the other, a load
// that came or went between them moved the ratio by more than the rules cost. The iteration's time
// is the member's read; the counters give both medians and their ratio.
void readPath(benchmark::State &state, const QString &path) {
    BackendHttp member = memberClient();
    BackendHttp service = serviceClient();
    const auto first = member.send("GET", path);
    if (first.status != 200 || service.send("GET", path).status != 200) {
        state.SkipWithError("read failed");
        return;
    }
    const auto rows = first.json().size();
    std::vector<double> memberMs, serviceMs;
    bool memberFirst = true;
    for (auto _ : state) {
        double m = 0, s = 0;
        const bool ok = memberFirst ? readOnce(member, path, m) && readOnce(service, path, s)
                                    : readOnce(service, path, s) && readOnce(member, path, m);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
        memberFirst = !memberFirst;
        memberMs.push_back(m);
        serviceMs.push_back(s);
        state.SetIterationTime(m / 1e3);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["member_ms"] = median(memberMs);
    state.counters["service_ms"] = median(serviceMs);
    state.counters["ratio"] = median(serviceMs) > 0 ? median(memberMs) / median(serviceMs) : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

void registerTables() {
    // A member reads a recording's entries: the rules decide once per read, not once per entry,
    // so the ratio stays flat from a short recording to a whole season's.
    benchmark::RegisterBenchmark("BM_RadioEntriesMemberAgainstService",
                                 [](benchmark::State &s) {
                                     // Seeded before the clients exist: memberClient seeds the club.
                                     memberClient();
                                     readPath(s, seedRecording(static_cast<int>(s.range(0))));
                                 })
        ->Arg(100)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(0.1)
        ->MinTime(0.3)
        ->UseManualTime();
    for (const auto &table : mirroredTables) {
        const std::string name = std::string("BM_MemberAgainstService/") + table.table;
        benchmark::RegisterBenchmark(name.c_str(), [&table](benchmark::State &s) { readPath(s, pathOf(table)); })
            ->Unit(benchmark::kMillisecond)
            // The first reads pay for setting up (the client's network, each gateway
            // connection's prepared read of the table): no figure holds them once warmed up.
            ->MinWarmUpTime(0.1)
            ->MinTime(0.3)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    registerTables();
    quorvel::bench::runSelectedBenchmarks(argc, argv);
    BackendHarness::shutdown();
    return 0;
}
