/*
 * Plays the entry editor's surroundings in memory, so its state can run without a database,
 * network, picker or sound device. A test fills the public fields that reads answer from, such as
 * operations, files, audio and picked, then drives the state and looks at the lists that the
 * writes left behind. Failure switches make a call throw before it records its write, so an empty
 * list proves that nothing was stored. Writes do not flow back into what the reads return; a test
 * that needs this changes the fields or calls filesListener itself.
 */
#pragma once

#include "services/core/service_errors.h"
#include "services/protocol/edit_game_log_environment.h"
#include "utils/completion.h"

#include "../support/fake_clock.h"
#include "../support/held_gate.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <utility>

namespace quorvel::test {

// A player that records what it was asked to play.
class FakeAudioPlayer final : public AudioPlayer {
public:
    // The source is noted before the failure, so a failed attempt still counts as asked for, but
    // playing stays as it was.
    QCoro::Task<void> play(QUrl source) override {
        played << source;
        if (failPlay) {
            throw AudioPlaybackError(QStringLiteral("no output device"));
        }
        playing = true;
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        playing = false;
        co_return;
    }
    bool isPlaying() const override { return playing; }

    QList<QUrl> played;
    int stops = 0;
    bool playing = false;
    bool failPlay = false;
};

// An editor's world in memory: the outbox, the mirrored media, the picker's answer and every
// write, each of which can be made to fail.
class FakeEditGameLogEnvironment final : public EditGameLogEnvironment {
public:
    explicit FakeEditGameLogEnvironment(QString prefsPath) : prefs(std::move(prefsPath)) {}

    class RowsWatch final : public GameDayWatch {
    public:
        explicit RowsWatch(FakeEditGameLogEnvironment *env) : _env(env) {}
        // There is a single listener slot, so closing a watch empties it whoever filled it last.
        // The watch writes to the environment here and must be gone before it.
        ~RowsWatch() override { _env->filesListener = nullptr; }

    private:
        FakeEditGameLogEnvironment *_env;
    };

    Clock &clock() override { return fakeClock; }
    PreferencesStore &preferences() override { return prefs; }
    bool canReachBackend() const override { return online; }

    QCoro::Task<std::vector<QueuedOperation>> pendingOperations() override {
        // Waits first and looks at failPending and operations afterwards, so a test can still
        // change both while the read is held.
        auto holding = passHeldGate(pendingGate);
        co_await holding;
        if (failPending) {
            throw StateError(QStringLiteral("outbox unreadable"));
        }
        co_return QueuedOperation::fromRows(operations);
    }
    QCoro::Task<std::optional<Game>> localGame(QString) override {
        std::optional<Game> copy = game;
        co_return copy;
    }
    // Returns the entry as stored. Only a given time changes it, and the source then becomes
    // automatic; without one, time and source come back untouched.
    QCoro::Task<GameLog> saveEntry(GameLog edited, std::optional<Timestamp> occurredAt, QString org) override {
        if (failSave) {
            throw StateError(QStringLiteral("lease expired"));
        }
        saved.push_back({edited, occurredAt, org});
        GameLog stored = edited;
        if (occurredAt) {
            stored.occurredAt = *occurredAt;
            stored.gameTimeSource = GameTimeSource::automatic;
        }
        co_return stored;
    }
    // Records the edit but leaves operations alone, so a later read still returns the create as it
    // was first queued.
    QCoro::Task<void> applyQueuedCreateEdit(outbox::payloads::CreateGameLog payload, GameLog edited,
                                            QString operationId) override {
        queuedEdits.push_back({payload.toPayload(), edited, operationId});
        co_return;
    }
    // Ignores the ids and returns the same rows for any entry; the tests use this to notice a read
    // that should not happen.
    QCoro::Task<std::vector<GameFile>> readGameLogFiles(QString, QString, QString) override {
        co_return GameFile::fromRowsLenient(files);
    }
    QCoro::Task<std::vector<GameLogAudio>> readGameLogAudio(QString, QString) override {
        co_return GameLogAudio::fromRows(audio);
    }
    std::unique_ptr<GameDayWatch> watchGameFiles(QString, QString,
                                                 std::function<void(std::vector<GameFile>)> onFiles) override {
        // Turns raw rows into files just as the read above does, so a test can deliver plain JSON.
        // Nothing is delivered on opening; the callback first runs when the test calls the
        // listener.
        filesListener = [onFiles = std::move(onFiles)](const std::vector<Json> &rows) {
            onFiles(GameFile::fromRowsLenient(rows));
        };
        return std::make_unique<RowsWatch>(this);
    }
    QCoro::Task<void> deleteGameFile(QString fileId, QString, QString) override {
        deletedFiles << fileId;
        co_return;
    }
    QCoro::Task<void> deleteGameLogAudio(QString audioId, QString, std::optional<QString> path) override {
        // A missing path leaves the text ending in the bar, as in "a1|".
        deletedAudio << audioId + QLatin1Char('|') + path.value_or(QString());
        co_return;
    }
    QCoro::Task<QByteArray> photoBytes(QString, QString) override {
        QByteArray copy = photoData;
        co_return copy;
    }
    // Asks the real disk, so a test of local files needs a real path or a really missing one.
    bool fileExists(const QString &path) const override { return QFile::exists(path); }
    class RecordingShare final : public ShareTarget {
    public:
        QCoro::Task<void> shareFile(QString path, QRect, QPointer<QWidget>) override {
            shared << path;
            co_return;
        }
        QStringList shared;
    };
    ShareTarget &shareTarget() override { return share; }
    QString temporaryFolder() const override { return shareFolder; }
    RecordingShare share;
    QString shareFolder = QDir::tempPath();
    QCoro::Task<std::optional<PickedFile>> pickImage(bool camera) override {
        ++picks;
        lastPickCamera = camera;
        std::optional<PickedFile> copy = picked;
        co_return copy;
    }
    QCoro::Task<outbox::payloads::UploadGameFile> queuePhoto(PickedGamePhoto photo) override {
        // Counts down with each failure: 1 fails once and then lets the next attempt through, 2
        // fails twice.
        if (failQueue > 0) {
            --failQueue;
            throw StateError(QStringLiteral("disk full"), PhotoUploadOperation::kCopyFailedCode);
        }
        queuedPhotos.push_back(photo);
        outbox::payloads::UploadGameFile queued;
        queued.path = QStringLiteral("/copies/") + photo.name;
        queued.gameLogId = photo.gameLogId;
        // The size is taken after the photo was added, so the first one gets "upload-1". Tests use
        // this id to deliver the matching synced row.
        queued.uploadId = QStringLiteral("upload-%1").arg(queuedPhotos.size());
        co_return queued;
    }
    AudioPlayer &audioPlayer() override { return player; }
    QCoro::Task<QUrl> storedAudioSource(QString storagePath) override {
        co_return QUrl(QStringLiteral("https://storage.test/audio/") + storagePath);
    }
    QCoro::Task<QString> transcribe(QString storagePath) override {
        // Noted before the empty check, so failed requests are listed too.
        transcribed << storagePath;
        if (transcript.isEmpty()) {
            throw StateError(QStringLiteral("Transcription returned empty"));
        }
        QString copy = transcript;
        co_return copy;
    }
    // Stands for both writes at once, the clip's transcript and the entry's message. The entry is
    // a copy, and of its fields only the message is changed.
    QCoro::Task<GameLog> storeRetranscription(GameLog entry, GameLogAudio clip, QString text, QString) override {
        if (failRetranscriptionWrite) {
            throw StateError(QStringLiteral("write refused"));
        }
        entry.message = text;
        retranscriptions.push_back({entry, clip, text});
        co_return entry;
    }

    struct Save {
        GameLog entry;
        std::optional<Timestamp> occurredAt;
        QString organizationId;
    };
    struct QueuedEdit {
        Json payload;
        GameLog entry;
        QString operationId;
    };
    struct Retranscription {
        GameLog entry;
        GameLogAudio clip;
        QString transcript;
    };

    FakeClock fakeClock{Timestamp::parse(u"2026-05-02T15:00:00Z")};
    PreferencesStore prefs;
    bool online = true;
    bool failPending = false;
    // Holds the next outbox read until the test opens it.
    std::shared_ptr<Completion<void>> pendingGate;
    bool failSave = false;
    bool failRetranscriptionWrite = false;
    // How many of the next queuePhoto calls fail.
    int failQueue = 0;
    std::optional<Game> game;
    std::vector<Json> operations;
    std::vector<Json> files;
    std::vector<Json> audio;
    std::optional<PickedFile> picked;
    QByteArray photoData;
    int picks = 0;
    bool lastPickCamera = false;
    // Setting this to an empty text makes transcribe throw.
    QString transcript = QStringLiteral("Neuer Text");
    // Empty until a watch is opened and again after one is closed, so a test has to check it
    // before calling it.
    std::function<void(std::vector<Json>)> filesListener;
    std::vector<Save> saved;
    std::vector<QueuedEdit> queuedEdits;
    std::vector<PickedGamePhoto> queuedPhotos;
    std::vector<Retranscription> retranscriptions;
    QStringList deletedFiles, deletedAudio, transcribed;
    FakeAudioPlayer player;
};

} // namespace quorvel::test
