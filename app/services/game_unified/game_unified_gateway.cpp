/*
 * Serves the game workspace's reads, watches and writes over the services held in _deps, mostly
 * choosing, ordering and combining their calls. Many reads go through the local-first read
 * service, while watches listen to the local database, so protocol rows that arrive live are
 * stored there first and reach the screen through watchGameLogs. Several writes build a repository
 * from a write context taken when the call starts. A failed read or write surfaces at the caller's
 * co_await, whereas an error in a game or protocol watch is only logged.
 */
#include "services/game_unified/game_unified_gateway.h"

#include "services/beta/beta_service.h"
#include "services/export/protocol_pdf_service.h"
#include "services/game_unified/game_unified_protocol_writes.h"
#include "services/gameday/game_live_changes.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_conflict_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/protocol/edit_game_log_environment.h"
#include "services/protocol/game_log_changes.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/sync/held_watch.h"
#include "services/sync/refused_write_watch.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel {

// _corrections is built from _deps, so _deps must stay declared before it in the class: members
// are initialised in declaration order, whatever this list shows. The callback keeps a plain
// pointer to the live location service, which therefore has to outlive the corrections store.
GameUnifiedGateway::GameUnifiedGateway(Dependencies deps)
    : _deps(std::move(deps)), _corrections(_deps.writeContext, [sharing = &_deps.liveLocation](QString gameId) {
          return sharing->stopForFinishedGame(std::move(gameId));
      }) {
    // Signal is connected to signal, so the workspace hears of permission and lifecycle changes
    // from this object and needs no access to the relay. The connections end by themselves when
    // either side is destroyed.
    connect(&_deps.relay, &GameDayEnvironment::permissionsChanged, this, &GameUnifiedEnvironment::permissionsChanged);
    connect(&_deps.relay, &GameDayEnvironment::lifecycleChanged, this, &GameUnifiedEnvironment::lifecycleChanged);
}

GameUnifiedGateway::~GameUnifiedGateway() = default;

// Built on the first call and then reused, so callers share one object and whatever it caches. The
// pointer is borrowed: the gateway keeps ownership and callers must not delete it. If the factory
// gives nothing, the result is null and the next call tries again.
GameUnifiedProtocolWrites *GameUnifiedGateway::protocolWrites() {
    if (!_protocolWrites) {
        _protocolWrites = _deps.makeProtocolWrites();
    }
    return _protocolWrites.get();
}

Clock &GameUnifiedGateway::clock() {
    return _deps.clock;
}

PreferencesStore &GameUnifiedGateway::preferences() {
    return _deps.preferences;
}

const AccountSession &GameUnifiedGateway::account() {
    return _deps.relay.account();
}

AppLifecycleState GameUnifiedGateway::lifecycleState() const {
    return _deps.relay.lifecycleState();
}

// All three conditions must hold. With the backend online but offline mode switched on, for
// example, the answer is still false.
bool GameUnifiedGateway::remoteAllowed() const {
    return _deps.relay.backendOnline() && !_deps.relay.offlineModeOn() && !_deps.relay.authenticationRequired();
}

std::optional<QString> GameUnifiedGateway::sessionUserId() const {
    return _deps.relay.sessionUserId();
}

// The pattern of the reads below: the task sits in a local and the arguments are by-value
// parameters, so both live in this coroutine's frame until the awaited result is in. Turning a
// parameter into a reference would let it dangle once the caller moves on during the await.
QCoro::Task<QStringList> GameUnifiedGateway::getPermissions(QString memberId) {
    auto reading = _deps.permissions.getPermissions(memberId);
    co_return co_await reading;
}

QCoro::Task<std::optional<GuestPermissions>> GameUnifiedGateway::getGuestPermissions(QString memberId, QString gameId) {
    auto reading = _deps.guestPermissions.getGuestPermissions(memberId, gameId);
    co_return co_await reading;
}

QCoro::Task<MemberRoleGameScope> GameUnifiedGateway::getMemberRoleGameScope(QString memberId) {
    auto reading = _deps.roles.getMemberRoleGameScope(memberId);
    co_return co_await reading;
}

QCoro::Task<std::optional<Game>> GameUnifiedGateway::getGameLocalFirst(QString gameId) {
    auto reading = _deps.reads.getGameLocalFirst(gameId);
    co_return co_await reading;
}

std::unique_ptr<GameUnifiedWatch>
GameUnifiedGateway::watchGame(QString gameId, std::function<void(const std::optional<Game> &)> onGame) {
    auto stream = _deps.localDatabase.games().watchGame(gameId);
    // The listener is attached before the stream moves into the holder that the caller gets. An
    // error is logged and does not reach onGame, so a caller can't tell a failed watch from one
    // without news.
    stream.listen(std::move(onGame), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GameUnified] Game watch failed: ") + errorText(error));
    });
    return holdWatch<GameUnifiedWatch>(std::move(stream));
}

// Joins two watches with different effects. A change in one of the listed tables calls onChange,
// which asks for a reload, while protocol rows are written to the local database directly. That is
// why game_logs is missing from the list: with it there, each protocol row would also trigger the
// whole pass.
std::unique_ptr<GameUnifiedWatch> GameUnifiedGateway::watchLiveChanges(QString gameId, std::function<void()> onChange) {
    const QStringList tables{QStringLiteral("games"), QStringLiteral("game_todos"), QStringLiteral("game_units")};
    auto live = _deps.liveChanges.watch(gameId, tables, onChange);
    // The protocol's rows go into the local copy, whose stream shows them; only a join, or a row
    // that cannot be applied, asks for the whole pass.
    LocalDatabaseService *db = &_deps.localDatabase;
    // Captures the database's address and not this, so the callback needs the database, and not
    // the gateway's own members, to be alive for as long as the watch runs.
    std::function<void(GameLiveChanges::Batch)> applyRows = [db, gameId, onChange](GameLiveChanges::Batch batch) {
        GameLogChanges changes = GameLogChanges::fromFeed(batch.rows, gameId);
        if (!changes.empty()) {
            // The write is started without being awaited, so onChange below may run before the
            // rows are stored. Only the two lists are moved out of changes, which leaves its
            // incomplete flag readable afterwards.
            fireAndForget(
                db->logs().applyGameLogChanges(gameId, std::move(changes.upserts), std::move(changes.removedIds)),
                QStringLiteral("GameUnified"), QStringLiteral("live protocol rows"));
        }
        // A batch with one usable row and neither flag set is stored without calling onChange. A
        // join that brings no rows skips the write and calls it once; a batch mixing usable and
        // unusable rows does both.
        if ((batch.resync || changes.incomplete) && onChange) {
            onChange();
        }
    };
    auto logs = _deps.liveChanges.watchRows(gameId, {QStringLiteral("game_logs")}, std::move(applyRows));
    // Holds both watches behind the single handle the caller expects, so releasing that handle
    // releases the two together.
    struct Both final : GameUnifiedWatch {
        std::unique_ptr<GameDayWatch> live;
        std::unique_ptr<GameDayWatch> logs;
    };
    auto both = std::make_unique<Both>();
    both->live = std::move(live);
    both->logs = std::move(logs);
    return both;
}

QCoro::Task<std::vector<GameLog>> GameUnifiedGateway::getGameLogsLocalFirst(QString gameId,
                                                                            std::chrono::milliseconds interval) {
    auto reading = _deps.reads.getGameLogsLocalFirst(gameId, interval);
    co_return co_await reading;
}

std::unique_ptr<GameUnifiedWatch>
GameUnifiedGateway::watchGameLogs(QString gameId, std::function<void(const std::vector<GameLog> &)> onLogs) {
    auto stream = _deps.localDatabase.logs().watchGameLogs(gameId);
    stream.listen(std::move(onLogs), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GameUnified] Protocol watch failed: ") + errorText(error));
    });
    return holdWatch<GameUnifiedWatch>(std::move(stream));
}

QCoro::Task<std::vector<GameTodo>> GameUnifiedGateway::getGameTodosLocalFirst(QString gameId) {
    auto reading = _deps.reads.getGameTodosLocalFirst(gameId);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameUnit>>
GameUnifiedGateway::getGameUnitsLocalFirst(QString gameId, QString organizationId, bool force,
                                           std::function<void(const std::vector<GameUnit> &)> onFresh) {
    // A forced read passes an interval of 0 ms, any other 10000 ms, which is ten seconds. The
    // protocol read above leaves this choice to its caller instead.
    const std::chrono::milliseconds interval(force ? 0 : 10000);
    auto reading = _deps.reads.getGameUnitsLocalFirst(gameId, organizationId, interval, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<QHash<QString, GameLogMediaCount>> GameUnifiedGateway::countMediaForLogs(QString gameId, QStringList logIds,
                                                                                     QString organizationId) {
    // The repository is a named local because the task may still use it after suspending; it lives
    // in this frame until the count is back. The write context is fetched anew for each call, not
    // kept from an earlier one.
    OfflineGameMediaRepository media = OfflineGameMediaRepository(_deps.writeContext());
    auto counting = media.countForLogs(gameId, logIds, organizationId);
    co_return co_await counting;
}

QCoro::Task<std::vector<Json>> GameUnifiedGateway::readGameFiles(QString gameId, QString organizationId) {
    OfflineGameMediaRepository media = OfflineGameMediaRepository(_deps.writeContext());
    auto reading = media.readGameFiles(gameId, organizationId);
    co_return co_await reading;
}

QCoro::Task<QByteArray> GameUnifiedGateway::photoBytes(QString fileId, QString filePath) {
    // The entry editor's photo cache, the one the protocol's screens share.
    GameUnifiedProtocolWrites *writes = protocolWrites();
    EditGameLogEnvironment *editor = writes ? writes->editor() : nullptr;
    // Without protocol writes or without an editor the result is an empty array and no exception,
    // so callers have to expect empty bytes. Asking for a photo may also be what first creates the
    // protocol writes.
    if (!editor) {
        co_return QByteArray();
    }
    auto loading = editor->photoBytes(fileId, filePath);
    co_return co_await loading;
}

QCoro::Task<std::vector<Json>> GameUnifiedGateway::pendingOperations() {
    auto reading = _deps.queue.getPending();
    co_return co_await reading;
}

QCoro::Task<std::vector<Json>> GameUnifiedGateway::deadLetterOperations() {
    auto reading = _deps.queue.getDeadLetters();
    co_return co_await reading;
}

QCoro::Task<std::vector<OfflineConflict>> GameUnifiedGateway::openConflicts(QString gameId, QString organizationId,
                                                                            QString viewerId) {
    auto reading = _deps.conflicts.openForGame(gameId, organizationId, viewerId);
    co_return co_await reading;
}

QCoro::Task<void> GameUnifiedGateway::resolveConflict(OfflineConflict conflict, QString resolution) {
    OfflineConflictService &conflicts = _deps.conflicts;
    if (resolution == QStringLiteral("local")) {
        auto resolving = conflicts.useLocalVersion(conflict);
        co_await resolving;
    } else if (resolution == QStringLiteral("server")) {
        auto resolving = conflicts.useServerVersion(conflict);
        co_await resolving;
    } else {
        // Takes whatever is not exactly "local" or "server", "manual" included.
        auto resolving = conflicts.markManualMerge(conflict);
        co_await resolving;
    }
}

QCoro::Task<std::vector<Member>> GameUnifiedGateway::getMembersLocalFirst(QString organizationId) {
    auto reading = _deps.reads.getMembersLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<QHash<QString, QString>> GameUnifiedGateway::getGameReporterNames(QString gameId) {
    // The protocol operations are an optional dependency; without them the map is empty and
    // entries have no names from here.
    if (!_deps.gameLogs) {
        co_return {};
    }
    auto reading = _deps.gameLogs->getGameReporterNames(gameId);
    co_return co_await reading;
}

QCoro::Task<std::vector<Competition>> GameUnifiedGateway::getCompetitionsLocalFirst(QString organizationId) {
    auto reading = _deps.reads.getCompetitionsLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<std::optional<Competition>> GameUnifiedGateway::getCompetitionLocalFirst(QString competitionId,
                                                                                     QString organizationId) {
    auto reading = _deps.reads.getCompetitionLocalFirst(competitionId, organizationId);
    co_return co_await reading;
}

QCoro::Task<bool> GameUnifiedGateway::betaFeatureEnabled(QString organizationId, QString featureKey) {
    // The club's flags as the beta service keeps them: the stored copy first, then the backend's.
    BetaService &beta = _deps.beta;
    auto priming = beta.primeFromPrefs(organizationId);
    co_await priming;
    auto loading = beta.loadAndCacheBetaForOrg(organizationId);
    co_await loading;
    // This lookup does not wait for anything, so it must come after both awaits, which fill the
    // cache it reads. An exception from either step ends the call before an answer is given.
    co_return beta.isBetaFeatureEnabledCached(organizationId, featureKey);
}

QCoro::Task<std::optional<TwoLegGameTieResult>> GameUnifiedGateway::getTwoLegGameTieLocalFirst(QString organizationId,
                                                                                               QString tieId) {
    auto reading = _deps.reads.getTwoLegGameTieLocalFirst(organizationId, tieId);
    co_return co_await reading;
}

QCoro::Task<std::vector<RadioPartnerLayout>> GameUnifiedGateway::readLayouts(QString organizationId) {
    auto reading = _deps.layouts.readLayouts(organizationId);
    co_return co_await reading;
}

QCoro::Task<void> GameUnifiedGateway::applySavedLayout(Game game, QString layoutId) {
    auto applying = _deps.gameUnits.applySavedLayout(game, layoutId);
    co_await applying;
}

QCoro::Task<void> GameUnifiedGateway::markGameNotificationsRead(QString gameId, QString memberId) {
    auto marking = _deps.relay.markGameNotificationsRead(gameId, memberId);
    co_await marking;
}

std::unique_ptr<GameUnifiedWatch>
GameUnifiedGateway::watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) {
    // The watch works on the sync worker directly, so the worker has to outlive the returned
    // handle.
    return std::make_unique<RefusedWriteWatch<GameUnifiedWatch>>(_deps.syncWorker, std::move(onRefused));
}

QCoro::Task<Game> GameUnifiedGateway::saveGameData(Game game, std::optional<GameUpdateArgs> args,
                                                   std::optional<QString> comment,
                                                   std::function<void(const Game &)> onGameStored) {
    // One repository, so the comment goes to the same account as the game data.
    OfflineGameRepository games = OfflineGameRepository(_deps.writeContext());
    // Copied before game is moved into the update. When there are no arguments this copy is also
    // the game the comment is written for and the one returned, and onGameStored is not called.
    Game stored = game;
    if (args) {
        auto updating = games.update(std::move(game), std::move(*args));
        stored = co_await updating;
        // Runs between the two writes. If the update raises, neither this callback nor the comment
        // write happens; if the comment write raises later, the caller has already been told about
        // the stored game.
        if (onGameStored) {
            onGameStored(stored);
        }
    }
    // Tests whether a comment was given, not whether it has text: an empty string is still
    // written, while none leaves the stored comment alone.
    if (comment) {
        auto commenting = games.updateGamedayComment(stored, std::move(*comment));
        co_await commenting;
    }
    co_return stored;
}

QCoro::Task<std::optional<QString>> GameUnifiedGateway::readGamedayComment(Game game) {
    OfflineGameRepository games = OfflineGameRepository(_deps.writeContext());
    auto reading = games.readGamedayComment(std::move(game));
    co_return co_await reading;
}

QCoro::Task<void> GameUnifiedGateway::assignGameUnits(Game game, std::vector<Json> entries) {
    auto assigning = _deps.gameUnits.assign(std::move(entries), std::move(game));
    co_await assigning;
}

QCoro::Task<std::vector<Unit>> GameUnifiedGateway::getUnitsLocalFirst(QString organizationId) {
    auto reading = _deps.reads.getUnitsLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> GameUnifiedGateway::getAllOrganizationGames(QString organizationId) {
    auto reading = _deps.games.getAllOrganizationGames(organizationId);
    co_return co_await reading;
}

std::vector<ClubSuggestion> GameUnifiedGateway::clubDirectory() {
    // The directory ships with the application; a copy that cannot be read offers no clubs.
    try {
        return ClubSuggestion::readDirectory();
    } catch (...) {
        return {};
    }
}

QCoro::Task<void> GameUnifiedGateway::clearGameLogs(QString gameId, QString organizationId) {
    // Kept as a local for the same reason as the other repositories: it must exist until the
    // awaited clearing has finished.
    OfflineGameLogRepository logs(_deps.writeContext());
    auto clearing = logs.clear(gameId, organizationId);
    co_await clearing;
}

QCoro::Task<std::vector<Json>> GameUnifiedGateway::readPositionCheckinLogs(Game game) {
    // Named: the read touches the repository after its first await.
    OfflinePositionCheckinRepository checkins(_deps.writeContext());
    auto reading = checkins.readLabelledLogs(game);
    co_return co_await reading;
}

QCoro::Task<std::shared_ptr<pdf::PdfDocument>> GameUnifiedGateway::generateProtocolPdf(ProtocolPdfRequest request) {
    auto rendering = _deps.pdf.generateProtocolPdf(std::move(request));
    co_return co_await rendering;
}

QCoro::Task<void> GameUnifiedGateway::savePdf(QString fileName, std::shared_ptr<pdf::PdfDocument> document) {
    // The shared pointer parameter keeps the document alive in this frame until saving has
    // finished, even if the caller drops its own copy meanwhile.
    auto saving = _deps.pdf.savePdf(fileName, document);
    co_await saving;
}

} // namespace quorvel
