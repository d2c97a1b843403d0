#include "startup/planning_wiring.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/home/home_screen.h"
#include "screens/planning/competitions_screen.h"
#include "screens/planning/game_create_selection_screen.h"
#include "screens/planning/game_editor_screen.h"
#include "screens/planning/game_finish_screen.h"
#include "screens/planning/season_games_screen.h"
#include "screens/planning/seasons_screen.h"
#include "screens/standins/standin_screens.h"
#include "services/auth_facade.h"
#include "services/connectivity_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/planning/planning_environment.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "startup/protocol_archive_wiring.h"
#include "startup/units_wiring.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QFile>
#include <QPointer>

namespace quorvel {

namespace {

std::optional<QString> storedText(PreferencesStore &prefs, const char *key) {
    const std::optional<QString> value = signin::readString(prefs, QString::fromLatin1(key));
    return value && !value->trimmed().isEmpty() ? std::optional<QString>(value->trimmed()) : std::nullopt;
}

// The services behind the planning screens; one per screen, owned by it.
class AppPlanningEnvironment final : public QObject, public PlanningEnvironment {
public:
    AppPlanningEnvironment(AppServices &services, BackendServices &backend) : _services(services), _backend(backend) {}

    QCoro::Task<std::vector<Game>> seasonGames(QString seasonId,
                                               std::function<void(std::vector<Game>)> onFresh) override {
        LocalFirstReadService::OnFresh<std::vector<Game>> fresh = [onFresh](const std::vector<Game> &games) {
            if (onFresh) {
                onFresh(games);
            }
        };
        auto reading =
            _backend.localFirstReads().getSeasonGamesLocalFirst(seasonId, std::chrono::milliseconds(0), fresh);
        co_return co_await reading;
    }

    std::optional<QString> resolveMemberId(QString organizationId, std::optional<QString> memberId) override {
        if (memberId && !memberId->trimmed().isEmpty()) {
            return memberId->trimmed();
        }
        PreferencesStore &prefs = _services.preferences();
        if (!routeMatchesActiveOrganization(storedText(prefs, "organization_id"),
                                            storedText(prefs, "organization_uuid"), organizationId)) {
            return std::nullopt;
        }
        return storedText(prefs, "member_id");
    }

    QCoro::Task<bool> hasAnyPermission(QString memberId, QStringList keys) override {
        auto checking = _services.permissions().hasAnyPermission(memberId, keys);
        co_return co_await checking;
    }

    QCoro::Task<Game> updateGame(Game game, GameUpdateArgs args) override {
        OfflineGameRepository games = _backend.offlineGames();
        auto writing = games.update(game, args);
        co_return co_await writing;
    }

    QCoro::Task<std::optional<QString>> storedComment(Game game) override {
        OfflineGameRepository games = _backend.offlineGames();
        auto reading = games.readGamedayComment(game);
        std::optional<QString> local = co_await reading;
        if (local || !_backend.core().connectivity().allowsInteractiveReads()) {
            co_return local;
        }
        // The local copy knows only comments written on this device; the protocol prints the
        // backend's, so the field starts from that one.
        auto remote = _backend.operations().organizationLogos.getGameGamedayComment(game.id);
        co_return co_await remote;
    }

    QCoro::Task<void> stopLiveLocationForFinishedGame(QString gameId) override {
        return _backend.liveLocation().sharing().stopForFinishedGame(std::move(gameId));
    }

    void notifyGamedayFinished(Game game, std::optional<QString> actorMemberId) override {
        if (!_backend.core().connectivity().allowsInteractiveReads()) {
            return;
        }
        const Json body{{"type", "gameday_finish"},
                        {"gameId", game.id},
                        {"organizationId", game.organizationId},
                        {"gameName", game.homeTeam + QStringLiteral(" vs ") + game.guestTeam},
                        {"actorMemberId", actorMemberId ? Json(*actorMemberId) : Json(nullptr)}};
        fireAndForget(sendPush(_backend.core().gateway().functions(), body), QStringLiteral("[GameFinish]"),
                      QStringLiteral("push"));
    }

    QCoro::Task<std::optional<Organization>> organization(QString organizationId) override {
        auto reading = _backend.localFirstReads().getOrganizationLocalFirst(organizationId);
        co_return co_await reading;
    }
    QCoro::Task<std::vector<RadioPartnerLayout>> layouts(QString organizationId) override {
        auto reading = _backend.layoutCatalogue().readLayouts(organizationId);
        co_return co_await reading;
    }
    QCoro::Task<std::vector<Competition>> competitions(QString organizationId,
                                                       std::function<void(std::vector<Competition>)> onFresh) override {
        LocalFirstReadService::OnFresh<std::vector<Competition>> fresh =
            [onFresh](const std::vector<Competition> &competitions) {
                if (onFresh) {
                    onFresh(competitions);
                }
            };
        auto reading = _backend.localFirstReads().getCompetitionsLocalFirst(
            organizationId, LocalFirstReadService::kCompetitionSyncInterval, fresh);
        co_return co_await reading;
    }
    QCoro::Task<std::vector<Game>> organizationGames(QString organizationId) override {
        auto reading = _backend.operations().games.getAllOrganizationGames(organizationId);
        co_return co_await reading;
    }
    std::vector<ClubSuggestion> clubDirectory() override {
        std::vector<ClubSuggestion> clubs;
        QFile file(ClubSuggestion::directoryResourcePath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw AppException(QStringLiteral("club directory unreadable"));
        }
        const Json list = Json::parse(file.readAll().toStdString());
        for (const Json &entry : list) {
            clubs.push_back(ClubSuggestion::fromJson(entry));
        }
        return clubs;
    }
    QCoro::Task<Game> createGame(GameCreateArgs args) override {
        OfflineGameRepository games = _backend.offlineGames();
        auto writing = games.create(args);
        co_return co_await writing;
    }
    QCoro::Task<void> applySavedLayout(Game game, QString layoutId) override {
        auto applying = _backend.gameUnitRepository().applySavedLayout(game, layoutId);
        co_await applying;
    }
    QCoro::Task<TwoLegGameTieResult> createTwoLegTie(QString competitionId, Json firstLeg, Json secondLeg,
                                                     QString organizationId, QString seasonId) override {
        auto creating = _backend.operations().twoLegTies.createTwoLegGameTie(competitionId, firstLeg, secondLeg,
                                                                             organizationId, seasonId);
        co_return co_await creating;
    }

    QCoro::Task<std::optional<QString>> organizationUuid(QString organizationId) override {
        PreferencesStore &prefs = _services.preferences();
        auto lookup = [this](QString id) -> QCoro::Task<std::optional<QString>> {
            auto reading = _backend.localFirstReads().getOrganizationLocalFirst(id, true);
            const std::optional<Organization> organization = co_await reading;
            co_return organization ? std::optional<QString>(organization->id) : std::nullopt;
        };
        auto resolving = resolveOrganizationUuidForRoute(
            storedText(prefs, "organization_id"), storedText(prefs, "organization_uuid"), lookup, organizationId);
        co_return co_await resolving;
    }
    QCoro::Task<Competition> createCompetition(QString organizationId, QString name, bool cup, QString tieBreakMode,
                                               bool awayGoalsRule) override {
        OfflineCatalogRepository catalog = _backend.offlineCatalog();
        auto writing = catalog.createCompetition(awayGoalsRule, cup ? QStringLiteral("cup") : QStringLiteral("league"),
                                                 name, organizationId, tieBreakMode);
        co_return co_await writing;
    }
    QCoro::Task<void> updateCompetition(Competition competition) override {
        OfflineCatalogRepository catalog = _backend.offlineCatalog();
        auto writing = catalog.updateCompetition(competition);
        co_await writing;
    }
    QCoro::Task<void> deleteCompetition(Competition competition) override {
        OfflineCatalogRepository catalog = _backend.offlineCatalog();
        auto writing = catalog.deleteCompetition(competition);
        co_await writing;
    }
    QCoro::Task<std::vector<GameSeason>>
    seasons(QString organizationUuid, std::function<void(const std::vector<GameSeason> &)> onFresh) override {
        auto reading = _backend.localFirstReads().getGameSeasonsLocalFirst(organizationUuid, std::move(onFresh));
        co_return co_await reading;
    }
    QCoro::Task<GameSeason> createSeason(QString organizationUuid, QString season) override {
        OfflineCatalogRepository catalog = _backend.offlineCatalog();
        auto writing = catalog.createSeason(organizationUuid, season);
        co_return co_await writing;
    }
    QCoro::Task<void> updateSeason(GameSeason season, QString text) override {
        OfflineCatalogRepository catalog = _backend.offlineCatalog();
        auto writing = catalog.updateSeason(season, text);
        co_await writing;
    }
    QCoro::Task<void> deleteSeason(GameSeason season) override {
        OfflineCatalogRepository catalog = _backend.offlineCatalog();
        auto writing = catalog.deleteSeason(season);
        co_await writing;
    }
    QCoro::Task<void> setCurrentSeason(QString organizationUuid, std::vector<GameSeason> seasons,
                                       GameSeason current) override {
        OfflineCatalogRepository catalog = _backend.offlineCatalog();
        auto writing =
            catalog.setCurrentSeason(organizationUuid, QList<GameSeason>(seasons.begin(), seasons.end()), current);
        co_await writing;
    }
    QCoro::Task<int> localGamesOfCompetition(QString organizationId, QString competitionId) override {
        auto uuid = organizationUuid(organizationId);
        const std::optional<QString> resolved = co_await uuid;
        auto reading = _backend.localDatabase().games().getGamesByOrganization(resolved.value_or(organizationId));
        const std::vector<Game> games = co_await reading;
        co_return int(std::count_if(games.begin(), games.end(), [&competitionId](const Game &game) {
            return game.competitionId == competitionId;
        }));
    }
    QCoro::Task<int> localGamesOfSeason(QString seasonId) override {
        auto reading = _backend.localDatabase().games().getGamesBySeason(seasonId);
        const std::vector<Game> games = co_await reading;
        co_return int(games.size());
    }

private:
    static QCoro::Task<void> sendPush(supabase::FunctionsClient functions, Json body) {
        try {
            auto sending = functions.invoke(QStringLiteral("push-notifications"), body);
            co_await sending;
        } catch (...) {
            appLog(QStringLiteral("[GameFinish] push failed: ") + errorText(std::current_exception()));
        }
    }

    AppServices &_services;
    BackendServices &_backend;
};

QWidget *seasonsScreen(AppServices &services, BackendServices &backend, HomeNavigation &home, QString organizationId,
                       std::optional<QString> memberId);

// Where the season list leads: the workspace through home's route, the rest to what exists.
class AppPlanningNavigation final : public QObject, public PlanningNavigation {
public:
    AppPlanningNavigation(AppServices &services, BackendServices &backend, HomeNavigation &home)
        : _services(services), _backend(backend), _home(home) {}

    void openGameWorkspace(QWidget *from, const Game &game, int tabKey, std::function<void()> closed) override {
        QWidget *page = _home.openGameManagementOnTab(from, game, tabKey);
        if (page && closed) {
            QObject::connect(page, &QObject::destroyed, from, [closed] { closed(); });
        }
    }
    void openProtocolArchive(QWidget *from, QString organizationId, std::optional<QString> memberId) override {
        signin::push(from, makeProtocolArchiveScreen(_services, _backend, organizationId, std::move(memberId)), true);
    }
    void openSeasons(QWidget *from, QString organizationId, std::optional<QString> memberId) override {
        signin::replace(from, seasonsScreen(_services, _backend, _home, organizationId, std::move(memberId)), true);
    }
    void openGameCreation(QWidget *from, QString organizationId, QString seasonId,
                          std::function<void()> closed) override {
        auto *env = new AppPlanningEnvironment(_services, _backend);
        auto *navigation = new AppPlanningNavigation(_services, _backend, _home);
        auto *page = new GameCreateSelectionScreen(*env, *navigation, organizationId, seasonId);
        env->setParent(page);
        navigation->setParent(page);
        if (closed) {
            QObject::connect(page, &QObject::destroyed, from, [closed] { closed(); });
        }
        signin::push(from, page, true);
    }
    void openGameEditor(QWidget *from, GameEditorPrefill prefill) override {
        auto *env = new AppPlanningEnvironment(_services, _backend);
        auto *navigation = new AppPlanningNavigation(_services, _backend, _home);
        auto *page = new GameEditorScreen(*env, *navigation, std::move(prefill), QDateTime::currentDateTime());
        env->setParent(page);
        navigation->setParent(page);
        signin::push(from, page, true);
    }
    void leaveEditor(QWidget *editor, std::optional<Game> game, int tabKey) override {
        AppNavigator *navigator = signin::navigatorOf(editor);
        if (!navigator) {
            return;
        }
        // The editor's own navigation goes with it: copy what is needed first.
        HomeNavigation &home = _home;
        QPointer<AppNavigator> guard(navigator);
        navigator->pop();
        if (game) {
            // The creation entry below goes too, when there is still something below it.
            if (guard && guard->canPop() && qobject_cast<GameCreateSelectionScreen *>(guard->topPage())) {
                guard->pop();
            }
            if (guard && guard->topPage()) {
                home.openGameManagementOnTab(guard->topPage(), *game, tabKey);
            }
        }
    }
    void openSeasonGames(QWidget *from, QString organizationId, GameSeason season,
                         std::optional<QString> memberId) override {
        auto *env = new AppPlanningEnvironment(_services, _backend);
        auto *navigation = new AppPlanningNavigation(_services, _backend, _home);
        auto *page = new SeasonGamesScreen(
            *env, *navigation, SeasonGamesScreen::Arguments{organizationId, season, std::move(memberId), false});
        env->setParent(page);
        navigation->setParent(page);
        signin::push(from, page, true);
    }
    void openRadioPartnerLayouts(QWidget *from, QString organizationId) override {
        signin::push(
            from, makeRadioPartnerLayoutsScreen(_services, _backend, std::nullopt, organizationId, std::nullopt), true);
    }
    void openCompetitions(QWidget *from, QString organizationId, std::function<void()> closed) override {
        auto *env = new AppPlanningEnvironment(_services, _backend);
        QWidget *page = new CompetitionsScreen(*env, organizationId);
        env->setParent(page);
        if (closed) {
            QObject::connect(page, &QObject::destroyed, from, [closed] { closed(); });
        }
        signin::push(from, page, true);
    }

private:
    AppServices &_services;
    BackendServices &_backend;
    HomeNavigation &_home;
};

QWidget *seasonsScreen(AppServices &services, BackendServices &backend, HomeNavigation &home, QString organizationId,
                       std::optional<QString> memberId) {
    auto *env = new AppPlanningEnvironment(services, backend);
    auto *navigation = new AppPlanningNavigation(services, backend, home);
    auto *screen = new SeasonsScreen(*env, *navigation, organizationId, std::move(memberId), QDate::currentDate());
    env->setParent(screen);
    navigation->setParent(screen);
    return screen;
}

QCoro::Task<void> openCurrentSeason(AppServices &services, BackendServices &backend, HomeNavigation &home,
                                    QPointer<QWidget> from, QString organizationId, std::optional<QString> memberId,
                                    bool popOnBack) {
    std::optional<GameSeason> current;
    try {
        auto resolving = resolveOrganizationUuidForRoute(
            storedText(services.preferences(), "organization_id"),
            storedText(services.preferences(), "organization_uuid"),
            [&backend](QString id) -> QCoro::Task<std::optional<QString>> {
                auto reading = backend.localFirstReads().getOrganizationLocalFirst(id, true);
                const std::optional<Organization> organization = co_await reading;
                co_return organization ? std::optional<QString>(organization->id) : std::nullopt;
            },
            organizationId);
        const std::optional<QString> uuid = co_await resolving;
        if (uuid) {
            // Seasons are not part of the first download: the first visit waits for the backend.
            auto reading = backend.localFirstReads().getGameSeasonsLocalFirst(*uuid, {}, true);
            const std::vector<GameSeason> seasons = co_await reading;
            current = findCurrentGameSeason(QList<GameSeason>(seasons.begin(), seasons.end()));
        }
    } catch (...) {
        appLog(QStringLiteral("[Games] current season unreadable: ") + errorText(std::current_exception()));
    }
    if (!from) {
        co_return;
    }
    if (!current) {
        signin::push(from, seasonsScreen(services, backend, home, organizationId, memberId), true);
        co_return;
    }
    auto *env = new AppPlanningEnvironment(services, backend);
    auto *navigation = new AppPlanningNavigation(services, backend, home);
    auto *screen = new SeasonGamesScreen(*env, *navigation,
                                         SeasonGamesScreen::Arguments{organizationId, *current, memberId, popOnBack});
    env->setParent(screen);
    navigation->setParent(screen);
    signin::push(from, screen, true);
}

} // namespace

namespace planning_wiring {

QWidget *openGameFinish(AppServices &services, BackendServices &backend, QWidget *from, const Game &game,
                        std::optional<QString> actorMemberId, std::function<void(bool)> done) {
    auto *env = new AppPlanningEnvironment(services, backend);
    auto *screen = new GameFinishScreen(*env, game, std::move(actorMemberId), std::move(done));
    env->setParent(screen);
    signin::push(from, screen, true);
    return screen;
}

void openCurrentSeasonGames(AppServices &services, BackendServices &backend, HomeNavigation &home, QWidget *from,
                            QString organizationId, std::optional<QString> memberId, bool popOnBack) {
    fireAndForget(
        openCurrentSeason(services, backend, home, QPointer<QWidget>(from), organizationId, memberId, popOnBack),
        QStringLiteral("[Games]"), QStringLiteral("open current season"));
}

QWidget *competitionsScreen(AppServices &services, BackendServices &backend, QString organizationId) {
    auto *env = new AppPlanningEnvironment(services, backend);
    auto *page = new CompetitionsScreen(*env, organizationId);
    env->setParent(page);
    return page;
}

} // namespace planning_wiring
} // namespace quorvel
