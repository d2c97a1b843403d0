#include "startup/game_unified_wiring.h"

#include "screens/core/app_navigator.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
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
#include "utils/fire_and_forget.h"
#include "widgets/form_kit.h"

#include <algorithm>

#include <QPointer>

namespace quorvel {

namespace {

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
                return std::make_unique<AppGameUnifiedProtocolWrites>(services, backend, relay);
            },
            .todos = std::make_unique<AppGameTodoEnvironment>(services, backend),
            .gameLogs = &operations.gameLogs};
}

} // namespace

AppGameUnifiedEnvironment::AppGameUnifiedEnvironment(AppServices &services, BackendServices &backend,
                                                     GameDayEnvironment &relay)
    : GameUnifiedGateway(workspaceDependencies(services, backend, relay)) {}

QWidget *makeGameUnifiedScreen(AppServices &services, BackendServices &backend, SignInWiring &screens, Game game,
                               std::optional<QString> memberId, int preferredTabKey,
                               GameWorkspaceDrawerOpener openDrawer) {
    auto *env = new AppGameUnifiedEnvironment(services, backend, screens.gameDayEnvironment());
    GameUnifiedScreen::Neighbours neighbours;
    // The workspace's own route goes, also from under a page it opened (its game day, a viewer).
    neighbours.close = [](QWidget *from) {
        if (!nav::closeRoute(from)) {
            nav::popTop(from);
        }
    };
    neighbours.openRadioProtocol = [&services, &backend, openDrawer](QWidget *from, const Game &shown,
                                                                     std::optional<QString> member, bool canManage) {
        const RadioProtocolDrawerOpener drawer = [openDrawer](QWidget *host, QString organizationId,
                                                              std::optional<QString> memberId) {
            if (openDrawer) {
                openDrawer(host, organizationId, memberId.value_or(QString()));
            }
        };
        fireAndForget(openRadioProtocolHub(services, backend, QPointer<QWidget>(from), drawer, shown.organizationId,
                                           std::move(member), canManage),
                      QStringLiteral("Workspace"), QStringLiteral("radio protocol"));
    };
    neighbours.openPdfExportConfig = [&services, &backend](QWidget *from, QString gameId) {
        return openPdfExportConfig(services, backend, from, std::move(gameId));
    };
    neighbours.makeAwayMapEditor = [&services, &backend](QWidget *parent, const Game &shown,
                                                         std::function<void()> openStadiumPositions) {
        return makeAwayStadiumMapEditor(services, backend, shown, std::move(openStadiumPositions), parent);
    };
    neighbours.openPositioning = [&backend](QWidget *from, const Game &game, std::vector<GameUnit> units,
                                            std::function<void()> onSaved) -> QWidget * {
        // Four pages as a layout has, more when the game holds more units than they take.
        qint64 slotsNeeded = qint64(units.size()) + 2;
        for (const GameUnit &unit : units) {
            slotsNeeded = std::max(slotsNeeded, unit.position.value_or(0) + 1);
        }
        UnitPositioningScreen::Arguments arguments{game.id, std::move(units),
                                                   int(std::max<qint64>(4, (slotsNeeded + 7) / 8))};
        UnitPositioningScreen::Actions actions;
        OfflineGameUnitRepository *repository = &backend.gameUnitRepository();
        actions.save = [repository, game](QString id, std::vector<std::optional<QString>> slotList) {
            Game shown = game;
            shown.id = std::move(id);
            return repository->saveLayout(std::move(shown), std::move(slotList));
        };
        actions.close = [](QWidget *self) { nav::popTop(self); };
        actions.onSaved = std::move(onSaved);
        QPointer<QWidget> page = new UnitPositioningScreen(std::move(arguments), std::move(actions));
        nav::push(from, page, true);
        return page.data();
    };
    neighbours.openDrawer = std::move(openDrawer);
    neighbours.push = [](QWidget *from, QWidget *page) { nav::push(from, page, true); };
    auto *photos = new AppGamePhotoEnvironment(services, backend, [env] { return env->remoteAllowed(); });
    neighbours.photos = photos;
    auto *screen =
        new GameUnifiedScreen(*env, std::move(neighbours), std::move(game), std::move(memberId), preferredTabKey);
    // The environment goes with the screen, after the screen's state has closed.
    env->setParent(screen);
    photos->setParent(screen);
    return screen;
}

void registerGameWorkspaceRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend,
                                 SignInWiring &signIn) {
    // The home frame's drawer, for the pages that carry it.
    const auto drawer = [&signIn](bool wanted) -> GameWorkspaceDrawerOpener {
        if (!wanted) {
            return {};
        }
        return [&signIn](QWidget *host, const QString &organizationId, const QString &memberId) {
            signIn.homeFrame().openDrawerOver(host, organizationId,
                                              memberId.isEmpty() ? std::nullopt : std::optional<QString>(memberId));
        };
    };
    navigator.addRoute<GameWorkspaceRoute>([&services, &backend, &signIn, drawer](const GameWorkspaceRoute &route) {
        return makeGameUnifiedScreen(services, backend, signIn, route.game, route.memberId, route.tabKey,
                                     drawer(route.withDrawer));
    });
    navigator.addRoute<GameGuestAccessRoute>([&services, &backend, &signIn, drawer](const GameGuestAccessRoute &route) {
        return makeGameInviteCodesScreen(services, backend, signIn, route.game, drawer(route.withDrawer));
    });
    navigator.addRoute<UnitsRoute>([&services, &backend](const UnitsRoute &route) {
        return makeUnitsScreen(services, backend, std::nullopt, route.organizationId, route.memberId);
    });
    navigator.addRoute<CompetitionsRoute>([&services, &backend, &signIn](const CompetitionsRoute &route) {
        return planning_wiring::competitionsScreen(services, backend, route.organizationId, route.memberId,
                                                   signIn.homeFrame().drawerContext());
    });
    navigator.addRoute<StadiumSettingsRoute>([&signIn](const StadiumSettingsRoute &route) {
        return signIn.stadiumSettingsScreen(route.organizationId, route.memberId);
    });
}

} // namespace quorvel
