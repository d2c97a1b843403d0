/*
 * Shares the device's position for one member in one game at a time and keeps that share stored,
 * so it can resume after a restart. A start ends the earlier share, takes a new generation from
 * the write fence, stores the session, subscribes to positions and passes each one through the
 * fence to the live-location service. A stop makes that generation stale, waits for its writes and
 * then clears the stored session and, if asked, the row. Since starts and stops can overlap at
 * their awaits, an operation counter, the generation and a session serial tell a resumed step
 * whether it still applies.
 */
#include "services/live_location/live_location_sharing_service.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/live_location/live_location_service.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QPointer>

#include <algorithm>

namespace quorvel {

namespace {

const QString kLiveSharingTag = QStringLiteral("LiveLocationSharing");

QString liveShareRequiredText(const Json &json, const char *key) {
    const auto it = json.find(key);
    // A missing key and a value of another kind both throw. The end test in the message must come
    // first, as there is no value to name in that case.
    if (it == json.end() || !it->is_string()) {
        throw JsonTypeError(
            QStringLiteral("JSON key \"%1\": expected string, got %2")
                .arg(QString::fromLatin1(key), it == json.end() ? QStringLiteral("nothing") : json::kindName(*it)));
    }
    return QString::fromStdString(it->get<std::string>());
}

// An action has to return a task; this one is for actions that have finished their work, or have
// none, before anything is awaited.
QCoro::Task<void> liveShareNothingLeft() {
    co_return;
}

} // namespace

QString LiveShareSession::pairingLabel() const {
    // With "ABC" and "XYZ" this gives "ABC – XYZ".
    return homeAbbr + QStringLiteral(" \u2013 ") + guestAbbr;
}

Json LiveShareSessionPersistence::toJson(const LiveShareSession &session) {
    Json json = Json::object();
    json["orgUuid"] = session.orgUuid.toStdString();
    json["gameId"] = session.gameId.toStdString();
    json["memberId"] = session.memberId.toStdString();
    json["memberLabel"] = session.memberLabel.toStdString();
    json["homeAbbr"] = session.homeAbbr.toStdString();
    json["guestAbbr"] = session.guestAbbr.toStdString();
    // Written as null without a transform; the reader accepts just an object here, so null comes
    // back as no transform. The key names must match those in liveShareSessionFromJson.
    json["transform"] = session.transform ? session.transform->toJson() : Json(nullptr);
    return json;
}

LiveShareSession liveShareSessionFromJson(const Json &json) {
    LiveShareSession session;
    // Without these three ids no row could be addressed, so a gap throws. The labels further down
    // are for display and fall back to empty text.
    session.orgUuid = liveShareRequiredText(json, "orgUuid");
    session.gameId = liveShareRequiredText(json, "gameId");
    session.memberId = liveShareRequiredText(json, "memberId");
    session.memberLabel = json::optString(json, "memberLabel").value_or(QString());
    session.homeAbbr = json::optString(json, "homeAbbr").value_or(QString());
    session.guestAbbr = json::optString(json, "guestAbbr").value_or(QString());
    if (const auto it = json.find("transform"); it != json.end() && it->is_object()) {
        session.transform = AffineGeoref::fromJson(*it);
    }
    return session;
}

// ---------------------------------------------------------------------------------------------
int LiveLocationWriteFence::beginSession() {
    // Counting up makes each earlier generation stale without a separate call.
    return ++_generation;
}

void LiveLocationWriteFence::invalidate(int generation) {
    // A late call for an older share must not end the newer one. With 4 current, invalidate(4)
    // moves to 5, a second invalidate(4) does nothing, and the next session gets 6.
    if (_generation == generation) {
        ++_generation;
    }
}

QCoro::Task<void> LiveLocationWriteFence::runIfCurrent(int generation, Action action) {
    // Tested once, before the action starts. An action already running when its generation ends is
    // not interrupted, which is why settleAndRunLast has to wait for it.
    if (generation != _generation) {
        co_return;
    }
    auto settled = std::make_shared<Completion<void>>();
    // Registered before the action starts, so a settle that begins during the action's first step
    // already counts it.
    _inFlight[generation].push_back(settled);
    auto watched = caughtFailure(std::move(action));
    // The failure is held back so that the bookkeeping below runs either way; otherwise a failed
    // write would leave a stop waiting for ever.
    const std::exception_ptr failure = co_await watched;
    // Looked up again, because other writes may have changed the map during the await and an
    // earlier iterator could be invalid.
    if (auto it = _inFlight.find(generation); it != _inFlight.end()) {
        auto &pending = it->second;
        pending.erase(std::remove(pending.begin(), pending.end(), settled), pending.end());
        if (pending.empty()) {
            _inFlight.erase(it);
        }
    }
    // Comes after the removal, so a waiter resumed here no longer finds this write. It is set
    // without the failure, which goes to the write's own caller below.
    settled->setValue();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The generation must be invalidated first, or new writes could still start behind the last
// action. With two writes under way, both end before the action runs, so a late upsert cannot
// bring back a row the action deletes.
QCoro::Task<void> LiveLocationWriteFence::settleAndRunLast(int generation, Action action) {
    while (true) {
        const auto it = _inFlight.find(generation);
        if (it == _inFlight.end() || it->second.empty()) {
            break;
        }
        // A copy, since each write removes itself from the list when it settles while this loop is
        // still going through it.
        const auto pending = it->second;
        for (const auto &settling : pending) {
            co_await Completion<void>::wait(settling);
        }
    }
    auto running = action();
    co_await running;
}

bool isCurrentLiveLocationRestore(int currentOperation, const std::optional<QString> &storedMemberId,
                                  int restoreOperation, const QString &sessionMemberId, bool stopRunning) {
    // The stored id is trimmed, the session's is not: " m1 " matches "m1". An empty id never
    // matches, so nobody signed in means no restore.
    const QString stored = storedMemberId.value_or(QString()).trimmed();
    return currentOperation == restoreOperation && !stopRunning && !stored.isEmpty() && stored == sessionMemberId;
}

// ---------------------------------------------------------------------------------------------
LiveLocationSharingService::LiveLocationSharingService(LiveLocationService &live, GeoLocationService &geo,
                                                       PreferencesStore &preferences, const AccountSession &account,
                                                       QObject *parent)
    : QObject(parent), _live(live), _geo(geo), _preferences(preferences), _account(account) {
    connect(&_live, &LiveLocationService::connectivityChanged, this,
            &LiveLocationSharingService::_onConnectivityChanged);
}

LiveLocationSharingService::~LiveLocationSharingService() {
    // The stored session is left alone, so a share that was running when the app closed can be
    // restored.
    _cancelStream();
}

bool LiveLocationSharingService::isSharingGame(const QString &gameId) const {
    return _session && _session->gameId == gameId;
}

bool LiveLocationSharingService::startStillCurrent(int operation, int generation, quint64 serial) const {
    // A new start or stop changes the operation, an invalidation changes the fence, and a stop
    // empties the generation. One difference is enough to make the resumed start give up.
    return _operation == operation && _generation == generation && _fence.generation() == generation &&
           _sessionSerial == serial;
}

QCoro::Task<void> LiveLocationSharingService::start(LiveShareSession session, bool persist) {
    // The stop clears the stored session as its last step; a start that did not wait could have
    // its freshly stored session removed.
    if (auto stopping = _runningStop) {
        try {
            co_await Completion<void>::wait(stopping);
        } catch (...) {
            // The stop's own caller hears of its failure.
        }
    }
    // Taken after the wait, so when several starts waited for the same stop, the last to resume
    // wins and the others give up at their next check.
    const int operation = ++_operation;
    _cancelStream();
    if (_operation != operation) {
        co_return;
    }
    if (_generation) {
        const int previous = *_generation;
        const std::optional<LiveShareSession> previousSession = _session;
        // From here on the old share's positions are turned away by the fence, while its writes
        // already under way are awaited below.
        _fence.invalidate(previous);
        // The earlier share's marker would stay behind for others while its row lives on: once its
        // writes have settled, its row goes, unless the new share writes the same row anyway.
        LiveLocationWriteFence::Action last = [this, previousSession, session]() -> QCoro::Task<void> {
            if (previousSession) {
                return removeReplacedRow(*previousSession, session);
            }
            return liveShareNothingLeft();
        };
        auto settling = _fence.settleAndRunLast(previous, last);
        co_await settling;
        // Another start or a stop may have come during the wait. It owns the state now, so this
        // start must not set a session over it.
        if (_operation != operation) {
            co_return;
        }
    }
    const int generation = _fence.beginSession();
    _generation = generation;
    _session = session;
    const quint64 serial = ++_sessionSerial;
    if (persist) {
        // Storing goes through the fence like a position write, so the clearing at the end of a
        // stop cannot be overtaken by it. A restored share skips this, as its stored copy is still
        // there.
        LiveLocationWriteFence::Action persisting = [this, session]() -> QCoro::Task<void> {
            _persistSession(session);
            return liveShareNothingLeft();
        };
        auto writing = _fence.runIfCurrent(generation, persisting);
        co_await writing;
    }
    if (!startStillCurrent(operation, generation, serial)) {
        co_return;
    }
    // Listeners learn of the share at once, not only after the first fix, which may take long.
    _deviceState = LiveShareDeviceState::waiting;
    emit changed();
    // The position callbacks and the wait for the first fix can outlive this object; the pointer
    // turns null then and is tested before use.
    QPointer<LiveLocationSharingService> self(this);
    _subscription = _geo.backgroundPositionStream(
        [self](const GeoPosition &position) {
            if (self) {
                fireAndForget(self->_onPosition(position), kLiveSharingTag, QStringLiteral("position"));
            }
        },
        [self, serial](std::exception_ptr error) {
            // The share goes on with its last position, but says why nothing new is shared.
            if (self && self->_sessionSerial == serial) {
                self->_onStreamError(error);
            }
        });
    auto fetching = _geo.currentPosition();
    // Asked for in addition to the stream, which may stay silent for a while. No fix leaves the
    // state at waiting, and one that arrives after a newer start or a stop is dropped.
    const std::optional<GeoPosition> first = co_await fetching;
    if (!self) {
        co_return;
    }
    if (first && startStillCurrent(operation, generation, serial)) {
        auto handling = _onPosition(*first);
        co_await handling;
    }
    if (startStillCurrent(operation, generation, serial)) {
        emit changed();
    }
}

QCoro::Task<void> LiveLocationSharingService::removeReplacedRow(LiveShareSession previous, LiveShareSession next) {
    if (previous.gameId == next.gameId && previous.memberId == next.memberId) {
        co_return;
    }
    // A failed removal is logged and goes no further, so the new share still starts.
    try {
        auto deleting = _live.deleteMyLocation(previous.gameId, previous.memberId);
        co_await deleting;
    } catch (...) {
        appLog(QStringLiteral("[LiveLocationSharing] removing the replaced share failed: ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<void> LiveLocationSharingService::_onPosition(GeoPosition position) {
    if (!_session || !_generation || _fence.generation() != *_generation) {
        co_return;
    }
    // Copies, because a stop or a new start can replace the members while the write is awaited.
    const LiveShareSession session = *_session;
    const int generation = *_generation;
    const quint64 serial = _sessionSerial;
    // Remembered before the write, so a position that could not be sent is there for the resend
    // when the connection returns.
    _lastPosition = position;
    if (_deviceState != LiveShareDeviceState::sharing) {
        // The strip stops saying why nothing came as soon as something does.
        _deviceState = LiveShareDeviceState::sharing;
        emit changed();
    }
    LiveLocationWriteFence::Action write = [this, session, position] { return writePosition(session, position); };
    try {
        auto writing = _fence.runIfCurrent(generation, write);
        co_await writing;
    } catch (...) {
        // The next position tries again; the gate holds back refused games.
    }
    // After a stop or a replacement, listeners are told by that operation and not by this late
    // write.
    if (_fence.generation() == generation && _sessionSerial == serial) {
        emit changed();
    }
}

void LiveLocationSharingService::_onStreamError(std::exception_ptr error) {
    // The fallback: an error of another type, noFix and failed all end here, while denied and off
    // get a state of their own.
    LiveShareDeviceState state = LiveShareDeviceState::noFix;
    try {
        std::rethrow_exception(error);
    } catch (const GeoSourceError &e) {
        switch (e.problem()) {
        case GeoSourceProblem::denied:
            state = LiveShareDeviceState::denied;
            break;
        case GeoSourceProblem::off:
            state = LiveShareDeviceState::off;
            break;
        case GeoSourceProblem::noFix:
        case GeoSourceProblem::failed:
            break;
        }
    } catch (...) {
    }
    appLog(QStringLiteral("[LiveLocationSharing] position stream: ") + errorText(error));
    // Repeated errors of one kind notify listeners once, and an error that arrives without a share
    // changes nothing.
    if (_session && _deviceState != state) {
        _deviceState = state;
        emit changed();
    }
}

QCoro::Task<void> LiveLocationSharingService::writePosition(LiveShareSession session, GeoPosition position) {
    std::optional<double> x;
    std::optional<double> y;
    bool onMap = false;
    // Without a transform the map coordinates stay empty and onMap stays false; latitude and
    // longitude are sent all the same.
    if (session.transform) {
        const MapProjection projection = session.transform->project(position.latitude, position.longitude);
        x = projection.x;
        y = projection.y;
        onMap = projection.onMap;
    }
    auto writing = _live.upsertMyLocation(session.orgUuid, session.gameId, session.memberId, session.memberLabel,
                                          position.latitude, position.longitude, position.accuracy, x, y, onMap);
    co_await writing;
}

void LiveLocationSharingService::_onConnectivityChanged() {
    if (!_live.connectionUsable()) {
        return;
    }
    // A fix taken offline is in the cache but not at the backend. Sending the last one again
    // brings the backend up to date without waiting for the device to report a new position.
    if (_session && _subscription && _lastPosition) {
        fireAndForget(_onPosition(*_lastPosition), kLiveSharingTag, QStringLiteral("resend"));
    } else if (!_session) {
        fireAndForget(restorePersistedSession(), kLiveSharingTag, QStringLiteral("restore"));
    }
    // A share between cancelling its old stream and subscribing its new one is left to that start.
}

void LiveLocationSharingService::_cancelStream() {
    if (_subscription) {
        _subscription->cancel();
        _subscription.reset();
    }
}

void LiveLocationSharingService::_persistSession(const LiveShareSession &session) {
    // One key holds one share, so storing a new one replaces the old.
    _preferences.setString(kSessionKey, json::dumpString(LiveShareSessionPersistence::toJson(session)));
}

void LiveLocationSharingService::_clearPersistedSession() {
    _preferences.remove(kSessionKey);
}

QCoro::Task<void> LiveLocationSharingService::restorePersistedSession() {
    // Change notices can come in quick succession; the flag keeps a second restore from starting
    // while the first still waits for its share to begin.
    if (_restoring || _session) {
        co_return;
    }
    const int operation = _operation;
    _restoring = true;
    try {
        const std::optional<QString> stored = _preferences.getString(kSessionKey);
        if (stored && !stored->trimmed().isEmpty()) {
            const Json json = json::parse(stored->toUtf8());
            if (!json.is_object()) {
                _clearPersistedSession();
            } else {
                const LiveShareSession session = liveShareSessionFromJson(json);
                const std::optional<QString> member = _account.member().storedMemberId();
                const bool stopRunning = _runningStop != nullptr;
                if (isCurrentLiveLocationRestore(_operation, member, operation, session.memberId, stopRunning)) {
                    // The session has just been read from the store, so it is not written back.
                    auto starting = start(session, false);
                    // While a stop is running the entry is left to it, as its last step clears it
                    // anyway.
                    co_await starting;
                } else if (_operation == operation && !stopRunning) {
                    // Another member's share, or nobody signed in.
                    _clearPersistedSession();
                }
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[LiveLocationSharing] restore failed: ") + errorText(std::current_exception()));
    }
    // Reached after a failure too, since the catch above does not rethrow; a later change notice
    // can try again.
    _restoring = false;
}

QCoro::Task<void> LiveLocationSharingService::stop(bool deleteRemote) {
    // A second stop joins the first and hears of its failure as well. Its own deleteRemote has no
    // effect then.
    if (auto running = _runningStop) {
        co_await Completion<void>::wait(running);
        co_return;
    }
    // Makes a start that is waiting at an await give up when it resumes.
    ++_operation;
    auto done = std::make_shared<Completion<void>>();
    // Set before the work begins, so a start or another stop called meanwhile finds it and waits.
    _runningStop = done;
    auto stopping = runStop(deleteRemote, done);
    co_await stopping;
}

QCoro::Task<void> LiveLocationSharingService::runStop(bool deleteRemote, std::shared_ptr<Completion<void>> done) {
    auto watched = caughtFailure([this, deleteRemote] { return _stopInternal(deleteRemote); });
    const std::exception_ptr failure = co_await watched;
    // Cleared before the waiters are released, so a start resumed by this stop does not find it
    // still running.
    if (_runningStop == done) {
        _runningStop.reset();
    }
    settleAndRethrow(*done, failure);
}

QCoro::Task<void> LiveLocationSharingService::_stopInternal(bool deleteRemote) {
    const std::optional<LiveShareSession> session = std::move(_session);
    // Moving from an optional leaves it holding a moved-from value. The reset makes it empty,
    // which is what isSharingGame, _onPosition and the restore test for.
    _session.reset();
    ++_sessionSerial;
    const std::optional<int> generation = _generation;
    _generation.reset();
    if (generation) {
        // The state is emptied before the first await, so a position that arrives during the wait
        // finds no session and writes nothing.
        _fence.invalidate(*generation);
    }
    _cancelStream();
    _lastPosition.reset();
    if (generation) {
        LiveLocationWriteFence::Action last = [this, session, deleteRemote] {
            return finalStopStep(session, deleteRemote);
        };
        // The row is deleted after the share's last write has ended; in the other order that write
        // could put the marker back.
        auto settling = _fence.settleAndRunLast(*generation, last);
        co_await settling;
    } else {
        // Without a generation there are no writes to wait for, but a stored session may exist and
        // is still cleared.
        auto finishing = finalStopStep(session, deleteRemote);
        co_await finishing;
    }
    emit changed();
}

QCoro::Task<void> LiveLocationSharingService::finalStopStep(std::optional<LiveShareSession> session,
                                                            bool deleteRemote) {
    // Comes before the network call, so a delete that fails or takes long does not leave a share
    // that would be restored.
    _clearPersistedSession();
    if (session && deleteRemote) {
        try {
            auto deleting = _live.deleteMyLocation(session->gameId, session->memberId);
            co_await deleting;
        } catch (...) {
            appLog(QStringLiteral("[LiveLocationSharing] removing the shared position failed: ") +
                   errorText(std::current_exception()));
        }
    }
}

QCoro::Task<void> LiveLocationSharingService::stopForFinishedGame(QString gameId) {
    if (!isSharingGame(gameId)) {
        co_return;
    }
    // Copied first, as the stop empties the session and the ids are needed afterwards.
    const LiveShareSession session = *_session;
    // The stop is told to leave the row. The delete follows without being awaited, so the caller
    // does not wait for the network.
    auto stopping = stop(false);
    co_await stopping;
    if (_live.connectionUsable()) {
        fireAndForget(_live.deleteMyLocation(session.gameId, session.memberId), kLiveSharingTag,
                      QStringLiteral("finished game"));
    }
}

} // namespace quorvel
