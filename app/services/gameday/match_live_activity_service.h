#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "platform/match_live_activity_channel.h"
#include "platform/preferences_store.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// The application's side of native live activities for running matches: the native side reports
// the push tokens of its activities over the method channel, and the service registers or removes
// them at the backend's server function "live-activity-register". On the desktop no native side
// exists, so nothing arrives and the synchronisation of games answers that it is not supported.
class MatchLiveActivityService {
public:
    static constexpr auto kInstallationIdKey = "live_activity_installation_id_v1";
    static constexpr auto kFunctionName = "live-activity-register";

    struct Dependencies {
        MatchLiveActivityChannel *channel = nullptr;
        PreferencesStore *preferences = nullptr;
        // The user signed in to the backend now, or none.
        std::function<std::optional<QString>()> signedInUserId;
        // Calls the server function with the body and answers its HTTP status.
        std::function<QCoro::Task<int>(QString name, Json body)> invokeFunction;
    };

    explicit MatchLiveActivityService(Dependencies deps);
    ~MatchLiveActivityService();

    // Makes this service the channel's handler, replacing any earlier one.
    void installHandler();

    QCoro::Task<void> handleNativeTokenEvent(LiveActivityCall call);
    QCoro::Task<QString> installationId();
    QCoro::Task<bool> registerPushToStart(QString pushToken);
    // {"supported": false} on a device without live activities, for any input.
    QCoro::Task<QVariantMap> syncAuthorizedGames(QMap<QString, QString> latestTextsByGameId);

    // Whether the game's status counts as a running match for live activities.
    static bool isActive(const Game &game);
    // The newest protocol text with its minute ("45' · Anpfiff"), or none without any text.
    static std::optional<QString> recentLogFor(const std::vector<GameLog> &logs);

private:
    Dependencies _deps;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
