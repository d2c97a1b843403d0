/*
 * Filters incoming URLs and carries the accepted ones to the game-day screen or the password
 * reset. The start link, links arriving while the app runs and messages on the host's method
 * channel all meet in handleDeepLink, which asks appLinkRoute whether the link counts. Recovery
 * links go on through handlePasswordReset to openPasswordRecovery. These coroutines can outlive
 * the coordinator, so they hold a lifetime token and check it after suspending. The
 * _handlingRecoveryLink flag and the environment's pending user id keep a second recovery link out
 * while one is in progress.
 */
#include "services/core/deep_link_service.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace quorvel {

namespace {

// Built on first use and returned by reference, so that the getter and the setter below work on
// the same string.
QString &webHostSlot() {
    static QString host = QStringLiteral("app.quorvel.de");
    return host;
}

// Anchored at both ends, so extra path segments fail. The third group must start with 1 to 5 and
// the fourth with 8, 9, a or b: "123e4567-e89b-12d3-a456-426614174000" passes with 1 and a.
const QRegularExpression &gameIdPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return pattern;
}

// Query parameters, then the fragment's key=value pairs, which win over the query's.
QHash<QString, QString> linkParameters(const QUrl &uri) {
    QHash<QString, QString> parameters;
    for (const auto &[key, value] : QUrlQuery(uri).queryItems(QUrl::FullyDecoded)) {
        parameters.insert(key, value);
    }
    // The fragment stays encoded until it is split, so that an escaped "&" or "=" inside a value
    // is not taken for a separator.
    const QString fragment = uri.fragment(QUrl::FullyEncoded);
    if (!fragment.isEmpty()) {
        for (const auto &[key, value] : QUrlQuery(fragment).queryItems(QUrl::FullyDecoded)) {
            // insert() replaces an earlier value: "?type=x#type=recovery" ends up with type
            // "recovery".
            parameters.insert(key, value);
        }
    }
    return parameters;
}

// The e-mail claim of a token, read without checking its signature: only a comparison with the
// address this device asked a link for, before the link may replace the current session.
std::optional<QString> unverifiedTokenEmail(const QString &token) {
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    // The middle one of the three parts holds the claims. Bytes that are no JSON make the parse
    // below throw, which ends as "no e-mail" like a missing claim.
    const QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    try {
        const Json claims = Json::parse(payload.toStdString());
        if (claims.is_object() && claims.contains("email") && claims["email"].is_string()) {
            return QString::fromStdString(claims["email"].get<std::string>());
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool sameEmail(const QString &a, const QString &b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

QString productWebHost() {
    return webHostSlot();
}

void setProductWebHost(QString host) {
    // A blank host is stored as an empty string, and appLinkRoute then refuses every https link.
    webHostSlot() = host.trimmed().toLower();
}

std::optional<QString> appLinkRoute(const QUrl &uri, const QString &webHost, const QString &rawLink) {
    // port() is -1 only when the link names no port, so even an explicit ":443" is refused.
    if (!uri.isValid() || !uri.userInfo().isEmpty() || uri.port() != -1) {
        return std::nullopt;
    }
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().toLower();
    QString candidate;
    if (scheme == u"qorv") {
        candidate = host.isEmpty() ? uri.path(QUrl::FullyEncoded) : u'/' + host + uri.path(QUrl::FullyEncoded);
    } else if (scheme == u"https") {
        if (webHost.isEmpty() || host != webHost.toLower()) {
            return std::nullopt;
        }
        candidate = uri.path(QUrl::FullyEncoded);
    } else {
        return std::nullopt;
    }
    const QString gamePrefix = QStringLiteral("/game/");
    if (candidate.startsWith(gamePrefix)) {
        const QString rest = candidate.mid(gamePrefix.size());
        // An escape still present in the encoded path makes the two strings differ. The pattern
        // then refuses anything but a bare id, such as "<id>/x".
        if (rest != QUrl::fromPercentEncoding(rest.toUtf8()) || !gameIdPattern().match(rest).hasMatch()) {
            return std::nullopt;
        }
        // The id is the link's last path segment; as received it must hold no escape either.
        QString received = rawLink.trimmed();
        received = received.left(std::min(received.indexOf(u'?') < 0 ? received.size() : received.indexOf(u'?'),
                                          received.indexOf(u'#') < 0 ? received.size() : received.indexOf(u'#')));
        // An empty rawLink yields an empty segment and passes, so callers that don't know the
        // received text skip this check.
        if (received.mid(received.lastIndexOf(u'/') + 1).contains(u'%')) {
            return std::nullopt;
        }
        return gamePrefix + rest;
    }
    // Compared as a whole: a trailing slash or a further segment refuses the link.
    if (candidate == u"/auth/callback" || candidate == u"/auth/reset-password") {
        return candidate;
    }
    return std::nullopt;
}

// ---- DeepLinkService ----

DeepLinkService::DeepLinkService(QObject *parent) : QObject(parent) {}

QCoro::Task<std::optional<QString>> DeepLinkService::getInitialLink() const {
    // Only a missing or blank link gives none here; checkInitialDeepLink tests whether it parses.
    // The link is kept, so a second call returns it again.
    if (!_initialLink || _initialLink->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    co_return _initialLink->trimmed();
}

bool DeepLinkService::deliverMethodCall(const QString &channel, const QString &method,
                                        const std::optional<QString> &argument) {
    if (channel != channelName || !_handler) {
        return false;
    }
    // Runs a copy, because the handler may replace or clear _handler while it is still executing,
    // as stop() does.
    const MethodCallHandler handler = _handler;
    handler(method, argument);
    return true;
}

void DeepLinkService::setMethodCallHandler(MethodCallHandler handler) {
    _handler = std::move(handler);
    // The signal follows the assignment, so a directly connected slot can already deliver
    // messages. Clearing the handler emits nothing.
    if (_handler) {
        emit channelListened(channelName);
    }
}

// ---- RecoveryRequestRecord ----

void RecoveryRequestRecord::noteRequested(const QString &email) {
    PreferencesStore &prefs = _preferences();
    // Stored in milliseconds, the unit of validityMillis.
    prefs.setInt(requestedAtKey, _clock.now().microsSinceEpoch() / 1000);
    prefs.setString(requestedEmailKey, email.trimmed());
}

std::optional<QString> RecoveryRequestRecord::freshRequestEmail() const {
    try {
        PreferencesStore &prefs = _preferences();
        const std::optional<qint64> at = prefs.getInt(requestedAtKey);
        if (!at) {
            return std::nullopt;
        }
        const qint64 age = _clock.now().microsSinceEpoch() / 1000 - *at;
        // A negative age means the clock was set back, and the request no longer counts. An age of
        // exactly 3,600,000 ms is still fresh.
        if (age < 0 || age > validityMillis) {
            return std::nullopt;
        }
        // An empty string means a fresh request without a known address, which is different from
        // none; handlePasswordReset lets it match any account.
        return prefs.getString(requestedEmailKey).value_or(QString());
    } catch (...) {
        // Unreadable preferences count as no request, so the user is asked to confirm instead.
        return std::nullopt;
    }
}

void RecoveryRequestRecord::consume() {
    PreferencesStore &prefs = _preferences();
    prefs.remove(requestedAtKey);
    prefs.remove(requestedEmailKey);
}

// ---- DeepLinkCoordinator ----

QCoro::Task<bool> DeepLinkCoordinator::Environment::confirmRecoveryAccount(std::optional<QString>) {
    // No coroutine, so it throws at the call itself. handlePasswordReset calls it inside its try
    // block and shows the invalid-link message.
    throw AppException(QStringLiteral("no password recovery was requested on this device"));
}

// The preferences are passed as a function and fetched at each use, not during construction.
// _clock must stay declared before _requests, which receives it here.
DeepLinkCoordinator::DeepLinkCoordinator(Environment &environment, QObject *parent)
    : QObject(parent), _env(environment), _clock(_env.clock()),
      _requests([&environment]() -> PreferencesStore & { return environment.preferences(); }, _clock) {}

DeepLinkCoordinator::~DeepLinkCoordinator() {
    // Invalidated first, so that a coroutine resumed later finds its token dead and leaves the
    // members alone.
    _lifetime.invalidate();
    stop();
}

void DeepLinkCoordinator::initializeDeepLinks(DeepLinkService &service) {
    // Further calls do nothing until stop() has run or the service is gone, which resets the
    // QPointer.
    if (_service) {
        return;
    }
    _service = &service;
    _linkConnection = connect(&service, &DeepLinkService::uriLinkReceived, this, [this](const QString &link) {
        // Strict mode rejects malformed links instead of repairing them. The untrimmed text is
        // passed on, as appLinkRoute trims it itself.
        const QUrl uri(link.trimmed(), QUrl::StrictMode);
        if (uri.isValid()) {
            handleDeepLink(uri, link);
        }
    });
    // _service and the signal connection are in place before this call, since it emits
    // channelListened and messages may arrive at once.
    service.setMethodCallHandler([this](const QString &method, const std::optional<QString> &argument) {
        handleWindowsDeepLinkMethodCall(method, argument);
    });
    fireAndForget(checkInitialDeepLink(), QStringLiteral("DeepLinks"), QStringLiteral("initial link"));
}

void DeepLinkCoordinator::stop() {
    disconnect(_linkConnection);
    if (_service) {
        _service->setMethodCallHandler({});
    }
    _service = nullptr;
}

QCoro::Task<void> DeepLinkCoordinator::checkInitialDeepLink() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        if (!_service) {
            co_return;
        }
        QCoro::Task<std::optional<QString>> fetch = _service->getInitialLink();
        const std::optional<QString> link = co_await fetch;
        if (alive && link) {
            const QUrl uri(*link, QUrl::StrictMode);
            if (uri.isValid()) {
                handleDeepLink(uri, *link);
            }
        }
    } catch (...) {
        // A failed fetch of the start link is not the user's concern.
    }
}

void DeepLinkCoordinator::handleWindowsDeepLinkMethodCall(const QString &method,
                                                          const std::optional<QString> &argument) {
    if (method != u"deepLink") {
        return;
    }
    const QString text = argument.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return;
    }
    const QUrl uri(text, QUrl::StrictMode);
    if (!uri.isValid()) {
        return;
    }
    handleDeepLink(uri, text);
}

bool DeepLinkCoordinator::handleDeepLink(const QUrl &uri, const QString &rawLink) {
    const std::optional<QString> route = appLinkRoute(uri, productWebHost(), rawLink);
    if (!route) {
        // Only the address, never the query or fragment: a link may carry a token.
        appLog(QStringLiteral("[DeepLinks] Ignored a link that opens nothing in the app: ") +
               uri.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
        return false;
    }
    const QString gamePrefix = QStringLiteral("/game/");
    if (route->startsWith(gamePrefix)) {
        if (!_env.hasGameDayScreen()) {
            appLog(QStringLiteral("[DeepLinks] Game link not opened: no game-day screen to open it in"));
        } else {
            // Takes the shape of a notification's payload, so that game links need no routing of
            // their own.
            Json payload = Json::object();
            payload["target_route"] = "gameday";
            payload["gameId"] = route->mid(gamePrefix.size());
            payload["type"] = "live_activity";
            fireAndForget(_env.handleNotificationClick(payload), QStringLiteral("DeepLinks"),
                          QStringLiteral("game link"));
        }
        // The link was recognised, so this is true even without a game-day screen, and the started
        // task is not awaited.
        return true;
    }
    fireAndForget(handlePasswordReset(uri), QStringLiteral("DeepLinks"), QStringLiteral("recovery link"));
    return true;
}

QCoro::Task<void> DeepLinkCoordinator::handlePasswordReset(QUrl uri) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Such links are dropped without a message. Only the query is searched for "code", not the
    // fragment.
    if (QUrlQuery(uri).hasQueryItem(QStringLiteral("code")) || _handlingRecoveryLink || _env.pendingRecoveryUserId()) {
        co_return;
    }
    // Set before the first suspension, so a link arriving while the user is being asked is
    // dropped. Each exit with the coordinator alive must reset it, or later recovery links would
    // be ignored.
    _handlingRecoveryLink = true;
    try {
        const QHash<QString, QString> parameters = linkParameters(uri);
        if (parameters.value(QStringLiteral("type")) != u"recovery") {
            _handlingRecoveryLink = false;
            co_return;
        }
        // A link for a reset asked for here within the hour opens the reset; any other one replaces
        // the signed-in account only after the user confirmed the account it opens.
        const std::optional<QString> requestedEmail = _requests.freshRequestEmail();
        const std::optional<QString> linkEmail = unverifiedTokenEmail(parameters.value(QStringLiteral("access_token")));
        // A request without an address matches any link. A token without a readable e-mail also
        // passes here, and the session's address is compared after the restore.
        const bool requestedHere =
            requestedEmail && (requestedEmail->isEmpty() || !linkEmail || sameEmail(*linkEmail, *requestedEmail));
        if (!requestedHere) {
            QCoro::Task<bool> asking = _env.confirmRecoveryAccount(linkEmail);
            const bool confirmed = co_await asking;
            if (!alive) {
                co_return;
            }
            if (!confirmed) {
                appLog(QStringLiteral("[DeepLinks] recovery link declined"));
                _handlingRecoveryLink = false;
                co_return;
            }
        }
        QCoro::Task<std::optional<QString>> restore = _env.restoreLegacyLink(uri);
        const std::optional<QString> userId = co_await restore;
        if (!alive) {
            co_return;
        }
        if (userId) {
            const std::optional<QString> email = _env.currentUserEmail();
            const std::optional<QString> expected = requestedHere ? requestedEmail : linkEmail;
            // The claim was read unverified, so the restored session is compared with the
            // requested or confirmed address. The comparison is skipped when either side is
            // unknown.
            if (expected && !expected->isEmpty() && email && !sameEmail(*email, *expected)) {
                throw AppException(QStringLiteral("recovery session is for another account"));
            }
            if (requestedHere) {
                // Spent only once the session matched, so a failed link leaves the request usable
                // for another one within the hour.
                _requests.consume();
            }
            co_await openPasswordRecovery(*userId);
        }
    } catch (...) {
        if (alive) {
            appLog(QStringLiteral("[DeepLinks] recovery link failed: ") + errorText(std::current_exception()));
            if (_env.isMounted()) {
                _env.showSnackBar(invalidRecoveryLinkText, 4000);
            }
        }
    }
    if (alive) {
        _handlingRecoveryLink = false;
    }
}

QCoro::Task<void> DeepLinkCoordinator::openPasswordRecovery(QString userId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const auto mounted = [this] { return _env.isMounted(); };
    const auto pending = [this] { return _env.pendingRecoveryUserId(); };
    const auto currentUser = [this] { return _env.currentUserId(); };
    // Nothing to open when the window is gone, the session belongs to another user or this user's
    // reset is already pending.
    if (!mounted() || currentUser() != userId || pending() == userId) {
        co_return;
    }
    const auto setPending = [this](const QString *id) {
        _env.setPendingRecoveryUserId(id ? std::optional<QString>(*id) : std::optional<QString>());
    };
    // Captures by value because it is also handed out as onClosed and may run after this coroutine
    // ended. It clears the pending id only if it is still this user's, so a newer reset is kept.
    const auto clearIfOurs = [alive, userId, pending, setPending] {
        if (alive && pending() == userId) {
            setPending(nullptr);
        }
    };
    // Set before the first suspension; from here on handlePasswordReset turns further links away.
    setPending(&userId);
    const int generation = _env.authGeneration();
    // Comparing the generation ends the flow even if the same user id is current again. The token
    // is tested first because the other checks use this object.
    const std::function<bool()> guard = [this, alive, generation, userId, mounted, currentUser] {
        return alive && mounted() && _env.authGeneration() == generation && currentUser() == userId;
    };
    try {
        QCoro::Task<void> clear = _env.clearPersistedActiveIdentity(guard);
        co_await clear;
        if (!guard()) {
            clearIfOurs();
            co_return;
        }
        // Let the current frame finish before the pages are replaced.
        co_await sleepFor(_clock, std::chrono::milliseconds(0));
        if (!guard()) {
            clearIfOurs();
            co_return;
        }
        const QString email = _env.currentUserEmail().value_or(QString());
        // On success the pending id stays until the page is left and clearIfOurs runs; without a
        // navigator that never happens, so it is cleared here.
        if (!_env.openResetRoute(userId, email, clearIfOurs)) {
            clearIfOurs();
        }
    } catch (...) {
        clearIfOurs();
        // Passed on so that handlePasswordReset logs it and tells the user.
        throw;
    }
}

} // namespace quorvel
