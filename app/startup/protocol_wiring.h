/*
 * Gives the protocol list a single object to talk to: device questions are passed to the game day
 * environment, and data and queue requests to the backend services. Coroutines cover single reads
 * and writes, while watch handles report later changes through callbacks. The caches and the
 * editor environment are owned here and created on demand, and the editor shares this object's
 * audio cache.
 */
#pragma once

#include "screens/protocol/protocol_environment.h"

#include <memory>

namespace quorvel {

class AppEditGameLogEnvironment;
class AppServices;
class BackendServices;
class AudioCacheService;
class PhotoCacheService;

// A game's protocol over the composition root: the local-first reads and the local change
// stream, the outbox, the media repository and caches, and the offline protocol repository,
// whose writes the outbox sends later. Connectivity, lifecycle and preferences come from the
// screen that embeds the list.
class AppProtocolEnvironment final : public ProtocolEnvironment {
    Q_OBJECT

public:
    // Keeps references to all three arguments, so they must outlive this object. Nothing is built
    // yet; caches and editor wait for their first use.
    AppProtocolEnvironment(AppServices &services, BackendServices &backend, GameDayEnvironment &device);
    // Defined in the source file, where the cache and editor types are complete. A unique_ptr
    // cannot delete a type that is only forward-declared, as these are here.
    ~AppProtocolEnvironment() override;

    // The device's state is the game day's.
    Clock &clock() override { return _device.clock(); }
    PreferencesStore &preferences() override { return _device.preferences(); }
    const AccountSession &account() override { return _device.account(); }
    // Asked of the device at every call, not stored, so two calls may differ. connectivityChanged
    // is passed on from the same device and tells when to ask again.
    bool backendOnline() const override { return _device.backendOnline(); }
    bool offlineModeOn() const override { return _device.offlineModeOn(); }
    AppLifecycleState lifecycleState() const override { return _device.lifecycleState(); }

    // onFresh may be empty here; the callback of watchGameLogs may not, since that one is called
    // without a check.
    QCoro::Task<Logs> getGameLogsLocalFirst(QString gameId, std::chrono::milliseconds minSyncInterval,
                                            std::function<void()> onFresh) override;
    QCoro::Task<Logs> getLocalGameLogs(QString gameId) override;
    std::unique_ptr<GameDayWatch> watchGameLogs(QString gameId, std::function<void()> onChange) override;
    std::unique_ptr<GameDayWatch> watchLiveLogChanges(QString gameId,
                                                      std::function<void(LiveLogChanges)> onChange) override;
    QCoro::Task<GameLogChanges> applyLogChanges(QString gameId, GameLogChanges changes) override;
    QCoro::Task<GameLogChanges> readLogChangesSince(QString gameId, Timestamp since) override;
    std::unique_ptr<GameDayWatch> watchOutbox(std::function<void()> onChange) override;
    std::unique_ptr<GameDayWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override;
    QCoro::Task<std::vector<QueuedOperation>> pendingOperations() override;
    QCoro::Task<std::vector<QueuedOperation>> refusedOperations() override;
    QCoro::Task<GameOperations> gameOperations(QString gameId) override;
    QCoro::Task<void> removeOperation(QString operationId) override;
    QCoro::Task<ProtocolMediaCounts> countMedia(QString gameId, QStringList logIds, QString organizationId) override;
    QCoro::Task<std::vector<GameFile>> readGameFiles(QString gameId, QString organizationId) override;
    QCoro::Task<std::vector<GameLogAudio>> readGameLogAudio(QString logId, QString organizationId) override;
    bool fileExists(const QString &path) const override;
    QCoro::Task<QByteArray> photoBytes(QString fileId, QString filePath) override;
    // Neither pre-cache method returns a task, so a caller cannot wait for it or learn whether it
    // worked.
    void preCachePhoto(QString fileId, QString filePath) override;
    void preCacheAudio(QString storagePath) override;
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId) override;
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override;
    QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId) override;
    QCoro::Task<QStringList> dismissedGameIds(QString organizationId, QString userIdentifier) override;
    QCoro::Task<void> undismissGame(QString gameId, QString organizationId, QString userIdentifier) override;
    QCoro::Task<bool> canViewGameAudit(QString gameId) override;
    QCoro::Task<GameLog> createLog(GameLog draft, Game game) override;
    QCoro::Task<GameLog> updateLogTime(GameLog entry, Timestamp occurredAt, QString organizationId) override;
    QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt) override;
    QCoro::Task<void> deleteLog(GameLog entry, QString organizationId) override;
    QCoro::Task<void> clearLogs(QString gameId, QString organizationId) override;
    QCoro::Task<void> deleteLogOnline(QString logId) override;
    QCoro::Task<void> deleteLocalLog(QString logId) override;
    QCoro::Task<Game> getGame(QString gameId) override;
    QCoro::Task<Game> correctScore(std::vector<Json> additions, qint64 expectedGuest, qint64 expectedHome,
                                   QString gameId, QString memberId, QStringList removeLogIds, qint64 targetGuest,
                                   qint64 targetHome) override;
    EditGameLogEnvironment *editor() override;
    // The account's audio cache, built on first use.
    AudioCacheService &audioCacheService() { return audioCache(); }

private:
    // Use these two accessors instead of the members: _photos and _audio are null until the
    // accessor has run once.
    PhotoCacheService &photoCache();
    AudioCacheService &audioCache();

    // Needed here only to be handed to the editor environment when editor() builds it.
    AppServices &_services;
    BackendServices &_backend;
    GameDayEnvironment &_device;
    std::unique_ptr<PhotoCacheService> _photos;
    std::unique_ptr<AudioCacheService> _audio;
    // Must stay declared after _audio. Members are destroyed in reverse order, so the editor,
    // which holds a reference to that cache, goes first.
    std::unique_ptr<AppEditGameLogEnvironment> _editor;
};

} // namespace quorvel
