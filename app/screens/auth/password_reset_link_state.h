#pragma once

#include "services/accounts/auth_service.h"
#include "services/accounts/password_reset_service.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

namespace quorvel {

class AppLocalizations;

// The password requirements of the recovery screen; the special character is optional.
struct PasswordRequirements {
    bool length = false;
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool special = false;
    bool neededMet() const { return length && upper && lower && digit; }
    static PasswordRequirements of(const QString &password);
};

// The new password of the recovery session a password-recovery link opened. Ends on the sign-in
// screen: after the change and its dialog, or when the user goes back.
class ResetPasswordScreenState : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        PasswordRecoveryService *recovery = nullptr;
        AuthService *auth = nullptr;
        AccountsBackend *backend = nullptr;
        // Opens "/auth/login" and removes every other page.
        std::function<void()> openLogin;
    };

    ResetPasswordScreenState(Dependencies deps, std::optional<QString> recoveryUserId, QObject *parent = nullptr);
    ~ResetPasswordScreenState() override;

    void setTexts(const AppLocalizations *texts) { _texts = texts; }

    void setNewPassword(const QString &password);
    void setConfirmation(const QString &confirmation) { _confirmation = confirmation; }
    void toggleShowPassword();
    void toggleShowConfirmation();

    bool showPassword() const { return _showPassword; }
    bool showConfirmation() const { return _showConfirmation; }
    bool busy() const { return _busy; }
    bool done() const { return _done; }
    const std::optional<QString> &errorText() const { return _errorText; }
    const PasswordRequirements &requirements() const { return _requirements; }
    // The messages under the fields after the last press of the button.
    const QString &passwordFieldError() const { return _passwordFieldError; }
    const QString &confirmationFieldError() const { return _confirmationFieldError; }
    bool hasRecoverySession() const;
    bool canSubmit() const;
    // The text of the error box: the error, or the missing-token notice.
    QString errorBoxText() const;

    QCoro::Task<void> resetPassword();
    // The success dialog was closed.
    QCoro::Task<void> successAcknowledged();
    QCoro::Task<void> returnToLogin();
    // A back gesture: the way back, unless busy.
    void back();
    void dispose() { _lifetime.invalidate(); }

signals:
    void changed();
    void errorNotice(const QString &text);
    // The password is changed: the screen shows the dialog and then calls successAcknowledged().
    void passwordChanged();

private:
    QString text(const char *key) const;

    Dependencies _deps;
    std::optional<QString> _recoveryUserId;
    const AppLocalizations *_texts = nullptr;
    QString _newPassword;
    QString _confirmation;
    bool _showPassword = false;
    bool _showConfirmation = false;
    bool _busy = false;
    bool _done = false;
    std::optional<QString> _errorText;
    PasswordRequirements _requirements;
    QString _passwordFieldError;
    QString _confirmationFieldError;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
