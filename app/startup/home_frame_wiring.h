#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/home/home_frame.h"
#include "services/home/drawer_state.h"
#include "startup/my_tasks_wiring.h"
#include "startup/private_games_wiring.h"

#include <map>
#include <memory>
#include <utility>

namespace quorvel {

class AppServices;
class BackendServices;
class HomeNavigation;
class SessionPages;

// The home frame and its navigation drawer over the composition root: what the drawer reads and
// where its entries lead.
class HomeFrameWiring final : public home::DrawerBackend, public home::AppMenuNavigation {
public:
    HomeFrameWiring(AppServices &services, BackendServices &backend, SessionPages &session);
    ~HomeFrameWiring() override;

    // The home frame for the signed-in target, around the body (a stand-in until the dashboard).
    QWidget *homeScreen(const SignInTarget &target);
    // What a page's navigation drawer is built with.
    home::AppMenuDrawerContext drawerContext();
    // The navigation drawer over host, its game overview entry marked.
    void openDrawerOver(QWidget *host, const QString &organizationId, const std::optional<QString> &memberId);
    // The private account's games and invitations.
    QWidget *privateGamesScreen(PrivateGamesScreen::Arguments arguments);

    // DrawerBackend
    bool isOffline() const override;
    void watchConnectivity(QObject *context, std::function<void()> onChange) override;
    void watchPermissions(QObject *context, std::function<void()> onChange) override;
    QCoro::Task<std::optional<int>> openTaskCount(QString memberId) override;
    std::unique_ptr<home::DrawerWatch> watchTasks(QString memberId, std::function<void()> onChange) override;
    QCoro::Task<std::vector<GameSeason>> gameSeasons(QString organizationUuid) override;
    QCoro::Task<int> savedAccountCount() override;
    QCoro::Task<std::vector<Member>> localMembers(QString organizationUuid) override;
    QCoro::Task<std::optional<Organization>> localOrganization(QString organizationUuid) override;
    QCoro::Task<bool> isCurrentIdentity(QString memberId, QString organizationUuid,
                                        std::optional<QString> organizationTextId) override;
    QCoro::Task<std::optional<QString>> cacheOrganizationLogo(QString organizationUuid, QString memberId,
                                                              QString storagePath) override;
    BetaService *betaService() override;
    MemberAvatarSource *avatarSource() override;
    QCoro::Task<std::optional<Member>> currentMember() override;

    // AppMenuNavigation
    void openEntry(QWidget *from, home::DrawerEntry entry) override;
    void openSupport(QWidget *from, QString organizationId, std::optional<QString> memberId) override;
    void openDashboard(QWidget *from, QString organizationId, std::optional<QString> memberId) override;
    void openGameOverview(QWidget *from, QString organizationId, std::optional<QString> memberId,
                          home::GameOverviewTarget target) override;
    void openOwnAccount(QWidget *from, QString organizationId, QString memberId) override;
    void openNotifications(QWidget *from) override;
    int unreadNotificationCount() const override;
    void watchUnreadNotifications(QObject *context, const std::optional<QString> &memberId,
                                  std::function<void(int count)> onChange) override;

private:
    // "My tasks" for the signed-in member, or null when none is known.
    QWidget *myTasksScreen();
    // The home screen's routes in from's window, or kept ones for the organisation and member.
    HomeNavigation &homeRoutes(QWidget *from, const QString &organizationId, const QString &memberId);

    AppServices &_services;
    BackendServices &_backend;
    std::unique_ptr<MemberAvatarSource> _avatars;
    SessionPages &_session;
    // One refresh per organisation and member every 120 s, for the whole process.
    home::DrawerRefreshThrottle _throttle;
    AppMyTasksEnvironment _myTasks{_services, _backend};
    // The private account's games and invitations; its drawer is this frame's.
    AppPrivateGamesEnvironment _privateGames;
    // The home's routes for stacks without a home, one per organisation and member, kept for the
    // process since the pages they open refer to them.
    std::map<std::pair<QString, QString>, std::unique_ptr<HomeNavigation>> _homelessNavigation;
};

} // namespace quorvel
