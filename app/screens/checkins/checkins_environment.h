#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "models/member.h"
#include "models/position_checkin.h"
#include "models/stadium_location.h"
#include "services/repositories/stadium_map_georef.h"
#include "utils/json_utils.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace quorvel {
class Clock;
}

namespace quorvel::checkins {

// The game's stadium map as the device holds it: the image and its address from the cache, the
// placed positions and the georeference of exactly three calibration points.
struct CheckinMap {
    std::optional<QString> imageReference;
    std::optional<QByteArray> image;
    std::optional<QString> url;
    Json coordinates = Json::object();
    std::optional<AffineGeoref> georef;
};

// What the check-ins screen reaches of the running app. Reads come from the device first;
// check-ins and the clearing of the log go through the outbox, so they work offline.
class CheckinsEnvironment {
public:
    // Ends a running subscription when destroyed.
    using Handle = std::shared_ptr<void>;

    virtual ~CheckinsEnvironment() = default;

    virtual Clock &clock() = 0;
    // The stored member of the signed-in account, none without one.
    virtual std::optional<QString> storedMemberId() = 0;
    // The device's choice to start on the map.
    virtual bool mapFirst() = 0;
    // Whether the backend may be asked now (connected, not in the device's offline mode).
    virtual bool allowsInteractiveReads() = 0;

    // The organisation's positions; onFresh gets a later, fresher list.
    virtual QCoro::Task<std::vector<StadiumLocation>>
    readPositions(QString organizationId, std::function<void(std::vector<StadiumLocation>)> onFresh) = 0;
    virtual QCoro::Task<std::vector<Member>> readMembers(QString organizationId) = 0;
    virtual QCoro::Task<CheckinMap> readMap(Game game) = 0;
    // Downloads the map image again when the backend can be reached; the map as cached afterwards.
    virtual QCoro::Task<CheckinMap> refreshMap(Game game) = 0;

    virtual QCoro::Task<std::vector<PositionCheckin>> readCheckins(Game game) = 0;
    virtual QCoro::Task<std::vector<PositionCheckinLog>> readLogs(Game game) = 0;
    // Checks in, or out when checked in; the new state.
    virtual QCoro::Task<bool> toggle(QString memberId, Game game, StadiumLocation position) = 0;
    virtual QCoro::Task<void> clearLogs(Game game) = 0;
    // Calls onChange when another device changes a check-in of the game (and once the feed joins,
    // for what changed meanwhile); without a realtime feed it never calls.
    virtual Handle watchLiveCheckins(Game game, std::function<void()> onChange) = 0;
    // Brings the device's copy of the game's check-ins up to the backend's, leaving positions with
    // a check-in still queued here as they are. Does nothing while the backend is out of reach.
    virtual QCoro::Task<void> pullCheckins(Game game) = 0;
    // One position's log entries of the game, newest first, again after every change.
    virtual Handle watchPositionLogs(Game game, QString positionId,
                                     std::function<void(std::vector<PositionCheckinLog>)> onRows,
                                     std::function<void(std::exception_ptr)> onError) = 0;

    virtual QCoro::Task<QStringList> permissionKeys(QString memberId) = 0;
    virtual QCoro::Task<std::optional<GuestPermissions>> guestPermissions(QString memberId, QString gameId) = 0;
    // Calls listener on every change of the member's rights.
    virtual Handle listenPermissions(std::function<void()> listener) = 0;
    // The game's live locations, at once and after every change.
    virtual Handle streamLiveLocations(QString gameId,
                                       std::function<void(const std::vector<MemberLiveLocation> &)> onList) = 0;

    // The card that switches the member's own share of the game.
    virtual QWidget *makeShareCard(Game game, QString memberId, QString memberName,
                                   std::optional<AffineGeoref> georef) = 0;
    // Opens the stadium positions over from; onClosed runs when they are closed.
    virtual void openStadiumSettings(QPointer<QWidget> from, Game game, QString memberId,
                                     std::function<void()> onClosed) = 0;
};

} // namespace quorvel::checkins
