#pragma once

#include "models/game.h"
#include "services/live_location/live_location_sharing_service.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QFrame>

class QLabel;

namespace quorvel {

namespace widgets {
class SwitchToggle;
}

// The location card of a game's stadium page: switches the member's own share of this game on
// and off. The switch shows what the sharing service does, not what was asked.
class LiveLocationShareCard : public QFrame {
    Q_OBJECT
public:
    struct Share {
        Game game;
        QString memberId;
        QString memberName;
        std::optional<AffineGeoref> georef; // none: the map is not calibrated
    };

    LiveLocationShareCard(LiveLocationSharingService &sharing, GeoLocationService &geo, Share share,
                          QWidget *parent = nullptr);

    widgets::SwitchToggle *toggle() const { return _toggle; }
    QCoro::Task<void> _toggleSharing(bool on);

private:
    void rebuild();

    LiveLocationSharingService &_sharing;
    GeoLocationService &_geo;
    Share _share;
    widgets::SwitchToggle *_toggle = nullptr;
    QLabel *_switchLabel = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
