#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/accounts_backend.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/own_account_backend.h"
#include "services/core/deep_link_service.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QUrl>

#include <chrono>
#include <optional>

namespace quorvel {

// A refusal of the recovery link or of the recovery session (the screens show "Fehler: " and the
// message for these, a general text for everything else).
class RecoveryAuthError : public AppException {
public:
    explicit RecoveryAuthError(const QString &message) : AppException(message, QStringLiteral("recovery_auth")) {}
};

// A started reset: the id the two later steps need and where the code went.
struct PasswordResetRequest {
    QString requestId;
    QString deliveryChannel; // "email" or "sms"
    QString maskedTarget;    // "" when the server names none
    int retryAfterSeconds = 60;
    std::optional<QString> message;
};

// Reset of a forgotten password by a code, and the password step after a QR sign-in. Stateless
// between calls: the reset request lives on the server, the session in the backend client.
class PasswordResetService {
public:
    static constexpr std::chrono::milliseconds resetCallLimit{15000};
    // The server function's limit; the sign-ins and the refresh of the QR password step wait no
    // longer either, since the step refuses going back and signing out while it runs.
    static constexpr std::chrono::milliseconds qrCallLimit{12000};

    PasswordResetService(AccountsBackend &backend, AuthService &auth, PreferencesStore &preferences,
                         Clock &clock = Clock::system());

    QCoro::Task<PasswordResetRequest> sendPasswordResetCode(QString identifier);
    QCoro::Task<void> verifyPasswordResetCode(QString code, QString requestId);
    QCoro::Task<void> completePasswordReset(QString newPassword, QString requestId);

    QCoro::Task<bool> qrPasswordChangeRequired();
    QCoro::Task<void> completeQrPasswordChange(QString password);
    QCoro::Task<void> recoverQrPasswordChange(QString password);

private:
    QCoro::Task<void> finishQrPasswordChange(QString action, QString password);
    QCoro::Task<EdgeFunctionResponse> call(QString name, Json body, std::chrono::milliseconds limit);
    QCoro::Task<void> signInWithChosenPassword(QString address, QString password, QString userId);

    AccountsBackend &_backend;
    AuthService &_auth;
    PreferencesStore &_prefs;
    Clock &_clock;
};

// The recovery link and the new password inside the recovery session it opens. Holds only the
// backend client's parts; made wherever it is needed.
class PasswordRecoveryService {
public:
    PasswordRecoveryService(AccountsBackend &backend, OwnAccountBackend &account)
        : _backend(backend), _account(account) {}

    QCoro::Task<void> updatePassword(QString newPassword, QString recoveryUserId);
    // The recovery user's id, or none for links that carry a "code".
    QCoro::Task<std::optional<QString>> restoreLegacyLink(QUrl link);

private:
    AccountsBackend &_backend;
    OwnAccountBackend &_account;
};

} // namespace quorvel
