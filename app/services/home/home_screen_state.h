#pragma once

#include "models/game.h"
#include "models/game_todo.h"
#include "models/organization.h"
#include "models/role.h"
#include "platform/preferences_store.h"
#include "services/home/dashboard_game_rules.h"
#include "services/home/dashboard_shortcuts.h"
#include "services/home/home_data_source.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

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

// What the home screen's routines show and open: dialogs and pages over the dashboard. Every
// task ends when what it opened was closed.
class HomeScreenUi {
public:
    enum class ConsentChoice { signOut, openSettings };
    enum class Refusal { gameday, management, gameControl };
    enum class SetupAnswer { yes, no, never };

    virtual ~HomeScreenUi() = default;
    // "en" when the active language is English, else "de".
    virtual QString languageCode() const = 0;
    // A page that has left the screen (covered, or being taken down) raises no gate; it asks
    // again when it shows.
    virtual bool isOnScreen() const { return true; }
    // The blocking dialog that lists the missing consents (columns in the gate's order).
    virtual QCoro::Task<ConsentChoice> showConsentGate(QStringList missingColumns) = 0;
    // The pages the screen opens: each answers the page, whose end the state waits for (none when
    // nothing opened). The settings restricted to what the missing consents need.
    virtual QObject *openRestrictedSettings() = 0;
    // The sign-out on this device, ending on the start screen.
    virtual QCoro::Task<void> signOutFromConsentGate() = 0;
    virtual QObject *openGameDay(Game game) = 0;
    virtual QObject *openGameManagement(Game game) = 0;
    // finished is told whether the game day was finished there.
    virtual QObject *openGameFinish(Game game, std::function<void(bool finished)> finished) = 0;
    virtual QCoro::Task<void> showRefusal(Refusal refusal) = 0;
    virtual void showFinishFailed() = 0;
    virtual void showFinished() = 0;
    // The games-overview shortcut found no organisation.
    virtual void showOrganizationNotFound() = 0;
    // The games overview on season (none: the season list).
    virtual void openSeasonGames(std::optional<GameSeason> season) = 0;
    // The suggestion to start the initial setup; none when the dialog was dismissed.
    virtual QCoro::Task<std::optional<SetupAnswer>> askSetupTutorial() = 0;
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
    static constexpr std::chrono::milliseconds kGameLogsFetchLimit{5000};
    static constexpr std::chrono::milliseconds kGameScopeLimit{10000};
    static constexpr std::chrono::milliseconds kOrganizationUuidLimit{5000};
    static constexpr std::chrono::milliseconds kTodoReloadAfter{30000};

    enum class OrganizationLoad { waiting, failed, ready };

    HomeScreenState(HomeDataSource &data, PreferencesStore &preferences, AccountSession &account, Clock &clock,
                    HomeScreenArguments arguments, QObject *parent = nullptr);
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
    const QHash<QString, QMap<QString, bool>> &guestPermissionsByGame() const { return _guestPermissionsByGame; }
    // The two shortcut slots as the dashboard reads them.
    const std::array<DashboardShortcut, 2> &dashboardShortcuts() const { return _dashboardShortcuts; }
    bool complianceGateChecked() const { return _complianceGateChecked; }
    bool isComplianceDialogOpen() const { return _isComplianceDialogOpen; }
    bool isLoggingOut() const { return _isLoggingOut; }
    bool isRestoringLockedGame() const { return _isRestoringLockedGame; }
    bool showSetupTutorial() const { return _showSetupTutorial; }
    bool setupTutorialOnDrawer() const { return _setupTutorialOnDrawer; }
    bool setupSuggestionDone() const { return _setupTutorialSuggestionDone; }

    // The dialogs and pages the routines open; none until the screen gives them.
    void setUi(HomeScreenUi *ui) { _ui = ui; }

    // Whether the card draws its open and settings buttons as allowed (they stay pressable).
    bool canOpenDashboardGameday(const Game &game) const;
    bool canOpenDashboardGameSettings(const Game &game) const;
    // The card's actions; each checks the right again and explains a refusal.
    QCoro::Task<void> openGameday(Game game);
    QCoro::Task<void> openGameManagement(Game game);
    QCoro::Task<void> concludeGame(Game game);
    // Reopens the game day locked on this device; one at a time, also while it is open.
    QCoro::Task<void> restoreLockedGame();

    QCoro::Task<void> checkPermissionsNow();
    // The legal consent gate; an unforced check does nothing once the gate has decided.
    QCoro::Task<void> checkComplianceGate(bool force);
    // Reads both shortcut slots again (when the dashboard becomes current again).
    void loadDashboardShortcuts();

    // The setup tutorial on the dashboard: the suggestion, its start and its steps.
    QCoro::Task<void> maybeSuggestSetupTutorial();
    void startSetupTutorial();
    // The drawer opened: the highlight moves to its settings entry.
    void setupTutorialDrawerOpened();
    // A settings screen opened from here closed: a consent given or revoked there shows at once.
    void settingsClosed() { checkConsentGate(true); }
    // The page shows again: a gate it skipped while covered is raised now.
    void shownAgain() { checkConsentGate(false); }
    // The settings were opened from the tutorial (or the drawer's settings entry was pressed).
    void endSetupTutorialOnDashboard();
    // The organisation key of the never-show preference.
    QString setupTutorialNeverShowKey() const;

    // The retry of a failed organisation load: loads it again, then the games.
    void reloadOrganization();
    // The first load of the dashboard's games (also the retry after a failed one).
    QCoro::Task<void> loadUpcomingGames();
    // Where the games-overview shortcut leads: the season it opens, or the season list (none);
    // organizationKnown is false when no organisation UUID could be found at all.
    struct ShortcutSeason {
        bool organizationKnown = false;
        std::optional<GameSeason> season;
    };
    QCoro::Task<ShortcutSeason> resolveShortcutSeason();
    // The games-overview shortcut: the season it resolves to, or a notice without an organisation.
    QCoro::Task<void> openCurrentSeasonGames();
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
        int liveActivityHandOvers = 0;
    };
    const WorkCounts &workCounts() const { return _workCounts; }
    // What the live activities were last handed (running game id -> newest protocol text) and
    // whether the device said it supports them.
    const QMap<QString, QString> &lastLiveActivityTexts() const { return _lastLiveActivityTexts; }
    bool liveActivitiesSupported() const { return _liveActivitiesSupported; }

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
    bool isCurrentViewer(const QString &viewerId) const;
    QCoro::Task<QSet<QString>> pendingGameIds();
    // Writes only while viewerId is still the account signed in.
    QCoro::Task<void> upsertRemoteGamesWithoutPendingMutations(std::vector<Game> games, QString viewerId);
    // The running games of the member's scope with their newest protocol texts, handed to the
    // live activities before fetched games are written.
    QCoro::Task<void> syncLiveActivitiesFromFreshGames(std::vector<Game> games);
    QCoro::Task<QString> latestLiveActivityText(QString gameId);
    QMap<QString, QString> _lastLiveActivityTexts;
    bool _liveActivitiesSupported = false;
    QCoro::Task<void> removeGamesOutsideConfirmedScope(QString organizationUuid, MemberRoleGameScope scope,
                                                       QString viewerId);
    QString scopeViewerId() const;

    void checkPermissions();
    void checkConsentGate(bool force);
    void startUpdateCheck();
    void refreshNotificationBadge();
    void restoreLockedGameIfNeeded();
    void applyPermissionAccess(const HomePermissionAccess &access);
    QCoro::Task<bool> guestMayOpen(QString gameId, bool settingsOnly);
    QCoro::Task<void> openWithRight(Game game, bool management);
    QCoro::Task<void> showComplianceGate(LegalConsentTimes consents);
    // The consents from the backend when reliable (kept as the device's copy), else that copy.
    QCoro::Task<std::optional<LegalConsentTimes>> readLegalConsents(QString reference, bool member, QString language,
                                                                    bool reliable);
    QCoro::Task<void> loadDisplaySettings();
    QCoro::Task<void> registerDeviceSession();
    QCoro::Task<void> loadMemberDataInBackground();
    QCoro::Task<void> loadDashboardGuestPermissions(std::vector<Game> games);
    QString consentCacheKey() const;

    HomeDataSource &_data;
    PreferencesStore &_preferences;
    AccountSession &_account;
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
    HomeScreenUi *_ui = nullptr;
    bool _isCheckingPermissions = false;
    bool _isRestoringLockedGame = false;
    bool _complianceGateChecked = false;
    bool _isComplianceDialogOpen = false;
    bool _isLoggingOut = false;
    bool _showSetupTutorial = false;
    bool _setupTutorialOnDrawer = false;
    bool _setupTutorialSuggestionRunning = false;
    bool _setupTutorialSuggestionDone = false;
    Clock::TimerId _suggestionRetry = 0;
    std::array<DashboardShortcut, 2> _dashboardShortcuts{DashboardShortcut::none, DashboardShortcut::none};
    QHash<QString, QMap<QString, bool>> _guestPermissionsByGame;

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
