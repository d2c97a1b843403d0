#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "screens/planning/planning_shared_state.h"
#include "services/accounts/account_session.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QSet>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel {

// What the private games screen reads, changes and opens. The composition root gives the real
// one over the guest-access services; tests a fake.
class PrivateGamesEnvironment {
public:
    virtual ~PrivateGamesEnvironment() = default;
    // Who is signed in: the "member_id" stored for the account.
    virtual const AccountSession &account() = 0;
    virtual JoinedGameAccess &joinedGames() = 0;
    virtual InvitationInbox &invitations() = 0;
    virtual GuestPermissionReads &guestPermissions() = 0;
    // The game's match day on its game page; its workspace on the settings tab.
    virtual void openGameDay(QWidget *from, const Game &game) = 0;
    virtual void openGameSettings(QWidget *from, const Game &game, QString memberId) = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
};

// The questions the private games screen asks.
class PrivateGamesPrompts {
public:
    virtual ~PrivateGamesPrompts() = default;
    virtual QCoro::Task<bool> confirmLeave(Game game) = 0;
};

// The games a private account joined as a guest with their guest rights, the redemption of a new
// invite code, the removal of a joined game, and the inbox of direct invitations with its answers.
class PrivateGamesState : public PlanningState {
    Q_OBJECT

public:
    static constexpr int kRightsBatch = 4;
    static constexpr std::chrono::seconds kRightsLimit{3};

    // memberId none: the stored member (an empty one counts as given); invitationId: the
    // invitation that opens once a load has brought it.
    PrivateGamesState(PrivateGamesEnvironment &env, PrivateGamesPrompts &prompts, std::optional<QString> memberId,
                      std::optional<QString> invitationId, QObject *parent = nullptr);
    ~PrivateGamesState() override;

    QCoro::Task<void> load();
    // Asks first; a second removal of the same game while one runs does nothing.
    QCoro::Task<void> leaveGame(Game game);
    // A typed code that is no code is refused on the device; a success reloads.
    QCoro::Task<void> redeem(QString typed);
    // An answer to an open invitation; a success reloads.
    QCoro::Task<void> respond(QString invitationId, bool accept);

    PrivateGamesEnvironment &env() const { return _env; }
    QString memberId() const { return _memberId.value_or(QString()); }
    bool loading() const { return _loading; }
    const std::vector<Game> &games() const { return _games; }
    const std::vector<GameMemberInvitation> &invitations() const { return _invitations; }
    bool canEnterGame(const Game &game) const;
    bool canOpenSettings(const Game &game) const;

signals:
    void changed();
    // The redemption's end: joined closes the form, else it stays for another try.
    void redeemAnswered(bool joined);
    void invitationAnswered(const QString &invitationId, bool done);
    // The invitation named at start, once a load brought it.
    void openInvitation(const quorvel::GameMemberInvitation &invitation);

private:
    PrivateGamesEnvironment &_env;
    PrivateGamesPrompts &_prompts;
    std::optional<QString> _memberId;
    std::optional<QString> _invitationId;
    bool _loading = true;
    int _generation = 0;
    QSet<QString> _removing;
    bool _redeeming = false;
    std::vector<Game> _games;
    std::vector<GameMemberInvitation> _invitations;
    QHash<QString, GuestPermissionMap> _rights;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
