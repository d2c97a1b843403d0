/*
 * Holds what an open game screen needs while it runs: the member's access to the game, refresh
 * passes that do not overlap, and the delayed close after a denial. readAccess only returns what
 * it found; allows answers from it once keepAccess has been called, until clearAccess. Live
 * changes and the periodic timer both go through refresh, which repeats a pass when a live change
 * arrived during it. Work that continues after a wait or a delay checks a lifetime token, which
 * close invalidates.
 */
#include "services/gameday/game_session.h"

#include "services/accounts/account_session.h"
#include "services/gameday/role_scope_check.h"
#include "services/permissions/game_subject.h"
#include "services/permissions/permission_policy.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/game_polling_jobs.h"

#include <QScopeGuard>

namespace quorvel {

// ApplicationInactive takes the default branch together with ApplicationActive.
AppLifecycleState sessionLifecycleOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    default:
        return AppLifecycleState::resumed;
    }
}

GameSession::GameSession(GameSessionEnvironment &env, Game game, QString logTag, Limits limits, QObject *parent)
    : QObject(parent), _env(env), _game(std::move(game)), _tag(std::move(logTag)), _limits(limits) {}

GameSession::~GameSession() {
    close();
}

// Equality is judged on the JSON form, so a difference in a field that toJson leaves out does not
// count as a newer game.
bool GameSession::setGame(const Game &game) {
    if (game.toJson() == _game.toJson()) {
        return false;
    }
    _game = game;
    return true;
}

// A pending denial timer is not cancelled here; its callback finds the token invalid and emits
// nothing. The kept access also stays, so allows still answers after closing.
void GameSession::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    _lifetime.invalidate();
    _refreshTimer.reset();
}

// ---- access ----

QCoro::Task<bool> GameSession::scopeAllows(QString memberId) {
    GameSessionEnvironment &env = _env;
    RoleScopeCheck check{env.preferences(),   env.account().member(),
                         env.clock(),         env.sessionUserId(),
                         env.remoteAllowed(), [&env](QString member) { return env.getMemberRoleGameScope(member); },
                         _limits.scopeRead,   _tag};
    auto checking = roleScopeAllowsGame(std::move(check), memberId, _game.id, _game.organizationId, alive());
    co_return co_await checking;
}

// Reads scope, role, guest rights and tasks in that order and stops at the first failure. A failed
// result can therefore carry role keys without a guest map, and only the outcome tells whether the
// reading is complete.
QCoro::Task<GameAccessRead> GameSession::readAccess(QString memberId,
                                                    std::function<bool(const GameAccessRead &)> needsTasks) {
    const LifetimeGuard::Token token = alive();
    GameAccessRead read;
    read.memberId = memberId;
    const QString gameId = _game.id;
    const auto failed = [&](const char *what) {
        appLog(QStringLiteral("[%1] Keeping permissions after transient %2 lookup failure for game=")
                   .arg(_tag, QLatin1String(what)) +
               gameId + QStringLiteral(", member=") + memberId);
        read.outcome = GameAccessRead::Outcome::failed;
        return read;
    };

    // The scope comes first because a game outside it ends the reading without asking for role,
    // guest rights or tasks.
    auto scopeCheck = guarded(token, scopeAllows(memberId));
    if (!co_await scopeCheck) {
        read.outcome = GameAccessRead::Outcome::outsideScope;
        co_return read;
    }

    GameSessionEnvironment *env = &_env;
    std::function<QCoro::Task<QStringList>()> readRole = [env, memberId] { return env->getPermissions(memberId); };
    auto roleReading =
        guarded(token, readGamePollingSnapshot<QStringList>(std::move(readRole), _limits.roleRead, _env.clock()));
    const auto role = co_await roleReading;
    if (!role.succeeded) {
        co_return failed("role");
    }
    read.roleKeys = roleKeysInGame(role.value.value_or(QStringList()), _env.preferences());

    std::function<QCoro::Task<std::optional<GuestPermissions>>()> readGuest = [env, memberId, gameId] {
        return env->getGuestPermissions(memberId, gameId);
    };
    auto guestReading = guarded(token, readGamePollingSnapshot<std::optional<GuestPermissions>>(
                                           std::move(readGuest), kGamePollingReadLimit, _env.clock()));
    const auto guest = co_await guestReading;
    if (!guest.succeeded) {
        co_return failed("guest");
    }
    read.guest = guest.value;

    // needsTasks sees the role keys and guest map filled in, but the outcome still at its initial
    // failed, so it must judge by the rights alone.
    if (needsTasks && needsTasks(read)) {
        std::function<QCoro::Task<std::vector<GameTodo>>()> readTodos = [env, gameId] {
            return env->getGameTodosLocalFirst(gameId);
        };
        auto todoReading = guarded(token, readGamePollingSnapshot<std::vector<GameTodo>>(
                                              std::move(readTodos), kGamePollingReadLimit, _env.clock()));
        const auto todos = co_await todoReading;
        if (!todos.succeeded) {
            co_return failed("todo");
        }
        const std::vector<GameTodo> all = todos.value.value_or(std::vector<GameTodo>());
        read.todos = QList<GameTodo>(all.begin(), all.end());
    }
    read.outcome = GameAccessRead::Outcome::read;
    co_return read;
}

// The outcome is not looked at, so pass only a completed reading: a half-finished one would
// replace the subject with partial rights.
void GameSession::keepAccess(const GameAccessRead &read) {
    _accessMember = read.memberId;
    _subject = subjectOf(read);
}

rights::Subject GameSession::subjectOf(const GameAccessRead &read) {
    return rights::gameSubject(read.roleKeys, read.guest);
}

// Resetting the member is what makes allows refuse; the subject is emptied too, so that subject()
// does not hand out the old rights.
void GameSession::clearAccess() {
    _accessMember.reset();
    _subject = rights::Subject{};
}

bool GameSession::allows(const QString &action) const {
    return _accessMember && rights::allows(action, _subject);
}

// ---- refresh passes ----

void GameSession::setRefreshPass(std::function<bool()> mayRun, std::function<QCoro::Task<void>()> pass) {
    _mayRefresh = std::move(mayRun);
    _pass = std::move(pass);
}

QCoro::Task<void> GameSession::refresh() {
    // A second caller returns at once without waiting for the running pass, and it does not ask
    // for another one; only liveChange does that.
    if (_refreshing) {
        co_return;
    }
    const LifetimeGuard::Token token = alive();
    do {
        // Cleared before the pass, so that a change arriving during it is still set when the loop
        // condition is tested. Three changes during one pass set the same flag and bring one
        // further pass, not three.
        _refreshAgain = false;
        auto running = refreshOnce();
        // The session may be destroyed during this wait, so the loop condition tests the token
        // before it touches a member.
        co_await running;
    } while (token && !_closed && _refreshAgain);
}

QCoro::Task<void> GameSession::refreshOnce() {
    // A pass refused here is dropped, not postponed; the next tick, live change or refresh call
    // has to ask again.
    if (_refreshing || _closed || !_pass || (_mayRefresh && !_mayRefresh())) {
        co_return;
    }
    const LifetimeGuard::Token token = alive();
    _refreshing = true;
    // Runs when the pass throws as well; a flag left set would block later passes. The token check
    // avoids writing to a session that is gone.
    const auto clear = qScopeGuard([this, token] {
        if (token) {
            _refreshing = false;
        }
    });
    auto running = _pass();
    co_await running;
}

void GameSession::liveChange() {
    if (_closed) {
        return;
    }
    // A change during a pass may have missed its reads: one more follows.
    if (_refreshing) {
        _refreshAgain = true;
    } else {
        fireAndForget(refresh(), _tag, QStringLiteral("live refresh"));
    }
}

void GameSession::startRefreshing(std::chrono::milliseconds period, std::function<bool()> gate) {
    // Assigning replaces an earlier timer, so a second call changes the period instead of adding
    // another tick. An empty gate counts as open. With a 10 s period, a pass running from second
    // 10 to 35 absorbs the ticks at 20 and 30, and the one at 40 starts the next.
    _refreshTimer = std::make_unique<RepeatingTick>(_env.clock(), period, [this, gate = std::move(gate)] {
        if (!gate || gate()) {
            fireAndForget(refresh(), _tag, QStringLiteral("refresh pass"));
        }
    });
}

// ---- denial ----

void GameSession::denyAndClose(const QString &message) {
    emit unauthorized(message);
    // Each denial announces its message, but only the first starts the timer: with the default
    // delay, denials at 0 and 600 ms close the screen at 1000 ms. The flag is not reset, so later
    // access does not call the close off.
    if (_closeScheduled) {
        return;
    }
    _closeScheduled = true;
    const LifetimeGuard::Token token = alive();
    _env.clock().startTimer(_limits.denialCloseDelay, [this, token] {
        if (token) {
            emit closeScreen();
        }
    });
}

QCoro::Task<void> GameSession::markNotificationsSeen(QString memberId) {
    // A blank member id has no notifications to mark, so the environment is not called.
    if (memberId.trimmed().isEmpty()) {
        co_return;
    }
    try {
        auto marking = _env.markGameNotificationsRead(_game.id, memberId);
        co_await marking;
    } catch (...) {
        appLog(QStringLiteral("[%1] Failed to mark game notifications read: ").arg(_tag) +
               errorText(std::current_exception()));
    }
}

} // namespace quorvel
