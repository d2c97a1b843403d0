/*
 * Drives one audio recorder through recording, pausing, stopping and saving, and queues a finished
 * recording for upload. The state lives in _recording, _paused and _path, from which status() is
 * derived, while a self-renewing timer adds up the elapsed time. Public methods that end a
 * recording cancel that timer first, then stop the recorder, and delete the file only afterwards.
 * save() passes the path to a callback and sets _handedOver, after which closing no longer deletes
 * the file. uploadEntryAudio stands apart from the class: it hashes the file, queues the operation
 * and starts an outbox run when online.
 */
#include "services/gameday/entry_audio_recorder.h"

#include "services/outbox/outbox_media_cleanup.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/media_payloads.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/fire_and_forget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace quorvel {

AudioRecordSettings EntryAudioRecorder::settings() {
    return AudioRecordSettings{};
}

QString EntryAudioRecorder::recordingFolder(const QString &mediaRoot, const std::optional<QString> &userId,
                                            const QString &organizationId) {
    // Joined as a path of this system, so the folders nest on every platform.
    return QDir(mediaRoot).filePath(OutboxMediaFolders::accountPath(userId, organizationId) + QStringLiteral("/audio"));
}

// Counts whole seconds, so 65400 ms gives 65 s and "01:05". Negative input shows as "00:00". The
// width of two is a minimum: 6000000 ms gives "100:00".
QString EntryAudioRecorder::elapsedText(qint64 elapsedMs) {
    const qint64 seconds = std::max<qint64>(0, elapsedMs) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

EntryAudioRecorder::EntryAudioRecorder(GameEntryEnvironment &env, QString organizationId, QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _recorder(env.createRecorder()) {}

EntryAudioRecorder::~EntryAudioRecorder() {
    cleanup();
}

// _recording has to be tested first, because start() sets _path before the recorder runs; a path
// alone means complete only once recording has ended.
EntryAudioRecorder::Status EntryAudioRecorder::status() const {
    if (_recording) {
        return _paused ? Status::paused : Status::recording;
    }
    return _path.isEmpty() ? Status::ready : Status::complete;
}

void EntryAudioRecorder::start() {
    if (_recording && _paused) {
        try {
            // If resume throws, _paused stays true, so the state is still paused and a later
            // start() takes this branch again.
            _recorder->resume();
        } catch (...) {
            appLog(QStringLiteral("[AudioRecorder] Error starting/resuming: ") + errorText(std::current_exception()));
            throw;
        }
        _paused = false;
    } else if (!_recording) {
        // A finished recording gives way to a new file; the old one is not kept.
        if (!_path.isEmpty()) {
            deleteFile();
        }
        _elapsedMs = 0;
        const QString folder = recordingFolder(_env.mediaRoot(), _env.sessionUserId(), _organizationId);
        QDir().mkpath(folder);
        // The path is set before the recorder starts because the recorder writes to it; the
        // milliseconds in the name keep successive recordings apart.
        _path = folder + QStringLiteral("/audio_recording_") + QString::number(_env.clock().nowMillis()) +
                QStringLiteral(".wav");
        try {
            _recorder->start(settings(), _path);
        } catch (...) {
            appLog(QStringLiteral("[AudioRecorder] Error starting/resuming: ") + errorText(std::current_exception()));
            // Back to where the sheet was: nothing recorded, no file.
            _path.clear();
            emit changed();
            throw;
        }
        _recording = true;
        _paused = false;
        appLog(QStringLiteral("[AUDIO RECORDER] Recording started to: ") + _path);
    }
    // Reached after a fresh start, after a resume and also when already recording. startTick()
    // drops the running timer first, so repeated calls never leave two timers counting.
    startTick();
    emit changed();
}

// The timer keeps running during a pause; its callback adds nothing while _paused is set. A
// failure is logged, not raised, and leaves the state at recording.
void EntryAudioRecorder::pause() {
    if (!_recording || _paused) {
        return;
    }
    try {
        _recorder->pause();
        _paused = true;
    } catch (...) {
        appLog(QStringLiteral("[AudioRecorder] Error pausing: ") + errorText(std::current_exception()));
    }
    emit changed();
}

void EntryAudioRecorder::stop() {
    cancelTick();
    if (!_recording) {
        return;
    }
    try {
        if (const std::optional<QString> finished = _recorder->stop()) {
            // The recorder may report another path than the one it was given; that one then
            // replaces _path, so saving and deleting use the reported file.
            _path = *finished;
        }
        appLog(QStringLiteral("[AudioRecorder] Recording stopped at: ") + _path);
    } catch (...) {
        appLog(QStringLiteral("[AudioRecorder] Error stopping: ") + errorText(std::current_exception()));
    }
    // The flags are cleared even when stopping failed. _path still holds a name then, so status()
    // answers complete.
    _recording = false;
    _paused = false;
    emit changed();
}

void EntryAudioRecorder::remove() {
    cancelTick();
    try {
        stopRecorder();
        deleteFile();
    } catch (...) {
        appLog(QStringLiteral("[AudioRecorder] Error deleting: ") + errorText(std::current_exception()));
        // Returns before the reset below, so after a failed stop _path still names the file and
        // cleanup() can delete it later.
        return;
    }
    _recording = false;
    _paused = false;
    _elapsedMs = 0;
    _path.clear();
    emit changed();
}

// A stop error does not end the closing: the file is still deleted unless it was handed over.
// Clearing _path afterwards leaves cleanup() nothing more to delete.
void EntryAudioRecorder::cancel() {
    cancelTick();
    try {
        stopRecorder();
    } catch (...) {
        appLog(QStringLiteral("[AudioRecorder] Stop error (non-critical): ") + errorText(std::current_exception()));
    }
    if (!_handedOver && !_path.isEmpty() && QFileInfo::exists(_path)) {
        deleteFile();
    }
    _path.clear();
}

QCoro::Task<void> EntryAudioRecorder::save(OnRecorded onRecorded) {
    // _saving keeps a second call from handing over the same file while the first is still
    // waiting.
    if (_path.isEmpty() || _saving) {
        co_return;
    }
    cancelTick();
    _saving = true;
    emit changed();
    const LifetimeGuard::Token alive = _guard.token();
    // Path and seconds are copied into the coroutine, so the callback gets the values of this
    // moment whatever happens to the members during the wait. 12900 ms is passed as 12 seconds.
    const QString path = _path;
    const int seconds = int(_elapsedMs / 1000);
    auto watched = caughtFailure([&onRecorded, &path, seconds] { return onRecorded(path, seconds); });
    const std::exception_ptr failure = co_await watched;
    // The recorder may have been destroyed during the wait, so no member may be touched before
    // this check. The failure is still raised to whoever awaits.
    if (!alive) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    if (!failure) {
        _handedOver = true;
    }
    // Reset on failure too, so the same recording can be saved again; _handedOver stays as it was
    // in that case.
    _saving = false;
    emit changed();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void EntryAudioRecorder::handOver(OnRecorded onRecorded) {
    fireAndForget(runHandOver(std::move(onRecorded)), QStringLiteral("AudioRecorder"),
                  QStringLiteral("recording hand-over"));
}

// Turns an exception from save() into handOverDone(false), since nobody awaits this coroutine to
// catch it. The token is taken before the wait and checked before the signal, because the object
// may be gone by then.
QCoro::Task<void> EntryAudioRecorder::runHandOver(OnRecorded onRecorded) {
    const LifetimeGuard::Token alive = _guard.token();
    bool handed = true;
    try {
        auto handing = save(std::move(onRecorded));
        co_await handing;
    } catch (...) {
        handed = false;
    }
    if (alive) {
        emit handOverDone(handed);
    }
}

// Runs from the destructor as well, so it must bear a second call: once _recorder is reset, it
// returns early. Each step catches its own errors, so a failed stop does not prevent the dispose.
void EntryAudioRecorder::cleanup() {
    cancelTick();
    if (!_recorder) {
        return;
    }
    try {
        stopRecorder();
    } catch (...) {
        appLog(QStringLiteral("[AudioRecorder] Cleanup stop error: ") + errorText(std::current_exception()));
    }
    try {
        _recorder->dispose();
    } catch (...) {
        appLog(QStringLiteral("[AudioRecorder] Dispose error: ") + errorText(std::current_exception()));
    }
    _recorder.reset();
    if (!_handedOver && !_path.isEmpty()) {
        deleteFile();
    }
}

void EntryAudioRecorder::startTick() {
    cancelTick();
    QPointer<EntryAudioRecorder> self(this);
    _tick = _env.clock().startTimer(kTick, [self] {
        if (!self) {
            return;
        }
        // This timer has already fired, so its id is cleared before startTick() runs; otherwise
        // cancelTick() would cancel a spent id.
        self->_tick = 0;
        if (self->_recording && !self->_paused) {
            // The time is a count of ticks, not a difference of clock readings: 35 ticks while
            // recording make 3500 ms. Pauses therefore need no subtraction.
            self->_elapsedMs += kTick.count();
            emit self->changed();
        }
        self->startTick();
    });
}

void EntryAudioRecorder::cancelTick() {
    if (_tick != 0) {
        _env.clock().cancelTimer(_tick);
        _tick = 0;
    }
}

// The flags change only after the recorder's stop returned; if it throws, they stay set and the
// caller decides how to go on.
void EntryAudioRecorder::stopRecorder() {
    if (_recording && _recorder) {
        if (const std::optional<QString> finished = _recorder->stop()) {
            _path = *finished;
        }
    }
    _recording = false;
    _paused = false;
}

// A file that is already gone counts as deleted, and a failed removal is only logged. _path is
// left alone, so callers that go on using the object clear or replace it themselves.
void EntryAudioRecorder::deleteFile() {
    if (!_path.isEmpty() && QFileInfo::exists(_path) && !QFile::remove(_path)) {
        appLog(QStringLiteral("[AudioRecorder] Cleanup delete error: ") + _path);
    }
}

// The strings and hooks are taken by value so that they outlive each suspension; env is a
// reference and must outlive both this coroutine and the replay it starts. Errors while queueing
// are logged and reported through hooks.error, and the answer is then none.
QCoro::Task<std::optional<Json>> uploadEntryAudio(GameEntryEnvironment &env, QString gameId, QString organizationId,
                                                  int seconds, QString message, QString logId, bool offline,
                                                  QString path, EntryAudioUploadHooks hooks) {
    const QString uploadId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (hooks.incrementBgTasks) {
        hooks.incrementBgTasks();
    }
    appLog(QStringLiteral("[AudioRecorder] BG upload: path=") + path + QStringLiteral(", log=") + logId +
           QStringLiteral(", offline=") + (offline ? QStringLiteral("true") : QStringLiteral("false")));
    std::optional<Json> queued;
    try {
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            appLog(QStringLiteral("[AudioRecorder] BG upload: file missing"));
        } else {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            while (!file.atEnd()) {
                // Reads at most 65536 bytes at a time, so a long recording is never held in memory
                // whole; 200000 bytes take four reads.
                hash.addData(file.read(1 << 16));
            }
            file.close();
            outbox::payloads::UploadAudio upload;
            upload.gameId = gameId;
            upload.organizationId = organizationId;
            upload.gameLogId = logId;
            upload.expectedLogMessage = message;
            upload.path = path;
            upload.durationSeconds = seconds;
            upload.uploadId = uploadId;
            upload.checksum = QString::fromLatin1(hash.result().toHex());
            auto queueing = env.queueOperation(upload);
            co_await queueing;
            // Set only after the queueing succeeded, so a failed queueing answers none.
            queued = upload.toPayload();
            appLog(QStringLiteral("[AudioRecorder] Upload queued: ") + uploadId);
            if (hooks.watchPendingTranscription) {
                hooks.watchPendingTranscription();
            }
            if (offline && hooks.info) {
                hooks.info("entryAudioSavedLocally");
            }
            if (hooks.isOnline && hooks.isOnline()) {
                GameEntryEnvironment *target = &env;
                std::function<void()> reload = hooks.reloadProtocol;
                // The lambda captures nothing and takes its values as parameters, because a
                // coroutine keeps copies of its parameters but not of the lambda's captures, which
                // would be gone after the first suspension.
                auto replay = [](GameEntryEnvironment *target, std::function<void()> reload) -> QCoro::Task<void> {
                    try {
                        auto processing = target->processOutboxNow();
                        co_await processing;
                    } catch (...) {
                        appLog(QStringLiteral("[AudioRecorder] Background audio replay error: ") +
                               errorText(std::current_exception()));
                    }
                    // Runs after a failed replay too, as the error was caught above.
                    if (reload) {
                        reload();
                    }
                };
                fireAndForget(replay(target, reload), QStringLiteral("AudioRecorder"), QStringLiteral("audio replay"));
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[AudioRecorder] BG upload error: ") + errorText(std::current_exception()));
        if (hooks.error) {
            hooks.error("entryAudioUploadFailed");
        }
    }
    // Placed after the catch, so the task count goes down again after a success, a missing file or
    // a caught error.
    if (hooks.decrementBgTasks) {
        hooks.decrementBgTasks();
    }
    co_return queued;
}

} // namespace quorvel
