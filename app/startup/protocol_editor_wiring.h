/*
 * Adapts the application's services, the game day device and the protocol list to the one
 * interface the entry editor is written against. AppProtocolEnvironment::editor() creates the
 * object and passes in itself and its own audio cache. Five collaborators are borrowed by
 * reference, while the audio player and the share target belong to this object. The coroutine
 * methods take their arguments by value, so a caller's strings and entries need not survive until
 * the task finishes.
 */
#pragma once

#include "services/protocol/edit_game_log_environment.h"

#include <memory>

namespace quorvel {

class AudioCacheService;
class AppServices;
class BackendServices;
class GameDayEnvironment;
class ProtocolEnvironment;

// The entry editor over the composition root: the offline protocol repository and the outbox
// for every write, the mirrored media of the signed-in account, the application's file picker,
// the system audio player and the transcription service. The photo and audio caches are the
// protocol list's.
class AppEditGameLogEnvironment final : public EditGameLogEnvironment {
    Q_OBJECT

public:
    AppEditGameLogEnvironment(AppServices &services, BackendServices &backend, GameDayEnvironment &device,
                              ProtocolEnvironment &protocol, AudioCacheService &audioCache);
    ~AppEditGameLogEnvironment() override;

    Clock &clock() override;
    PreferencesStore &preferences() override;
    bool canReachBackend() const override;
    QCoro::Task<std::vector<QueuedOperation>> pendingOperations() override;
    QCoro::Task<std::optional<Game>> localGame(QString gameId) override;
    QCoro::Task<GameLog> saveEntry(GameLog edited, std::optional<Timestamp> occurredAt,
                                   QString organizationId) override;
    QCoro::Task<void> applyQueuedCreateEdit(outbox::payloads::CreateGameLog payload, GameLog edited,
                                            QString operationId) override;
    QCoro::Task<std::vector<GameFile>> readGameLogFiles(QString gameId, QString gameLogId,
                                                        QString organizationId) override;
    QCoro::Task<std::vector<GameLogAudio>> readGameLogAudio(QString gameLogId, QString organizationId) override;
    std::unique_ptr<GameDayWatch> watchGameFiles(QString gameId, QString organizationId,
                                                 std::function<void(std::vector<GameFile>)> onFiles) override;
    QCoro::Task<void> deleteGameFile(QString fileId, QString filePath, QString organizationId) override;
    QCoro::Task<void> deleteGameLogAudio(QString audioId, QString organizationId,
                                         std::optional<QString> storagePath) override;
    QCoro::Task<QByteArray> photoBytes(QString fileId, QString filePath) override;
    bool fileExists(const QString &path) const override;
    ShareTarget &shareTarget() override;
    QString temporaryFolder() const override;
    QCoro::Task<std::optional<PickedFile>> pickImage(bool camera) override;
    QCoro::Task<outbox::payloads::UploadGameFile> queuePhoto(PickedGamePhoto photo) override;
    AudioPlayer &audioPlayer() override;
    QCoro::Task<QUrl> storedAudioSource(QString storagePath) override;
    QCoro::Task<QString> transcribe(QString storagePath) override;
    QCoro::Task<GameLog> storeRetranscription(GameLog entry, GameLogAudio clip, QString transcript,
                                              QString organizationId) override;

private:
    // Borrowed, not owned: the objects behind these five references must outlive the editor
    // environment.
    AppServices &_services;
    BackendServices &_backend;
    GameDayEnvironment &_device;
    ProtocolEnvironment &_protocol;
    // The same cache the protocol list uses. It belongs to the protocol environment that also owns
    // this object, so nothing here may delete it or keep it beyond that owner.
    AudioCacheService &_audioCache;
    // Owned here, unlike the references above, so the player is destroyed together with the editor
    // environment.
    std::unique_ptr<AudioPlayer> _player;
    DesktopShareTarget _share;
};

} // namespace quorvel
