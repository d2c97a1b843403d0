#pragma once

#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The object-storage calls the audio operations make on one bucket. The backend client's storage
// API provides them; tests use a fake.
class AudioObjectStorage {
public:
    virtual ~AudioObjectStorage() = default;
    // Stores bytes at path; with upsert an existing object is replaced. An empty content type
    // leaves the choice to the storage client.
    virtual QCoro::Task<void> upload(QString path, QByteArray bytes, QString cacheControl, bool upsert,
                                     QString contentType) = 0;
    // A signed address valid for expiresIn seconds; fails for a missing object.
    virtual QCoro::Task<QString> createSignedUrl(QString path, int expiresIn) = 0;
    virtual QCoro::Task<void> remove(QStringList paths) = 0;
    // This storage for work under scope (see ObjectStorage::under).
    virtual std::shared_ptr<AudioObjectStorage> under(SessionScopePtr scope) {
        (void)scope;
        return std::shared_ptr<AudioObjectStorage>(this, [](AudioObjectStorage *) {});
    }
};

// Spoken audio of game log entries: the file in bucket "audio", its metadata row in
// "game_log_audio" and its transcript.
class GameLogAudioOperations {
public:
    static constexpr const char *bucket = "audio";
    static constexpr const char *pendingTranscript = "Transkription ausstehend";

    // No storage: bucket "audio" of the backend client's storage.
    GameLogAudioOperations(SupabaseService &gateway, std::shared_ptr<AudioObjectStorage> storage = nullptr,
                           Clock *clock = nullptr);

    // Returns the storage path.
    QCoro::Task<QString> uploadGameLogAudio(QByteArray audio, QString gameId, QString logId,
                                            std::optional<QString> uploadId = std::nullopt,
                                            SessionScopePtr scope = nullptr);
    // Records the metadata once per entry and path; returns the row's id.
    QCoro::Task<QString> saveGameLogAudio(std::optional<double> durationSeconds, qint64 fileSizeBytes, QString logId,
                                          QString storagePath, SessionScopePtr scope = nullptr);
    QCoro::Task<void> updateGameLogAudioTranscript(QString audioId, QString transcript,
                                                   SessionScopePtr scope = nullptr);
    // Stores the transcript only while none is stored; true when this text is the stored one.
    QCoro::Task<bool> updateGameLogAudioTranscriptIfPending(QString audioId, QString transcript,
                                                            SessionScopePtr scope = nullptr);
    std::function<QCoro::Task<bool>(QString, QString)> updateGameLogAudioTranscriptIfPendingFunction();
    QCoro::Task<void> deleteGameLogAudio(QString audioId, SessionScopePtr scope = nullptr);
    // A signed address (one hour) for a stored path or a storage URL.
    QCoro::Task<QString> getAudioFileUrl(QString rawPath);

    // "game_logs/<game>/<entry>_<suffix>.<ext>"; ext after the bytes' real format.
    static QString audioObjectPath(const QString &gameId, const QString &logId, const QString &suffix,
                                   const QByteArray &audio);
    // The file extension of the audio format the bytes are in ("m4a" when not recognised).
    static QString audioExtension(const QByteArray &audio);
    // The row id: the name-based (v5) UUID of "qorv-audio:<entry>:<path>" in the URL namespace.
    static QString audioRowId(const QString &logId, const QString &storagePath);
    // The paths a stored value may name inside the bucket, best first, without duplicates.
    static QStringList audioPathCandidates(const QString &rawPath);
    static bool isPendingTranscript(const std::optional<QString> &transcript);

private:
    QCoro::Task<QString> saveSteps(std::optional<double> durationSeconds, qint64 fileSizeBytes, QString logId,
                                   QString storagePath, SessionScopePtr scope);
    QCoro::Task<void> deleteSteps(QString audioId, SessionScopePtr scope);

    SupabaseService &_gateway;
    std::shared_ptr<AudioObjectStorage> _storage;
    Clock *_clock;
};

} // namespace quorvel
