/*
 * Records live audio as a chain of numbered WAV files and stores one upload record per closed
 * file. start() saves a session, opens file 0 and lets the recorder push chunks into _open; a
 * timer calls rotate(), which swaps in the next file and passes the old one to closeSegment().
 * That patches the header, hashes the bytes, saves a "pending" record and asks the sync to run.
 * pause() and stop() share finalizeOpenSegment(), which first waits for a running rotation.
 * Progress, levels and errors reach listeners through emitState(). Audio files left without a
 * record are picked up by recoverOrphanedSegments().
 */
#include "services/radio_protocol/radio_protocol_recording_service.h"

#include "platform/wav_format.h"
#include "services/accounts/session_mutation_scope.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/required_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace quorvel {

namespace {

const QString kRadioRecordingTag = QStringLiteral("RadioProtocolRecording");

// Not owned. The destructor clears it if it still points at the dying service.
RadioProtocolRecordingService *gRadioRecordingInstance = nullptr;

// Pads with zeros, so 42 becomes "000042". The local file name and the storage path both use it,
// and recoverOrphanedSegments() looks for exactly six digits, so the width must change in both
// places.
QString sixDigits(qint64 sequenceNo) {
    return QStringLiteral("%1").arg(sequenceNo, 6, 10, QLatin1Char('0'));
}

// Lowercase hex of the file's present bytes. The WAV header has to be patched before this runs, or
// the digest describes a file that no longer exists. Throws when the file cannot be opened.
QString fileSha256(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AudioRecordingFailed(QStringLiteral("The segment cannot be read: ") + file.errorString());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The record of a closed segment file waiting for its upload; the same for a segment closed now
// and for one a crashed run left on disk.
RadioProtocolSegment pendingRadioSegment(const QString &organizationId, const QString &sessionId, qint64 sequenceNo,
                                         qint64 startedOffsetMs, qint64 endedOffsetMs, const QString &path,
                                         qint64 size) {
    RadioProtocolSegment record;
    // A fresh id per call: building a record twice for one file gives two different records, so
    // callers first make sure that none exists.
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.sessionId = sessionId;
    record.sequenceNo = sequenceNo;
    record.startedOffsetMs = startedOffsetMs;
    record.endedOffsetMs = endedOffsetMs;
    record.byteSize = size;
    record.sha256 = fileSha256(path);
    // Number 3 of session "s1" in organization "o1" becomes "o1/s1/000003_" plus the first 16 hex
    // digits of the hash and ".wav". Different audio under the same number therefore gets a
    // different path.
    record.storagePath = organizationId + QStringLiteral("/") + sessionId + QStringLiteral("/") +
                         sixDigits(sequenceNo) + QStringLiteral("_") + record.sha256.left(16) + QStringLiteral(".wav");
    record.mimeType = QStringLiteral("audio/wav");
    record.status = QStringLiteral("pending");
    record.localPath = path;
    return record;
}

// A field of Changes that is set replaces the state's field; an unset one keeps it.
template <typename T> void takeRadioRecordingChange(T &field, const std::optional<T> &change) {
    if (change) {
        field = *change;
    }
}

// Arms the service's timer in `slot` for one period; when it fires on a living service it clears
// the slot, arms it again and runs `tick`: the segment rotation and the elapsed-time tick.
void armRepeatingRadioTimer(QPointer<RadioProtocolRecordingService> self, Clock &clock,
                            Clock::TimerId RadioProtocolRecordingService::*slot, std::chrono::milliseconds period,
                            std::function<void(RadioProtocolRecordingService &)> tick) {
    (*self).*slot = clock.startTimer(period, [self, &clock, slot, period, tick] {
        // The timer may fire after the service is destroyed; the QPointer is null by then and the
        // chain ends here.
        if (!self) {
            return;
        }
        (*self).*slot = 0;
        // Armed before the tick runs, so a tick that ends in cancelTimers() finds the new id in
        // the slot and can cancel it. Arming afterwards would bring a cancelled timer back to
        // life.
        armRepeatingRadioTimer(self, clock, slot, period, tick);
        tick(*self);
    });
}

} // namespace

RadioProtocolRecordingState RadioProtocolRecordingState::copyWith(const Changes &changes) const {
    RadioProtocolRecordingState next = *this;
    takeRadioRecordingChange(next.session, changes.session);
    takeRadioRecordingChange(next.elapsed, changes.elapsed);
    takeRadioRecordingChange(next.recording, changes.recording);
    takeRadioRecordingChange(next.paused, changes.paused);
    takeRadioRecordingChange(next.amplitude, changes.amplitude);
    takeRadioRecordingChange(next.peakAmplitude, changes.peakAmplitude);
    takeRadioRecordingChange(next.pendingSegments, changes.pendingSegments);
    takeRadioRecordingChange(next.uploading, changes.uploading);
    // The error is itself optional, so an unset change can only mean "keep it". Removing it takes
    // the separate clearError flag, which wins when both are set.
    if (changes.error) {
        next.error = changes.error;
    }
    if (changes.clearError) {
        next.error.reset();
    }
    return next;
}

RadioProtocolRecordingService::RadioProtocolRecordingService(Environment environment, QObject *parent)
    : QObject(parent), _env(std::move(environment)) {}

// No coroutine can be awaited here, so an open segment gets no record: cleanupRecorder() closes
// its file and leaves it on disk if it holds audio, for recoverOrphanedSegments() to find.
RadioProtocolRecordingService::~RadioProtocolRecordingService() {
    cleanupRecorder(true);
    if (gRadioRecordingInstance == this) {
        gRadioRecordingInstance = nullptr;
    }
}

RadioProtocolRecordingService &RadioProtocolRecordingService::instance() {
    return requireInstance<StateError>(gRadioRecordingInstance,
                                       QStringLiteral("The radio recording service does not exist yet"));
}

void RadioProtocolRecordingService::setInstance(RadioProtocolRecordingService *instance) {
    gRadioRecordingInstance = instance;
}

// Gives "<folder>/radio_protocol/<session id>/000000.wav" for number 0. recoverOrphanedSegments()
// walks the same layout and reads the session id and number back from it, so both must change
// together.
QString RadioProtocolRecordingService::segmentPath(const QString &sessionId, qint64 sequenceNo) const {
    return _env.folder + QStringLiteral("/radio_protocol/") + sessionId + QStringLiteral("/") + sixDigits(sequenceNo) +
           QStringLiteral(".wav");
}

// Empty without an account callback, which start() treats as nobody being signed in.
QString RadioProtocolRecordingService::account() const {
    return _env.accountId ? _env.accountId() : QString();
}

// Wall-clock time since the session's start, with pauses counted in. The microseconds are cut to
// whole milliseconds: 61234567 gives 61234.
qint64 RadioProtocolRecordingService::offsetNowMs() const {
    if (!_state.session) {
        return 0;
    }
    return _state.session->startedAt.microsTo(_env.clock.now()) / 1000;
}

// Built on first use, which also starts the recovery of files without a record. _sync is set
// before the recovery begins, because the recovery may call syncSoon() and so come back here; it
// then finds the finished object instead of starting over.
RadioProtocolSyncService &RadioProtocolRecordingService::sync() {
    if (!_sync) {
        QPointer<RadioProtocolRecordingService> self(this);
        _sync = std::make_unique<RadioProtocolSyncService>(
            RadioProtocolSyncService::Environment{*_env.store, _env.remote, _env.clock, _env.canUseNetwork,
                                                  _env.accountId},
            [self](const QString &sessionId, int pending, bool uploading, const std::optional<QString> &error) {
                if (self) {
                    self->onSyncProgress(sessionId, pending, uploading, error);
                }
            });
        // What an earlier run left without its record goes out with the rest.
        fireAndForget(recoverThenSync(), kRadioRecordingTag, QStringLiteral("recovery of segment files"));
    }
    return *_sync;
}

// Adds a record for each segment file on disk whose number the store does not know, and returns
// how many it added. A number that already has a record is skipped, so a repeated run does not
// record it twice.
QCoro::Task<int> RadioProtocolRecordingService::recoverOrphanedSegments() {
    int recovered = 0;
    const QDir root(_env.folder + QStringLiteral("/radio_protocol"));
    const QStringList sessions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &sessionId : sessions) {
        // The file being written has no record yet and would look like an orphan; taking it would
        // patch and hash it in the middle of the recording.
        if (_state.recording && _state.session && _state.session->id == sessionId) {
            continue;
        }
        auto reading = _env.store->session(sessionId);
        const std::optional<RadioProtocolSession> session = co_await reading;
        if (!session) {
            continue; // deleted here, or not this device's store
        }
        auto listing = _env.store->segmentsOf(sessionId);
        const QList<RadioProtocolSegment> known = co_await listing;
        const QStringList files =
            QDir(root.filePath(sessionId))
                .entryList({QStringLiteral("[0-9][0-9][0-9][0-9][0-9][0-9].wav")}, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            // The name filter admits exactly six digits before ".wav", so the conversion cannot
            // fail: "000012.wav" is number 12.
            const qint64 sequenceNo = name.left(6).toLongLong();
            const bool recorded = std::any_of(
                known.begin(), known.end(), [&](const RadioProtocolSegment &s) { return s.sequenceNo == sequenceNo; });
            if (recorded) {
                continue;
            }
            const QString path = root.filePath(sessionId + QStringLiteral("/") + name);
            const qint64 size = QFileInfo(path).size();
            // Nothing beyond the header means no audio was written, so there is nothing to upload.
            if (size <= WavFormat::kHeaderBytes) {
                QFile::remove(path);
                continue;
            }
            {
                // openSegment() wrote a header for zero audio bytes, and a run that ended early
                // never corrected it. ReadWrite matters: WriteOnly alone would truncate the file
                // and lose the audio. The block closes the file before it is hashed below. If it
                // cannot be opened, it stays on disk without a record.
                QFile header(path);
                if (!header.open(QIODevice::ReadWrite)) {
                    continue;
                }
                header.write(WavFormat::header(size - WavFormat::kHeaderBytes));
            }
            // The file's place in time: after the last segment before it.
            qint64 start = 0;
            // With stored segments 0, 1 and 3 ending at 30000, 60000 and 120000, file 2 starts at
            // 60000. With none before it, the file starts at 0.
            for (const RadioProtocolSegment &s : known) {
                if (s.sequenceNo < sequenceNo) {
                    start = std::max(start, s.endedOffsetMs);
                }
            }
            // The true end was never stored, so the length comes from the size, 32 audio bytes to
            // the millisecond: 960000 bytes after the header are 30000 ms, and a start at 60000
            // gives an end at 90000.
            const RadioProtocolSegment record =
                pendingRadioSegment(session->organizationId, sessionId, sequenceNo, start,
                                    start + (size - WavFormat::kHeaderBytes) / 32, path, size);
            auto saving = _env.store->saveSegment(record);
            co_await saving;
            ++recovered;
        }
    }
    if (recovered > 0) {
        appLog(QStringLiteral("[%1] %2 segment(s) without a record recovered").arg(kRadioRecordingTag).arg(recovered));
    }
    co_return recovered;
}

QCoro::Task<void> RadioProtocolRecordingService::recoverThenSync() {
    auto recovering = recoverOrphanedSegments();
    if (co_await recovering > 0) {
        syncSoon();
    }
}

// Goes to _sync directly and not through sync(), so a network change alone neither builds the sync
// nor starts the recovery.
void RadioProtocolRecordingService::onConnectivityChanged() {
    if (_sync) {
        _sync->onConnectivityChanged();
    }
}

// Does not wait for the sync pass. The first call also builds the sync through sync().
void RadioProtocolRecordingService::syncSoon() {
    fireAndForget(sync().syncNow(), kRadioRecordingTag, QStringLiteral("sync"));
}

// The state is stored before the signal goes out, so a listener that asks the service sees the
// same state it was sent.
void RadioProtocolRecordingService::emitState(RadioProtocolRecordingState state) {
    _state = std::move(state);
    emit stateChanged(_state);
}

QString RadioProtocolRecordingService::boundedTitle(const QString &title) {
    // Counted in code points, as the backend counts, and never cut inside a surrogate pair.
    const QList<uint> points = title.toUcs4();
    if (points.size() <= kTitleLimit) {
        return title;
    }
    // One place is given to the ellipsis U+2026, so the result has exactly kTitleLimit code
    // points. Were the limit 5, "abcdefg" would become "abcd…". An emoji outside the basic plane
    // counts as one here, though QString stores it as two units.
    QList<uint> kept = points.first(kTitleLimit - 1);
    kept.append(0x2026);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

// Repeated reports of the same account do nothing. When A records and B signs in, the recording
// stops and is saved under A; signing out stops it too, but starts no sync.
void RadioProtocolRecordingService::onAccountChanged() {
    const QString now = account();
    if (_seenAccount && *_seenAccount == now) {
        return;
    }
    _seenAccount = now;
    if (_state.recording && !_stopping && _recordingAccount != now) {
        appLog(QStringLiteral("[%1] the account changed: the recording stops").arg(kRadioRecordingTag));
        fireAndForget(stop(), kRadioRecordingTag, QStringLiteral("stop on account change"));
    }
    if (!now.isEmpty()) {
        // A recording an earlier run or another account left goes out now, when it may.
        syncSoon();
    }
}

// Saves the session first, then shows the recording state, opens the first file and starts the
// recorder. A failure after the state was shown marks the session "interrupted", puts the error
// into the state and is thrown on to the caller. The parameters are values because references
// could dangle once the coroutine suspends.
QCoro::Task<void> RadioProtocolRecordingService::start(std::optional<std::chrono::milliseconds> autoStopAfter,
                                                       std::optional<QString> gameId, QString memberId,
                                                       QString organizationId, QString title) {
    // _starting covers the time in which the session is being saved and _state.recording is still
    // false; without it a second call could slip in during that await.
    if (_state.recording || _starting) {
        throw StateError(QStringLiteral("A radio protocol is already recording"),
                         radio_protocol_errors::kAlreadyRecording);
    }
    if (!_env.recorder->hasPermission()) {
        throw StateError(QStringLiteral("Microphone permission was not granted"),
                         radio_protocol_errors::kMicrophonePermission);
    }
    // Kept for the whole recording as _recordingAccount, so later saves go under the account that
    // began it even if another one signs in.
    const QString owner = account();
    if (owner.isEmpty()) {
        throw StateError(QStringLiteral("Nobody is signed in"), radio_protocol_errors::kNoAccount);
    }
    // This instant becomes startedAt, the zero point of the segment offsets and of the duration.
    const Timestamp now = _env.clock.now().toUtc();
    RadioProtocolSession session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.organizationId = organizationId;
    session.gameId = gameId;
    session.createdBy = memberId;
    session.sessionType = gameId ? QStringLiteral("game") : QStringLiteral("test");
    // Team names have no limit of their own; a title over the backend's would be refused for good.
    session.title = boundedTitle(title);
    session.status = QStringLiteral("recording");
    session.startedAt = now;
    session.legalConfirmationAt = now;
    _starting = true;
    try {
        auto saving = _env.store->saveSession(session, owner);
        co_await saving;
    } catch (...) {
        // Without this reset, one failed save would make later calls fail as "already recording".
        _starting = false;
        throw;
    }
    _starting = false;
    _recordingAccount = owner;
    if (account() != owner) {
        // The account changed while the session was saved: nothing is recorded for the one gone.
        const RadioProtocolSession interrupted =
            session.copyWith(QStringLiteral("interrupted"), _env.clock.now().toUtc());
        auto marking = _env.store->saveSession(interrupted, owner);
        co_await marking;
        throw SessionMutationInterrupted();
    }

    _sequenceNo = 0;
    _segmentStartMs = 0;
    _stopping = false;
    // -60 is the floor to which onLevel() clamps, so the meter starts at silence.
    _level = -60.0;
    _peak = -60.0;
    // A fresh state instead of copyWith(), so the error, elapsed time and counts of an earlier
    // recording do not carry over.
    RadioProtocolRecordingState started;
    started.session = session;
    started.recording = true;
    // Must come before openSegment(), which takes the session from _state and returns without
    // opening a file when there is none.
    emitState(started);

    // Kept for after the catch block, because C++ allows no co_await inside a handler and the
    // clean-up has to await the store.
    std::exception_ptr failure;
    try {
        // Opened before the recorder starts, since onPcm() drops chunks that find no open segment.
        openSegment();
        QPointer<RadioProtocolRecordingService> self(this);
        RadioRecorder::Handlers handlers;
        handlers.onPcm = [self](const QByteArray &pcm) {
            if (self) {
                self->onPcm(pcm);
            }
        };
        handlers.onError = [self](const QString &message) {
            if (self) {
                self->onRecordingError(message);
            }
        };
        handlers.onLevel = [self](double level) {
            if (self) {
                self->onLevel(level);
            }
        };
        _env.recorder->start(std::move(handlers));
        // Set only after start() returned: when it throws, cleanupRecorder() does not try to stop
        // a recorder that never ran.
        _recorderRunning = true;
        startRotationTimer();
        startTickTimer();
        if (autoStopAfter) {
            // Pausing does not halt this timer, so the limit counts wall-clock time. The slot is
            // cleared before stop() runs, so cancelTimers() does not cancel a timer that already
            // fired.
            _autoStopTimer = _env.clock.startTimer(*autoStopAfter, [self] {
                if (self) {
                    self->_autoStopTimer = 0;
                    fireAndForget(self->stop(), kRadioRecordingTag, QStringLiteral("automatic stop"));
                }
            });
        }
        syncSoon();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    cleanupRecorder(true);
    const RadioProtocolSession interrupted = session.copyWith(QStringLiteral("interrupted"), _env.clock.now().toUtc());
    try {
        auto marking = _env.store->saveSession(interrupted, _recordingAccount);
        co_await marking;
    } catch (...) {
        // Only logged, so that the caller gets the failure that ended the recording and not this
        // later one.
        appLog(QStringLiteral("[%1] interrupted session not saved: %2")
                   .arg(kRadioRecordingTag, errorText(std::current_exception())));
    }
    RadioProtocolRecordingState::Changes changes;
    changes.session = interrupted;
    changes.recording = false;
    changes.error = errorText(failure);
    emitState(_state.copyWith(changes));
    std::rethrow_exception(failure);
}

// Opens the file for the current _sequenceNo and _segmentStartMs; callers set both beforehand. An
// existing file of that number is truncated, so a number must not be reused within a session.
void RadioProtocolRecordingService::openSegment() {
    if (!_state.session) {
        return;
    }
    const QString path = segmentPath(_state.session->id, _sequenceNo);
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AudioRecordingFailed(QStringLiteral("Cannot write the segment: ") + file->errorString());
    }
    // A placeholder that reserves the header's room. The audio length is unknown until
    // closeSegment() or the recovery patches it.
    file->write(WavFormat::header(0));
    _open = OpenSegment{std::move(file), _sequenceNo, _segmentStartMs};
}

// Chunks are appended raw behind the header. One that arrives with no segment open, as during a
// pause, is dropped.
void RadioProtocolRecordingService::onPcm(const QByteArray &pcm) {
    if (_open && _open->file) {
        _open->file->write(pcm);
    }
}

// Owns the segment by value, so the caller can already fill _open with the next one while this
// awaits the store. The order is fixed: close the file, read its size, patch the header, then
// hash, since the record's hash and size must describe the final bytes.
QCoro::Task<void> RadioProtocolRecordingService::closeSegment(OpenSegment segment, qint64 endOffsetMs) {
    if (!segment.file || !_state.session) {
        co_return;
    }
    const RadioProtocolSession session = *_state.session;
    const QString path = segment.file->fileName();
    segment.file->flush();
    segment.file->close();
    segment.file.reset();
    const qint64 size = QFileInfo(path).size();
    {
        QFile header(path);
        if (header.open(QIODevice::ReadWrite)) {
            // Patching the two size fields in place gives the bytes a rewrite of the whole file would.
            header.write(WavFormat::header(size - WavFormat::kHeaderBytes));
            header.flush();
        }
    }
    // Rotating or pausing before any audio arrived leaves just the header; such a file is removed
    // and gets no record.
    if (size <= WavFormat::kHeaderBytes) {
        QFile::remove(path);
        co_return;
    }
    const RadioProtocolSegment record = pendingRadioSegment(session.organizationId, session.id, segment.sequenceNo,
                                                            segment.startOffsetMs, endOffsetMs, path, size);
    auto saving = _env.store->saveSegment(record);
    co_await saving;
    auto counting = _env.store->pendingCount(session.id);
    const int pending = co_await counting;
    RadioProtocolRecordingState::Changes changes;
    changes.pendingSegments = pending;
    // Copied from _state as it is now, after the awaits, so changes made in the meantime are kept.
    emitState(_state.copyWith(changes));
    syncSoon();
}

// Ends the current segment and starts the next at the same offset, so there is neither gap nor
// overlap in time: if segment 3 began at 90000 and this runs at 120050, it is stored as 90000 to
// 120050 and segment 4 begins at 120050.
QCoro::Task<void> RadioProtocolRecordingService::rotate() {
    if (_rotation || !_state.recording || _state.paused || !_open) {
        co_return;
    }
    auto done = std::make_shared<Completion<void>>();
    // Marks the rotation as running: a second rotate() returns, and finalizeOpenSegment() waits on
    // it.
    _rotation = done;
    OpenSegment previous = std::move(*_open);
    // A moved-from optional still counts as filled, so it has to be emptied explicitly.
    _open.reset();
    const qint64 offset = offsetNowMs();
    ++_sequenceNo;
    _segmentStartMs = offset;
    std::exception_ptr failure;
    try {
        // The new file opens before the old one closes, so no chunk falls between them.
        openSegment();
        auto closing = closeSegment(std::move(previous), offset);
        co_await closing;
    } catch (...) {
        failure = std::current_exception();
    }
    // Done after a failure as well, or finalizeOpenSegment() would wait forever. The marker goes
    // before the wake-up, because a waiter that resumes at once tests _rotation again.
    _rotation.reset();
    done->setValue();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The common end of a segment for pause() and stop(): waits out a rotation, closes what is open
// and moves on to the next number and start.
QCoro::Task<void> RadioProtocolRecordingService::finalizeOpenSegment() {
    // A loop, since another rotation may have begun by the time this resumes. The local copy keeps
    // the completion alive after rotate() lets go of it.
    while (_rotation) {
        auto running = _rotation;
        co_await Completion<void>::wait(running);
    }
    std::optional<OpenSegment> taken = std::move(_open);
    _open.reset();
    if (!_state.session) {
        co_return;
    }
    const qint64 offset = offsetNowMs();
    if (taken) {
        auto closing = closeSegment(std::move(*taken), offset);
        co_await closing;
    }
    // Moves on even if nothing was open, as when stopping from a pause. Numbers may thus have
    // gaps, but the next openSegment() cannot overwrite a closed file.
    ++_sequenceNo;
    _segmentStartMs = offset;
}

QCoro::Task<void> RadioProtocolRecordingService::pause() {
    if (!_state.recording || _state.paused) {
        co_return;
    }
    // The recorder is paused before the file is closed, because chunks arriving after that would
    // have no segment to go to.
    _env.recorder->pause();
    auto finalizing = finalizeOpenSegment();
    co_await finalizing;
    // Only the rotation ends here; the elapsed-time tick and the automatic stop keep running
    // through a pause.
    if (_rotationTimer) {
        _env.clock.cancelTimer(_rotationTimer);
        _rotationTimer = 0;
    }
    if (!_state.session) {
        co_return;
    }
    const RadioProtocolSession paused = _state.session->copyWith(QStringLiteral("paused"));
    auto saving = _env.store->saveSession(paused, _recordingAccount);
    co_await saving;
    _level = -60.0;
    _peak = -60.0;
    RadioProtocolRecordingState::Changes changes;
    changes.session = paused;
    changes.paused = true;
    changes.amplitude = -60.0;
    changes.peakAmplitude = -60.0;
    emitState(_state.copyWith(changes));
    syncSoon();
}

QCoro::Task<void> RadioProtocolRecordingService::resume() {
    if (!_state.recording || !_state.paused) {
        co_return;
    }
    // Pauses count in the offsets: paused at 40000 and resumed at 55000, the new segment starts at
    // 55000 and the 15000 ms between belong to no segment. Its number was already advanced by
    // finalizeOpenSegment().
    _segmentStartMs = offsetNowMs();
    // Opened before the recorder resumes, so the first chunk has a file to go to.
    openSegment();
    _env.recorder->resume();
    startRotationTimer();
    if (!_state.session) {
        co_return;
    }
    const RadioProtocolSession recording = _state.session->copyWith(QStringLiteral("recording"));
    auto saving = _env.store->saveSession(recording, _recordingAccount);
    co_await saving;
    RadioProtocolRecordingState::Changes changes;
    changes.session = recording;
    changes.paused = false;
    emitState(_state.copyWith(changes));
    syncSoon();
}

// The automatic stop, a recording error and an account change can each call this, so _stopping
// lets just one run through. A second caller returns at once and does not wait for the first to
// finish.
QCoro::Task<void> RadioProtocolRecordingService::stop() {
    if (!_state.recording || _stopping) {
        co_return;
    }
    _stopping = true;
    std::exception_ptr failure;
    try {
        // Timers end first so that no new rotation starts, then the recorder, and last the open
        // segment, which so holds what the recorder delivered up to its stop.
        cancelTimers();
        if (_recorderRunning) {
            _recorderRunning = false;
            _env.recorder->stop();
        }
        auto finalizing = finalizeOpenSegment();
        co_await finalizing;
        const Timestamp now = _env.clock.now().toUtc();
        const RadioProtocolSession session = *_state.session;
        const qint64 durationMs = session.startedAt.microsTo(now) / 1000;
        auto counting = _env.store->pendingCount(session.id);
        const int pending = co_await counting;
        // With 3 segments still waiting the status is "uploading"; with none left it goes straight
        // to "processing". The duration includes pauses.
        const RadioProtocolSession stopped = session.copyWith(
            pending == 0 ? QStringLiteral("processing") : QStringLiteral("uploading"), now, durationMs);
        // Saved locally before the backend is contacted, so the end survives a failed or skipped
        // request.
        auto saving = _env.store->saveSession(stopped, _recordingAccount);
        co_await saving;
        // The backend is spoken to with the session signed in now: the end goes out here only
        // under the recording's own account, else its sync sends it once that account is back.
        if (sync().canUseNetwork() && account() == _recordingAccount) {
            try {
                // The session must exist remotely before its end can be set. The store notes its
                // existence in between, so that is remembered even if the last call fails.
                auto ensuring = _env.remote.ensureSession(stopped);
                co_await ensuring;
                auto marking = _env.store->markSessionRemote(stopped.id);
                co_await marking;
                auto ending = _env.remote.updateSession(stopped.id, durationMs, now);
                co_await ending;
            } catch (...) {
                // The sync sends the session again later.
                appLog(QStringLiteral("[%1] end not sent yet: %2")
                           .arg(kRadioRecordingTag, errorText(std::current_exception())));
            }
        }
        // Counted again: a sync pass that ran during the awaits above may have sent segments and
        // reported fewer, and the count from before would stand over its report until the next one.
        auto recounting = _env.store->pendingCount(stopped.id);
        const int pendingNow = co_await recounting;
        RadioProtocolRecordingState::Changes changes;
        changes.session = stopped;
        changes.recording = false;
        changes.paused = false;
        changes.elapsed = std::chrono::milliseconds(durationMs);
        changes.pendingSegments = pendingNow;
        changes.amplitude = -60.0;
        changes.peakAmplitude = -60.0;
        _level = -60.0;
        _peak = -60.0;
        emitState(_state.copyWith(changes));
        syncSoon();
    } catch (...) {
        failure = std::current_exception();
    }
    // The recorder was dealt with above; this closes a segment that a failure may have left open.
    cleanupRecorder(false);
    _stopping = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void RadioProtocolRecordingService::onLevel(double level) {
    const double clamped = std::clamp(level, -60.0, 0.0);
    // Smoothing: 68 % of the old value plus 32 % of the new. From -60, a level of -10 gives -44,
    // and a second one -33.12, so the shown level rises in steps instead of jumping.
    _level = _level * 0.68 + 0.32 * clamped;
    // The peak jumps up at once and otherwise sinks by 1.5 per call: after -10, a level of -20
    // gives -11.5.
    if (clamped > _peak) {
        _peak = clamped;
    } else {
        _peak = std::clamp(_peak - 1.5, -60.0, 0.0);
    }
    RadioProtocolRecordingState::Changes changes;
    changes.amplitude = _level;
    changes.peakAmplitude = _peak;
    emitState(_state.copyWith(changes));
}

// The error is shown before the stop. stop() leaves it in the state, where it stays until a sync
// report without an error clears it.
void RadioProtocolRecordingService::onRecordingError(const QString &message) {
    RadioProtocolRecordingState::Changes changes;
    changes.error = message;
    emitState(_state.copyWith(changes));
    fireAndForget(stop(), kRadioRecordingTag, QStringLiteral("stop after a recording error"));
}

void RadioProtocolRecordingService::onSyncProgress(const QString &sessionId, int pending, bool uploading,
                                                   const std::optional<QString> &error) {
    // The sync may report on sessions other than the one shown. After a stop the session stays in
    // _state, so its remaining uploads are still counted down.
    if (!_state.session || _state.session->id != sessionId) {
        return;
    }
    RadioProtocolRecordingState::Changes changes;
    changes.pendingSegments = pending;
    changes.uploading = uploading;
    if (error) {
        changes.error = error;
    } else {
        changes.clearError = true;
    }
    emitState(_state.copyWith(changes));
}

void RadioProtocolRecordingService::startRotationTimer() {
    // Arming over a live timer would lose its id and leave two chains running, with one beyond the
    // reach of cancelTimers().
    if (_rotationTimer) {
        _env.clock.cancelTimer(_rotationTimer);
    }
    armRepeatingRadioTimer(this, _env.clock, &RadioProtocolRecordingService::_rotationTimer, kSegmentLength,
                           [](RadioProtocolRecordingService &service) {
                               fireAndForget(service.rotate(), kRadioRecordingTag, QStringLiteral("segment rotation"));
                           });
}

void RadioProtocolRecordingService::startTickTimer() {
    armRepeatingRadioTimer(this, _env.clock, &RadioProtocolRecordingService::_tickTimer, kTick,
                           [](RadioProtocolRecordingService &service) {
                               if (service._state.session) {
                                   RadioProtocolRecordingState::Changes changes;
                                   // Computed anew from the clock instead of adding up periods, so
                                   // late ticks cause no drift.
                                   changes.elapsed = std::chrono::milliseconds(service.offsetNowMs());
                                   service.emitState(service._state.copyWith(changes));
                               }
                           });
}

void RadioProtocolRecordingService::cancelTimers() {
    // Cleared slots make a repeated call harmless; stop() comes through here twice, the second
    // time by way of cleanupRecorder().
    for (Clock::TimerId *timer : {&_rotationTimer, &_tickTimer, &_autoStopTimer}) {
        if (*timer) {
            _env.clock.cancelTimer(*timer);
            *timer = 0;
        }
    }
}

// The synchronous way out, for the destructor, a failed start and the end of stop(). It writes no
// record and leaves the header unpatched; recoverOrphanedSegments() does both for a file that
// stays.
void RadioProtocolRecordingService::cleanupRecorder(bool stopRecorder) {
    cancelTimers();
    if (stopRecorder && _recorderRunning) {
        _recorderRunning = false;
        // Swallowed because the destructor calls this, and an exception leaving a destructor would
        // end the program.
        try {
            _env.recorder->stop();
        } catch (...) {
        }
    }
    if (_open && _open->file) {
        const QString path = _open->file->fileName();
        _open->file->flush();
        _open->file->close();
        // A file without audio is no recording; one with audio stays on disk.
        if (QFileInfo(path).size() <= WavFormat::kHeaderBytes) {
            QFile::remove(path);
        }
    }
    _open.reset();
}

} // namespace quorvel
