// The console's lists as the system administrator opens them, through the Qt client, the gateway
// and PostgreSQL, with 1,000 and 10,000 clubs of ten games each. Each iteration does what the user
// waits for (the tab built, its rows read and shown, laid out and painted at 1280x720 under the
// application's style sheet) and then the screen's own queries read bare (the same table, columns,
// filters, order and limit through the same REST row source, no records, no screen); the counters
// give both times and their ratio, so that the machine's drift affects both alike.
//
//   bash scripts/backend test-cluster-start --state build/bench/backend-test-cluster
//   QUORVEL_TEST_BACKEND_STATE=build/bench/backend-test-cluster
//   build/bench/bench/admin/bench_admin

#include "backend_harness.h"
#include "domain_seed.h"
#include "support/bare_page.h"
#include "support/bench_await.h"
#include "support/bench_main.h"

#include "models/organization.h"
#include "screens/admin/admin_games_tab.h"
#include "screens/admin/admin_organizations_tab.h"
#include "screens/admin/ui/admin_kit.h"
#include "services/accounts/account_session.h"
#include "services/admin/supabase_admin_ops_service.h"
#include "theme/app_theme.h"

#include <supabase/client.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <type_traits>

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr int kAdminBenchGamesPerClub = 10;

// What the console's tabs reach of the application: the cross-club reads, nothing else.
class AdminBenchConsole final : public admin::AdminConsoleEnvironment {
public:
    explicit AdminBenchConsole(SupabaseAdminOpsService &ops)
        : _prefs(_dir.path() + QStringLiteral("/prefs.json")), _ops(ops) {}

    PreferencesStore &preferences() override { return _prefs; }
    AccountSession &account() override { return _account; }
    Clock &clock() override { return Clock::system(); }
    QCoro::Task<void> ensureStartupSessionRestored() override { co_return; }
    std::optional<QString> currentUserId() const override { return std::nullopt; }
    std::optional<QString> currentUserEmail() const override { return std::nullopt; }
    QCoro::Task<std::optional<Member>> memberByAuthId(QString) override { co_return std::nullopt; }
    QCoro::Task<Organization> organization(QString) override { co_return Organization{}; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<void> verifyCurrentPassword(QString) override { co_return; }
    QCoro::Task<void> setNewPassword(QString) override { co_return; }
    std::shared_ptr<admin::AdminSystemBackend> systemBackend() override { return nullptr; }
    QCoro::Task<void> logPageView(QString) override { co_return; }
    QCoro::Task<void> resolveEnvironment() override { co_return; }
    QString appVersion() const override { return QStringLiteral("bench"); }
    SupabaseAdminOpsService &adminOps() override { return _ops; }
    QWidget *startScreen() override { return new QWidget; }
    QWidget *membersHome(QString, QString) override { return new QWidget; }
    QWidget *signInScreen() override { return new QWidget; }
    QWidget *switchAccountScreen() override { return new QWidget; }
    QWidget *betaCodesScreen() override { return new QWidget; }

private:
    QTemporaryDir _dir;
    PreferencesStore _prefs;
    AccountSession _account{_prefs};
    SupabaseAdminOpsService &_ops;
};

struct AdminBenchSetup {
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseAdminRowSource> rows;
    std::unique_ptr<SupabaseAdminOpsService> ops;
    std::shared_ptr<AdminBenchConsole> console;
    int clubs = 0;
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
        s.console = std::make_shared<AdminBenchConsole>(*s.ops);
        return s;
    }();
    return setup;
}

// Adds clubs (each with a season and ten games) up to clubs; the sizes run from small to large.
AdminBenchSetup &adminBenchWith(int clubs) {
    AdminBenchSetup &s = adminBench();
    if (s.clubs < clubs) {
        BackendHarness &b = BackendHarness::instance();
        const std::vector<std::optional<std::string>> range{std::to_string(s.clubs + 1), std::to_string(clubs)};
        b.sql(
            "INSERT INTO public.organizations (organization_id, name, abbreviation, responsible_person, email, "
            "primary_color, secondary_color) "
            "SELECT 'bench-' || n, 'Club ' || lpad(n::text, 5, '0'), 'C' || n, 'Lead', 'club' || n || '@example.org', "
            "'#' || lpad(to_hex(((n::bigint * 2654435) % 16777216)::int), 6, '0'), '#ffffff' "
            "FROM generate_series($1::int, $2::int) n",
            range);
        b.sql("INSERT INTO public.game_seasons (organization_id, season) "
              "SELECT o.id, '2026/27' FROM public.organizations o WHERE o.organization_id LIKE 'bench-%' "
              "AND NOT EXISTS (SELECT 1 FROM public.game_seasons s WHERE s.organization_id = o.id)");
        b.sql("INSERT INTO public.games (organization_id, season_id, home_team, guest_team, game_date, location, "
              "status) "
              "SELECT s.organization_id, s.id, 'Home ' || g, 'Guest ' || g, current_date - (g % 400), 'Arena', "
              "'scheduled' FROM public.game_seasons s, generate_series(1, $1::int) g "
              "WHERE NOT EXISTS (SELECT 1 FROM public.games x WHERE x.season_id = s.id)",
              {std::to_string(kAdminBenchGamesPerClub)});
        b.sql("ANALYZE");
        s.clubs = clubs;
    }
    return s;
}

double adminBenchMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Runs console and bare steps in turn and reports both means, the console's worst and console / bare;
// with a second baseline (serial), that one's mean and the console's ratio to it as well; with a
// third (page), likewise.
template <typename Console, typename Bare, typename Serial = std::nullptr_t, typename Page = std::nullptr_t>
void adminBenchPaired(benchmark::State &state, Console &&console, Bare &&bare, Serial &&serial = nullptr,
                      Page &&page = nullptr) {
    double consoleMs = 0;
    double bareMs = 0;
    double serialMs = 0;
    double pageMs = 0;
    double worstMs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!console()) {
            state.SkipWithError("console step failed");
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
        if constexpr (!std::is_null_pointer_v<std::decay_t<Serial>>) {
            t0 = std::chrono::steady_clock::now();
            if (!serial()) {
                state.SkipWithError("serial bare read failed");
                break;
            }
            serialMs += adminBenchMs(t0);
        }
        if constexpr (!std::is_null_pointer_v<std::decay_t<Page>>) {
            t0 = std::chrono::steady_clock::now();
            if (!page()) {
                state.SkipWithError("bare page failed");
                break;
            }
            pageMs += adminBenchMs(t0);
        }
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["console_ms"] = consoleMs / n;
    state.counters["console_worst_ms"] = worstMs;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["ratio"] = bareMs > 0 ? consoleMs / bareMs : 0;
    if constexpr (!std::is_null_pointer_v<std::decay_t<Serial>>) {
        state.counters["bare_serial_ms"] = serialMs / n;
        state.counters["ratio_to_serial"] = serialMs > 0 ? consoleMs / serialMs : 0;
    }
    if constexpr (!std::is_null_pointer_v<std::decay_t<Page>>) {
        state.counters["page_ms"] = pageMs / n;
        state.counters["ratio_to_page"] = pageMs > 0 ? consoleMs / pageMs : 0;
    }
}

// The screen's own query (table, columns, filters, order and limit) read bare: the rows as the
// REST client hands them over, no records, no screen.
bool adminBenchBare(AdminRowQuery query) {
    const std::vector<Json> rows = bench::await(adminBench().rows->select(std::move(query)));
    return !rows.empty();
}

// The screen's queries sent at once, as a screen that reads them together does, and each awaited;
// with shown, the last query's rows are shown as one line each on a bare page.
bool adminBenchBareTogether(std::vector<AdminRowQuery> queries, bool shown = false) {
    std::vector<QCoro::Task<std::vector<Json>>> reads;
    for (AdminRowQuery &query : queries) {
        reads.push_back(adminBench().rows->select(std::move(query)));
    }
    bool all = true;
    std::vector<Json> last;
    for (QCoro::Task<std::vector<Json>> &read : reads) {
        last = bench::await(std::move(read));
        all = !last.empty() && all;
    }
    if (shown) {
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(last.size()));
        for (const Json &row : last) {
            lines << QString::fromStdString(row.value("home_team", std::string())) + QStringLiteral(" – ") +
                         QString::fromStdString(row.value("guest_team", std::string()));
        }
        QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
        bench::showBarePage(admin::AdminText::t("adminTabGames"), lines, image);
    }
    return all;
}

AdminRowQuery adminBenchClubsQuery(const QString &columns) {
    AdminRowQuery query;
    query.table = QStringLiteral("organizations");
    query.columns = columns;
    query.notEquals = SupabaseAdminOpsService::withoutSystemOrganizations();
    query.order = {{QStringLiteral("name"), false}};
    return query;
}

AdminRowQuery adminBenchGamesQuery() {
    AdminRowQuery query;
    query.table = QStringLiteral("games");
    query.columns = SupabaseAdminOpsService::gamesOverviewColumns;
    query.order = {{QStringLiteral("game_date"), false}, {QStringLiteral("created_at"), false}};
    query.limit = SupabaseAdminOpsService::gamesOverviewLimit;
    return query;
}

// Turns the loop until the screen has read and shown its rows, then lays it out and paints it.
template <typename Screen> void adminBenchShown(Screen &screen) {
    while (screen.loading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(screen.grab());
}

template <typename Screen> std::unique_ptr<Screen> adminBenchOpen(AdminBenchSetup &s) {
    auto screen = std::make_unique<Screen>(s.console);
    screen->resize(1280, 720);
    screen->show();
    adminBenchShown(*screen);
    return screen;
}

void adminBenchClose(std::unique_ptr<QWidget> screen) {
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The organisations tab opened: built, every club read and shown, laid out and painted.
void BM_AdminOrganizationsTabOpens(benchmark::State &state) {
    AdminBenchSetup &s = adminBenchWith(static_cast<int>(state.range(0)));
    adminBenchPaired(
        state,
        [&] {
            auto screen = adminBenchOpen<admin::AdminOrganizationsScreen>(s);
            const bool all = screen->organizations().size() == static_cast<std::size_t>(s.clubs);
            adminBenchClose(std::move(screen));
            return all;
        },
        [&] { return adminBenchBare(adminBenchClubsQuery(SupabaseAdminOpsService::organizationColumns)); });
}

// One keystroke in the open tab's search (the list narrowed, laid out and painted), then one that
// widens it again, against the same bare read.
void BM_AdminOrganizationsSearchKeystroke(benchmark::State &state) {
    AdminBenchSetup &s = adminBenchWith(static_cast<int>(state.range(0)));
    auto screen = adminBenchOpen<admin::AdminOrganizationsScreen>(s);
    QLineEdit *search = screen->searchField();
    int step = 0;
    adminBenchPaired(
        state,
        [&] {
            // "1", then back to empty: every second keystroke shows the whole list again.
            search->setText(step++ % 2 == 0 ? QStringLiteral("1") : QString());
            adminBenchShown(*screen);
            return !screen->organizations().empty();
        },
        [&] { return adminBenchBare(adminBenchClubsQuery(SupabaseAdminOpsService::organizationColumns)); });
    adminBenchClose(std::move(screen));
}

// The games tab opened: the club picker and the newest games read, shown, laid out and painted;
// the bare baseline reads the same two lists sent at once, as the tab sends them (bare_ms), and
// one after the other (bare_serial_ms).
void BM_AdminGamesTabOpens(benchmark::State &state) {
    AdminBenchSetup &s = adminBenchWith(static_cast<int>(state.range(0)));
    adminBenchPaired(
        state,
        [&] {
            auto screen = adminBenchOpen<admin::AdminGamesScreen>(s);
            const bool full =
                screen->games().size() == static_cast<std::size_t>(SupabaseAdminOpsService::gamesOverviewLimit);
            adminBenchClose(std::move(screen));
            return full;
        },
        [&] {
            return adminBenchBareTogether(
                {adminBenchClubsQuery(QStringLiteral("id, name, organization_id")), adminBenchGamesQuery()});
        },
        [&] {
            return adminBenchBare(adminBenchClubsQuery(QStringLiteral("id, name, organization_id"))) &&
                   adminBenchBare(adminBenchGamesQuery());
        },
        [&] {
            return adminBenchBareTogether(
                {adminBenchClubsQuery(QStringLiteral("id, name, organization_id")), adminBenchGamesQuery()}, true);
        });
}

void BM_AdminGlobalStatistics(benchmark::State &state) {
    AdminBenchSetup &s = adminBenchWith(static_cast<int>(state.range(0)));
    adminBenchPaired(
        state,
        [&] {
            const nlohmann::ordered_json summary = bench::await(s.ops->getAdminGlobalStatisticsSummary());
            return summary.value("games", 0) == s.clubs * kAdminBenchGamesPerClub;
        },
        [&] {
            AdminRowQuery ids;
            ids.table = QStringLiteral("games");
            ids.columns = QStringLiteral("id");
            return adminBenchBare(std::move(ids));
        });
}

// Every case of the smaller club runs before the seed grows to the larger.
BENCHMARK(BM_AdminOrganizationsTabOpens)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminOrganizationsSearchKeystroke)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminGamesTabOpens)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminGlobalStatistics)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminOrganizationsTabOpens)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminOrganizationsSearchKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdminGamesTabOpens)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    bench::preferOffscreenPlatform();
    QApplication app(argc, argv);
    // The console's looks come from the application's sheet, as the running program installs it.
    theme::AppTheme::lightTheme(app);
    bench::runSelectedBenchmarks(argc, argv);
    BackendHarness::shutdown();
    return 0;
}
