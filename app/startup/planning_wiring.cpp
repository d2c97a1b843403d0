/*
 * Builds the planning pages, from the season list to the game editor, the finish page and the
 * competitions, and leads from one to the next. A page gets a PlanningGateway of its own and,
 * where it leads on to other pages, an AppPlanningNavigation; both become its children. The
 * navigation turns a request into a route, and the factories added by registerPlanningRoutes turn
 * planning routes into pages, so they have to be registered before such a route is opened. The
 * open functions at the end choose between the list of seasons and the games of one season.
 */
#include "startup/planning_wiring.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
#include "screens/core/planning_routes.h"
#include "screens/core/settings_routes.h"
#include "screens/home/home_screen.h"
#include "screens/planning/competitions_screen.h"
#include "screens/planning/game_create_selection_screen.h"
#include "screens/planning/game_editor_screen.h"
#include "screens/planning/game_finish_screen.h"
#include "screens/planning/season_games_screen.h"
#include "screens/planning/seasons_screen.h"
#include "screens/standins/standin_screens.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/connectivity/connectivity_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/planning/planning_gateway.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/drawer_opening.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "startup/protocol_archive_wiring.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>

#include <functional>
#include <utility>

namespace quorvel {

namespace {

// The services behind the planning screens; one per screen, owned by it.
PlanningGateway *planningGateway(AppServices &services, BackendServices &backend) {
    // The gateway is returned without a parent, so the caller has to pass it to ownPlanningParts
    // or it is not freed. It refers to the application's services, which have to outlive the page.
    OperationGroups &operations = backend.operations();
    // The write context is passed as a function, so it is fetched from the backend when a write
    // needs it and not fixed at the moment the page opens.
    return new PlanningGateway({.preferences = services.preferences(),
                                .account = services.session(),
                                .permissions = services.permissions(),
                                .reads = backend.localFirstReads(),
                                .localDatabase = backend.localDatabase(),
                                .writeContext = [&backend] { return backend.offlineWriteContext(); },
                                .connectivity = backend.core().connectivity(),
                                .gateway = backend.core().gateway(),
                                .games = operations.games,
                                .logos = operations.organizationLogos,
                                .twoLegTies = operations.twoLegTies,
                                .layouts = backend.layoutCatalogue(),
                                .gameUnits = backend.gameUnitRepository(),
                                .liveLocation = backend.liveLocation().sharing(),
                                .permissionsChanged =
                                    [&services](std::function<void()> listener) {
                                        return services.permissions().addListener(std::move(listener));
                                    }});
}

// The screen built over env and navigation (if any) owns them.
void ownPlanningParts(QObject *screen, QObject *env, QObject *navigation) {
    // Qt deletes children in the base class destructor, after the screen's own destructor and
    // members are done, so the screen can still use both objects while it is being torn down.
    env->setParent(screen);
    if (navigation) {
        navigation->setParent(screen);
    }
}

// Where the season list leads: the workspace through home's route, the rest to what exists.
class AppPlanningNavigation final : public QObject, public PlanningNavigation {
public:
    // Keeps a reference to home's navigation, which has to outlive the page that owns this object.
    explicit AppPlanningNavigation(HomeNavigation &home) : _home(home) {}

    void openGameWorkspace(QWidget *from, const Game &game, int tabKey, std::function<void()> closed) override {
        callWhenClosed(from, _home.openGameManagementOnTab(from, game, tabKey), std::move(closed));
    }
    void openProtocolArchive(QWidget *from, QString organizationId, std::optional<QString> memberId) override {
        nav::open(from, ProtocolArchiveRoute{std::move(organizationId), std::move(memberId)});
    }
    void openSeasons(QWidget *from, QString organizationId, std::optional<QString> memberId) override {
        // Replaces the current page instead of stacking on it. The page that goes may own this
        // object, so nothing follows the call.
        nav::openReplacing(from, SeasonsRoute{&_home, std::move(organizationId), std::move(memberId)});
    }
    void openGameCreation(QWidget *from, QString organizationId, QString seasonId,
                          std::function<void()> closed) override {
        callWhenClosed(from, nav::open(from, GameCreationRoute{&_home, std::move(organizationId), std::move(seasonId)}),
                       std::move(closed));
    }
    void openGameEditor(QWidget *from, GameEditorPrefill prefill) override {
        nav::open(from, GameEditorRoute{&_home, std::move(prefill)});
    }
    // Closes the editor and, if a game is given, opens its workspace over the page underneath.
    // With season games, creation entry and editor on the stack, a given game pops the editor and
    // the creation entry, and the workspace opens over the season games. Without a game the editor
    // alone is popped.
    void leaveEditor(QWidget *editor, std::optional<Game> game, int tabKey) override {
        AppNavigator *navigator = nav::navigatorOf(editor);
        if (!navigator) {
            return;
        }
        // The editor's own navigation goes with it: copy what is needed first.
        HomeNavigation &home = _home;
        // The guard turns null if the navigator is destroyed during a pop, which is why it is
        // tested again before each further step.
        QPointer<AppNavigator> guard(navigator);
        navigator->pop();
        if (game) {
            // The creation entry below goes too, when there is still something below it.
            if (guard && guard->canPop() && qobject_cast<GameCreateSelectionScreen *>(guard->topPage())) {
                guard->pop();
            }
            // The editor is gone by now, so the workspace is opened from the page that has come to
            // the top.
            if (guard && guard->topPage()) {
                home.openGameManagementOnTab(guard->topPage(), *game, tabKey);
            }
        }
    }
    void openSeasonGames(QWidget *from, QString organizationId, GameSeason season,
                         std::optional<QString> memberId) override {
        // The closing false is popOnBack, which the season games page receives as one of its
        // arguments.
        nav::open(from,
                  SeasonGamesRoute{&_home, std::move(organizationId), std::move(season), std::move(memberId), false});
    }
    bool hasDrawer() const override { return _home.hasDrawer(); }
    void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) override {
        _home.openGameOverviewDrawer(host, organizationId, memberId);
    }
    void manageRadioPartnerLayouts(QWidget *from, QString organizationId, std::function<void()> closed) override {
        callWhenClosed(from, nav::open(from, RadioPartnerLayoutsRoute{{std::nullopt, std::move(organizationId), {}}}),
                       std::move(closed));
    }
    void openRadioPartnerLayouts(QWidget *from, QString organizationId) override {
        nav::open(from, RadioPartnerLayoutsRoute{{std::nullopt, std::move(organizationId), {}}});
    }
    void openCompetitions(QWidget *from, QString organizationId, std::function<void()> closed) override {
        // Neither a member nor a drawer context is filled in, so competitionsScreen builds the
        // page without a menu drawer.
        callWhenClosed(from, nav::open(from, CompetitionSettingsRoute{{std::nullopt, std::move(organizationId), {}}}),
                       std::move(closed));
    }

private:
    // closed runs once page (when one opened) is gone.
    static void callWhenClosed(QWidget *from, QWidget *page, std::function<void()> closed) {
        // An empty callback is not connected, as calling it would throw. from is the connection's
        // context: if it is destroyed before the page, Qt drops the connection and closed does not
        // run, which protects callbacks that refer to from.
        if (page && closed) {
            QObject::connect(page, &QObject::destroyed, from, [closed = std::move(closed)] { closed(); });
        }
    }

    HomeNavigation &_home;
};

// A planning page over its own gateway and navigation, which it owns.
template <typename Screen, typename... Args>
QWidget *planningScreen(AppServices &services, BackendServices &backend, HomeNavigation &home, Args &&...args) {
    // The screen takes gateway and navigation by reference, so both are made first; they can
    // become its children just after it exists. Further arguments follow these two in the screen's
    // constructor: SeasonsScreen, for example, gets the organisation id, the member id and today's
    // date.
    auto *env = planningGateway(services, backend);
    auto *navigation = new AppPlanningNavigation(home);
    auto *screen = new Screen(*env, *navigation, std::forward<Args>(args)...);
    ownPlanningParts(screen, env, navigation);
    return screen;
}

// Looks up the current season and opens its games, or the season list when there is none. The ids
// are taken by value and from is guarded, because the coroutine goes on after its caller has
// returned. services, backend and home are plain references and have to live until it ends.
QCoro::Task<void> openCurrentSeason(AppServices &services, BackendServices &backend, HomeNavigation &home,
                                    QPointer<QWidget> from, QString organizationId, std::optional<QString> memberId,
                                    bool popOnBack) {
    // Stays empty in three cases: the organisation id cannot be resolved, no season counts as
    // current, or reading fails. All three end at the season list.
    std::optional<GameSeason> current;
    try {
        auto resolving = PlanningGateway::organizationUuidFor(services.session().member(), backend.localFirstReads(),
                                                              organizationId);
        // The uuid serves the season read alone; the routes below carry the organizationId that
        // was passed in.
        const std::optional<QString> uuid = co_await resolving;
        if (uuid) {
            // Seasons are not part of the first download: the first visit waits for the backend.
            auto reading = backend.localFirstReads().getGameSeasonsLocalFirst(*uuid, {}, true);
            const std::vector<GameSeason> seasons = co_await reading;
            current = findCurrentGameSeason(QList<GameSeason>(seasons.begin(), seasons.end()));
        }
    } catch (...) {
        // The error is logged and goes no further, so a failed read still leads to a page.
        appLog(QStringLiteral("[Games] current season unreadable: ") + errorText(std::current_exception()));
    }
    // The page may have been closed during the wait; then there is nothing left to open over.
    if (!from) {
        co_return;
    }
    if (!current) {
        nav::open(from.data(), SeasonsRoute{&home, organizationId, memberId});
        co_return;
    }
    nav::open(from.data(), SeasonGamesRoute{&home, organizationId, *current, memberId, popOnBack});
}

} // namespace

namespace planning_wiring {

namespace {

QWidget *makeGameFinishScreen(AppServices &services, BackendServices &backend, const Game &game,
                              std::optional<QString> actorMemberId, std::function<void(bool)> done) {
    // The finish screen gets a gateway but no navigation object; it is given the done callback
    // instead.
    auto *env = planningGateway(services, backend);
    auto *screen = new GameFinishScreen(*env, game, std::move(actorMemberId), std::move(done));
    ownPlanningParts(screen, env, nullptr);
    return screen;
}

} // namespace

// Pushes the screen directly instead of opening a GameFinishRoute, because the caller brings a
// done callback and gets the page back.
QWidget *openGameFinish(AppServices &services, BackendServices &backend, QWidget *from, const Game &game,
                        std::optional<QString> actorMemberId, std::function<void(bool)> done) {
    QWidget *screen = makeGameFinishScreen(services, backend, game, std::move(actorMemberId), std::move(done));
    nav::push(from, screen, true);
    return screen;
}

// The factories hold references to services and backend, so both have to outlive the navigator
// that stores them.
void registerPlanningRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    navigator.addRoute<GameFinishRoute>([&services, &backend](const GameFinishRoute &route) {
        // A finish page opened by its route has an empty done callback; a caller that wants the
        // result uses openGameFinish.
        return makeGameFinishScreen(services, backend, route.game, route.actorMemberId, {});
    });
    // The return type is written out because nullptr and QWidget * would not deduce to one type.
    navigator.addRoute<SeasonsRoute>([&services, &backend](const SeasonsRoute &route) -> QWidget * {
        // home is a plain pointer in the route. Without it the page's navigation would have
        // nothing to refer to, so the factory returns null instead of a page; the next three
        // factories check the same.
        if (!route.home) {
            return nullptr;
        }
        // The date is read when the page is built, not when the route is registered, so a page
        // opened after midnight gets the new day.
        return planningScreen<SeasonsScreen>(services, backend, *route.home, route.organizationId, route.memberId,
                                             QDate::currentDate());
    });
    navigator.addRoute<SeasonGamesRoute>([&services, &backend](const SeasonGamesRoute &route) -> QWidget * {
        if (!route.home) {
            return nullptr;
        }
        return planningScreen<SeasonGamesScreen>(
            services, backend, *route.home,
            SeasonGamesScreen::Arguments{route.organizationId, route.season, route.memberId, route.popOnBack});
    });
    navigator.addRoute<GameCreationRoute>([&services, &backend](const GameCreationRoute &route) -> QWidget * {
        if (!route.home) {
            return nullptr;
        }
        return planningScreen<GameCreateSelectionScreen>(services, backend, *route.home, route.organizationId,
                                                         route.seasonId);
    });
    navigator.addRoute<GameEditorRoute>([&services, &backend](const GameEditorRoute &route) -> QWidget * {
        if (!route.home) {
            return nullptr;
        }
        // The editor receives the time at which it is opened, taken afresh for each opening.
        return planningScreen<GameEditorScreen>(services, backend, *route.home, route.prefill,
                                                QDateTime::currentDateTime());
    });
    navigator.addRoute<ProtocolArchiveRoute>([&services, &backend](const ProtocolArchiveRoute &route) {
        return makeProtocolArchiveScreen(services, backend, route.organizationId, route.memberId);
    });
    navigator.addRoute<CompetitionSettingsRoute>([&services, &backend](const CompetitionSettingsRoute &route) {
        return competitionsScreen(services, backend, route.organizationId, route.memberId, route.drawer);
    });
}

// Returns at once; the page opens when the seasons have been read. The QPointer is made here, so a
// page destroyed in the meantime is noticed.
void openCurrentSeasonGames(AppServices &services, BackendServices &backend, HomeNavigation &home, QWidget *from,
                            QString organizationId, std::optional<QString> memberId, bool popOnBack) {
    fireAndForget(
        openCurrentSeason(services, backend, home, QPointer<QWidget>(from), organizationId, memberId, popOnBack),
        QStringLiteral("[Games]"), QStringLiteral("open current season"));
}

void openSeasonGames(AppServices & /*services*/, BackendServices & /*backend*/, HomeNavigation &home, QWidget *from,
                     QString organizationId, std::optional<QString> memberId, std::optional<GameSeason> season) {
    // A season without an id counts as no season and leads to the list. Unlike
    // openCurrentSeasonGames, this does not look for the current season.
    if (!season || season->id.isEmpty()) {
        nav::open(from, SeasonsRoute{&home, std::move(organizationId), std::move(memberId)});
        return;
    }
    // Passes true for popOnBack, whereas openGameOverview passes false for the same route.
    nav::open(from, SeasonGamesRoute{&home, std::move(organizationId), *season, std::move(memberId), true});
}

// Without autoRedirect the season list opens, even if a season was given. With it, a season that
// has an id opens directly, while a missing season or one with an empty id starts the look-up of
// the current one.
void openGameOverview(AppServices &services, BackendServices &backend, HomeNavigation &home, QWidget *from,
                      QString organizationId, std::optional<QString> memberId, bool autoRedirect,
                      std::optional<GameSeason> season) {
    if (!autoRedirect) {
        nav::open(from, SeasonsRoute{&home, std::move(organizationId), std::move(memberId)});
        return;
    }
    if (!season || season->id.isEmpty()) {
        openCurrentSeasonGames(services, backend, home, from, std::move(organizationId), std::move(memberId), false);
        return;
    }
    nav::open(from, SeasonGamesRoute{&home, std::move(organizationId), *season, std::move(memberId), false});
}

QWidget *competitionsScreen(AppServices &services, BackendServices &backend, QString organizationId,
                            std::optional<QString> memberId, std::optional<home::AppMenuDrawerContext> drawer) {
    auto *env = planningGateway(services, backend);
    // organizationId is copied and not moved, because the drawer callback below needs it as well.
    auto *page = new CompetitionsScreen(*env, organizationId);
    if (drawer) {
        // The callback captures copies of the context and ids, since it runs after this function
        // has returned. host is supplied at that time, and clubSettings is the menu destination
        // handed to the drawer.
        page->offerDrawer([drawer, organizationId, memberId](QWidget *host) {
            openDrawerOver(drawer, host, organizationId, memberId, home::AppMenuDestination::clubSettings);
        });
    }
    ownPlanningParts(page, env, nullptr);
    return page;
}

} // namespace planning_wiring
} // namespace quorvel
