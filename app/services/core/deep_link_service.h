#pragma once

#include "platform/preferences_store.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The host of the product's web links (a deployment setting).
QString productWebHost();
void setProductWebHost(QString host);

// The one decision which links the application accepts: "/game/<uuid>", "/auth/callback" or
// "/auth/reset-password" for "qorv" links and web links of the product's host; none otherwise.
// The parser decodes escapes of plain characters ("%2D" reads as "-"), so the link as received
// is given too where it is known: an escape in the game id refuses the link.
std::optional<QString> appLinkRoute(const QUrl &uri, const QString &webHost = productWebHost(),
                                    const QString &rawLink = {});

// The platform's deep links: the link the application was started with, the links that arrive
// while it runs, and the host's method channel "qorv/deep_link".
class DeepLinkService : public QObject {
    Q_OBJECT

public:
    static inline const QString channelName = QStringLiteral("qorv/deep_link");
    using MethodCallHandler = std::function<void(const QString &method, const std::optional<QString> &argument)>;

    explicit DeepLinkService(QObject *parent = nullptr);

    // The host hands over the start link before the root component exists.
    void setInitialLink(const QString &link) { _initialLink = link; }
    // None when the application was not started with a link or it does not parse.
    QCoro::Task<std::optional<QString>> getInitialLink() const;
    // A link that arrived while running, as received (emitted as uriLinkReceived).
    void receiveLink(const QString &link) { emit uriLinkReceived(link); }

    // One handler listens on the channel; false while nobody does (the host keeps the message).
    bool deliverMethodCall(const QString &channel, const QString &method, const std::optional<QString> &argument);
    void setMethodCallHandler(MethodCallHandler handler);
    bool isChannelListened() const { return static_cast<bool>(_handler); }

signals:
    void uriLinkReceived(const QString &link);
    // Someone started listening on the channel.
    void channelListened(const QString &channel);

private:
    std::optional<QString> _initialLink;
    MethodCallHandler _handler;
};

// Records on this device that a password recovery was requested: a recovery link for such a
// request opens the reset at once, any other one only after the user confirmed the account it
// opens (a foreign link would otherwise sign the device into another account unnoticed).
class RecoveryRequestRecord {
public:
    static inline const QString requestedAtKey = QStringLiteral("password_recovery_requested_at");
    static inline const QString requestedEmailKey = QStringLiteral("password_recovery_requested_email");
    static constexpr qint64 validityMillis = 60LL * 60 * 1000;

    RecoveryRequestRecord(std::function<PreferencesStore &()> preferences, Clock &clock)
        : _preferences(std::move(preferences)), _clock(clock) {}

    // Called by the password-reset request of the sign-in screens.
    void noteRequested(const QString &email);
    // A request was made within the validity; the e-mail it was made for (may be empty).
    std::optional<QString> freshRequestEmail() const;
    void consume();

private:
    std::function<PreferencesStore &()> _preferences;
    Clock &_clock;
};

// The root component's handling of links: game links open the game day through the notification
// routing, recovery links establish the recovery session and open the password reset.
class DeepLinkCoordinator : public QObject {
    Q_OBJECT

public:
    // What the coordinator asks of the window it serves.
    class Environment {
    public:
        virtual ~Environment() = default;

        virtual PreferencesStore &preferences() = 0;
        virtual Clock &clock() = 0;

        // Game links open the game day through the notification routing, where there is one.
        virtual bool hasGameDayScreen() const { return true; }
        virtual QCoro::Task<void> handleNotificationClick(Json payload) = 0;

        // The session of the backend client.
        virtual std::optional<QString> currentUserId() const = 0;
        virtual std::optional<QString> currentUserEmail() const = 0;
        // Establishes the recovery session of a link; yields its auth user id or none.
        virtual QCoro::Task<std::optional<QString>> restoreLegacyLink(QUrl link) = 0;
        // Removes the stored identity of the previous member while guard() holds.
        virtual QCoro::Task<void> clearPersistedActiveIdentity(std::function<bool()> guard) = 0;

        // The root state's fields.
        virtual std::optional<QString> pendingRecoveryUserId() const = 0;
        virtual void setPendingRecoveryUserId(std::optional<QString> userId) = 0;
        virtual int authGeneration() const = 0;

        // The window's pages and messages.
        virtual bool isMounted() const { return true; }
        // Replaces every page with the reset screen for the account; onClosed runs when it is
        // left. False without a navigator.
        virtual bool openResetRoute(QString userId, QString email, std::function<void()> onClosed) = 0;
        virtual void showSnackBar(QString text, int durationMs) = 0;
        // Asks whether a recovery link this device did not ask for may open the account named
        // (none: the link does not say); true only on the user's yes. Throws where nobody can be asked.
        virtual QCoro::Task<bool> confirmRecoveryAccount(std::optional<QString> email);
    };

    static inline const QString invalidRecoveryLinkText =
        QStringLiteral("Der Wiederherstellungslink ist ungültig oder abgelaufen. Bitte fordere einen neuen Link an.");

    explicit DeepLinkCoordinator(Environment &environment, QObject *parent = nullptr);
    ~DeepLinkCoordinator() override;

    void initializeDeepLinks(DeepLinkService &service);
    void stop();

    void handleWindowsDeepLinkMethodCall(const QString &method, const std::optional<QString> &argument);
    // True when the link was acted on. rawLink: the link as received, when known.
    bool handleDeepLink(const QUrl &uri, const QString &rawLink = {});
    QCoro::Task<void> handlePasswordReset(QUrl uri);
    QCoro::Task<void> openPasswordRecovery(QString userId);

    bool handlingRecoveryLink() const { return _handlingRecoveryLink; }

private:
    QCoro::Task<void> checkInitialDeepLink();

    Environment &_env;
    Clock &_clock;
    RecoveryRequestRecord _requests;
    QPointer<DeepLinkService> _service;
    QMetaObject::Connection _linkConnection;
    bool _handlingRecoveryLink = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
