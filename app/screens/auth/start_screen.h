#pragma once

#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

class QStackedLayout;

namespace quorvel {

// The screen of a user who is not signed in: it resumes a sign-in the device still holds (the
// start decision), else offers the sign-in and the two registrations.
class StartScreen : public QWidget {
    Q_OBJECT

public:
    StartScreen(SignInContext ctx, bool skipLoginCheck, QWidget *parent = nullptr);

    bool isCheckingLogin() const { return _isCheckingLogin; }
    QCoro::Task<void> checkExistingLogin();

private:
    void showEntries();

    SignInContext _ctx;
    bool _isCheckingLogin = true;
    QStackedLayout *_stack = nullptr;
    QWidget *_entries = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
