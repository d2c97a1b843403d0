#pragma once

#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// The plain sign-in by e-mail or member number: the refusal is kept as the form's error.
class LoginState : public QObject {
    Q_OBJECT

public:
    explicit LoginState(SignInContext ctx, QObject *parent = nullptr);

    // Checks the fields (fieldErrors tells the outcome), then signs in.
    QCoro::Task<void> signIn(QString identifier, QString password);

    bool isLoading() const { return _isLoading; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }

signals:
    void changed();
    // After every check of the fields: the texts under them, empty where a field is fine.
    void fieldErrors(QString identifierError, QString passwordError);
    // Signed in: the start decision takes over.
    void signedIn();

private:
    SignInContext _ctx;
    bool _isLoading = false;
    std::optional<QString> _errorMessage;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
