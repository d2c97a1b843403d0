// Round trips through QNetworkAccessManager, the gateway and PostgreSQL: a one-row select and a
// one-row insert, on a database of its own copied from the test template.
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/backend_roundtrip/bench_backend_roundtrip

#include "backend_harness.h"
#include "support/bench_main.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace quorvel::test;

namespace {

// The service key serves as both the client's key and the bearer token, so the requests run with
// the service role's rights.
BackendHttp serviceClient() {
    auto &b = BackendHarness::instance();
    BackendHttp c(b.url(), b.serviceKey());
    c.setBearer(b.serviceKey());
    return c;
}

void BM_SelectOneRow(benchmark::State &state) {
    auto &b = BackendHarness::instance();
    // The library may run this function more than once, so the insert must tolerate the row it
    // left before. On a conflict it would return no id, hence the separate select.
    b.sql("INSERT INTO public.teams (name, city) VALUES ('Bench', 'Leeds') ON CONFLICT (name) DO NOTHING");
    const QString id = QString::fromStdString(*b.sql("SELECT id FROM public.teams WHERE name = 'Bench'")[0][0]);
    auto c = serviceClient();
    const QString path = "/rest/v1/teams?select=id,name,city&id=eq." + id;
    for (auto _ : state) {
        // This media type asks PostgREST for a bare object and makes it refuse any result but
        // exactly one row, so status 200 also proves the row was found.
        auto r = c.send("GET", path, {}, {{"Accept", "application/vnd.pgrst.object+json"}});
        if (r.status != 200)
            state.SkipWithError("select failed");
        benchmark::DoNotOptimize(r.body);
    }
}
BENCHMARK(BM_SelectOneRow)->Unit(benchmark::kMillisecond);

void BM_InsertOneRow(benchmark::State &state) {
    auto c = serviceClient();
    // Each run counts from 1 again, so names and numbers repeat between runs.
    long long n = 0;
    for (auto _ : state) {
        ++n;
        // For n = 7 this gives {"name":"p7","number":7}.
        const QByteArray body =
            "{\"name\":\"p" + QByteArray::number(n) + "\",\"number\":" + QByteArray::number(n) + "}";
        auto r = c.send("POST", "/rest/v1/players", body);
        if (r.status != 201)
            state.SkipWithError("insert failed");
    }
}
BENCHMARK(BM_InsertOneRow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // QNetworkAccessManager needs an application object, but no GUI.
    return quorvel::bench::runBenchmarkProgram<QCoreApplication>(argc, argv, BackendHarness::shutdown);
}
