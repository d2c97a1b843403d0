/*
 * Shows the branded welcome for a cached sign-in and opens the page its state decides on. The
 * state drives it: changed() leads to refresh(), which copies names and logo into the welcome
 * view, and the prompt methods play, stop or leave the welcome. Whether openNext succeeded goes
 * back to the state, which falls back to the start screen if not.
 */
#include "screens/launch/startup_with_org_screen.h"

#include "screens/auth/branded_welcome_view.h"
#include "screens/auth/welcome_handover.h"
#include "screens/core/navigation.h"

#include <QStackedLayout>

namespace quorvel {

StartupWithOrgScreen::StartupWithOrgScreen(SignInContext ctx, SignInTarget target, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _state(new StartupWithOrgState(ctx, std::move(target), *this, this)) {
    setObjectName(QStringLiteral("startupWithOrgScreen"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _welcome = new signin::BrandedWelcomeView(false, this);
    _stack->addWidget(_welcome);
    refresh();
    connect(_state, &StartupWithOrgState::changed, this, &StartupWithOrgScreen::refresh);
    // Comes last because the state may call the prompts at once, and these need the welcome view
    // and the stack.
    _state->start();
}

void StartupWithOrgScreen::refresh() {
    const SignInTarget &target = _state->target();
    signin::BrandedWelcomeView::Greeting greeting =
        welcomeNames(target, _state->memberName(), _state->privateAccount());
    greeting.systemAdmin = _state->systemAdmin();
    greeting.show = target.organization.has_value();
    greeting.shrinkName = true;
    _welcome->setGreeting(greeting);
    // Each change of the state ends up here, so the logo is set again only when its source
    // differs; an empty source keeps the one shown.
    if (!_state->logoSource().isEmpty() && _state->logoSource() != _shownLogo) {
        _shownLogo = _state->logoSource();
        _welcome->setOrganizationLogo(_ctx.branding, target.organizationId, _shownLogo);
    }
}

void StartupWithOrgScreen::playWelcome(bool animated) {
    _welcome->setParticlesVisible(animated);
    if (animated) {
        _welcome->play(650, 180, 550);
    } else {
        _welcome->play(0, 0, 0);
    }
}

void StartupWithOrgScreen::stopWelcome() {
    _welcome->stopParticles();
}

// Works on copies of target and context, since the password page's callback outlives this page. A
// locked game without its game throws here, which the state treats as a failed navigation.
bool StartupWithOrgScreen::openNext(const StartupNextScreen &next, bool animated) {
    const SignInTarget target = _state->target();
    SignInContext ctx = _ctx;
    QWidget *screen = nullptr;
    switch (next.kind) {
    case StartupNextScreen::Kind::lockedGameDay:
        screen = ctx.screens.gameDayScreen(next.game.value(), target);
        break;
    case StartupNextScreen::Kind::qrPasswordChange:
        // After the new password the start runs once more, as after any sign-in.
        screen = ctx.screens.loginQrPasswordScreen([ctx, target] { return ctx.screens.startupWithOrgScreen(target); });
        break;
    case StartupNextScreen::Kind::adminHome:
        screen = ctx.screens.adminHome();
        break;
    case StartupNextScreen::Kind::home:
        screen = ctx.screens.homeScreen(target);
        break;
    }
    return nav::replaceAll(this, screen, animated);
}

void StartupWithOrgScreen::showStartInPlace() {
    showStartScreenInPlace(_ctx, _stack);
}

} // namespace quorvel
