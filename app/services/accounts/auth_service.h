#pragma once

#include "models/member.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/accounts/account_neighbours.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_backend.h"
#include "services/accounts/saved_accounts_service.h"
#include "services/audit/audit_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/shared_task.h"

#include <QObject>
#include <QSet>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

// A refusal of the accounts services. message() is the text the screens show or search (the
// "Login error: …" wrappers included); code tells the cases apart without reading the text, and
// cause holds the error a wrapper caught.
class AccountError : public AppException {
public:
    enum class Code {
        loginFailed,         // no session, or no user in it
        memberNotFound,      // no member row for the user, or verify-member found none
        multipleMembers,     // two member rows match
        accountDeactivated,  // no access permission any more
        systemAdminByNumber, // "0-0" signs in by e-mail only
        verifyRefused,       // verify-member refused with its own text
        memberMismatch,      // the signed-in user is not the member verify-member named
        loginWrapped,        // "Login error: " / "Anmeldefehler: " around the cause
        logoutFailed,
        sessionsNotEnded,
        noActiveSession,
        otherDevicesNotSignedOut,
        // The own password's check and change.
        currentPasswordRequired,
        noConfirmedLogin,
        wrongCurrentPassword,
        currentPasswordNotConfirmed,
        passwordTooShort,
        passwordNotChanged, // the cause holds the backend's refusal
    };
    AccountError(Code code, const QString &message, std::exception_ptr cause = nullptr)
        : AppException(message), _code(code), _cause(std::move(cause)) {}
    Code code() const { return _code; }
    std::exception_ptr cause() const { return _cause; }

private:
    Code _code;
    std::exception_ptr _cause;
};

// The text form of a caught error as the sign-in wrappers print it: "Exception: " and the message
// for the application's own errors, the backend client's errors as they are.
QString accountErrorTextForm(std::exception_ptr error);

// Expected identity of a sign-in; empty fields are not checked.
struct LoginExpectations {
    std::optional<QString> memberId;
    std::optional<QString> organizationId;
    std::optional<QString> accountType;
};

// Every test of the identity confirmation, in order.
bool activeIdentityMatches(const QString &currentUserId, const QString &expectedMemberId,
                           const QSet<QString> &expectedOrganizationIds, bool expectedIsSystemAdmin,
                           const std::optional<QString> &storedAuthUserId, const std::optional<QString> &storedMemberId,
                           const QSet<QString> &storedOrganizationIds, bool storedIsSystemAdmin);

// Sign-in by e-mail or member number, the stored identity, the start-up restore, session checks
// and sign-out. One instance lives in the application's object graph; the backend session lives in
// the backend client and the identity in the preferences.
class AuthService : public QObject {
    Q_OBJECT

public:
    static inline const QStringList identityKeys = {
        QStringLiteral("member_id"),
        QStringLiteral("member_number"),
        QStringLiteral("organization_id"),
        QStringLiteral("organization_uuid"),
        QStringLiteral("organization_name"),
        QStringLiteral("organization_primary_color"),
        QStringLiteral("organization_secondary_color"),
        QStringLiteral("cached_organization"),
        QStringLiteral("auth_user_id"),
        QStringLiteral("login_identifier"),
        QStringLiteral("account_type"),
        QStringLiteral("is_system_admin"),
        QStringLiteral("auth_token"),
        QStringLiteral("refresh_token"),
        QStringLiteral("auth_type"),
    };
    static inline const QString memberColumns = QStringLiteral(
        "id, organization_id, member_number, first_name, last_name, email, phone_e164, phone_verified_at, "
        "avatar_path, description, created_at, updated_at, account_type");

    static constexpr std::chrono::milliseconds passwordTryLimit{12000};
    static constexpr std::chrono::milliseconds passwordRetryPause{450};
    static constexpr std::chrono::milliseconds verifyMemberLimit{20000};
    static constexpr std::chrono::milliseconds memberLookupLimit{4000};
    static constexpr std::chrono::milliseconds permissionLoadLimit{4000};
    static constexpr std::chrono::milliseconds activeCheckLimit{3000};
    static constexpr std::chrono::milliseconds intentionalSignOutWindow{20000};
    static constexpr std::chrono::milliseconds defaultRestoreLimit{8000};
    static constexpr std::chrono::milliseconds sessionRefreshLimit{8000};
    static constexpr std::chrono::milliseconds refreshFailureHold{10000};
    static constexpr qint64 refreshMarginSeconds = 30;

    struct Dependencies {
        AccountsBackend *backend = nullptr;
        PreferencesStore *preferences = nullptr;
        AccountSession *session = nullptr; // over the same preferences
        SecureStore *secureStore = nullptr;
        AuditLog *audit = nullptr;
        AccountNeighbours *neighbours = nullptr;
        Clock *clock = nullptr;
        QString systemAdminEmail;
    };

    explicit AuthService(Dependencies deps, QObject *parent = nullptr);
    ~AuthService() override;

    // A saved-accounts store over the same preferences and keychain.
    SavedAccountsService savedAccounts() const;
    // Who is signed in; the sign-in, the switch and the sign-out set it.
    AccountSession &session() const { return _session; }
    const QString &systemAdminEmail() const { return _deps.systemAdminEmail; }

    Json currentUser() const; // null without a session
    std::optional<QString> currentUserEmail() const;

    QCoro::Task<Member> loginWithEmail(QString identifier, QString password, LoginExpectations expected = {});
    QCoro::Task<Member> loginWithMemberNumber(QString identifier, QString memberNumber, QString password,
                                              std::optional<QString> organizationId = std::nullopt,
                                              std::optional<QString> expectedMemberId = std::nullopt,
                                              std::optional<QString> expectedAccountType = std::nullopt);
    QCoro::Task<void> prepareForFreshLogin();
    // Ends the session on this device and forgets the stored identity: before a login and after a
    // failed one.
    QCoro::Task<void> endLocalSessionAndIdentity();
    QCoro::Task<void> clearPersistedActiveIdentity(std::optional<QString> expectedMemberId = std::nullopt,
                                                   std::function<bool()> isCurrent = {});
    QCoro::Task<std::optional<Member>> getCurrentMember();
    QCoro::Task<std::optional<Member>> getMemberByAuthId(QString authUserId);

    void markIntentionalSignOut();
    // True once for a stamp younger than 20 s; the stamp is gone afterwards in every case.
    bool consumeIntentionalSignOut();

    // Start-up restore, shared by every caller; each caller waits at most its own limit.
    QCoro::Task<bool> ensureStartupSessionRestored(std::chrono::milliseconds timeout = defaultRestoreLimit);
    QCoro::Task<bool> hydrateExistingStartupSession();
    QCoro::Task<void> invalidateStartupSessionBootstrap();
    // Whether a request may be made with the current session; refreshes it near its expiry.
    QCoro::Task<bool> ensureUsableSession();
    QCoro::Task<bool> isCurrentIdentity(QString memberId, QString organizationUuid,
                                        std::optional<QString> organizationId, bool isSystemAdmin = false);
    QCoro::Task<void> discardInvalidIdentitySession();

    QCoro::Task<void> logout();
    QCoro::Task<void> logoutAllSessions();
    QCoro::Task<void> signOutOtherSessions();

signals:
    void changed();

private:
    QCoro::Task<supabase::Session> signInWithPasswordRetry(QString identifier, QString password);
    QCoro::Task<supabase::Session> passwordTry(QString email, QString password);
    QCoro::Task<Member> fetchMemberByAuthUserId(QString authUserId, LoginExpectations expected,
                                                std::optional<QString> expectedMemberNumber);
    QCoro::Task<void> ensureAccountIsActive(Member member);
    QCoro::Task<void> clearLocalAuthSession();
    // Ends the session on this device only, as a sign-out the user meant; a failure is handed back
    // rather than raised, for each caller to log or report.
    struct LocalSignOut {
        std::exception_ptr failure;
    };
    QCoro::Task<LocalSignOut> signOutOnThisDevice();
    QCoro::Task<bool> currentSessionMatchesSavedAccountLocally(SavedAccount account);
    QCoro::Task<void> hydrateStartupPrefsFromSavedAccount(SavedAccount account);
    QCoro::Task<bool> runSessionRefresh(quint64 generation);
    void onSignedIn();
    void resetSessionFields();
    std::optional<QString> readText(const QString &key) const;
    void writeText(const QString &key, const QString &value);
    void rememberIds(const AccountSession::Ids &ids);
    // What a sign-in keeps on the device: the member, its club, the account and how it signed in.
    void rememberSignedIn(const Member &member, const QString &userId, const QString &loginIdentifier);
    void logAudit(QString action, QString entityId, std::optional<QString> organizationId,
                  std::optional<QString> memberId, Json context);

    Dependencies _deps;
    AccountsBackend &_backend;
    PreferencesStore &_prefs;
    AccountSession &_session;
    Clock &_clock;
    std::optional<SharedTask<bool>> _startupSessionBootstrap;
    std::optional<SharedTask<bool>> _sessionRefreshInFlight;
    quint64 _refreshGeneration = 0;
    std::optional<Timestamp> _lastSessionRefreshFailureAt;
    std::optional<Timestamp> _intentionalSignOutAt;
};

} // namespace quorvel
