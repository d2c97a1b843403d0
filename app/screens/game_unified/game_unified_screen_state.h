#pragma once

#include "models/game.h"
#include "services/game_unified/game_unified_environment.h"
#include "services/game_unified/game_unified_rights.h"
#include "services/gameday/game_session.h"
#include "services/protocol/game_log_list_rules.h"
#include "utils/game_polling_jobs.h"
#include "utils/lifetime_guard.h"
#include "utils/repeating_tick.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class GameUnifiedGameDataState;
class GameUnifiedMenuState;
class GameUnifiedProtocolState;
class GameUnifiedSettingsState;
class GameUnifiedTasksState;
class GameUnifiedUnitsState;

// The state of one game workspace: the game as last read, the member's rights on it, the tabs
// they show and the data the tabs read, kept current by local watches and a 5 s refresh while the
// screen is on top of a resumed application. The widget shows it and forwards input; each change
// is announced with changed(). Every asynchronous step checks after each wait that the state was
// not closed; a load superseded by a newer one applies nothing.
class GameUnifiedScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPermissionPollPeriod{5000};
    static constexpr std::chrono::milliseconds kPeriodicSyncPeriod{5000};
    static constexpr std::chrono::milliseconds kScopeReadLimit{5000};
    static constexpr std::chrono::milliseconds kDenialCloseDelay{400};

    enum class SnackKind { info, success, error };

    GameUnifiedScreenState(GameUnifiedEnvironment &env, Game game, std::optional<QString> memberId, int preferredTabKey,
                           QObject *parent = nullptr);
    ~GameUnifiedScreenState() override;

    // Registers the listeners, starts the first loads, the access check and the permission poll.
    void start();
    // Ends timers, watches and generations in the order the screen's end takes; safe twice.
    void close();

    // Whether the screen's route is the current one; the widget tells it (default: true).
    void setRouteIsCurrent(std::function<bool()> isCurrent) { _session->setRouteIsCurrent(std::move(isCurrent)); }
    // Whether this screen's own task editor is open (none in this build: false).
    void setOwnedTodoEditorOpen(std::function<bool()> isOpen) { _ownedTodoEditorOpen = std::move(isOpen); }
    void setLifecycleState(AppLifecycleState state);

    bool isScreenActive() const;
    bool shouldRefreshOwnedTodoEditor() const;

    // The game, the lifecycle, the access and the refresh passes this screen shares with the
    // game day.
    GameSession &session() const { return *_session; }
    GameUnifiedEnvironment &env() const { return _env; }
    // Announces changed() while open.
    void update();
    // Shows a newer version of the game: the form, the side-dependent tab and rights follow.
    void applyGame(const Game &game);
    // A fresh check found the game-control right: the settings show it at once.
    void grantGameControl();
    // The units the radio partner tab shows, as its part loaded or saved them.
    void setGameUnits(QList<GameUnit> units);
    // Starts a unit load; a load applies only while it is the newest one.
    int beginUnitsLoad() { return ++_unitsLoadGeneration; }
    // The tasks the task tab shows, as its part changed them.
    void setVisibleTodos(QList<GameTodo> todos);
    GamePollingGeneration &todosLoadGeneration() { return _todosLoadGeneration; }
    std::optional<QString> resolveMemberId() const;
    // The shown entries again from all of them, after the search changed.
    void applyLogFilter();
    // The protocol tab shows its empty state at once; the full list follows through the watch.
    void clearVisibleLogs();

    QCoro::Task<void> checkPermissions();
    QCoro::Task<void> runPeriodicSync() { return _session->refresh(); }
    QCoro::Task<void> refreshGame();
    QCoro::Task<void> loadLogs();
    QCoro::Task<void> refreshVisibleProtocolSnapshot();
    QCoro::Task<void> loadMembers();
    QCoro::Task<void> loadCompetitions();
    QCoro::Task<void> loadCompetition();
    // follow: afterwards the list follows the local task store until the next load (the
    // periodic pass re-reads without following anew).
    QCoro::Task<void> loadTodos(bool follow = true);
    QCoro::Task<void> loadUnitsAndRefresh(bool force = false);
    // The people a task can be assigned to, read again (only with the assignment right).
    QCoro::Task<void> reloadTodoAssignees();
    // resolution: "local", "server" or "manual". The conflict leaves the list; only the server's
    // version reloads the entries. A failed choice raises and leaves the conflict shown.
    QCoro::Task<void> resolveConflict(OfflineConflict conflict, QString resolution);

    // Tabs.
    const QList<int> &visibleTabKeys() const { return _visibleTabKeys; }
    int tabPosition() const { return _tabPosition; }
    int currentGlobalTabKey() const { return tabKeyAt(_visibleTabKeys, _tabPosition); }
    // Selects the key's tab when it is visible and not selected; an absent key does nothing.
    void switchToTabKey(int key);
    // Brings the selection in line with the visible keys; a preferred key replaces the current one.
    void syncTabControllerToVisibleTabs(std::optional<int> preferredTabKey = std::nullopt);
    // How many times the tab selection was set up anew (the widget rebuilds its pages then).
    int tabControllerGeneration() const { return _tabControllerGeneration; }
    QStringList menuItems() const;

    Clock &clock() const { return _env.clock(); }
    // What the screen shows.
    const Game &current() const { return _session->game(); }
    std::optional<QString> memberIdArgument() const { return _memberIdArgument; }
    int preferredTabKey() const { return _preferredTabKey; }
    bool permissionsLoading() const { return _permissionsLoading; }
    bool hasGameAccess() const { return _hasGameAccess; }
    const GameUnifiedRights &rights() const { return _rights; }
    std::optional<QString> permissionMemberId() const { return _permissionMemberId; }
    bool dataInitialized() const { return _dataInitialized; }
    bool useIconsInGameMenu() const { return _useIconsInGameMenu; }
    bool radioProtocolAvailable() const { return _radioProtocolAvailable; }
    bool isPeriodicSyncRunning() const { return _session->isRefreshing(); }
    bool isClosed() const { return _session->isClosed(); }
    const QList<GameLog> &allLogs() const { return _allLogs; }
    const QList<GameLog> &visibleLogs() const { return _visibleLogs; }
    // The entries the protocol tab shows now: the search applied, newest first.
    QList<GameLog> protocolEntriesShown() const { return _visibleLogs; }
    bool logsLoading() const { return _logsLoading; }
    bool logsLoadedOnce() const { return _logsLoadedOnce; }
    bool hasLogsSubscription() const { return _logsSubscription != nullptr; }
    bool hasGameWatch() const { return _gameWatchSubscription != nullptr; }
    bool hasTodosSubscription() const { return _todosSubscription != nullptr; }
    bool hasPeriodicSyncTimer() const { return _session->refreshesPeriodically(); }
    const QList<OfflineConflict> &openConflicts() const { return _openConflicts; }
    // Whether the backend refused the entry's creation or change (a dead letter or an open
    // conflict names it): its card says that it is not saved.
    bool isRefusedLog(const QString &id) const;
    // The entries whose creation the backend refused: it never held them, so no export prints them.
    const QSet<QString> &neverStoredLogIds() const { return _refusedLogs.neverStored; }
    const QHash<QString, GameLogMediaCount> &mediaCounts() const { return _mediaCounts; }
    const QHash<QString, QString> &pendingPhotoPathByLog() const { return _pendingPhotoPathByLog; }
    // Per entry its earliest synced photo, for the protocol card's thumbnail.
    const ProtocolFirstPhotos &firstPhotoByLog() const { return _firstPhotoByLog; }
    const QHash<QString, QString> &memberNames() const { return _memberNames; }
    const QList<Competition> &competitions() const { return _competitions; }
    bool competitionsLoading() const { return _competitionsLoading; }
    const std::optional<Competition> &competition() const { return _competition; }
    const std::optional<TwoLegGameTieResult> &twoLegTie() const { return _twoLegTie; }
    const QList<GameTodo> &visibleTodos() const { return _visibleTodos; }
    // A task load runs while the list is empty.
    bool todosLoading() const { return _todosLoading; }
    const QList<GameUnit> &gameUnits() const { return _gameUnits; }
    int settingsSegment() const { return _settingsSegment; }
    void setSettingsSegment(int segment);
    // Run by each periodic pass while the Photos tab is the current one.
    void setPhotosRefresh(std::function<QCoro::Task<void>()> refresh) { _photosRefresh = std::move(refresh); }

    // The editing tabs' parts; they live as long as the state.
    GameUnifiedGameDataState &gameData() const { return *_gameDataPart; }
    GameUnifiedUnitsState &units() const { return *_unitsPart; }
    GameUnifiedSettingsState &settings() const { return *_settingsPart; }
    GameUnifiedTasksState &tasks() const { return *_tasksPart; }
    // The workspace menu's clearing, export and layout loading.
    GameUnifiedMenuState &menu() const { return *_menu; }
    GameUnifiedProtocolState &protocol() const { return *_protocolPart; }
    // A save of the game data or of the units runs; each disables both save buttons.
    bool isSaving() const { return _isSaving; }
    void setSaving(bool saving);

    GamePollingGeneration &logsLoadGeneration() { return _logsLoadGeneration; }
    GamePollingGeneration &logsListenGeneration() { return _logsListenGeneration; }
    GamePollingGeneration &membersLoadGeneration() { return _membersLoadGeneration; }
    int unitsLoadGeneration() const { return _unitsLoadGeneration; }

    // The entries newest first by occurrence time (in place).
    static QList<GameLog> &sorted(QList<GameLog> &logs);
    // Reads the bytes of an entry's photo; photoRead brings them (empty when the read failed).
    void readPhoto(QString key, QString fileId, QString filePath);

signals:
    void changed();
    // The no-permission dialog with its message; closeScreen follows 400 ms later.
    void unauthorized(const QString &message);
    void closeScreen();
    void snack(GameUnifiedScreenState::SnackKind kind, const QString &message);
    // The photo of key was read; bytes are empty when the read failed.
    void photoRead(const QString &key, const QByteArray &bytes);

private:
    QCoro::Task<void> loadPhoto(QString key, QString fileId, QString filePath);
    QCoro::Task<void> runPeriodicPass();
    bool closed() const { return _session->isClosed(); }
    void onPermissionUpdate();
    void onTabChange();
    void onWatchedGame(const std::optional<Game> &game);
    void initializeData();
    void denyAndClose();
    // A completed read of the member's access applied: rights, tabs, denial, the first loads.
    void applyAccess(const QString &member, const GameAccessRead &read);
    void endPermissionsLoading();
    // The game's entries read local first under the polling limit: the first load's and the
    // periodic pass's read differ only in how fresh a backend answer they need.
    QCoro::Task<GamePollingSnapshotOf<std::vector<GameLog>>> readLogSnapshot(std::chrono::milliseconds minSyncInterval);
    QCoro::Task<void> listenLogs(int loadGeneration);
    QCoro::Task<void> loadMediaCounts(int loadGeneration);
    QCoro::Task<void> loadGameConflicts(int loadGeneration);
    // Reads the refused entries from the outbox's dead letters; true when they changed.
    QCoro::Task<bool> loadRefusedLogs();
    QCoro::Task<void> loadTwoLegTie();
    QCoro::Task<void> loadRadioProtocolAvailability();
    void loadUiSettings();
    void onProtocolLost();
    QList<GameLog> filteredSorted(const QList<GameLog> &logs) const;
    // The game's tasks as read or watched: the member's share, the personal flag, the editor.
    void applyTodoList(const QList<GameTodo> &all);
    void followTodos();

    GameUnifiedEnvironment &_env;
    // The environment may go first when the application shuts down under an open screen.
    QPointer<GameUnifiedEnvironment> _envAlive;
    std::unique_ptr<GameSession> _session;
    const std::optional<QString> _memberIdArgument;
    const int _preferredTabKey;
    std::function<bool()> _ownedTodoEditorOpen;

    // Tabs.
    QList<int> _visibleTabKeys = kGameUnifiedStartTabKeys;
    int _tabPosition = 0;
    int _lastTabKey = kTabProtocol;
    int _tabControllerGeneration = 0;

    // Access.
    bool _isCheckingPermissions = false;
    bool _permissionsLoading = true;
    bool _hasGameAccess = false;
    bool _roleScopeDenialShown = false;
    bool _dataInitialized = false;
    std::optional<QString> _permissionMemberId;
    GameUnifiedRights _rights;

    // Data.
    QList<GameLog> _allLogs;
    std::function<QCoro::Task<void>()> _photosRefresh;
    QList<GameLog> _visibleLogs;
    bool _logsLoading = false;
    bool _logsLoadedOnce = false;
    GamePollingGeneration _logsLoadGeneration;
    GamePollingGeneration _logsListenGeneration;
    GamePollingGeneration _membersLoadGeneration;
    GamePollingGeneration _todosLoadGeneration;
    GamePollingGeneration _todosWatchGeneration;
    int _unitsLoadGeneration = 0;
    QList<OfflineConflict> _openConflicts;
    RefusedGameLogs _refusedLogs;
    QHash<QString, GameLogMediaCount> _mediaCounts;
    QHash<QString, QString> _pendingPhotoPathByLog;
    ProtocolFirstPhotos _firstPhotoByLog;
    QHash<QString, QString> _memberNames;
    QList<Competition> _competitions;
    bool _competitionsLoading = false;
    std::optional<Competition> _competition;
    std::optional<TwoLegGameTieResult> _twoLegTie;
    QList<GameTodo> _visibleTodos;
    bool _todosLoading = false;
    QList<GameUnit> _gameUnits;
    bool _useIconsInGameMenu = false;
    bool _radioProtocolAvailable = false;
    int _settingsSegment = 0;
    bool _isSaving = false;
    GameUnifiedGameDataState *_gameDataPart = nullptr;
    GameUnifiedUnitsState *_unitsPart = nullptr;
    GameUnifiedSettingsState *_settingsPart = nullptr;
    GameUnifiedTasksState *_tasksPart = nullptr;
    GameUnifiedProtocolState *_protocolPart = nullptr;
    GameUnifiedMenuState *_menu = nullptr;

    std::unique_ptr<GameUnifiedWatch> _gameWatchSubscription;
    std::unique_ptr<GameUnifiedWatch> _liveChanges;
    std::unique_ptr<GameUnifiedWatch> _refusedWritesSubscription;
    std::unique_ptr<GameUnifiedWatch> _logsSubscription;
    std::unique_ptr<GameDayWatch> _todosSubscription;
    std::unique_ptr<RepeatingTick> _permissionPollTimer;
    QMetaObject::Connection _permissionConnection;
    QMetaObject::Connection _lifecycleConnection;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
