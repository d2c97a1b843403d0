#pragma once

#include "screens/auth/login_qr_password_state.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/password_reset_service.h"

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

    LoginQrPasswordState *state() const { return _state; }

signals:
    void completed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void finish();
    void refresh();

    Dependencies _deps;
    LoginQrPasswordState *_state = nullptr;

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
