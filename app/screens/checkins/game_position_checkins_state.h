#pragma once

#include "screens/checkins/checkin_rules.h"
#include "screens/checkins/checkins_environment.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel::checkins {

// What the stadium screen of one game day shows and does: the own side's positions with their
// check-in state, the stadium map, the members who share their location live and the member's
// rights, read from the device first and kept current by timers, the realtime feed and the
// rights' changes. Check-ins and the clearing of the log go through the outbox.
class GamePositionCheckinsState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kStatusInterval{5};
    static constexpr std::chrono::seconds kRightsInterval{5};
    static constexpr std::chrono::seconds kRepaintInterval{1};

    GamePositionCheckinsState(CheckinsEnvironment &env, Game game, std::optional<QString> memberId,
                              QObject *parent = nullptr);
    ~GamePositionCheckinsState() override;

    // Starts the timers, the feeds and the first load; once.
    void start();

    CheckinsEnvironment &environment() const { return _env; }
    Clock &clock() const { return _env.clock(); }
    const Game &game() const { return _game; }
    const CheckinRights &rights() const { return _rights; }
    const QList<StadiumTab> &tabs() const { return _tabs; }
    const std::vector<StadiumLocation> &positions() const { return _positions; }
    const StatusMap &statuses() const { return _statuses; }
    const std::vector<MemberLiveLocation> &liveLocations() const { return _liveLocations; }
    bool isLoading() const { return _isLoading; }
    bool hasMap() const { return _mapBytes.has_value(); }
    const std::optional<QByteArray> &mapImage() const { return _mapBytes; }
    std::optional<double> mapAspectRatio() const { return _mapAspectRatio; }
    // Counts the changes of the map image, so that a view sets a new image only once.
    int mapImageRevision() const { return _mapImageRevision; }
    const QHash<QString, QPointF> &positionPoints() const { return _positionOffsets; }
    const std::optional<AffineGeoref> &georef() const { return _georef; }
    std::optional<QString> memberId() const { return _memberId; }
    std::optional<QString> memberName() const { return _memberName; }

    // The live location's normalised point through the georeference, none off the map.
    std::optional<QPointF> liveOffset(const MemberLiveLocation &live) const;
    bool isOwnLiveLocation(const MemberLiveLocation &live) const;
    int ageOf(const MemberLiveLocation &live) const;
    // The newest record of the same location (or member) as live, live itself without one.
    MemberLiveLocation latestLiveLocation(const MemberLiveLocation &live) const;

    QCoro::Task<void> loadData();
    QCoro::Task<void> refreshStatuses();
    QCoro::Task<void> checkRights();
    // Checks in, or out when checked in; refused without the right.
    QCoro::Task<void> toggle(StadiumLocation position);
    // Clears the game's check-in log (the caller has asked); refused without the right.
    QCoro::Task<void> clearLogs();

    // One position's log entries, newest first, each with the actor's name, again after every
    // change; onError when the feed fails. Ends with the handle.
    CheckinsEnvironment::Handle watchPositionLog(const QString &positionId,
                                                 std::function<void(std::vector<ShownCheckinLog>)> onRows,
                                                 std::function<void(QString)> onError);

signals:
    // After every applied change of what the screen shows.
    void changed();
    // Once a second while live locations are shown: their ages and colours move on.
    void liveAged();
    void toggled(const QString &positionName, bool checkedIn);
    // An action the member has no right to.
    void refused();
    void loadFailed(const QString &error);
    void toggleFailed(const QString &error);
    void logsCleared();
    void clearFailed(const QString &error);

private:
    QCoro::Task<void> run();
    QCoro::Task<void> loadMemberName();
    QCoro::Task<StatusMap> buildStatuses(std::vector<StadiumLocation> positions);
    QCoro::Task<void> refreshMapInBackground();
    // Another device changed a check-in: the device's copy is brought up to date, then shown.
    QCoro::Task<void> followLiveCheckins();
    QCoro::Task<void> attachNames(std::weak_ptr<void> feed, std::vector<PositionCheckinLog> entries,
                                  std::function<void(std::vector<ShownCheckinLog>)> onRows);
    void applyMap(const CheckinMap &map);
    void syncLiveSubscription();
    // Runs tick every interval while the state lives; timer holds the pending one for the destructor.
    void armEvery(quint64 &timer, std::chrono::milliseconds interval, std::function<void()> tick);

    CheckinsEnvironment &_env;
    Game _game;
    std::optional<QString> _inputMemberId;
    bool _started = false;

    std::optional<QString> _memberId;
    std::optional<QString> _memberName;
    std::vector<StadiumLocation> _positions;
    StatusMap _statuses;
    std::optional<QString> _mapUrl;
    std::optional<QByteArray> _mapBytes;
    std::optional<double> _mapAspectRatio;
    int _mapImageRevision = 0;
    QHash<QString, QPointF> _positionOffsets;
    std::optional<AffineGeoref> _georef;
    std::optional<QString> _mapSourceKey;
    bool _isLoading = true;
    CheckinRights _rights;
    bool _rightsKnown = false;
    bool _mapFirst = false;
    int _statusGeneration = 0;
    int _loadGeneration = 0;
    std::vector<MemberLiveLocation> _liveLocations;
    QList<StadiumTab> _tabs;
    CheckinsEnvironment::Handle _liveSubscription;
    CheckinsEnvironment::Handle _permissionListener;
    CheckinsEnvironment::Handle _liveCheckins;
    bool _pullingCheckins = false;
    bool _pullCheckinsAgain = false;
    quint64 _statusTimer = 0;
    quint64 _rightsTimer = 0;
    quint64 _repaintTimer = 0;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::checkins
