#pragma once

#include "models/invitation.h"
#include "services/core/app_lifecycle_state.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// What removing a guest's access (or withdrawing a direct invitation) reports; it never throws.
struct GuestAccessResult {
    QString message;
    bool success = false;
};

// The invite codes and guest accesses of a game. Changes need a connection and are refused
// offline; nothing is queued.
class GuestInviteCodeOperations {
public:
    virtual ~GuestInviteCodeOperations() = default;
    // The game's codes, newest first, without the rows behind direct invitations.
    virtual QCoro::Task<std::vector<GameInviteCode>> listForGame(QString gameId) = 0;
    // Refused for a fourth code of the game; remembers the permissions as the last selection.
    virtual QCoro::Task<GameInviteCode> create(QString gameId, qint64 maxUses, GuestPermissions permissions) = 0;
    virtual QCoro::Task<void> update(QString codeId, bool isActive, qint64 maxUses, GuestPermissions permissions) = 0;
    virtual QCoro::Task<void> deleteCode(QString codeId) = 0;
    // Reports its failures in the result.
    virtual QCoro::Task<GuestAccessResult> revokeGuestAccess(QString gameId, QString memberId) = 0;
    virtual QCoro::Task<std::vector<GameGuestAccessEntry>> listGuestAccessForGame(QString gameId) = 0;
    // The signed-in account's last saved selection; empty when there is none.
    virtual QCoro::Task<GuestPermissions> lastUsedPermissions() = 0;
};

// Direct invitations of single private accounts to a game.
class GuestMemberInvitationOperations {
public:
    virtual ~GuestMemberInvitationOperations() = default;
    // The new invitation's id.
    virtual QCoro::Task<QString> sendInvitation(QString gameId, QString gameName, QString invitedMemberId,
                                                std::optional<QString> message, GuestPermissions permissions) = 0;
    // An e-mail address or the digits of a private member number.
    virtual QCoro::Task<GameInviteTarget> resolveTarget(QString gameId, QString identifier) = 0;
    virtual QCoro::Task<std::vector<GameMemberInvitation>> listForGame(QString gameId) = 0;
};

// What the guest access screens of a game use: both services, the device's connectivity and
// lifecycle, the clock of their refresh and the signed-in member. The composition root gives the
// real one; tests a fake.
class GuestAccessEnvironment : public QObject {
    Q_OBJECT

public:
    ~GuestAccessEnvironment() override = default;

    virtual GuestInviteCodeOperations &codes() = 0;
    virtual GuestMemberInvitationOperations &invitations() = 0;

    virtual Clock &clock() = 0;
    // The connectivity service's view: the device is online, and the offline mode switched on.
    virtual bool deviceOnline() const = 0;
    virtual bool offlineModeOn() const = 0;
    virtual AppLifecycleState lifecycleState() const = 0;
    // The member id stored at sign-in ("member_id"), none when there is none.
    virtual std::optional<QString> storedMemberId() = 0;

signals:
    void lifecycleChanged(AppLifecycleState state);
};

} // namespace quorvel
