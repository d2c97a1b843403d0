/*
 * Carries one unit report from the tap to its stored entry. Content such as typed text starts a
 * countdown of one-second ticks, and its expiry runs finish(), which stores the entry through
 * saveDraft(), queues the photo, passes on the recording and asks the overlay to close. The flags
 * for editing, saving, closing and a stopped countdown decide which of these steps may still
 * start. Work that outlives a suspension checks that the object still exists before touching it.
 */
#include "services/gameday/unit_entry_draft.h"

#include "utils/app_log.h"

#include <QFile>
#include <QUuid>

namespace quorvel {

GameLog UnitEntryDraft::buildDraft(const Game &game, const QString &unitId, const QString &memberId, Timestamp tapUtc,
                                   std::optional<qint64> gameTimeSeconds) {
    GameLog draft;
    draft.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    draft.gameId = game.id;
    draft.unitId = unitId;
    draft.memberId = memberId;
    draft.eventType = QStringLiteral("unit_log");
    // The prefix is the same in every language; the time is the tap's, on the device's clock.
    draft.message =
        QStringLiteral("LOG ") +
        QDateTime::fromMSecsSinceEpoch(tapUtc.millisSinceEpoch()).toLocalTime().toString(QStringLiteral("HH:mm"));
    draft.createdAt = tapUtc.toUtc();
    draft.occurredAt = tapUtc.toUtc();
    draft.gameTimeSeconds = gameTimeSeconds;
    draft.gameTimeSource = GameTimeSource::automatic;
    draft.isTimeMarker = false;
    return draft;
}

// _text copies the message out of _draft, which works because _draft is declared before it and
// members are initialised in declaration order. The photo's upload id is made once here, so a
// repeated attempt to queue it carries the same id.
UnitEntryDraft::UnitEntryDraft(GameEntryEnvironment &env, GameLog draft, Game game, int popupSeconds, Hooks hooks,
                               QObject *parent)
    : QObject(parent), _env(env), _draft(std::move(draft)), _game(std::move(game)),
      _popupSeconds(clampedPopupSeconds(popupSeconds)), _hooks(std::move(hooks)), _text(_draft.message),
      _photoUploadId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

UnitEntryDraft::~UnitEntryDraft() {
    cancelTimer();
}

bool UnitEntryDraft::hasOwnContent() const {
    const QString typed = _text.trimmed();
    // The untouched log line does not count as content: with a draft message of "LOG 14:05", the
    // text " LOG 14:05 " trims to the same words and gives false, while "LOG 14:05 smoke" gives
    // true.
    return (!typed.isEmpty() && typed != _draft.message) || _photo.has_value() || !_audioPath.isEmpty();
}

void UnitEntryDraft::typeText(QString text) {
    _text = std::move(text);
    // The text is taken in any state, but while editing, saving or closing it must not start a
    // countdown that would commit on its own.
    if (_editing || _saving || _closing) {
        return;
    }
    _typed = true;
    scheduleTimer();
}

void UnitEntryDraft::scheduleTimer() {
    cancelTimer();
    // The old timer is already cancelled here, so deleting the typed words again also ends a
    // running countdown.
    if (_countdownStopped || !hasOwnContent()) {
        emit changed();
        return;
    }
    _secondsLeft = _popupSeconds;
    armCountdownTick();
    emit changed();
}

// Each tick arms the next one. With three seconds left, the ticks bring the count to 2, 1 and 0,
// and the third one commits. The guarded pointer covers a tick that arrives after the draft is
// destroyed.
void UnitEntryDraft::armCountdownTick() {
    QPointer<UnitEntryDraft> self(this);
    _timer = _env.clock().startTimer(std::chrono::seconds(1), [self] {
        if (!self) {
            return;
        }
        // This timer has fired, so its id is dropped first; otherwise countdownRunning() would
        // still report it and cancelTimer() would cancel a spent id.
        self->_timer = 0;
        if (--self->_secondsLeft > 0) {
            self->armCountdownTick();
            emit self->changed();
            return;
        }
        // Checked again at expiry because setText() can change the text without restarting the
        // countdown.
        if (!self->hasOwnContent()) {
            emit self->changed();
            return; // what the countdown would store is nobody's report
        }
        fireAndForget(self->finish(), QStringLiteral("GameDay"), QStringLiteral("entry countdown commit"));
    });
}

void UnitEntryDraft::cancelTimer() {
    if (_timer != 0) {
        _env.clock().cancelTimer(_timer);
        _timer = 0;
    }
    _secondsLeft = 0;
}

void UnitEntryDraft::stopCountdown() {
    cancelTimer();
    _countdownStopped = true;
    emit changed();
}

void UnitEntryDraft::startEditing() {
    cancelTimer();
    _editing = true;
    emit changed();
}

bool UnitEntryDraft::discard() {
    if (_saving || _closing || _committed) {
        return false;
    }
    cancelTimer();
    _closing = true;
    emit changed();
    emit closeRequested();
    return true;
}

void UnitEntryDraft::resumeCountdown() {
    if (!_editing && !_saving && !_closing && !_countdownStopped) {
        scheduleTimer();
    }
}

void UnitEntryDraft::setPhoto(PickedFile file, QByteArray bytes) {
    _photo = std::move(file);
    _photoBytes = std::move(bytes);
    emit changed();
}

void UnitEntryDraft::setRecording(QString path, int seconds) {
    // Setting the same path again must not delete the file that is about to be kept.
    if (!_audioPath.isEmpty() && _audioPath != path) {
        // A failed delete only leaves a stray file behind.
        QFile::remove(_audioPath);
    }
    _audioPath = std::move(path);
    _audioSeconds = seconds;
    emit changed();
}

void UnitEntryDraft::discardUncommitted() {
    cancelTimer();
    // Once the entry is stored, its recording may have been handed on through audioReady, so the
    // file is left alone.
    if (!_committed && !_audioPath.isEmpty()) {
        QFile::remove(_audioPath);
    }
}

QCoro::Task<GameLog> UnitEntryDraft::saveDraft() {
    QPointer<UnitEntryDraft> self(this);
    GameEntryEnvironment *env = &_env;
    const QString trimmed = _text.trimmed();
    // A blank text falls back to the draft's log line, so an emptied field still gives the entry a
    // message.
    const QString message = trimmed.isEmpty() ? _draft.message : trimmed;
    GameLog draft = _draft;
    draft.message = message;
    const Game game = _game;
    UnitEntryDraft::Hooks hooks = _hooks;
    // The operation holds copies of the draft, game and hooks, so the store and the protocol
    // reload can complete even if this object is destroyed meanwhile. The environment is held by
    // pointer and must outlive the operation.
    auto operation = [self, env, draft, game, hooks]() -> QCoro::Task<GameLog> {
        auto creating = env->createGameLog(draft, game);
        co_await creating;
        if (self) {
            self->_committed = true;
        }
        if (hooks.reloadProtocol) {
            hooks.reloadProtocol();
        }
        co_return draft;
    };
    auto committing = _commit.run(operation);
    co_return co_await committing;
}

QCoro::Task<void> UnitEntryDraft::finish() {
    // Save and the expiring countdown can both arrive here; the second call returns without
    // starting another commit.
    if (_saving || _closing) {
        co_return;
    }
    cancelTimer();
    _saving = true;
    emit changed();
    // The token is tested after each await, before any member is used, since the overlay may have
    // been destroyed during the wait.
    const LifetimeGuard::Token alive = _guard.token();
    bool stored = false;
    try {
        auto saving = saveDraft();
        const GameLog entry = co_await saving;
        if (!alive) {
            co_return;
        }
        // Tells the handler below whether the entry itself failed or something after it, which
        // picks the failure reported.
        stored = true;
        if (_photo) {
            EntryPhoto photo{_photo->path, _photo->name, _photoUploadId};
            GameEntryEnvironment *env = &_env;
            const Game game = _game;
            auto operation = [env, entry, game, photo]() -> QCoro::Task<Json> {
                auto queueing = env->queueEntryPhoto(entry, game, photo);
                co_return co_await queueing;
            };
            auto attaching = _photoAttachment.run(operation);
            co_await attaching;
            if (!alive) {
                co_return;
            }
        }
        if (!_audioPath.isEmpty() && _hooks.audioReady) {
            // Without an isOnline hook the device counts as online.
            const bool offline = _hooks.isOnline ? !_hooks.isOnline() : false;
            _hooks.audioReady(_audioSeconds, entry.message, entry.id, offline, _audioPath);
        }
        _closing = true;
        emit closeRequested();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[GameDay] Entry commit failed: ") + errorText(error));
        if (stored && _photo) {
            emit failed(Failure::upload, errorText(error));
        } else {
            emit failed(Failure::entry, QString());
        }
    }
    // After success _saving stays true, so a later finish() returns at once. After a failure it is
    // released, and since the countdown was cancelled, a new attempt has to be started from
    // outside.
    if (!_closing) {
        _saving = false;
        emit changed();
    }
}

} // namespace quorvel
