#pragma once

#include "services/accounts/auth_service.h"
#include "services/accounts/password_reset_service.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quorvel {

namespace widgets {
class LoginField;
}

// A new password after a QR sign-in: at least 8 characters with a capital, a small letter and a
// digit, counting A to Z, a to z and 0 to 9 only.
bool isAcceptableQrPassword(const QString &password);

// The own password a member sets, or confirms when it is already set, after a QR sign-in when
// the club asks for one. It is left only through its own actions: the step done, or signing out.
class LoginQrPasswordScreen : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        PasswordResetService &reset;
        AuthService &auth;
        // The screen that replaces every page once the step is done; without it the page closes
        // and completed() tells the caller.
        std::function<QWidget *()> next;
        // The start screen that replaces every page after signing out.
        std::function<QWidget *()> startScreen;
    };

    explicit LoginQrPasswordScreen(Dependencies deps, QWidget *parent = nullptr);

    bool isCheckingStatus() const { return _isCheckingStatus; }
    bool isSaving() const { return _isSaving; }
    bool useExistingPassword() const { return _useExistingPassword; }
    const std::optional<QString> &errorText() const { return _errorText; }

    QCoro::Task<void> checkStatus();
    QCoro::Task<void> save();
    QCoro::Task<void> logout();
    // Switches between setting a new password and confirming one already set; empties the fields.
    void toggleMode();

signals:
    void completed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void finish();
    void refresh();
    bool validate();

    Dependencies _deps;
    bool _isSaving = false;
    bool _isCheckingStatus = true;
    bool _useExistingPassword = false;
    bool _statusAsked = false;
    std::optional<QString> _errorText;
    LifetimeGuard _lifetime;

    QLabel *_explanation = nullptr;
    QWidget *_checking = nullptr;
    widgets::LoginField *_password = nullptr;
    widgets::LoginField *_repeat = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_save = nullptr;
    QPushButton *_switchMode = nullptr;
    QPushButton *_recheck = nullptr;
    QPushButton *_logout = nullptr;
};

} // namespace quorvel
