/*
 * Signs members in by email or by member number, restores and refreshes the backend session, and
 * ends it on logout. Both logins follow one path: forget the previous identity, get a session,
 * find exactly one member row for its auth user, check that the account is active, store the
 * identity and only then announce the change. An identity lives in two places, the backend's
 * session and the stored preferences, and the checks here compare the two. Start-up restore and
 * token refresh are shared tasks, so concurrent callers wait for one run. Each reset of the
 * session fields raises a generation number, which keeps a late refresh from writing into the next
 * session's state.
 */
#include "services/accounts/auth_service.h"

#include "generated_l10n/app_localizations.h"
#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <supabase/errors.h>

using namespace std::chrono_literals;

namespace quorvel {

namespace {
// An absent value and a blank one both become an empty string, so callers can compare without
// first testing for a value.
QString trimmedOr(const std::optional<QString> &value) {
    return value ? value->trimmed() : QString();
}
bool hasText(const std::optional<QString> &value) {
    return !trimmedOr(value).isEmpty();
}
// Has to be called inside a catch handler; elsewhere there is no current exception to describe.
QString currentErrorText() {
    return errorText(std::current_exception());
}
[[noreturn]] void fail(AccountError::Code code, const QString &message) {
    throw AccountError(code, message);
}
// No session and a blank user id give the same empty result, which callers read as "not signed
// in".
QString sessionUserId(const std::optional<supabase::Session> &session) {
    return session ? session->userId().trimmed() : QString();
}
// The auth user of a fresh sign-in; a session without a token or user is a failed sign-in.
QString signedInUserId(const supabase::Session &session) {
    if (session.accessToken.isEmpty()) {
        fail(AccountError::Code::loginFailed, QStringLiteral("Login fehlgeschlagen"));
    }
    const QString userId = session.userId();
    if (!session.user.is_object() || userId.isEmpty()) {
        fail(AccountError::Code::loginFailed, QStringLiteral("Login fehlgeschlagen: Auth-User fehlt"));
    }
    return userId;
}

} // namespace

// Gives the text that follows a prefix such as "Login error: ". A backend client error adds only
// its message, while an AppException with the message "x" adds "Exception: x". The pointer must
// hold an exception, because rethrowing a null one is undefined.
QString accountErrorTextForm(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::SupabaseException &e) {
        return e.message();
    } catch (const AppException &e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (...) {
        return errorText(error);
    }
}

// The auth user, the member and the admin flag must all agree, and at least one organization id
// must be shared. A blank current user or expected member fails at once, so two missing values
// never pass as equal.
bool activeIdentityMatches(const QString &currentUserId, const QString &expectedMemberId,
                           const QSet<QString> &expectedOrganizationIds, bool expectedIsSystemAdmin,
                           const std::optional<QString> &storedAuthUserId, const std::optional<QString> &storedMemberId,
                           const QSet<QString> &storedOrganizationIds, bool storedIsSystemAdmin) {
    const QString user = currentUserId.trimmed();
    if (user.isEmpty() || !storedAuthUserId || user != storedAuthUserId->trimmed()) {
        return false;
    }
    const QString member = expectedMemberId.trimmed();
    if (member.isEmpty() || member != trimmedOr(storedMemberId)) {
        return false;
    }
    if (expectedIsSystemAdmin != storedIsSystemAdmin) {
        return false;
    }
    // Blank ids have to go before the comparison, since isCurrentIdentity passes an empty string
    // for each stored id that is missing. Expected {"u1", "c1"} against stored {"", "c1"} matches
    // through "c1"; two sets that share only "" do not match.
    const auto cleaned = [](const QSet<QString> &ids) {
        QSet<QString> result;
        for (const QString &id : ids) {
            if (!id.trimmed().isEmpty()) {
                result.insert(id.trimmed());
            }
        }
        return result;
    };
    const QSet<QString> expected = cleaned(expectedOrganizationIds);
    return !expected.isEmpty() && expected.intersects(cleaned(storedOrganizationIds));
}

// The members after _deps are built from _deps and not from the moved-from parameter, so _deps
// must be declared ahead of them in the class. The backend, preferences and session pointers must
// be set; without a clock the system clock is used.
AuthService::AuthService(Dependencies deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps)), _backend(*_deps.backend), _prefs(*_deps.preferences),
      _session(*_deps.session), _clock(_deps.clock ? *_deps.clock : Clock::system()) {}

AuthService::~AuthService() = default;

SavedAccountsService AuthService::savedAccounts() const {
    return SavedAccountsService(_prefs, _session, *_deps.secureStore, *_deps.neighbours, _deps.systemAdminEmail,
                                _clock);
}

// Without a session this is a JSON null, so test is_object() before reading a field.
Json AuthService::currentUser() const {
    const auto session = _backend.currentSession();
    return session ? session->user : Json(nullptr);
}

std::optional<QString> AuthService::currentUserEmail() const {
    const Json user = currentUser();
    if (!user.is_object()) {
        return std::nullopt;
    }
    return json::lenientString(user, "email");
}

// A value stored under this key with another type reads as absent instead of throwing.
std::optional<QString> AuthService::readText(const QString &key) const {
    try {
        return _prefs.getString(key);
    } catch (const PreferenceTypeError &) {
        return std::nullopt;
    }
}

// A refused write becomes an exception, so a login that cannot store its identity ends on its
// failure path instead of reporting success.
void AuthService::writeText(const QString &key, const QString &value) {
    if (!_prefs.setString(key, value)) {
        throw AppException(QStringLiteral("Preference %1 could not be written").arg(key));
    }
}

void AuthService::rememberIds(const AccountSession::Ids &ids) {
    if (!_session.remember(ids)) {
        throw AppException(QStringLiteral("The signed-in member could not be written"));
    }
}

// The values are written one after another and the first refused write throws. Both logins call
// this inside their try block, so a half-written identity is cleared again. The auth_user_id
// stored here is what later ties a restored session to this member.
void AuthService::rememberSignedIn(const Member &member, const QString &userId, const QString &loginIdentifier) {
    // The organization id of the member row is stored both as the id and as the UUID.
    rememberIds(
        {.memberId = member.id, .organizationId = member.organizationId, .organizationUuid = member.organizationId});
    writeText(QStringLiteral("member_number"), member.memberNumber);
    writeText(QStringLiteral("auth_user_id"), userId);
    writeText(QStringLiteral("login_identifier"), loginIdentifier);
    writeText(QStringLiteral("account_type"), member.accountType);
    // The name the greeting and the signed-in pages show, kept per member.
    writeText(QStringLiteral("member_name_") + member.id, member.fullName());
}

// The caller does not wait for the entry, so a slow audit log does not hold up a sign-in. Without
// an audit service nothing happens.
void AuthService::logAudit(QString action, QString entityId, std::optional<QString> organizationId,
                           std::optional<QString> memberId, Json context) {
    if (!_deps.audit) {
        return;
    }
    fireAndForget(_deps.audit->logAction(action, QStringLiteral("auth"), entityId, QStringLiteral("member"),
                                         organizationId, memberId, context),
                  QStringLiteral("AuditLogService"), QStringLiteral("logAction"));
}

// --- sign-in ---------------------------------------------------------------------------------

void AuthService::resetSessionFields() {
    _startupSessionBootstrap.reset();
    _sessionRefreshInFlight.reset();
    // A refresh still running carries the older number and then leaves the shared fields alone. If
    // it started as 4 and this makes the number 5, its late failure does not block refreshes of
    // the next session.
    ++_refreshGeneration;
    _lastSessionRefreshFailureAt.reset();
}

// The reset comes first because it would otherwise drop the restore set on the next line.
void AuthService::onSignedIn() {
    resetSessionFields();
    // Puts a restore in place that has already ended with true, so ensureStartupSessionRestored
    // neither polls for a session nor overwrites the fresh identity from a saved account. The
    // lambda must stay free of captures: its closure is destroyed after this statement, while a
    // coroutine would still refer to it.
    _startupSessionBootstrap.emplace([]() -> QCoro::Task<bool> { co_return true; }(), QStringLiteral("AuthService"));
    emit changed();
}

// One attempt, ended by a TimeoutException at the limit. Coroutines here take their arguments by
// value, since a reference could dangle while the coroutine is suspended.
QCoro::Task<supabase::Session> AuthService::passwordTry(QString email, QString password) {
    auto signingIn = _backend.signInWithPassword(email, password);
    auto limited = withTimeLimit(std::move(signingIn), passwordTryLimit, _clock, QStringLiteral("AuthService"));
    supabase::Session session = co_await limited;
    co_return session;
}

// Makes at most two attempts, so the longest wait is two time limits plus the pause. The address
// is trimmed and lower-cased first, the password goes out as typed, and an error of the second
// attempt reaches the caller unchanged.
QCoro::Task<supabase::Session> AuthService::signInWithPasswordRetry(QString identifier, QString password) {
    const QString email = identifier.trimmed().toLower();
    try {
        auto first = passwordTry(email, password);
        supabase::Session session = co_await first;
        co_return session;
    } catch (const supabase::BackendException &e) {
        // Refused credentials, an unconfirmed address and the like fail at once; 502 to 504 come
        // from the gateway in front of an unreachable auth server, a failed transport like any other.
        const int status = e.httpStatus();
        // A 401 is rethrown here without a second attempt; a 503 leaves the handler normally and
        // goes on to the pause below.
        if (status != 502 && status != 503 && status != 504) {
            throw;
        }
    } catch (...) {
        // a failed transport or the time limit: one more try
    }
    // The second attempt stands after the handlers because co_await is not allowed inside one.
    co_await sleepFor(_clock, passwordRetryPause);
    auto second = passwordTry(email, password);
    supabase::Session session = co_await second;
    co_return session;
}

// Each expectation that has text becomes a further equality filter, so a row that belongs to the
// auth user but differs in one of them counts as not found. Blank or absent expectations do not
// narrow the search.
QCoro::Task<Member> AuthService::fetchMemberByAuthUserId(QString authUserId, LoginExpectations expected,
                                                         std::optional<QString> expectedMemberNumber) {
    RowFilters filters{{QStringLiteral("auth_user_id"), RowFilter::Op::eq, authUserId}};
    const auto add = [&filters](const char *column, const std::optional<QString> &value) {
        if (hasText(value)) {
            filters.push_back({QString::fromLatin1(column), RowFilter::Op::eq, trimmedOr(value)});
        }
    };
    add("id", expected.memberId);
    // The system admin key is kept out of the filters, so the row is accepted whatever
    // organization it carries.
    if (trimmedOr(expected.organizationId) != kSystemAdminOrganizationKey) {
        add("organization_id", expected.organizationId);
    }
    add("member_number", expectedMemberNumber);
    add("account_type", expected.accountType);
    Json rows = Json::array();
    try {
        // Two rows are enough to tell a unique match from an ambiguous one.
        auto query = _backend.select(QStringLiteral("members"), memberColumns, filters, 2);
        auto limited = withTimeLimit(std::move(query), memberLookupLimit, _clock, QStringLiteral("AuthService"));
        rows = co_await limited;
    } catch (const TimeoutException &) {
        rows = Json::array(); // an unanswered lookup counts as no member
    }
    if (rows.empty()) {
        fail(AccountError::Code::memberNotFound, activeText("serviceMemberNotFoundFor").arg(authUserId));
    }
    if (rows.size() > 1) {
        fail(AccountError::Code::multipleMembers, activeText("serviceMultipleMembers"));
    }
    co_return Member::fromJson(rows.at(0));
}

// Loads the permissions as a best effort, then lets the active check decide. Returning normally
// means the login may go on; a deactivated account loses its session first and then causes
// accountDeactivated to be thrown.
QCoro::Task<void> AuthService::ensureAccountIsActive(Member member) {
    AccountNeighbours &neighbours = *_deps.neighbours;
    try {
        auto loading =
            neighbours.initializePermissionsForMember(member.id, member.organizationId, member.memberNumber, true);
        auto limited = withTimeLimit(std::move(loading), permissionLoadLimit, _clock, QStringLiteral("AuthService"));
        co_await limited;
    } catch (...) {
        // the active check below decides; a slow or failed load does not
    }
    bool active = true;
    try {
        // Only a time-out is let through as active. Any other error of this check leaves the
        // function and fails the login.
        auto checking = neighbours.isAccountActive(member.id);
        auto limited = withTimeLimit(std::move(checking), activeCheckLimit, _clock, QStringLiteral("AuthService"));
        active = co_await limited;
    } catch (const TimeoutException &) {
        active = true; // the backend's own rules refuse a deactivated account's requests
    }
    if (!active) {
        auto clearing = clearLocalAuthSession();
        co_await clearing;
        fail(AccountError::Code::accountDeactivated, QStringLiteral("ACCOUNT_DEACTIVATED"));
    }
}

// A failed sign-out is logged and not thrown, so callers still get to clear the stored identity.
QCoro::Task<void> AuthService::clearLocalAuthSession() {
    // Returning here also avoids marking an intentional sign-out when there is no session to end.
    if (!_backend.currentSession()) {
        co_return;
    }
    auto signingOut = signOutOnThisDevice();
    if (const std::exception_ptr failure = (co_await signingOut).failure) {
        appLog(QStringLiteral("[AuthService] local sign-out failed: ") + errorText(failure));
    }
}

// Hands a failure back as a value, so each caller can finish its clean-up before it decides
// whether to log or throw it.
QCoro::Task<AuthService::LocalSignOut> AuthService::signOutOnThisDevice() {
    // The mark must be set before the call, so that a sign-out reported while the call is still
    // running already finds it.
    markIntentionalSignOut();
    try {
        auto signingOut = _backend.signOut(supabase::SignOutScope::Local);
        co_await signingOut;
    } catch (...) {
        co_return LocalSignOut{std::current_exception()};
    }
    co_return LocalSignOut{};
}

// The fields are reset before the sign-out, which makes a refresh of the old session outdated
// before that session ends.
QCoro::Task<void> AuthService::prepareForFreshLogin() {
    resetSessionFields();
    auto forgetting = endLocalSessionAndIdentity();
    co_await forgetting;
}

// Ends the session first and then the stored identity, whichever member it belongs to. A session
// that cannot be ended does not stop the second step, but a preference that cannot be removed
// throws.
QCoro::Task<void> AuthService::endLocalSessionAndIdentity() {
    auto clearingSession = clearLocalAuthSession();
    co_await clearingSession;
    auto clearingIdentity = clearPersistedActiveIdentity();
    co_await clearingIdentity;
}

// Nothing is stored until the active check has passed, and onSignedIn comes last, so listeners to
// changed() find the complete identity. The previous member is signed out before the password is
// tried, so a failed login leaves nobody signed in.
QCoro::Task<Member> AuthService::loginWithEmail(QString identifier, QString password, LoginExpectations expected) {
    // Carries the error out of the handler, because the clean-up after it needs co_await, which a
    // catch block does not allow.
    std::exception_ptr failure;
    try {
        auto preparing = prepareForFreshLogin();
        co_await preparing;
        auto signingIn = signInWithPasswordRetry(identifier, password);
        const supabase::Session session = co_await signingIn;
        const QString userId = signedInUserId(session);
        auto lookup = fetchMemberByAuthUserId(userId, expected, std::nullopt);
        const Member member = co_await lookup;
        auto checking = ensureAccountIsActive(member);
        co_await checking;
        rememberSignedIn(member, userId, identifier);
        logAudit(QStringLiteral("login_email"), member.id, member.organizationId, member.id,
                 Json{{"login_identifier", identifier}});
        onSignedIn();
        co_return member;
    } catch (...) {
        failure = std::current_exception();
    }
    auto forgetting = endLocalSessionAndIdentity();
    co_await forgetting;
    // Callers see loginWrapped whatever went wrong; the original error is passed along as the
    // cause.
    throw AccountError(AccountError::Code::loginWrapped,
                       QStringLiteral("Login error: ") + accountErrorTextForm(failure), failure);
}

// The server function verify-member first checks number and password and may name the address of
// the account. An ordinary password sign-in with that address then creates the session, and the
// member row must carry the same number and the expected ids.
QCoro::Task<Member> AuthService::loginWithMemberNumber(QString identifier, QString memberNumber, QString password,
                                                       std::optional<QString> organizationId,
                                                       std::optional<QString> expectedMemberId,
                                                       std::optional<QString> expectedAccountType) {
    std::exception_ptr failure;
    try {
        auto preparing = prepareForFreshLogin();
        co_await preparing;
        // The test stands inside the try block, so this refusal also comes out wrapped and after
        // the clean-up.
        if (memberNumber.trimmed() == kSystemAdminMemberNumber) {
            fail(AccountError::Code::systemAdminByNumber, activeText("serviceSystemAdminPasswordOnly"));
        }
        Json body = Json::object();
        body["memberNumber"] = memberNumber;
        // A missing organization is sent as an explicit null, so the key is present in each
        // request.
        body["organizationId"] = organizationId ? Json(*organizationId) : Json(nullptr);
        body["password"] = password;
        auto verifying = _backend.invokeFunction(QStringLiteral("verify-member"), body);
        auto limited = withTimeLimit(std::move(verifying), verifyMemberLimit, _clock, QStringLiteral("AuthService"));
        const EdgeFunctionResponse verified = co_await limited;
        const Json &answer = verified.data;
        // Never returns: the server's own error text wins, otherwise the member counts as not
        // found. A 400 with {"error": "x"} gives verifyRefused with "x"; a 400 with a plain text
        // body gives memberNotFound.
        const auto refusal = [&answer]() {
            const auto error = answer.is_object() ? json::lenientString(answer, "error") : std::nullopt;
            if (error) {
                fail(AccountError::Code::verifyRefused, *error);
            }
            fail(AccountError::Code::memberNotFound, activeText("serviceMemberNotFound"));
        };
        if (verified.status != 200) {
            refusal();
        }
        // A 200 without a boolean "success" is a malformed answer and not a refusal, so it gets
        // its own error. The get<bool>() below relies on this type check.
        if (!answer.is_object() || !answer.contains("success") || !answer["success"].is_boolean()) {
            fail(AccountError::Code::loginFailed, activeText("serviceVerifyMemberInvalidAnswer"));
        }
        if (!answer["success"].get<bool>()) {
            refusal();
        }
        const Json member = answer.value("member", Json::object());
        QString address = identifier;
        if (member.is_object()) {
            // The first key with text wins, in this order. With a blank login_email, no auth_email
            // and "x" as email, "x" is used; if none has text, the identifier given by the caller
            // stays.
            for (const char *key : {"login_email", "auth_email", "email"}) {
                const auto value = json::lenientString(member, key);
                if (hasText(value)) {
                    address = *value;
                    break;
                }
            }
        }
        auto signingIn = signInWithPasswordRetry(address, password);
        const supabase::Session session = co_await signingIn;
        const QString userId = signedInUserId(session);
        const auto namedUser = member.is_object() ? json::lenientString(member, "auth_user_id") : std::nullopt;
        // When the server names an auth user, the new session must belong to exactly that one.
        // Without a name, the filtered lookup below is what ties the session to the member number.
        if (hasText(namedUser) && *namedUser != userId) {
            fail(AccountError::Code::memberMismatch, activeText("serviceMemberMismatch"));
        }
        auto lookup =
            fetchMemberByAuthUserId(userId, {expectedMemberId, organizationId, expectedAccountType}, memberNumber);
        const Member found = co_await lookup;
        auto checking = ensureAccountIsActive(found);
        co_await checking;
        // The stored login identifier comes from "email" alone and can differ from the address
        // used to sign in. When that field is missing or null, the caller's identifier is stored.
        const bool hasEmail = member.is_object() && member.contains("email") && !member["email"].is_null();
        rememberSignedIn(found, userId,
                         hasEmail ? json::lenientString(member, "email").value_or(identifier) : identifier);
        logAudit(QStringLiteral("login_member_number"), found.id, found.organizationId, found.id,
                 Json{{"member_number", memberNumber},
                      {"organization_lookup", organizationId ? Json(*organizationId) : Json(nullptr)}});
        onSignedIn();
        co_return found;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[AuthService] loginWithMemberNumber failed member=%1 org=%2 error=%3")
               .arg(memberNumber, organizationId.value_or(QStringLiteral("none")), errorText(failure)));
    auto forgetting = endLocalSessionAndIdentity();
    co_await forgetting;
    throw AccountError(AccountError::Code::loginWrapped,
                       QStringLiteral("Anmeldefehler: ") + accountErrorTextForm(failure), failure);
}

// Removes what the device keeps about the signed-in member, step by step. isCurrent lets a caller
// abandon the work: other code can run while a step is suspended, so it is asked again between
// steps. Once it says no, the rest is skipped, but what is already removed stays removed. An empty
// isCurrent never stops the work.
QCoro::Task<void> AuthService::clearPersistedActiveIdentity(std::optional<QString> expectedMemberId,
                                                            std::function<bool()> isCurrent) {
    const auto current = [&isCurrent] { return !isCurrent || isCurrent(); };
    if (!current()) {
        co_return;
    }
    const QString stored = trimmedOr(_session.member().storedMemberId());
    // Stops only when both ids are known and differ. Expected "m1" with stored "m2" returns here;
    // with nothing stored, or no expected id, clearing goes on.
    if (hasText(expectedMemberId) && !stored.isEmpty() && trimmedOr(expectedMemberId) != stored) {
        co_return; // another member's identity is stored and stays
    }
    if (!current()) {
        co_return;
    }
    AccountNeighbours &neighbours = *_deps.neighbours;
    // Leftover media must not keep the identity in place, so a failure is only logged.
    try {
        auto clearingMedia = neighbours.clearAllCachedMedia();
        co_await clearingMedia;
    } catch (...) {
        appLog(QStringLiteral("[AuthService] cached media cleanup failed: ") + currentErrorText());
    }
    if (!current()) {
        co_return;
    }
    // From here on a refused removal throws and the later steps do not run.
    if (!_session.forget()) {
        throw AppException(QStringLiteral("The signed-in member could not be removed"));
    }
    const QStringList sessionKeys{SignedInMember::memberIdKey(), SignedInMember::organizationIdKey(),
                                  SignedInMember::organizationUuidKey()};
    for (const QString &key : identityKeys) {
        if (sessionKeys.contains(key)) {
            continue; // the session cleared them
        }
        if (!current()) {
            co_return;
        }
        if (!_prefs.remove(key)) {
            throw AppException(QStringLiteral("Preference %1 could not be removed").arg(key));
        }
    }
    if (!current()) {
        co_return;
    }
    // This object must live until the awaited call has ended. It gets isCurrent as well, so the
    // selection step can be given up from inside too.
    SavedAccountsService accounts = savedAccounts();
    auto clearingSelection = accounts.clearActiveAccountSelection(isCurrent);
    co_await clearingSelection;
    if (!current()) {
        co_return;
    }
    auto clearingPermissions = neighbours.clearAllPermissionCache();
    co_await clearingPermissions;
    if (!current()) {
        co_return;
    }
    auto resetting = neighbours.resetMemberNotifications();
    co_await resetting;
    neighbours.clearSavedAccent();
    if (!current()) {
        co_return;
    }
    // The logouts reach this reset only here. Without it, the finished restore of the old member
    // would go on answering true to ensureStartupSessionRestored.
    resetSessionFields();
}

// Unlike fetchMemberByAuthUserId, this reports no row, two rows and a failed query alike as no
// member. The logouts depend on that: a failed lookup does not keep them from signing out.
QCoro::Task<std::optional<Member>> AuthService::getMemberByAuthId(QString authUserId) {
    try {
        auto query = _backend.select(QStringLiteral("members"), memberColumns,
                                     {{QStringLiteral("auth_user_id"), RowFilter::Op::eq, authUserId}}, 2);
        const Json rows = co_await query;
        if (rows.size() != 1) {
            co_return std::nullopt;
        }
        co_return Member::fromJson(rows.at(0));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Member>> AuthService::getCurrentMember() {
    const QString userId = sessionUserId(_backend.currentSession());
    if (userId.isEmpty()) {
        co_return std::nullopt;
    }
    auto lookup = getMemberByAuthId(userId);
    std::optional<Member> member = co_await lookup;
    co_return member;
}

void AuthService::markIntentionalSignOut() {
    _intentionalSignOutAt = _clock.now();
}

// The mark works once: it is taken away even when it turns out to be too old, so a second call
// returns false until the next mark.
bool AuthService::consumeIntentionalSignOut() {
    const std::optional<Timestamp> stamp = std::exchange(_intentionalSignOutAt, std::nullopt);
    if (!stamp) {
        return false;
    }
    const qint64 elapsedMicros = stamp->microsTo(_clock.now());
    // A negative span means the clock was set back, and then the mark does not count. The end of
    // the window is exclusive.
    return elapsedMicros >= 0 &&
           elapsedMicros < std::chrono::duration_cast<std::chrono::microseconds>(intentionalSignOutWindow).count();
}

// --- start-up restore and session checks -------------------------------------------------------

QCoro::Task<bool> AuthService::ensureStartupSessionRestored(std::chrono::milliseconds timeout) {
    // The first caller starts the restore and later ones share it, even after it has ended, until
    // the field is reset.
    if (!_startupSessionBootstrap) {
        _startupSessionBootstrap.emplace(hydrateExistingStartupSession(), QStringLiteral("AuthService"));
    }
    // Works on a copy, since the field can be reset or replaced while this call waits.
    const SharedTask<bool> restore = *_startupSessionBootstrap;
    try {
        auto waiting = restore.result(timeout, _clock, QStringLiteral("AuthService"));
        const bool restored = co_await waiting;
        co_return restored;
    } catch (const TimeoutException &) {
        // The same exception type can come from this wait or from inside the restore. If the
        // restore is not done, only this caller's patience has ended: it gets false, and a later
        // call can wait on the same restore again.
        if (restore.isDone()) {
            throw; // the restore itself failed with a time-out
        }
        co_return false;
    }
}

QCoro::Task<bool> AuthService::hydrateExistingStartupSession() {
    SavedAccountsService accounts = savedAccounts();
    auto reading = accounts.getCurrentAccount();
    const std::optional<SavedAccount> account = co_await reading;
    // Gives the backend client time to bring up its stored session: at most 20 pauses of 100 ms,
    // so about 2 s. With a session already there, no pause is made.
    for (int pause = 0; !_backend.currentSession() && pause < 20; ++pause) {
        co_await sleepFor(_clock, 100ms);
    }
    if (!_backend.currentSession() || !account) {
        co_return false;
    }
    // The match must come before the write below, or the saved account of one member could be
    // stored alongside the session of another.
    auto matching = currentSessionMatchesSavedAccountLocally(*account);
    if (!co_await matching) {
        co_return false;
    }
    auto writing = hydrateStartupPrefsFromSavedAccount(*account);
    co_await writing;
    co_return true;
}

// Compares without asking the server, and the first pair that can be compared decides: the stored
// auth user, then the member ids, then the email. A mismatch in an earlier pair is final and does
// not fall through to a weaker one.
QCoro::Task<bool> AuthService::currentSessionMatchesSavedAccountLocally(SavedAccount account) {
    const auto session = _backend.currentSession();
    if (!session || !session->user.is_object()) {
        co_return false;
    }
    const QString storedUser = trimmedOr(readText(QStringLiteral("auth_user_id")));
    if (!storedUser.isEmpty()) {
        co_return storedUser == session->userId();
    }
    const QString accountMember = trimmedOr(account.memberId);
    const QString storedMember = trimmedOr(_session.member().storedMemberId());
    if (!accountMember.isEmpty() && !storedMember.isEmpty()) {
        co_return accountMember == storedMember;
    }
    // Reached only when the ids say nothing. An identifier without "@", such as a member number,
    // cannot be compared with an email and gives false.
    const QString identifier = account.identifier.trimmed().toLower();
    const QString email = json::lenientString(session->user, "email").value_or(QString()).trimmed().toLower();
    co_return identifier.contains(QLatin1Char('@')) && !email.isEmpty() && identifier == email;
}

// Rebuilds the stored identity from two sources: member and organization come from the saved
// account, the auth user from the live session. The caller must have checked that both belong
// together.
QCoro::Task<void> AuthService::hydrateStartupPrefsFromSavedAccount(SavedAccount account) {
    rememberIds(
        {.memberId = hasText(account.memberId) ? std::optional<QString>(trimmedOr(account.memberId)) : std::nullopt,
         .organizationId = account.organizationId.trimmed(),
         .organizationUuid = hasText(account.organizationUuid)
                                 ? std::optional<QString>(trimmedOr(account.organizationUuid))
                                 : std::nullopt});
    writeText(QStringLiteral("account_type"), account.accountType);
    if (!_prefs.setBool(QStringLiteral("is_system_admin"), account.isSystemAdmin)) {
        throw AppException(QStringLiteral("Preference is_system_admin could not be written"));
    }
    // Without a number in the saved account, the stored one is left as it is.
    if (account.memberNumber && !account.memberNumber->isEmpty()) {
        writeText(QStringLiteral("member_number"), *account.memberNumber);
    }
    const auto session = _backend.currentSession();
    if (session && session->user.is_object() && !session->userId().isEmpty()) {
        writeText(QStringLiteral("auth_user_id"), session->userId());
        const auto email = json::lenientString(session->user, "email");
        // Only fills a gap, so an identifier stored at login is not replaced by the session's
        // email.
        if (readText(QStringLiteral("login_identifier")).value_or(QString()).isEmpty() && hasText(email)) {
            writeText(QStringLiteral("login_identifier"), *email);
        }
    }
    // The body awaits nothing, so this statement is what makes the function a coroutine; a failed
    // write above therefore surfaces when the task is awaited.
    co_return;
}

QCoro::Task<void> AuthService::invalidateStartupSessionBootstrap() {
    // The field is emptied before the wait, so a caller arriving meanwhile starts a new restore.
    // Waiting for the old one ensures that its preference writes are over when this returns.
    std::optional<SharedTask<bool>> previous = std::exchange(_startupSessionBootstrap, std::nullopt);
    if (!previous) {
        co_return;
    }
    try {
        auto waiting = previous->result();
        co_await waiting;
    } catch (...) {
        // only its end matters here
    }
}

// Answers whether the refresh produced a session, and turns each failure into false. The
// generation guards only the shared fields; callers already waiting get the result even if a reset
// came in between.
QCoro::Task<bool> AuthService::runSessionRefresh(quint64 generation) {
    bool usable = false;
    try {
        auto refreshing = _backend.refreshSession();
        auto limited = withTimeLimit(std::move(refreshing), sessionRefreshLimit, _clock, QStringLiteral("AuthService"));
        const std::optional<supabase::Session> session = co_await limited;
        usable = session.has_value();
        if (generation == _refreshGeneration) {
            // An answer without a session counts as a failure and starts the hold time; a success
            // ends it.
            _lastSessionRefreshFailureAt = usable ? std::nullopt : std::optional<Timestamp>(_clock.now());
        }
    } catch (...) {
        if (generation == _refreshGeneration) {
            _lastSessionRefreshFailureAt = _clock.now();
        }
        appLog(QStringLiteral("[AuthService] Session refresh deferred: ") + currentErrorText());
    }
    if (generation == _refreshGeneration) {
        _sessionRefreshInFlight.reset();
    }
    co_return usable;
}

// Returns true without a request while the token is valid long enough. Otherwise it refuses during
// the hold time after a failure, starts a refresh, or joins the one already running.
QCoro::Task<bool> AuthService::ensureUsableSession() {
    const auto session = _backend.currentSession();
    if (!session) {
        co_return false;
    }
    const qint64 soon = _clock.now().secondsSinceEpoch() + refreshMarginSeconds;
    // An expiry of zero or less is taken as no known expiry, so no refresh is tried. The margin
    // itself is too short: at time 1000 with a margin of 60, an expiry of 1061 is accepted and one
    // of 1060 is refreshed.
    if (session->expiresAt <= 0 || session->expiresAt > soon) {
        co_return true;
    }
    // Keeps repeated calls from sending one refresh after another while the server cannot be
    // reached.
    if (_lastSessionRefreshFailureAt &&
        _lastSessionRefreshFailureAt->microsTo(_clock.now()) <
            std::chrono::duration_cast<std::chrono::microseconds>(refreshFailureHold).count()) {
        co_return false;
    }
    if (!_sessionRefreshInFlight) {
        const quint64 generation = ++_refreshGeneration;
        SharedTask<bool> refresh(runSessionRefresh(generation), QStringLiteral("AuthService"));
        // The task starts running when it is created and may already be done here, with its own
        // reset of the field behind it. Storing it then would leave a finished refresh in the
        // field, and later callers would get its old result.
        if (!refresh.isDone()) {
            _sessionRefreshInFlight = refresh;
        }
        auto waiting = refresh.result();
        const bool usable = co_await waiting;
        co_return usable;
    }
    // Works on a copy, because the refresh clears the field when it ends, before the waiting
    // callers go on.
    const SharedTask<bool> running = *_sessionRefreshInFlight;
    auto waiting = running.result();
    const bool usable = co_await waiting;
    co_return usable;
}

// Checks the given identity against both the live session and the stored preferences, without a
// server request. Without a signed-in user the answer is false.
QCoro::Task<bool> AuthService::isCurrentIdentity(QString memberId, QString organizationUuid,
                                                 std::optional<QString> organizationId, bool isSystemAdmin) {
    const QString userId = sessionUserId(_backend.currentSession());
    if (userId.isEmpty()) {
        co_return false;
    }
    QSet<QString> expected;
    // An admin is matched by the fixed admin key instead of the passed ids. For others either the
    // UUID or the id is enough, so it does not matter which of them was stored.
    if (isSystemAdmin) {
        expected.insert(kSystemAdminOrganizationKey);
    } else {
        expected.insert(organizationUuid);
        if (organizationId) {
            expected.insert(*organizationId);
        }
    }
    const QSet<QString> stored{_session.member().storedOrganizationUuid().value_or(QString()),
                               _session.member().storedOrganizationId().value_or(QString())};
    bool storedAdmin = false;
    try {
        storedAdmin = _prefs.getBool(QStringLiteral("is_system_admin")).value_or(false);
    } catch (const PreferenceTypeError &) {
        storedAdmin = false;
    }
    co_return activeIdentityMatches(userId, memberId, expected, isSystemAdmin, readText(QStringLiteral("auth_user_id")),
                                    _session.member().storedMemberId(), stored, storedAdmin);
}

// The stored identity goes even when the sign-out fails, and no expected member is passed, so
// whichever one is stored is removed.
QCoro::Task<void> AuthService::discardInvalidIdentitySession() {
    auto signingOut = signOutOnThisDevice();
    if (const std::exception_ptr failure = (co_await signingOut).failure) {
        appLog(QStringLiteral("[AuthService] sign-out of a wrong identity failed: ") + errorText(failure));
    }
    auto clearing = clearPersistedActiveIdentity();
    co_await clearing;
    emit changed();
}

// --- sign-out ----------------------------------------------------------------------------------

QCoro::Task<void> AuthService::logout() {
    // The member has to be looked up before the sign-out, as the lookup takes the user id from the
    // session.
    auto finding = getCurrentMember();
    const std::optional<Member> member = co_await finding;
    if (_deps.audit) {
        auto auditing = _deps.audit->logAction(
            QStringLiteral("logout"), QStringLiteral("auth"), member ? member->id : QString(), QStringLiteral("member"),
            member ? std::optional<QString>(member->organizationId) : std::nullopt,
            member ? std::optional<QString>(member->id) : std::nullopt, Json::object());
        try {
            // Awaited, unlike in logAudit, so the entry is finished or has failed before the
            // session ends. A failure must not stop the logout.
            co_await auditing;
        } catch (...) {
        }
    }
    auto signingOut = signOutOnThisDevice();
    // Kept until the end: the identity is cleared and changed() is emitted first, so the device
    // shows the member as signed out even if the caller then receives logoutFailed.
    const std::exception_ptr failure = (co_await signingOut).failure;
    auto clearing = clearPersistedActiveIdentity(member ? std::optional<QString>(member->id) : std::nullopt);
    co_await clearing;
    emit changed();
    if (failure) {
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const supabase::SupabaseException &e) {
            text = e.message();
        } catch (...) {
            text = accountErrorTextForm(failure);
        }
        throw AccountError(AccountError::Code::logoutFailed, QStringLiteral("Logout failed: ") + text, failure);
    }
}

// Unlike logout, this clears nothing on the device when the global sign-out fails: the exception
// skips the steps after it, and the member stays stored. Only backend errors become
// sessionsNotEnded; others pass through unchanged.
QCoro::Task<void> AuthService::logoutAllSessions() {
    auto finding = getCurrentMember();
    const std::optional<Member> member = co_await finding;
    SavedAccountsService accounts = savedAccounts();
    auto reading = accounts.getCurrentAccount();
    // Read up front, because clearing the identity below also clears the active account selection.
    const std::optional<SavedAccount> current = co_await reading;
    if (_deps.audit) {
        auto auditing = _deps.audit->logAction(
            QStringLiteral("all_sessions_revoked"), QStringLiteral("auth"), member ? member->id : QString(),
            QStringLiteral("member"), member ? std::optional<QString>(member->organizationId) : std::nullopt,
            member ? std::optional<QString>(member->id) : std::nullopt, Json::object());
        try {
            co_await auditing;
        } catch (...) {
        }
    }
    try {
        markIntentionalSignOut();
        auto signingOut = _backend.signOut(supabase::SignOutScope::Global);
        co_await signingOut;
        // The saved account is deleted only after the global sign-out has succeeded.
        if (current) {
            auto deleting = accounts.deleteAccount(current->identifier, current->organizationId);
            co_await deleting;
        }
        auto clearing = clearPersistedActiveIdentity(member ? std::optional<QString>(member->id) : std::nullopt);
        co_await clearing;
        emit changed();
    } catch (const supabase::BackendException &e) {
        throw AccountError(AccountError::Code::sessionsNotEnded, activeText("serviceSessionsNotEnded").arg(e.message()),
                           std::current_exception());
    }
}

// This device stays signed in, so there is no intentional sign-out mark, no clearing and no
// changed(). The audit entry is written only after success and names the auth user, since no
// member is looked up here.
QCoro::Task<void> AuthService::signOutOtherSessions() {
    const QString userId = sessionUserId(_backend.currentSession());
    if (userId.isEmpty()) {
        fail(AccountError::Code::noActiveSession, QStringLiteral("Keine aktive Sitzung gefunden."));
    }
    try {
        auto signingOut = _backend.signOut(supabase::SignOutScope::Others);
        co_await signingOut;
    } catch (const supabase::BackendException &e) {
        throw AccountError(AccountError::Code::otherDevicesNotSignedOut,
                           activeText("serviceOtherDevicesNotSignedOut").arg(e.message()), std::current_exception());
    }
    logAudit(QStringLiteral("other_sessions_revoked"), userId, std::nullopt, std::nullopt, Json::object());
}

} // namespace quorvel
