#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/planning/private_games_screen.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppGameDayEnvironment;
class SignInBackend;

// What the session's sign-in offers the wirings it owns (the home frame, the notifications, the
// match day) and that call back into it. It lives below all of them, so that none includes another.
class SessionPages {
public:
    // The sign-in screens' context and reads.
    virtual SignInContext context() = 0;
    virtual SignInBackend &backend() = 0;
    // The home of target (the home frame around the dashboard).
    virtual QWidget *homeScreen(SignInTarget target) = 0;
    virtual QWidget *switchAccountScreen() = 0;
    // Opens the own account of the signed-in member over page.
    virtual void openOwnAccount(QWidget *page, const SignInTarget &target) = 0;
    // The one game-day environment of the session.
    virtual AppGameDayEnvironment &gameDayEnvironment() = 0;
    // The stadium page for the organisation, its drawer the home frame's.
    virtual QWidget *stadiumSettingsScreen(QString organizationId, std::optional<QString> memberId) = 0;
    // What a page's navigation drawer is built with (the home frame's).
    virtual home::AppMenuDrawerContext drawerContext() = 0;
    // The private account's games and invitations, their drawer the home frame's.
    virtual QWidget *privateGamesScreen(PrivateGamesScreen::Arguments arguments) = 0;
    // The inbox of the signed-in member.
    virtual QWidget *inboxScreen(QString organizationId, std::optional<QString> memberId) = 0;

protected:
    ~SessionPages() = default;
};

} // namespace quorvel
