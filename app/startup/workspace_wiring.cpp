/*
 * Builds the workspace page of one game and connects it to the services of the running
 * application. makeGameUnifiedScreen creates the environment through which the page reads, watches
 * and writes, fills the callbacks that open neighbouring pages, and makes its two environment
 * objects children of the page. Game data goes between the environment and the backend's
 * repositories, while session, connection and lifecycle state come from the shared game day
 * environment, whose signals are passed on. The callbacks hold the services by reference, so the
 * services must outlive the page.
 */
#include "startup/workspace_wiring.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_widgets.h"
#include "screens/standins/standin_screens.h"
#include "screens/unit/unit_positioning_screen.h"
#include "screens/workspace/game_unified_screen.h"
#include "services/beta/beta_service.h"
#include "services/export/protocol_export_services.h"
#include "services/gameday/gameday_environment.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_conflict_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/game_photo_wiring.h"
#include "startup/gameday_wiring.h"
#include "startup/gateway_core.h"
#include "startup/guest_access_wiring.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "startup/protocol_export_wiring.h"
#include "startup/radio_protocol_wiring.h"
#include "startup/refused_write_watch.h"
#include "startup/sign_in_wiring.h"
#include "startup/stadium_map_wiring.h"
#include "startup/units_wiring.h"
#include "startup/workspace_protocol_wiring.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>

#include <QFile>
#include <QPointer>

namespace quorvel {

namespace workspace_wiring {

// Gives a watch of another type the GameUnifiedWatch interface by owning it. It has no functions
// to call: the held watch lives as long as the holder, so a caller keeps the returned object for
// as long as it wants to be told of changes.
template <typename W> class HeldWorkspaceWatch final : public GameUnifiedWatch {
public:
    explicit HeldWorkspaceWatch(W watch) : _watch(std::move(watch)) {}

private:
    // Held by value, so W may be a stream object itself or a unique_ptr to a watch; either only
    // has to be movable.
    W _watch;
};

} // namespace workspace_wiring

using namespace workspace_wiring;

// The corrections get callables instead of finished objects: the write context is fetched when one
// is needed, not when the workspace opens. Both lambdas keep a reference to the backend, which
// therefore has to outlive this environment.
AppGameUnifiedEnvironment::AppGameUnifiedEnvironment(AppServices &services, BackendServices &backend,
                                                     GameDayEnvironment &relay)
    : _services(services), _backend(backend), _relay(relay),
      _corrections([&backend] { return backend.offlineWriteContext(); },
                   [&backend](QString gameId) {
                       return backend.liveLocation().sharing().stopForFinishedGame(std::move(gameId));
                   }),
      _todos(services, backend) {
    // Signal connected to signal, so the page needs to listen to this environment only. The relay
    // is shared and can outlive the page; with this object as the receiver, Qt drops the
    // connection when the environment is destroyed.
    connect(&relay, &GameDayEnvironment::permissionsChanged, this, &GameUnifiedEnvironment::permissionsChanged);
    connect(&relay, &GameDayEnvironment::lifecycleChanged, this, &GameUnifiedEnvironment::lifecycleChanged);
}

// Defined here, where AppWorkspaceProtocolWrites is a complete type, as destroying the object made
// by make_unique requires.
AppGameUnifiedEnvironment::~AppGameUnifiedEnvironment() = default;

// The environment keeps ownership of the returned object, and each call gives the same one. The
// pointer must not be used after the environment is gone.
WorkspaceProtocolWrites *AppGameUnifiedEnvironment::protocolWrites() {
    // Created on the first request, so a workspace that never asks for protocol writes does not
    // build them.
    if (!_protocolWrites) {
        _protocolWrites = std::make_unique<AppWorkspaceProtocolWrites>(_services, _backend, _relay);
    }
    return _protocolWrites.get();
}

Clock &AppGameUnifiedEnvironment::clock() {
    return _services.clock();
}

PreferencesStore &AppGameUnifiedEnvironment::preferences() {
    return _services.preferences();
}

AppLifecycleState AppGameUnifiedEnvironment::lifecycleState() const {
    return _relay.lifecycleState();
}

// All three conditions must hold: with the backend online but offline mode switched on the answer
// is false, and so it is while a sign-in is required. The state is read anew on each call; the
// photo environment asks through this method too.
bool AppGameUnifiedEnvironment::remoteAllowed() const {
    return _relay.backendOnline() && !_relay.offlineModeOn() && !_relay.authenticationRequired();
}

std::optional<QString> AppGameUnifiedEnvironment::sessionUserId() const {
    return _relay.sessionUserId();
}

// The pattern of the forwarding coroutines here: parameters are taken by value, so they live in
// the coroutine frame until the awaited call has finished, even if the caller's own strings are
// gone by then. The task is kept in a named local for the same span. An exception from the service
// reaches whoever awaits the result.
QCoro::Task<QStringList> AppGameUnifiedEnvironment::getPermissions(QString memberId) {
    auto reading = _services.permissions().getPermissions(memberId);
    co_return co_await reading;
}

QCoro::Task<std::optional<GuestPermissions>> AppGameUnifiedEnvironment::getGuestPermissions(QString memberId,
                                                                                            QString gameId) {
    auto reading = _services.guestPermissions().getGuestPermissions(memberId, gameId);
    co_return co_await reading;
}

// Asked of the backend's role operations, not of localFirstReads as the game and member reads are.
QCoro::Task<MemberRoleGameScope> AppGameUnifiedEnvironment::getMemberRoleGameScope(QString memberId) {
    auto reading = _backend.operations().roles.getMemberRoleGameScope(memberId);
    co_return co_await reading;
}

QCoro::Task<std::optional<Game>> AppGameUnifiedEnvironment::getGameLocalFirst(QString gameId) {
    auto reading = _backend.localFirstReads().getGameLocalFirst(gameId);
    co_return co_await reading;
}

std::unique_ptr<GameUnifiedWatch>
AppGameUnifiedEnvironment::watchGame(QString gameId, std::function<void(const std::optional<Game> &)> onGame) {
    auto stream = _backend.localDatabase().games().watchGame(gameId);
    // A failure of the stream ends up in the log only; onGame is not called for it, so the page
    // keeps what it last received.
    stream.listen(std::move(onGame), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GameUnified] Game watch failed: ") + errorText(error));
    });
    // The listener is attached before the stream is moved into the holder. Without the holder the
    // stream would be destroyed at the end of this function.
    return std::make_unique<HeldWorkspaceWatch<decltype(stream)>>(std::move(stream));
}

// onChange carries no data: it says that something changed, and the caller has to read again
// whatever it shows.
std::unique_ptr<GameUnifiedWatch> AppGameUnifiedEnvironment::watchLiveChanges(QString gameId,
                                                                              std::function<void()> onChange) {
    // The tables a change is reported for. Data of the workspace that is stored in another table
    // does not trigger onChange through this watch.
    const QStringList tables{QStringLiteral("games"), QStringLiteral("game_logs"), QStringLiteral("game_todos"),
                             QStringLiteral("game_units")};
    // This watch arrives as a unique_ptr to the game day's watch type, so the holder wraps the
    // pointer to hand it out as a GameUnifiedWatch.
    auto live = _backend.core().gameLiveChanges().watch(gameId, tables, std::move(onChange));
    return std::make_unique<HeldWorkspaceWatch<std::unique_ptr<GameDayWatch>>>(std::move(live));
}

QCoro::Task<std::vector<GameLog>> AppGameUnifiedEnvironment::getGameLogsLocalFirst(QString gameId,
                                                                                   std::chrono::milliseconds interval) {
    auto reading = _backend.localFirstReads().getGameLogsLocalFirst(gameId, interval);
    co_return co_await reading;
}

std::unique_ptr<GameUnifiedWatch>
AppGameUnifiedEnvironment::watchGameLogs(QString gameId, std::function<void(const std::vector<GameLog> &)> onLogs) {
    auto stream = _backend.localDatabase().logs().watchGameLogs(gameId);
    // As with the game watch, an error is logged and onLogs is not called with an empty list,
    // which would look like a protocol without entries.
    stream.listen(std::move(onLogs), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GameUnified] Protocol watch failed: ") + errorText(error));
    });
    return std::make_unique<HeldWorkspaceWatch<decltype(stream)>>(std::move(stream));
}

QCoro::Task<std::vector<GameTodo>> AppGameUnifiedEnvironment::getGameTodosLocalFirst(QString gameId) {
    auto reading = _backend.localFirstReads().getGameTodosLocalFirst(gameId);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameUnit>>
AppGameUnifiedEnvironment::getGameUnitsLocalFirst(QString gameId, QString organizationId, bool force) {
    // The interval is in milliseconds: force passes 0, an ordinary read passes 10000, that is ten
    // seconds. The protocol read above leaves this choice to its caller instead.
    const std::chrono::milliseconds interval(force ? 0 : 10000);
    auto reading = _backend.localFirstReads().getGameUnitsLocalFirst(gameId, organizationId, interval);
    co_return co_await reading;
}

QCoro::Task<QHash<QString, GameLogMediaCount>>
AppGameUnifiedEnvironment::countMediaForLogs(QString gameId, QStringList logIds, QString organizationId) {
    // The repository is a local value, not a reference to a shared one. It stays in the coroutine
    // frame while the count is suspended, so the running task can go on using it; a temporary
    // would be gone after the statement that started the count.
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto counting = media.countForLogs(gameId, logIds, organizationId);
    co_return co_await counting;
}

// Returns what the queue holds as raw JSON, without narrowing it to a game; a caller interested in
// one game has to filter the operations itself.
QCoro::Task<std::vector<Json>> AppGameUnifiedEnvironment::pendingOperations() {
    auto reading = _backend.offlineQueue().getPending();
    co_return co_await reading;
}

// Taken from the same queue service but a separate list from the pending operations, and likewise
// not narrowed to a game.
QCoro::Task<std::vector<Json>> AppGameUnifiedEnvironment::deadLetterOperations() {
    auto reading = _backend.offlineQueue().getDeadLetters();
    co_return co_await reading;
}

QCoro::Task<std::vector<OfflineConflict>>
AppGameUnifiedEnvironment::openConflicts(QString gameId, QString organizationId, QString viewerId) {
    auto reading = _backend.offlineConflicts().openForGame(gameId, organizationId, viewerId);
    co_return co_await reading;
}

// The resolution is compared exactly, including case. "local" and "server" pick one side; any
// other text, the empty one included, marks the conflict for a manual merge. "Local" with a
// capital letter would thus not choose the local version, so callers must pass the two words as
// written here.
QCoro::Task<void> AppGameUnifiedEnvironment::resolveConflict(OfflineConflict conflict, QString resolution) {
    OfflineConflictService &conflicts = _backend.offlineConflicts();
    if (resolution == QStringLiteral("local")) {
        auto resolving = conflicts.useLocalVersion(conflict);
        co_await resolving;
    } else if (resolution == QStringLiteral("server")) {
        auto resolving = conflicts.useServerVersion(conflict);
        co_await resolving;
    } else {
        auto resolving = conflicts.markManualMerge(conflict);
        co_await resolving;
    }
}

QCoro::Task<std::vector<Member>> AppGameUnifiedEnvironment::getMembersLocalFirst(QString organizationId) {
    auto reading = _backend.localFirstReads().getMembersLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<std::vector<Competition>> AppGameUnifiedEnvironment::getCompetitionsLocalFirst(QString organizationId) {
    auto reading = _backend.localFirstReads().getCompetitionsLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<std::optional<Competition>> AppGameUnifiedEnvironment::getCompetitionLocalFirst(QString competitionId,
                                                                                            QString organizationId) {
    auto reading = _backend.localFirstReads().getCompetitionLocalFirst(competitionId, organizationId);
    co_return co_await reading;
}

QCoro::Task<bool> AppGameUnifiedEnvironment::betaFeatureEnabled(QString organizationId, QString featureKey) {
    // The club's flags as the beta service keeps them: the stored copy first, then the backend's.
    BetaService &beta = _backend.beta();
    auto priming = beta.primeFromPrefs(organizationId);
    co_await priming;
    auto loading = beta.loadAndCacheBetaForOrg(organizationId);
    co_await loading;
    // Answered from the cache, so both awaits above have to come first. If one of them throws,
    // this line is not reached and the caller gets the exception instead of a flag.
    co_return beta.isBetaFeatureEnabledCached(organizationId, featureKey);
}

QCoro::Task<std::optional<TwoLegGameTieResult>>
AppGameUnifiedEnvironment::getTwoLegGameTieLocalFirst(QString organizationId, QString tieId) {
    auto reading = _backend.localFirstReads().getTwoLegGameTieLocalFirst(organizationId, tieId);
    co_return co_await reading;
}

QCoro::Task<std::vector<RadioPartnerLayout>> AppGameUnifiedEnvironment::readLayouts(QString organizationId) {
    auto reading = _backend.layoutCatalogue().readLayouts(organizationId);
    co_return co_await reading;
}

QCoro::Task<void> AppGameUnifiedEnvironment::applySavedLayout(Game game, QString layoutId) {
    auto applying = _backend.gameUnitRepository().applySavedLayout(game, layoutId);
    co_await applying;
}

QCoro::Task<void> AppGameUnifiedEnvironment::markGameNotificationsRead(QString gameId, QString memberId) {
    auto marking = _relay.markGameNotificationsRead(gameId, memberId);
    co_await marking;
}

// The refused-write watch is a template over its base class, so it can be returned as a
// GameUnifiedWatch directly and needs no holder around it.
std::unique_ptr<GameUnifiedWatch>
AppGameUnifiedEnvironment::watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) {
    return std::make_unique<RefusedWriteWatch<GameUnifiedWatch>>(_backend.syncWorker(), std::move(onRefused));
}

// Writes up to two things, each only if given: first the game data, then the comment. With args
// alone, the updated game is returned; with a comment alone, the comment is written for the game
// as passed in and onGameStored is not called; with neither, the game comes back unchanged.
QCoro::Task<Game> AppGameUnifiedEnvironment::saveGameData(Game game, std::optional<GameUpdateArgs> args,
                                                          std::optional<QString> comment,
                                                          std::function<void(const Game &)> onGameStored) {
    // One repository, so the comment goes to the same account as the game data.
    OfflineGameRepository games = _backend.offlineGames();
    // Copied before the update, which moves game away. The copy is also what the comment is
    // written for, and what is returned, when there are no args.
    Game stored = game;
    if (args) {
        auto updating = games.update(std::move(game), std::move(*args));
        stored = co_await updating;
        // Reported before the comment is attempted: if writing the comment throws, the caller has
        // already learned that the game data was stored and which version of it.
        if (onGameStored) {
            onGameStored(stored);
        }
    }
    if (comment) {
        // Uses the stored game, not the one passed in, so the comment is written for the state the
        // update returned. The result of the comment write does not alter the returned game.
        auto commenting = games.updateGamedayComment(stored, std::move(*comment));
        co_await commenting;
    }
    co_return stored;
}

QCoro::Task<std::optional<QString>> AppGameUnifiedEnvironment::readGamedayComment(Game game) {
    OfflineGameRepository games = _backend.offlineGames();
    auto reading = games.readGamedayComment(std::move(game));
    co_return co_await reading;
}

QCoro::Task<void> AppGameUnifiedEnvironment::assignGameUnits(Game game, std::vector<Json> entries) {
    auto assigning = _backend.gameUnitRepository().assign(std::move(entries), std::move(game));
    co_await assigning;
}

QCoro::Task<std::vector<Unit>> AppGameUnifiedEnvironment::getUnitsLocalFirst(QString organizationId) {
    auto reading = _backend.localFirstReads().getUnitsLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> AppGameUnifiedEnvironment::getAllOrganizationGames(QString organizationId) {
    auto reading = _backend.operations().games.getAllOrganizationGames(organizationId);
    co_return co_await reading;
}

// Reads and parses the resource on each call and caches nothing, so a caller that needs the list
// repeatedly should keep it.
std::vector<ClubSuggestion> AppGameUnifiedEnvironment::clubDirectory() {
    // The directory ships with the application; a copy that cannot be read offers no clubs.
    QFile file(ClubSuggestion::directoryResourcePath);
    std::vector<ClubSuggestion> clubs;
    if (!file.open(QIODevice::ReadOnly)) {
        return clubs;
    }
    // With exceptions switched off, the parser returns a discarded value for malformed text. That
    // value is not an array, so broken JSON gives an empty list, just as an unreadable file does.
    const Json list = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (list.is_array()) {
        for (const Json &entry : list) {
            clubs.push_back(ClubSuggestion::fromJson(entry));
        }
    }
    return clubs;
}

QCoro::Task<void> AppGameUnifiedEnvironment::clearGameLogs(QString gameId, QString organizationId) {
    // A named local so that the repository stays alive in the coroutine frame until the clearing
    // has finished.
    OfflineGameLogRepository logs(_backend.offlineWriteContext());
    auto clearing = logs.clear(gameId, organizationId);
    co_await clearing;
}

QCoro::Task<std::vector<Json>> AppGameUnifiedEnvironment::readPositionCheckinLogs(Game game) {
    auto reading = _backend.offlineCheckins().readLogs(game);
    co_return co_await reading;
}

QCoro::Task<std::shared_ptr<pdf::PdfDocument>>
AppGameUnifiedEnvironment::generateProtocolPdf(ProtocolPdfRequest request) {
    auto rendering = _backend.protocolExport().pdf().generateProtocolPdf(std::move(request));
    co_return co_await rendering;
}

// The document is shared: this coroutine's own reference keeps it alive while saving is suspended,
// even if the page lets go of it.
QCoro::Task<void> AppGameUnifiedEnvironment::savePdf(QString fileName, std::shared_ptr<pdf::PdfDocument> document) {
    auto saving = _backend.protocolExport().pdf().savePdf(fileName, document);
    co_await saving;
}

QWidget *makeGameUnifiedScreen(
    AppServices &services, BackendServices &backend, SignInWiring &screens, Game game, std::optional<QString> memberId,
    int preferredTabKey,
    std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)> openDrawer) {
    // Has no parent yet; it is handed to the screen at the end of this function, because the
    // screen's constructor already needs it.
    auto *env = new AppGameUnifiedEnvironment(services, backend, screens.gameDayEnvironment());
    GameUnifiedScreen::Neighbours neighbours;
    // The workspace's own route goes, also from under a page it opened (its game day, a viewer).
    neighbours.close = [](QWidget *from) {
        // popTop is the fallback for when closeRoute returns false.
        if (!signin::closeRoute(from)) {
            signin::popTop(from);
        }
    };
    neighbours.openGameDay = [&screens](QWidget *from, const Game &shown) {
        signin::push(from, screens.gameDayScreen(shown, true), true);
    };
    neighbours.openStandin = [](QWidget *from, const QString &title) -> QWidget * {
        QWidget *page = makeStandinScreen(title, {}, true);
        signin::push(from, page, true);
        return page;
    };
    // openDrawer is captured by copy here and in the callbacks below, since the original is moved
    // away further down.
    neighbours.openRadioProtocol = [&services, &backend, openDrawer](QWidget *from, const Game &shown,
                                                                     std::optional<QString> member) {
        const RadioProtocolDrawerOpener drawer = [openDrawer](QWidget *host, QString organizationId,
                                                              std::optional<QString> memberId) {
            // The caller may have passed no drawer, and calling an empty std::function throws. The
            // hub always gets a callable wrapper, which then simply does nothing. A missing member
            // becomes an empty string, because openDrawer takes no optional.
            if (openDrawer) {
                openDrawer(host, organizationId, memberId.value_or(QString()));
            }
        };
        // The hub opens asynchronously and this callback returns without waiting for it. The page
        // it was called from may be closed meanwhile, hence the QPointer, which becomes null
        // instead of dangling.
        fireAndForget(openRadioProtocolHub(services, backend, QPointer<QWidget>(from), drawer, shown.organizationId,
                                           std::move(member)),
                      QStringLiteral("Workspace"), QStringLiteral("radio protocol"));
    };
    neighbours.openPdfExportConfig = [&services, &backend](QWidget *from, QString gameId) {
        return openPdfExportConfig(services, backend, from, std::move(gameId));
    };
    // A linked game gets a complete workspace of its own, with its own environment, through the
    // same factory. It starts without a member id, while the drawer callback is passed on so that
    // it works there too.
    neighbours.openWorkspace = [&services, &backend, &screens, openDrawer](QWidget *from, const Game &linked,
                                                                           int tabKey) {
        signin::push(from, makeGameUnifiedScreen(services, backend, screens, linked, std::nullopt, tabKey, openDrawer),
                     true);
    };
    neighbours.openGuestAccess = [&services, &backend, &screens, openDrawer](QWidget *from,
                                                                             const Game &shown) -> QWidget * {
        // A QPointer, so that the caller receives null instead of a dangling pointer should the
        // page be destroyed while push runs.
        QPointer<QWidget> page = makeGameInviteCodesScreen(services, backend, screens, shown, openDrawer);
        signin::push(from, page, true);
        return page.data();
    };
    neighbours.openUnits = [&services, &backend, memberId](QWidget *from, const Game &shown) -> QWidget * {
        QPointer<QWidget> page = makeUnitsScreen(services, backend, std::nullopt, shown.organizationId, memberId);
        signin::push(from, page, true);
        return page.data();
    };
    neighbours.openStadiumSettings = [&screens, memberId](QWidget *from, const Game &shown) {
        signin::push(from, screens.stadiumSettingsScreen(shown.organizationId, memberId), true);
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
            // Positions count from zero, so a unit at position 39 needs 40 slots, however few
            // units there are. A unit without a position counts as position 0 and does not raise
            // the number.
            slotsNeeded = std::max(slotsNeeded, unit.position.value_or(0) + 1);
        }
        // Adding 7 before dividing by 8 rounds up to whole pages: 40 slots give 47 / 8 = 5 pages,
        // while 5 slots give 1, which the minimum raises to 4. The units are moved away here, so
        // the loop above has to run first.
        UnitPositioningScreen::Arguments arguments{game.id, std::move(units),
                                                   int(std::max<qint64>(4, (slotsNeeded + 7) / 8))};
        UnitPositioningScreen::Actions actions;
        OfflineGameUnitRepository *repository = &backend.gameUnitRepository();
        // Each save starts from a fresh copy of the game as it was when the page opened, with the
        // id the page hands back put in. The repository is captured as a pointer and must outlive
        // the page.
        actions.save = [repository, game](QString id, std::vector<std::optional<QString>> slotList) {
            Game shown = game;
            shown.id = std::move(id);
            return repository->saveLayout(std::move(shown), std::move(slotList));
        };
        actions.close = [](QWidget *self) { signin::popTop(self); };
        actions.onSaved = std::move(onSaved);
        QPointer<QWidget> page = new UnitPositioningScreen(std::move(arguments), std::move(actions));
        signin::push(from, page, true);
        return page.data();
    };
    // Moved only now: the callbacks above took their copies of openDrawer, and moving it earlier
    // would have left them with an empty function.
    neighbours.openDrawer = std::move(openDrawer);
    neighbours.push = [](QWidget *from, QWidget *page) { signin::push(from, page, true); };
    // The callback asks the environment each time it is called, so going offline or losing the
    // session after the page has opened is taken into account.
    auto *photos = new AppGamePhotoEnvironment(services, backend, [env] { return env->remoteAllowed(); });
    neighbours.photos = photos;
    auto *screen =
        new GameUnifiedScreen(*env, std::move(neighbours), std::move(game), std::move(memberId), preferredTabKey);
    // The environment goes with the screen, after the screen's state has closed.
    env->setParent(screen);
    // Qt deletes children in the QObject destructor, which runs after the screen's own members are
    // destroyed, so the pointer in neighbours.photos stays valid for as long as the screen can use
    // it.
    photos->setParent(screen);
    return screen;
}

} // namespace quorvel
