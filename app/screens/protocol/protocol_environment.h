#pragma once

#include "models/game.h"
#include "models/game_file.h"
#include "models/game_log.h"
#include "models/game_log_audio.h"
#include "models/member.h"
#include "models/unit.h"
#include "platform/preferences_store.h"
#include "services/core/app_lifecycle_state.h"
#include "services/gameday/gameday_environment.h"
#include "services/outbox/queued_operation.h"
#include "services/protocol/game_log_changes.h"
#include "services/protocol/protocol_log_search.h"
#include "services/sync/refused_write.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

class EditGameLogEnvironment;

// What a screen that lists one game's protocol works with: the local-first reads and the local
// change stream of the entries, the outbox, the media counts and caches, the organisation's units
// and members, and the offline protocol writes (local first, sent by the outbox later). The
// composition root implements it over its services; tests give a fake. Every read and write that
// fails raises.
class ProtocolEnvironment : public QObject {
    Q_OBJECT

public:
    using Logs = std::vector<GameLog>;

    virtual Clock &clock() = 0;
    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;
    virtual bool backendOnline() const = 0;
    virtual bool offlineModeOn() const = 0;
    virtual AppLifecycleState lifecycleState() const = 0;

    // What the local store holds; onFresh runs after a background refresh stored the backend's
    // entries. minSyncInterval zero asks the backend at once.
    virtual QCoro::Task<Logs> getGameLogsLocalFirst(QString gameId, std::chrono::milliseconds minSyncInterval,
                                                    std::function<void()> onFresh) = 0;
    virtual QCoro::Task<Logs> getLocalGameLogs(QString gameId) = 0;
    // Calls onChange now and after every change of the game's local entries.
    virtual std::unique_ptr<GameDayWatch> watchGameLogs(QString gameId, std::function<void()> onChange) = 0;
    // What the realtime feed brought within one settle: the entries' changes, and whether the
    // game must be read again (the feed joined, or a row came that cannot be applied).
    struct LiveLogChanges {
        GameLogChanges changes;
        bool resync = false;
    };
    // Calls onChange soon after the game's entries changed on the backend, and when the feed joins;
    // none where there is no realtime client.
    virtual std::unique_ptr<GameDayWatch> watchLiveLogChanges(QString /*gameId*/,
                                                              std::function<void(LiveLogChanges)> /*onChange*/) {
        return nullptr;
    }
    // Applies backend changes of the game's entries to the local copy (an entry with a queued
    // operation keeps its local form); returns what it wrote and removed, and then the copy's
    // change stream tells the list too.
    virtual QCoro::Task<GameLogChanges> applyLogChanges(QString gameId, GameLogChanges changes) = 0;
    // The game's entries changed on the backend from since on, removed ones included.
    virtual QCoro::Task<GameLogChanges> readLogChangesSince(QString gameId, Timestamp since) = 0;

    // Calls onChange after every change of the outbox (an operation queued, sent or removed).
    virtual std::unique_ptr<GameDayWatch> watchOutbox(std::function<void()> onChange) = 0;
    // Calls onRefused for every queued write the backend refuses for good.
    virtual std::unique_ptr<GameDayWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) = 0;
    // Queued operations that are not dead letters.
    virtual QCoro::Task<std::vector<QueuedOperation>> pendingOperations() = 0;
    // The operations the backend refused for good (dead letters).
    virtual QCoro::Task<std::vector<QueuedOperation>> refusedOperations() = 0;
    virtual QCoro::Task<void> removeOperation(QString operationId) = 0;
    // The queued operations of one game, pending and refused apart.
    struct GameOperations {
        std::vector<QueuedOperation> pending;
        std::vector<QueuedOperation> refused;
    };
    virtual QCoro::Task<GameOperations> gameOperations(QString gameId) = 0;

    virtual QCoro::Task<ProtocolMediaCounts> countMedia(QString gameId, QStringList logIds, QString organizationId) = 0;
    virtual QCoro::Task<std::vector<GameFile>> readGameFiles(QString gameId, QString organizationId) = 0;
    virtual QCoro::Task<std::vector<GameLogAudio>> readGameLogAudio(QString logId, QString organizationId) = 0;
    virtual bool fileExists(const QString &path) const = 0;
    // The photo's bytes from the account's cache, downloaded when missing.
    virtual QCoro::Task<QByteArray> photoBytes(QString fileId, QString filePath) = 0;
    // Fills the caches in the background; never fails.
    virtual void preCachePhoto(QString fileId, QString filePath) = 0;
    virtual void preCacheAudio(QString storagePath) = 0;

    virtual QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId) = 0;
    virtual QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) = 0;
    // Member id -> name of everyone who wrote an entry of the game, guests included, as far as
    // the caller may read the protocol; for a guest, who cannot read the club's members.
    virtual QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) {
        Q_UNUSED(gameId);
        co_return {};
    }
    virtual QCoro::Task<QStringList> dismissedGameIds(QString organizationId, QString userIdentifier) = 0;
    virtual QCoro::Task<void> undismissGame(QString gameId, QString organizationId, QString userIdentifier) = 0;
    virtual QCoro::Task<bool> canViewGameAudit(QString gameId) = 0;

    // The draft as the offline repository stores it: a new id, the time in UTC, the match time.
    virtual QCoro::Task<GameLog> createLog(GameLog draft, Game game) = 0;
    virtual QCoro::Task<GameLog> updateLogTime(GameLog entry, Timestamp occurredAt, QString organizationId) = 0;
    virtual QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt) = 0;
    // The offline delete: the entry's queued media go, the local row goes, "deleteGameLog" is queued.
    virtual QCoro::Task<void> deleteLog(GameLog entry, QString organizationId) = 0;
    virtual QCoro::Task<void> clearLogs(QString gameId, QString organizationId) = 0;
    // A goal is archived on the backend at once (its score changes there), then removed locally.
    virtual QCoro::Task<void> deleteLogOnline(QString logId) = 0;
    virtual QCoro::Task<void> deleteLocalLog(QString logId) = 0;
    virtual QCoro::Task<Game> getGame(QString gameId) = 0;
    virtual QCoro::Task<Game> correctScore(std::vector<Json> additions, qint64 expectedGuest, qint64 expectedHome,
                                           QString gameId, QString memberId, QStringList removeLogIds,
                                           qint64 targetGuest, qint64 targetHome) = 0;

    // What the entry editor works with; none where no editor can open.
    virtual EditGameLogEnvironment *editor() { return nullptr; }

signals:
    void connectivityChanged();
};

} // namespace quorvel
