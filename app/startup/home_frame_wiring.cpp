/*
 * Supplies the home frame and the app menu drawer with their data and opens the pages behind their
 * entries. homeScreen() builds the dashboard inside its frame, and drawerContext() passes the
 * wiring itself to each drawer, which then calls back for counts, watches and navigation. Pages
 * get callbacks into the wiring, so it has to outlive them. The identity comes either from the
 * page, as an argument, or from the session stored on this device, as in openEntry(); a missing
 * member travels as nullopt in one interface and as an empty string in another, and is converted
 * at the border. The watches tie their connections to a context object or to a returned handle,
 * and end with it.
 */
#include "startup/home_frame_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/home/home_screen.h"
#include "screens/settings/settings_route.h"
#include "screens/todo/my_tasks_screen.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_services.h"
#include "services/beta/beta_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/notifications/member_notification_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/supabase/supabase_realtime_channel_source.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/beta_wiring.h"
#include "startup/drawer_opening.h"
#include "startup/gateway_core.h"
#include "startup/home_wiring.h"
#include "startup/members_wiring.h"
#include "startup/planning_wiring.h"
#include "startup/protocol_archive_wiring.h"
#include "startup/radio_protocol_wiring.h"
#include "startup/session_pages.h"
#include "startup/settings_wiring.h"
#include "startup/stadium_wiring.h"
#include "startup/support_wiring.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/form_kit.h"

#include <QPointer>
#include <supabase/postgrest.h>

namespace quorvel {

// The private games environment gets a callback into this wiring and not a drawer context, so the
// context is made when a drawer is opened, after construction has finished.
HomeFrameWiring::HomeFrameWiring(AppServices &services, BackendServices &backend, SessionPages &session)
    : _services(services), _backend(backend), _session(session), _throttle(services.clock()),
      _privateGames(services, backend, [this](QWidget *host, QString organizationId, std::optional<QString> memberId) {
          openDrawerOver(host, organizationId, memberId);
      }) {}

HomeFrameWiring::~HomeFrameWiring() = default;

// A page below a home uses that home's navigation. A page without one gets a navigation kept per
// organisation and member, so repeated calls for the same pair share one object, and another
// member of the same organisation gets a separate one.
HomeNavigation &HomeFrameWiring::homeRoutes(QWidget *from, const QString &organizationId, const QString &memberId) {
    if (HomeNavigation *home = homeNavigationOf(from)) {
        return *home;
    }
    // Looking up a new pair creates an empty slot, and the reference lets the code below fill that
    // very slot.
    std::unique_ptr<HomeNavigation> &kept = _homelessNavigation[{organizationId, memberId}];
    if (!kept) {
        SignInTarget target;
        target.organizationId = organizationId;
        target.memberId = memberId;
        // The target is captured by value: the navigation is kept beyond this call and goes on
        // opening the account of its own pair, even when another member has signed in since.
        kept = makeHomeNavigation(
            _services, _backend, _session, [this, target](QWidget *page) { _session.openOwnAccount(page, target); },
            target,
            [this](QWidget *host, const QString &organization, const QString &member) {
                // The home's callbacks name a missing member with an empty string, the drawer with
                // nullopt. Passing the empty string through would look like a member whose id is
                // empty.
                openDrawerOver(host, organization, member.isEmpty() ? std::nullopt : std::optional<QString>(member));
            },
            drawerContext());
    }
    return *kept;
}

// For pages opened from the game overview's surroundings, hence the fixed marked entry. Pages with
// an entry of their own, such as the protocol archive, call the free function with their own
// destination.
void HomeFrameWiring::openDrawerOver(QWidget *host, const QString &organizationId,
                                     const std::optional<QString> &memberId) {
    quorvel::openDrawerOver(drawerContext(), host, organizationId, memberId, home::AppMenuDestination::gameOverview);
}

// Builds the dashboard first, because the frame takes it as its content, and then joins the two by
// signals. The caller receives the frame, without a parent, and has to place it, as
// openDashboard() does.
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
        _services, _backend, _session, [this, target](QWidget *page) { _session.openOwnAccount(page, target); }, target,
        false, openDrawer, drawer);
    auto *frame = new home::HomeFrame(ctx, dashboard);
    QObject::connect(dashboard, &HomeScreen::unreadCountChanged, frame, &home::HomeFrame::setUnreadCount);
    // The bell and the drawer show the signed-in member's unread count, kept live by the inbox
    // service while the dashboard is shown.
    MemberNotificationService &notifications = _backend.memberNotifications();
    // The frame is the context, so the service, which lives longer than a home, stops calling it
    // once it is destroyed.
    QObject::connect(&notifications, &MemberNotificationService::unreadCountChanged, frame,
                     &home::HomeFrame::setUnreadCount);
    // The signal reports changes alone, so the count known so far is set by hand. It comes after
    // the connection and before the listening starts, so that no update falls between the two.
    frame->setUnreadCount(notifications.unreadCount());
    notifications.startListeningForActiveMember(target.memberId);
    // Each of the two is the other's counterpart: the dashboard asks for the drawer, the frame
    // opens it, and the connection below tells the dashboard that it did open, which the set-up
    // tutorial waits for.
    QObject::connect(dashboard, &HomeScreen::drawerRequested, frame, [frame] { frame->openDrawer(); });
    QObject::connect(frame, &home::HomeFrame::drawerOpened, dashboard,
                     [dashboard] { dashboard->state().setupTutorialDrawerOpened(); });
    return frame;
}

// Offline here means that reads from the backend are not allowed at the moment, which is a matter
// of the backend's rules and not of the device's network alone.
bool HomeFrameWiring::isOffline() const {
    return !_session.backend().remoteReadsAllowed();
}

// The callback gets no state, so the listener has to ask again, for example through isOffline().
// The subscription ends with context.
void HomeFrameWiring::watchConnectivity(QObject *context, std::function<void()> onChange) {
    ConnectivityService &connectivity = _backend.core().connectivity();
    QObject::connect(&connectivity, &ConnectivityService::changed, context, [onChange] { onChange(); });
}

namespace {

// Holds a rights listener for as long as its owner lives.
class PermissionListenerHold final : public QObject {
public:
    PermissionListenerHold(QObject *owner, ChangeKeyBroadcaster::Subscription subscription)
        : QObject(owner), _subscription(std::move(subscription)) {}

private:
    ChangeKeyBroadcaster::Subscription _subscription;
};

// The drawer's task feed, removed from the client when the drawer lets it go.
class DrawerTaskFeed final : public home::DrawerWatch {
public:
    DrawerTaskFeed(std::unique_ptr<SupabaseRealtimeChannelSource> source,
                   std::unique_ptr<RealtimeChannelSource::Channel> channel)
        : _source(std::move(source)), _channel(std::move(channel)) {}
    // Removing a channel is asynchronous and a destructor cannot wait, so the task is started and
    // left to run, with its failure going to fireAndForget() under the given labels.
    ~DrawerTaskFeed() override {
        if (_channel) {
            fireAndForget(_channel->remove(), QStringLiteral("AppMenuDrawer"), QStringLiteral("task feed remove"));
        }
    }

private:
    // Declared before the channel, so that members are destroyed in the right order: the channel
    // first, then the source that opened it.
    std::unique_ptr<SupabaseRealtimeChannelSource> _source;
    std::unique_ptr<RealtimeChannelSource::Channel> _channel;
};

} // namespace

// Zero and unknown are kept apart: an empty array gives 0, three rows give 3, and a failed request
// or an answer that is not an array gives nullopt. The error is logged here, so a caller has just
// the missing number to deal with.
QCoro::Task<std::optional<int>> HomeFrameWiring::openTaskCount(QString memberId) {
    try {
        // Deleted rows are no open tasks.
        auto query = _backend.core()
                         .gateway()
                         .rest()
                         .from(QStringLiteral("game_todos"))
                         .select(QStringLiteral("id"))
                         .eq(QStringLiteral("assigned_member_id"), memberId)
                         .eq(QStringLiteral("done"), false)
                         .is(QStringLiteral("sync_deleted_at"), nullptr);
        auto executing = query.execute();
        const auto response = co_await executing;
        co_return response.data.is_array() ? std::optional<int>(static_cast<int>(response.data.size())) : std::nullopt;
    } catch (...) {
        appLog(QStringLiteral("[AppMenuDrawer] open tasks unreadable: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// The callback learns that something in the table changed, not what, so the listener has to read
// the count again. The watch lasts as long as the returned handle is held; dropping the handle
// removes the channel.
std::unique_ptr<home::DrawerWatch> HomeFrameWiring::watchTasks(QString memberId, std::function<void()> onChange) {
    // Each feed has its own source over the client's shared realtime connection, so a drawer that
    // closes takes down its own channel and leaves those of other screens alone.
    auto source = std::make_unique<SupabaseRealtimeChannelSource>(_backend.core().client().realtime());
    auto channel = source->open(QStringLiteral("drawer_my_tasks_") + memberId, {{QStringLiteral("game_todos"), {}, {}}},
                                [onChange](const QString &) { onChange(); }, {});
    // Moving the pointers leaves the objects where they are, so the channel still finds the source
    // it was opened from.
    return std::make_unique<DrawerTaskFeed>(std::move(source), std::move(channel));
}

void HomeFrameWiring::watchPermissions(QObject *context, std::function<void()> onChange) {
    // Qt clears this pointer early in the context's destruction, before it deletes the children. A
    // rights change announced in between finds it null and does not call into a half-destroyed
    // page.
    QPointer<QObject> alive(context);
    // Not stored on purpose: the context becomes the parent and deletes it.
    new PermissionListenerHold(context, _services.permissions().addListener([alive, onChange] {
        if (alive) {
            onChange();
        }
    }));
}

// Returns the service's task as it is, without a coroutine of its own. The caller awaits it
// directly and gets its errors unchanged.
QCoro::Task<std::vector<GameSeason>> HomeFrameWiring::gameSeasons(QString organizationUuid) {
    // As the season list reads them: the backend when it answers, else the stored copy.
    return _backend.localFirstReads().getGameSeasonsLocalFirst(std::move(organizationUuid), {}, true);
}

QCoro::Task<int> HomeFrameWiring::savedAccountCount() {
    // Held by value in the coroutine's frame, so it exists until the read has finished. Calling
    // getSavedAccounts() on a temporary would leave the running task without its object.
    SavedAccountsService accounts = _services.accounts().auth().savedAccounts();
    auto reading = accounts.getSavedAccounts();
    const std::vector<SavedAccount> saved = co_await reading;
    co_return static_cast<int>(saved.size());
}

// Reads the local database and does not ask the backend, so the answer is as fresh as the last
// stored copy. The same goes for localOrganization().
QCoro::Task<std::vector<Member>> HomeFrameWiring::localMembers(QString organizationUuid) {
    return _backend.localDatabase().organizations().getMembersByOrganization(std::move(organizationUuid));
}

QCoro::Task<std::optional<Organization>> HomeFrameWiring::localOrganization(QString organizationUuid) {
    return _backend.localDatabase().organizations().getOrganizationByUuid(std::move(organizationUuid));
}

// The decision lies with the authentication service, so a drawer that has waited for an answer can
// check whether its member and organisation are still the signed-in ones before showing it.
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

QCoro::Task<std::optional<Member>> HomeFrameWiring::currentMember() {
    auto asking = _services.accounts().auth().getCurrentMember();
    co_return co_await asking;
}

// Made at the first call and kept, so all drawers of this wiring share one source. The pointer is
// borrowed: the wiring keeps the ownership, and a caller must not delete it.
MemberAvatarSource *HomeFrameWiring::avatarSource() {
    if (!_avatars) {
        _avatars = makeMemberAvatarSource(_services, _backend);
    }
    return _avatars.get();
}

// Each case ends with its own return and there is no default, so that a compiler with switch
// warnings on can point out a new entry that has no case.
void HomeFrameWiring::openEntry(QWidget *from, home::DrawerEntry entry) {
    // The entries act for the organisation and member signed in on this device.
    const QString organization = _services.session().member().storedOrganizationUuid().value_or(QString());
    const std::optional<QString> member = _services.session().member().storedMemberId();
    switch (entry) {
    case home::DrawerEntry::dashboard:
        openDashboard(from, organization, member);
        return;
    case home::DrawerEntry::switchAccount:
        nav::push(from, _session.switchAccountScreen(), true);
        return;
    case home::DrawerEntry::clubSettings:
    // Both entries open the same settings route and differ in the scope alone: club for the club's
    // settings, general for the rest.
    case home::DrawerEntry::generalSettings: {
        SettingsScreenArguments arguments;
        arguments.organizationId = organization;
        arguments.memberId = member;
        arguments.scope =
            entry == home::DrawerEntry::clubSettings ? SettingsSectionScope::club : SettingsSectionScope::general;
        // The route may yield no page. The home is checked again after closing just when there is
        // one, since settings changed there can alter what the home shows.
        if (QWidget *page = nav::open(from, SettingsRoute{drawerContext(), std::move(arguments)})) {
            recheckHomeWhenClosed(from, page);
        }
        return;
    }
    case home::DrawerEntry::stadium:
        nav::open(from, StadiumSettingsRoute{organization, member});
        return;
    case home::DrawerEntry::gameOverview:
        // homeRoutes() needs a string as its key, so a missing member becomes an empty one there,
        // while the overview itself still receives the optional.
        planning_wiring::openCurrentSeasonGames(_services, _backend,
                                                homeRoutes(from, organization, preference::trimmedOrEmpty(member)),
                                                from, organization, member, false);
        return;
    case home::DrawerEntry::privateGames: {
        PrivateGamesScreen::Arguments arguments;
        arguments.organizationId = organization;
        arguments.memberId = member;
        nav::push(from, new PrivateGamesScreen(_privateGames, std::move(arguments)), true);
        return;
    }
    case home::DrawerEntry::protocolArchive:
        // The page's drawer gets its own callback so that it marks the archive and not the game
        // overview as the current entry. The identity comes from the page when the drawer opens,
        // not from this call.
        nav::push(from,
                  makeProtocolArchiveScreen(
                      _services, _backend, organization, member,
                      [this](QWidget *host, const QString &organizationId, const std::optional<QString> &memberId) {
                          quorvel::openDrawerOver(drawerContext(), host, organizationId, memberId,
                                                  home::AppMenuDestination::protocolArchive);
                      }),
                  true);
        return;
    case home::DrawerEntry::myTasks:
        // Without a known member the entry only closed the drawer.
        if (QWidget *page = myTasksScreen()) {
            nav::push(from, page, true);
        }
        return;
    case home::DrawerEntry::betaFeatures:
        nav::push(from, makeBetaFeaturesScreen(_services, _backend, drawerContext(), organization, member), true);
        return;
    case home::DrawerEntry::radioProtocol: {
        const RadioProtocolDrawerOpener drawer = [this](QWidget *host, QString organizationId,
                                                        std::optional<QString> memberId) {
            quorvel::openDrawerOver(drawerContext(), host, std::move(organizationId), std::move(memberId),
                                    home::AppMenuDestination::radioProtocol);
        };
        // The hub opens asynchronously, and the page it starts from may be closed in the meantime.
        // The QPointer turns null then, where a plain pointer would dangle.
        fireAndForget(openRadioProtocolHub(_services, _backend, QPointer<QWidget>(from), drawer, organization, member),
                      QStringLiteral("HomeFrame"), QStringLiteral("radio protocol"));
        return;
    }
    case home::DrawerEntry::support:
        // Without the drawer's page the signed-in organisation is the page's.
        openSupport(from, organization, member);
        return;
    case home::DrawerEntry::logout:
        // The drawer signs out itself.
        return;
    }
}

// The wiring appears twice because it fills two roles for the drawer: it answers its questions and
// it opens its pages. Every context refers back to this object, so no drawer may outlive it.
home::AppMenuDrawerContext HomeFrameWiring::drawerContext() {
    return home::AppMenuDrawerContext{_session.context(), _services.permissions(), *this, _throttle, *this};
}

void HomeFrameWiring::openDashboard(QWidget *from, QString organizationId, std::optional<QString> memberId) {
    // The home takes the place of every page, so that its back leaves the app as from the start;
    // a page without its own member opens it for the one signed in on this device.
    SignInTarget target;
    target.organizationId = std::move(organizationId);
    target.memberId = preference::trimmedOrEmpty(memberId);
    // The given member wins. With none given, or a blank one, the session's member is used; if
    // that is empty too, the home opens with an empty member, which homeScreen() turns into
    // nullopt for the frame.
    if (target.memberId.isEmpty()) {
        target.memberId = _services.session().member().memberId();
    }
    // The new home is complete, with its listening started, before the old pages are replaced, so
    // from is still there while the home is being built.
    nav::replaceAll(from, homeScreen(target), true);
}

void HomeFrameWiring::openGameOverview(QWidget *from, QString organizationId, std::optional<QString> memberId,
                                       home::GameOverviewTarget target) {
    // Has to come before the next call, which moves the two ids away; looked up afterwards, the
    // navigation would be kept under empty keys.
    HomeNavigation &home = homeRoutes(from, organizationId, preference::trimmedOrEmpty(memberId));
    planning_wiring::openGameOverview(_services, _backend, home, from, std::move(organizationId), std::move(memberId),
                                      target.autoRedirect, std::move(target.season));
}

void HomeFrameWiring::openSupport(QWidget *from, QString organizationId, std::optional<QString> memberId) {
    nav::push(from, makeContactSupportScreen(_services, _backend, drawerContext(), organizationId, memberId), true);
}

// Returns null when neither the session nor the permission service knows a member, and the caller
// has to check for that. The page comes without a parent, so whoever receives it has to place it.
QWidget *HomeFrameWiring::myTasksScreen() {
    // The drawer opens the entry only for a known member: the signed-in one of this device.
    QString memberId = _services.session().member().memberId();
    // The session is asked first, and the permission service's active member is the fallback. The
    // organisation below still comes from the session in both cases.
    if (memberId.isEmpty()) {
        memberId = _services.permissions().activeMemberId().value_or(QString());
    }
    if (memberId.isEmpty()) {
        return nullptr;
    }
    return new MyTasksScreen(_myTasks, drawerContext(), _services.session().member().organizationUuid(), memberId);
}

// Packs the two ids into the target the session pages expect. They are the ones of the calling
// page, not the stored ones, so the account opened belongs to the page.
void HomeFrameWiring::openOwnAccount(QWidget *from, QString organizationId, QString memberId) {
    SignInTarget target;
    target.organizationId = std::move(organizationId);
    target.memberId = std::move(memberId);
    _session.openOwnAccount(from, target);
}

int HomeFrameWiring::unreadNotificationCount() const {
    return _backend.memberNotifications().unreadCount();
}

// The callback is not called with the present count, so a caller that shows a number at once reads
// unreadNotificationCount() as well. The connection ends with context.
void HomeFrameWiring::watchUnreadNotifications(QObject *context, const std::optional<QString> &memberId,
                                               std::function<void(int count)> onChange) {
    MemberNotificationService &notifications = _backend.memberNotifications();
    QObject::connect(&notifications, &MemberNotificationService::unreadCountChanged, context,
                     [onChange](int count) { onChange(count); });
    const QString member = preference::trimmedOrEmpty(memberId);
    // Without a member the connection stands but no listening is started, so the callback still
    // follows counts that another part of the application, such as homeScreen(), keeps live.
    if (!member.isEmpty()) {
        notifications.startListeningForActiveMember(member);
    }
}

// The inbox belongs to the member stored on this device, whatever member the page from was opened
// for.
void HomeFrameWiring::openNotifications(QWidget *from) {
    const std::optional<QString> member = _services.session().member().storedMemberId();
    const QString organization = _services.session().member().storedOrganizationUuid().value_or(QString());
    nav::push(from, _session.inboxScreen(organization, member), true);
}

// Uses the same environment as the drawer's entry, so both ways to the page behave alike. Unlike
// openEntry(), it leaves the pushing to the caller and takes the identity from the arguments.
QWidget *HomeFrameWiring::privateGamesScreen(PrivateGamesScreen::Arguments arguments) {
    return new PrivateGamesScreen(_privateGames, std::move(arguments));
}

} // namespace quorvel
