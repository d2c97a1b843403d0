#pragma once

#include "platform/geo_location_service.h"
#include "services/repositories/stadium_map_georef.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

class LiveLocationService;
class PreferencesStore;
template <typename T> class Completion;

// One member's share of the own position for one game.
struct LiveShareSession {
    QString orgUuid;
    QString gameId;
    QString memberId;
    QString memberLabel; // empty when none is given
    QString homeAbbr;
    QString guestAbbr;
    std::optional<AffineGeoref> transform; // none: the game's map is not calibrated

    // The home and the guest label joined by " – ".
    QString pairingLabel() const;

    bool operator==(const LiveShareSession &) const = default;
};

namespace LiveShareSessionPersistence {
// {"orgUuid", "gameId", "memberId", "memberLabel", "homeAbbr", "guestAbbr", "transform"} in this order.
Json toJson(const LiveShareSession &session);
} // namespace LiveShareSessionPersistence

// The three ids must be texts (JsonTypeError otherwise); the labels may be missing or null; a
// "transform" that is not an object reads as none.
LiveShareSession liveShareSessionFromJson(const Json &json);

// Binds each position write to the share that made it: a write of a share that was stopped or
// replaced never starts, and the share's last step waits for the writes that did start.
class LiveLocationWriteFence {
public:
    using Action = std::function<QCoro::Task<void>()>;

    int generation() const { return _generation; }
    int beginSession();
    void invalidate(int generation);
    // Runs the action only while generation is current; its failure reaches the caller.
    QCoro::Task<void> runIfCurrent(int generation, Action action);
    // Waits for every write of generation, also those added meanwhile, then runs the action.
    QCoro::Task<void> settleAndRunLast(int generation, Action action);

private:
    int _generation = 0;
    std::map<int, std::vector<std::shared_ptr<Completion<void>>>> _inFlight;
};

// What the device gives the running share: nothing yet, positions, or why it gives none (access
// refused, the location service off, no fix).
enum class LiveShareDeviceState { waiting, sharing, denied, off, noFix };

// Whether a restore begun at restoreOperation may still start its share.
bool isCurrentLiveLocationRestore(int currentOperation, const std::optional<QString> &storedMemberId,
                                  int restoreOperation, const QString &sessionMemberId, bool stopRunning);

// Runs the member's share: follows the device's positions, projects them onto the game's map,
// writes them local-first, survives restarts through the preferences and stops on request.
// Starts, stops and restores may overlap; a later request wins.
class LiveLocationSharingService : public QObject {
    Q_OBJECT
public:
    static inline const QString kSessionKey = QStringLiteral("live_location_share_session");

    LiveLocationSharingService(LiveLocationService &live, GeoLocationService &geo, PreferencesStore &preferences,
                               const AccountSession &account, QObject *parent = nullptr);
    ~LiveLocationSharingService() override;

    // The caller checks the location permission first.
    QCoro::Task<void> start(LiveShareSession session, bool persist = true);
    // Single-flight: a stop while one runs joins it (and its deleteRemote stands).
    QCoro::Task<void> stop(bool deleteRemote = true);
    QCoro::Task<void> stopForFinishedGame(QString gameId);
    // Never throws.
    QCoro::Task<void> restorePersistedSession();

    bool isSharingGame(const QString &gameId) const;
    const std::optional<LiveShareSession> &session() const { return _session; }
    bool isSharing() const { return _session.has_value(); }
    // Meaningful while a share runs.
    LiveShareDeviceState deviceState() const { return _deviceState; }

signals:
    void changed();

private:
    bool startStillCurrent(int operation, int generation, quint64 serial) const;
    QCoro::Task<void> _onPosition(GeoPosition position);
    void _onConnectivityChanged();
    void _onStreamError(std::exception_ptr error);
    void _cancelStream();
    void _persistSession(const LiveShareSession &session);
    void _clearPersistedSession();
    QCoro::Task<void> _stopInternal(bool deleteRemote);
    QCoro::Task<void> runStop(bool deleteRemote, std::shared_ptr<Completion<void>> done);
    QCoro::Task<void> finalStopStep(std::optional<LiveShareSession> session, bool deleteRemote);
    QCoro::Task<void> removeReplacedRow(LiveShareSession previous, LiveShareSession next);
    QCoro::Task<void> writePosition(LiveShareSession session, GeoPosition position);

    LiveLocationService &_live;
    GeoLocationService &_geo;
    PreferencesStore &_preferences;
    const AccountSession &_account;
    std::optional<LiveShareSession> _session;
    // Changes with every new value of _session, so a step can tell that its share is still the one.
    quint64 _sessionSerial = 0;
    std::optional<int> _generation;
    std::unique_ptr<GeoPositionSubscription> _subscription;
    std::optional<GeoPosition> _lastPosition;
    LiveShareDeviceState _deviceState = LiveShareDeviceState::waiting;
    std::shared_ptr<Completion<void>> _runningStop;
    int _operation = 0;
    bool _restoring = false;
    LiveLocationWriteFence _fence;
};

} // namespace quorvel
