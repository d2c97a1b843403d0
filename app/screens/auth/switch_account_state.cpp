/*
 * Lists the saved accounts, checks their sign-ins and moves the device from one account to
 * another, to a manual login or to signed out. loadAccounts fills the lists and starts a
 * background check; switchToAccount validates, logs in, rewrites the stored identity and then asks
 * the prompts to navigate. Results and logos are maps under the same account key, and
 * _switchingAccountKey marks the one running switch. Work on sessions and storage goes on when the
 * object is destroyed during a co_await, while members and prompts are used after a suspension
 * only behind a lifetime check.
 */
#include "screens/auth/switch_account_state.h"

#include "platform/preference_reads.h"
#include "screens/auth/login_rules.h"
#include "services/accounts/account_session.h"
#include "theme/accent_manager.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"
#include "widgets/organization_display.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

// Gives the status a readable name for the log. The return after the switch covers a value outside
// the enumeration and yields a null string.
QString statusName(SavedAccountValidationStatus status) {
    switch (status) {
    case SavedAccountValidationStatus::unknown:
        return QStringLiteral("unknown");
    case SavedAccountValidationStatus::checking:
        return QStringLiteral("checking");
    case SavedAccountValidationStatus::valid:
        return QStringLiteral("valid");
    case SavedAccountValidationStatus::needsRelogin:
        return QStringLiteral("needsRelogin");
    case SavedAccountValidationStatus::deletedOrUnavailable:
        return QStringLiteral("deletedOrUnavailable");
    case SavedAccountValidationStatus::networkUnknown:
        return QStringLiteral("networkUnknown");
    }
    return {};
}

// Turns a refused write into an exception, so that switchToAccount leaves its sequence and reaches
// the common failure path instead of going on with half the identity stored.
void writeSwitchString(PreferencesStore &prefs, const QString &key, const QString &value) {
    if (!prefs.setString(key, value)) {
        throw AppException(QStringLiteral("Preference %1 could not be written").arg(key));
    }
}

// Does for the result of session().replace() and session().remember() what writeSwitchString does
// for single preferences.
void switchSignedIn(bool stored) {
    if (!stored) {
        throw AppException(QStringLiteral("The signed-in member could not be written"));
    }
}

// A failure that should not show a raw message.
class SwitchError : public AppException {
public:
    using AppException::AppException;
};

} // namespace

// The prompts are held by reference and must live as long as this object is used.
// SwitchAccountScreen passes itself as both prompts and parent.
SwitchAccountState::SwitchAccountState(SignInContext ctx, SwitchAccountPrompts &prompts, QObject *parent)
    : QObject(parent), _ctx(ctx), _prompts(prompts), _saved(ctx.savedAccounts()) {}

// The handlers hold a guarded pointer, so one that is called after this object is gone does
// nothing. Selecting and deleting return a task the caller can await; the bottom action is a plain
// callback, so its sign-out is started with fireAndForget.
SavedAccountSelectionScreen::Actions SwitchAccountState::accountActions() {
    QPointer<SwitchAccountState> self(this);
    SavedAccountSelectionScreen::Actions actions;
    actions.onAccountSelected = [self](SavedAccount account) -> QCoro::Task<void> {
        if (self) {
            co_await self->switchToAccount(account);
        }
    };
    actions.onDeleteAccount = [self](SavedAccount account) -> QCoro::Task<void> {
        if (self) {
            co_await self->deleteAccount(account);
        }
    };
    actions.onBottomAction = [self] {
        if (self) {
            fireAndForget(self->signOut(), QStringLiteral("SwitchAccount"), QStringLiteral("sign-out"));
        }
    };
    return actions;
}

// Created on first use and then shared. Callers that suspend keep their own shared_ptr, which
// holds the service alive even if this object is destroyed in the meantime.
std::shared_ptr<SavedAccountValidationService> SwitchAccountState::validation() {
    if (!_validation) {
        _validation = std::make_shared<SavedAccountValidationService>(_saved, _ctx.accountsBackend,
                                                                      _ctx.auth.systemAdminEmail(), _ctx.clock);
    }
    return _validation;
}

QCoro::Task<void> SwitchAccountState::loadAccounts() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        const CurrentAndOtherAccounts lists = co_await _saved.getCurrentAndOtherAccounts();
        if (!alive) {
            co_return;
        }
        _currentAccount = lists.current;
        _accounts = sortSavedAccounts(lists.others);
        _isLoading = false;
        // The current account and the others are joined only for the cached results and the logos.
        // The background check later goes through _accounts, which does not hold the current one.
        std::vector<SavedAccount> all;
        if (_currentAccount) {
            all.push_back(*_currentAccount);
        }
        all.insert(all.end(), _accounts.begin(), _accounts.end());
        for (const auto &[key, result] : validation()->cachedResultsFor(all)) {
            _results[key] = result;
        }
        for (const SavedAccount &account : all) {
            const QString memberId = account.memberId.value_or(QString()).trimmed();
            // Logos are stored per member id, so an account without one has no key to look up.
            // System admin and private accounts are skipped as well.
            if (memberId.isEmpty() || account.isSystemAdmin || account.isPrivateAccount()) {
                continue;
            }
            const QString logo = preference::trimmedOrEmpty(
                preference::readString(_ctx.preferences, QStringLiteral("org_logo_member_") + memberId));
            if (!logo.isEmpty()) {
                _logos[SavedAccountValidationService::accountKey(account)] = logo;
            }
        }
        // The list is announced before the check starts, so the accounts and any cached results
        // appear without waiting for the network.
        emit changed();
        fireAndForget(checkSavedAccountsAuth(), QStringLiteral("SwitchAccount"), QStringLiteral("validation"));
    } catch (...) {
        // A failed load still ends the loading state; otherwise the view would stay on it. The
        // lists keep what they held.
        if (alive) {
            _isLoading = false;
            emit changed();
        }
    }
}

// Runs once per object: both flags are set before the first suspension, so a second call returns
// at once, even while the first is waiting. An empty list also counts as the one run.
QCoro::Task<void> SwitchAccountState::checkSavedAccountsAuth() {
    if (_isValidatingAccounts || _hasValidatedAccounts) {
        co_return;
    }
    _isValidatingAccounts = true;
    _hasValidatedAccounts = true;
    // The loop and the service work on a copy, because deleteAccount may erase from _accounts
    // while the check is suspended.
    const std::vector<SavedAccount> copy = _accounts;
    if (copy.empty()) {
        _isValidatingAccounts = false;
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    for (const SavedAccount &account : copy) {
        const QString key = SavedAccountValidationService::accountKey(account);
        const auto found = _results.find(key);
        // An account cached as valid keeps that status while it is checked again. One cached as
        // networkUnknown, or not cached at all, changes to checking.
        if (found == _results.end() || found->second.status != SavedAccountValidationStatus::valid) {
            _results[key] = SavedAccountValidationResult::checking();
        }
    }
    emit changed();
    QPointer<SwitchAccountState> self(this);
    try {
        const std::shared_ptr<SavedAccountValidationService> checker = validation();
        // Named, not a temporary: a temporary with a destructor beside a co_await is destroyed twice.
        std::function<void(QString, SavedAccountValidationResult)> onResult =
            [self](QString key, SavedAccountValidationResult result) {
                // Results arrive one by one while the check runs, possibly after this object is
                // gone, hence the guarded pointer.
                if (self) {
                    self->_results[key] = result;
                    emit self->changed();
                }
            };
        auto checking = checker->validateAccounts(copy, onResult);
        co_await checking;
    } catch (...) {
    }
    if (alive) {
        _isValidatingAccounts = false;
        // Runs after success and failure alike, because an exception swallowed above can leave
        // entries on the checking status that was set before the call.
        settleUnfinishedChecks(_results);
        emit changed();
    }
}

// Ends the present sign-in and opens the club login with the identifier filled in. The session is
// cleared even if this object goes away meanwhile; only the navigation depends on it.
QCoro::Task<void> SwitchAccountState::openManualLoginForAccount(SavedAccount account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    // Worked out before the first suspension, because validation() uses members of this object.
    const QString prefill = validation()->prefillIdentifierFor(account);
    const SignedInMember signedIn = ctx.session().member();
    const QString memberId = signedIn.storedMemberId().value_or(QString());
    const QString organizationUuid = signedIn.storedOrganizationUuid().value_or(QString());
    // The device session is ended while the member and organisation ids are at hand and before
    // prepareForFreshLogin() runs. Without both ids there is nothing to address, so the step is
    // left out.
    if (!memberId.isEmpty() && !organizationUuid.isEmpty()) {
        co_await ctx.devices.deactivateDeviceSessionForLogout(memberId, organizationUuid);
    }
    try {
        co_await ctx.auth.prepareForFreshLogin();
    } catch (...) {
        appLog(QStringLiteral("[SwitchAccount] clearing the session failed: ") + errorText(std::current_exception()));
    }
    if (alive) {
        _prompts.openClubLogin(prefill);
    }
}

QCoro::Task<void> SwitchAccountState::switchToAccount(SavedAccount account) {
    // The key is both the lock and the busy mark that publish passes to the view. It is set before
    // the first co_await, so a second tap during a switch returns here.
    if (_switchingAccountKey) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    const QString key = SavedAccountValidationService::accountKey(account);
    _switchingAccountKey = key;
    emit changed();
    // These three outlive the try block for the failure path: whether a login was attempted, which
    // user it produced, and the exception itself. The exception is kept because the recovery has
    // to co_await, which a catch handler does not allow.
    bool signInStarted = false;
    std::optional<QString> notedUserId;
    std::exception_ptr failure;
    try {
        if (ctx.liveLocation) {
            const bool mayGoOn =
                co_await _prompts.confirmLeavingLiveLocation(LiveLocationExitGuard::Action::switchAccount);
            // A refusal releases the lock and changes nothing else. If the object is gone, there
            // is no lock left to release.
            if (!mayGoOn || !alive) {
                if (alive) {
                    _switchingAccountKey.reset();
                    emit changed();
                }
                co_return;
            }
        }
        appLog(QStringLiteral("[SwitchAccount] begin member=%1 number=%2")
                   .arg(account.memberId.value_or(QString()), account.memberNumber.value_or(QString())));
        co_await ctx.auth.invalidateStartupSessionBootstrap();
        const std::shared_ptr<SavedAccountValidationService> checker = validation();
        const SavedAccountValidationResult result = co_await checker->validateAccount(account);
        appLog(QStringLiteral("[SwitchAccount] validation member=%1 status=%2")
                   .arg(account.memberId.value_or(QString()), statusName(result.status)));
        if (alive) {
            _results[key] = result;
        }
        // The stored password cannot help with these two results, so the user goes to the manual
        // login. The lock is released first because that path waits for the device and the
        // session.
        if (result.status == SavedAccountValidationStatus::needsRelogin ||
            result.status == SavedAccountValidationStatus::deletedOrUnavailable) {
            if (alive) {
                _switchingAccountKey.reset();
                emit changed();
            }
            co_await openManualLoginForAccount(account);
            co_return;
        }
        // What remains is unknown, checking or networkUnknown. None of them proves the account
        // bad, so the user gets a message and the present session is not cleared.
        if (result.status != SavedAccountValidationStatus::valid) {
            if (alive) {
                _switchingAccountKey.reset();
                emit changed();
                _prompts.showError(widgets::kitText("savedAccountCheckImpossible"));
            }
            co_return;
        }
        const std::optional<QString> password = co_await _saved.getPasswordForAccount(account);
        if (!password || password->isEmpty()) {
            if (alive) {
                _prompts.showError(widgets::kitText("switchAccountCredentialsMissing"));
            }
            co_await openManualLoginForAccount(account);
            co_return;
        }
        QString identifier = account.identifier.trimmed();
        QString memberNumber = account.memberNumber.value_or(QString()).trimmed();
        // Older forms of the data are not assumed here, only the shape of the text: with no member
        // number, an identifier such as "AB-12" is taken as one, while an identifier that also
        // contains "@" is left to the email login.
        if (memberNumber.isEmpty() && identifier.contains(QLatin1Char('-')) && !identifier.contains(QLatin1Char('@'))) {
            memberNumber = identifier;
        }
        // One of the three marks is enough. The identifier is then replaced by the admin email,
        // and the branch below uses the email login even if a member number is present.
        const bool systemAdmin =
            account.isSystemAdmin || memberNumber == kSystemAdminMemberNumber || identifier == kSystemAdminMemberNumber;
        if (systemAdmin) {
            identifier = ctx.auth.systemAdminEmail();
        }
        // Set just before the first login, since from here on the earlier session may have been
        // replaced. Failures before this line leave the session alone on the common failure path.
        signInStarted = true;
        std::optional<Member> member;
        const std::optional<QString> expectedMember = account.memberId;
        const std::optional<QString> expectedType = account.accountType;
        if (systemAdmin || memberNumber.isEmpty()) {
            LoginExpectations expected;
            expected.memberId = expectedMember;
            const QString org = account.organizationUuid.value_or(QString()).trimmed();
            expected.organizationId = org.isEmpty() ? std::optional<QString>(account.organizationId) : org;
            expected.accountType = expectedType;
            member = co_await ctx.auth.loginWithEmail(identifier, *password, expected);
        } else {
            // Organisation keys are tried from the most exact to none. UUID "u1" with id "o1"
            // gives u1, o1, none; if both are "o1", it gives o1, none; if both are empty, a single
            // attempt without an organisation remains.
            std::vector<std::optional<QString>> candidates;
            const QString uuid = account.organizationUuid.value_or(QString()).trimmed();
            const QString orgId = account.organizationId.trimmed();
            if (!uuid.isEmpty()) {
                candidates.emplace_back(uuid);
            }
            if (!orgId.isEmpty() && orgId != uuid) {
                candidates.emplace_back(orgId);
            }
            candidates.emplace_back(std::nullopt);
            std::exception_ptr lastFailure;
            for (const std::optional<QString> &candidate : candidates) {
                const QString shown = candidate.value_or(QStringLiteral("none"));
                appLog(QStringLiteral("[SwitchAccount] login attempt member=%1 org=%2")
                           .arg(account.memberId.value_or(QString()), shown));
                // A failed attempt is kept and the next candidate is tried; the first success ends
                // the loop. If none succeeds, the exception of the last attempt, the one without
                // an organisation, is rethrown.
                try {
                    member = co_await ctx.auth.loginWithMemberNumber(identifier, memberNumber, *password, candidate,
                                                                     expectedMember, expectedType);
                    appLog(QStringLiteral("[SwitchAccount] login success member=") + member->id);
                    break;
                } catch (...) {
                    lastFailure = std::current_exception();
                    appLog(QStringLiteral("[SwitchAccount] login failed member=%1 org=%2 error=%3")
                               .arg(account.memberId.value_or(QString()), shown, errorText(lastFailure)));
                }
            }
            if (!member && lastFailure) {
                std::rethrow_exception(lastFailure);
            }
        }
        if (!member) {
            throw SwitchError(QString());
        }
        // A login can succeed for a different member than the one chosen. The new session is then
        // signed out locally, before anything of it has been stored, and the switch ends with its
        // own message. A failing sign-out is swallowed so that this message is still the one
        // shown.
        if (!memberMatchesSavedAccount(*member, account)) {
            ctx.auth.markIntentionalSignOut();
            try {
                co_await ctx.accountsBackend.signOut(supabase::SignOutScope::Local);
            } catch (...) {
            }
            throw SwitchError(widgets::kitText("switchAccountMismatch"));
        }
        // Noted only once the member has been matched. The failure path compares it with the
        // current user to recognise a session that this switch created.
        notedUserId = ctx.currentUserId();
        if (notedUserId) {
            writeSwitchString(ctx.preferences, QStringLiteral("auth_user_id"), *notedUserId);
        }
        const bool newIsAdmin = member->memberNumber == kSystemAdminMemberNumber;
        std::optional<Organization> organization;
        // A system admin has no organisation, so the optional stays empty for them. Code below
        // must test newIsAdmin before it reads from it.
        if (!newIsAdmin) {
            organization =
                co_await ctx.backend.getOrganizationLocalFirst(member->organizationId, member->organizationId);
            if (!organization) {
                organization = co_await ctx.backend.getOrganizationByUuid(member->organizationId);
            }
        }
        PreferencesStore &prefs = ctx.preferences;
        if (newIsAdmin) {
            switchSignedIn(
                ctx.session().replace({.memberId = member->id, .organizationId = kSystemAdminOrganizationKey}));
            writeSwitchString(prefs, QStringLiteral("login_identifier"), identifier);
            writeSwitchString(prefs, QStringLiteral("member_number"), kSystemAdminMemberNumber);
            writeSwitchString(prefs, QStringLiteral("account_type"), QStringLiteral("club"));
            // These entries describe the club of an earlier sign-in. They are removed because the
            // admin branch writes no values of its own over them.
            for (const char *removed : {"cached_organization", "organization_name", "organization_primary_color",
                                        "organization_secondary_color"}) {
                prefs.remove(QLatin1String(removed));
            }
            prefs.setBool(QStringLiteral("is_system_admin"), true);
        } else {
            switchSignedIn(ctx.session().remember({.memberId = member->id,
                                                   .organizationId = organization->organizationId,
                                                   .organizationUuid = organization->id}));
            writeSwitchString(prefs, QStringLiteral("login_identifier"), identifier);
            if (!member->memberNumber.isEmpty()) {
                writeSwitchString(prefs, QStringLiteral("member_number"), member->memberNumber);
            }
            writeSwitchString(prefs, QStringLiteral("account_type"), member->accountType);
            prefs.setBool(QStringLiteral("is_system_admin"), false);
            // StartState parses this JSON when the backend cannot be reached, and falls back on
            // the name and colours written below if the JSON cannot be read. The key names must
            // stay the same in both places.
            writeSwitchString(prefs, QStringLiteral("cached_organization"),
                              QString::fromStdString(organization->toJson().dump()));
            writeSwitchString(prefs, QStringLiteral("organization_name"), organization->name);
            writeSwitchString(prefs, QStringLiteral("organization_primary_color"), organization->primaryColor);
            writeSwitchString(prefs, QStringLiteral("organization_secondary_color"), organization->secondaryColor);
            theme::AccentManager::setAndSaveHex(organization->primaryColor, prefs);
        }
        // Built from the member and organisation just loaded, not copied from the chosen entry, so
        // a changed name or number reaches the saved list.
        SavedAccount saved;
        saved.identifier = identifier;
        saved.organizationName =
            newIsAdmin ? QStringLiteral("System Admin") : widgets::organizationDisplayName(*organization);
        saved.memberName = member->fullName();
        saved.memberNumber = newIsAdmin ? kSystemAdminMemberNumber : member->memberNumber;
        saved.organizationId = newIsAdmin ? kSystemAdminOrganizationKey : organization->organizationId;
        if (!newIsAdmin) {
            saved.organizationUuid = organization->id;
        }
        saved.memberId = member->id;
        saved.accountType = member->accountType;
        saved.lastUsed = ctx.clock.now().toLocal();
        saved.isSystemAdmin = newIsAdmin;
        // Taken from the local context and not from _saved, because this object may already be
        // gone at this point.
        SavedAccountsService store = ctx.savedAccounts();
        co_await store.saveAccount(saved, *password);
        co_await store.activateAccount(saved);
        // Tracking the device is optional: a failure to get the device id or to send it is
        // swallowed and does not undo a finished switch. The member number is sent, or the
        // identifier if the number is empty.
        if (!member->id.isEmpty()) {
            try {
                const QString deviceId = co_await ctx.devices.getDeviceId();
                const QString tracked = member->memberNumber.isEmpty() ? identifier : member->memberNumber;
                try {
                    co_await ctx.backend.upsertDeviceTokenTracking(deviceId, tracked);
                } catch (...) {
                }
            } catch (...) {
            }
        }
        if (!newIsAdmin && notedUserId) {
            ctx.backend.startOrganizationMirror(organization->id, *notedUserId);
        }
        // The check comes this late on purpose of order: session, preferences and saved account
        // must all describe the new member, even if the screen has closed. Only the result and the
        // navigation are dropped.
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[SwitchAccount] navigation member=%1 systemAdmin=%2")
                   .arg(member->id, newIsAdmin ? QStringLiteral("true") : QStringLiteral("false")));
        // Uses the key of the chosen entry from the start of the switch, under which the view
        // already knows the account, not one made from the rebuilt record.
        _results[key] = SavedAccountValidationResult{SavedAccountValidationStatus::valid};
        SignInTarget target;
        target.memberId = member->id;
        if (newIsAdmin) {
            target.organizationId = kSystemAdminOrganizationKey;
            target.isSystemAdmin = true;
        } else {
            target.organizationId = organization->id;
            target.loginIdentifier = identifier;
            target.organization = organization;
        }
        _switchingAccountKey.reset();
        _prompts.switched(target);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[SwitchAccount] failed member=%1 error=%2")
               .arg(account.memberId.value_or(QString()), errorText(failure)));
    QString reason;
    // Rethrown only to pick the text. A SwitchError brings its own message, which may be empty;
    // other exceptions are first turned into account error text.
    try {
        std::rethrow_exception(failure);
    } catch (const SwitchError &e) {
        reason = e.message();
    } catch (...) {
        reason = withoutExceptionPrefix(accountErrorTextForm(failure));
    }
    bool toLogin = false;
    if (signInStarted) {
        const std::optional<QString> current = ctx.currentUserId();
        // If the logins failed but an earlier user is still signed in, notedUserId is empty, so
        // that session is kept and the user stays on this screen. With no user, or with the user
        // this switch noted, the session is discarded and the login screen follows.
        if (!current || (notedUserId && current == notedUserId)) {
            try {
                co_await ctx.auth.discardInvalidIdentitySession();
            } catch (...) {
            }
            toLogin = true;
        }
    }
    // Checked after the session has been discarded, so that this clean-up does not depend on the
    // screen still being open.
    if (!alive) {
        co_return;
    }
    _switchingAccountKey.reset();
    emit changed();
    _prompts.showError(widgets::kitText("switchAccountFailed").arg(reason));
    if (toLogin) {
        _prompts.openClubLogin(validation()->prefillIdentifierFor(account));
    }
}

// Signs out as far as it can and ends in signedOut() even when the logout throws. Refusing the
// live-location question is the one answer that leaves everything as it was.
QCoro::Task<void> SwitchAccountState::signOut() {
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    if (ctx.liveLocation) {
        const bool mayGoOn = co_await _prompts.confirmLeavingLiveLocation(LiveLocationExitGuard::Action::logout);
        if (!mayGoOn) {
            co_return;
        }
        co_await ctx.liveLocation->stopIfNeeded();
    }
    // The ids are read before logout(), because the device call and the fallback after a failed
    // logout both need them.
    const SignedInMember signedIn = ctx.session().member();
    const QString memberId = signedIn.storedMemberId().value_or(QString());
    const QString organizationUuid = signedIn.storedOrganizationUuid().value_or(QString());
    if (!memberId.isEmpty() && !organizationUuid.isEmpty()) {
        co_await ctx.devices.deactivateDeviceSessionForLogout(memberId, organizationUuid);
    }
    // The flag carries the failure out of the handler, since the fallback has to co_await. It
    // clears the stored identity for the member id, or passes no id if none was stored.
    bool loggedOut = true;
    try {
        co_await ctx.auth.logout();
    } catch (...) {
        loggedOut = false;
    }
    if (!loggedOut) {
        try {
            co_await ctx.auth.clearPersistedActiveIdentity(memberId.isEmpty() ? std::nullopt
                                                                              : std::optional<QString>(memberId));
        } catch (...) {
        }
    }
    if (!alive) {
        co_return;
    }
    _prompts.signedOut();
}

QCoro::Task<void> SwitchAccountState::deleteAccount(SavedAccount account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const bool confirmed = co_await _prompts.confirmDeleteSavedAccount(account);
    if (!confirmed || !alive) {
        co_return;
    }
    // Storage is addressed by identifier and organisation id, while the lists in memory use the
    // account key. The lists change only after the stored account has been deleted, so an
    // exception here leaves them as they were.
    co_await _saved.deleteAccount(account.identifier, account.organizationId);
    if (!alive) {
        co_return;
    }
    const QString key = SavedAccountValidationService::accountKey(account);
    // List entry, logo and result go together under one key, then a single changed lets the view
    // redraw without the account.
    std::erase_if(_accounts,
                  [&key](const SavedAccount &a) { return SavedAccountValidationService::accountKey(a) == key; });
    _logos.erase(key);
    _results.erase(key);
    emit changed();
    _prompts.showSuccess(widgets::kitText("savedAccountDeleted"));
}

} // namespace quorvel
