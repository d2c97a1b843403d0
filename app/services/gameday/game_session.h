#pragma once

#include "models/game.h"
#include "models/game_todo.h"
#include "models/invitation.h"
#include "models/role.h"
#include "platform/preferences_store.h"
#include "services/core/app_lifecycle_state.h"
#include "services/gameday/permission_snapshot_guard.h"
#include "services/permissions/rulebook.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "utils/repeating_tick.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

// The application's state as a game session sees it: a desktop window that lost the focus is
// still seen; only a hidden or suspended one pauses.
AppLifecycleState sessionLifecycleOf(Qt::ApplicationState state);

// What a game's session reads of the member and the game, the same on the game day and in the
// game workspace. Each screen's environment provides it; every read that fails raises.
class GameSessionEnvironment {
public:
    virtual ~GameSessionEnvironment() = default;

    virtual Clock &clock() = 0;
    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;
    virtual AppLifecycleState lifecycleState() const = 0;
    // The backend session's user.
    virtual std::optional<QString> sessionUserId() const = 0;
    // Online, not in offline mode and not waiting for a sign-in.
    virtual bool remoteAllowed() const = 0;

    virtual QCoro::Task<QStringList> getPermissions(QString memberId) = 0;
    virtual QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString memberId, QString gameId) = 0;
    virtual QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) = 0;
    virtual QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString gameId) = 0;
    // Marks the member's notifications of the game read, or queues that while offline.
    virtual QCoro::Task<void> markGameNotificationsRead(QString gameId, QString memberId) = 0;
};

// One reading of a member's access to the game: the role scope, the role's keys, the guest map
// and, when asked for, the game's tasks (a member without any task right may still hold one).
struct GameAccessRead {
    enum class Outcome {
        outsideScope, // the role's game scope leaves this game out: access goes at once
        failed,       // a read failed or took too long: what the screen shows stays
        read,
    };
    Outcome outcome = Outcome::failed;
    QString memberId;
    QStringList roleKeys;
    std::optional<GuestPermissions> guest;
    std::optional<QList<GameTodo>> todos;
};

// The part of an open game screen that the game day and the game workspace share: the game as
// last seen, the application's lifecycle and the screen's route, the member's access as read
// from the backend and answered by the rulebook, the refresh passes (periodic and on live
// changes, one at a time, one more when a change came during a pass), the denial that closes the
// screen, and the end of all of it. Each screen's state holds one and derives its tabs and
// buttons from it.
class GameSession : public QObject {
    Q_OBJECT

public:
    struct Limits {
        std::chrono::milliseconds scopeRead{5000};
        std::chrono::milliseconds roleRead{5000};
        std::chrono::milliseconds denialCloseDelay{1000};
    };

    // logTag names the screen in the log ("GameDay", "GameUnified").
    GameSession(GameSessionEnvironment &env, Game game, QString logTag, Limits limits, QObject *parent = nullptr);
    ~GameSession() override;

    // ---- the game ----
    const Game &game() const { return _game; }
    // Takes a newer version of the game; false (and nothing changes) when it is the same.
    bool setGame(const Game &game);

    // ---- lifecycle ----
    void setLifecycleState(AppLifecycleState state) { _lifecycle = state; }
    AppLifecycleState lifecycleState() const { return _lifecycle; }
    bool isResumed() const { return _lifecycle == AppLifecycleState::resumed; }
    // Whether the screen's route is the current one; the widget tells it (default: true).
    void setRouteIsCurrent(std::function<bool()> isCurrent) { _routeIsCurrent = std::move(isCurrent); }
    bool routeIsCurrent() const { return !_routeIsCurrent || _routeIsCurrent(); }
    // Open, the application resumed and the screen on top: periodic work runs.
    bool isActive() const { return !_closed && isResumed() && routeIsCurrent(); }
    bool isClosed() const { return _closed; }
    // Work still running after an await checks this token.
    LifetimeGuard::Token alive() const { return _lifetime.token(); }
    // Stops the refresh passes and the close timer; running work sees the session as gone. Twice
    // is harmless.
    void close();

    // ---- access ----
    // Reads the member's access to the game. With readTasks the game's tasks are read too when
    // the keys and guest map give no task right (readTasks answers that). A cancelled screen raises.
    QCoro::Task<GameAccessRead> readAccess(QString memberId,
                                           std::function<bool(const GameAccessRead &)> needsTasks = nullptr);
    // Whether a read without any access may replace the access shown before (one empty read
    // after access is taken as transient).
    bool acceptAccess(bool hadAccess, bool hasAccess) { return _snapshotGuard.shouldApply(hadAccess, hasAccess); }
    // Keeps the access a screen applied; the rulebook answers from it.
    void keepAccess(const GameAccessRead &read);
    void clearAccess();
    // The member the kept access belongs to.
    const std::optional<QString> &accessMemberId() const { return _accessMember; }
    // The rulebook's answer for an action of this game with the kept access; false without one.
    bool allows(const QString &action) const;
    const rights::Subject &subject() const { return _subject; }
    // Who asks, as one access read found it: the expanded keys, the granted guest keys, within
    // the game's scope.
    static rights::Subject subjectOf(const GameAccessRead &read);

    // ---- refresh passes ----
    // What one pass does and whether a pass may run now; set once by the screen.
    void setRefreshPass(std::function<bool()> mayRun, std::function<QCoro::Task<void>()> pass);
    // Runs a pass unless one runs; a live change meanwhile brings one more.
    QCoro::Task<void> refresh();
    // Another device changed the game: a pass now, or one more after the running one.
    void liveChange();
    bool isRefreshing() const { return _refreshing; }
    // A pass every period while gate() holds; stopRefreshing ends it.
    void startRefreshing(std::chrono::milliseconds period, std::function<bool()> gate);
    void stopRefreshing() { _refreshTimer.reset(); }
    bool refreshesPeriodically() const { return _refreshTimer != nullptr; }

    // ---- denial ----
    // Announces unauthorized(message) and, once, closeScreen after the delay.
    void denyAndClose(const QString &message);

    // Marks the member's notifications of the game read; a failure is only logged.
    QCoro::Task<void> markNotificationsSeen(QString memberId);

signals:
    void unauthorized(const QString &message);
    void closeScreen();

private:
    QCoro::Task<void> refreshOnce();
    QCoro::Task<bool> scopeAllows(QString memberId);

    GameSessionEnvironment &_env;
    Game _game;
    const QString _tag;
    const Limits _limits;
    AppLifecycleState _lifecycle = AppLifecycleState::resumed;
    std::function<bool()> _routeIsCurrent;
    bool _closed = false;
    bool _closeScheduled = false;

    GameUnifiedPermissionSnapshotGuard _snapshotGuard;
    std::optional<QString> _accessMember;
    rights::Subject _subject;

    std::function<bool()> _mayRefresh;
    std::function<QCoro::Task<void>()> _pass;
    bool _refreshing = false;
    bool _refreshAgain = false; // a live change during a pass: one more follows it
    std::unique_ptr<RepeatingTick> _refreshTimer;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
