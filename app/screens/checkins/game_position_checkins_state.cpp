/*
 * Keeps what a stadium check-in view shows for one game, from rights and tabs to positions,
 * statuses, map and live locations, and announces changes through signals. The start sets up
 * listeners and repeating timers, then resolves the member, the rights, the name and the data in
 * that order, since the later steps read the member id. Reads overlap, so counters taken before a
 * wait decide afterwards whether a result may still be stored. Coroutines and callbacks hold a
 * lifetime token, and cancellation is rethrown past the handlers that log or report ordinary
 * failures.
 */
#include "screens/checkins/game_position_checkins_state.h"

#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/geo_map_canvas.h"

#include <algorithm>

namespace quorvel::checkins {

namespace {

const QString kCheckinsJob = QStringLiteral("GamePositionCheckins");

} // namespace

// Stores its inputs without reading anything; work begins with start(). The environment is held by
// reference and is used again in the destructor, so it must outlive this object.
GamePositionCheckinsState::GamePositionCheckinsState(CheckinsEnvironment &env, Game game,
                                                     std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _game(std::move(game)), _inputMemberId(std::move(memberId)) {}

// The token is invalidated first, so a callback that fires during the teardown finds it dead and
// leaves the members alone. The handles are then dropped while the members their callbacks refer
// to still exist.
GamePositionCheckinsState::~GamePositionCheckinsState() {
    _lifetime.invalidate();
    Clock &clock = _env.clock();
    for (quint64 timer : {_statusTimer, _rightsTimer, _repaintTimer}) {
        // Zero means that no timer is armed under this member.
        if (timer) {
            clock.cancelTimer(timer);
        }
    }
    _liveSubscription.reset();
    _permissionListener.reset();
    _liveCheckins.reset();
}

void GamePositionCheckinsState::start() {
    // A second call ends here; without this it would replace the handles and arm a second set of
    // timers.
    if (std::exchange(_started, true)) {
        return;
    }
    // Must be set before the first rights check, because computeTabs() takes it as input.
    _mapFirst = _env.mapFirst();
    _permissionListener = _env.listenPermissions([this, alive = _lifetime.token()] {
        if (alive) {
            fireAndForget(checkRights(), kCheckinsJob, QStringLiteral("rights"));
        }
    });
    // Check-ins of other members show within moments; the periodic pass stays as the fallback.
    _liveCheckins = _env.watchLiveCheckins(_game, [this, alive = _lifetime.token()] {
        if (!alive) {
            return;
        }
        if (_pullingCheckins) {
            _pullCheckinsAgain = true; // the running pull may have read before this change
        } else {
            fireAndForget(followLiveCheckins(), kCheckinsJob, QStringLiteral("live"));
        }
    });
    // A tick does not wait for the refresh it starts, so a slow refresh may still be running when
    // the next one begins. The status counter then lets the later one win.
    armEvery(_statusTimer, kStatusInterval,
             [this] { fireAndForget(refreshStatuses(), kCheckinsJob, QStringLiteral("statuses")); });
    armEvery(_rightsTimer, kRightsInterval,
             [this] { fireAndForget(checkRights(), kCheckinsJob, QStringLiteral("rights")); });
    armEvery(_repaintTimer, kRepaintInterval, [this] {
        // Ages and freshness colours follow the clock while live locations are shown.
        if (!_liveLocations.empty()) {
            emit liveAged();
        }
    });
    fireAndForget(run(), kCheckinsJob, QStringLiteral("start"));
}

QCoro::Task<void> GamePositionCheckinsState::run() {
    auto alive = _lifetime.token();
    // An empty id passed in counts as none, and the stored member id takes its place.
    if (_inputMemberId && !_inputMemberId->isEmpty()) {
        _memberId = _inputMemberId;
    } else {
        _memberId = _env.storedMemberId();
    }
    auto checking = guarded(alive, checkRights());
    co_await checking;
    auto naming = guarded(alive, loadMemberName());
    co_await naming;
    auto loading = guarded(alive, loadData());
    co_await loading;
}

// Finds the member by id in the organization's list and keeps the trimmed full name. Without a
// member id nothing is read, and without a match the name stays as it was.
QCoro::Task<void> GamePositionCheckinsState::loadMemberName() {
    if (!_memberId || _memberId->isEmpty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _env.readMembers(_game.organizationId));
        const std::vector<Member> members = co_await reading;
        for (const Member &member : members) {
            if (member.id == *_memberId) {
                const QString name = member.fullName().trimmed();
                // A name of blanks alone becomes no name, so readers need to test just the
                // optional.
                _memberName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
                break;
            }
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The share then goes without a label.
    }
}

// Reads the permission keys and the guest permissions of this game and derives rights and tabs
// from both. Without a member id the rights fall back to a default CheckinRights. It runs at the
// start, on permission changes and on a timer, so it must be harmless to repeat.
QCoro::Task<void> GamePositionCheckinsState::checkRights() {
    auto alive = _lifetime.token();
    CheckinRights next;
    if (_memberId && !_memberId->isEmpty()) {
        try {
            auto reading = guarded(alive, _env.permissionKeys(*_memberId));
            const QStringList keys = co_await reading;
            auto guestReading = guarded(alive, _env.guestPermissions(*_memberId, _game.id));
            const std::optional<GuestPermissions> guest = co_await guestReading;
            next = computeCheckinRights(keys, guest);
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // The rights of the last check stay; the next check follows within five seconds.
            appLog(QStringLiteral("[GamePositionCheckins] rights not read: ") + errorText(std::current_exception()));
            co_return;
        }
    }
    // The first successful check counts as a change even if its rights equal the defaults, so
    // listeners learn that the rights are now known.
    const bool changed = !_rightsKnown || !(next == _rights);
    _rights = next;
    _rightsKnown = true;
    const QList<StadiumTab> tabs = computeTabs(_rights, _mapFirst);
    const bool tabsChanged = tabs != _tabs;
    _tabs = tabs;
    // Runs after the new rights are stored, because it reads them to open or drop the live stream.
    syncLiveSubscription();
    if (changed || tabsChanged) {
        // The local variable of the same name hides the signal, hence the explicit this.
        emit this->changed();
    }
}

// Brings the live stream in line with the current rights. Losing the right also clears the
// locations already received, so they do not stay on display; an open stream is left running, so
// repeated checks do not restart it.
void GamePositionCheckinsState::syncLiveSubscription() {
    if (!_rights.canViewLiveLocations) {
        if (_liveSubscription) {
            _liveSubscription.reset();
            _liveLocations.clear();
            emit changed();
        }
        return;
    }
    if (_liveSubscription) {
        return;
    }
    _liveSubscription = _env.streamLiveLocations(
        _game.id, [this, alive = _lifetime.token()](const std::vector<MemberLiveLocation> &list) {
            if (!alive) {
                return;
            }
            // Each delivery replaces the whole list, so a member missing from it disappears.
            _liveLocations = list;
            emit changed();
        });
}

// Builds a repeating timer from one-shot timers: each firing runs the tick and arms the next. The
// id is captured by reference and written again on every round, so it must be a member of this
// object, not a local variable.
void GamePositionCheckinsState::armEvery(quint64 &timer, std::chrono::milliseconds interval,
                                         std::function<void()> tick) {
    timer = _env.clock().startTimer(interval, [this, &timer, interval, tick, alive = _lifetime.token()] {
        if (!alive) {
            return;
        }
        // The fired timer's id is cleared before the tick, so the member does not name a spent
        // timer while the tick runs.
        timer = 0;
        tick();
        armEvery(timer, interval, tick);
    });
}

// Combines check-ins and logs into one status per position. The positions come by value because
// the coroutine needs them after its waits, when the caller's list may have changed. Both reads
// are set up before the first is awaited, so neither has to wait for the other's result.
QCoro::Task<StatusMap> GamePositionCheckinsState::buildStatuses(std::vector<StadiumLocation> positions) {
    if (positions.empty()) {
        co_return StatusMap{};
    }
    auto alive = _lifetime.token();
    auto checkinReading = guarded(alive, _env.readCheckins(_game));
    auto logReading = guarded(alive, _env.readLogs(_game));
    const std::vector<PositionCheckin> checkins = co_await checkinReading;
    const std::vector<PositionCheckinLog> logs = co_await logReading;
    co_return buildStatusMap(positions, checkins, logs);
}

QCoro::Task<void> GamePositionCheckinsState::loadData() {
    auto alive = _lifetime.token();
    // Marks this load as the newest. If load 2 starts while load 1 waits, the counter reads 2, and
    // load 1 finds its own 1 outdated and stores nothing at the check below.
    const int load = ++_loadGeneration;
    try {
        auto reading =
            guarded(alive, _env.readPositions(_game.organizationId, [this, alive](std::vector<StadiumLocation> fresh) {
                if (alive) {
                    // Positions handed over here are shown at once, before the map and the
                    // statuses have been read.
                    _positions = positionsOfSide(fresh, _game);
                    emit changed();
                }
            }));
        const std::vector<StadiumLocation> positions = positionsOfSide(co_await reading, _game);
        auto mapReading = guarded(alive, _env.readMap(_game));
        const CheckinMap map = co_await mapReading;
        // Noted without raising the counter: a refresh, toggle or clearing that begins during the
        // status read raises it. If it goes from 4 to 5 meanwhile, the positions and the map are
        // still stored, but the statuses read here are dropped.
        const int statusGeneration = _statusGeneration;
        auto statusReading = guarded(alive, buildStatuses(positions));
        const StatusMap statuses = co_await statusReading;
        if (load != _loadGeneration) {
            co_return;
        }
        _positions = positions;
        if (statusGeneration == _statusGeneration) {
            _statuses = statuses;
        }
        applyMap(map);
        _isLoading = false;
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        appLog(QStringLiteral("[ERROR] loadData: ") + error);
        // An outdated load logs its failure but does not report it, since a newer load now decides
        // what is shown.
        if (load == _loadGeneration) {
            _isLoading = false;
            emit loadFailed(error);
            emit changed();
        }
        co_return;
    }
    // Reached after a load that was stored; failed and outdated loads return earlier.
    fireAndForget(refreshMapInBackground(), kCheckinsJob, QStringLiteral("map refresh"));
}

void GamePositionCheckinsState::applyMap(const CheckinMap &map) {
    // The old ratio belongs to another image and must not survive if the new map comes without
    // one.
    if (_mapUrl != map.url) {
        _mapAspectRatio.reset();
    }
    // The address is kept only together with image bytes, so a map without an image leaves both
    // unset.
    _mapUrl = map.image ? map.url : std::nullopt;
    _mapBytes = map.image;
    _georef = map.georef;
    _mapSourceKey = map.imageReference;
    _positionOffsets = pointsFromCoordinates(map.coordinates);
    if (_mapBytes) {
        _mapAspectRatio = widgets::decodeImageAspect(*_mapBytes);
        // The revision rises with each image taken over, so a viewer can compare numbers instead
        // of bytes.
        ++_mapImageRevision;
    }
}

QCoro::Task<void> GamePositionCheckinsState::refreshMapInBackground() {
    if (!_mapSourceKey) {
        co_return;
    }
    auto alive = _lifetime.token();
    try {
        auto refreshing = guarded(alive, _env.refreshMap(_game));
        // Another load may replace the map during this wait, which is why the image reference is
        // compared with the current key afterwards.
        const CheckinMap map = co_await refreshing;
        // Only for the map on display, and only when an image came of it.
        if (map.image && map.imageReference == _mapSourceKey) {
            _mapUrl = map.url;
            // The same bytes again (the usual case: the cached image was current) decode nothing.
            if (map.image != _mapBytes) {
                _mapBytes = map.image;
                _mapAspectRatio = widgets::decodeImageAspect(*_mapBytes);
                ++_mapImageRevision;
            }
            emit changed();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameMap] background asset refresh failed: ") + errorText(std::current_exception()));
    }
}

// Pulls check-ins and rebuilds the statuses, one pass at a time. Changes that arrive during a pass
// merely set the repeat flag, so three of them lead to one further pass, not three.
QCoro::Task<void> GamePositionCheckinsState::followLiveCheckins() {
    auto alive = _lifetime.token();
    _pullingCheckins = true;
    do {
        // Cleared before the pull, so that a change arriving during the pull or the refresh sets
        // it again and is not lost.
        _pullCheckinsAgain = false;
        try {
            auto pulling = guarded(alive, _env.pullCheckins(_game));
            co_await pulling;
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // The periodic pass and the next change try again.
            appLog(QStringLiteral("[GamePositionCheckins] live check-ins not read: ") +
                   errorText(std::current_exception()));
        }
        auto refreshing = guarded(alive, refreshStatuses());
        co_await refreshing;
    } while (_pullCheckinsAgain);
    // No wait lies between the loop's test and this line, so a change cannot arrive in between and
    // go unnoticed.
    _pullingCheckins = false;
}

QCoro::Task<void> GamePositionCheckinsState::refreshStatuses() {
    if (_positions.empty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    // The refresh started last wins: an earlier one that finishes later finds a higher number and
    // stores nothing. A failed refresh keeps the statuses shown before.
    const int generation = ++_statusGeneration;
    try {
        auto building = guarded(alive, buildStatuses(_positions));
        StatusMap statuses = co_await building;
        if (generation != _statusGeneration) {
            co_return;
        }
        _statuses = std::move(statuses);
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[ERROR] refreshStatuses: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> GamePositionCheckinsState::toggle(StadiumLocation position) {
    if (!_rights.canEditCheckins) {
        emit refused();
        co_return;
    }
    auto alive = _lifetime.token();
    // A refresh that read before this toggle would show the old state: it is dropped.
    ++_statusGeneration;
    try {
        auto toggling = guarded(alive, _env.toggle(_memberId.value_or(QString()), _game, position));
        const bool checkedIn = co_await toggling;
        // Reported before the refresh, so the answer to the tap does not wait for the statuses.
        // The refresh handles its own read failures, so those do not turn a successful toggle into
        // toggleFailed.
        emit toggled(position.name, checkedIn);
        auto refreshing = guarded(alive, refreshStatuses());
        co_await refreshing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        appLog(QStringLiteral("[ERROR] toggle: ") + error);
        emit toggleFailed(error);
    }
}

QCoro::Task<void> GamePositionCheckinsState::clearLogs() {
    if (!_rights.canClearLogs) {
        emit refused();
        co_return;
    }
    auto alive = _lifetime.token();
    try {
        // Drops refreshes already under way, which may have read the logs before they were
        // cleared.
        ++_statusGeneration;
        auto clearing = guarded(alive, _env.clearLogs(_game));
        co_await clearing;
        auto refreshing = guarded(alive, refreshStatuses());
        co_await refreshing;
        emit logsCleared();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit clearFailed(errorText(std::current_exception()));
    }
}

CheckinsEnvironment::Handle
GamePositionCheckinsState::watchPositionLog(const QString &positionId,
                                            std::function<void(std::vector<ShownCheckinLog>)> onRows,
                                            std::function<void(QString)> onError) {
    // The feed lives as long as the returned handle; rows that arrive after it ended are dropped.
    struct Feed {
        CheckinsEnvironment::Handle watch;
    };
    auto feed = std::make_shared<Feed>();
    // The callbacks hold the feed weakly. A strong reference would let the feed own the watch and
    // the watch own the feed, and dropping the returned handle would then end nothing.
    std::weak_ptr<Feed> weak = feed;
    auto alive = _lifetime.token();
    feed->watch = _env.watchPositionLogs(
        _game, positionId,
        [this, alive, weak, onRows](std::vector<PositionCheckinLog> rows) {
            if (alive && !weak.expired()) {
                fireAndForget(attachNames(weak, std::move(rows), onRows), kCheckinsJob, QStringLiteral("log names"));
            }
        },
        [alive, weak, onError](std::exception_ptr error) {
            if (alive && !weak.expired()) {
                onError(errorText(error));
            }
        });
    return feed;
}

QCoro::Task<void> GamePositionCheckinsState::attachNames(std::weak_ptr<void> feed,
                                                         std::vector<PositionCheckinLog> entries,
                                                         std::function<void(std::vector<ShownCheckinLog>)> onRows) {
    auto alive = _lifetime.token();
    QHash<QString, QString> names;
    try {
        auto reading = guarded(alive, _env.readMembers(_game.organizationId));
        names = memberNames(co_await reading);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Without the members the actor reads as unknown.
    }
    // The receiver may have dropped the feed while the members were being read, so this is checked
    // again before the rows are delivered.
    if (feed.expired()) {
        co_return;
    }
    std::vector<ShownCheckinLog> shown;
    shown.reserve(entries.size());
    for (PositionCheckinLog &entry : entries) {
        // The name is looked up before the entry is moved from on the next line. An actor that is
        // absent or not in the list gets an empty name.
        const QString name = names.value(entry.actorMemberId.value_or(QString()));
        shown.push_back(ShownCheckinLog{std::move(entry), name});
    }
    onRows(std::move(shown));
}

// Projects a live location onto the map image. No value comes back without a georeference or when
// the point lies off the map, so callers must handle both as not drawable.
std::optional<QPointF> GamePositionCheckinsState::liveOffset(const MemberLiveLocation &live) const {
    if (!_georef) {
        return std::nullopt;
    }
    const MapProjection projection = _georef->project(live.latitude, live.longitude);
    if (!projection.onMap) {
        return std::nullopt;
    }
    return QPointF(projection.x, projection.y);
}

bool GamePositionCheckinsState::isOwnLiveLocation(const MemberLiveLocation &live) const {
    return _memberId && !_memberId->isEmpty() && live.memberId == *_memberId;
}

int GamePositionCheckinsState::ageOf(const MemberLiveLocation &live) const {
    return ageSeconds(live.updatedAt, _env.clock().now());
}

// Finds the current entry for a copy the caller took earlier. The id is tried across the whole
// list before the member: if the copy has id A and the list now holds only id B of the same
// member, B is returned. With neither match the copy itself comes back, so the caller still has
// something to show.
MemberLiveLocation GamePositionCheckinsState::latestLiveLocation(const MemberLiveLocation &live) const {
    for (const MemberLiveLocation &other : _liveLocations) {
        if (other.id == live.id) {
            return other;
        }
    }
    for (const MemberLiveLocation &other : _liveLocations) {
        if (other.memberId == live.memberId) {
            return other;
        }
    }
    return live;
}

} // namespace quorvel::checkins
