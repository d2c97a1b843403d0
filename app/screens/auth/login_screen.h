#pragma once

#include "screens/auth/login_state.h"
#include "screens/auth/sign_in_context.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvel {

namespace widgets {
class LoginField;
}

// The plain sign-in form of the route "/auth/login": signs in and hands over to the root route,
// whose start decision finds the stored sign-in. Errors show inside the form.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(SignInContext ctx, QWidget *parent = nullptr);

private:
    void refresh();

    SignInContext _ctx;
    LoginState *_state = nullptr;
    widgets::LoginField *_identifier = nullptr;
    widgets::LoginField *_password = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_submit = nullptr;
    QPushButton *_forgot = nullptr;
    QPushButton *_back = nullptr;
    QPushButton *_create = nullptr;
};

// The target of "Forgot Password?": the password reset by code, or a notice while this build has
// no reset screens.
QWidget *makeForgotPasswordScreen(SignInContext ctx);

// The QR scanner: the desktop has no scanner, so it only says so and never answers a result.
class LoginQrScannerScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginQrScannerScreen(QWidget *parent = nullptr);
};

// A page with a header bar, a back control and a centred notice.
QWidget *makeNoticePage(const QString &title, const QString &notice, const QString &objectName);

} // namespace quorvel
