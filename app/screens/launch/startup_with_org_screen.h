#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/launch/startup_with_org_state.h"

#include <QString>
#include <QWidget>

class QStackedLayout;

namespace quorvel {

namespace signin {
class BrandedWelcomeView;
}

// The first screen of a start with a cached sign-in: the short branded welcome of its state,
// then the first real screen.
class StartupWithOrgScreen : public QWidget, private StartupWithOrgPrompts {
    Q_OBJECT

public:
    StartupWithOrgScreen(SignInContext ctx, SignInTarget target, QWidget *parent = nullptr);

    StartupWithOrgState *state() const { return _state; }

private:
    void playWelcome(bool animated) override;
    void stopWelcome() override;
    bool openNext(const StartupNextScreen &next, bool animated) override;
    void showStartInPlace() override;
    void refresh();

    SignInContext _ctx;
    StartupWithOrgState *_state = nullptr;
    QStackedLayout *_stack = nullptr;
    signin::BrandedWelcomeView *_welcome = nullptr;
    QString _shownLogo;
};

} // namespace quorvel
