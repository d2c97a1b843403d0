#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

namespace quorvel {

// One call of the native live-activity side: a method name and its arguments.
struct LiveActivityCall {
    QString method;
    QVariantMap arguments;
};

// The method channel "qorv/match_live_activity" between the application and the device's native
// live activities. The application installs one handler and sends nothing itself.
class MatchLiveActivityChannel {
public:
    static constexpr auto kName = "qorv/match_live_activity";

    virtual ~MatchLiveActivityChannel() = default;
    // Replaces any earlier handler; an empty function removes it.
    virtual void setHandler(std::function<void(LiveActivityCall)> handler) = 0;
    // Whether a native side exists that could call in.
    virtual bool hasNativeSide() const = 0;
};

// The desktop has no live activities: no native side is registered, so the handler is kept and
// never called. Installing it leaves one notice in the log.
class DesktopMatchLiveActivityChannel final : public MatchLiveActivityChannel {
public:
    void setHandler(std::function<void(LiveActivityCall)> handler) override;
    bool hasNativeSide() const override { return false; }
    bool hasHandler() const { return static_cast<bool>(_handler); }

private:
    std::function<void(LiveActivityCall)> _handler;
    bool _noticed = false;
};

} // namespace quorvel
