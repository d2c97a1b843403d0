/*
 * Decides at start whether to open the sign-in screen or resume the cached member, and hands over
 * to a screen at most once per successful decision. startAttempt puts a time limit around
 * continueToApp, which opens the preferences, checks the cached ids against the held session and
 * calls the hand-over. Session restore, member check and organisation refresh are started on the
 * way but not awaited. _handedOver keeps a late or second decision from replacing the screen
 * again. Because the state can be destroyed during a wait, coroutines that touch members
 * afterwards first look at a shared copy of _alive.
 */
#include "services/accounts/start_decision.h"

#include "services/accounts/signed_in_member.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

using namespace std::chrono_literals;

namespace quorvel {

namespace {
// Call this only inside a catch block; elsewhere there is no current exception to describe.
QString currentError() {
    return errorText(std::current_exception());
}
// Does not trim, so a text of spaces counts as present here.
bool notEmpty(const std::optional<QString> &value) {
    return value && !value->isEmpty();
}
// Owns the task it is given and catches everything, because its caller drops the returned task and
// would not see an exception.
QCoro::Task<void> logSyncFailure(QCoro::Task<void> work) {
    try {
        co_await work;
    } catch (...) {
        appLog(QStringLiteral("[InitialWrapper] OneSignal post-sync failed: ") + currentError());
    }
}

// A start-up preference that fails to read counts as missing; one stored with another type is
// removed, so that the next start does not trip over it again.
template <typename Read>
auto readStartPreference(PreferencesStore &prefs, const QString &key, Read read) -> decltype(read()) {
    // Read must return an optional, since none is the answer to both kinds of failure. Only a
    // wrong type costs the stored value; after other errors it stays for the next start.
    try {
        return read();
    } catch (const PreferenceTypeError &) {
        prefs.remove(key);
    } catch (...) {
    }
    return std::nullopt;
}
} // namespace

QCoro::Task<PreferencesStore *> loadStartupDependency(QCoro::Task<PreferencesStore *> opening, Clock &clock) {
    try {
        QCoro::Task<PreferencesStore *> limited =
            withTimeLimit(std::move(opening), 3000ms, clock, QStringLiteral("InitialWrapper"));
        PreferencesStore *prefs = co_await limited;
        co_return prefs;
    } catch (...) {
        appLog(QStringLiteral("[InitialWrapper] Preferences unavailable: ") + currentError());
    }
    // A null store is how continueToApp learns that it has to open the sign-in screen without any
    // cached data.
    co_return nullptr;
}

QCoro::Task<StartupMemberValidationResult> validateStartupMember(QCoro::Task<Json> lookup, Clock &clock) {
    QCoro::Task<Json> limited = withTimeLimit(std::move(lookup), 5000ms, clock, QStringLiteral("InitialWrapper"));
    const Json found = co_await limited;
    // Null and [] both mean that no such member exists, while [{"id": "m7"}] means the member
    // does. A time-out or failed lookup leaves by exception instead, so it is not mistaken for a
    // deletion.
    const bool none = found.is_null() || (found.is_array() && found.empty());
    co_return none ? StartupMemberValidationResult::deleted : StartupMemberValidationResult::exists;
}

// Keys that make up the cached identity. The organisation and member ids repeat the texts of the
// SignedInMember keys and must change together with them; a key left out here survives the
// clean-up.
const QStringList &StartDecisionState::staleLoginKeys() {
    static const QStringList keys = {
        QStringLiteral("organization_id"), QStringLiteral("organization_uuid"), QStringLiteral("organization_name"),
        QStringLiteral("member_id"),       QStringLiteral("member_number"),     QStringLiteral("login_identifier"),
        QStringLiteral("auth_user_id"),    QStringLiteral("account_type"),      QStringLiteral("cached_organization"),
        QStringLiteral("is_system_admin"),
    };
    return keys;
}

// The clock is taken from _services because the parameter has already been moved from, which
// relies on _services being declared before _clock. The services must not be null, and handOver
// must outlive the state.
StartDecisionState::StartDecisionState(std::shared_ptr<Services> services, HandOver &handOver, QObject *parent)
    : QObject(parent), _services(std::move(services)), _handOver(handOver), _clock(_services->clock()) {}

// Running coroutines hold the same flag through their own shared pointer and can still read it
// when this object is gone.
StartDecisionState::~StartDecisionState() {
    *_alive = false;
}

std::optional<QString> StartDecisionState::readString(PreferencesStore &prefs, const QString &key) {
    return readStartPreference(prefs, key, [&prefs, &key] { return prefs.getString(key); });
}

std::optional<bool> StartDecisionState::readBool(PreferencesStore &prefs, const QString &key) {
    return readStartPreference(prefs, key, [&prefs, &key] { return prefs.getBool(key); });
}

// The way out that does not depend on the hand-over: it only sets flags and signals, so the
// current screen can show the start screen itself.
void StartDecisionState::recoverToStart() {
    if (!mounted() || _handedOver) {
        return;
    }
    _handedOver = true;
    _showStartScreen = true;
    emit changed();
}

// Lets only the first hand-over through and returns false for later ones.
bool StartDecisionState::replaceWith(const std::function<void()> &handOver) {
    if (!mounted() || _handedOver) {
        return false;
    }
    // Set before the callback runs, so that a nested or late call finds the decision already
    // taken.
    _handedOver = true;
    if (handOver) {
        handOver();
    }
    emit changed();
    return true;
}

void StartDecisionState::replaceWithStartupUnified() {
    replaceWith([this] { _handOver.replaceWithStartupUnified(); });
}

QCoro::Task<void> StartDecisionState::startAttempt() {
    // The running flag turns away a second attempt while the first one is still waiting.
    if (!mounted() || _handedOver || _attemptRunning) {
        co_return;
    }
    const std::shared_ptr<bool> alive = _alive;
    _attemptRunning = true;
    try {
        QCoro::Task<void> decision = continueToApp();
        QCoro::Task<void> limited =
            withTimeLimit(std::move(decision), attemptLimit, _clock, QStringLiteral("InitialWrapper"));
        co_await limited;
    } catch (...) {
        // The state may have been destroyed during the wait, so the flag on this frame is tested
        // before any member is touched.
        if (!*alive) {
            co_return;
        }
        appLog(QStringLiteral("[InitialWrapper] Start attempt failed: ") + currentError());
        // Marks the decision as handed over too, so if continueToApp still finishes after the
        // time-out, its replaceWith does nothing.
        recoverToStart();
    }
    // Only an attempt that ended without a hand-over clears the flag and permits another one.
    if (*alive && mounted() && !_handedOver) {
        _attemptRunning = false;
    }
}

// Restores the session first, because the member check is only worth making with one. A restore
// that answers false skips the check, and a time-out skips it by throwing.
QCoro::Task<void> StartDecisionState::restoreAndValidate(PreferencesStore &prefs, QString memberId) {
    const std::shared_ptr<bool> alive = _alive;
    QCoro::Task<bool> restore = _services->ensureStartupSessionRestored();
    QCoro::Task<bool> limited =
        withTimeLimit(std::move(restore), sessionRestoreLimit, _clock, QStringLiteral("InitialWrapper"));
    const bool restored = co_await limited;
    // _alive is tested before the member function is called, as that call reads _services from
    // this object.
    if (restored && *alive) {
        co_await validateCachedMemberInBackground(prefs, memberId);
    }
}

namespace {
// Runs on after the screen was replaced, so it keeps copies of what it needs.
QCoro::Task<void> removeStaleLogin(PreferencesStore *prefs, std::shared_ptr<StartDecisionState::Services> services) {
    // The preferences go before the sign-out, so a slow or failing server cannot keep the stored
    // identity. A key that cannot be removed ends the task before the sign-out, with the earlier
    // keys already gone.
    for (const QString &key : StartDecisionState::staleLoginKeys()) {
        if (!prefs->remove(key)) {
            throw AppException(QStringLiteral("preference %1 could not be removed").arg(key));
        }
    }
    try {
        QCoro::Task<void> signOut = services->logout();
        co_await signOut;
    } catch (...) {
        // The stored sign-in is gone already; a failed server sign-out changes nothing here.
    }
}
} // namespace

QCoro::Task<void> StartDecisionState::validateCachedMemberInBackground(PreferencesStore &prefs, QString memberId) {
    // Shared with this frame, so a late answer still finds the services after the state is gone.
    const std::shared_ptr<Services> services = _services;
    // The clock belongs to the services, so the shared pointer above keeps this reference valid as
    // well.
    Clock &clock = _clock;
    try {
        QCoro::Task<Json> lookup = services->lookupMember(memberId);
        QCoro::Task<StartupMemberValidationResult> check = validateStartupMember(std::move(lookup), clock);
        // From this wait on only locals and parameters are used, since the state may no longer
        // exist.
        const StartupMemberValidationResult result = co_await check;
        if (result == StartupMemberValidationResult::deleted) {
            co_await removeStaleLogin(&prefs, services);
        }
    } catch (...) {
        // No answer or an error keeps the device signed in.
    }
}

QCoro::Task<void> StartDecisionState::clearStaleLoginCache(PreferencesStore &prefs) {
    co_await removeStaleLogin(&prefs, _services);
}

// Works for the next start: the current one has already taken its organisation from the older
// cached copy. That copy is overwritten only after a successful fetch, so being offline does not
// lose it. No member is touched after the wait.
QCoro::Task<void> StartDecisionState::refreshOrganizationCache(PreferencesStore *prefs, QString organizationKey) {
    try {
        QCoro::Task<Organization> fetch = _services->getOrganization(organizationKey);
        const Organization organization = co_await fetch;
        prefs->setString(QStringLiteral("cached_organization"), QString::fromStdString(organization.toJson().dump()));
    } catch (...) {
        appLog(QStringLiteral("[InitialWrapper] Error updating cache: ") + currentError());
    }
}

QCoro::Task<void> StartDecisionState::continueToApp() {
    if (_handedOver || !mounted()) {
        co_return;
    }
    const std::shared_ptr<bool> alive = _alive;
    try {
        QCoro::Task<PreferencesStore *> open = _services->openPreferences();
        QCoro::Task<PreferencesStore *> opening = loadStartupDependency(std::move(open), _clock);
        // This is the only wait in the function. What follows runs in one go up to the hand-over,
        // so one check of the flag is enough here.
        PreferencesStore *prefs = co_await opening;
        if (!*alive) {
            co_return;
        }
        if (!prefs) {
            replaceWithStartupUnified();
            co_return;
        }
        // Needs the member and at least one organisation key: member "m7" with id "42" and no uuid
        // passes, member "m7" with neither does not.
        const auto cachedSignIn = [](const std::optional<QString> &member, const std::optional<QString> &orgId,
                                     const std::optional<QString> &orgUuid) {
            return notEmpty(member) && (notEmpty(orgId) || notEmpty(orgUuid));
        };
        const bool restorable = _services->hasRestorableSession();
        {
            const auto orgId = readString(*prefs, SignedInMember::organizationIdKey());
            const auto memberId = readString(*prefs, SignedInMember::memberIdKey());
            const auto orgUuid = readString(*prefs, SignedInMember::organizationUuidKey());
            if (cachedSignIn(memberId, orgId, orgUuid) && !restorable) {
                // A home without a session would fail every save: the stored identity goes, the
                // saved accounts stay for the next sign-in.
                appLog(QStringLiteral("[InitialWrapper] Cached login without a stored session – signing in again"));
                // A QCoro task starts running when it is called, and the removal loop has no wait
                // in it. The keys are therefore gone before the sign-in screen opens, and only the
                // server sign-out may still be running.
                fireAndForget(clearStaleLoginCache(*prefs), QStringLiteral("InitialWrapper"),
                              QStringLiteral("stale login"));
                replaceWithStartupUnified();
                co_return;
            }
            if (cachedSignIn(memberId, orgId, orgUuid)) {
                // Not awaited, so a slow network does not hold up the first screen; a member found
                // deleted is removed from the preferences later.
                fireAndForget(restoreAndValidate(*prefs, *memberId), QStringLiteral("InitialWrapper"),
                              QStringLiteral("session restore"));
            } else {
                appLog(QStringLiteral("[InitialWrapper] No cached login data – skipping session restore"));
            }
        }
        const auto orgId = readString(*prefs, SignedInMember::organizationIdKey());
        const auto orgUuid = readString(*prefs, SignedInMember::organizationUuidKey());
        const auto memberId = readString(*prefs, SignedInMember::memberIdKey());
        const auto loginIdentifier = readString(*prefs, QStringLiteral("login_identifier"));
        const bool isSystemAdmin = readBool(*prefs, QStringLiteral("is_system_admin")).value_or(false);

        if (!cachedSignIn(memberId, orgId, orgUuid)) {
            appLog(QStringLiteral(">>> [InitialWrapper] No auto-login: showing StartupUnifiedScreen"));
            replaceWithStartupUnified();
            co_return;
        }
        StartupWithOrgArgs args;
        // The uuid wins over the organisation id. With no uuid stored and id "42" the key is "42"
        // until the cached organisation supplies a better one below.
        args.organizationKey = orgUuid ? *orgUuid : orgId.value_or(QString());
        args.loginIdentifier = loginIdentifier.value_or(QString());
        args.memberId = *memberId;
        args.isSystemAdmin = isSystemAdmin;
        // System administrators get no organisation here, neither cached nor refreshed. A missing
        // orgId compares as different from "system-admin" and so takes the ordinary path.
        if (!isSystemAdmin && orgId != QStringLiteral("system-admin")) {
            const auto cached = readString(*prefs, QStringLiteral("cached_organization"));
            if (cached) {
                try {
                    const Organization organization = Organization::fromJson(Json::parse(cached->toStdString()));
                    if (!notEmpty(orgUuid)) {
                        // Without a stored uuid the cached copy supplies it: key "42" becomes the
                        // cached id, say "u-1". It is stored as well, so the next start has it
                        // directly, and the refresh below already asks with it.
                        args.organizationKey = organization.id;
                        prefs->setString(QStringLiteral("organization_uuid"), organization.id);
                    }
                    appLog(QStringLiteral("[InitialWrapper] Loaded org from cache: ") + organization.name);
                    // Assigned last, so a cached text that cannot be parsed leaves the
                    // organisation empty and the start goes on without it.
                    args.organization = organization;
                } catch (...) {
                    appLog(QStringLiteral("[InitialWrapper] Error loading from cache: ") + currentError());
                }
            }
            fireAndForget(refreshOrganizationCache(prefs, args.organizationKey), QStringLiteral("InitialWrapper"),
                          QStringLiteral("organization refresh"));
        }
        appLog(QStringLiteral(">>> [InitialWrapper] Auto-login detected: calling setUserIdentity"));
        try {
            // The number stored for this member, under "member_number_m7" for member "m7", goes
            // before the general one. Both are read each time, because the argument of value_or is
            // evaluated first.
            const auto memberNumber =
                readString(*prefs, QStringLiteral("member_number_") + *memberId)
                    .value_or(readString(*prefs, QStringLiteral("member_number")).value_or(QString()));
            appLog(QStringLiteral(
                       ">>> [InitialWrapper] setUserIdentity: memberId=%1, email=%2, memberNumber=%3, orgUuid=%4")
                       .arg(*memberId, args.loginIdentifier, memberNumber, args.organizationKey));
            QCoro::Task<void> sync = _services->notificationsSyncFromSession();
            // Deliberately not awaited, so the hand-over does not wait for notifications. Failures
            // of the running sync end in logSyncFailure; the catch below covers what is thrown
            // before that.
            logSyncFailure(std::move(sync));
        } catch (...) {
            appLog(QStringLiteral(">>> [InitialWrapper] Error calling setUserIdentity: ") + currentError());
        }
        // Captures args by value, so the callback has its own copy to pass on.
        replaceWith([this, args] { _handOver.replaceWithStartupWithOrg(args); });
    } catch (...) {
        if (!*alive) {
            co_return;
        }
        appLog(QStringLiteral("[InitialWrapper] Error: ") + currentError());
        if (mounted()) {
            try {
                replaceWithStartupUnified();
            } catch (...) {
                // replaceWith had set the flag before its callback threw, and recoverToStart
                // returns at once while it is set.
                _handedOver = false;
                recoverToStart();
            }
        }
    }
}

} // namespace quorvel
