/*
 * Keeps the data, rights and background work behind the game-day screen, without touching widgets.
 * start() connects the environment's signals and launches the rights check; the first check that
 * grants access runs initializeGameDay(), which starts the game watch, the loads, the unread count
 * and the presence. Results land in the fields, and update() then emits changed so that the screen
 * reads them again. Waiting coroutines hold a lifetime token and test it, or the closed state,
 * before they touch the fields, because the screen may close meanwhile. Running-flags keep the
 * same work from overlapping, and close() ends what start() and initializeGameDay() set up.
 */
#include "screens/gameday/gameday_screen_state.h"

#include "screens/gameday/game_busy_flag.h"
#include "screens/gameday/game_state_frame.h"
#include "screens/gameday/gameday_game_state.h"
#include "services/accounts/account_session.h"
#include "services/outbox/outbox_operation_types.h"

#include "platform/preference_text.h"
#include "services/offline_data/cache_service.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/game_polling_jobs.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <QUuid>

#include <algorithm>

namespace quorvel {

namespace gameday_state {

std::optional<QString> storedText(PreferencesStore &prefs, const QString &key) {
    return storedTrimmedString(prefs, key);
}

// The fields the unit list compares, so an unchanged list causes no rebuild.
bool sameUnit(const std::optional<Unit> &a, const std::optional<Unit> &b) {
    // Two missing units count as equal, one missing against one present as different. Only when
    // both exist are the fields compared.
    if (!a || !b) {
        return !a && !b;
    }
    return a->id == b->id && a->organizationId == b->organizationId && a->name == b->name && a->icon == b->icon &&
           a->iconUrl == b->iconUrl && a->description == b->description && a->abbreviation == b->abbreviation &&
           a->defaultResponsible == b->defaultResponsible && a->phoneNumber == b->phoneNumber &&
           a->createdAt == b->createdAt;
}

bool sameGameUnit(const GameUnit &x, const GameUnit &y) {
    return x.id == y.id && x.gameId == y.gameId && x.unitId == y.unitId && x.responsible == y.responsible &&
           x.phoneNumber == y.phoneNumber && x.createdAt == y.createdAt && x.position == y.position &&
           sameUnit(x.unit, y.unit);
}

// Compares position by position, and lists of different length are unequal. The same units in
// another order therefore count as a change, which is wanted because the list is shown in that
// order.
bool sameGameUnits(const std::vector<GameUnit> &a, const std::vector<GameUnit> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameGameUnit);
}

} // namespace gameday_state

using namespace gameday_state;

// The game is copied into _opened before it is moved into the session. Members are initialised in
// the order of their declaration, so _opened has to stay declared before _session. The page number
// is clamped: 7 becomes 2 and -1 becomes 0. The random session id goes into the presence calls, so
// that removing the presence names the same id as logging it.
GameDayScreenState::GameDayScreenState(GameDayEnvironment &env, Game game, int initialPage, bool popOnBack,
                                       QObject *parent)
    : QObject(parent), _env(env), _envAlive(&env), _lock(env.preferences()), _opened(game),
      _session(
          std::make_unique<GameSession>(env, std::move(game), QStringLiteral("GameDay"),
                                        GameSession::Limits{kScopeReadLimit, kPermissionReadLimit, kDenialCloseDelay})),
      _currentPage(std::clamp(initialPage, 0, 2)), _popOnBack(popOnBack),
      _sessionId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      _todosState(std::make_unique<GameDayTodosState>(*this, env.gameTodos(), env.clock())),
      _game(new GameDayGameState(*this)) {
    connect(_todosState.get(), &GameDayTodosState::changed, this, &GameDayScreenState::update);
    connect(_session.get(), &GameSession::unauthorized, this, &GameDayScreenState::unauthorized);
    connect(_session.get(), &GameSession::closeScreen, this, &GameDayScreenState::closeScreen);
    // The first function decides whether a refresh pass may run, the second does the work. Passes
    // are held back while remote work is not allowed or the session is inactive.
    _session->setRefreshPass([this] { return remoteAllowed() && shouldRunGameDayPeriodicWork(); },
                             [this] { return runPeriodicPass(); });
}

GameDayScreenState::~GameDayScreenState() {
    close();
}

QString GameDayScreenState::text(const char *key) const {
    return widgets::kitText(key);
}

// The single gate for the changed signal from this class. After closing it stays silent, so late
// work cannot make a screen refresh that is being taken down.
void GameDayScreenState::update() {
    if (!closed()) {
        emit changed();
    }
}

void GameDayScreenState::startPeriodic(std::unique_ptr<RepeatingTick> &slot, std::chrono::milliseconds period,
                                       std::function<void()> tick) {
    // Assigning to the slot destroys the tick it held before, so starting a period again replaces
    // the old one and does not run two side by side.
    slot = std::make_unique<RepeatingTick>(_env.clock(), period, std::move(tick));
}

void GameDayScreenState::setCurrent(const Game &game) {
    if (closed()) {
        return;
    }
    _session->setGame(game);
    update();
}

// Only ever widens the rights, for a member who turned out to have game control before the regular
// check noticed. The grant lasts until applyAccess() stores a differing set of rights, which
// replaces the whole record.
void GameDayScreenState::grantGameControl(const QString &memberId) {
    if (closed() || _rights.canControlGame) {
        return;
    }
    _memberId = memberId;
    _rights.canControlGame = true;
    update();
}

bool GameDayScreenState::remoteAllowed() const {
    return _env.remoteAllowed();
}

// Offline is shown for either reason: the member switched to offline mode, or the last
// connectivity check failed.
bool GameDayScreenState::offlineModeShown() const {
    return _env.offlineModeOn() || !_isOnline;
}

// Begins what does not depend on granted access; everything else waits for initializeGameDay().
// The signals are connected first, so that a change arriving during the first rights check is not
// missed.
void GameDayScreenState::start() {
    _permissionConnection =
        connect(&_env, &GameDayEnvironment::permissionsChanged, this, &GameDayScreenState::onPermissionUpdate);
    _lifecycleConnection =
        connect(&_env, &GameDayEnvironment::lifecycleChanged, this, &GameDayScreenState::setLifecycleState);
    connect(&_env, &GameDayEnvironment::phaseStepDoneElsewhere, this, [this](const QString &gameId) {
        if (gameId == current().id && !closed()) {
            emit snack(SnackKind::info, text("matchAlreadyDoneElsewhere"));
        }
    });
    // A goal, phase step or entry of this game that the backend refused for good is said here; an
    // open chat says its own messages' refusals.
    const QSet<QString> chatTypes = outbox::typeSetChanging(outbox::gameChatRows);
    connect(&_env, &GameDayEnvironment::writeRefused, this, [this, chatTypes](const RefusedWrite &refused) {
        // Drops refusals for other games, and those of chat writes while the chat is open. With
        // the chat open, a refused message is left to the chat, but a refused goal is still
        // reported here.
        if (closed() || refused.gameId != current().id || (_isChatOpen && chatTypes.contains(refused.operationType))) {
            return;
        }
        emit snack(SnackKind::error, text(refused.messageKey()));
    });
    _session->setLifecycleState(_env.lifecycleState());
    // The token has to be kept: goToPage() needs it to report the current tab, and close() gives
    // it back.
    _presenceToken = _env.presence().enterGameday(current().id, _currentPage);
    fireAndForget(_session->markNotificationsSeen(_env.account().member().memberIdIfAny().value_or(QString())),
                  QStringLiteral("GameDay"), QStringLiteral("notifications seen"));
    fireAndForget(checkPermissions(), QStringLiteral("GameDay"), QStringLiteral("rights check"));
    loadDisplaySettings();
    fireAndForget(refreshAwayStadiumMapAvailability(false), QStringLiteral("GameDay"),
                  QStringLiteral("stadium map check"));
    fireAndForget(triggerAutomaticOfflineSync(), QStringLiteral("GameDay"), QStringLiteral("automatic offline sync"));
    // Repeats the rights check for as long as the screen lives, so a right withdrawn on the server
    // takes effect here too. Ticks are skipped while the backend is offline or the session
    // inactive.
    startPeriodic(_permissionTimer, kPermissionPeriod, [this] {
        if (_env.backendOnline() && shouldRunGameDayPeriodicWork()) {
            fireAndForget(checkPermissions(), QStringLiteral("GameDay"), QStringLiteral("rights check"));
        }
    });
}

// Ends the work in a fixed order: first the lifetime, so that waiting coroutines see the end, then
// the presence tokens, connections, subscriptions and timers. The destructor calls it too, for an
// owner that did not close the state itself.
void GameDayScreenState::close() {
    // Work still running sees the screen as gone.
    if (!endGameStateWork(*_session, _lifetime) || !_envAlive) {
        // What follows calls into the environment, so it must not run once that is gone, nor a
        // second time after the work has already been ended.
        return;
    }
    _env.presence().leave(_presenceToken);
    _env.presence().leave(_chatPresenceToken);
    _todosState->close();
    disconnect(_permissionConnection);
    disconnect(_connectivityConnection);
    disconnect(_lifecycleConnection);
    _sub.reset();
    _liveChanges.reset();
    _permissionTimer.reset();
    _presenceTimer.reset();
    _unreadPollTimer.reset();
    _unreadSubscription.reset();
    // Comes last and does not wait: the removal runs on in a coroutine that uses copies and no
    // longer needs this object.
    removePresence();
}

void GameDayScreenState::setLifecycleState(AppLifecycleState state) {
    // The session has to learn the new state first, because the question below, whether periodic
    // work may run, is answered by the session.
    _session->setLifecycleState(state);
    if (state == AppLifecycleState::resumed && shouldRunGameDayPeriodicWork()) {
        // On resuming, the rights are checked before the data is refreshed, so the refresh chooses
        // its work by the current rights. The lambda receives self as a parameter, and after the
        // wait it tests the token before using it, since the state may have been deleted in
        // between.
        auto run = [](GameDayScreenState *self, LifetimeGuard::Token alive) -> QCoro::Task<void> {
            auto checking = self->checkPermissions();
            co_await checking;
            if (alive) {
                fireAndForget(self->runPeriodicSync(), QStringLiteral("GameDay"), QStringLiteral("refresh pass"));
            }
        };
        fireAndForget(run(this, _lifetime.token()), QStringLiteral("GameDay"), QStringLiteral("resume"));
    }
}

bool GameDayScreenState::shouldRunGameDayPeriodicWork() const {
    return _session->isActive();
}

// Decides whether the member still counts as present. With the chat closed, the session must be
// active and resumed. With the chat open, an inactive session is accepted, but the app must be
// resumed and the presence service must name the chat of this very game; a chat of another game
// does not count.
bool GameDayScreenState::shouldRunGameDayPresenceHeartbeat() const {
    if (!shouldRunGameDayPeriodicWork() && !_isChatOpen) {
        return false;
    }
    if (!_session->isResumed()) {
        return false;
    }
    if (!_isChatOpen) {
        return true;
    }
    const ScreenPresenceService &presence = _env.presence();
    return presence.screen() == ScreenPresenceService::kGamedayChat && presence.gameId() == current().id;
}

// ---- identifiers ----

std::optional<QString> GameDayScreenState::signedInMemberId() const {
    return _env.account().member().memberIdIfAny();
}

// The first source that has an id wins: the member of the last accepted rights check, then the
// signed-in account, then the member bound to the session. Callers have to handle the empty
// result, which means that nobody can be named.
std::optional<QString> GameDayScreenState::resolveMemberId() const {
    if (_memberId && !_memberId->isEmpty()) {
        return _memberId;
    }
    if (auto stored = _env.account().member().memberIdIfAny()) {
        return stored;
    }
    // Only a member that the permission service bound to this session stands in; the session's
    // user id is no member id and would name a non-member in presence rows and rights reads.
    const std::optional<QString> sessionMember = _env.sessionMemberId();
    if (sessionMember && !sessionMember->trimmed().isEmpty()) {
        return sessionMember->trimmed();
    }
    return std::nullopt;
}

std::optional<QString> GameDayScreenState::resolveOrganizationId() const {
    if (!current().organizationId.trimmed().isEmpty()) {
        return current().organizationId.trimmed();
    }
    return _env.account().member().organizationIdIfAny();
}

// Falls back to the organisation id of the game when no identifier is stored, and to nothing when
// that is blank as well.
std::optional<QString> GameDayScreenState::resolveLoginIdentifier() const {
    if (auto stored = storedText(_env.preferences(), QStringLiteral("login_identifier"))) {
        return stored;
    }
    if (!current().organizationId.trimmed().isEmpty()) {
        return current().organizationId.trimmed();
    }
    return std::nullopt;
}

// ---- access check ----

void GameDayScreenState::onPermissionUpdate() {
    // Before a member is known there are no rights that could be out of date; the check launched
    // by start() covers that time.
    if (!closed() && _memberId && !_memberId->isEmpty()) {
        fireAndForget(checkPermissions(), QStringLiteral("GameDay"), QStringLiteral("rights check"));
    }
}

void GameDayScreenState::denyAndClose(const QString &message) {
    _session->denyAndClose(message);
}

void GameDayScreenState::endLoading() {
    // Tested first so that the several paths that end here cause one refresh and not a series of
    // equal ones.
    if (_isLoading) {
        _isLoading = false;
        update();
    }
}

// Supplies the steps, while runGameAccessCheck() decides which of them runs. The flag
// _isCheckingPermissions is handed over with them, since checks are requested from several places:
// the start, the timer, resuming, a permission signal and a restored connection.
QCoro::Task<void> GameDayScreenState::checkPermissions() {
    GameAccessCheckSteps steps;
    steps.member = [this] { return resolveMemberId(); };
    steps.noMember = [this] {
        // Without a member, the rights to chat, stadium and position check-in end, but hasAccess
        // keeps its value. The condition avoids a refresh when there is nothing left to take away,
        // which matters because the check repeats.
        if (_rights.canChat || _rights.canViewStadium || _rights.canCheckInPositions || _rights.guestChat ||
            _rights.guestStadiumView || _isLoading) {
            _rights.canChat = _rights.canViewStadium = _rights.canCheckInPositions = false;
            _rights.guestChat = _rights.guestStadiumView = false;
            _isLoading = false;
            update();
        }
    };
    // The task rows are needed only if the roles give no task right: then a task assigned to the
    // member personally can still open the game day.
    steps.needsTasks = [](const GameAccessRead &read) {
        return !computeGameDayRights(read.roleKeys, read.guest).anyTaskRight();
    };
    steps.outsideScope = [this] {
        // The one path that takes granted access away: the guard is not asked.
        const bool firstDenial = !_roleScopeDenialShown;
        _roleScopeDenialShown = true;
        _rights.hasAccess = false;
        _rights.canViewProtocol = false;
        _rights.canLogEvents = false;
        _isLoading = false;
        _gameUnits.clear();
        _todosState->onAccessLost();
        update();
        if (firstDenial) {
            denyAndClose(text("gamedayNoAccessToGameday"));
        }
    };
    steps.apply = [this](const QString &member, const GameAccessRead &read) { applyAccess(member, read); };
    steps.endLoading = [this] { endLoading(); };
    return runGameAccessCheck(*_session, _lifetime, _isCheckingPermissions, QStringLiteral("GameDay"),
                              std::move(steps));
}

// Turns what the check has read into rights and puts them into effect. Rights and visible tasks
// are worked out first, then the result is accepted or refused as a whole, compared with the old
// state, stored with a single update, and finally acted upon by closing the screen or starting the
// work.
void GameDayScreenState::applyAccess(const QString &member, const GameAccessRead &read) {
    const std::optional<QString> memberId(member);
    const std::optional<GuestPermissions> &guest = read.guest;

    GameDayRights next = computeGameDayRights(read.roleKeys, guest);
    std::optional<QList<GameTodo>> visible;
    bool personal = false;
    // Tasks are present only if the check asked for them. If not, visible stays empty and the list
    // already shown is left alone, which is different from an empty list that would clear it.
    if (read.todos) {
        for (const GameTodo &todo : *read.todos) {
            personal = personal || todo.hasPersonalAccessFor(member);
        }
        visible = visibleGameTodosForMember(false, member, *read.todos);
    }
    // Has to come before next.hasAccess is read below, because personal tasks enter into the
    // decision about access.
    completeGameDayAccess(next, personal);

    if (!acceptGameAccess(*_session, _rights.hasAccess, next.hasAccess, QStringLiteral("GameDay"), member)) {
        // A result that is not accepted leaves the old rights standing and only ends the spinner,
        // so the screen does not hang on the loading page.
        endLoading();
        return;
    }
    _session->keepAccess(read);

    const GameDayRights &old = _rights;
    // Covers the member and each right that affects the task page. The tasks state is told before
    // the new rights are stored, and an open task editor is dealt with after the new list is in
    // place.
    const bool taskChange = _memberId != memberId || old.canViewTodos != next.canViewTodos ||
                            old.canCreateTodos != next.canCreateTodos || old.canEditTodos != next.canEditTodos ||
                            old.canAssignTodos != next.canAssignTodos || old.isAdmin != next.isAdmin ||
                            old.hasPersonalTodos != next.hasPersonalTodos;
    const bool visibleChange = visible && *visible != _todosState->todos();
    if (taskChange || visibleChange) {
        _todosState->onTaskRightsChanged();
    }
    // Loading counts as a change, so the first result is stored and shown even if its rights equal
    // the initial ones.
    const bool anyChange = _memberId != memberId || !(old == next) || visibleChange || _isLoading;
    if (anyChange) {
        _memberId = memberId;
        _rights = next;
        if (visible) {
            _todosState->applyAccessCheckTodos(*visible, personal);
        }
        _isLoading = false;
        update();
        if (taskChange) {
            _todosState->dismissTodoEditorForSnapshot(_todosState->todos());
        }
    }

    if (!next.hasAccess) {
        _todosState->onAccessLost();
        denyAndClose(text("gamedayNoAccessToGameday"));
        return;
    }
    // Runs the set-up once per screen. Later checks come through here too and would otherwise open
    // a second set of watches and timers.
    if (!_isInitialized) {
        _isInitialized = true;
        initializeGameDay();
    }
}

// ---- data refresh ----

void GameDayScreenState::initializeGameDay() {
    _sub = _env.watchGame(current().id, [this](const std::optional<Game> &game) { onGame(game); });
    _session->startRefreshing(kSyncPeriod, nullptr);
    // What another device changes in the game, its units or tasks shows within moments; the
    // periodic pass stays as the fallback.
    _liveChanges = _env.watchLiveChanges(
        current().id, {QStringLiteral("games"), QStringLiteral("game_units"), QStringLiteral("game_todos")},
        [this, alive = _lifetime.token()] {
            // A change may still be on its way when the screen closes; the token keeps it from
            // reaching a deleted session.
            if (alive) {
                _session->liveChange();
            }
        });
    fireAndForget(_todosState->loadTodos(), QStringLiteral("GameDay"), QStringLiteral("task load"));
    fireAndForget(_todosState->loadTodoAssignees(), QStringLiteral("GameDay"), QStringLiteral("assignee load"));
    fireAndForget(loadUnits(), QStringLiteral("GameDay"), QStringLiteral("unit load"));
    loadLockState();
    _env.startConnectivity();
    // Removes an existing connection first, so that the slot is connected once. The explicit check
    // that follows fetches the current condition, as the signal speaks up only on changes.
    disconnect(_connectivityConnection);
    _connectivityConnection =
        connect(&_env, &GameDayEnvironment::connectivityChanged, this, &GameDayScreenState::onConnectivityChanged);
    fireAndForget(checkConnectivity(), QStringLiteral("GameDay"), QStringLiteral("connectivity check"));
    fireAndForget(logAndTrackPresence(), QStringLiteral("GameDay"), QStringLiteral("presence"));
    startUnreadMessageStream();
    startUnreadMessagePolling();
}

void GameDayScreenState::onGame(const std::optional<Game> &game) {
    // A vanished row (the game was deleted) keeps the last game shown.
    if (closed() || !game) {
        return;
    }
    // Must be read before setGame(), which replaces the game that current() returns. A game moved
    // from home to away needs its stadium map looked up, and the reverse needs the lookup's result
    // dropped.
    const bool wasAway = current().isAwayGame();
    if (!_session->setGame(*game)) {
        return;
    }
    update();
    if (wasAway != current().isAwayGame()) {
        fireAndForget(refreshAwayStadiumMapAvailability(true), QStringLiteral("GameDay"),
                      QStringLiteral("stadium map check"));
    }
}

// Collects the jobs of one refresh pass and runs them together. The rights are read while the list
// is built, so a right gained during the pass takes part from the next one. Each job tests the
// token when it begins, as the screen may have closed before its turn.
QCoro::Task<void> GameDayScreenState::runPeriodicPass() {
    const LifetimeGuard::Token alive = _lifetime.token();
    QList<GamePollingJob> jobs;
    // The captures live in the lambda object and not in the coroutine it starts. The runner
    // therefore takes ownership of the jobs, and they must exist until their coroutines have
    // finished.
    jobs << [this, alive]() -> QCoro::Task<void> {
        if (alive) {
            auto refreshing = refreshGame();
            co_await refreshing;
        }
    };
    jobs << [this, alive]() -> QCoro::Task<void> {
        if (alive) {
            auto checking = refreshAwayStadiumMapAvailability(false);
            co_await checking;
        }
    };
    jobs << [this, alive]() -> QCoro::Task<void> {
        if (alive) {
            auto loading = loadUnits();
            co_await loading;
        }
    };
    // Tasks are refreshed for a task right or a personal task, and both records of personal tasks
    // are asked because either may know of one first.
    if (_rights.anyTaskRight() || _todosState->hasPersonalTodos() || _rights.hasPersonalTodos) {
        jobs << [this, alive]() -> QCoro::Task<void> {
            if (alive) {
                auto refreshing = _todosState->refreshVisibleTodosSnapshot();
                co_await refreshing;
            }
        };
    }
    if (_rights.canAssignTodos) {
        jobs << [this, alive]() -> QCoro::Task<void> {
            if (alive) {
                auto loading = _todosState->loadTodoAssignees();
                co_await loading;
            }
        };
    }
    auto running = runIsolatedGamePollingJobs(std::move(jobs), _env.clock());
    co_await running;
}

QCoro::Task<void> GameDayScreenState::refreshGame() {
    if (!_isOnline) {
        co_return;
    }
    auto refreshing = _env.refreshGame(current().id);
    co_await refreshing;
}

// Finds out whether the stadium map can be offered. A home game counts as available without
// asking; for an away game the environment is asked. showLoading is true when the game has just
// changed sides, and false for silent repeats.
QCoro::Task<void> GameDayScreenState::refreshAwayStadiumMapAvailability(bool showLoading) {
    if (closed()) {
        co_return;
    }
    if (!current().isAwayGame()) {
        if (!_stadiumMapAvailable || _stadiumMapLoading) {
            _stadiumMapAvailable = true;
            _stadiumMapLoading = false;
            update();
        }
        co_return;
    }
    if (_stadiumMapCheckRunning) {
        co_return;
    }
    _stadiumMapCheckRunning = true;
    const LifetimeGuard::Token alive = _lifetime.token();
    // Resets the running flag on every way out of the coroutine. A flag left standing would block
    // all later checks for this screen.
    ClearOnExit clear(alive, _stadiumMapCheckRunning);
    if (showLoading && !_stadiumMapLoading) {
        _stadiumMapLoading = true;
        update();
    }
    // The reading works on copies of the environment pointer and the game id, so it does not look
    // at this object while it runs.
    GameDayEnvironment *env = &_env;
    const QString gameId = current().id;
    std::function<QCoro::Task<bool>()> readMap = [env, gameId] { return env->hasGameStadiumMap(gameId); };
    auto mapReading =
        guarded(alive, readGamePollingSnapshot<bool>(std::move(readMap), kGamePollingReadLimit, _env.clock()));
    const auto read = co_await mapReading;
    if (read.succeeded) {
        if (*read.value != _stadiumMapAvailable || _stadiumMapLoading) {
            _stadiumMapAvailable = *read.value;
            _stadiumMapLoading = false;
            update();
        }
    } else if (_stadiumMapLoading) {
        // A failed read keeps the last known answer and merely ends the loading display, so a
        // short outage does not make the map vanish.
        _stadiumMapLoading = false;
        update();
    }
}

// Tells whether an answer still belongs to the latest load. The fresh list of load 3 may arrive
// after load 4 has begun; its generation 3 then differs from 4 and it is dropped. Lost access
// makes answers outdated as well.
bool GameDayScreenState::unitLoadCurrent(int generation) const {
    return !closed() && _rights.hasAccess && generation == _unitsLoadGeneration;
}

void GameDayScreenState::acceptUnits(int generation, const std::vector<GameUnit> &units) {
    if (!unitLoadCurrent(generation)) {
        return;
    }
    // An equal list changes nothing, so the unit cards are not rebuilt by each periodic pass. The
    // first list and the first after a failure go through even if equal, because they also change
    // the load flags.
    if (_unitsLoaded && !_unitsLoadFailed && sameGameUnits(units, _gameUnits)) {
        return;
    }
    _gameUnits = units;
    _unitsLoaded = true;
    _unitsLoadFailed = false;
    ++_unitsRebuilds;
    update();
}

// Loads the units local first: the awaited call returns one list, and onFresh may deliver a newer
// one before or after it. Both go through acceptUnits(), which drops outdated and unchanged lists.
// The running flag keeps the periodic pass from starting a second load beside this one.
QCoro::Task<void> GameDayScreenState::loadUnits() {
    if (!_rights.hasAccess || _unitsLoading || closed()) {
        co_return;
    }
    _unitsLoading = true;
    const LifetimeGuard::Token alive = _lifetime.token();
    ClearOnExit clear(alive, _unitsLoading);
    if (_unitsLoadFailed) {
        _unitsLoadFailed = false;
        update();
    }
    const int generation = ++_unitsLoadGeneration;
    // Shared ownership is needed because the callback can be called after this coroutine has ended
    // and its frame is gone.
    auto freshSeen = std::make_shared<bool>(false);
    GameDayEnvironment *env = &_env;
    const QString gameId = current().id;
    const QString organizationId = current().organizationId;
    std::function<void(const std::vector<GameUnit> &)> onFresh = [this, alive, generation,
                                                                  freshSeen](const std::vector<GameUnit> &units) {
        if (!alive) {
            return;
        }
        *freshSeen = true;
        acceptUnits(generation, units);
    };
    std::function<QCoro::Task<std::vector<GameUnit>>()> readUnits = [env, gameId, organizationId, onFresh] {
        return env->getGameUnitsLocalFirst(gameId, organizationId, onFresh);
    };
    auto unitReading = guarded(
        alive, readGamePollingSnapshot<std::vector<GameUnit>>(std::move(readUnits), kUnitsReadLimit, _env.clock()));
    const auto read = co_await unitReading;
    // If the fresh list came first, the awaited result is at best the older local one and would
    // overwrite it. A failure is ignored for the same reason: usable units are already there.
    if (!unitLoadCurrent(generation) || *freshSeen) {
        co_return;
    }
    if (read.succeeded) {
        acceptUnits(generation, *read.value);
    } else {
        // Only the flag is set; the units shown so far stay. The next load clears the flag when it
        // begins.
        _unitsLoadFailed = true;
        update();
    }
}

void GameDayScreenState::loadLockState() {
    if (closed()) {
        return;
    }
    const bool locked = _lock.isLocked(current().id);
    if (locked != _isLocked) {
        _isLocked = locked;
        update();
    }
}

void GameDayScreenState::loadDisplaySettings() {
    PreferencesStore &prefs = _env.preferences();
    try {
        const bool showInfo = prefs.getBool(QStringLiteral("show_todo_info")).value_or(true);
        const qint64 seconds = prefs.getInt(QStringLiteral("gameday_entry_popup_seconds")).value_or(3);
        _useUnitDescription = prefs.getBool(QStringLiteral("use_unit_description")).value_or(false);
        _showTodoInfo = showInfo;
        // Limits the time to 1 to 10 seconds: 0 becomes 1, 60 becomes 10, and a missing value
        // counts as 3. Clamping before the cast keeps a huge stored number from overflowing int.
        // The fields are assigned after the reads, so a read that throws leaves the earlier
        // values.
        _entryPopupSeconds = static_cast<int>(std::clamp<qint64>(seconds, 1, 10));
        update();
    } catch (...) {
        appLog(QStringLiteral("Error loading display settings: ") + errorText(std::current_exception()));
    }
}

void GameDayScreenState::onConnectivityChanged() {
    if (closed()) {
        return;
    }
    fireAndForget(checkConnectivity(), QStringLiteral("GameDay"), QStringLiteral("connectivity check"));
    // Rights may have changed while the connection was away. The presence is made up for here if
    // it could not be logged earlier, since logAndTrackPresence() gives up at once when remote
    // work is not allowed.
    if (_env.backendOnline() && !_env.offlineModeOn()) {
        fireAndForget(checkPermissions(), QStringLiteral("GameDay"), QStringLiteral("rights check"));
        if (_isInitialized && !_presenceStarted) {
            fireAndForget(logAndTrackPresence(), QStringLiteral("GameDay"), QStringLiteral("presence"));
        }
    }
}

// Updates the online flag first, so the display follows at once, and only then looks for writes
// waiting in the outbox. With three waiting and the connection back, they are sent; while offline
// they stay where they are.
QCoro::Task<void> GameDayScreenState::checkConnectivity() {
    if (closed()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const bool online = !_env.offlineModeOn() && _env.backendOnline();
    if (online != _isOnline) {
        _isOnline = online;
        update();
    }
    // An open entry, recorder or editor must not see the protocol reload under it.
    if (_isDialogOpen) {
        co_return;
    }
    auto counting = guarded(alive, _env.pendingOutboxCount());
    const int pending = co_await counting;
    // The flag is read again after the wait, because the connection may have been lost while the
    // rows were counted.
    if (_isOnline && pending > 0) {
        auto replaying = syncPendingQueueSilently();
        co_await replaying;
    }
}

QCoro::Task<void> GameDayScreenState::syncPendingQueueSilently() {
    if (!_isOnline) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto processing = _env.processOutboxNow();
    co_await processing;
    if (alive) {
        // The embedded protocol list reloads from the change keys of what the worker stored.
        update();
    }
}

QCoro::Task<void> GameDayScreenState::triggerAutomaticOfflineSync() {
    if (!remoteAllowed()) {
        co_return;
    }
    try {
        auto syncing = _env.syncGameCoreData(current().id);
        co_await syncing;
    } catch (...) {
        // A failure is only logged: this sync runs in the background from start(), and the screen
        // does not wait for it.
        appLog(QStringLiteral("[GameDay] Automatic offline sync failed: ") + errorText(std::current_exception()));
    }
}

// ---- unread chat count ----

void GameDayScreenState::startUnreadMessagePolling() {
    // The count is polled as well as streamed, so it stays current when the stream could not
    // start. The direct call below fetches the first number without waiting for a tick.
    startPeriodic(_unreadPollTimer, kUnreadPeriod, [this] {
        if (shouldRunGameDayPeriodicWork()) {
            fireAndForget(refreshUnreadMessageCount(), QStringLiteral("GameDay"), QStringLiteral("unread count"));
        }
    });
    fireAndForget(refreshUnreadMessageCount(), QStringLiteral("GameDay"), QStringLiteral("unread count"));
}

QCoro::Task<void> GameDayScreenState::refreshUnreadMessageCount() {
    const std::optional<QString> memberId = resolveMemberId();
    // While the chat is open its messages are being read, so a count fetched now would soon be
    // wrong; chatClosed() arranges a fresh one.
    if (!memberId || closed() || _isChatOpen) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    int count = 0;
    try {
        auto reading = guarded(alive, withTimeLimit(_env.getUnreadMessageCount(current().id, *memberId),
                                                    kUnreadReadLimit, _env.clock(), QStringLiteral("GameDay")));
        count = co_await reading;
    } catch (const CancelledException &) {
        // A cancellation means the screen is going away and is passed on, not treated as a failed
        // read like the errors below.
        throw;
    } catch (const TimeoutException &) {
        // On a timeout the number on display is used again, so the badge does not fall to 0
        // because of a slow connection. Other errors end the method and leave both counts as they
        // are.
        count = _displayedUnreadCount;
    } catch (...) {
        co_return;
    }
    if (count != _unreadCount) {
        _unreadCount = count;
        _displayedUnreadCount = count;
        update();
    }
}

void GameDayScreenState::startUnreadMessageStream() {
    const std::optional<QString> memberId = resolveMemberId();
    if (!memberId || closed()) {
        return;
    }
    try {
        _unreadSubscription = _env.streamUnreadMessageCount(current().id, *memberId, [this](int count) {
            if (closed() || _isChatOpen || count == _unreadCount) {
                return;
            }
            _unreadCount = count;
            _displayedUnreadCount = count;
            update();
        });
    } catch (...) {
        // Not fatal, because the polling started next by initializeGameDay() still brings the
        // count.
        appLog(QStringLiteral("[GameDay] Unread stream could not start: ") + errorText(std::current_exception()));
    }
}

// ---- presence, chat, lock, notifications ----

QCoro::Task<void> GameDayScreenState::logAndTrackPresence() {
    // A copy, as _memberId may be replaced by a rights check while the calls below are waiting;
    // the clearing and the logging must name the same member.
    const std::optional<QString> memberId = _memberId;
    // Presence is only worth telling while the backend hears it; the next connection starts it.
    if (!memberId || memberId->isEmpty() || _presenceStarted || _presenceStarting || !remoteAllowed()) {
        co_return;
    }
    // Two flags are needed: _presenceStarting blocks a second start while this one waits, and
    // _presenceStarted records success. After a failure the first is cleared and the second stays
    // false, so the next connection can try again.
    _presenceStarting = true;
    ClearOnExit starting(_lifetime.token(), _presenceStarting);
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        // Old rows go first, then this member's rows for the game, and only then the new row is
        // written. Clearing after logging would remove the row just made.
        auto cleaning = guarded(alive, _env.cleanupOldPresenceEntries());
        co_await cleaning;
        auto clearing = guarded(alive, _env.clearMemberPresenceForGame(current().id, *memberId));
        co_await clearing;
        auto logging =
            guarded(alive, _env.logMemberPresence(current().id, *memberId, current().organizationId, _sessionId));
        co_await logging;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameDay] Presence start failed: ") + errorText(std::current_exception()));
        co_return;
    }
    _presenceStarted = true;
    startPeriodic(_presenceTimer, kPresencePeriod, [this] {
        if (shouldRunGameDayPresenceHeartbeat() && _memberId && remoteAllowed()) {
            fireAndForget(heartbeat(), QStringLiteral("GameDay"), QStringLiteral("presence heartbeat"));
        }
    });
}

// Errors are swallowed on purpose: the next tick logs the presence again, so a missed one needs no
// message.
QCoro::Task<void> GameDayScreenState::heartbeat() {
    try {
        auto logging =
            _env.logMemberPresence(current().id, _memberId.value_or(QString()), current().organizationId, _sessionId);
        co_await logging;
    } catch (...) {
    }
}

void GameDayScreenState::removePresence() {
    // Without a completed start there is no row of this session to remove.
    if (!_memberId || _memberId->isEmpty() || !_presenceStarted) {
        return;
    }
    // Takes the pointer and the strings by value, because this object may be destroyed while the
    // removal is still running. A failure is ignored, as nobody is left to be told.
    auto remove = [](GameDayEnvironment *env, QString gameId, QString memberId,
                     QString sessionId) -> QCoro::Task<void> {
        try {
            auto removing = env->removeMemberPresence(gameId, memberId, sessionId);
            co_await removing;
        } catch (...) {
        }
    };
    fireAndForget(remove(&_env, current().id, *_memberId, _sessionId), QStringLiteral("GameDay"),
                  QStringLiteral("presence end"));
}

// The first half of opening the chat; true obliges the caller to see that chatClosed() follows. A
// missing right is reported from here, so the caller needs no message of its own.
bool GameDayScreenState::chatOpening() {
    if (closed()) {
        return false;
    }
    if (!_rights.canChat) {
        emit unauthorized(text("gamedayNoAccessToArea"));
        return false;
    }
    _isChatOpen = true;
    _displayedUnreadCount = _unreadCount;
    update();
    _chatPresenceToken = _env.presence().enterGamedayChat(current().id);
    return true;
}

void GameDayScreenState::chatClosed() {
    // Makes repeated calls harmless: the screen calls this both when the chat page is destroyed
    // and when no page could be opened.
    if (closed() || !_isChatOpen) {
        return;
    }
    _isChatOpen = false;
    update();
    _env.presence().leave(_chatPresenceToken);
    _chatPresenceToken.reset();
    fireAndForget(refreshUnreadAfterChat(), QStringLiteral("GameDay"), QStringLiteral("unread count"));
}

QCoro::Task<void> GameDayScreenState::refreshUnreadAfterChat() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The short wait before counting gives the read marks set in the chat time to arrive; counting
    // at once could bring back messages the member has just seen. The token is tested afterwards,
    // as the screen may have closed during the wait.
    co_await sleepFor(_env.clock(), kChatClosedRefreshDelay);
    if (alive) {
        auto refreshing = refreshUnreadMessageCount();
        co_await refreshing;
    }
}

// Switches the lock to the opposite of its present state. The stored lock is changed before the
// field, so if storing throws, the field and the display still show the old state and the member
// gets an error.
void GameDayScreenState::applyLockChoice(bool confirmed) {
    if (!confirmed || closed()) {
        return;
    }
    try {
        if (_isLocked) {
            _lock.unlock();
            _isLocked = false;
            update();
            emit snack(SnackKind::success, text("gamedayLockDisabled"));
        } else {
            _lock.lock(current().id);
            _isLocked = true;
            update();
            emit snack(SnackKind::success, text("gamedayLockEnabled"));
        }
    } catch (...) {
        emit snack(SnackKind::error, text("gamedayLockError") + errorText(std::current_exception()));
    }
}

bool GameDayScreenState::requestSystemBack() {
    if (!_isLocked) {
        return true;
    }
    emit snack(SnackKind::info, text("gamedayLockedBack"));
    return false;
}

// Everything between preparation and full time counts as live, breaks included, since only the
// four phases listed are excluded. A game without a known phase is not live, so systemBack()
// leaves it without asking.
bool GameDayScreenState::isLive() const {
    const std::optional<GameStatus> phase = current().phase();
    return phase && *phase != GameStatus::scheduled && *phase != GameStatus::preparation &&
           *phase != GameStatus::fulltime && *phase != GameStatus::gamedayFinish;
}

void GameDayScreenState::goToPage(int index) {
    if (index < 0 || index > 2 || closed()) {
        return;
    }
    _currentPage = index;
    _env.presence().updateGamedayTab(index, _presenceToken);
    // Emitted before update(), so the page has already turned when the refresh moves the marker.
    // Both are sent even if the page was already the current one.
    emit pageChanged(index);
    update();
}

// Counts running uploads for the header indicator. The pair of methods must be called evenly, or
// the indicator stays on or goes out early. The value is kept between 0 and 999, so one decrement
// too many cannot make it negative and hide the next upload.
void GameDayScreenState::incrementBgTasks() {
    if (closed()) {
        return;
    }
    _backgroundTaskCount = std::min(_backgroundTaskCount + 1, 999);
    update();
}

void GameDayScreenState::decrementBgTasks() {
    if (closed()) {
        return;
    }
    _backgroundTaskCount = std::clamp(_backgroundTaskCount - 1, 0, 999);
    update();
}

} // namespace quorvel
