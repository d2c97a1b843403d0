/*
 * Takes a tapped notification from its payload to the screen it belongs to. A click is first
 * checked against the repeat guard, then its row is marked through tasks nobody waits for, and
 * after a short settling time resolveClick names the target that the environment opens. The
 * environment owns the window, the games and the screens, so after a wait the code asks it again
 * whether the window is still mounted. PendingNotificationClick bridges the time before there is a
 * window: store keeps a click in memory and in the preferences, and consume hands it out once and
 * clears both places.
 */
#include "services/notifications/notification_click_router.h"

#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel {

namespace {

const QString kRoutingTag = QStringLiteral("PushRouting");

// Takes the task and the text by value, so the coroutine's frame owns them and they outlive the
// caller's scope. A failure of the step ends in the log, because nobody awaits the marking and
// could catch it.
QCoro::Task<void> loggedStep(QCoro::Task<void> step, QString failureLine) {
    try {
        co_await step;
    } catch (...) {
        appLog(failureLine + errorText(std::current_exception()));
    }
}

// The same wrapper for a step that yields a bool; the result is dropped and a false is not logged.
QCoro::Task<void> loggedMark(QCoro::Task<bool> step, QString failureLine) {
    try {
        co_await step;
    } catch (...) {
        appLog(failureLine + errorText(std::current_exception()));
    }
}

} // namespace

NotificationClickRouter::NotificationClickRouter(NotificationClickEnvironment &env, PreferencesStore &preferences,
                                                 const AccountSession &account, Clock &clock)
    : _env(env), _preferences(preferences), _account(account), _clock(clock) {}

QCoro::Task<void> NotificationClickRouter::handlePendingClick() {
    // This object starts with no click in memory, so consume can find one only in the preferences,
    // where another instance or an earlier run saved it.
    PendingNotificationClick pending(_preferences, _clock);
    if (std::optional<Json> click = pending.consume()) {
        auto routing = handleClick(std::move(*click), false);
        co_await routing;
    }
}

QCoro::Task<void> NotificationClickRouter::handleClick(Json payload, bool markAsRead) {
    using notification_payload::ClickTarget;
    // Checked before any marking, so a repeated click neither marks the row again nor opens a
    // second screen. The guard records the signature in the same call.
    if (_repeats.isRepeat(notification_payload::routingSignature(payload), _clock.now().microsSinceEpoch())) {
        co_return;
    }
    const QString notificationId = notification_payload::firstText(payload, {"notification_id", "id"});
    if (!notificationId.isEmpty()) {
        _env.rememberHandled(notificationId);
        // Marking as shown needs both a member and a row id; without a cached member the click is
        // still routed.
        const QString member = _env.cachedMemberId().value_or(QString());
        if (!member.isEmpty()) {
            fireAndForget(loggedMark(_env.markShown(member, notificationId),
                                     QStringLiteral("[PushRouting] markInAppPushAsSent failed: ")),
                          kRoutingTag, QStringLiteral("mark shown"));
        }
    }
    if (markAsRead) {
        // Without a row id the whole payload goes along, so that the row can be found by the push
        // provider's id.
        QCoro::Task<void> marking =
            notificationId.isEmpty() ? _env.markReadByPayload(payload) : _env.markRead(notificationId);
        fireAndForget(loggedStep(std::move(marking), QStringLiteral("[PushRouting] markAsRead failed: ")), kRoutingTag,
                      QStringLiteral("mark read"));
    }
    try {
        appLog(QStringLiteral("[PushRouting] Payload: ") + json::dumpString(payload));
        // Control leaves this method during the wait and the window may go away meanwhile, so
        // mounted is asked after it and not before.
        co_await sleepFor(_clock, kSettle);
        if (!_env.mounted()) {
            appLog(QStringLiteral("[PushRouting] navigatorKey.currentState is null"));
            co_return;
        }
        const ClickTarget target = notification_payload::resolveClick(payload);
        switch (target.kind) {
        case ClickTarget::Kind::link:
            _env.openLink(target.link);
            co_return;
        // resolveClick gives this kind for the gameday route when neither the payload nor its
        // target_params hold a game id.
        case ClickTarget::Kind::none:
            if (target.route == QStringLiteral("gameday")) {
                appLog(QStringLiteral("[PushRouting] gameday route but no gameId"));
            } else {
                appLog(QStringLiteral("[PushRouting] Unhandled route:  (type=") + target.type + QStringLiteral(")"));
            }
            co_return;
        case ClickTarget::Kind::gameDay:
        case ClickTarget::Kind::chat: {
            // The lock is compared before the game is loaded, so a refused click causes no load.
            // With game 7 locked, a click for game 9 stops here; with no lock, each game passes.
            const std::optional<QString> locked = _env.lockedGameId();
            if (locked && *locked != target.gameId) {
                appLog(QStringLiteral("[PushRouting] Not opened: another game is locked on this device"));
                co_return;
            }
            auto loading = _env.loadGame(target.gameId);
            const std::optional<Game> game = co_await loading;
            // Loading may take long enough for the window to close, so the earlier check no longer
            // holds here.
            if (!_env.mounted()) {
                co_return;
            }
            if (!game) {
                appLog(QStringLiteral("[PushRouting] Failed to route push click: the game is not known"));
                co_return;
            }
            if (target.kind == ClickTarget::Kind::chat) {
                _env.openChat(*game);
            } else {
                _env.openGameDay(*game, target.gameDayPage);
            }
            co_return;
        }
        case ClickTarget::Kind::settings:
        case ClickTarget::Kind::invitations:
        case ClickTarget::Kind::home: {
            const SignedInMember signedIn = _account.member();
            // The organization's id is preferred and its UUID is the fallback. With neither, as
            // when nobody is signed in, these three screens have nothing to open and the click
            // ends silently.
            QString organization = signedIn.organizationId();
            if (organization.isEmpty()) {
                organization = signedIn.organizationUuid();
            }
            if (organization.isEmpty()) {
                co_return;
            }
            const QString member = signedIn.memberId();
            // The screens take a missing member as nullopt, so an empty id must not be passed on
            // as text.
            const std::optional<QString> memberId = member.isEmpty() ? std::nullopt : std::optional<QString>(member);
            if (target.kind == ClickTarget::Kind::settings) {
                _env.openSettings(organization, memberId);
            } else if (target.kind == ClickTarget::Kind::invitations) {
                _env.openInvitations(organization, memberId, target.invitationId);
            } else {
                _env.openHome(organization, memberId);
            }
            co_return;
        }
        case ClickTarget::Kind::unhandled:
            appLog(QStringLiteral("[PushRouting] Unhandled route: ") + target.route + QStringLiteral(" (type=") +
                   target.type + QStringLiteral(")"));
            co_return;
        }
    } catch (const CancelledException &) {
        // Cancellation belongs to the awaiting caller. This handler has to stand before the
        // catch-all one, which would log it as a routing failure and end the task normally.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[PushRouting] Failed to route push click: ") + errorText(std::current_exception()));
    }
}

// ---- the pending click --------------------------------------------------------------------------

void PendingNotificationClick::store(const Json &payload) {
    // Memory is set before the preferences are written, so a failed write leaves a click that
    // consume can still return.
    _payload = payload;
    _storedAt = _clock.now().toUtc();
    Json saved = Json::object();
    saved["stored_at"] = _storedAt->toIso8601().toStdString();
    saved["payload"] = payload;
    try {
        _preferences.setString(kKey, json::dumpString(saved));
    } catch (...) {
        // The click in memory still counts for this run.
    }
}

std::optional<Json> PendingNotificationClick::consume() {
    std::optional<Json> result;
    const Timestamp now = _clock.now().toUtc();
    // The age limit includes its end: a click stored exactly 20 s ago still counts, one
    // microsecond more does not.
    if (_payload && _storedAt && _storedAt->microsTo(now) <= kMaxAgeMicros) {
        result = *_payload;
    } else {
        try {
            const QString text = _preferences.getString(kKey).value_or(QString());
            const std::optional<Json> saved = text.isEmpty() ? std::nullopt : json::tryParse(text.toUtf8());
            if (saved && saved->is_object()) {
                // A missing or unreadable time leaves this empty, and a click without a known age
                // is dropped.
                const std::optional<Timestamp> at =
                    Timestamp::tryParse(json::lenientString(*saved, "stored_at").value_or(QString()).trimmed());
                const Json *payload = json::find(*saved, "payload");
                if (at && payload && payload->is_object() && at->toUtc().microsTo(now) <= kMaxAgeMicros) {
                    result = *payload;
                }
            }
        } catch (...) {
            result.reset();
        }
    }
    // Runs for a fresh, a stale and an unreadable click alike, so that an old one is not looked at
    // again at the next start.
    clear();
    return result;
}

void PendingNotificationClick::clear() {
    _payload.reset();
    _storedAt.reset();
    try {
        _preferences.remove(kKey);
    } catch (...) {
    }
}

} // namespace quorvel
