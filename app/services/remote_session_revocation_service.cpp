/*
 * Clears this device after its session ended elsewhere, in one coroutine built on injected
 * callbacks. The caller hands in the auth generation it saw, and that number is compared again
 * after the waits, so the run stops once a newer generation or a live session appears. Account
 * removal comes before the identity keys, and the start screen must be up before the dialog is
 * considered.
 */
#include "services/remote_session_revocation_service.h"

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

// Only the preferences callback gets a default here; the other callbacks may stay empty and are
// tested where they are used.
RemoteSessionRevocation::RemoteSessionRevocation(Dependencies deps) : _deps(std::move(deps)) {
    if (!_deps.preferences) {
        _deps.preferences = []() -> PreferencesStore & { return PreferencesStore::instance(); };
    }
}

// A missing generation callback counts as 0 and a missing session callback as no session. Called
// with 4 while the generation is 5, this returns false.
bool RemoteSessionRevocation::remoteRevocationIsCurrent(int generation) const {
    const int current = _deps.authGeneration ? _deps.authGeneration() : 0;
    const bool session = _deps.hasCurrentSession && _deps.hasCurrentSession();
    return current == generation && !session;
}

QCoro::Task<void> RemoteSessionRevocation::handleRemoteSessionRevocation(int generation) {
    Clock &clock = _deps.clock ? *_deps.clock : Clock::system();
    co_await sleepFor(clock, 800ms);
    if (!remoteRevocationIsCurrent(generation)) {
        co_return;
    }
    PreferencesStore &prefs = _deps.preferences();
    if (!remoteRevocationIsCurrent(generation)) {
        co_return;
    }
    std::optional<QString> memberId;
    try {
        memberId = prefs.getString(QStringLiteral("member_id"));
    } catch (const PreferenceTypeError &) {
        // A member id of another type names no member.
    }
    // Without a stored member id nothing is deleted and no screen changes.
    if (!memberId || memberId->trimmed().isEmpty()) {
        co_return;
    }
    std::optional<SavedAccountRef> account;
    if (_deps.getCurrentAccount) {
        QCoro::Task<std::optional<SavedAccountRef>> lookup = _deps.getCurrentAccount();
        account = co_await lookup;
    }
    if (!remoteRevocationIsCurrent(generation)) {
        co_return;
    }
    if (account && _deps.deleteAccount) {
        QCoro::Task<void> removal = _deps.deleteAccount(account->identifier, account->organizationId);
        co_await removal;
        if (!remoteRevocationIsCurrent(generation)) {
            co_return;
        }
    }
    // Checking after each key lets a sign-in stop the loop before the remaining keys go.
    for (const QString &key : identityKeys()) {
        if (!prefs.remove(key)) {
            throw AppException(QStringLiteral("preference %1 could not be removed").arg(key));
        }
        if (!remoteRevocationIsCurrent(generation)) {
            co_return;
        }
    }
    if (_deps.notificationsSignOut) {
        try {
            QCoro::Task<void> signOut = _deps.notificationsSignOut();
            co_await signOut;
        } catch (...) {
            // The notification step has nothing to undo on this platform.
        }
    }
    if (!_deps.showStartScreen || !_deps.showStartScreen()) {
        co_return;
    }
    co_await sleepFor(clock, 250ms);
    // An absent navigatorMounted callback counts as mounted, while an absent dialog callback skips
    // the dialog.
    if ((!_deps.navigatorMounted || _deps.navigatorMounted()) && _deps.showSignedOutDialog) {
        QCoro::Task<void> dialog = _deps.showSignedOutDialog();
        co_await dialog;
    }
}

} // namespace quorvel
