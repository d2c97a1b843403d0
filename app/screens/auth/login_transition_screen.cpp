#include "screens/auth/login_transition_screen.h"
#include "screens/auth/welcome_handover.h"

#include "screens/auth/branded_welcome_view.h"
#include "screens/core/navigation.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel {

QCoro::Task<void> showOrganizationLogo(SignInContext ctx, signin::BrandedWelcomeView *view, SignInTarget target,
                                       bool offlineCopy, LifetimeGuard::Token alive) {
    OrganizationBrandingCache *branding = ctx.branding;
    const QString organizationId = target.organizationId;
    return findOrganizationLogo(ctx, std::move(target), offlineCopy, std::move(alive),
                                [view, branding, organizationId](const QString &source) {
                                    view->setOrganizationLogo(branding, organizationId, source);
                                });
}

LoginTransitionScreen::LoginTransitionScreen(SignInContext ctx, SignInTarget target, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _state(new LoginTransitionState(ctx, std::move(target), *this, this)) {
    setObjectName(QStringLiteral("loginTransitionScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(theme::AppColors::brand));
    setPalette(palette);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _checking = new QWidget(this);
    auto *checkingColumn = new QVBoxLayout(_checking);
    checkingColumn->addWidget(new widgets::BusySpinner(Qt::white, 40, _checking), 0, Qt::AlignCenter);
    _stack->addWidget(_checking);
    _welcome = new signin::BrandedWelcomeView(true, this);
    _stack->addWidget(_welcome);
    _failure = new QWidget(this);
    auto *failureColumn = new QVBoxLayout(_failure);
    failureColumn->addStretch(1);
    auto *retry =
        widgets::primaryButton(widgets::kitText("loginTransitionRetry"), QColor(theme::AppColors::actionRetry),
                               QStringLiteral("login-transition-retry"), _failure);
    retry->setIcon(widgets::icon(QStringLiteral("refresh"), Qt::white, 18));
    retry->setFixedWidth(260);
    failureColumn->addWidget(retry, 0, Qt::AlignHCenter);
    auto *signIn = widgets::textButton(widgets::kitText("loginTransitionSignIn"),
                                       QStringLiteral("login-transition-open-login"), _failure);
    // White on the brand's blue: its own look, not the kit's text button.
    signIn->setProperty("shellRole", QVariant());
    failureColumn->addWidget(signIn, 0, Qt::AlignHCenter);
    failureColumn->addStretch(1);
    _stack->addWidget(_failure);
    connect(retry, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->retryTransition(), QStringLiteral("LoginTransition"), QStringLiteral("retry"));
    });
    connect(signIn, &QPushButton::clicked, _state, &LoginTransitionState::recoverToLogin);
    connect(_state, &LoginTransitionState::changed, this, &LoginTransitionScreen::refresh);
    refresh();
    _state->start();
}

void LoginTransitionScreen::refresh() {
    const SignInTarget &target = _state->target();
    const bool privateAccount = _state->privateAccount();
    signin::BrandedWelcomeView::Greeting greeting = welcomeNames(target, _state->memberName(), privateAccount);
    greeting.systemAdmin = target.isSystemAdmin || target.organizationId == kSystemAdminOrganizationKey;
    greeting.show = true;
    greeting.shrinkName = privateAccount;
    _welcome->setGreeting(greeting);
    if (!_state->logoSource().isEmpty() && _state->logoSource() != _shownLogo) {
        _shownLogo = _state->logoSource();
        _welcome->setOrganizationLogo(_ctx.branding, target.organizationId, _shownLogo);
    }
    switch (_state->phase()) {
    case LoginTransitionState::Phase::checking:
        _stack->setCurrentWidget(_checking);
        break;
    case LoginTransitionState::Phase::welcome:
        _stack->setCurrentWidget(_welcome);
        break;
    case LoginTransitionState::Phase::failure:
        _stack->setCurrentWidget(_failure);
        break;
    case LoginTransitionState::Phase::start:
        // The start screen put itself on top.
        break;
    }
}

void LoginTransitionScreen::playWelcome(bool animated) {
    _welcome->setParticlesVisible(animated);
    if (animated) {
        _welcome->play(1400, 1000, 1200);
    } else {
        _welcome->play(0, 0, 0);
    }
}

void LoginTransitionScreen::stopWelcome() {
    _welcome->stopParticles();
}

bool LoginTransitionScreen::openNext(bool animated) {
    const SignInTarget &target = _state->target();
    QWidget *next = target.isSystemAdmin ? _ctx.screens.adminHome() : _ctx.screens.homeScreen(target);
    return nav::replaceAll(this, next, animated);
}

void LoginTransitionScreen::openStart() {
    nav::replaceAll(this, _ctx.screens.startScreen(true), false);
}

void LoginTransitionScreen::showStartInPlace() {
    QWidget *start = showStartScreenInPlace(_ctx, _stack);
    if (start->objectName().isEmpty()) {
        start->setObjectName(QStringLiteral("startScreenInPlace"));
    }
}

} // namespace quorvel
