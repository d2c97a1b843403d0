#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/home/home_frame.h"
#include "services/home/drawer_state.h"
#include "startup/my_tasks_wiring.h"
#include "startup/private_games_wiring.h"

#include <memory>

namespace quorvel {

class AppServices;
class BackendServices;
class SignInWiring;

// The home frame and its navigation drawer over the composition root: what the drawer reads and
// where its entries lead. Destinations this build lacks open their labelled stand-ins.
class HomeFrameWiring final : public home::DrawerBackend, public home::AppMenuNavigation {
public:
    HomeFrameWiring(AppServices &services, BackendServices &backend, SignInWiring &signIn);

    // The home frame for the signed-in target, around the body (a stand-in until the dashboard).
    QWidget *homeScreen(const SignInTarget &target);
    // What a page's navigation drawer is built with.
    home::AppMenuDrawerContext drawerContext();
    // The private account's games and invitations.
    QWidget *privateGamesScreen(PrivateGamesScreen::Arguments arguments);

    // DrawerBackend
    bool isOffline() const override;
    void watchConnectivity(QObject *context, std::function<void()> onChange) override;
    QCoro::Task<int> savedAccountCount() override;
    QCoro::Task<std::vector<Member>> localMembers(QString organizationUuid) override;
    QCoro::Task<std::optional<Organization>> localOrganization(QString organizationUuid) override;
    QCoro::Task<bool> isCurrentIdentity(QString memberId, QString organizationUuid,
                                        std::optional<QString> organizationTextId) override;
    QCoro::Task<std::optional<QString>> cacheOrganizationLogo(QString organizationUuid, QString memberId,
                                                              QString storagePath) override;
    BetaService *betaService() override;
    MemberAvatarSource *avatarSource() override;

    // AppMenuNavigation
    void openEntry(QWidget *from, home::DrawerEntry entry) override;
    void openSupport(QWidget *from, QString organizationId, std::optional<QString> memberId) override;
    void openOwnAccount(QWidget *from, QString organizationId, QString memberId) override;
    void openNotifications(QWidget *from) override;
    int unreadNotificationCount() const override;

private:
    // "My tasks" for the signed-in member, or null when none is known.
    QWidget *myTasksScreen();
    void openDrawerOver(QWidget *host, const QString &organizationId, const std::optional<QString> &memberId);

    AppServices &_services;
    BackendServices &_backend;
    std::unique_ptr<MemberAvatarSource> _avatars;
    SignInWiring &_signIn;
    // One refresh per organisation and member every 120 s, for the whole process.
    home::DrawerRefreshThrottle _throttle;
    AppMyTasksEnvironment _myTasks{_services, _backend};
    // The private account's games and invitations; its drawer is this frame's.
    AppPrivateGamesEnvironment _privateGames;
};

} // namespace quorvel
