#pragma once

#include "screens/account/account_security_screen.h"
#include "screens/auth/registration_screens.h"
#include "screens/auth/sign_in_context.h"
#include "services/accounts/sign_in_gateway.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/organization/member_avatar_loader.h"
#include "startup/session_pages.h"

#include <QPointer>

#include <memory>

namespace quorvel {

class AppGameDayEnvironment;
class AppNavigator;
class AppServices;
class BackendServices;
class MainWindowScreens;
class HomeFrameWiring;
class LegalDocumentBackend;
class NotificationsWiring;
class RadioRecordingExitGuard;

// The sign-in screens over the composition root: their backend reads and the screens they open.
// Destinations of subsystems this build lacks are their stand-ins.
class SignInWiring final : public SignInScreens,
                           public SessionPages,
                           public RegistrationNeighbours,
                           public OwnAccountNeighbours {
public:
    // shell: the window's own pages (the start decision the root screen is).
    SignInWiring(AppServices &services, BackendServices &backend, MainWindowScreens &shell);
    ~SignInWiring() override;

    SignInContext context() override;
    RegistrationContext registrationContext();

    // The sign-in screens' reads.
    SignInBackend &backend() override { return _gateway; }

    // SignInScreens
    QWidget *startScreen(bool skipLoginCheck) override;
    QWidget *clubLoginScreen(std::optional<QString> initialIdentifier) override;
    QWidget *loginTransitionScreen(SignInTarget target) override;
    QWidget *startupWithOrgScreen(SignInTarget target) override;
    QWidget *homeScreen(SignInTarget target) override;
    QWidget *adminHome() override;
    QWidget *gameDayScreen(Game game, SignInTarget) override { return gameDayScreen(std::move(game), false); }
    // popOnBack: opened over another screen (the game workspace), to which its way back returns.
    QWidget *gameDayScreen(Game game, bool popOnBack) { return gameDayScreen(std::move(game), popOnBack, 2); }
    // initialPage: 0 the protocol, 1 the tasks, 2 the game.
    QWidget *gameDayScreen(Game game, bool popOnBack, int initialPage);
    HomeFrameWiring &homeFrame() { return *_home; }
    // The popups, the routing of tapped notifications and the inbox.
    NotificationsWiring &notifications() { return *_notifications; }
    // The one game-day environment of the session; it also relays the permission changes.
    AppGameDayEnvironment &gameDayEnvironment() override;
    // The stadium page for the organisation, its drawer the home frame's.
    QWidget *stadiumSettingsScreen(QString organizationId, std::optional<QString> memberId) override;
    home::AppMenuDrawerContext drawerContext() override;
    QWidget *privateGamesScreen(PrivateGamesScreen::Arguments arguments) override;
    QWidget *inboxScreen(QString organizationId, std::optional<QString> memberId) override;
    QWidget *switchAccountScreen() override;
    QWidget *forgotPasswordScreen() override;
    QWidget *passwordResetCodeScreen() override;
    QWidget *loginQrScannerScreen() override;
    QWidget *loginQrPasswordScreen(std::function<QWidget *()> next) override;
    QWidget *clubRegistrationScreen() override;
    QWidget *privateRegistrationScreen() override;
    QWidget *rootScreen() override;
    QWidget *loginScreen();

    // RegistrationNeighbours
    QCoro::Task<QStringList> acceptedMemberConsentColumns(QString memberId, QString languageCode) override;
    void openLegalDocumentPreview(QWidget *context, QString documentKey, QString title) override;
    QWidget *tutorialScreen(std::function<void(QWidget *tutorial)> onFinish) override;

    // OwnAccountNeighbours
    QCoro::Task<void> updateMemberNames(QString memberId, QString firstName, QString lastName,
                                        QString organizationId) override;
    QWidget *startScreen() override { return startScreen(false); }
    QString languageCode() const override;
    QCoro::Task<void> changeLanguage(QString languageCode) override;

    void openOwnAccount(QWidget *page, const SignInTarget &target) override;

private:
    // The stadium page of the shared game over from, the game read from the backend.
    QCoro::Task<void> openSharedGameStadium(QPointer<QWidget> from, LiveShareSession session);

    AppServices &_services;
    BackendServices &_backend;
    std::unique_ptr<MemberAvatarSource> _avatars;
    MainWindowScreens &_shell;
    SignInGateway _gateway;
    std::unique_ptr<AppGameDayEnvironment> _gameDay;
    std::unique_ptr<HomeFrameWiring> _home;
    std::unique_ptr<NotificationsWiring> _notifications;
    std::unique_ptr<LegalDocumentBackend> _legalDocuments;
    // What signing out and switching ask about first: the radio recording, then the live share.
    std::unique_ptr<RadioRecordingExitGuard> _exitGuard;
};

} // namespace quorvel
