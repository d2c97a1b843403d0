#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "screens/planning/planning_shared_state.h"
#include "services/planning/guest_access_environment.h"
#include "utils/lifetime_guard.h"
#include "utils/repeating_tick.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The questions the guest access page asks.
class GuestAccessPrompts {
public:
    virtual ~GuestAccessPrompts() = default;
    virtual QCoro::Task<bool> confirmCodeDeletion(GameInviteCode code) = 0;
    virtual QCoro::Task<bool> confirmRevoke(QString title, QString message, QString confirmLabel) = 0;
};

// The lists of the guest access page of one game and their loading: a full load shows only the
// progress, a silent refresh keeps the lists; results of a superseded load or of another game are
// dropped. A refresh runs every 30 s and on the return to the foreground, but only while the
// page is topmost, the device online and no load runs.
class GameInviteCodesState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kRefreshPeriod{30};
    static constexpr std::chrono::seconds kReadLimit{15};

    GameInviteCodesState(GuestAccessEnvironment &env, GuestAccessPrompts &prompts, Game game,
                         QObject *parent = nullptr);
    ~GameInviteCodesState() override;

    // Reads the stored member, loads, and starts the periodic refresh.
    void start();
    // The page went away: nothing that ends later changes anything.
    void close();
    QCoro::Task<void> load(bool silent = false);
    bool canAutoRefresh() const;
    // The page shows another game: everything of the old one goes, then a full load.
    void setGame(Game game);
    void setRouteIsCurrent(std::function<bool()> isCurrent) { _routeIsCurrent = std::move(isCurrent); }

    const Game &game() const { return _game; }
    GuestAccessEnvironment &env() const { return _env; }
    std::optional<QString> memberId() const { return _memberId; }
    bool loading() const { return _loading; }
    bool refreshing() const { return _refreshing; }
    bool refreshFailed() const { return _refreshFailed; }
    bool hasLoadedOnce() const { return _hasLoadedOnce; }
    bool isAppInForeground() const { return _isAppInForeground; }
    std::optional<QString> error() const { return _error; }
    const std::vector<GameInviteCode> &codes() const { return _codes; }
    const std::vector<GameMemberInvitation> &invitations() const { return _invitations; }
    const std::vector<GameGuestAccessEntry> &guestAccesses() const { return _guestAccesses; }
    int loadGeneration() const { return _loadGeneration; }

    // The editor of a new (none) or an existing code, with the permissions it starts from:
    // answered by codeFormReady().
    QCoro::Task<void> openCodeForm(std::optional<GameInviteCode> existing);
    // The member invitation editor with the last used permissions: answered by invitationFormReady().
    QCoro::Task<void> openInvitationForm();
    // An editor closed after saving or sending: the lists again, and for an invitation its notice.
    QCoro::Task<void> codeSaved();
    QCoro::Task<void> invitationSent();
    // Each asks first.
    QCoro::Task<void> deleteCode(GameInviteCode code);
    QCoro::Task<void> revokeAccess(GameGuestAccessEntry entry);
    QCoro::Task<void> withdrawInvitation(GameMemberInvitation invitation);

signals:
    void changed();
    void codeFormReady(const std::optional<quorvel::GameInviteCode> &existing,
                       const quorvel::GuestPermissions &initial);
    void invitationFormReady(const quorvel::GuestPermissions &initial);
    void notice(quorvel::PlanningNoticeKind kind, const QString &text);
    // A change whose answer did not come: the backend may still apply it.
    void unanswered(std::exception_ptr error);

private:
    void onLifecycle(AppLifecycleState state);
    void autoRefresh();
    QCoro::Task<void> revoke(QString memberId, QString title, QString message, QString confirmLabel);

    GuestAccessEnvironment &_env;
    GuestAccessPrompts &_prompts;
    Game _game;
    std::unique_ptr<RepeatingTick> _refreshTimer;
    int _loadGeneration = 0;
    std::optional<QString> _memberId;
    bool _loading = true;
    bool _refreshing = false;
    bool _refreshFailed = false;
    bool _isAppInForeground = true;
    bool _hasLoadedOnce = false;
    std::optional<QString> _error;
    std::vector<GameInviteCode> _codes;
    std::vector<GameMemberInvitation> _invitations;
    std::vector<GameGuestAccessEntry> _guestAccesses;
    std::function<bool()> _routeIsCurrent;
    bool _closed = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
