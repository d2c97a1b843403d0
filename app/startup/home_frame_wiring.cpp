#include "startup/home_frame_wiring.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_widgets.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/home/home_screen.h"
#include "screens/standins/standin_screens.h"
#include "screens/todo/my_tasks_screen.h"
#include "services/accounts/accounts_services.h"
#include "services/beta/beta_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/notifications/member_notification_service.h"
#include "services/permissions/effective_permission_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/beta_wiring.h"
#include "startup/drawer_opening.h"
#include "startup/gateway_core.h"
#include "startup/home_wiring.h"
#include "startup/members_wiring.h"
#include "startup/notifications_wiring.h"
#include "startup/planning_wiring.h"
#include "startup/protocol_archive_wiring.h"
#include "startup/radio_protocol_wiring.h"
#include "startup/settings_wiring.h"
#include "startup/sign_in_wiring.h"
#include "startup/stadium_wiring.h"
#include "startup/support_wiring.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"

#include <QPointer>

namespace quorvel {

HomeFrameWiring::HomeFrameWiring(AppServices &services, BackendServices &backend, SignInWiring &signIn)
    : _services(services), _backend(backend), _signIn(signIn), _throttle(services.clock()),
      _privateGames(services, backend, [this](QWidget *host, QString organizationId, std::optional<QString> memberId) {
          openDrawerOver(host, organizationId, memberId);
      }) {}

void HomeFrameWiring::openDrawerOver(QWidget *host, const QString &organizationId,
                                     const std::optional<QString> &memberId) {
    quorvel::openDrawerOver(drawerContext(), host, organizationId, memberId, home::AppMenuDestination::gameOverview);
}

QWidget *HomeFrameWiring::homeScreen(const SignInTarget &target) {
    const home::AppMenuDrawerContext drawer = drawerContext();
    home::HomeFrameContext ctx{drawer, target.organizationId,
                               target.memberId.isEmpty() ? std::nullopt : std::optional<QString>(target.memberId)};
    // The frame's drawer carries the account entries, so the dashboard shows none of its own.
    // The game workspace opened from the dashboard carries the same drawer, its own entry marked.
    const auto openDrawer = [this](QWidget *host, const QString &organizationId, const QString &memberId) {
        openDrawerOver(host, organizationId, memberId.isEmpty() ? std::nullopt : std::optional<QString>(memberId));
    };
    auto *dashboard = makeHomeScreen(
        _services, _backend, _signIn, [this, target](QWidget *page) { _signIn.openOwnAccount(page, target); }, target,
        false, openDrawer, drawer);
    auto *frame = new home::HomeFrame(ctx, dashboard);
    QObject::connect(dashboard, &HomeScreen::unreadCountChanged, frame, &home::HomeFrame::setUnreadCount);
    // The bell and the drawer show the signed-in member's unread count, kept live by the inbox
    // service while the dashboard is shown.
    MemberNotificationService &notifications = _backend.memberNotifications();
    QObject::connect(&notifications, &MemberNotificationService::unreadCountChanged, frame,
                     &home::HomeFrame::setUnreadCount);
    frame->setUnreadCount(notifications.unreadCount());
    notifications.startListeningForActiveMember(target.memberId);
    QObject::connect(dashboard, &HomeScreen::drawerRequested, frame, [frame] { frame->openDrawer(); });
    QObject::connect(frame, &home::HomeFrame::drawerOpened, dashboard,
                     [dashboard] { dashboard->state().setupTutorialDrawerOpened(); });
    return frame;
}

bool HomeFrameWiring::isOffline() const {
    return !_signIn.backend().remoteReadsAllowed();
}

void HomeFrameWiring::watchConnectivity(QObject *context, std::function<void()> onChange) {
    ConnectivityService &connectivity = _backend.core().connectivity();
    QObject::connect(&connectivity, &ConnectivityService::changed, context, [onChange] { onChange(); });
}

QCoro::Task<int> HomeFrameWiring::savedAccountCount() {
    SavedAccountsService accounts = _services.accounts().auth().savedAccounts();
    auto reading = accounts.getSavedAccounts();
    const std::vector<SavedAccount> saved = co_await reading;
    co_return static_cast<int>(saved.size());
}

QCoro::Task<std::vector<Member>> HomeFrameWiring::localMembers(QString organizationUuid) {
    return _backend.localDatabase().organizations().getMembersByOrganization(std::move(organizationUuid));
}

QCoro::Task<std::optional<Organization>> HomeFrameWiring::localOrganization(QString organizationUuid) {
    return _backend.localDatabase().organizations().getOrganizationByUuid(std::move(organizationUuid));
}

QCoro::Task<bool> HomeFrameWiring::isCurrentIdentity(QString memberId, QString organizationUuid,
                                                     std::optional<QString> organizationTextId) {
    return _services.accounts().auth().isCurrentIdentity(std::move(memberId), std::move(organizationUuid),
                                                         std::move(organizationTextId));
}

QCoro::Task<std::optional<QString>> HomeFrameWiring::cacheOrganizationLogo(QString organizationUuid, QString memberId,
                                                                           QString storagePath) {
    // The shared logo cache fetches (with its limits); the member's file is what the sign-in
    // screens show for this account.
    return _services.organizationBranding().saveMemberLogoFile(std::move(organizationUuid), std::move(memberId),
                                                               std::move(storagePath));
}

BetaService *HomeFrameWiring::betaService() {
    return &_backend.beta();
}

MemberAvatarSource *HomeFrameWiring::avatarSource() {
    if (!_avatars) {
        _avatars = makeMemberAvatarSource(_services, _backend);
    }
    return _avatars.get();
}

void HomeFrameWiring::openEntry(QWidget *from, home::DrawerEntry entry) {
    // The entries act for the organisation and member signed in on this device.
    const QString organization =
        signin::readString(_services.preferences(), QStringLiteral("organization_uuid")).value_or(QString());
    const std::optional<QString> member = signin::readString(_services.preferences(), QStringLiteral("member_id"));
    switch (entry) {
    case home::DrawerEntry::switchAccount:
        signin::push(from, _signIn.switchAccountScreen(), true);
        return;
    case home::DrawerEntry::clubSettings:
    case home::DrawerEntry::generalSettings: {
        SettingsScreenArguments arguments;
        arguments.organizationId = organization;
        arguments.memberId = member;
        arguments.scope =
            entry == home::DrawerEntry::clubSettings ? SettingsSectionScope::club : SettingsSectionScope::general;
        QWidget *page = makeSettingsScreen(_services, _backend, drawerContext(), std::move(arguments));
        recheckHomeWhenClosed(from, page);
        signin::push(from, page, true);
        return;
    }
    case home::DrawerEntry::stadium:
        signin::push(from, makeStadiumSettingsScreen(_services, _backend, drawerContext(), organization, member), true);
        return;
    case home::DrawerEntry::gameOverview:
        if (HomeNavigation *home = homeNavigationOf(from); home) {
            planning_wiring::openCurrentSeasonGames(_services, _backend, *home, from, organization, member, false);
            return;
        }
        break;
    case home::DrawerEntry::privateGames: {
        PrivateGamesScreen::Arguments arguments;
        arguments.organizationId = organization;
        arguments.memberId = member;
        signin::push(from, new PrivateGamesScreen(_privateGames, std::move(arguments)), true);
        return;
    }
    case home::DrawerEntry::protocolArchive:
        signin::push(from,
                     makeProtocolArchiveScreen(
                         _services, _backend, organization, member,
                         [this](QWidget *host, const QString &organizationId, const std::optional<QString> &memberId) {
                             quorvel::openDrawerOver(drawerContext(), host, organizationId, memberId,
                                                     home::AppMenuDestination::protocolArchive);
                         }),
                     true);
        return;
    case home::DrawerEntry::myTasks:
        if (QWidget *page = myTasksScreen()) {
            signin::push(from, page, true);
            return;
        }
        break;
    case home::DrawerEntry::betaFeatures:
        signin::push(from, makeBetaFeaturesScreen(_services, _backend, drawerContext(), organization, member), true);
        return;
    case home::DrawerEntry::radioProtocol: {
        const RadioProtocolDrawerOpener drawer = [this](QWidget *host, QString organizationId,
                                                        std::optional<QString> memberId) {
            quorvel::openDrawerOver(drawerContext(), host, std::move(organizationId), std::move(memberId),
                                    home::AppMenuDestination::radioProtocol);
        };
        fireAndForget(openRadioProtocolHub(_services, _backend, QPointer<QWidget>(from), drawer, organization, member),
                      QStringLiteral("HomeFrame"), QStringLiteral("radio protocol"));
        return;
    }
    case home::DrawerEntry::support:
        // Without the drawer's page the signed-in organisation is the page's.
        openSupport(from, organization, member);
        return;
    default:
        break;
    }
    // Every other area is not part of this build: its stand-in names where the entry leads.
    signin::push(from, makeStandinScreen(home::drawerEntryLabel(entry), {}, true), true);
}

home::AppMenuDrawerContext HomeFrameWiring::drawerContext() {
    return home::AppMenuDrawerContext{_signIn.context(), _services.permissions(), *this, _throttle, *this};
}

void HomeFrameWiring::openSupport(QWidget *from, QString organizationId, std::optional<QString> memberId) {
    signin::push(from, makeContactSupportScreen(_services, _backend, drawerContext(), organizationId, memberId), true);
}

QWidget *HomeFrameWiring::myTasksScreen() {
    // The drawer opens the entry only for a known member: the signed-in one of this device.
    auto stored = [this](const char *key) {
        return signin::trimmedOrEmpty(signin::readString(_services.preferences(), QString::fromLatin1(key)));
    };
    QString memberId = stored("member_id");
    if (memberId.isEmpty()) {
        memberId = _services.permissions().activeMemberId().value_or(QString());
    }
    if (memberId.isEmpty()) {
        return nullptr;
    }
    return new MyTasksScreen(_myTasks, drawerContext(), stored("organization_uuid"), memberId);
}

void HomeFrameWiring::openOwnAccount(QWidget *from, QString organizationId, QString memberId) {
    SignInTarget target;
    target.organizationId = std::move(organizationId);
    target.memberId = std::move(memberId);
    _signIn.openOwnAccount(from, target);
}

int HomeFrameWiring::unreadNotificationCount() const {
    return _backend.memberNotifications().unreadCount();
}

void HomeFrameWiring::openNotifications(QWidget *from) {
    const std::optional<QString> member = signin::readString(_services.preferences(), QStringLiteral("member_id"));
    const QString organization =
        signin::readString(_services.preferences(), QStringLiteral("organization_uuid")).value_or(QString());
    signin::push(from, _signIn.notifications().inboxScreen(organization, member), true);
}

QWidget *HomeFrameWiring::privateGamesScreen(PrivateGamesScreen::Arguments arguments) {
    return new PrivateGamesScreen(_privateGames, std::move(arguments));
}

} // namespace quorvel
