/*
 * Builds the game workspace with its gateway and photo environment, and registers with the
 * navigator a factory for each page reached from it. The factories run when a route is opened,
 * long after registration, and hold services, backend and sign-in wiring by reference, so those
 * must outlive the navigator's use of them. Pages that need an environment of their own get it
 * created beside them and tied to their lifetime. Results travel back through the callbacks and
 * completions that the route carries.
 */
#include "startup/game_unified_wiring.h"

#include "screens/core/app_navigator.h"
#include "screens/core/game_day_routes.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_export_config_screen.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/unit/unit_positioning_screen.h"
#include "services/export/protocol_export_services.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/repositories/offline_unit_repositories.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/game_photo_wiring.h"
#include "startup/game_unified_protocol_wiring.h"
#include "startup/gameday_todos_wiring.h"
#include "startup/gameday_wiring.h"
#include "startup/gateway_core.h"
#include "startup/guest_access_wiring.h"
#include "startup/home_frame_wiring.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "startup/planning_wiring.h"
#include "startup/protocol_export_wiring.h"
#include "startup/radio_protocol_wiring.h"
#include "startup/sign_in_wiring.h"
#include "startup/stadium_map_wiring.h"
#include "startup/units_wiring.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/form_kit.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <QPointer>

namespace quorvel {

namespace {

// Collects what the gateway needs from the two service roots. Designated initialisers must follow
// the declaration order of the struct, so a new dependency has to be added at its matching place
// here.
GameUnifiedGateway::Dependencies workspaceDependencies(AppServices &services, BackendServices &backend,
                                                       GameDayEnvironment &relay) {
    OperationGroups &operations = backend.operations();
    return {.clock = services.clock(),
            .preferences = services.preferences(),
            .relay = relay,
            .permissions = services.permissions(),
            .guestPermissions = services.guestPermissions(),
            .roles = operations.roles,
            .reads = backend.localFirstReads(),
            .localDatabase = backend.localDatabase(),
            .liveChanges = backend.core().gameLiveChanges(),
            .writeContext = [&backend] { return backend.offlineWriteContext(); },
            .queue = backend.offlineQueue(),
            .conflicts = backend.offlineConflicts(),
            .beta = backend.beta(),
            .layouts = backend.layoutCatalogue(),
            .gameUnits = backend.gameUnitRepository(),
            .syncWorker = backend.syncWorker(),
            .games = operations.games,
            .pdf = backend.protocolExport().pdf(),
            .liveLocation = backend.liveLocation().sharing(),
            .makeProtocolWrites = [&services, &backend, &relay]() -> std::unique_ptr<GameUnifiedProtocolWrites> {
                // Runs when the gateway asks for it, and each call makes a new object. The relay
                // is captured by reference and is the same one the gateway gets, so it has to
                // outlive the gateway.
                return std::make_unique<AppGameUnifiedProtocolWrites>(services, backend, relay);
            },
            .todos = std::make_unique<AppGameTodoEnvironment>(services, backend),
            .gameLogs = &operations.gameLogs};
}

// The export settings the page closed with, handed to the workspace that waits for them.
QCoro::Task<void> handOn(std::shared_ptr<Completion<PdfExportConfigScreen::Result>> from,
                         std::shared_ptr<Completion<std::optional<Json>>> to) {
    // Both completions are shared pointers taken by value, so the coroutine keeps the receiving
    // one alive while the export page is open, even when the route that brought it is gone.
    auto waiting = Completion<PdfExportConfigScreen::Result>::wait(std::move(from));
    to->setValue(co_await waiting);
}

} // namespace

AppGameUnifiedEnvironment::AppGameUnifiedEnvironment(AppServices &services, BackendServices &backend,
                                                     GameDayEnvironment &relay)
    : GameUnifiedGateway(workspaceDependencies(services, backend, relay)) {}

QWidget *makeGameUnifiedScreen(AppServices &services, BackendServices &backend, SignInWiring &screens, Game game,
                               std::optional<QString> memberId, int preferredTabKey,
                               GameWorkspaceDrawerOpener openDrawer) {
    // Created without a parent, because the screen that will own it takes it by reference in its
    // constructor and so cannot exist yet.
    auto *env = new AppGameUnifiedEnvironment(services, backend, screens.gameDayEnvironment());
    // The photo environment asks the gateway at each refresh, so a change of connection counts
    // without rebuilding anything. The plain pointer is enough because both objects end up owned
    // by the same screen.
    auto *photos = new AppGamePhotoEnvironment(services, backend, [env] { return env->remoteAllowed(); });
    GameUnifiedScreen::Services shown;
    shown.photos = photos;
    shown.awayMaps = makeStadiumMapEnvironment(services, backend, {});
    // The opener serves only as a yes or no here: it is neither called nor kept, and the screen
    // gets the home frame's drawer context instead.
    if (openDrawer) {
        shown.drawer.emplace(screens.homeFrame().drawerContext());
    }
    auto *screen = new GameUnifiedScreen(*env, std::move(shown), std::move(game), std::move(memberId), preferredTabKey);
    // The environment goes with the screen, after the screen's state has closed.
    env->setParent(screen);
    // QObject's destructor deletes the children, and it runs after the screen's own members are
    // destroyed, so the references the screen holds to both environments stay valid until then.
    photos->setParent(screen);
    return screen;
}

void registerGameWorkspaceRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend,
                                 SignInWiring &signIn) {
    // The home frame's drawer, for the pages that carry it.
    const auto drawer = [&signIn](bool wanted) -> GameWorkspaceDrawerOpener {
        // An empty function is how makeGameUnifiedScreen learns that the page has no drawer.
        if (!wanted) {
            return {};
        }
        // An empty member id becomes an absent one, since openDrawerOver takes the member as an
        // optional.
        return [&signIn](QWidget *host, const QString &organizationId, const QString &memberId) {
            signIn.homeFrame().openDrawerOver(host, organizationId,
                                              memberId.isEmpty() ? std::nullopt : std::optional<QString>(memberId));
        };
    };
    // The drawer helper is captured by copy: it is a local of this function and would be gone by
    // the time a route is opened.
    navigator.addRoute<GameWorkspaceRoute>([&services, &backend, &signIn, drawer](const GameWorkspaceRoute &route) {
        return makeGameUnifiedScreen(services, backend, signIn, route.game, route.memberId, route.tabKey,
                                     drawer(route.withDrawer));
    });
    navigator.addRoute<GameUnitPositioningRoute>([&backend](const GameUnitPositioningRoute &route) -> QWidget * {
        // Four pages as a layout has, more when the game holds more units than they take.
        qint64 slotsNeeded = qint64(route.units.size()) + 2;
        // Positions count from zero, so a unit at position 40 needs 41 slots even when the game
        // has few units. A unit without a position asks for one slot and never raises the starting
        // value.
        for (const GameUnit &unit : route.units) {
            slotsNeeded = std::max(slotsNeeded, unit.position.value_or(0) + 1);
        }
        // Eight slots make a page, rounded up, with four pages at least. Five units in low
        // positions start from 7 slots, giving (7 + 7) / 8 = 1 and so 4 pages; 41 slots give 48 /
        // 8 = 6.
        UnitPositioningScreen::Arguments arguments{route.game.id, route.units,
                                                   int(std::max<qint64>(4, (slotsNeeded + 7) / 8))};
        UnitPositioningScreen::Actions actions;
        OfflineGameUnitRepository *repository = &backend.gameUnitRepository();
        // The game is copied into the closure because saving happens after this factory has
        // returned. The id comes from the screen at the time of saving and replaces the one in a
        // fresh copy, so the captured game stays unchanged between saves.
        actions.save = [repository, game = route.game](QString id, std::vector<std::optional<QString>> slotList) {
            Game shown = game;
            shown.id = std::move(id);
            return repository->saveLayout(std::move(shown), std::move(slotList));
        };
        actions.close = [](QWidget *self) { nav::popTop(self); };
        actions.onSaved = route.onSaved;
        return new UnitPositioningScreen(std::move(arguments), std::move(actions));
    });
    navigator.addRoute<ProtocolPdfExportRoute>([&services, &backend](const ProtocolPdfExportRoute &route) {
        // Has no parent; the handler on destroyed below deletes it. QObject emits that signal from
        // its own destructor, when the screen's members are already gone.
        auto *env = new AppPdfExportEnvironment(services, backend);
        auto *screen = new PdfExportConfigScreen(*env, route.gameId);
        // The environment goes with the screen, after the screen's own last save.
        QObject::connect(screen, &QObject::destroyed, [env] { delete env; });
        // The page can also be opened with nobody waiting for the settings. When somebody is, the
        // hand-over runs on its own, because the factory must return the screen now and the result
        // comes only later.
        if (route.chosen) {
            fireAndForget(handOn(screen->result(), route.chosen), QStringLiteral("Workspace"),
                          QStringLiteral("export settings"));
        }
        return screen;
    });
    navigator.addRoute<GameGuestAccessRoute>([&services, &backend, &signIn, drawer](const GameGuestAccessRoute &route) {
        return makeGameInviteCodesScreen(services, backend, signIn, route.game, drawer(route.withDrawer));
    });
    navigator.addRoute<RadioProtocolRoute>([&services, &backend, &signIn](const RadioProtocolRoute &route) {
        RadioProtocolDrawerOpener drawer;
        // This page's opener has its own signature, so the shared helper above does not fit.
        // Without a drawer the function stays empty; with one, a missing and an empty member id
        // both reach the home frame as absent.
        if (route.withDrawer) {
            drawer = [&signIn](QWidget *host, QString organizationId, std::optional<QString> memberId) {
                const bool someone = memberId && !memberId->isEmpty();
                signIn.homeFrame().openDrawerOver(host, organizationId, someone ? memberId : std::nullopt);
            };
        }
        return makeRadioProtocolScreen(services, backend, std::move(drawer), route.organizationId, route.memberId,
                                       route.canManage);
    });
    navigator.addRoute<UnitsRoute>([&services, &backend](const UnitsRoute &route) {
        return makeUnitsScreen(services, backend, std::nullopt, route.organizationId, route.memberId);
    });
    // Takes no drawer flag from the route: the drawer context is passed each time, and is asked
    // for when the page opens, not at registration.
    navigator.addRoute<CompetitionsRoute>([&services, &backend, &signIn](const CompetitionsRoute &route) {
        return planning_wiring::competitionsScreen(services, backend, route.organizationId, route.memberId,
                                                   signIn.homeFrame().drawerContext());
    });
    navigator.addRoute<StadiumSettingsRoute>([&signIn](const StadiumSettingsRoute &route) {
        return signIn.stadiumSettingsScreen(route.organizationId, route.memberId);
    });
}

} // namespace quorvel
