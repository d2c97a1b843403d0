#pragma once

#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

// The start decision of a user who is not signed in: resumes a sign-in the device still holds
// (with its organisation from the backend, the cached copy or the stored name and colours), else
// shows the entries.
class StartState : public QObject {
    Q_OBJECT

public:
    explicit StartState(SignInContext ctx, QObject *parent = nullptr);

    bool isCheckingLogin() const { return _isCheckingLogin; }
    QCoro::Task<void> checkExistingLogin();
    void showEntries();

signals:
    void entriesShown();
    // A stored sign-in goes on through the login transition.
    void resume(SignInTarget target);

private:
    SignInContext _ctx;
    bool _isCheckingLogin = true;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
