#pragma once

#include "screens/live_location/live_location_host_prompts.h"
#include "screens/live_location/live_location_share_state.h"
#include "services/live_location/live_location_sharing_service.h"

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
    using Share = LiveLocationShareRequest;

    LiveLocationShareCard(LiveLocationSharingService &sharing, GeoLocationService &geo, Share share,
                          QWidget *parent = nullptr);

private:
    void rebuild();

    GeoLocationService &_geo;
    Share _share;
    LiveLocationHostPrompts _prompts{this};
    LiveLocationShareState *_state = nullptr;
    widgets::SwitchToggle *_toggle = nullptr;
    QLabel *_switchLabel = nullptr;
};

} // namespace quorvel
