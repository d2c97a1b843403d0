#pragma once

#include "models/game.h"
#include "models/game_todo.h"
#include "models/organization.h"
#include "models/role.h"
#include "platform/preferences_store.h"
#include "services/home/dashboard_game_rules.h"
#include "services/home/home_data_source.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the home screen is opened with; fixed for its lifetime.
struct HomeScreenArguments {
    // The organisation's text id or its UUID.
    QString organizationId;
    std::optional<QString> loginIdentifier;
    std::optional<QString> memberId;
    // Shown at once when given.
    std::optional<Organization> organization;
    bool setupTutorial = false;
};

// A game's tasks as the dashboard last read them.
struct DashboardGameTodos {
    std::vector<GameTodo> todos;
    bool hasOpen = false;
    qint64 loadedAtMillis = 0;
};

// The home screen's state: the organisation it shows, the member's game scope, the dashboard's
// two game lists and the timers of the home context. The widget shows it and forwards input; the
// logic runs here, without pixels. Everything runs on the one event loop; work that resumes after
// the state was disposed finds it unmounted and applies nothing.
class HomeScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kGamesRefreshInterval{60000};
    static constexpr std::chrono::milliseconds kPermissionsRefreshInterval{60000};
    static constexpr std::chrono::milliseconds kConsentRecheckInterval{300000};
    static constexpr std::chrono::milliseconds kNotificationHeartbeat{15000};
    static constexpr std::chrono::milliseconds kDelayedCheck{2000};
    static constexpr std::chrono::milliseconds kGamesFetchLimit{12000};
    static constexpr std::chrono::milliseconds kGameScopeLimit{10000};
    static constexpr std::chrono::milliseconds kOrganizationUuidLimit{5000};
    static constexpr std::chrono::milliseconds kTodoReloadAfter{30000};

    enum class OrganizationLoad { waiting, failed, ready };

    HomeScreenState(HomeDataSource &data, PreferencesStore &preferences, Clock &clock, HomeScreenArguments arguments,
                    QObject *parent = nullptr);
    ~HomeScreenState() override;

    // Starts the screen's work in its fixed order; nothing of it is awaited.
    void start();
    // Ends timers, listeners and subscriptions; later results are dropped. Idempotent.
    void dispose();
    bool isMounted() const { return _started && !_disposed; }

    // Whether the screen's page is the navigator's topmost one; none counts as current.
    void setRouteIsCurrent(std::function<bool()> probe) { _routeIsCurrent = std::move(probe); }
    // Mounted, the application resumed and the page current.
    bool shouldRunHomePeriodicWork() const;

    // What the view reads.
    OrganizationLoad organizationLoad() const { return _organizationLoad; }
    const std::optional<Organization> &organization() const { return _organization; }
    const QString &organizationError() const { return _organizationError; }
    const std::optional<QString> &organizationUuid() const { return _organizationUuid; }
    // The organisation id handed to other screens: the UUID once known.
    QString organizationKey() const { return _organizationUuid.value_or(_arguments.organizationId); }
    const QString &memberId() const { return _memberId; }
    const QString &memberName() const { return _memberName; }
    const QString &memberNumber() const { return _memberNumber; }
    bool isPrivateAccount() const { return _isPrivateAccount; }
    const std::vector<Game> &activeGames() const { return _activeGames; }
    const std::vector<Game> &upcomingGames() const { return _upcomingGames; }
    bool isLoadingGames() const { return _isLoadingGames; }
    bool gamesLoadFailed() const { return _gamesLoadFailed; }
    bool showTodoInfo() const { return _showTodoInfo; }
    const QHash<QString, DashboardGameTodos> &todosByGame() const { return _todosByGame; }
    const QSet<QString> &dismissedGameIds() const { return _dismissedGameIds; }
    bool memberSeesAllGames() const { return _memberSeesAllGames; }
    const std::optional<MemberRoleGameScope> &memberGameScope() const { return _memberGameScope; }
    HomePermissionAccess permissionAccess() const { return _access; }
    // The unread notifications last applied to the header's badge; -1 before the first count.
    int lastUnreadCount() const { return _lastUnreadCount; }
    const HomeScreenArguments &arguments() const { return _arguments; }

    // The retry of a failed organisation load: loads it again, then the games.
    void reloadOrganization();
    // The first load of the dashboard's games (also the retry after a failed one).
    QCoro::Task<void> loadUpcomingGames();
    // A fetch of the organisation's games from the backend into the local copy; dropped while one runs.
    QCoro::Task<void> refreshGames();
    // (Re)attaches the local and the remote games listener for the current UUID.
    QCoro::Task<void> listenGames();
    QCoro::Task<void> refreshMemberGameScope();
    QCoro::Task<void> loadDismissed();
    QCoro::Task<void> loadTodosForGames(std::vector<Game> games);

    // How often each periodic job has done its work (ticks that skipped do not count).
    struct WorkCounts {
        int gamesRefreshes = 0;
        int permissionChecks = 0;
        int consentChecks = 0;
        int heartbeats = 0;
    };
    const WorkCounts &workCounts() const { return _workCounts; }

signals:
    // Something the view shows changed.
    void changed();
    // The unread count for the header's badge changed.
    void unreadCountChanged(int count);
    // The first games load failed; the view says "Error loading games".
    void gamesLoadFailedNotice();

private:
    class Periodic;

    void setHomeState(const std::function<void()> &change);
    void homeTrace(const QString &text) const;
    QString effectiveMemberId() const;
    bool isPrivateNow() const;
    std::optional<QString> prefString(const QString &key) const;

    void loadPreferences();
    void onLifecycleChanged(AppLifecycleState state);
    void onConnectivityChanged();

    // Organisation (the UUID, the local-first record, the logo).
    void startOrganizationLoad();
    QCoro::Task<void> initOrganizationFuture(int generation);
    QCoro::Task<void> loadOrganizationUuid();
    QCoro::Task<Organization> loadOrganizationWithCache();
    QCoro::Task<void> prepareDashboardDataAfterOrganization();
    QCoro::Task<void> refreshSeededOrganization(Organization organization);
    void ensureOrganizationUuidResolved(const Organization &organization);
    void showOrganization(const Organization &organization);
    void syncLogo(const Organization &organization);

    // Games.
    bool processGames(const std::vector<Game> &games);
    void processGamesFromList(const std::vector<Game> &games);
    QCoro::Task<void> applyRemoteGames(std::vector<Game> games, QString viewerId, QString organizationUuid);
    bool isCurrentGameCacheScope(const QString &viewerId, const QString &organizationUuid) const;
    QCoro::Task<QSet<QString>> pendingGameIds();
    QCoro::Task<void> upsertRemoteGamesWithoutPendingMutations(std::vector<Game> games);
    QCoro::Task<void> removeGamesOutsideConfirmedScope(QString organizationUuid, MemberRoleGameScope scope,
                                                       QString viewerId);
    QString scopeViewerId() const;

    // Work of features this screen does not carry yet; each is a documented no-op.
    void checkPermissions();
    void checkConsentGate(bool force);
    void startUpdateCheck();
    void refreshNotificationBadge();
    void restoreLockedGameIfNeeded();
    void loadDashboardShortcuts();

    HomeDataSource &_data;
    PreferencesStore &_preferences;
    Clock &_clock;
    HomeScreenArguments _arguments;
    std::function<bool()> _routeIsCurrent;
    LifetimeGuard _lifetime;
    bool _started = false;
    bool _disposed = false;

    OrganizationLoad _organizationLoad = OrganizationLoad::waiting;
    int _organizationGeneration = 0;
    std::optional<Organization> _organization;
    QString _organizationError;
    std::optional<QString> _organizationUuid;
    QString _userIdentifier;
    QString _memberId;
    QString _memberName;
    QString _memberNumber;
    bool _isPrivateAccount = false;
    bool _appOfflineMode = false;
    bool _showTodoInfo = true;
    int _lastUnreadCount = -1;
    HomePermissionAccess _access;

    QSet<QString> _dismissedGameIds;
    std::vector<Game> _activeGames;
    std::vector<Game> _upcomingGames;
    QHash<QString, DashboardGameTodos> _todosByGame;
    bool _isLoadingGames = true;
    bool _gamesLoadFailed = false;
    bool _isRefreshingGames = false;
    bool _isLoadingTodos = false;
    bool _memberSeesAllGames = false;
    std::optional<MemberRoleGameScope> _memberGameScope;
    std::optional<QString> _memberGameScopeKey;
    std::unique_ptr<HomeDataSource::Subscription> _localGamesSubscription;
    std::unique_ptr<HomeDataSource::Subscription> _remoteGamesSubscription;

    std::unique_ptr<Periodic> _gamesRefreshTimer;
    std::unique_ptr<Periodic> _permissionsRefreshTimer;
    std::unique_ptr<Periodic> _consentRecheckTimer;
    std::unique_ptr<Periodic> _notificationHeartbeatTimer;
    Clock::TimerId _delayedCheck = 0;
    std::vector<QMetaObject::Connection> _connections;
    WorkCounts _workCounts;
};

} // namespace quorvel
