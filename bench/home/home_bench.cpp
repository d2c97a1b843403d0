// The home dashboard's first paint from the local copy: an organisation with 300 games in 20
// seasons (the current season's games still to come, one of them under way, the older seasons
// finished) in a database file in a temporary folder, the device offline; and ten times that,
// once as 200 seasons of 15 and once as 20 seasons of 150. One iteration builds and shows the home
// screen, waits until the organisation and the games came from the local copy and draws the page at
// 1280x720 into an image, the model and view work without any window-system flush. The baseline
// is the bare read of the same games from the local copy, timed in the same iteration; the
// counters give both medians and their ratio. A fairer floor for a shown screen follows in the
// same iteration: the same read shown as a line per game on a bare page (page_median_ms,
// ratio_to_page).
#include "platform/local_zone_lookup.h"
#include "platform/memory_allocator.h"
#include "screens/home/dashboard_games_list.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/home_screen.h"
#include "services/accounts/account_session.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "support/bare_page.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_screens.h"
#include "support/fake_clock.h"
#include "support/local_outbox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace quorvel;

namespace {

using bench::await;

// The games and the organisation are keyed by this uuid, while the screen is opened with the short
// number "4711"; fill() stores both on the one organisation, so the two must stay in step.
const QString kOrg = QStringLiteral("00000000-0000-0000-0000-0000000000aa");
const QString kViewer = QStringLiteral("viewer-1");

// The home's reads straight from the local database; the backend is never reachable.
class LocalOnlyHomeData final : public HomeDataSource {
public:
    explicit LocalOnlyHomeData(LocalDatabaseService &db) : _db(db) {}
    // The app's own offline mode stays off below, so the screen sees a lost connection and not a
    // chosen mode.
    bool isOnline() const override { return false; }
    bool appOfflineMode() const override { return false; }
    AppLifecycleState lifecycleState() const override { return AppLifecycleState::resumed; }
    // Same id as the "auth_user_id" preference HomeWorld writes, so the session and the stored
    // account name one user.
    std::optional<QString> sessionUserId() const override { return kViewer; }
    // The number and the listener are ignored: the caller gets one answer, from the coroutine's
    // result, and no later refresh. Without a uuid the lookup falls back to kOrg, the one
    // organisation fill() stores.
    QCoro::Task<std::optional<Organization>> organizationLocalFirst(QString, std::optional<QString> uuid,
                                                                    std::function<void(Organization)>) override {
        co_return co_await _db.organizations().getOrganizationByUuid(uuid.value_or(kOrg));
    }
    // Runs the same query as the two baselines in the benchmark, which is what makes their ratios
    // meaningful. Changing the query here means changing it there too.
    QCoro::Task<std::vector<Game>> organizationGamesLocalFirst(QString uuid, GamesListener) override {
        co_return co_await _db.games().getGamesByOrganization(uuid);
    }
    QCoro::Task<std::vector<Game>> allLocalGames() override { co_return co_await _db.games().getAllGames(); }
    // A null subscription means nothing is being watched. The listener is dropped, so games reach
    // the screen through the reads above and never through a later push.
    std::unique_ptr<Subscription> watchOrganizationGames(QString, GamesListener, ErrorListener) override {
        return nullptr;
    }
    std::unique_ptr<Subscription> watchAllGames(GamesListener, ErrorListener) override { return nullptr; }
    QCoro::Task<std::vector<Game>> fetchOrganizationGames(QString) override { co_return {}; }
    QCoro::Task<std::vector<Game>> fetchJoinedGames(QString) override { co_return {}; }
    std::unique_ptr<Subscription> streamOrganizationGames(QString, GamesListener, ErrorListener) override {
        return nullptr;
    }
    // Writes are dropped, here and in upsertGames, so through this class no iteration changes the
    // rows that the next one reads.
    QCoro::Task<void> replaceGamesForOrganization(QString, std::vector<Game>) override { co_return; }
    QCoro::Task<void> upsertGames(std::vector<Game>) override { co_return; }
    QCoro::Task<std::vector<Json>> pendingOperations() override { co_return {}; }
    QCoro::Task<MemberRoleGameScope> fetchMemberGameScope(QString) override { co_return MemberRoleGameScope{}; }
    // Answers at once and for whichever member is asked, with no database read, so the scope adds
    // no query to the measured time.
    std::optional<MemberRoleGameScope> cachedMemberGameScope(QString, QString memberId, QString) override {
        return MemberRoleGameScope::legacyAll(memberId, QStringLiteral("role-1"));
    }
    void saveMemberGameScope(QString, QString, MemberRoleGameScope) override {}
    QCoro::Task<QSet<QString>> pendingGameCreationIds(QString, QString) override { co_return {}; }
    QCoro::Task<void> purgeRevokedGames(QSet<QString>, QString, QString) override { co_return; }
    QCoro::Task<void> purgeRevokedGameMedia(QString, QSet<QString>) override { co_return; }
    QCoro::Task<std::vector<GameTodo>> gameTodosLocalFirst(QString gameId) override {
        co_return co_await _db.tasks().getGameTodos(gameId);
    }
    QCoro::Task<QStringList> dismissedGameIds(QString, QString) override { co_return {}; }
    QCoro::Task<void> syncOrganizationLogo(Organization) override { co_return; }
    bool hasReliableConnectivity() const override { return false; }
    QCoro::Task<QStringList> cachedPermissions(QString, std::optional<QString>) override { co_return {}; }
    QCoro::Task<QStringList> fetchPermissions(QString) override { co_return {}; }
    QCoro::Task<QStringList> reloadPermissions(QString) override { co_return {}; }
    QCoro::Task<std::optional<QMap<QString, bool>>> guestPermissions(QString, QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<Game>> gameLocalFirst(QString) override { co_return std::nullopt; }
    QCoro::Task<LegalConsentTimes> organizationLegalConsents(QString, QString) override {
        co_return LegalConsentTimes::allNone();
    }
    QCoro::Task<LegalConsentTimes> memberLegalConsents(QString, QString) override {
        co_return LegalConsentTimes::allNone();
    }
    QCoro::Task<void> registerDeviceSession(QString, QString) override { co_return; }
    QCoro::Task<std::vector<Member>> membersLocalFirst(QString) override { co_return {}; }
    QCoro::Task<std::optional<Member>> localMember(QString) override { co_return std::nullopt; }
    QCoro::Task<int> unitCount(QString) override { co_return 0; }
    QCoro::Task<int> competitionCount(QString) override { co_return 0; }

private:
    // Borrowed from HomeWorld, which has to outlive every screen holding this source.
    LocalDatabaseService &_db;
};

// Satisfies the screen's need for a navigator without opening anything: calls that would return a
// widget return null, and signOut completes at once. The benchmark sends no input to the screen.
class NoNavigation final : public HomeNavigation {
public:
    QWidget *openGameDay(QWidget *, const Game &) override { return nullptr; }
    void openSwitchAccount(QWidget *) override {}
    void openOwnAccount(QWidget *) override {}
    QWidget *openGameManagement(QWidget *, const Game &) override { return nullptr; }
    QWidget *openGameFinish(QWidget *, const Game &, std::function<void(bool)>) override { return nullptr; }
    QWidget *openRestrictedSettings(QWidget *) override { return nullptr; }
    QCoro::Task<void> signOut(QWidget *) override { co_return; }
    void openShortcut(QWidget *, DashboardShortcut, const QString &, const QString &) override {}
    void openPositionQrScanner(QWidget *) override {}
    void openSetupSettings(QWidget *) override {}
    void openTutorials(QWidget *) override {}
};

// Everything that outlives a single iteration. Members are destroyed in reverse order, so the
// database goes before the preferences, the clock and the folder it was opened with; keep dir
// first and db after prefs and clock.
struct HomeWorld {
    QTemporaryDir dir;
    // A fixed time, so that the screen shows the same content whenever the benchmark runs. It
    // falls on the day of the current season's first game.
    test::FakeClock clock{Timestamp::parse(u"2026-10-03T12:00:00Z")};
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AccountSession> account;
    std::unique_ptr<LocalDatabaseService> db;
    NoNavigation navigation;

    const int seasons;
    const int gamesPerSeason;

    // The body runs after the two counts are initialised, which fill() relies on, and fill() comes
    // last because it writes through the open database.
    HomeWorld(int seasons, int gamesPerSeason) : seasons(seasons), gamesPerSeason(gamesPerSeason) {
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        account = std::make_unique<AccountSession>(*prefs);
        prefs->setString(QStringLiteral("auth_user_id"), kViewer);
        // "m1" has to match the memberId given to the screen and the suffix of the
        // "member_name_m1" key below.
        prefs->setString(QStringLiteral("member_id"), QStringLiteral("m1"));
        prefs->setString(QStringLiteral("organization_uuid"), kOrg);
        prefs->setString(QStringLiteral("member_name_m1"), QStringLiteral("Dana Lead"));
        prefs->setString(QStringLiteral("member_number"), QStringLiteral("4711-1"));
        db = test::openLocalDatabase(*prefs, dir.path(), clock);
        fill();
    }

    void fill() {
        Organization organization;
        organization.id = kOrg;
        organization.organizationId = QStringLiteral("4711");
        organization.name = QStringLiteral("FC Demo Quorvel");
        organization.abbreviation = QStringLiteral("FCD");
        await(db->organizations().upsertOrganization(organization));
        std::vector<Game> games;
        // Worked through for 20 seasons: season 0 adds 0 years and starts on 2007-08-04, season 19
        // adds 19 and gives 2026-08-04. The current season's 60 extra days then put its game 0 on
        // 2026-10-03, the clock's day, and game 1 on 2026-10-17. The last season adds 19 years
        // whatever the season count, so the clock fits every size.
        const QDate firstDay(2007, 8, 4);
        for (int season = 0; season < seasons; ++season) {
            const bool current = season == seasons - 1;
            for (int i = 0; i < gamesPerSeason; ++i) {
                Game game;
                // Two digits is a minimum width, not a limit: season 199, game 14 becomes
                // "game-199-14". The dashes keep the ids distinct, which an upsert needs if no
                // game is to replace another.
                game.id =
                    QStringLiteral("game-%1-%2").arg(season, 2, 10, QLatin1Char('0')).arg(i, 2, 10, QLatin1Char('0'));
                game.organizationId = kOrg;
                game.seasonId = QStringLiteral("season-%1").arg(season);
                // The current season is this year's; the older ones go back a year each.
                const QDate day = firstDay.addYears(season - seasons + 20).addDays(current ? 60 + 14 * i : 14 * i);
                game.gameDate = Timestamp::parse(day.toString(Qt::ISODate));
                game.gameTime = QStringLiteral("15:30:00");
                // Home and away alternate: game 0 is at home to "SV Gegner 0", game 1 is away at
                // "SV Gegner 1".
                game.homeTeam = i % 2 ? QStringLiteral("SV Gegner %1").arg(i) : QStringLiteral("FC Demo Quorvel");
                game.guestTeam = i % 2 ? QStringLiteral("FC Demo Quorvel") : QStringLiteral("SV Gegner %1").arg(i);
                game.location = QStringLiteral("Demo-Arena");
                // With 20 seasons of 15 this gives 285 finished games, one under way and 14
                // scheduled; with a single season none is finished.
                game.status = !current ? QStringLiteral("gameday_finish")
                                       : (i == 0 ? QStringLiteral("second_half") : QStringLiteral("scheduled"));
                game.createdAt = Timestamp::parse(u"2026-01-01T00:00:00Z");
                games.push_back(game);
            }
        }
        // All games go in with one call, up to 3,000 of them, before any timing starts.
        await(db->games().upsertGames(games));
    }
};

// Runs the event loop in short turns on the calling thread, because the screen's loading can only
// progress while events are handled. There is no time limit: it returns only when done() holds, so
// the condition must be one that the screen is certain to reach.
void waitUntil(const std::function<bool()> &done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

// The world is built once per size, outside the timed loop. Each iteration takes three
// measurements one after another, so the time the library itself prints covers all three together;
// the counters are what separates them.
void BM_HomeFirstPaintFromTheLocalCopy(benchmark::State &state) {
    HomeWorld world(int(state.range(0)), int(state.range(1)));
    // Only the current season is waited for: 15 games out of 300 for the arguments {20, 15}.
    const int cards = world.gamesPerSeason;
    std::vector<double> millis;
    std::vector<double> bare;
    std::vector<double> page;
    // Shared by the home screen and the bare page, so both draw into the same size and format and
    // neither is charged for allocating it.
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Built inside the timed part, so each iteration starts from a new data source and a new
        // screen; only the database, preferences, account, clock and navigator carry over.
        HomeContext context{std::make_unique<LocalOnlyHomeData>(*world.db), *world.prefs, *world.account, world.clock,
                            world.navigation};
        HomeScreenArguments arguments;
        arguments.organizationId = QStringLiteral("4711");
        arguments.memberId = QStringLiteral("m1");
        auto screen = std::make_unique<HomeScreen>(std::move(context), std::move(arguments));
        screen->resize(1280, 720);
        screen->show();
        HomeScreen *home = screen.get();
        // Loading being over is not enough, since the cards and list rows may not be filled yet.
        // The two counts must add up to the season's games, for example one card and 14 rows for
        // 15. The raw pointer is good here because screen lives until the reset below.
        waitUntil([home, cards] {
            return home->state().organization() && !home->state().isLoadingGames() &&
                   home->dashboard().gameCards().size() + home->dashboard().upcomingList()->model()->rowCount() ==
                       cards;
        });
        screen->render(&image);
        // Taken before the screen is destroyed, so teardown is not part of the figure. Nanoseconds
        // become milliseconds: 16,700,000 gives 16.7.
        millis.push_back(timer.nsecsElapsed() / 1e6);
        screen.reset();
        // Handles events left over from the closed screen now, so that they do not run inside the
        // baseline's await and count against it.
        QCoreApplication::processEvents();
        // The floor: the same games read from the same file, nothing else.
        timer.restart();
        const std::vector<Game> games = await(world.db->games().getGamesByOrganization(kOrg));
        // Keeps the compiler from treating the result as unused.
        benchmark::DoNotOptimize(games.size());
        bare.push_back(timer.nsecsElapsed() / 1e6);
        // The fairer floor of a shown screen: the same read and a bare page showing a line per game.
        timer.restart();
        const std::vector<Game> listed = await(world.db->games().getGamesByOrganization(kOrg));
        // One line for every game of the organisation, so 300 lines for {20, 15}, where the home
        // is only waited on for its 15 current games.
        QStringList lines;
        lines.reserve(qsizetype(listed.size()));
        for (const Game &game : listed) {
            lines << game.homeTeam + QStringLiteral(" – ") + game.guestTeam;
        }
        bench::showBarePage(QStringLiteral("FC Demo Quorvel"), lines, image);
        page.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportAgainstBare(state, "ms", millis, bare);
    state.counters["p90_ms"] = bench::ninetiethPercentile(millis);
    state.counters["page_median_ms"] = bench::median(page);
    // A home median of 30 ms against a page median of 10 ms gives 3. The lower bound keeps the
    // division defined if the page median is zero.
    state.counters["ratio_to_page"] = bench::median(millis) / std::max(1e-9, bench::median(page));
}
// Seasons and games per season: one season of 20 games and of ten times that; 300 games, then 3,000
// as more seasons and as fuller ones.
BENCHMARK(BM_HomeFirstPaintFromTheLocalCopy)
    ->Args({1, 20})
    ->Args({1, 200})
    ->Args({20, 15})
    ->Args({200, 15})
    ->Args({20, 150})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    quorvel::readLocalZoneOnce();
    // Must be set before the QApplication exists, as Qt picks its platform plugin when that is
    // constructed. It replaces any value from the environment, so the benchmark needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return quorvel::bench::runScreenBenchmarks(argc, argv);
}
