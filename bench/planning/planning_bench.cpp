// The season game list's first page from the local copy: one season of 500 games (half of them
// finished), and ten times that, in a database file in a temporary folder. One iteration builds
// and shows the list, waits until the games came from the local copy and draws the page at 1280x720
// into an image; then, in the same iteration, the baseline: the bare read of the same games from the same
// file, and the same read shown as a line per game on a bare page (page_median_ms, ratio_to_page).
// The counters give the medians and the ratios.
#include "platform/local_zone_lookup.h"
#include "platform/memory_allocator.h"
#include "platform/preferences_store.h"
#include "screens/planning/season_games_screen.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "support/bare_page.h"
#include "support/bench_await.h"
#include "support/bench_figures.h"
#include "support/bench_screens.h"
#include "support/fake_clock.h"
#include "support/local_outbox.h"
#include "support/silent_refresh.h"
#include "utils/errors.h"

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

// Times SeasonGamesScreen from construction to a rendered image over a seeded database, next to
// two cheaper ways of getting the same games. PlanningWorld writes the games before the loop.
// LocalOnlyPlanning passes the screen's seasonGames call on to that database and answers its other
// calls with fixed values or exceptions, while NoNavigation ignores requests to open other pages.
// One timer is restarted for three stretches per iteration, each collected in its own vector, and
// the counters are computed from these after the loop. Seeding and reading must use the same
// kSeason, or the wait for the games never ends.
const QString kOrg = QStringLiteral("00000000-0000-0000-0000-0000000000aa");
const QString kSeason = QStringLiteral("season-1");

// The list's reads straight from the local database; nothing else is asked.
class LocalOnlyPlanning final : public PlanningEnvironment {
public:
    // Keeps only a reference, so the database service must outlive this object; the benchmark
    // declares its world first for that reason.
    explicit LocalOnlyPlanning(LocalDatabaseService &db) : _db(db) {}
    // The callback for later results is left unnamed and never called: the screen gets its games
    // once, through the returned task. The id is taken by value, so it lives in the coroutine's
    // frame while the read is suspended.
    QCoro::Task<std::vector<Game>> seasonGames(QString seasonId, std::function<void(std::vector<Game>)>) override {
        co_return co_await _db.games().getGamesBySeason(seasonId);
    }
    std::optional<QString> resolveMemberId(QString, std::optional<QString> memberId) override { return memberId; }
    QCoro::Task<bool> mayDo(QString, QString) override { co_return true; }
    QCoro::Task<Game> updateGame(Game game, GameUpdateArgs) override { co_return game; }
    QCoro::Task<std::optional<QString>> storedComment(Game) override { co_return std::nullopt; }
    QCoro::Task<void> stopLiveLocationForFinishedGame(QString) override { co_return; }
    void notifyGamedayFinished(Game, std::optional<QString>) override {}
    QCoro::Task<std::optional<Organization>> organization(QString) override { co_return std::nullopt; }
    QCoro::Task<std::vector<RadioPartnerLayout>> layouts(QString) override { co_return {}; }
    QCoro::Task<std::vector<Competition>> competitions(QString,
                                                       std::function<void(std::vector<Competition>)>) override {
        co_return {};
    }
    QCoro::Task<std::vector<Game>> organizationGames(QString) override { co_return {}; }
    std::vector<ClubSuggestion> clubDirectory() override { return {}; }
    // There is no co_return here, so this is a plain function and the exception leaves at the call
    // itself, not when the task is awaited. createTwoLegTie behaves the same way.
    QCoro::Task<Game> createGame(GameCreateArgs) override { throw AppException(QStringLiteral("unused")); }
    QCoro::Task<void> applySavedLayout(Game, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> organizationUuid(QString id) override { co_return id; }
    QCoro::Task<Competition> createCompetition(QString, QString, bool, QString, bool) override { co_return {}; }
    QCoro::Task<void> updateCompetition(Competition) override { co_return; }
    QCoro::Task<void> deleteCompetition(Competition) override { co_return; }
    QCoro::Task<std::vector<GameSeason>> seasons(QString,
                                                 std::function<void(const std::vector<GameSeason> &)>) override {
        co_return {};
    }
    QCoro::Task<GameSeason> createSeason(QString, QString) override { co_return {}; }
    QCoro::Task<void> updateSeason(GameSeason, QString) override { co_return; }
    QCoro::Task<void> deleteSeason(GameSeason) override { co_return; }
    QCoro::Task<void> setCurrentSeason(QString, std::vector<GameSeason>, GameSeason) override { co_return; }
    QCoro::Task<int> localGamesOfCompetition(QString, QString) override { co_return 0; }
    QCoro::Task<int> localGamesOfSeason(QString) override { co_return 0; }
    QCoro::Task<TwoLegGameTieResult> createTwoLegTie(QString, Json, Json, QString, QString) override {
        throw AppException(QStringLiteral("unused"));
    }

private:
    LocalDatabaseService &_db;
};

// The completion callbacks handed to these methods are dropped without being called, so no page
// that "closes" can trigger work in the list while it is measured.
class NoNavigation final : public PlanningNavigation {
public:
    void openGameWorkspace(QWidget *, const Game &, int, std::function<void()>) override {}
    void openProtocolArchive(QWidget *, QString, std::optional<QString>) override {}
    void openSeasons(QWidget *, QString, std::optional<QString>) override {}
    void openGameCreation(QWidget *, QString, QString, std::function<void()>) override {}
    void openGameEditor(QWidget *, GameEditorPrefill) override {}
    void leaveEditor(QWidget *, std::optional<Game>, int) override {}
    void openSeasonGames(QWidget *, QString, GameSeason, std::optional<QString>) override {}
    void openCompetitions(QWidget *, QString, std::function<void()>) override {}
};

// Member order matters: the database is opened with the preferences, the folder and the clock, so
// it is declared last of them and destroyed first. The folder comes first and is removed only
// after its users are gone.
struct PlanningWorld {
    QTemporaryDir dir;
    test::FakeClock clock{Timestamp::parse(u"2026-10-03T12:00:00Z")};
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<LocalDatabaseService> db;

    const int games;

    explicit PlanningWorld(int games) : games(games) {
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        // Set before the database is opened with these preferences, and the same id as in the
        // refresh scope of the benchmark.
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer-1"));
        db = test::openLocalDatabase(*prefs, dir.path(), clock);
        std::vector<Game> season;
        const QDate firstDay(2026, 7, 1);
        for (int i = 0; i < games; ++i) {
            Game game;
            // Padded to five digits, so 7 becomes game-00007 and the ids sort as text in the order
            // of their numbers.
            game.id = QStringLiteral("game-%1").arg(i, 5, 10, QLatin1Char('0'));
            game.organizationId = kOrg;
            game.seasonId = kSeason;
            // The days wrap after 300: games 0 and 300 both fall on 2026-07-01, and game 299 on
            // 2027-04-26. With 500 games the first 200 days hold two each; with 5000 a day holds
            // 16 or 17.
            game.gameDate = Timestamp::parse(firstDay.addDays(i % 300).toString(Qt::ISODate));
            game.gameTime = QStringLiteral("15:30");
            game.homeTeam = QStringLiteral("FC Demo Quorvel");
            game.guestTeam = QStringLiteral("SV Gegner %1").arg(i);
            game.location = QStringLiteral("Demo-Arena");
            // Odd numbers are finished, even ones scheduled. As 300 is even, games that share a
            // day also share their status.
            game.status = i % 2 ? QStringLiteral("gameday_finish") : QStringLiteral("scheduled");
            game.createdAt = Timestamp::parse(u"2026-01-01T00:00:00Z");
            season.push_back(game);
        }
        // Awaited here, so the rows are stored before the constructor returns and no seeding runs
        // into the measurement.
        await(db->games().upsertGames(season));
    }
};

// The library's own time per iteration spans all three stretches, because its timing is not paused
// between them. The screen's share alone is in millis.
void BM_SeasonListFirstPageFromTheLocalCopy(benchmark::State &state) {
    PlanningWorld world(int(state.range(0)));
    // The list listens to the application's data refresh, as in the running app; this one never
    // reports a change.
    GlobalDataRefresh refresh;
    // Held in a local until the function ends, so that the coordinator outlives every screen built
    // in the loop.
    const std::shared_ptr<DataRefreshCoordinator> coordinator =
        test::installSilentRefresh(refresh, world.clock, DataRefreshScope{QStringLiteral("viewer-1"), kOrg});
    LocalOnlyPlanning env(*world.db);
    NoNavigation navigation;
    std::vector<double> millis;
    std::vector<double> bare;
    std::vector<double> page;
    // Allocated once and drawn over in each iteration, so its allocation stays out of the figures.
    // Premultiplied ARGB is a format that Qt's raster painting handles without an extra
    // conversion.
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    GameSeason season;
    season.id = kSeason;
    season.season = QStringLiteral("2026/27");
    const std::size_t expected = std::size_t(world.games);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<SeasonGamesScreen>(
            env, navigation, SeasonGamesScreen::Arguments{kOrg, season, QStringLiteral("m1"), true});
        screen->resize(1280, 720);
        screen->show();
        const SeasonGamesState *list = screen->state();
        // Both conditions are needed: the flag alone could be false before a load has begun, and
        // the count alone could be right while the load is still finishing. There is no time
        // limit, so the count must be reached exactly, 500 for the first size.
        while (list->loading() || list->games().size() != expected) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
        screen->render(&image);
        millis.push_back(timer.nsecsElapsed() / 1e6);
        // The time is already taken, so tearing the screen down is not counted. Objects released
        // with deleteLater are destroyed right here, as they would otherwise linger and burden a
        // later measurement.
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The floor: the same games read from the same file, nothing else.
        timer.restart();
        const std::vector<Game> games = await(world.db->games().getGamesBySeason(kSeason));
        benchmark::DoNotOptimize(games.size());
        bare.push_back(timer.nsecsElapsed() / 1e6);
        // The fairer floor of a shown screen: the same read and a bare page showing a line per game.
        timer.restart();
        // Read again instead of reusing the games above, so that this stretch carries the full
        // cost of a read plus building and drawing the lines.
        const std::vector<Game> listed = await(world.db->games().getGamesBySeason(kSeason));
        QStringList lines;
        lines.reserve(qsizetype(listed.size()));
        for (const Game &game : listed) {
            lines << game.homeTeam + QStringLiteral(" – ") + game.guestTeam;
        }
        bench::showBarePage(season.season, lines, image);
        page.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportAgainstBare(state, "ms", millis, bare);
    state.counters["p90_ms"] = bench::ninetiethPercentile(millis);
    state.counters["page_median_ms"] = bench::median(page);
    // The lower bound keeps the division defined should the page median be zero. Medians of 12 ms
    // and 8 ms give 1.5.
    state.counters["ratio_to_page"] = bench::median(millis) / std::max(1e-9, bench::median(page));
    // The refresh object is a local of this function, so the global instance is cleared before it
    // goes out of scope and the next size starts without a stale pointer.
    GlobalDataRefresh::setInstance(nullptr);
}
// Games in the season: 500, then ten times that.
BENCHMARK(BM_SeasonListFirstPageFromTheLocalCopy)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    quorvel::readLocalZoneOnce();
    // Qt picks its platform plugin when the application object is created, so this has to come
    // before the runner. It replaces a value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return quorvel::bench::runScreenBenchmarks(argc, argv);
}
