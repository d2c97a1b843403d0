#pragma once

#include "screens/auth/login_transition_state.h"
#include "screens/auth/sign_in_context.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

class QStackedLayout;

namespace quorvel {

namespace signin {
class BrandedWelcomeView;
}

// Shown right after a sign-in: the check, the welcome and the failure with "Try again" and
// "Sign in" of its state.
class LoginTransitionScreen : public QWidget, private LoginTransitionPrompts {
    Q_OBJECT

public:
    LoginTransitionScreen(SignInContext ctx, SignInTarget target, QWidget *parent = nullptr);

    LoginTransitionState *state() const { return _state; }

private:
    void playWelcome(bool animated) override;
    void stopWelcome() override;
    bool openNext(bool animated) override;
    void openStart() override;
    void showStartInPlace() override;
    void refresh();

    SignInContext _ctx;
    LoginTransitionState *_state = nullptr;
    QStackedLayout *_stack = nullptr;
    QWidget *_checking = nullptr;
    signin::BrandedWelcomeView *_welcome = nullptr;
    QWidget *_failure = nullptr;
    QString _shownLogo;
};

// Puts the organisation's logo on view as findOrganizationLogo finds it; stops when alive ends.
QCoro::Task<void> showOrganizationLogo(SignInContext ctx, signin::BrandedWelcomeView *view, SignInTarget target,
                                       bool offlineCopy, LifetimeGuard::Token alive);

} // namespace quorvel
