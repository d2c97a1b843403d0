#pragma once

#include "models/game_log.h"
#include "models/member.h"
#include "models/unit.h"
#include "services/protocol/edit_game_log_environment.h"
#include "services/protocol/edit_game_log_rules.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the opener hands the entry editor; fixed while it is open.
struct EditGameLogArguments {
    GameLog entry;
    std::vector<Unit> units;
    std::vector<Member> members; // empty when loading them failed
    QString currentMemberId;     // the uploader of added photos; empty when none
    QString organizationId;
};

// The notices of the editor; the screen shows them as snack bars, tests collect them.
class EditGameLogPrompts {
public:
    virtual ~EditGameLogPrompts() = default;
    virtual void success(const QString &text) = 0;
    virtual void info(const QString &text) = 0;
    virtual void error(const QString &text) = 0;
};

// The state of one open entry editor: the form, saving local-first, the entry's photos (synced
// and queued, at most three), its clips with playback, deletion and re-transcription.
class EditGameLogState : public QObject {
    Q_OBJECT

public:
    EditGameLogState(EditGameLogEnvironment &env, EditGameLogArguments arguments, EditGameLogPrompts &prompts,
                     QObject *parent = nullptr);
    ~EditGameLogState() override;

    // Loads the media and starts the watch of synced photos.
    void start();
    // Ends the watch and stops playback; later results are dropped.
    void close();

    const EditGameLogArguments &arguments() const { return _args; }
    const GameLog &entry() const { return _entry; }
    const EditorForm &form() const { return _form; }
    void setMessage(const QString &message) { _form.message = message; }
    void setUnitId(const std::optional<QString> &unitId);
    void setMemberId(const std::optional<QString> &memberId);
    void setDate(const QDate &date);
    void setTime(const QTime &time);
    // The dates the picker offers: 1 January 2020 to a day after now.
    QDate firstDate() const { return QDate(2020, 1, 1); }
    QDate lastDate() const;

    bool saving() const { return _saving; }
    bool uploading() const { return _uploading; }
    bool mediaLoading() const { return _mediaLoading; }
    const std::vector<GameFile> &existingPhotos() const { return _existingPhotos; }
    const std::vector<EditorQueuedPhoto> &queuedPhotos() const { return _queuedPhotos; }
    int photoCount() const { return static_cast<int>(_existingPhotos.size() + _queuedPhotos.size()); }
    bool canAddPhoto() const { return photoCount() < kEditorPhotoLimit; }
    std::vector<EditorAudioClip> audioClips() const;
    int audioCount() const { return static_cast<int>(_existingAudio.size() + _queuedAudio.size()); }
    const std::optional<QString> &playingClipId() const { return _playingClipId; }
    const std::optional<QString> &retranscribingClipId() const { return _retranscribingClipId; }
    // Successful re-transcriptions of the clip on this device.
    int retranscribeCount(const QString &audioId) const;
    bool canReachBackend() const { return _env.canReachBackend(); }

    // The bytes of a synced photo, loaded once per open editor: none while the load runs; an
    // empty array when it failed.
    std::optional<QByteArray> photoBytes(const QString &fileId, const QString &filePath);
    EditGameLogEnvironment &environment() const { return _env; }
    bool photoBytesKnown(const QString &fileId) const { return _photoBytes.contains(fileId); }

    // The saved entry, or none when the message was blank or the save failed.
    QCoro::Task<std::optional<GameLog>> save();
    QCoro::Task<void> loadMedia();
    QCoro::Task<void> addPhoto(bool camera);
    QCoro::Task<void> deletePhoto(QString fileId, QString filePath);
    // Stops the playing clip, or plays this one.
    void togglePlay(const EditorAudioClip &clip);
    QCoro::Task<void> playAudio(QString path, bool queued);
    QCoro::Task<void> deleteAudio(QString audioId);
    QCoro::Task<void> retranscribe(QString audioId, QString storagePath);

signals:
    void changed();
    // The form's message was replaced (by a re-transcription).
    void messageReplaced(const QString &message);
    // A save succeeded: the screen closes with the saved entry.
    void saved(const GameLog &entry);

private:
    // Deletes one stored photo or clip, takes its row off the list and says how it went.
    // removeRow takes it off the list once the deletion is stored.
    QCoro::Task<void> deleteStoredMedia(std::function<QCoro::Task<void>()> remove, std::function<void()> removeRow,
                                        const char *doneKey);
    QCoro::Task<GameLog> saveQueuedCreate(QString operationId, std::optional<Timestamp> occurredAt,
                                          QStringList changedFields);
    QCoro::Task<void> loadQueuedMedia();
    QCoro::Task<void> uploadAndLink(PickedFile file);
    QCoro::Task<void> queuePhoto(PickedFile file, QString fileType);
    QCoro::Task<void> loadPhotoBytes(QString fileId, QString filePath);
    void applySyncedFiles(const std::vector<GameFile> &files);
    void emitChanged();
    AudioPlayer &player();
    // close() ends every token, so the token alone answers, without reading a freed editor.
    static bool alive(const LifetimeGuard::Token &token) { return token.isAlive(); }

    EditGameLogEnvironment &_env;
    EditGameLogArguments _args;
    EditGameLogPrompts &_prompts;
    GameLog _entry;
    EditorForm _form;
    bool _saving = false;
    bool _uploading = false;
    bool _mediaLoading = false;
    bool _closed = false;
    std::vector<GameFile> _existingPhotos;
    std::vector<EditorQueuedPhoto> _queuedPhotos;
    std::vector<GameLogAudio> _existingAudio;
    std::vector<EditorAudioClip> _queuedAudio;
    std::optional<QString> _playingClipId;
    std::optional<QString> _retranscribingClipId;
    QHash<QString, QByteArray> _photoBytes;
    QSet<QString> _photoLoads;
    std::unique_ptr<GameDayWatch> _filesWatch;
    AudioPlayer *_player = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
