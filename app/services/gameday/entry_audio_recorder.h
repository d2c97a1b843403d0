#pragma once

#include "services/gameday/game_entry_environment.h"
#include "utils/lifetime_guard.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quorvel {

// The recorder of one opening of the entry recorder sheet: its states, the elapsed time in
// 100 ms steps and the file it owns until the file is handed over.
class EntryAudioRecorder : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTick{100};
    enum class Status { ready, recording, paused, complete };
    // Awaited with the path and the whole seconds at Save.
    using OnRecorded = std::function<QCoro::Task<void>(QString path, int seconds)>;

    // The recording settings the sheet starts with.
    static AudioRecordSettings settings();
    // <media root>/<viewer>/<organisation>/audio, both segments limited to A-Z, a-z, 0-9, "_", "-".
    static QString recordingFolder(const QString &mediaRoot, const std::optional<QString> &userId,
                                   const QString &organizationId);
    // "MM:SS": whole minutes, then the seconds of the minute.
    static QString elapsedText(qint64 elapsedMs);

    EntryAudioRecorder(GameEntryEnvironment &env, QString organizationId, QObject *parent = nullptr);
    ~EntryAudioRecorder() override;

    Status status() const;
    bool recording() const { return _recording; }
    bool paused() const { return _paused; }
    bool saving() const { return _saving; }
    bool handedOver() const { return _handedOver; }
    qint64 elapsedMs() const { return _elapsedMs; }
    const QString &path() const { return _path; }

    // Start from ready or complete (a new file, the time from zero), or resume a paused one.
    // Throws what the recorder raised; no tick runs then.
    void start();
    void pause();
    void stop();
    // Stops and deletes the file; back to ready.
    void remove();
    // Stops and deletes an unsaved file (the sheet closes).
    void cancel();
    // Hands the file over; the sheet closes after it.
    QCoro::Task<void> save(OnRecorded onRecorded);
    // Saves as save does and says how it went through handOverDone.
    void handOver(OnRecorded onRecorded);
    // The sheet closed: stop, dispose and delete a file not handed over.
    void cleanup();

signals:
    void changed();
    // The recording was handed over (handed) or the hand-over failed.
    void handOverDone(bool handed);

private:
    QCoro::Task<void> runHandOver(OnRecorded onRecorded);
    void startTick();
    void cancelTick();
    void stopRecorder();
    void deleteFile();

    GameEntryEnvironment &_env;
    QString _organizationId;
    std::unique_ptr<AudioRecorder> _recorder;
    bool _recording = false;
    bool _paused = false;
    bool _saving = false;
    bool _handedOver = false;
    qint64 _elapsedMs = 0;
    QString _path;
    Clock::TimerId _tick = 0;
    LifetimeGuard _guard;
};

// What the background upload of a recording reports back to the game day.
struct EntryAudioUploadHooks {
    std::function<void()> incrementBgTasks;
    std::function<void()> decrementBgTasks;
    std::function<bool()> isOnline;
    std::function<void()> watchPendingTranscription;
    std::function<void()> reloadProtocol;
    // A catalogue key shown as information or as an error.
    std::function<void(const char *key)> info;
    std::function<void(const char *key)> error;
};

// Queues "uploadAudio" for a stored entry from the file at path; a file gone meanwhile queues
// nothing. Answers the queued payload, or none.
QCoro::Task<std::optional<Json>> uploadEntryAudio(GameEntryEnvironment &env, QString gameId, QString organizationId,
                                                  int seconds, QString message, QString logId, bool offline,
                                                  QString path, EntryAudioUploadHooks hooks);

} // namespace quorvel
