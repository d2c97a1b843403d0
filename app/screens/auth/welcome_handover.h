#pragma once

#include "screens/auth/branded_welcome_view.h"
#include "screens/auth/sign_in_context.h"

#include <QStackedLayout>
#include <QString>
#include <QWidget>

#include <optional>

// What the two welcomes (after a sign-in and on a start with a known club) do alike.
namespace quorvel {

// A welcome's names for target: the member's name and, but for a private account, the club's.
// The screen decides the rest of the greeting.
inline signin::BrandedWelcomeView::Greeting
welcomeNames(const SignInTarget &target, const std::optional<QString> &memberName, bool privateAccount) {
    signin::BrandedWelcomeView::Greeting greeting;
    if (target.organization) {
        greeting.memberName = memberName;
        if (!privateAccount) {
            greeting.organizationName = target.organization->name;
        }
    }
    return greeting;
}

// Shows the start screen in stack in place of the welcome: the way out when the welcome cannot go on.
inline QWidget *showStartScreenInPlace(SignInContext &ctx, QStackedLayout *stack) {
    QWidget *start = ctx.screens.startScreen(true);
    stack->addWidget(start);
    stack->setCurrentWidget(start);
    return start;
}

} // namespace quorvel
