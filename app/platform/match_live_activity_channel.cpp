/*
 * Keeps the given handler and logs one notice when the first non-empty one is installed; removing
 * or replacing it later logs nothing more.
 */
#include "platform/match_live_activity_channel.h"

#include "utils/app_log.h"

namespace quorvel {

void DesktopMatchLiveActivityChannel::setHandler(std::function<void(LiveActivityCall)> handler) {
    _handler = std::move(handler);
    if (_handler && !_noticed) {
        _noticed = true;
        appLog(QStringLiteral("[MatchLiveActivity] No native live activity side on this desktop; token events will "
                              "not arrive"));
    }
}

} // namespace quorvel
