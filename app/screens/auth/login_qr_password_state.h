#pragma once

#include "services/accounts/auth_service.h"
#include "services/accounts/password_reset_service.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// A new password after a QR sign-in: at least 8 characters with a capital, a small letter and a
// digit, counting A to Z, a to z and 0 to 9 only.
bool isAcceptableQrPassword(const QString &password);

// The own password a member sets, or confirms when it is already set, after a QR sign-in when
// the club asks for one: the status check, the save and the sign-out.
class LoginQrPasswordState : public QObject {
    Q_OBJECT

public:
    LoginQrPasswordState(PasswordResetService &reset, AuthService &auth, QObject *parent = nullptr);

    bool isCheckingStatus() const { return _isCheckingStatus; }
    bool isSaving() const { return _isSaving; }
    bool useExistingPassword() const { return _useExistingPassword; }
    const std::optional<QString> &errorText() const { return _errorText; }

    // Asks for the status once, after the first frame (the page shows before the check answers).
    void askStatusOnce();
    QCoro::Task<void> checkStatus();
    // Checks the fields (fieldErrors tells the outcome), then sets or confirms the password.
    QCoro::Task<void> save(QString password, QString repeat);
    QCoro::Task<void> logout();
    // Switches between setting a new password and confirming one already set.
    void toggleMode();

signals:
    void changed();
    // The texts under the fields, empty where one is fine; repeatChecked: the repeat was checked.
    void fieldErrors(QString passwordError, QString repeatError, bool repeatChecked);
    // The mode changed: the fields empty.
    void modeToggled();
    // The step is done (or no longer required).
    void done();
    void signedOut();

private:
    PasswordResetService &_reset;
    AuthService &_auth;
    bool _isSaving = false;
    bool _isCheckingStatus = true;
    bool _useExistingPassword = false;
    bool _statusAsked = false;
    std::optional<QString> _errorText;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
