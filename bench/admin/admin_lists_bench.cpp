// The console's lists as the system administrator opens them, through the Qt client, the gateway
// and PostgreSQL: 300 clubs and 30,000 games. Each iteration reads the console's way (the rows, the
// records the screen builds, its filter and order) and then the bare REST read of the same rows;
// the counters give both times and their ratio, so that the machine's drift affects both alike.
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/admin/bench_admin

#include "backend_harness.h"
#include "domain_seed.h"
#include "support/bench_await.h"
#include "support/bench_main.h"

#include "models/organization.h"
#include "screens/admin/admin_games_tab.h"
#include "screens/admin/admin_organizations_tab.h"
#include "services/admin/supabase_admin_ops_service.h"

#include <supabase/client.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr int kAdminBenchClubs = 300;
constexpr int kAdminBenchGames = 30000;

struct AdminBenchSetup {
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseAdminRowSource> rows;
    std::unique_ptr<SupabaseAdminOpsService> ops;
};

AdminBenchSetup &adminBench() {
    static AdminBenchSetup setup = [] {
        BackendHarness &b = BackendHarness::instance();
        DomainSeed seed(b);
        seed.reset();
        const std::string system = "00000000-0000-0000-0000-000000000000";
        b.sql("INSERT INTO public.organizations (id, organization_id, name, abbreviation, responsible_person) "
              "VALUES ($1, 'system-admin', 'System', 'SYS', 'Betrieb')",
              {system});
        const SeededMember admin = seed.member(system, "0-0", {}, "System", "Administrator");
        b.sql("INSERT INTO quorvel.system_administrators (user_id) VALUES ($1)", {admin.userId});
        b.sql("INSERT INTO public.organizations (organization_id, name, abbreviation, responsible_person, email) "
              "SELECT 'bench-' || n, 'Club ' || lpad(n::text, 3, '0'), 'C' || n, 'Lead', 'club' || n || '@example.org' "
              "FROM generate_series(1, $1::int) n",
              {std::to_string(kAdminBenchClubs)});
        b.sql("INSERT INTO public.game_seasons (organization_id, season) "
              "SELECT id, '2026/27' FROM public.organizations WHERE organization_id LIKE 'bench-%'");
        b.sql(
            "INSERT INTO public.games (organization_id, season_id, home_team, guest_team, game_date, location, status) "
            "SELECT s.organization_id, s.id, 'Home ' || g, 'Guest ' || g, current_date - (g % 400), 'Arena', "
            "'scheduled' FROM public.game_seasons s, generate_series(1, $1::int) g",
            {std::to_string(kAdminBenchGames / kAdminBenchClubs)});
        b.sql("ANALYZE");
        AdminBenchSetup s;
        supabase::ClientOptions o;
        o.url = QUrl(b.url());
        o.anonKey = QString::fromLatin1(b.anonKey());
        o.autoRefreshToken = false;
        s.client = std::make_unique<supabase::SupabaseClient>(o);
        bench::await(s.client->auth().signInWithPassword(
            {QString::fromStdString(admin.email), {}, QString::fromStdString(admin.password)}));
        supabase::SupabaseClient *client = s.client.get();
        s.rows = std::make_unique<SupabaseAdminRowSource>([client] { return client->rest(); });
        s.ops = std::make_unique<SupabaseAdminOpsService>(*s.rows);
        return s;
    }();
    return setup;
}

double adminBenchMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Runs console and bare reads in turn and reports both means and console / bare.
template <typename Console, typename Bare>
void adminBenchPaired(benchmark::State &state, Console &&console, Bare &&bare) {
    double consoleMs = 0;
    double bareMs = 0;
    double worstMs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!console()) {
            state.SkipWithError("console read failed");
            break;
        }
        const double one = adminBenchMs(t0);
        consoleMs += one;
        worstMs = std::max(worstMs, one);
        t0 = std::chrono::steady_clock::now();
        if (!bare()) {
            state.SkipWithError("bare read failed");
            break;
        }
        bareMs += adminBenchMs(t0);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["console_ms"] = consoleMs / n;
    state.counters["console_worst_ms"] = worstMs;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["ratio"] = bareMs > 0 ? consoleMs / bareMs : 0;
}

bool adminBenchBare(const QString &table, const QString &columns, int limit) {
    supabase::PostgrestQuery query = adminBench().client->rest().from(table).select(columns);
    if (limit > 0) {
        query.limit(limit);
    }
    const supabase::PostgrestResponse response = bench::await(query.execute());
    return response.data.is_array() && !response.data.empty();
}

void BM_AdminOrganizationsList(benchmark::State &state) {
    AdminBenchSetup &s = adminBench();
    adminBenchPaired(
        state,
        [&] {
            const std::vector<Json> rows = bench::await(s.ops->getAllOrganizationsRawExcludingSystem());
            std::vector<Organization> organizations;
            organizations.reserve(rows.size());
            for (const Json &row : rows) {
                organizations.push_back(Organization::fromJson(row));
            }
            const auto shown = admin::adminFilteredOrganizations(organizations, QString());
            benchmark::DoNotOptimize(shown.data());
            return shown.size() == static_cast<std::size_t>(kAdminBenchClubs);
        },
        [&] {
            return adminBenchBare(QStringLiteral("organizations"), SupabaseAdminOpsService::organizationColumns, 0);
        });
}

void BM_AdminGamesList(benchmark::State &state) {
    AdminBenchSetup &s = adminBench();
    adminBenchPaired(
        state,
        [&] {
            const std::vector<Json> clubs = bench::await(s.ops->getOrganizationChoices());
            const std::vector<Json> games = bench::await(s.ops->getAdminGamesOverview());
            const auto shown = admin::adminFilteredGames(games, std::nullopt, QString());
            benchmark::DoNotOptimize(shown.data());
            return clubs.size() == static_cast<std::size_t>(kAdminBenchClubs) &&
                   shown.size() == static_cast<std::size_t>(SupabaseAdminOpsService::gamesOverviewLimit);
        },
        [&] {
            return adminBenchBare(QStringLiteral("games"), SupabaseAdminOpsService::gamesOverviewColumns,
                                  SupabaseAdminOpsService::gamesOverviewLimit);
        });
}

void BM_AdminGlobalStatistics(benchmark::State &state) {
    AdminBenchSetup &s = adminBench();
    adminBenchPaired(
        state,
        [&] {
            const nlohmann::ordered_json summary = bench::await(s.ops->getAdminGlobalStatisticsSummary());
            return summary.value("games", 0) == kAdminBenchGames;
        },
        [&] { return adminBenchBare(QStringLiteral("games"), QStringLiteral("id"), 0); });
}

BENCHMARK(BM_AdminOrganizationsList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminGamesList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminGlobalStatistics)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    return quorvel::bench::runBenchmarkProgram<QCoreApplication>(argc, argv, BackendHarness::shutdown);
}
