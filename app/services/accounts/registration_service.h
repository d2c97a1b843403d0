#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/accounts_backend.h"
#include "services/accounts/auth_service.h"
#include "services/audit/audit_log.h"

#include <exception>
#include <optional>

namespace quorvel {

// A started registration: the id the later steps need and where the code went.
struct RegistrationRequest {
    Json requestId;
    Json expiresAt;
    QString deliveryChannel = QStringLiteral("email");
    QString maskedTarget;
    int resendAfterSeconds = 60;
};

struct RegistrationConsents {
    bool privacyPolicy = false;
    bool licenseAgreement = false;
    bool dataProcessingAgreement = false;
    bool terms = false;
    bool technicalAndOrganisationalMeasures = false;
};

struct FinalizeRegistrationInput {
    QString requestId;
    QString firstName;
    QString lastName;
    QString organizationName;
    QString abbreviation;
    QString primaryColor;
    QString secondaryColor;
    RegistrationConsents consents;
    QString languageCode; // "en" or "de"
};

struct CreateMemberInput {
    std::optional<QString> email;
    QString firstName;
    QString lastName;
    QString organizationId;
    QString password;
    QString accountType = QStringLiteral("club");
    std::optional<QString> description;
    std::optional<QString> phone;
    std::optional<QString> registrationRequestId;
    // A private account's consents, stored by the call that creates it, in the document language.
    std::optional<RegistrationConsents> consents;
    QString languageCode;
};

// A private account was created, but signing in to it failed: the account exists and the user
// signs in by hand.
class AccountCreatedNotSignedIn : public AppException {
public:
    using AppException::AppException;
};

// The registration of a club or a private account, the creation of members by a club's
// administrator and the setting of a member's password. The server functions do the work; these
// operations build the bodies, read the answers and turn refusals into stable codes. A created
// member is never reported as failed because its notification or audit entry failed.
class RegistrationService {
public:
    static inline const QString privateOrganizationId = QStringLiteral("00000000-0000-0000-0000-000000000999");

    RegistrationService(AccountsBackend &backend, AuthService &auth, AuditLog *audit);

    QCoro::Task<RegistrationRequest> startRegistrationRequest(QString email, QString password,
                                                              std::optional<QString> phone, QString channel);
    QCoro::Task<void> verifyRegistrationCode(QString code, QString requestId);
    // The finished registration as the server names it: organizationId, organizationNumber,
    // memberId, memberNumber, authUserId, email.
    QCoro::Task<Json> finalizeRegistration(FinalizeRegistrationInput input);
    // The signed-in private member. A refused creation fails with its REG_* code; a sign-in that
    // fails after the creation with AccountCreatedNotSignedIn.
    // The consents are stored by the same call that creates the account ("en" or "de" versions).
    QCoro::Task<Member> registerPrivateAccount(QString email, QString firstName, QString lastName, QString password,
                                               QString registrationRequestId, RegistrationConsents consents,
                                               QString languageCode);
    // memberId, memberNumber, email, authUserId, firstName, lastName as the server names them.
    QCoro::Task<Json> createMember(CreateMemberInput input);
    QCoro::Task<void> updateMemberPassword(QString memberId, QString newPassword, QString requesterMemberId,
                                           QString requesterOrganizationId);

    // The REG_* code of a registration failure.
    static QString normalizeRegistrationErrorCode(std::exception_ptr error);
    // The server's "error" or "message" text inside a failed call, else "Member creation failed: ...".
    static QString extractEdgeFunctionErrorMessage(std::exception_ptr error);

private:
    QCoro::Task<void> notifyMemberAdded(QString organizationId, QString memberName);

    AccountsBackend &_backend;
    AuthService &_auth;
    AuditLog *_audit;
};

} // namespace quorvel
