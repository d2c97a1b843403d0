/*
 * Runs the clean-up as one coroutine that compares generation and session between its steps and
 * ends quietly once a newer sign-in shows. The order matters: the saved account is looked up and
 * deleted while the stored identity is still there, then the session and the identity keys go, and
 * the screens change last. A removal that fails throws, so the start screen is not reached.
 */
#include "services/accounts/remote_session_revocation_service.h"

#include "services/accounts/account_session.h"
#include "utils/errors.h"

using namespace std::chrono_literals;

namespace quorvel {

const QStringList &RemoteSessionRevocation::identityKeys() {
    static const QStringList keys = {
        QStringLiteral("member_id"),         QStringLiteral("member_number"), QStringLiteral("organization_id"),
        QStringLiteral("organization_uuid"), QStringLiteral("auth_user_id"),  QStringLiteral("login_identifier"),
        QStringLiteral("account_type"),
    };
    return keys;
}

RemoteSessionRevocation::RemoteSessionRevocation(Environment &environment) : _env(environment) {}

bool RemoteSessionRevocation::remoteRevocationIsCurrent(int generation) const {
    // A run started at generation 4 is outdated once the counter reads 5, and also while it still
    // reads 4 if a session is held.
    return _env.authGeneration() == generation && !_env.hasCurrentSession();
}

QCoro::Task<void> RemoteSessionRevocation::handleRemoteSessionRevocation(int generation) {
    Clock &clock = _env.clock();
    co_await sleepFor(clock, 800ms);
    if (!remoteRevocationIsCurrent(generation)) {
        co_return;
    }
    PreferencesStore &prefs = _env.preferences();
    if (!remoteRevocationIsCurrent(generation)) {
        co_return;
    }
    const std::optional<QString> memberId = _env.session().member().storedMemberId();
    // A missing or blank member id ends the run before anything is deleted or shown.
    if (!memberId || memberId->trimmed().isEmpty()) {
        co_return;
    }
    QCoro::Task<std::optional<SavedAccountRef>> lookup = _env.currentAccount();
    const std::optional<SavedAccountRef> account = co_await lookup;
    if (!remoteRevocationIsCurrent(generation)) {
        co_return;
    }
    // Having no saved account is normal; the stored identity is cleared all the same.
    if (account) {
        QCoro::Task<void> removal = _env.deleteAccount(account->identifier, account->organizationId);
        co_await removal;
        if (!remoteRevocationIsCurrent(generation)) {
            co_return;
        }
    }
    if (!_env.session().forget()) {
        throw AppException(QStringLiteral("the signed-in member could not be removed"));
    }
    for (const QString &key : identityKeys()) {
        if (!prefs.remove(key)) {
            throw AppException(QStringLiteral("preference %1 could not be removed").arg(key));
        }
        if (!remoteRevocationIsCurrent(generation)) {
            co_return;
        }
    }
    try {
        QCoro::Task<void> signOut = _env.notificationsSignOut();
        co_await signOut;
    } catch (...) {
        // The notification step has nothing to undo on this platform.
    }
    if (!_env.showStartScreen()) {
        co_return;
    }
    co_await sleepFor(clock, 250ms);
    // The navigator may have gone during the wait.
    if (_env.navigatorMounted()) {
        QCoro::Task<void> dialog = _env.showSignedOutDialog();
        co_await dialog;
    }
}

} // namespace quorvel
