#pragma once

#include "models/game.h"
#include "platform/preferences_store.h"
#include "services/notifications/notification_payload_rules.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QString>
#include <QUrl>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

class AccountSession;

// What a routed click reaches: the marks on the row, the game and the screens it opens.
class NotificationClickEnvironment {
public:
    virtual ~NotificationClickEnvironment() = default;
    virtual bool mounted() const = 0;
    virtual std::optional<QString> cachedMemberId() const = 0;
    virtual void rememberHandled(const QString &notificationId) = 0;
    virtual QCoro::Task<bool> markShown(QString memberId, QString notificationId) = 0;
    virtual QCoro::Task<void> markRead(QString notificationId) = 0;
    // Marks read by the push provider's id, for a click that carries no row id.
    virtual QCoro::Task<void> markReadByPayload(Json payload) = 0;
    // The game from this device, else from the backend; none when it is not known.
    virtual QCoro::Task<std::optional<Game>> loadGame(QString gameId) = 0;
    // The game lock keeps the device on its game: another game's screens are not opened.
    virtual std::optional<QString> lockedGameId() const = 0;
    virtual void openGameDay(const Game &game, int page) = 0;
    virtual void openChat(const Game &game) = 0;
    virtual void openSettings(QString organizationId, std::optional<QString> memberId) = 0;
    virtual void openInvitations(QString organizationId, std::optional<QString> memberId,
                                 std::optional<QString> invitationId) = 0;
    virtual void openHome(QString organizationId, std::optional<QString> memberId) = 0;
    virtual void openLink(const QUrl &url) = 0;
};

// Turns a tapped notification (a popup card, a game link, a push of a platform that has one) into
// its screen: marks the row, waits briefly, resolves the target and opens it. Two clicks of the
// same signature less than 2 s apart open one screen.
class NotificationClickRouter {
public:
    static constexpr std::chrono::milliseconds kSettle{350};
    static constexpr qint64 kRepeatWindowMicros = 2000000;

    NotificationClickRouter(NotificationClickEnvironment &env, PreferencesStore &preferences,
                            const AccountSession &account, Clock &clock);

    QCoro::Task<void> handleClick(Json payload, bool markAsRead);
    // Routes the click a platform's push layer kept before the window was there, when it is
    // recent enough (it is taken at once, before the task's first wait).
    QCoro::Task<void> handlePendingClick();

private:
    NotificationClickEnvironment &_env;
    PreferencesStore &_preferences;
    const AccountSession &_account;
    Clock &_clock;
    notification_payload::RepeatGuard _repeats{kRepeatWindowMicros, false};
};

// A click that arrived before the window was ready, kept at most 20 s (also across a restart, in
// the preference "onesignal_pending_click_payload"). The desktop has no push provider that
// fills it; a platform layer with one stores its clicks here.
class PendingNotificationClick {
public:
    static inline const QString kKey = QStringLiteral("onesignal_pending_click_payload");
    static constexpr qint64 kMaxAgeMicros = 20000000;

    PendingNotificationClick(PreferencesStore &preferences, Clock &clock) : _preferences(preferences), _clock(clock) {}

    void store(const Json &payload);
    // The click when it is at most 20 s old; in every case the buffer is cleared.
    std::optional<Json> consume();
    void clear();

private:
    PreferencesStore &_preferences;
    Clock &_clock;
    std::optional<Json> _payload;
    std::optional<Timestamp> _storedAt;
};

} // namespace quorvel
