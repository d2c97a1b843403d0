#pragma once

#include "models/game.h"
#include "models/game_todo.h"
#include "models/unit.h"
#include "screens/gameday/gameday_todos_state.h"
#include "services/gameday/game_lock_store.h"
#include "services/gameday/game_session.h"
#include "services/gameday/gameday_environment.h"
#include "services/gameday/gameday_rights.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class GameDayGameState;

// The state of one game-day screen: the game as the screen knows it, the member's rights, the
// units, the timers and the subscriptions. The widget shows it and forwards input; every change
// is announced with changed(). Asynchronous steps check after each wait that the state still
// exists and was not closed.
class GameDayScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSyncPeriod{30000};
    static constexpr std::chrono::milliseconds kPermissionPeriod{60000};
    static constexpr std::chrono::milliseconds kPresencePeriod{30000};
    static constexpr std::chrono::milliseconds kUnreadPeriod{15000};
    static constexpr std::chrono::milliseconds kPermissionReadLimit{1000};
    static constexpr std::chrono::milliseconds kUnitsReadLimit{15000};
    static constexpr std::chrono::milliseconds kScopeReadLimit{5000};
    static constexpr std::chrono::milliseconds kUnreadReadLimit{2000};
    static constexpr std::chrono::milliseconds kDenialCloseDelay{1000};
    static constexpr std::chrono::milliseconds kChatClosedRefreshDelay{500};

    enum class SnackKind { info, success, error };

    GameDayScreenState(GameDayEnvironment &env, Game game, int initialPage, bool popOnBack, QObject *parent = nullptr);
    ~GameDayScreenState() override;

    // Registers the listeners, pushes the presence entry and starts the first rights check.
    void start();
    // Ends timers, watches and presence; safe without start and twice.
    void close();

    // Whether the screen's route is the current one; the widget tells it (default: true).
    void setRouteIsCurrent(std::function<bool()> isCurrent) { _session->setRouteIsCurrent(std::move(isCurrent)); }
    void setLifecycleState(AppLifecycleState state);

    // The game, the lifecycle, the access and the refresh passes this screen shares with the
    // game workspace.
    GameSession &session() const { return *_session; }
    GameDayEnvironment &env() const { return _env; }
    // Null once the application's environment is gone under the open screen.
    QPointer<GameDayEnvironment> envPointer() const { return _envAlive; }
    bool isClosed() const { return _session->isClosed(); }
    // Shows a game the match controls or the corrections stored.
    void setCurrent(const Game &game);
    // A fresh check found the game-control right: the controls show it at once.
    void grantGameControl(const QString &memberId);
    // Announces changed() while open.
    void update();
    // Fetches the game into the local copy while online; the watch shows it.
    QCoro::Task<void> refreshGame();

    QCoro::Task<void> checkPermissions();
    QCoro::Task<void> runPeriodicSync() { return _session->refresh(); }
    QCoro::Task<void> loadUnits();
    QCoro::Task<void> refreshAwayStadiumMapAvailability(bool showLoading = false);
    QCoro::Task<void> checkConnectivity();
    QCoro::Task<void> refreshUnreadMessageCount();
    void loadLockState();
    void loadDisplaySettings();

    void goToPage(int index);
    // The lock dialog's answer: true when it was confirmed. Announces the snack bar itself.
    void applyLockChoice(bool confirmed);
    // Whether "Back to app" and the system back may leave (not while locked).
    bool mayLeave() const { return !_isLocked; }
    // Refused system back announces the locked snack bar; true when leaving is allowed.
    bool requestSystemBack();
    // The game has kicked off and is not over yet: a stray Escape must not end the member's watch.
    bool isLive() const;

    // The chat opened from this screen: true when it may open (else the no-permission notice
    // was announced); chatClosed when it closed.
    bool chatOpening();
    void chatClosed();

    bool shouldRunGameDayPeriodicWork() const;
    bool shouldRunGameDayPresenceHeartbeat() const;

    std::optional<QString> resolveMemberId() const;
    // The member signed in on this device now: the pages the game day opens act as them.
    std::optional<QString> signedInMemberId() const;
    std::optional<QString> resolveOrganizationId() const;
    std::optional<QString> resolveLoginIdentifier() const;

    // Upload counter of the header.
    void incrementBgTasks();
    void decrementBgTasks();

    // What the screen shows.
    const Game &current() const { return _session->game(); }
    const Game &opened() const { return _opened; }
    int currentPage() const { return _currentPage; }
    bool popOnBack() const { return _popOnBack; }
    bool isLoading() const { return _isLoading; }
    bool hasAccess() const { return _rights.hasAccess; }
    const GameDayRights &rights() const { return _rights; }
    std::optional<QString> memberId() const { return _memberId; }
    bool isInitialized() const { return _isInitialized; }
    bool isLocked() const { return _isLocked; }
    bool isOnline() const { return _isOnline; }
    bool offlineModeShown() const;
    int unreadCount() const { return _unreadCount; }
    int shownUnreadCount() const { return _isChatOpen ? _displayedUnreadCount : _unreadCount; }
    bool isChatOpen() const { return _isChatOpen; }
    bool isDialogOpen() const { return _isDialogOpen; }
    void setDialogOpen(bool open) { _isDialogOpen = open; }
    const std::vector<GameUnit> &gameUnits() const { return _gameUnits; }
    bool unitsLoaded() const { return _unitsLoaded; }
    bool unitsLoadFailed() const { return _unitsLoadFailed; }
    bool unitsLoading() const { return _unitsLoading; }
    const QList<GameTodo> &todos() const { return _todosState->todos(); }
    // The tasks of the game: their loads, the assignees and the task editor.
    GameDayTodosState &todosState() { return *_todosState; }
    AppLifecycleState lifecycleState() const { return _session->lifecycleState(); }
    bool stadiumMapAvailable() const { return _stadiumMapAvailable; }
    bool stadiumMapLoading() const { return _stadiumMapLoading; }
    bool isPeriodicSyncRunning() const { return _session->isRefreshing(); }
    bool presenceStarted() const { return _presenceStarted; }
    int backgroundTaskCount() const { return _backgroundTaskCount; }
    bool showTodoInfo() const { return _showTodoInfo; }
    // The radio partner grid labels a unit by its description (the device's display choice).
    bool useUnitDescription() const { return _useUnitDescription; }
    int entryPopupSeconds() const { return _entryPopupSeconds; }
    const QString &sessionId() const { return _sessionId; }
    std::optional<int> presenceToken() const { return _presenceToken; }
    GamePollingGeneration &todoLoadGeneration() { return _todosState->loadGeneration(); }
    GamePollingGeneration &todoSnapshotGeneration() { return _todosState->snapshotGeneration(); }
    int unitsRebuilds() const { return _unitsRebuilds; }
    // The match controls of the game page.
    GameDayGameState &game() { return *_game; }

signals:
    void changed();
    // The no-permission notice with message; closeScreen follows after a denial.
    void unauthorized(const QString &message);
    void closeScreen();
    void snack(GameDayScreenState::SnackKind kind, const QString &message);
    // The current page changed (also by goToPage).
    void pageChanged(int index);

private:
    void startPeriodic(std::unique_ptr<RepeatingTick> &slot, std::chrono::milliseconds period,
                       std::function<void()> tick);
    QString text(const char *key) const;
    bool remoteAllowed() const;

    void onPermissionUpdate();
    void onConnectivityChanged();
    void initializeGameDay();
    void onGame(const std::optional<Game> &game);
    void acceptUnits(int generation, const std::vector<GameUnit> &units);
    bool unitLoadCurrent(int generation) const;
    QCoro::Task<void> runPeriodicPass();
    QCoro::Task<void> syncPendingQueueSilently();
    QCoro::Task<void> triggerAutomaticOfflineSync();
    QCoro::Task<void> logAndTrackPresence();
    QCoro::Task<void> heartbeat();
    void removePresence();
    void startUnreadMessageStream();
    void startUnreadMessagePolling();
    void denyAndClose(const QString &message);
    // A completed read of the member's access applied: rights, tasks, denial, the first loads.
    void applyAccess(const QString &member, const GameAccessRead &read);
    void endLoading();
    bool closed() const { return _session->isClosed(); }
    QCoro::Task<void> refreshUnreadAfterChat();

    GameDayEnvironment &_env;
    // The environment may go first when the application shuts down under an open screen.
    QPointer<GameDayEnvironment> _envAlive;
    GameLockStore _lock;
    const Game _opened;
    std::unique_ptr<GameSession> _session;
    int _currentPage = 2;
    const bool _popOnBack;
    QString _sessionId;
    std::optional<int> _presenceToken;
    std::optional<int> _chatPresenceToken;

    std::optional<QString> _memberId;
    bool _isLoading = true;
    bool _isInitialized = false;
    bool _isCheckingPermissions = false;
    bool _roleScopeDenialShown = false;
    bool _denied = false;
    GameDayRights _rights;
    std::unique_ptr<GameDayTodosState> _todosState;

    std::vector<GameUnit> _gameUnits;
    bool _unitsLoading = false;
    bool _unitsLoaded = false;
    bool _unitsLoadFailed = false;
    int _unitsLoadGeneration = 0;
    int _unitsRebuilds = 0;

    bool _isOnline = true;
    bool _isLocked = false;
    bool _stadiumMapAvailable = false;
    bool _stadiumMapLoading = false;
    bool _stadiumMapCheckRunning = false;
    bool _presenceStarted = false;
    bool _presenceStarting = false;
    int _unreadCount = 0;
    int _displayedUnreadCount = 0;
    bool _isChatOpen = false;
    bool _isDialogOpen = false;
    int _backgroundTaskCount = 0;
    bool _showTodoInfo = true;
    bool _useUnitDescription = false;
    int _entryPopupSeconds = 3;

    std::unique_ptr<GameDayWatch> _sub;
    std::unique_ptr<GameDayWatch> _liveChanges;
    std::unique_ptr<GameDayWatch> _unreadSubscription;
    std::unique_ptr<RepeatingTick> _permissionTimer;
    std::unique_ptr<RepeatingTick> _presenceTimer;
    std::unique_ptr<RepeatingTick> _unreadPollTimer;
    QMetaObject::Connection _permissionConnection;
    QMetaObject::Connection _connectivityConnection;
    QMetaObject::Connection _lifecycleConnection;
    GameDayGameState *_game = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
