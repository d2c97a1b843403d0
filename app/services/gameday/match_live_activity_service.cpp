/*
 * Forwards push-token events from a native channel to a server function, and picks status and text
 * for running matches. installHandler puts a callback on the channel; a call then runs
 * handleNativeTokenEvent, which checks the signed-in user, builds a JSON body, adds the stored
 * installation id for a registration and sends it. Failures of that send end in the log. The
 * status test and the text pick are static and work on their arguments alone.
 */
#include "services/gameday/match_live_activity_service.h"

#include "services/gameday/game_status_span.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QUuid>

#include <algorithm>

namespace quorvel {

namespace live_activity_detail {

// A missing, invalid or null argument becomes an empty string, so callers need only one emptiness
// test.
QString liveArgumentText(const QVariantMap &arguments, const char *key) {
    const QVariant value = arguments.value(QString::fromLatin1(key));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

Json liveTextOrNull(const QString &text) {
    return text.isEmpty() ? Json(nullptr) : Json(text.toStdString());
}

} // namespace live_activity_detail

using namespace live_activity_detail;

MatchLiveActivityService::MatchLiveActivityService(Dependencies deps) : _deps(std::move(deps)) {}

MatchLiveActivityService::~MatchLiveActivityService() = default;

void MatchLiveActivityService::installHandler() {
    if (!_deps.channel) {
        return;
    }
    // The handler may be called after this service is gone; the captured token ends such a call
    // before a member is touched.
    const LifetimeGuard::Token alive = _lifetime.token();
    _deps.channel->setHandler([this, alive](LiveActivityCall call) {
        if (alive) {
            fireAndForget(handleNativeTokenEvent(std::move(call)), QStringLiteral("MatchLiveActivity"),
                          QStringLiteral("token event"));
        }
    });
}

QCoro::Task<void> MatchLiveActivityService::handleNativeTokenEvent(LiveActivityCall call) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // An unset callback and an empty id both count as signed out, and no event is then sent.
    const std::optional<QString> user = _deps.signedInUserId ? _deps.signedInUserId() : std::nullopt;
    const bool signedIn = user && !user->isEmpty();
    if (call.method == QLatin1String("registerPushToStartToken")) {
        if (signedIn) {
            auto registering = registerPushToStart(liveArgumentText(call.arguments, "pushToken"));
            co_await registering;
        }
        co_return;
    }
    const bool upsert = call.method == QLatin1String("registerToken");
    if (!upsert && call.method != QLatin1String("removeToken")) {
        co_return;
    }
    const QString activityId = liveArgumentText(call.arguments, "activityId");
    // A call for another account than the signed-in one is dropped: its token is not ours.
    if (activityId.isEmpty() || !signedIn || liveArgumentText(call.arguments, "authUserId") != *user) {
        co_return;
    }
    Json body = Json::object();
    body["action"] = upsert ? "upsert" : "remove";
    body["activityId"] = activityId.toStdString();
    // A removal sends only action and activityId. In a registration, a missing game id or push
    // token goes out as JSON null.
    if (upsert) {
        auto reading = installationId();
        const QString installation = co_await reading;
        // The service may have ended during the wait, and the send below reads _deps, so the token
        // is tested again.
        if (!alive) {
            co_return;
        }
        body["installationId"] = installation.toStdString();
        body["gameId"] = liveTextOrNull(liveArgumentText(call.arguments, "gameId"));
        body["pushToken"] = liveTextOrNull(liveArgumentText(call.arguments, "pushToken"));
        body["environment"] = "production";
    }
    try {
        auto calling = _deps.invokeFunction(QString::fromLatin1(kFunctionName), body);
        const int status = co_await calling;
        // A status other than 200, even 204, is logged, and the event is not sent again.
        if (status != 200) {
            appLog(QStringLiteral("[MatchLiveActivity] Token registration HTTP %1").arg(status));
        }
    } catch (...) {
        appLog(QStringLiteral("[MatchLiveActivity] Token registration failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<QString> MatchLiveActivityService::installationId() {
    const QString key = QString::fromLatin1(kInstallationIdKey);
    const std::optional<QString> stored = _deps.preferences->getString(key);
    // An empty stored id counts as none. A new id is written before it is returned, so that later
    // calls can find the same one.
    if (stored && !stored->isEmpty()) {
        co_return *stored;
    }
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _deps.preferences->setString(key, created);
    co_return created;
}

QCoro::Task<bool> MatchLiveActivityService::registerPushToStart(QString) {
    // No live activities on this device: nothing to register.
    co_return false;
}

QCoro::Task<QVariantMap> MatchLiveActivityService::syncAuthorizedGames(QMap<QString, QString>) {
    co_return QVariantMap{{QStringLiteral("supported"), false}};
}

bool MatchLiveActivityService::isActive(const Game &game) {
    // This is a span, not the list of isRunningStatus: statuses between the first half and the
    // shootout in the order of game_status_span.h count too.
    return gameStatusWithin(game.status, GameStatus::firstHalf, GameStatus::penaltyShootout);
}

std::optional<QString> MatchLiveActivityService::recentLogFor(const std::vector<GameLog> &logs) {
    const GameLog *newest = nullptr;
    for (const GameLog &log : logs) {
        if (log.message.trimmed().isEmpty()) {
            continue;
        }
        // The list needs no order; at equal times the strict comparison keeps the entry met first.
        if (!newest || log.occurredAt > newest->occurredAt) {
            newest = &log;
        }
    }
    if (!newest) {
        return std::nullopt;
    }
    const QString message = newest->message.trimmed();
    if (!newest->gameTimeSeconds) {
        return message;
    }
    // 2712 s give minute 45. The clamp turns a negative time into minute 0 and caps the minute at
    // 43200 / 60 = 720.
    const qint64 minute = std::clamp<qint64>(*newest->gameTimeSeconds, 0, 43200) / 60;
    return QString::number(minute) + QStringLiteral("' · ") + message;
}

} // namespace quorvel
