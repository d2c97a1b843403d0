#pragma once

#include "platform/match_live_activity_channel.h"
#include "services/gameday/match_live_activity_service.h"

#include <functional>
#include <memory>

namespace quorvel {

class AppServices;
class BackendServices;
class ShellServices;

// A bridge of its own for a screen (the home hands it its running games), bound to the account
// signed in when it is made; it takes no native events, which the root's bridge handles.
std::unique_ptr<MatchLiveActivityService> makeScreenLiveActivityService(AppServices &services,
                                                                        BackendServices &backend);

// The root's live-activity bridge: on every sign-in, restored session and sign-out a new service
// takes over the channel's handler, bound to the account signed in then.
class LiveActivityWiring {
public:
    LiveActivityWiring(AppServices &services, BackendServices &backend, ShellServices &shell);
    ~LiveActivityWiring();

    MatchLiveActivityService *service() const { return _service.get(); }
    DesktopMatchLiveActivityChannel &channel() { return _channel; }

private:
    void renew();

    AppServices &_services;
    BackendServices &_backend;
    DesktopMatchLiveActivityChannel _channel;
    std::unique_ptr<MatchLiveActivityService> _service;
    std::function<void()> _unsubscribe;
};

} // namespace quorvel
