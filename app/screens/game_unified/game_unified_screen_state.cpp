/*
 * Keeps the state behind one game's workspace: the member's rights, the open tab and the lists of
 * log entries, tasks, units and names that are drawn. The constructor only wires things up;
 * start() connects to the environment and runs the first rights check, and a check that grants
 * access goes through applyAccess to initializeData, which opens the watches and the first loads.
 * Loads, watch callbacks and the periodic pass write into the same members and announce it with
 * update(). Because they overlap, the log, member and task loads carry generation numbers, and a
 * result whose number is no longer current is dropped. close() ends all this and also runs from
 * the destructor.
 */
#include "screens/game_unified/game_unified_screen_state.h"

#include "platform/preference_reads.h"
#include "screens/auth/sign_in_context.h"
#include "screens/game_unified/game_unified_game_data_state.h"
#include "screens/game_unified/game_unified_menu_state.h"
#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_settings_state.h"
#include "screens/game_unified/game_unified_tasks_state.h"
#include "screens/game_unified/game_unified_units_state.h"
#include "screens/gameday/game_busy_flag.h"
#include "screens/gameday/game_state_frame.h"
#include "services/accounts/account_session.h"
#include "services/offline_data/cache_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/game_polling_jobs.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace quorvel {

namespace workspace_state {

const QString kGameUnifiedTag = QStringLiteral("GameUnified");

// Finishes at once. The periodic jobs return it when their screen state is already destroyed,
// because a job must hand back a task in either case.
QCoro::Task<void> nothingLeftToDo() {
    co_return;
}

// Any value other than exactly "away", an empty one included, counts as a home game.
bool isAway(const Game &game) {
    return game.ownTeamSide == QStringLiteral("away");
}

} // namespace workspace_state

using namespace workspace_state;

// Builds the session and the parts without reading any data; that waits for start(). The parts
// receive a reference to this half-built object, so their constructors must not rely on members
// set further down. A preferred key that has no position gives a negative number, which std::max
// turns into 0.
GameUnifiedScreenState::GameUnifiedScreenState(GameUnifiedEnvironment &env, Game game, std::optional<QString> memberId,
                                               int preferredTabKey, QObject *parent)
    : QObject(parent), _env(env), _envAlive(&env),
      _session(std::make_unique<GameSession>(
          env, std::move(game), kGameUnifiedTag,
          GameSession::Limits{kScopeReadLimit, kGamePollingReadLimit, kDenialCloseDelay})),
      _memberIdArgument(std::move(memberId)), _preferredTabKey(preferredTabKey) {
    // The start order holds every key; a key outside it opens the first position.
    _tabPosition = std::max(0, tabPositionOf(_visibleTabKeys, preferredTabKey));
    // Records the opening tab as already seen, so a first onTabChange with the same key only
    // redraws. The opening tab gets its data from initializeData once access is granted.
    _lastTabKey = currentGlobalTabKey();
    _gameDataPart = new GameUnifiedGameDataState(*this);
    _unitsPart = new GameUnifiedUnitsState(*this);
    _settingsPart = new GameUnifiedSettingsState(*this);
    _tasksPart = new GameUnifiedTasksState(*this);
    // The periodic refresh keeps running while this screen's own task editor covers it.
    _ownedTodoEditorOpen = [this] { return _tasksPart->editorGuard()->isOpen(); };
    _protocolPart = new GameUnifiedProtocolState(*this);
    _menu = new GameUnifiedMenuState(*this);
    // A change in any part is passed on as this object's own changed signal, so a view needs to
    // listen to one object only.
    connect(_protocolPart, &GameUnifiedProtocolState::changed, this, &GameUnifiedScreenState::update);
    connect(_gameDataPart, &GameUnifiedGameDataState::changed, this, &GameUnifiedScreenState::update);
    connect(_unitsPart, &GameUnifiedUnitsState::changed, this, &GameUnifiedScreenState::update);
    connect(_settingsPart, &GameUnifiedSettingsState::changed, this, &GameUnifiedScreenState::update);
    connect(_tasksPart, &GameUnifiedTasksState::changed, this, &GameUnifiedScreenState::update);
    connect(_session.get(), &GameSession::unauthorized, this, &GameUnifiedScreenState::unauthorized);
    connect(_session.get(), &GameSession::closeScreen, this, &GameUnifiedScreenState::closeScreen);
    // The pass needs access as well as a visible screen or an open task editor of its own. Before
    // the first granted check _hasGameAccess blocks it, so no game data is polled for a member who
    // may not see it.
    _session->setRefreshPass([this] { return (isScreenActive() || shouldRefreshOwnedTodoEditor()) && _hasGameAccess; },
                             [this] { return runPeriodicPass(); });
}

// Takes effect at once but is not permanent: the next applyAccess computes the rights afresh from
// the roles and replaces the whole set, this flag included.
void GameUnifiedScreenState::grantGameControl() {
    if (!closed()) {
        _rights.canControlGame = true;
        update();
    }
}

// Stores the units without emitting changed, so the caller has to announce the change once its own
// state is consistent.
void GameUnifiedScreenState::setGameUnits(QList<GameUnit> units) {
    _gameUnits = std::move(units);
}

// Also silent, like setGameUnits. applyTodoList later compares its result with this list, so
// storing the same tasks here makes that call return without a redraw.
void GameUnifiedScreenState::setVisibleTodos(QList<GameTodo> todos) {
    _visibleTodos = std::move(todos);
}

// Empties the shown list only. _allLogs keeps its entries, so applyLogFilter, a new load or a
// watch delivery fills the view again.
void GameUnifiedScreenState::clearVisibleLogs() {
    _visibleLogs.clear();
    update();
}

void GameUnifiedScreenState::setSaving(bool saving) {
    if (saving != _isSaving) {
        _isSaving = saving;
        update();
    }
}

// close() may have run before; its first step then reports that nothing is left to end and it
// returns early.
GameUnifiedScreenState::~GameUnifiedScreenState() {
    close();
}

// The gate for redraws: after close() it emits nothing, so work that finishes late cannot make a
// view draw from a closed state.
void GameUnifiedScreenState::update() {
    if (!closed()) {
        emit changed();
    }
}

// Expected once, after the owner has connected its slots, since the first loads may emit changed
// or snack. A second call would connect the environment's signals again and drop the handles
// close() needs to disconnect the first ones.
void GameUnifiedScreenState::start() {
    _lifecycleConnection =
        connect(&_env, &GameUnifiedEnvironment::lifecycleChanged, this, &GameUnifiedScreenState::setLifecycleState);
    // The signal reports later changes only, so the present lifecycle state is copied by hand.
    // Without it the session would not know whether the app is in the foreground until the next
    // switch.
    _session->setLifecycleState(_env.lifecycleState());
    _permissionConnection =
        connect(&_env, &GameUnifiedEnvironment::permissionsChanged, this, &GameUnifiedScreenState::onPermissionUpdate);
    // The member id given to the screen wins; a blank one falls back to the signed-in member, and
    // with neither an empty string is passed on.
    QString seenBy = _memberIdArgument.value_or(QString()).trimmed();
    if (seenBy.isEmpty()) {
        seenBy = _env.account().member().memberIdIfAny().value_or(QString());
    }
    // These reads run side by side and do not wait for the rights check. A failure in one does not
    // hold up the others, as each is started on its own.
    fireAndForget(_session->markNotificationsSeen(seenBy), kGameUnifiedTag, QStringLiteral("notifications seen"));
    fireAndForget(loadCompetitions(), kGameUnifiedTag, QStringLiteral("competitions"));
    fireAndForget(loadTwoLegTie(), kGameUnifiedTag, QStringLiteral("two-leg tie"));
    fireAndForget(loadRadioProtocolAvailability(), kGameUnifiedTag, QStringLiteral("radio protocol flag"));
    loadUiSettings();
    fireAndForget(checkPermissions(), kGameUnifiedTag, QStringLiteral("rights check"));
    // Rights can change while the workspace is open, so they are checked again on each tick. The
    // screen's own task editor counts as visible, because a right lost in the meantime must close
    // that editor too.
    _permissionPollTimer = std::make_unique<RepeatingTick>(_env.clock(), kPermissionPollPeriod, [this] {
        if (isScreenActive() || shouldRefreshOwnedTodoEditor()) {
            fireAndForget(checkPermissions(), kGameUnifiedTag, QStringLiteral("rights check"));
        }
    });
}

// Ends running work first and does so even when the environment is already gone, since
// endGameStateWork stands on the left of the condition. Everything below is then skipped for a
// dead environment or a repeated call.
void GameUnifiedScreenState::close() {
    // Work still running sees the screen as gone.
    if (!endGameStateWork(*_session, _lifetime) || !_envAlive) {
        return;
    }
    disconnect(_lifecycleConnection);
    // Loads that are still waiting for an answer hold an older number. Once the generations are
    // invalidated they no longer own theirs, so their results are discarded when they resume.
    ++_unitsLoadGeneration;
    _logsLoadGeneration.invalidate();
    _logsListenGeneration.invalidate();
    _membersLoadGeneration.invalidate();
    _todosLoadGeneration.invalidate();
    _todosWatchGeneration.invalidate();
    _tasksPart->close();
    // close() is also called from the destructor, where an escaping exception would terminate the
    // program. It is therefore caught and logged, and the subscriptions below are still released.
    try {
        _permissionPollTimer.reset();
    } catch (...) {
        appLog(QStringLiteral("[DISPOSE ERROR] Permission poll timer: ") + errorText(std::current_exception()));
    }
    disconnect(_permissionConnection);
    _gameWatchSubscription.reset();
    _liveChanges.reset();
    _refusedWritesSubscription.reset();
    _logsSubscription.reset();
    _todosSubscription.reset();
}

// The session has to take the new state first, because isResumed() on the next line answers from
// it. On a return to the foreground the rights and the data are both refreshed at once instead of
// waiting for their timers.
void GameUnifiedScreenState::setLifecycleState(AppLifecycleState state) {
    _session->setLifecycleState(state);
    if (_session->isResumed() && !closed()) {
        fireAndForget(checkPermissions(), kGameUnifiedTag, QStringLiteral("rights check"));
        fireAndForget(runPeriodicSync(), kGameUnifiedTag, QStringLiteral("refresh pass"));
    }
}

bool GameUnifiedScreenState::isScreenActive() const {
    return _session->isActive();
}

// Covers the time when the screen itself is hidden by its own task editor: isActive() is not
// asked, but the app must be in the foreground. The _ownedTodoEditorOpen function is tested before
// it is called, as calling an empty std::function throws.
bool GameUnifiedScreenState::shouldRefreshOwnedTodoEditor() const {
    return !closed() && _session->isResumed() && _ownedTodoEditorOpen && _ownedTodoEditorOpen();
}

// Icons are shown by default: a preference that was never stored and one that cannot be read both
// give true.
void GameUnifiedScreenState::loadUiSettings() {
    try {
        _useIconsInGameMenu = _env.preferences().getBool(QStringLiteral("use_icons_in_game_menu")).value_or(true);
    } catch (...) {
        _useIconsInGameMenu = true;
    }
    update();
}

// A game without a tie id ends here without a read. When the read fails, the error is logged and
// _twoLegTie keeps the value it had.
QCoro::Task<void> GameUnifiedScreenState::loadTwoLegTie() {
    const QString tieId = current().gameTieId.value_or(QString()).trimmed();
    if (tieId.isEmpty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _env.getTwoLegGameTieLocalFirst(current().organizationId, tieId));
        const std::optional<TwoLegGameTieResult> tie = co_await reading;
        _twoLegTie = tie;
        update();
    } catch (const CancelledException &) {
        // Cancellation means the screen is going away, so it is passed on instead of being logged
        // as a failed load. The other loads that catch it by type do the same.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameUnified] Failed to load two-leg tie: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> GameUnifiedScreenState::loadRadioProtocolAvailability() {
    const LifetimeGuard::Token alive = _lifetime.token();
    bool available = false;
    try {
        auto reading =
            guarded(alive, _env.betaFeatureEnabled(current().organizationId, QStringLiteral("ai_radio_protocol")));
        available = co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Without readable flags the feature counts as off.
        available = false;
    }
    // The flag starts from its stored value and a redraw follows only on a real change, so a
    // feature that is off and stays off causes none.
    if (available != _radioProtocolAvailable) {
        _radioProtocolAvailable = available;
        update();
    }
}

// ---- tabs ----

void GameUnifiedScreenState::switchToTabKey(int key) {
    // A negative position means that the member's rights do not show this tab. The request is then
    // ignored and the present tab stays open.
    const int position = tabPositionOf(_visibleTabKeys, key);
    if (position < 0 || position == _tabPosition) {
        return;
    }
    _tabPosition = position;
    onTabChange();
}

// Brings the tabs in line with the rights and the game's side. Callers change _rights or the game
// first, because the visible keys are computed from both.
void GameUnifiedScreenState::syncTabControllerToVisibleTabs(std::optional<int> preferredTabKey) {
    const QList<int> next = computeVisibleTabKeys(_rights, isAway(current()));
    const TabSyncResult sync = syncTabsToVisible(_visibleTabKeys, _tabPosition, next, preferredTabKey);
    _visibleTabKeys = sync.keys;
    if (sync.unchanged) {
        return;
    }
    _tabPosition = sync.position;
    // Tells the view that the set of tabs was rebuilt, which the position alone cannot: position 1
    // before and after may stand for two different tabs.
    ++_tabControllerGeneration;
    update();
    // The position may now belong to another key, whose data has to be loaded. If a tab in front
    // of the open one goes and the position moves from 2 to 1 with the same key, onTabChange sees
    // no new key and only redraws.
    onTabChange();
}

// Loads what the newly opened tab shows. It compares keys rather than positions, so a shift within
// the bar does not count as a visit and does not discard unsaved edits in the game form.
void GameUnifiedScreenState::onTabChange() {
    if (closed()) {
        return;
    }
    const int key = currentGlobalTabKey();
    if (key == _lastTabKey) {
        update();
        return;
    }
    // Stored before the redraw and the loads, so that a nested call caused by update() finds the
    // key already handled and does not load twice.
    _lastTabKey = key;
    update();
    switch (key) {
    case kTabProtocol:
        fireAndForget(loadLogs(), kGameUnifiedTag, QStringLiteral("protocol load"));
        break;
    case kTabTasks:
        fireAndForget(loadTodos(), kGameUnifiedTag, QStringLiteral("task load"));
        break;
    case kTabGame:
        // A visit to the tab shows the game as stored; unsaved edits of an earlier visit go.
        _gameDataPart->fillFromGame();
        fireAndForget(loadCompetitions(), kGameUnifiedTag, QStringLiteral("competitions"));
        fireAndForget(_gameDataPart->loadSuggestions(), kGameUnifiedTag, QStringLiteral("suggestions"));
        break;
    case kTabRadioPartners:
        fireAndForget(loadUnitsAndRefresh(false), kGameUnifiedTag, QStringLiteral("units load"));
        break;
    default:
        break;
    }
}

// Computed from the current state at each call, so the menu has to be asked again when it opens.
// Editing the protocol is offered only with both the edit and the clear right; one of them alone
// leaves it off.
QStringList GameUnifiedScreenState::menuItems() const {
    GameUnifiedMenuInputs in;
    in.tabKey = currentGlobalTabKey();
    in.radioProtocolAvailable = _radioProtocolAvailable;
    in.canEditProtocol = _rights.canEditProtocol && _rights.canClearProtocol;
    in.canExportPdf = _rights.canExportProtocolPdf;
    in.canManageRadio = _rights.canManageRadio;
    in.hasDeletableTodos = !_tasksPart->deletableTodos(_visibleTodos).isEmpty();
    return gameUnifiedMenuItems(in);
}

// The valid segments are 0, 1 and 2. Any other number, such as -1 or 3, is ignored and the present
// segment stays.
void GameUnifiedScreenState::setSettingsSegment(int segment) {
    if (segment >= 0 && segment <= 2 && segment != _settingsSegment) {
        _settingsSegment = segment;
        update();
    }
}

// ---- access check ----

void GameUnifiedScreenState::onPermissionUpdate() {
    if (!closed()) {
        fireAndForget(checkPermissions(), kGameUnifiedTag, QStringLiteral("rights check"));
    }
}

// Finds the member whose rights count for this game: the id handed to the screen if it is not
// blank, else the signed-in member, provided that member belongs to the game's organisation. No
// result means there is no one to check.
std::optional<QString> GameUnifiedScreenState::resolveMemberId() const {
    if (_memberIdArgument && !_memberIdArgument->trimmed().isEmpty()) {
        return _memberIdArgument->trimmed();
    }
    const SignedInMember signedIn = _env.account().member();
    const QString gameOrganization = current().organizationId.trimmed();
    const QString stored = signedIn.organizationIdIfAny().value_or(QString());
    const QString storedUuid = signedIn.organizationUuidIfAny().value_or(QString());
    // The game may carry either form of the organisation's id, so both are compared. The empty
    // check matters because absent stored ids become empty strings: a game without an organisation
    // would otherwise match a sign-in without one.
    if (!gameOrganization.isEmpty() && (stored == gameOrganization || storedUuid == gameOrganization)) {
        return signedIn.memberIdIfAny();
    }
    return std::nullopt;
}

void GameUnifiedScreenState::denyAndClose() {
    _session->denyAndClose(widgets::kitText("workspaceNoPermissionForGame"));
}

// Drops everything the protocol right had made readable. The generations go first, so that a load
// or watch still under way cannot refill the lists. With _logsLoadedOnce back to false, a right
// granted again starts like a first load, with its spinner.
void GameUnifiedScreenState::onProtocolLost() {
    _logsLoadGeneration.invalidate();
    _logsListenGeneration.invalidate();
    _logsSubscription.reset();
    _visibleLogs.clear();
    _allLogs.clear();
    _mediaCounts.clear();
    _pendingPhotoPathByLog.clear();
    _firstPhotoByLog.clear();
    _logsLoadedOnce = false;
    _logsLoading = false;
}

void GameUnifiedScreenState::endPermissionsLoading() {
    if (_permissionsLoading) {
        _permissionsLoading = false;
        update();
    }
}

// Supplies this screen's answers to the shared access check, which calls them as it proceeds. Both
// paths to a decision, applyAccess and outsideScope, end in this class, so rights are changed here
// and not in the shared code.
QCoro::Task<void> GameUnifiedScreenState::checkPermissions() {
    GameAccessCheckSteps steps;
    steps.member = [this] { return resolveMemberId(); };
    steps.noMember = [this] { endPermissionsLoading(); };
    // Tasks are read for the decision only when the roles give no task right. In that case a
    // single task assigned to the member can still grant access, and applyAccess looks for it in
    // the list.
    steps.needsTasks = [this](const GameAccessRead &read) {
        return !computeGameUnifiedRights(read.roleKeys, read.guest, isAway(current())).anyTaskRight();
    };
    steps.outsideScope = [this] {
        // The one path that takes granted access away without asking the guard.
        if (!_roleScopeDenialShown) {
            _roleScopeDenialShown = true;
            _hasGameAccess = false;
            _permissionsLoading = false;
            update();
            denyAndClose();
        }
    };
    steps.apply = [this](const QString &member, const GameAccessRead &read) { applyAccess(member, read); };
    steps.endLoading = [this] { endPermissionsLoading(); };
    return runGameAccessCheck(*_session, _lifetime, _isCheckingPermissions, kGameUnifiedTag, std::move(steps));
}

// Turns one finished access read into rights, lists and tabs. The order matters: the rights before
// are copied first, a loss of access must be accepted by the session, losses are applied before
// the new rights are stored, and the tabs follow last.
void GameUnifiedScreenState::applyAccess(const QString &member, const GameAccessRead &read) {
    GameUnifiedRights next = computeGameUnifiedRights(read.roleKeys, read.guest, isAway(current()));
    std::optional<QList<GameTodo>> candidateTodos;
    if (read.todos) {
        for (const GameTodo &todo : *read.todos) {
            // One task with personal access is enough; later tasks in the list cannot take the
            // flag away again.
            next.hasAssignedTodo = next.hasAssignedTodo || todo.hasPersonalAccessFor(member);
        }
        // The list is present only for a member without task rights, hence the false: this member
        // sees the personally accessible tasks and not the whole list.
        candidateTodos = visibleGameTodosForMember(false, member, *read.todos);
    }
    const bool access = next.hasGameAccess();
    const GameUnifiedRights before = _rights;
    // An open task editor goes with any right it was opened under.
    const auto lost = [](bool had, bool has) { return had && !has; };
    // This comes before the session decides on access, so the editor closes on a lost right even
    // if the rest of this read is then rejected.
    if (lost(before.canReadTodos, next.canReadTodos) || lost(before.canCreateTodos, next.canCreateTodos) ||
        lost(before.canEditTodos, next.canEditTodos) || lost(before.canAssignTodos, next.canAssignTodos) ||
        lost(before.isOrganizationAdmin, next.isOrganizationAdmin)) {
        _tasksPart->editorGuard()->dismiss();
    }

    // A rejected result changes neither rights nor data, so one doubtful read does not empty a
    // working screen. The spinner ends all the same, as otherwise a first check that is rejected
    // would leave it turning.
    if (!acceptGameAccess(*_session, _hasGameAccess, access, kGameUnifiedTag, member)) {
        endPermissionsLoading();
        return;
    }
    _session->keepAccess(read);

    // Partial losses apply at once.
    if (lost(before.canAssignTodos, next.canAssignTodos)) {
        _tasksPart->clearAssignees();
    }
    if (lost(before.canViewRadioPartners, next.canViewRadioPartners)) {
        ++_unitsLoadGeneration;
    }
    if (before.protocolAllowed() && !next.protocolAllowed()) {
        onProtocolLost();
    }
    // Most repeated checks bring nothing new and end here without a redraw. While the spinner
    // still shows, the result always counts as changed, so the first accepted check is applied
    // even when its rights equal the initial ones.
    const bool unchanged = !_permissionsLoading && next == before && _permissionMemberId == member &&
                           access == _hasGameAccess && (!candidateTodos || *candidateTodos == _visibleTodos);
    if (!unchanged) {
        // The watches stop before the lists are cleared below, so that no delivery puts game data
        // back after access has gone.
        if (!access) {
            _gameWatchSubscription.reset();
            _logsSubscription.reset();
            _todosSubscription.reset();
            _todosLoadGeneration.invalidate();
            _todosWatchGeneration.invalidate();
            _session->stopRefreshing();
        }
        _rights = next;
        _permissionMemberId = member;
        if (candidateTodos) {
            _visibleTodos = *candidateTodos;
        }
        if (!next.canAssignTodos) {
            _tasksPart->clearAssignees();
        }
        if (access) {
            // The two losses differ in depth. Without the right to view, the units themselves go
            // too; a member who may still view but no longer manage keeps the units and loses only
            // the lists of the units part.
            if (lost(before.canViewRadioPartners, next.canViewRadioPartners)) {
                _gameUnits.clear();
                _unitsPart->clearLists();
            } else if (lost(before.canManageRadio, next.canManageRadio)) {
                _unitsPart->clearLists();
            }
        } else {
            _visibleLogs.clear();
            _allLogs.clear();
            _gameUnits.clear();
            _unitsPart->clearLists();
            _memberNames.clear();
            _mediaCounts.clear();
            _pendingPhotoPathByLog.clear();
            _firstPhotoByLog.clear();
            _visibleTodos.clear();
            _tasksPart->clearAssignees();
            // Lets a later check that grants access run initializeData again, which opens the
            // watches and refills the lists cleared here.
            _dataInitialized = false;
        }
        _hasGameAccess = access;
        _permissionsLoading = false;
        update();
        // Needs the new _rights and asks for the tab the screen was opened with, which may have
        // become visible only through this check.
        syncTabControllerToVisibleTabs(_preferredTabKey);
    }
    if (!access) {
        appLog(QStringLiteral("[GameUnified] No game access for game=") + current().id + QStringLiteral(", member=") +
               member + QStringLiteral(". Opening unauthorized dialog."));
        denyAndClose();
        return;
    }
    // The flag is set before the call, so that a further check during the loads does not start
    // them a second time. A radio right gained later needs its own load, because initializeData
    // read the units only if the right was there then.
    if (!_dataInitialized) {
        _dataInitialized = true;
        initializeData();
    } else if ((!before.canViewRadioPartners && next.canViewRadioPartners) ||
               (!before.canManageRadio && next.canManageRadio)) {
        fireAndForget(loadUnitsAndRefresh(false), kGameUnifiedTag, QStringLiteral("units load"));
    }
}

// ---- data ----

void GameUnifiedScreenState::initializeData() {
    QPointer<GameUnifiedScreenState> self(this);
    // A write of this game that the backend refused for good is said here, where it was made; the
    // next refresh shows its conflict.
    _refusedWritesSubscription = _env.watchRefusedWrites([self](const RefusedWrite &refused) {
        if (self && !self->closed() && refused.gameId == self->current().id) {
            emit self->snack(SnackKind::error, widgets::kitText(refused.messageKey()));
        }
    });
    _gameWatchSubscription = _env.watchGame(current().id, [self](const std::optional<Game> &game) {
        if (self) {
            self->onWatchedGame(game);
        }
    });
    _session->startRefreshing(kPeriodicSyncPeriod,
                              [this] { return isScreenActive() || shouldRefreshOwnedTodoEditor(); });
    // What another device changes in the game shows within moments; the periodic pass stays.
    _liveChanges = _env.watchLiveChanges(current().id, [self] {
        if (self && (self->isScreenActive() || self->shouldRefreshOwnedTodoEditor())) {
            self->_session->liveChange();
        }
    });
    // The form takes the game already at hand and does not wait for the watch or the loads below.
    _gameDataPart->fillFromGame();
    fireAndForget(_gameDataPart->loadComment(), kGameUnifiedTag, QStringLiteral("game-day comment"));
    fireAndForget(_gameDataPart->loadSuggestions(), kGameUnifiedTag, QStringLiteral("suggestions"));
    fireAndForget(loadCompetition(), kGameUnifiedTag, QStringLiteral("competition"));
    fireAndForget(loadMembers(), kGameUnifiedTag, QStringLiteral("members"));
    fireAndForget(loadCompetitions(), kGameUnifiedTag, QStringLiteral("competitions"));
    if (_rights.canViewRadioPartners) {
        fireAndForget(loadUnitsAndRefresh(false), kGameUnifiedTag, QStringLiteral("units load"));
    }
    if (_rights.protocolAllowed()) {
        fireAndForget(loadLogs(), kGameUnifiedTag, QStringLiteral("protocol load"));
    }
    fireAndForget(loadTodos(), kGameUnifiedTag, QStringLiteral("task load"));
    // Editing a task before any new one was added offers the assignees too.
    fireAndForget(reloadTodoAssignees(), kGameUnifiedTag, QStringLiteral("task assignees"));
}

// A delivery without a game keeps the shown one. Comparing the JSON of both stops an identical
// delivery, such as the first one after subscribing, from redrawing the view.
void GameUnifiedScreenState::onWatchedGame(const std::optional<Game> &game) {
    if (closed() || !game || game->toJson() == current().toJson()) {
        return;
    }
    applyGame(*game);
}

void GameUnifiedScreenState::applyGame(const Game &game) {
    // Must be worked out before setGame, since afterwards current() is already the new game and
    // the two sides would be equal.
    const bool sideChanged = game.ownTeamSide != current().ownTeamSide;
    _session->setGame(game);
    update();
    // The form follows the stored game while it holds no unsaved edits.
    _gameDataPart->gameChanged();
    if (sideChanged) {
        // The away stadium tab follows the side; the rights that depend on it too.
        _rights.canEditAwayStadium = isAway(current()) && (_rights.canViewGameData || _rights.canEditGameData ||
                                                           _rights.canManageSettings || _rights.canEditAwayStadium);
        syncTabControllerToVisibleTabs();
    }
}

// Periodic counterpart of the game watch. The read captures the environment and the game's id
// instead of this, so it does not touch the screen's state while it runs; the result is applied
// only after the wait.
QCoro::Task<void> GameUnifiedScreenState::refreshGame() {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameUnifiedEnvironment *env = &_env;
    const QString gameId = current().id;
    std::function<QCoro::Task<std::optional<Game>>()> read = [env, gameId]() -> QCoro::Task<std::optional<Game>> {
        return env->getGameLocalFirst(gameId);
    };
    auto reading = guarded(
        alive, readGamePollingSnapshot<std::optional<Game>>(std::move(read), kGamePollingReadLimit, _env.clock()));
    const auto snapshot = co_await reading;
    // A game the local copy cannot deliver leaves the shown one.
    if (!snapshot.succeeded || !snapshot.value || !isScreenActive() || snapshot.value->toJson() == current().toJson()) {
        co_return;
    }
    applyGame(*snapshot.value);
}

// Newest entry first, sorted in place. The stable sort keeps entries of the same time in their
// given order: 10:05 A, 10:07 B, 10:05 C becomes B, A, C, so equal times do not swap places
// between refreshes.
QList<GameLog> &GameUnifiedScreenState::sorted(QList<GameLog> &logs) {
    std::stable_sort(logs.begin(), logs.end(),
                     [](const GameLog &a, const GameLog &b) { return b.occurredAt < a.occurredAt; });
    return logs;
}

QList<GameLog> GameUnifiedScreenState::filteredSorted(const QList<GameLog> &logs) const {
    QList<GameLog> copy;
    for (const GameLog &log : logs) {
        if (_protocolPart->matchesSearch(log)) {
            copy << log;
        }
    }
    return sorted(copy);
}

// Filters again from the full list and not from the shown one, so a shortened search text brings
// entries back without a new read.
void GameUnifiedScreenState::applyLogFilter() {
    _visibleLogs = filteredSorted(_allLogs);
    update();
}

// Shared by loadLogs, which passes 10000 ms as the interval, and by the periodic refresh, which
// passes 0. The caller checks rights and generation after the wait, as both can change meanwhile.
QCoro::Task<GamePollingSnapshotOf<std::vector<GameLog>>>
GameUnifiedScreenState::readLogSnapshot(std::chrono::milliseconds minSyncInterval) {
    GameUnifiedEnvironment *env = &_env;
    const QString gameId = current().id;
    std::function<QCoro::Task<std::vector<GameLog>>()> read = [env, gameId, minSyncInterval] {
        return env->getGameLogsLocalFirst(gameId, minSyncInterval);
    };
    return readGamePollingSnapshot<std::vector<GameLog>>(std::move(read), kGamePollingReadLimit, _env.clock());
}

// Loads the entries, shows them, then adds conflicts and media counts, and finally follows the
// local store. Entries appear before the slower details, and each later step checks the generation
// again, so a newer load takes over at any of these points.
QCoro::Task<void> GameUnifiedScreenState::loadLogs() {
    if (closed() || !_rights.protocolAllowed()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const int generation = _logsLoadGeneration.begin();
    // A load that overtakes the first one while its spinner shows ends the spinner in its place:
    // the overtaken load applies nothing and leaves it alone.
    const bool first = !_logsLoadedOnce || _logsLoading;
    if (first) {
        _logsLoading = true;
        update();
    }
    // Only the load that is still current may end the spinner. If load 4 starts it and load 5
    // begins before 4 returns, 4 no longer owns the generation and does nothing here, while 5
    // found _logsLoading set and ends it.
    const auto endFirst = [this, first, generation] {
        if (first && _logsLoadGeneration.owns(generation) && _logsLoading) {
            _logsLoading = false;
            update();
        }
    };
    auto reading = guarded(alive, readLogSnapshot(std::chrono::milliseconds(10000)));
    const auto snapshot = co_await reading;
    // A failed read leaves the entries as they are. If it was the first, _logsLoadedOnce stays
    // false and the next load shows the spinner again.
    if (!snapshot.succeeded || !_rights.protocolAllowed() || !_logsLoadGeneration.owns(generation)) {
        endFirst();
        co_return;
    }
    const std::vector<GameLog> logs = snapshot.value.value_or(std::vector<GameLog>());
    _allLogs = QList<GameLog>(logs.begin(), logs.end());
    _visibleLogs = filteredSorted(_allLogs);
    _logsLoadedOnce = true;
    update();
    try {
        auto conflicts = guarded(alive, loadGameConflicts(generation));
        co_await conflicts;
        auto media = guarded(alive, loadMediaCounts(generation));
        co_await media;
    } catch (...) {
        // After a cancellation the object may be gone, and endFirst works on its members, so it
        // runs only while the token still holds.
        if (alive) {
            endFirst();
        }
        throw;
    }
    endFirst();
    if (_rights.protocolAllowed() && _logsLoadGeneration.owns(generation)) {
        auto listening = listenLogs(generation);
        co_await listening;
    }
}

// Replaces the log watch after a successful load. A newer load does not stop the present watch; it
// runs until that load gets here in turn, so a load that fails leaves the view following the
// store.
QCoro::Task<void> GameUnifiedScreenState::listenLogs(int loadGeneration) {
    const int generation = _logsListenGeneration.begin();
    _logsSubscription.reset();
    if (closed() || !_rights.protocolAllowed() || !_logsLoadGeneration.owns(loadGeneration) ||
        !_logsListenGeneration.owns(generation)) {
        co_return;
    }
    QPointer<GameUnifiedScreenState> self(this);
    _logsSubscription = _env.watchGameLogs(current().id, [self, generation](const std::vector<GameLog> &logs) {
        if (!self || self->closed() || !self->_rights.protocolAllowed() ||
            !self->_logsListenGeneration.owns(generation)) {
            return;
        }
        self->_allLogs = QList<GameLog>(logs.begin(), logs.end());
        self->_visibleLogs = self->filteredSorted(self->_allLogs);
        self->update();
    });
}

// Refresh for the periodic pass. It begins no generation, so it does not overtake a loadLogs under
// way, and it leaves the watch and the spinner alone.
QCoro::Task<void> GameUnifiedScreenState::refreshVisibleProtocolSnapshot() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, readLogSnapshot(std::chrono::milliseconds(0)));
    const auto snapshot = co_await reading;
    if (!snapshot.succeeded || !isScreenActive() || !_rights.protocolAllowed()) {
        co_return;
    }
    const std::vector<GameLog> logs = snapshot.value.value_or(std::vector<GameLog>());
    // A refusal changes no entry: the outbox is read on each pass, so that its card shows it.
    auto refusals = guarded(alive, loadRefusedLogs());
    const bool refusalsChanged = co_await refusals;
    const QList<GameLog> next(logs.begin(), logs.end());
    if (next == _allLogs) {
        if (refusalsChanged) {
            update();
        }
        co_return;
    }
    _allLogs = next;
    _visibleLogs = filteredSorted(_allLogs);
    update();
}

// Counts the media of each entry, finds its first photo and adds what still waits in the upload
// queue. An entry with two stored photos can thus also show one taken offline.
QCoro::Task<void> GameUnifiedScreenState::loadMediaCounts(int loadGeneration) {
    if (!_logsLoadGeneration.owns(loadGeneration) || !_rights.protocolAllowed()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Without entries there is nothing to ask for, but the maps must still be emptied, or they
    // would keep the counts of entries that have gone.
    if (_allLogs.isEmpty()) {
        _mediaCounts.clear();
        _pendingPhotoPathByLog.clear();
        _firstPhotoByLog.clear();
        update();
        co_return;
    }
    try {
        QStringList ids;
        for (const GameLog &log : _allLogs) {
            ids << log.id;
        }
        GameUnifiedEnvironment *env = &_env;
        const QString gameId = current().id;
        const QString organizationId = current().organizationId;
        std::function<QCoro::Task<QHash<QString, GameLogMediaCount>>()> read = [env, gameId, ids, organizationId] {
            return env->countMediaForLogs(gameId, ids, organizationId);
        };
        auto reading = guarded(alive, readGamePollingSnapshot<QHash<QString, GameLogMediaCount>>(
                                          std::move(read), kGamePollingReadLimit, _env.clock()));
        const auto counts = co_await reading;
        if (!counts.succeeded || !counts.value) {
            co_return;
        }
        auto filesReading = guarded(alive, _env.readGameFiles(gameId, organizationId));
        const ProtocolFirstPhotos firstPhotos =
            firstProtocolPhotosByLog(GameFile::fromRowsLenient(co_await filesReading));
        auto pendingReading = guarded(alive, _env.pendingOperations());
        const std::vector<Json> pending = co_await pendingReading;
        std::function<bool(const QString &)> exists = [](const QString &path) { return QFileInfo::exists(path); };
        const GameUnifiedMediaCounts merged = mergeQueuedMediaCounts(gameId, ids, *counts.value, pending, exists);
        // All three maps are written together after the last wait, so a card does not combine new
        // counts with an old photo. The rights and the generation are tested here because several
        // reads lie in between.
        if (_rights.protocolAllowed() && _logsLoadGeneration.owns(loadGeneration)) {
            _mediaCounts = merged.counts;
            _pendingPhotoPathByLog = merged.pendingPhotoPaths;
            _firstPhotoByLog = firstPhotos;
            update();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameUnifiedScreen] Error loading media counts: ") +
               errorText(std::current_exception()));
    }
}

// Reads the open conflicts for the signed-in user and then the refused writes. A failed conflict
// read keeps the earlier list and the refused writes are still read; without a user neither is.
QCoro::Task<void> GameUnifiedScreenState::loadGameConflicts(int loadGeneration) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString viewer = _env.sessionUserId().value_or(QString()).trimmed();
    if (viewer.isEmpty()) {
        co_return;
    }
    try {
        auto reading = _env.openConflicts(current().id, current().organizationId, viewer);
        const std::vector<OfflineConflict> conflicts = co_await reading;
        if (alive && _logsLoadGeneration.owns(loadGeneration)) {
            _openConflicts = QList<OfflineConflict>(conflicts.begin(), conflicts.end());
        }
    } catch (...) {
        appLog(QStringLiteral("[GameUnifiedScreen] Error loading sync conflicts: ") +
               errorText(std::current_exception()));
    }
    if (!alive || !_logsLoadGeneration.owns(loadGeneration)) {
        co_return;
    }
    // The marks and what the protocol's document leaves out are shown together.
    auto refusals = loadRefusedLogs();
    co_await refusals;
    if (alive) {
        update();
    }
}

// Returns true only if the stored marks changed, which tells the caller whether to redraw. It
// emits nothing itself, because both callers combine the result with other changes.
QCoro::Task<bool> GameUnifiedScreenState::loadRefusedLogs() {
    const LifetimeGuard::Token alive = _lifetime.token();
    std::vector<Json> deadLetters;
    try {
        auto reading = _env.deadLetterOperations();
        deadLetters = co_await reading;
    } catch (...) {
        // The marks keep what was read before.
        appLog(QStringLiteral("[GameUnifiedScreen] Error reading refused operations: ") +
               errorText(std::current_exception()));
        co_return false;
    }
    if (!alive) {
        co_return false;
    }
    RefusedGameLogs next = refusedGameLogs(QueuedOperation::fromRows(deadLetters), current().id);
    if (next.refused == _refusedLogs.refused && next.neverStored == _refusedLogs.neverStored) {
        co_return false;
    }
    _refusedLogs = std::move(next);
    co_return true;
}

// An entry counts as refused if the backend rejected a write of it or if it is part of an open
// conflict, so resolving the conflict can clear the mark.
bool GameUnifiedScreenState::isRefusedLog(const QString &id) const {
    if (_refusedLogs.refused.contains(id)) {
        return true;
    }
    return std::any_of(_openConflicts.cbegin(), _openConflicts.cend(),
                       [&id](const OfflineConflict &conflict) { return conflict.entityId == id; });
}

// The conflict leaves the list only after the environment has resolved it; an error goes to the
// caller and the conflict stays visible. With "server" the stored entries may differ from those
// shown, so they are loaded again.
QCoro::Task<void> GameUnifiedScreenState::resolveConflict(OfflineConflict conflict, QString resolution) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // "local" and "server" pass as they are; every other choice is a manual merge.
    const QString choice = resolution == QLatin1String("local") || resolution == QLatin1String("server")
                               ? resolution
                               : QStringLiteral("manual");
    auto resolving = guarded(alive, _env.resolveConflict(conflict, choice));
    co_await resolving;
    if (closed()) {
        co_return;
    }
    _openConflicts.removeIf([&conflict](const OfflineConflict &open) { return open.id == conflict.id; });
    update();
    if (choice == QLatin1String("server")) {
        auto reloading = loadLogs();
        co_await reloading;
    }
}

// Builds the map of names by member id in a local copy and stores it at the end, so the view does
// not see it half filled while the second read runs.
QCoro::Task<void> GameUnifiedScreenState::loadMembers() {
    if (!_hasGameAccess) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const int generation = _membersLoadGeneration.begin();
    GameUnifiedEnvironment *env = &_env;
    const QString organizationId = current().organizationId;
    std::function<QCoro::Task<std::vector<Member>>()> read = [env, organizationId] {
        return env->getMembersLocalFirst(organizationId);
    };
    auto reading = guarded(
        alive, readGamePollingSnapshot<std::vector<Member>>(std::move(read), kGamePollingReadLimit, _env.clock()));
    const auto snapshot = co_await reading;
    if (!snapshot.succeeded || !_hasGameAccess || !_membersLoadGeneration.owns(generation)) {
        co_return;
    }
    QHash<QString, QString> names;
    for (const Member &member : snapshot.value.value_or(std::vector<Member>())) {
        names.insert(member.id, member.firstName + QLatin1Char(' ') + member.lastName);
    }
    // Reporters the member list lacks: the game's guests, or everyone for a guest, who cannot
    // read the club's members. Without an answer the member list names whom it can.
    try {
        auto readingReporters = guarded(alive, env->getGameReporterNames(current().id));
        const QHash<QString, QString> reporters = co_await readingReporters;
        for (auto it = reporters.cbegin(); it != reporters.cend(); ++it) {
            // The member list has priority: a reporter's name is used only for an id the list does
            // not hold.
            if (!names.contains(it.key())) {
                names.insert(it.key(), it.value());
            }
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameUnified] Reporter names unavailable: ") + errorText(std::current_exception()));
    }
    if (!_hasGameAccess || !_membersLoadGeneration.owns(generation)) {
        co_return;
    }
    _memberNames = names;
    update();
}

// Does nothing while a read runs or once a list is there, so several callers in a row cause one
// read. An empty result does not count as loaded, and the next call reads again.
QCoro::Task<void> GameUnifiedScreenState::loadCompetitions() {
    if (_competitionsLoading || !_competitions.isEmpty() || closed()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _competitionsLoading = true;
    update();
    try {
        auto reading = guarded(alive, _env.getCompetitionsLocalFirst(current().organizationId));
        const std::vector<Competition> read = co_await reading;
        _competitions = QList<Competition>(read.begin(), read.end());
        _competitionsLoading = false;
        update();
    } catch (...) {
        // Everything is caught here, cancellation included, so the token decides: without it no
        // member may be touched and no message is sent.
        if (!alive) {
            co_return;
        }
        _competitionsLoading = false;
        update();
        emit snack(SnackKind::error, widgets::kitText("workspaceCompetitionsLoadFailed"));
    }
}

// Reads the game's own competition. On an error the value is cleared, unlike in loadCompetitions,
// which keeps its list and sends a message.
QCoro::Task<void> GameUnifiedScreenState::loadCompetition() {
    const QString competitionId = current().competitionId.value_or(QString()).trimmed();
    if (competitionId.isEmpty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    std::optional<Competition> competition;
    try {
        auto reading = guarded(alive, _env.getCompetitionLocalFirst(competitionId, current().organizationId));
        competition = co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        competition.reset();
    }
    _competition = competition;
    update();
}

// Reads the tasks and, if follow is set, then watches them. The periodic pass gives false, so it
// refreshes the list and leaves the existing watch in place.
QCoro::Task<void> GameUnifiedScreenState::loadTodos(bool follow) {
    if (closed() || !_hasGameAccess || _permissionMemberId.value_or(QString()).isEmpty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const int generation = _todosLoadGeneration.begin();
    GameUnifiedEnvironment *env = &_env;
    const QString gameId = current().id;
    std::function<QCoro::Task<std::vector<GameTodo>>()> read = [env, gameId] {
        return env->getGameTodosLocalFirst(gameId);
    };
    // The spinner is for an empty list only; a refresh of tasks already on screen stays invisible.
    if (_visibleTodos.isEmpty() && !_todosLoading) {
        _todosLoading = true;
        update();
    }
    auto reading = readGamePollingSnapshot<std::vector<GameTodo>>(std::move(read), kGamePollingReadLimit, _env.clock());
    const auto snapshot = co_await reading;
    // This runs before the generation check, so an overtaken load also ends the spinner and a
    // failed one does not leave it on.
    if (alive && _todosLoading) {
        _todosLoading = false;
        update();
    }
    if (!alive || !snapshot.succeeded || !_todosLoadGeneration.owns(generation) || !_hasGameAccess) {
        co_return;
    }
    const std::vector<GameTodo> todos = snapshot.value.value_or(std::vector<GameTodo>());
    applyTodoList(QList<GameTodo>(todos.begin(), todos.end()));
    if (follow && !closed() && _hasGameAccess && _todosLoadGeneration.owns(generation)) {
        followTodos();
    }
}

// Starts a new watch number and drops the old subscription first, so a late delivery of the former
// watch no longer matches and is ignored.
void GameUnifiedScreenState::followTodos() {
    const int watch = _todosWatchGeneration.begin();
    _todosSubscription.reset();
    GameTodoEnvironment *todos = _env.todoEnvironment();
    if (!todos) {
        return;
    }
    QPointer<GameUnifiedScreenState> self(this);
    // A write of this or another screen shows as soon as the local store holds it.
    std::unique_ptr<GameDayWatch> subscription =
        todos->watchGameTodos(current().id, [self, watch](const GameTodoEnvironment::Todos &list) {
            if (!self || self->closed() || !self->_hasGameAccess || !self->_todosWatchGeneration.owns(watch)) {
                return;
            }
            self->applyTodoList(QList<GameTodo>(list.begin(), list.end()));
        });
    // Checked again because the state can change while subscribing. If it did, the subscription
    // stays in the local pointer and is released when the function returns.
    if (!closed() && _hasGameAccess && _todosWatchGeneration.owns(watch)) {
        _todosSubscription = std::move(subscription);
    }
}

// Common end of the loads and the watch: it closes the editor if needed, filters the list for the
// member and adjusts the tabs.
void GameUnifiedScreenState::applyTodoList(const QList<GameTodo> &all) {
    const QString member = _permissionMemberId.value_or(QString());
    bool personal = false;
    for (const GameTodo &todo : all) {
        personal = personal || todo.hasPersonalAccessFor(member);
    }
    // The open task editor closes when its task left the list or may no longer be edited.
    const std::optional<QString> edited = _tasksPart->editorGuard()->editedTodoId();
    if (edited && shouldDismissGameTodoEditorForSnapshot(*edited, _rights.canEditTodos, _rights.isOrganizationAdmin,
                                                         member, all)) {
        _tasksPart->editorGuard()->dismiss();
    }
    const QList<GameTodo> visible = visibleGameTodosForMember(_rights.anyTaskRight(), member, all);
    // For a member without task rights, an assigned task is itself a right. If the only one is
    // taken away, personal becomes false while hasAssignedTodo is still true, so the flag is
    // corrected and the tabs are computed again. Members with a task right do not depend on it.
    const bool personalChanged = !_rights.anyTaskRight() && personal != _rights.hasAssignedTodo;
    if (visible == _visibleTodos && !personalChanged) {
        return;
    }
    _visibleTodos = visible;
    if (personalChanged) {
        _rights.hasAssignedTodo = personal;
    }
    update();
    if (personalChanged) {
        syncTabControllerToVisibleTabs();
    }
}

QCoro::Task<void> GameUnifiedScreenState::reloadTodoAssignees() {
    auto loading = _tasksPart->loadTodoAssignees();
    co_await loading;
}

QCoro::Task<void> GameUnifiedScreenState::loadUnitsAndRefresh(bool force) {
    auto loading = _unitsPart->loadUnitsAndRefresh(force);
    co_await loading;
}

// Collects the jobs that fit the present rights and runs them together. When only the task editor
// is open, active is false and just the tasks and assignees are refreshed, as nothing else is on
// view.
QCoro::Task<void> GameUnifiedScreenState::runPeriodicPass() {
    const bool active = isScreenActive();
    QList<GamePollingJob> jobs;
    QPointer<GameUnifiedScreenState> self(this);
    if (active) {
        jobs << GamePollingJob(
            [self]() -> QCoro::Task<void> { return self ? self->refreshGame() : nothingLeftToDo(); });
        if (_rights.protocolAllowed()) {
            jobs << GamePollingJob([self]() -> QCoro::Task<void> {
                return self ? self->refreshVisibleProtocolSnapshot() : nothingLeftToDo();
            });
        }
    }
    // A member with only an assigned task is included, because this read is also how the loss of
    // that task is noticed.
    if (_rights.anyTaskRight() || _rights.hasAssignedTodo) {
        jobs << GamePollingJob(
            [self]() -> QCoro::Task<void> { return self ? self->loadTodos(false) : nothingLeftToDo(); });
    }
    if (_rights.canAssignTodos) {
        jobs << GamePollingJob(
            [self]() -> QCoro::Task<void> { return self ? self->reloadTodoAssignees() : nothingLeftToDo(); });
    }
    // Photos are refreshed only while their tab is open, and only if a refresh function has been
    // set.
    if (active && _photosRefresh && currentGlobalTabKey() == kTabPhotos) {
        jobs << GamePollingJob(_photosRefresh);
    }
    if (active && _rights.canViewRadioPartners) {
        jobs << GamePollingJob(
            [self]() -> QCoro::Task<void> { return self ? self->_unitsPart->loadUnits(false) : nothingLeftToDo(); });
    }
    auto running = runIsolatedGamePollingJobs(jobs, _env.clock());
    co_await running;
}

void GameUnifiedScreenState::readPhoto(QString key, QString fileId, QString filePath) {
    fireAndForget(loadPhoto(std::move(key), std::move(fileId), std::move(filePath)), kGameUnifiedTag,
                  QStringLiteral("thumbnail"));
}

// Answers a request for a thumbnail with photoRead under the same key. A failed read sends empty
// bytes, so the requester still gets an answer and can stop waiting; after a cancellation nothing
// is sent.
QCoro::Task<void> GameUnifiedScreenState::loadPhoto(QString key, QString fileId, QString filePath) {
    const LifetimeGuard::Token alive = _lifetime.token();
    QByteArray bytes;
    try {
        auto loading = guarded(alive, env().photoBytes(fileId, filePath));
        bytes = co_await loading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Offline without a cached copy, or nobody signed in: the image sign stays.
        if (!alive) {
            co_return;
        }
        bytes.clear();
    }
    emit photoRead(key, bytes);
}

} // namespace quorvel
