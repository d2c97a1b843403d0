/*
 * Serves a game's protocol from several sources: lists come from the local-first reads or the
 * local database, while creating, retiming, clearing and correcting entries go through an offline
 * repository built for each call. Some requests go directly to the backend operations. Watches
 * return a handle and report through callbacks; live rows are typed by watchLiveLogChanges and can
 * then be stored with applyLogChanges. The two media caches and the editor environment are built
 * on first use and kept until this object is destroyed.
 */
#include "startup/protocol_wiring.h"

#include "platform/preferences_store.h"
#include "services/core/service_errors.h"
#include "services/gameday/game_live_changes.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/local_database_service.h"
#include "services/media/audio_cache_service.h"
#include "services/media/media_cache_support.h"
#include "services/media/photo_cache_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_write_context.h"
#include "services/sync/held_watch.h"
#include "services/sync/refused_write_watch.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "startup/protocol_editor_wiring.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// A pre-cache is a convenience: one that cannot start leaves the entry to load on view.
template <typename Start> void startProtocolPreCache(Start start, const char *what) {
    // Only exceptions thrown synchronously end here, such as one from building the cache inside
    // start(). A failure held by the returned task goes to fireAndForget, together with the label.
    try {
        fireAndForget(start(), QStringLiteral("GameLogsScreen"), QString::fromLatin1(what));
    } catch (...) {
    }
}

} // namespace

AppProtocolEnvironment::AppProtocolEnvironment(AppServices &services, BackendServices &backend,
                                               GameDayEnvironment &device)
    : _services(services), _backend(backend), _device(device) {
    // Signal to signal: listeners of this object hear the device's connectivity changes without
    // knowing the device. Qt removes the connection when either object is destroyed.
    connect(&_device, &GameDayEnvironment::connectivityChanged, this, &ProtocolEnvironment::connectivityChanged);
}

AppProtocolEnvironment::~AppProtocolEnvironment() = default;

// Builds the cache at the first request and returns the same object from then on, so photoBytes
// and preCachePhoto work on one cache. The check takes no lock and relies on its calls coming from
// one thread.
PhotoCacheService &AppProtocolEnvironment::photoCache() {
    if (!_photos) {
        _photos = std::make_unique<PhotoCacheService>(_backend.core().gateway(), _backend.mediaCacheEnvironment());
    }
    return *_photos;
}

// Works like photoCache(). editor() passes this object on, so the list and the editor share a
// single audio cache.
AudioCacheService &AppProtocolEnvironment::audioCache() {
    if (!_audio) {
        _audio = std::make_unique<AudioCacheService>(_backend.core().gateway(), _backend.mediaCacheEnvironment());
    }
    return *_audio;
}

QCoro::Task<ProtocolEnvironment::Logs>
AppProtocolEnvironment::getGameLogsLocalFirst(QString gameId, std::chrono::milliseconds minSyncInterval,
                                              std::function<void()> onFresh) {
    // The wrapper drops the logs the service hands over, because onFresh takes no arguments. It
    // also tolerates an empty onFresh; calling an empty std::function would throw
    // std::bad_function_call.
    LocalFirstReadService::OnFresh<Logs> fresh = [onFresh](const Logs &) {
        if (onFresh) {
            onFresh();
        }
    };
    return _backend.localFirstReads().getGameLogsLocalFirst(std::move(gameId), minSyncInterval, std::move(fresh));
}

// Asks the local log store directly, with neither a sync interval nor a callback for fresher data,
// unlike getGameLogsLocalFirst.
QCoro::Task<ProtocolEnvironment::Logs> AppProtocolEnvironment::getLocalGameLogs(QString gameId) {
    return _backend.localDatabase().logs().getGameLogs(std::move(gameId));
}

std::unique_ptr<GameDayWatch> AppProtocolEnvironment::watchGameLogs(QString gameId, std::function<void()> onChange) {
    // The change key alone: the list reads its entries itself, so a stream's own read of the
    // whole list at every change would only be a second one.
    const QString key = QStringLiteral("game_logs:") + gameId;
    // Whole keys are compared, not prefixes. For game "g7" the key is "game_logs:g7", so a change
    // to "game_logs:g71" or "outbox" does not call onChange.
    auto subscription = _backend.localDatabase().changeEvents().subscribe([onChange, key](const QString &changed) {
        if (changed == key) {
            onChange();
        }
    });
    // One call right away lets the caller do its first read. It comes after subscribing, so a
    // change arriving between the two steps is not lost. The callback runs before the caller holds
    // the returned handle and must not depend on it; it must not be empty either.
    onChange();
    return holdWatch<GameDayWatch>(std::move(subscription));
}

std::unique_ptr<GameDayWatch>
AppProtocolEnvironment::watchLiveLogChanges(QString gameId, std::function<void(LiveLogChanges)> onChange) {
    // Captures copies of gameId and onChange, since batches arrive after this method has returned.
    std::function<void(GameLiveChanges::Batch)> typed = [gameId, onChange](GameLiveChanges::Batch batch) {
        LiveLogChanges live{GameLogChanges::fromFeed(batch.rows, gameId), batch.resync};
        // Either sign is enough to ask for a resync. A batch with resync false whose parsed
        // changes are marked incomplete is still delivered with resync true, along with the
        // changes that could be read.
        live.resync = live.resync || live.changes.incomplete;
        onChange(std::move(live));
    };
    return _backend.core().gameLiveChanges().watchRows(gameId, {QStringLiteral("game_logs")}, std::move(typed));
}

// Stores the changes in the local database and builds the result from the store's answer, not from
// the request. Callers should therefore go on with the returned upserts and removed ids, as the
// passed ones have been moved away.
QCoro::Task<GameLogChanges> AppProtocolEnvironment::applyLogChanges(QString gameId, GameLogChanges changes) {
    auto applying = _backend.localDatabase().logs().applyGameLogChanges(std::move(gameId), std::move(changes.upserts),
                                                                        std::move(changes.removedIds));
    GameLogStore::AppliedChanges applied = co_await applying;
    GameLogChanges out;
    out.upserts = std::move(applied.written);
    out.removedIds = std::move(applied.removedIds);
    co_return out;
}

// Asks the backend for rows changed since the given time and parses them for this game. Nothing is
// stored here; the result has to go through applyLogChanges to reach the local database.
QCoro::Task<GameLogChanges> AppProtocolEnvironment::readLogChangesSince(QString gameId, Timestamp since) {
    auto reading = _backend.operations().gameLogs.getGameLogRowsChangedSince(gameId, since);
    const std::vector<Json> rows = co_await reading;
    co_return GameLogChanges::fromRows(rows, gameId);
}

// Listens to the sync worker instead of the local change keys. The callback receives the refused
// write itself, where watchOutbox only says that something has changed.
std::unique_ptr<GameDayWatch>
AppProtocolEnvironment::watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) {
    return std::make_unique<RefusedWriteWatch<GameDayWatch>>(_backend.syncWorker(), std::move(onRefused));
}

// The "outbox" key carries no game id, so the callback fires for changes to any game's queue, and
// a caller interested in one game has to ask gameOperations again. Unlike watchGameLogs, this
// makes no first call, so the starting state must be read separately.
std::unique_ptr<GameDayWatch> AppProtocolEnvironment::watchOutbox(std::function<void()> onChange) {
    auto subscription = _backend.localDatabase().changeEvents().subscribe([onChange](const QString &key) {
        if (key == QLatin1String("outbox")) {
            onChange();
        }
    });
    return holdWatch<GameDayWatch>(std::move(subscription));
}

QCoro::Task<std::vector<QueuedOperation>> AppProtocolEnvironment::pendingOperations() {
    auto reading = _backend.offlineQueue().getPending();
    co_return QueuedOperation::fromRows(co_await reading);
}

// Fetches a game's waiting and refused operations with one queue call, so both lists come from the
// same answer.
QCoro::Task<ProtocolEnvironment::GameOperations> AppProtocolEnvironment::gameOperations(QString gameId) {
    auto reading = _backend.offlineQueue().getGameOperations(std::move(gameId));
    OfflineQueueService::GameOperations operations = co_await reading;
    // The order counts: pending first, dead letters second. Both lists have the same type, so
    // swapping them would compile and show refused writes as waiting ones.
    co_return GameOperations{QueuedOperation::fromRows(operations.pending),
                             QueuedOperation::fromRows(operations.deadLetters)};
}

// Refused operations are the queue's dead letters. No game id is passed, so this is not limited to
// one game as gameOperations is.
QCoro::Task<std::vector<QueuedOperation>> AppProtocolEnvironment::refusedOperations() {
    auto reading = _backend.offlineQueue().getDeadLetters();
    co_return QueuedOperation::fromRows(co_await reading);
}

QCoro::Task<void> AppProtocolEnvironment::removeOperation(QString operationId) {
    return _backend.offlineQueue().removeById(std::move(operationId));
}

QCoro::Task<ProtocolMediaCounts> AppProtocolEnvironment::countMedia(QString gameId, QStringList logIds,
                                                                    QString organizationId) {
    // The repository is a local object, so the method has to await the task before returning.
    // Handing the task straight back, as getLocalGameLogs does with a long-lived store, would
    // destroy the repository and the parameters while the task might still need them. The other
    // methods that create a repository follow the same rule.
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto counting = media.countForLogs(gameId, logIds, organizationId);
    co_return co_await counting;
}

QCoro::Task<std::vector<GameFile>> AppProtocolEnvironment::readGameFiles(QString gameId, QString organizationId) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto reading = media.readGameFiles(gameId, organizationId);
    co_return GameFile::fromRowsLenient(co_await reading);
}

QCoro::Task<std::vector<GameLogAudio>> AppProtocolEnvironment::readGameLogAudio(QString logId, QString organizationId) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto reading = media.readGameLogAudio(logId, organizationId);
    co_return GameLogAudio::fromRows(co_await reading);
}

bool AppProtocolEnvironment::fileExists(const QString &path) const {
    return QFileInfo::exists(path);
}

QCoro::Task<QByteArray> AppProtocolEnvironment::photoBytes(QString fileId, QString filePath) {
    return photoCache().getImageBytes(std::move(fileId), std::move(filePath));
}

// The lambda runs inside startProtocolPreCache, before this method returns, so capturing the
// parameters by reference works for it. photoCache() is called within the lambda too, which puts a
// failure to build the cache under the same catch.
void AppProtocolEnvironment::preCachePhoto(QString fileId, QString filePath) {
    startProtocolPreCache([&] { return photoCache().preCacheImage(fileId, filePath); }, "photo pre-cache");
}

void AppProtocolEnvironment::preCacheAudio(QString storagePath) {
    startProtocolPreCache([&] { return audioCache().preCacheAudio(storagePath); }, "audio pre-cache");
}

QCoro::Task<std::vector<Unit>> AppProtocolEnvironment::getUnitsLocalFirst(QString organizationId) {
    return _backend.localFirstReads().getUnitsLocalFirst(std::move(organizationId));
}

QCoro::Task<std::vector<Member>> AppProtocolEnvironment::getMembersLocalFirst(QString organizationId) {
    return _backend.localFirstReads().getMembersLocalFirst(std::move(organizationId));
}

QCoro::Task<QHash<QString, QString>> AppProtocolEnvironment::getGameReporterNames(QString gameId) {
    return _backend.operations().gameLogs.getGameReporterNames(std::move(gameId));
}

QCoro::Task<QStringList> AppProtocolEnvironment::dismissedGameIds(QString organizationId, QString userIdentifier) {
    OfflineDismissedGameRepository dismissed = _backend.offlineDismissedGames();
    auto reading = dismissed.read(organizationId, userIdentifier);
    co_return co_await reading;
}

QCoro::Task<void> AppProtocolEnvironment::undismissGame(QString gameId, QString organizationId,
                                                        QString userIdentifier) {
    OfflineDismissedGameRepository dismissed = _backend.offlineDismissedGames();
    auto restoring = dismissed.setDismissed(gameId, organizationId, userIdentifier);
    co_await restoring;
}

QCoro::Task<bool> AppProtocolEnvironment::canViewGameAudit(QString gameId) {
    return _backend.operations().gameLogs.canViewGameAudit(std::move(gameId));
}

// The returned entry is the repository's answer. Callers should continue with it, since the draft
// has been moved away.
QCoro::Task<GameLog> AppProtocolEnvironment::createLog(GameLog draft, Game game) {
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto creating = repository.create(std::move(draft), std::move(game));
    co_return co_await creating;
}

// The new time travels beside the entry rather than inside it, so the repository receives the
// entry with its old values together with occurredAt.
QCoro::Task<GameLog> AppProtocolEnvironment::updateLogTime(GameLog entry, Timestamp occurredAt,
                                                           QString organizationId) {
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto updating = repository.update(entry, occurredAt, organizationId);
    co_return co_await updating;
}

// Needs only the entry's id and the new time, where updateLogTime wants the whole entry and the
// organization.
QCoro::Task<GameLog> AppProtocolEnvironment::updateStructuredEventTime(QString logId, Timestamp occurredAt) {
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto updating = repository.updateStructuredEventTime(logId, occurredAt);
    co_return co_await updating;
}

QCoro::Task<void> AppProtocolEnvironment::deleteLog(GameLog entry, QString organizationId) {
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto removing = repository.remove(entry, organizationId);
    co_await removing;
}

QCoro::Task<void> AppProtocolEnvironment::clearLogs(QString gameId, QString organizationId) {
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto clearing = repository.clear(gameId, organizationId);
    co_await clearing;
}

// Goes directly to the backend operation and bypasses the offline repository that deleteLog uses.
// The local row is not addressed here; deleteLocalLog does that.
QCoro::Task<void> AppProtocolEnvironment::deleteLogOnline(QString logId) {
    return _backend.operations().gameLogs.deleteGameLog(std::move(logId));
}

// Removes the row through the local log store only; this method itself makes no backend call and
// uses no offline repository.
QCoro::Task<void> AppProtocolEnvironment::deleteLocalLog(QString logId) {
    return _backend.localDatabase().logs().deleteGameLogById(std::move(logId));
}

QCoro::Task<Game> AppProtocolEnvironment::getGame(QString gameId) {
    return _backend.operations().games.getGame(std::move(gameId));
}

// Guest comes before home in both pairs, and all four scores are plain qint64 values, so a swapped
// argument would compile unnoticed. Correcting 7:3 to 8:3, guest first, means expectedGuest 7,
// expectedHome 3, targetGuest 8 and targetHome 3. The game id likewise precedes the member id,
// both being QString.
QCoro::Task<Game> AppProtocolEnvironment::correctScore(std::vector<Json> additions, qint64 expectedGuest,
                                                       qint64 expectedHome, QString gameId, QString memberId,
                                                       QStringList removeLogIds, qint64 targetGuest,
                                                       qint64 targetHome) {
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto correcting = repository.correctScore(additions, expectedGuest, expectedHome, gameId, memberId, removeLogIds,
                                              targetGuest, targetHome);
    co_return co_await correcting;
}

// The first call also builds the audio cache, because audioCache() is evaluated as a constructor
// argument. Later calls return the same editor. The pointer stays owned by this object, so callers
// must not delete it or use it after this environment is gone.
EditGameLogEnvironment *AppProtocolEnvironment::editor() {
    if (!_editor) {
        _editor = std::make_unique<AppEditGameLogEnvironment>(_services, _backend, _device, *this, audioCache());
    }
    return _editor.get();
}

} // namespace quorvel
