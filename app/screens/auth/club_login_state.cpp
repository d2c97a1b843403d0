/*
 * Drives the sign-in page: checks the typed credentials, signs in, resolves the organization,
 * writes the session and preferences, and hands a target to the prompts. Saved accounts are
 * loaded, checked and given logos beside this, and picking one ends in the same signIn() as
 * typing. Nearly all work is in coroutines, so the object can die at any co_await; a lifetime
 * token or a QPointer is tested before members are touched again. Changes reach the view through
 * notify(), and optional follow-up work runs detached on copies.
 */
#include "screens/auth/club_login_state.h"

#include "platform/preference_reads.h"
#include "services/accounts/account_session.h"
#include "theme/accent_manager.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include <QColor>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

// Call this only inside a catch block; elsewhere std::current_exception() is null and there is no
// error to describe.
QString currentError() {
    return errorText(std::current_exception());
}

// The label is a local of the coroutine frame, so it stays alive for as long as the awaited work
// is suspended.
template <typename T> QCoro::Task<T> limited(QCoro::Task<T> work, std::chrono::milliseconds limit, Clock &clock) {
    const QString label = QStringLiteral("LOGIN");
    co_return co_await withTimeLimit(std::move(work), limit, clock, label);
}

QCoro::Task<void> limitedVoid(QCoro::Task<void> work, std::chrono::milliseconds limit, Clock &clock) {
    const QString label = QStringLiteral("LOGIN");
    co_await withTimeLimit(std::move(work), limit, clock, label);
}

// One mark is enough: an entry whose flag is false still counts as the admin if its trimmed member
// number or its organization key matches.
bool isSystemAdminAccount(const SavedAccount &account) {
    return account.isSystemAdmin || account.memberNumber.value_or(QString()).trimmed() == kSystemAdminMemberNumber ||
           account.organizationId == kSystemAdminOrganizationKey;
}

// Private accounts are recognised by their type or by the private UUID in either organization
// field. loadOrganizationLogos() drops the logo entry for these accounts instead of looking one
// up.
bool hasNoLogo(const SavedAccount &account) {
    return isSystemAdminAccount(account) || account.accountType == u"private" ||
           account.organizationId == kPrivateOrganizationUuid ||
           account.organizationUuid.value_or(QString()) == kPrivateOrganizationUuid;
}

// Turns a false result into an exception, so a session that could not be stored ends in the catch
// block of signIn() and the page is not left.
void rememberSignedIn(AccountSession &session, const AccountSession::Ids &ids) {
    if (!session.remember(ids)) {
        throw AppException(QStringLiteral("The signed-in member could not be written"));
    }
}

// Same rule as for the session: a failed write aborts the sign-in rather than leaving it to
// continue with a missing value.
void writeString(PreferencesStore &prefs, const QString &key, const QString &value) {
    if (!prefs.setString(key, value)) {
        throw AppException(QStringLiteral("Preference %1 could not be written").arg(key));
    }
}

// Everything the follow-up work needs, held by value, because the page and its state may be gone
// while it runs.
struct OptionalSetup {
    QString userId;
    QString failureText;
    QString email;
    QString identifier;
    QString memberId;
    QString memberNumber;
    QPointer<QWidget> snackHost;
    QString organizationUuid;
    QString password;
    // Empty when the details are not to be saved; the setup then clears the active shortcut
    // instead of storing one.
    std::optional<SavedAccount> account;
};

// Runs after the page was replaced: it holds only the root's services and copies.
QCoro::Task<void> finishOptionalLoginSetup(SignInContext ctx, OptionalSetup setup, QPointer<ClubLoginState> state) {
    const QString userId = setup.userId;
    // Compares the user signed in now with the one this setup was started for. If the setup began
    // for user A and B has signed in since, this is false and the remaining steps are skipped. No
    // user counts as an empty id.
    const auto sessionCurrent = [ctx, userId] { return ctx.currentUserId().value_or(QString()) == userId; };
    SavedAccountsService saved = ctx.savedAccounts();
    if (!setup.account) {
        try {
            co_await limitedVoid(saved.clearActiveAccountSelection(sessionCurrent), 3s, ctx.clock);
        } catch (...) {
            appLog(QStringLiteral("[LOGIN] Could not clear the saved-account shortcut: ") + currentError());
        }
    } else {
        try {
            // Saving comes before activating, so a failed save never activates an account that was
            // not stored. The save may take up to 5 s, hence the session check before the second
            // step; returning there also skips the device tracking.
            co_await limitedVoid(saved.saveAccount(*setup.account, setup.password), 5s, ctx.clock);
            if (!sessionCurrent()) {
                co_return;
            }
            co_await limitedVoid(saved.activateAccount(*setup.account), 3s, ctx.clock);
            // The list is reloaded only if the login state still exists; the saving itself does
            // not depend on it.
            if (state) {
                fireAndForget(state->loadSavedAccounts(), QStringLiteral("LOGIN"), QStringLiteral("saved accounts"));
            }
        } catch (const SecureStoreException &) {
            // The window has told the user once that this computer keeps no saved sign-in.
            appLog(QStringLiteral("[LOGIN] Account not remembered: ") + currentError());
        } catch (...) {
            appLog(QStringLiteral("[LOGIN] Could not save the optional account shortcut: ") + currentError());
            // The notice needs a living host widget. If that is gone, the log entry above is the
            // only trace.
            if (setup.snackHost) {
                widgets::CustomSnackBar::showInfo(setup.snackHost, setup.failureText);
            }
        }
    }
    // Checked again because both branches above have waited, and the user may have changed
    // meanwhile. Without a member id there is nothing to track.
    if (setup.memberId.isEmpty() || !sessionCurrent()) {
        co_return;
    }
    try {
        const QString deviceId = co_await limited(ctx.devices.getDeviceId(), 3s, ctx.clock);
        // The member number wins over what was typed: with number "123" and a typed e-mail, "123"
        // is tracked; with an empty number, the e-mail is.
        const QString tracked = setup.memberNumber.isEmpty() ? setup.identifier : setup.memberNumber;
        // The inner block swallows a tracking failure silently, while the outer one logs a failure
        // to obtain the device id.
        try {
            co_await limitedVoid(ctx.backend.upsertDeviceTokenTracking(deviceId, tracked), 5s, ctx.clock);
        } catch (...) {
            // Device-token tracking never fails a sign-in.
        }
    } catch (...) {
        appLog(QStringLiteral("[LOGIN] Optional device-token setup failed: ") + currentError());
    }
    // The desktop has no push provider; the identity registration does nothing here.
}

} // namespace

// Built locally with no lookup. Both id fields carry the same key, so code comparing either one
// recognises the admin organization.
Organization systemAdminOrganization(const Timestamp &now) {
    Organization organization;
    organization.id = kSystemAdminOrganizationKey;
    organization.organizationId = kSystemAdminOrganizationKey;
    organization.name = QStringLiteral("System Admin");
    organization.createdAt = now.toUtc();
    organization.updatedAt = now.toUtc();
    return organization;
}

// Tries the sources in order: local-first, UUID, text id, the cached copy, then a provisional
// record. A failing source is logged and the next one is tried. The three lookups have 4 s each,
// so a dead connection can cost about 12 s before the cache is read. Context and member are taken
// by value so that they survive the suspensions.
QCoro::Task<Organization> resolveOrganizationForLogin(SignInContext ctx, Member member) {
    const QString key = member.organizationId.trimmed();
    // A blank id is refused before the admin check, so an admin member also needs a non-blank
    // organization id to get past this point.
    if (key.isEmpty()) {
        throw AppException(QStringLiteral("Organization not found"));
    }
    if (member.memberNumber == kSystemAdminMemberNumber) {
        co_return systemAdminOrganization(ctx.clock.now());
    }
    try {
        const std::optional<Organization> local =
            co_await limited(ctx.backend.getOrganizationLocalFirst(key, key), 4s, ctx.clock);
        // An empty result is not an error here; it simply leads on to the UUID lookup.
        if (local) {
            co_return *local;
        }
    } catch (...) {
        appLog(QStringLiteral("[ClubLoginScreen] Local-first org lookup failed: ") + currentError());
    }
    try {
        // The await sits inside the try block, so a failure or a timeout is caught here and the
        // text id is tried next.
        co_return co_await limited(ctx.backend.getOrganizationByUuid(key), 4s, ctx.clock);
    } catch (...) {
        appLog(QStringLiteral("[ClubLoginScreen] UUID org lookup failed: ") + currentError());
    }
    try {
        co_return co_await limited(ctx.backend.getOrganization(key), 4s, ctx.clock);
    } catch (...) {
        appLog(QStringLiteral("[ClubLoginScreen] Text/id org lookup failed: ") + currentError());
    }
    PreferencesStore &prefs = ctx.preferences;
    // signIn() writes this entry after an ordinary sign-in, which lets a returning member in while
    // the lookups fail.
    const QString cached = preference::readString(prefs, QStringLiteral("cached_organization")).value_or(QString());
    if (!cached.isEmpty()) {
        try {
            const Organization organization = Organization::fromJson(Json::parse(cached.toStdString()));
            // The cached copy may belong to another organization, so one of its two ids must equal
            // the key. With key "k1", a copy with id "u7" and organizationId "k1" is accepted, and
            // one with "u7" and "k2" is not.
            if (organization.id == key || organization.organizationId == key) {
                co_return organization;
            }
        } catch (...) {
            appLog(QStringLiteral("[ClubLoginScreen] Cached org decode failed: ") + currentError());
        }
    }
    // Last resort, so that a member who has already authenticated is not turned away for want of
    // organization data. Both ids take the key, and missing preferences fall back to a generic
    // name and default colours.
    Organization provisional;
    provisional.id = key;
    provisional.organizationId = key;
    provisional.name =
        preference::readString(prefs, QStringLiteral("organization_name")).value_or(QStringLiteral("Organization"));
    provisional.primaryColor = preference::readString(prefs, QStringLiteral("organization_primary_color"))
                                   .value_or(QColor(theme::AppColors::brand).name());
    provisional.secondaryColor = preference::readString(prefs, QStringLiteral("organization_secondary_color"))
                                     .value_or(QColor(Qt::white).name());
    if (!member.id.trimmed().isEmpty()) {
        // loadOrganizationLogos() stores logos under this same per-member key, so the two places
        // must keep the key format in step.
        const QString logo =
            preference::trimmedOrEmpty(preference::readString(prefs, QStringLiteral("org_logo_member_") + member.id));
        if (!logo.isEmpty()) {
            provisional.logoUrl = logo;
        }
    }
    provisional.createdAt = ctx.clock.now().toUtc();
    provisional.updatedAt = provisional.createdAt;
    co_return provisional;
}

// Construction only wires the services together. Reading the lockout and loading accounts wait for
// start().
ClubLoginState::ClubLoginState(SignInContext ctx, ClubLoginPrompts &prompts, QObject *parent)
    : QObject(parent), _ctx(ctx), _prompts(prompts), _saved(ctx.savedAccounts()), _lockout(ctx.preferences, ctx.clock) {
}

// Cancels a pending tick so that the clock does not keep a timer for an object that no longer
// exists.
ClubLoginState::~ClubLoginState() {
    stopLockoutTick();
}

void ClubLoginState::start() {
    // The tick is needed only when load() reports a lockout, so that the page counts down and
    // unlocks without user input.
    if (_lockout.load()) {
        startLockoutTick();
    }
    fireAndForget(loadSavedAccounts(), QStringLiteral("LOGIN"), QStringLiteral("saved accounts"));
    notify();
}

// Created on first use and then shared. Callers keep their own shared_ptr across a co_await, so
// the service outlives a state destroyed in the meantime.
std::shared_ptr<SavedAccountValidationService> ClubLoginState::validation() {
    if (!_validation) {
        _validation = std::make_shared<SavedAccountValidationService>(_saved, _ctx.accountsBackend,
                                                                      _ctx.auth.systemAdminEmail(), _ctx.clock);
    }
    return _validation;
}

// The single place that emits changed(), so a listener does not see the save option on while no
// account can be saved. Change members first, then call this.
void ClubLoginState::notify() {
    // Without a keychain nothing can be remembered: the choice is off.
    if (!_saved.canSaveAccounts()) {
        _saveDetails = false;
    }
    emit changed();
}

// Notifies only on a real change, which stops a view that writes its checkbox back from looping.
// Without a keychain, setting true is undone again by notify().
void ClubLoginState::setSaveDetails(bool save) {
    if (_saveDetails != save) {
        _saveDetails = save;
        notify();
    }
}

void ClubLoginState::startLockoutTick() {
    // Cancelling first keeps at most one timer pending, even when a new lockout starts while a
    // tick is armed.
    stopLockoutTick();
    // A periodic 500 ms tick on the clock: each run arms the next one.
    QPointer<ClubLoginState> self(this);
    _tick = _ctx.clock.startTimer(500ms, [self] {
        if (self) {
            self->onLockoutTick();
        }
    });
}

void ClubLoginState::onLockoutTick() {
    // The timer that called this has fired, so its handle is spent and must not be cancelled
    // later.
    _tick = 0;
    // The lockout ends on the first tick at or after its end: with 1.2 s left, the ticks at 0.5 s
    // and 1.0 s only refresh the view, and the one at 1.5 s resets it.
    if (_lockout.hasRunOut() || !_lockout.lockoutUntil()) {
        _lockout.reset();
        notify();
        return;
    }
    notify();
    startLockoutTick();
}

// Zero means that no timer is armed, so calling this twice is harmless.
void ClubLoginState::stopLockoutTick() {
    if (_tick) {
        _ctx.clock.cancelTimer(_tick);
        _tick = 0;
    }
}

// Authenticates first and resolves the organization afterwards, so the lookups run for an accepted
// member only. The form of the identifier picks the member-number or the e-mail route, and an
// empty result becomes an exception like other failures.
QCoro::Task<std::pair<Member, Organization>> ClubLoginState::loginWithSupabaseAuth(QString identifier,
                                                                                   QString password) {
    std::optional<Member> member;
    if (isMemberNumberIdentifier(identifier)) {
        member = co_await _ctx.auth.loginWithMemberNumber(identifier, identifier, password);
    } else {
        member = co_await _ctx.auth.loginWithEmail(identifier, password);
    }
    if (!member) {
        throw AppException(QStringLiteral("Login failed"));
    }
    Organization organization = co_await resolveOrganizationForLogin(_ctx, *member);
    co_return std::make_pair(*member, organization);
}

QCoro::Task<void> ClubLoginState::signIn(QString typedIdentifier, QString password) {
    // One sign-in at a time: a second click or Enter during a running attempt, or after a
    // completed one, does nothing.
    if (_isLoading || _loginCompleted) {
        co_return;
    }
    const QString identifierError =
        typedIdentifier.isEmpty() ? widgets::kitText("clubLoginIdentifierRequired") : QString();
    const QString passwordError = password.isEmpty() ? widgets::kitText("clubLoginPasswordRequired") : QString();
    // Emitted for valid input too, with both texts empty, so that marks from an earlier attempt
    // can be removed.
    emit fieldErrors(identifierError, passwordError);
    if (!identifierError.isEmpty() || !passwordError.isEmpty()) {
        co_return;
    }
    // Checked before contacting the server, so an attempt during the lockout neither tests a
    // password nor counts as another failure.
    if (_lockout.isLockedOut()) {
        _prompts.showError(_lockout.message());
        co_return;
    }
    // Token and context copy are taken before the first await; afterwards the token tells whether
    // this object may still be touched.
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    _loginCompleted = false;
    _isLoading = true;
    notify();
    const QString identifier = typedIdentifier.trimmed();
    // Fixed here, so that toggling the checkbox while the request runs does not alter this
    // attempt.
    const bool saveDetails = _saveDetails && _saved.canSaveAccounts();
    std::exception_ptr failure;
    try {
        const auto [member, organization] = co_await loginWithSupabaseAuth(identifier, password);
        const bool systemAdmin = member.memberNumber == kSystemAdminMemberNumber;
        if (alive) {
            // An accepted password ends the lockout bookkeeping at once, even if a later step of
            // this sign-in fails.
            _lockout.reset();
            stopLockoutTick();
        }
        if (!alive) {
            co_return;
        }
        PreferencesStore &prefs = ctx.preferences;
        const std::optional<QString> userId = ctx.currentUserId();
        QString storedIdentifier = identifier;
        if (systemAdmin) {
            // An admin who typed the member number is stored under the admin e-mail; a typed
            // address containing "@" is kept as it is.
            storedIdentifier = identifier.contains(QLatin1Char('@')) ? identifier : ctx.auth.systemAdminEmail();
            rememberSignedIn(ctx.session(), {.memberId = member.id, .organizationId = kSystemAdminOrganizationKey});
            writeString(prefs, QStringLiteral("login_identifier"), storedIdentifier);
            writeString(prefs, QStringLiteral("member_number"), kSystemAdminMemberNumber);
            if (userId) {
                writeString(prefs, QStringLiteral("auth_user_id"), *userId);
            }
            prefs.setBool(QStringLiteral("is_system_admin"), true);
        } else {
            rememberSignedIn(ctx.session(), {.memberId = member.id,
                                             .organizationId = organization.organizationId,
                                             .organizationUuid = organization.id});
            writeString(prefs, QStringLiteral("login_identifier"), identifier);
            if (!member.memberNumber.isEmpty()) {
                writeString(prefs, QStringLiteral("member_number"), member.memberNumber);
            }
            if (userId) {
                writeString(prefs, QStringLiteral("auth_user_id"), *userId);
            }
            // The full record for the cache step of resolveOrganizationForLogin(); the name and
            // colours below serve its provisional record.
            writeString(prefs, QStringLiteral("cached_organization"),
                        QString::fromStdString(organization.toJson().dump()));
            writeString(prefs, QStringLiteral("organization_name"), organization.name);
            writeString(prefs, QStringLiteral("organization_primary_color"), organization.primaryColor);
            writeString(prefs, QStringLiteral("organization_secondary_color"), organization.secondaryColor);
            theme::AccentManager::setAndSaveHex(organization.primaryColor, prefs);
        }
        // Stays empty unless saving is on, which later tells the optional setup to clear the
        // active shortcut.
        std::optional<SavedAccount> remembered;
        if (saveDetails) {
            SavedAccount account;
            account.lastUsed = ctx.clock.now().toLocal();
            account.memberId = member.id;
            if (systemAdmin) {
                account.identifier = storedIdentifier;
                account.organizationName = QStringLiteral("System Admin");
                account.memberName = QStringLiteral("Administrator");
                account.memberNumber = kSystemAdminMemberNumber;
                account.organizationId = kSystemAdminOrganizationKey;
                account.accountType = QStringLiteral("club");
                account.isSystemAdmin = true;
            } else {
                // A private account shows a fixed label instead of an organization name and is
                // stored without a member number.
                const bool privateAccount = member.accountType == u"private";
                account.identifier = identifier;
                account.organizationName =
                    privateAccount ? widgets::kitText("savedAccountsPrivate") : organization.name;
                account.memberName = member.fullName();
                if (!privateAccount) {
                    account.memberNumber = member.memberNumber;
                }
                account.organizationId = organization.organizationId;
                account.organizationUuid = organization.id;
                account.accountType = member.accountType;
            }
            remembered = account;
        }
        const QString organizationUuid = systemAdmin ? kSystemAdminOrganizationKey : organization.id;
        const QString organizationTextId = systemAdmin ? kSystemAdminOrganizationKey : organization.organizationId;
        // Last gate before leaving the page: the auth service must confirm that the active
        // identity is this member in this organization. A refusal or a timeout of 5 s ends in the
        // catch block like any other failure.
        const bool confirmed = co_await limited(
            ctx.auth.isCurrentIdentity(member.id, organizationUuid, organizationTextId, systemAdmin), 5s, ctx.clock);
        if (!confirmed) {
            throw AppException(QStringLiteral("Der Benutzerwechsel konnte nicht sicher abgeschlossen werden."));
        }
        OptionalSetup setup;
        setup.userId = ctx.currentUserId().value_or(QString());
        setup.failureText = widgets::kitText("clubLoginOptionalSetupFailed");
        setup.email = ctx.auth.currentUserEmail().value_or(identifier);
        setup.identifier = identifier;
        setup.memberId = member.id;
        setup.memberNumber = member.memberNumber;
        // The prompts belong to the page, so they are asked for a notice host only while this
        // state is alive.
        setup.snackHost = alive ? _prompts.laterNoticeHost() : nullptr;
        setup.organizationUuid = organizationUuid;
        setup.password = password;
        setup.account = remembered;
        if (!alive) {
            co_return;
        }
        // Set before the hand-over and not undone. _isLoading also stays true after success, so
        // the form remains busy until the page is replaced.
        _loginCompleted = true;
        SignInTarget target;
        target.memberId = member.id;
        if (systemAdmin) {
            target.organizationId = kSystemAdminOrganizationKey;
            target.isSystemAdmin = true;
        } else {
            // The target carries organization.id here, whereas the saved account above keeps
            // organization.organizationId in its field of the same name.
            target.organizationId = organization.id;
            target.loginIdentifier = identifier;
            target.organization = organization;
        }
        QPointer<ClubLoginState> self(this);
        // Detached, so a slow keychain or tracking call does not delay entry. It starts before
        // signedIn(), because that call can replace the page and this state with it; the setup
        // gets copies and a QPointer only.
        fireAndForget(finishOptionalLoginSetup(ctx, setup, self), QStringLiteral("LOGIN"),
                      QStringLiteral("Optional setup"));
        _prompts.signedIn(target);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[LOGIN] sign-in failed: ") + errorText(failure));
    // Only failures that isRejectedCredential() recognises count toward the lockout; others just
    // show their message.
    if (alive && isRejectedCredential(failure)) {
        if (_lockout.recordFailure()) {
            startLockoutTick();
        }
    }
    if (alive) {
        // If this very failure triggered the lockout, its message replaces the ordinary one.
        // Otherwise the wording depends on whether a member number or an e-mail was typed.
        _prompts.showError(_lockout.isLockedOut()
                               ? _lockout.message()
                               : clubLoginErrorMessage(failure, isMemberNumberIdentifier(identifier)));
        if (!_loginCompleted) {
            _isLoading = false;
        }
        notify();
    }
}

// Marks one saved account as busy by its key; nullopt releases it.
void ClubLoginState::setBusyKey(std::optional<QString> key) {
    _busyKey = std::move(key);
    notify();
}

// Fills the shortcuts and then starts their check. A read failure just ends the loading state, and
// if the object has died, the members are left untouched.
QCoro::Task<void> ClubLoginState::loadSavedAccounts() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _isLoadingSavedAccounts = true;
    notify();
    try {
        const std::optional<std::vector<SavedAccount>> accounts = co_await takeSavedAccounts(alive);
        if (!accounts) {
            co_return;
        }
        // Not awaited, so the accounts appear at once and their statuses follow as results come
        // in.
        fireAndForget(checkSavedAccountsAuth(*accounts), QStringLiteral("LOGIN"), QStringLiteral("account check"));
    } catch (...) {
        // The shortcuts stay hidden while none could be read.
    }
    if (alive) {
        _isLoadingSavedAccounts = false;
        notify();
    }
}

// Returns nullopt only when the state died during the read; having no saved accounts gives an
// empty vector instead. Callers must keep the two apart. A read error passes through as an
// exception.
QCoro::Task<std::optional<std::vector<SavedAccount>>> ClubLoginState::takeSavedAccounts(LifetimeGuard::Token alive) {
    std::vector<SavedAccount> accounts = sortSavedAccounts(co_await _saved.getSavedAccounts());
    if (!alive) {
        co_return std::nullopt;
    }
    _savedAccounts = accounts;
    applyCachedValidationStatuses(accounts);
    fireAndForget(loadOrganizationLogos(accounts), QStringLiteral("LOGIN"), QStringLiteral("logos"));
    co_return accounts;
}

void ClubLoginState::applyCachedValidationStatuses(const std::vector<SavedAccount> &accounts) {
    const auto cached = validation()->cachedResultsFor(accounts);
    // Only keys with a cached result are overwritten; the other statuses stay as they were.
    for (const auto &[key, result] : cached) {
        _statuses[key] = result;
    }
    notify();
}

QCoro::Task<void> ClubLoginState::checkSavedAccountsAuth(std::vector<SavedAccount> accounts) {
    // The check runs once: the checked flag is not cleared when it ends, so later reloads skip it.
    // An empty list returns before the flag is set, so accounts that appear afterwards are still
    // checked.
    if (_isCheckingSavedAccounts || _savedAccountsChecked || accounts.empty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _isCheckingSavedAccounts = true;
    _savedAccountsChecked = true;
    for (const SavedAccount &account : accounts) {
        const QString key = SavedAccountValidationService::accountKey(account);
        const auto found = _statuses.find(key);
        // An account known as valid keeps that status while it is checked again, so its card does
        // not flicker; an unknown or failed one changes to checking.
        if (found == _statuses.end() || found->second.status != SavedAccountValidationStatus::valid) {
            _statuses[key] = SavedAccountValidationResult::checking();
        }
    }
    notify();
    QPointer<ClubLoginState> self(this);
    try {
        const std::shared_ptr<SavedAccountValidationService> checker = validation();
        // Named, not a temporary: a temporary with a destructor beside a co_await is destroyed twice.
        std::function<void(QString, SavedAccountValidationResult)> onResult =
            [self](QString key, SavedAccountValidationResult result) {
                // Results arrive one at a time, perhaps after the state is gone, so each call
                // tests the pointer before writing.
                if (self) {
                    self->_statuses[key] = result;
                    self->notify();
                }
            };
        auto checking = checker->validateAccounts(accounts, onResult);
        co_await checking;
    } catch (...) {
        appLog(QStringLiteral("[LOGIN] saved-account check failed: ") + currentError());
    }
    if (alive) {
        _isCheckingSavedAccounts = false;
        // If the checker threw, some entries may still read checking. They pass through here
        // before the view is told, so that no card waits for a result that will not come.
        settleUnfinishedChecks(_statuses);
        notify();
    }
}

QCoro::Task<void> ClubLoginState::loadOrganizationLogos(std::vector<SavedAccount> accounts) {
    if (accounts.empty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    // Works on a copy and publishes it in one step at the end, so the view does not see a
    // half-updated set and nothing is written if the state has died.
    std::map<QString, QString> logos = _logos;
    for (const SavedAccount &account : accounts) {
        const QString key = SavedAccountValidationService::accountKey(account);
        if (hasNoLogo(account)) {
            logos.erase(key);
            continue;
        }
        const QString memberId = account.memberId.value_or(QString());
        QString candidate;
        if (!memberId.isEmpty()) {
            candidate = preference::readString(ctx.preferences, QStringLiteral("org_logo_member_") + memberId)
                            .value_or(QString());
        }
        // The stored logo saves a request; the organization is looked up only when the preference
        // is missing or blank.
        if (candidate.trimmed().isEmpty()) {
            std::optional<Organization> organization;
            try {
                organization = co_await ctx.backend.getOrganizationLocalFirst(
                    account.organizationId, account.organizationUuid.value_or(QString()));
            } catch (...) {
            }
            // With no organization found, the earlier logo stays. This differs from an
            // organization found without a logo, whose entry is erased further down.
            if (!organization) {
                continue;
            }
            const QString logo = organization->logoUrl.value_or(QString()).trimmed();
            if (!logo.isEmpty()) {
                candidate = logo;
                // Kept for the next load, which then skips the lookup. Without a member id there
                // is no key to store it under.
                if (!memberId.isEmpty()) {
                    ctx.preferences.setString(QStringLiteral("org_logo_member_") + memberId, logo);
                }
            }
        }
        if (!candidate.trimmed().isEmpty()) {
            std::optional<QString> resolved;
            try {
                resolved = co_await ctx.backend.resolveImageRenderUrl(candidate.trimmed());
            } catch (...) {
            }
            // When no render URL comes back, whether by an exception or an empty result, the
            // trimmed original address is used instead.
            logos[key] = resolved.value_or(candidate.trimmed());
        } else {
            logos.erase(key);
        }
    }
    if (alive) {
        _logos = logos;
        notify();
    }
}

// Reads the accounts afresh, so that the picker does not open on an outdated list. It stays closed
// if the read fails or nothing is saved.
QCoro::Task<void> ClubLoginState::openSavedAccounts() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        if (!co_await takeSavedAccounts(alive)) {
            co_return;
        }
    } catch (...) {
        co_return;
    }
    if (!alive || _savedAccounts.empty()) {
        co_return;
    }
    _prompts.showSavedAccounts();
}

SavedAccountSelectionScreen::Actions ClubLoginState::savedAccountActions() {
    // The picker holds these callbacks and may outlive the state; with a null pointer they finish
    // without doing anything.
    QPointer<ClubLoginState> self(this);
    SavedAccountSelectionScreen::Actions actions;
    actions.onAccountSelected = [self](SavedAccount account) -> QCoro::Task<void> {
        if (self) {
            co_await self->loginWithSavedAccount(account);
        }
    };
    actions.onDeleteAccount = [self](SavedAccount account) -> QCoro::Task<void> {
        if (self) {
            co_await self->deleteSavedAccount(account);
        }
    };
    return actions;
}

// Validates the account, reads its password and then goes through signIn(), so the lockout and
// double-click guards apply here too. Each path that finds the state alive must release the busy
// key.
QCoro::Task<void> ClubLoginState::loginWithSavedAccount(SavedAccount account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString key = SavedAccountValidationService::accountKey(account);
    setBusyKey(key);
    const std::shared_ptr<SavedAccountValidationService> checker = validation();
    SavedAccountValidationResult result;
    std::optional<QString> password;
    try {
        result = co_await checker->validateAccount(account);
        // The stored password is fetched only for an account that was just found valid.
        if (alive && result.status == SavedAccountValidationStatus::valid) {
            password = co_await _saved.getPasswordForAccount(account);
        }
    } catch (...) {
        // The stored password could not be read: the card is free again and the form asks for it.
        appLog(QStringLiteral("[LOGIN] saved-account sign-in failed: ") + currentError());
        if (alive) {
            _statuses[key] = SavedAccountValidationResult{SavedAccountValidationStatus::needsRelogin};
            // This also clears the busy key, so no separate setBusyKey() is needed on this path.
            returnToManualLogin(account, SavedAccountValidationStatus::needsRelogin);
        }
        co_return;
    }
    if (!alive) {
        co_return;
    }
    _statuses[key] = result;
    setBusyKey(std::nullopt);
    switch (result.status) {
    case SavedAccountValidationStatus::needsRelogin:
    case SavedAccountValidationStatus::deletedOrUnavailable:
        returnToManualLogin(account, result.status);
        co_return;
    case SavedAccountValidationStatus::valid:
        break;
    // Other statuses say nothing final about the account, so the picker stays open and the user
    // can try again.
    default:
        _prompts.showError(widgets::kitText("savedAccountCheckImpossible"));
        co_return;
    }
    // A valid account without a stored password cannot sign in by itself, so it is treated like an
    // expired one.
    if (!password || password->isEmpty()) {
        returnToManualLogin(account, SavedAccountValidationStatus::needsRelogin);
        co_return;
    }
    const bool systemAdmin = account.isSystemAdmin ||
                             account.memberNumber.value_or(QString()).trimmed() == kSystemAdminMemberNumber ||
                             account.identifier.trimmed() == kSystemAdminMemberNumber;
    // The admin signs in with the configured e-mail whatever identifier was saved; others use the
    // saved one.
    const QString identifier = systemAdmin ? _ctx.auth.systemAdminEmail() : account.identifier;
    // The picker closes before the form is filled, so that errors from signIn() appear on the page
    // with the fields they concern.
    _prompts.closeSavedAccounts();
    _prompts.fillCredentials(identifier, *password);
    co_await signIn(identifier, *password);
}

void ClubLoginState::returnToManualLogin(const SavedAccount &account, SavedAccountValidationStatus status) {
    _prompts.closeSavedAccounts();
    // The identifier is filled in and the password field emptied, so the user has only the
    // password to type.
    _prompts.fillCredentials(validation()->prefillIdentifierFor(account), QString());
    // Switched on so that the next successful sign-in stores the new password; notify() turns it
    // off again where nothing can be saved.
    _saveDetails = true;
    _busyKey.reset();
    notify();
    _prompts.showError(status == SavedAccountValidationStatus::deletedOrUnavailable
                           ? widgets::kitText("savedAccountUnavailable")
                           : widgets::kitText("savedAccountPleaseSignInAgain"));
}

// Asks first, then deletes from the store, and only then from memory. If the store refuses, the
// card stays, matching what is still saved.
QCoro::Task<void> ClubLoginState::deleteSavedAccount(SavedAccount account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const bool confirmed = co_await _prompts.confirmDeleteSavedAccount(account);
    if (!confirmed || !alive) {
        co_return;
    }
    try {
        co_await _saved.deleteAccount(account.identifier, account.organizationId);
    } catch (...) {
        co_return;
    }
    // The deletion stands even if the page has closed meanwhile; only the update of the view is
    // skipped.
    if (!alive) {
        co_return;
    }
    const QString key = SavedAccountValidationService::accountKey(account);
    std::erase_if(_savedAccounts,
                  [&key](const SavedAccount &a) { return SavedAccountValidationService::accountKey(a) == key; });
    // Logo and status go with the account, since an account saved later under the same key would
    // otherwise inherit them.
    _logos.erase(key);
    _statuses.erase(key);
    notify();
    _prompts.showSuccess(widgets::kitText("savedAccountDeleted"));
}

} // namespace quorvel
