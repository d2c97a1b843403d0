#pragma once

#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace quorvel {

class SupabaseService;

// What the guest-access services ask of the backend: the signed-in user, the access procedures
// and the few table reads and writes of invite codes, joined games and invitations.
class GuestAccessBackend {
public:
    virtual ~GuestAccessBackend() = default;
    // The auth user id of the current sign-in, or none.
    virtual std::optional<QString> currentUserId() const = 0;
    virtual QCoro::Task<Json> rpc(QString name, Json params) = 0;
    // All columns of the game's codes that are no direct invitations, newest first, rows without
    // a time last.
    virtual QCoro::Task<Json> inviteCodesOfGame(QString gameId) = 0;
    // Inserts one code row and answers with it (exactly one row).
    virtual QCoro::Task<Json> insertInviteCode(Json values) = 0;
    // Exactly one row must be changed or deleted; anything else fails.
    virtual QCoro::Task<void> updateInviteCode(QString id, Json values) = 0;
    virtual QCoro::Task<void> deleteInviteCode(QString id) = 0;
    // The member's active accesses with an active code: is_active, joined_at, the embedded game
    // and code, latest joined first.
    virtual QCoro::Task<Json> joinedGameRows(QString memberId) = 0;
    // The invitations whose column ("invited_member_id" or "game_id") equals value, with the
    // embedded members, club, code permissions and game, newest first.
    virtual QCoro::Task<Json> invitationRows(QString column, QString value) = 0;
    // The push to the invited member; its failures are the caller's to drop.
    virtual QCoro::Task<void> notifyGameInvitation(QString gameId, QString gameName, QString invitationId,
                                                   QString invitedMemberId, QString organizationId) = 0;
};

// The guest-access backend over the gateway's client. The access procedures go straight to the
// client: a change of access is never repeated behind the caller's back.
class SupabaseGuestAccessBackend final : public GuestAccessBackend {
public:
    static inline const QString kInvitationSelect = QStringLiteral(
        "*, invited_member:members!game_member_invitations_invited_member_id_fkey(first_name,last_name,member_number,"
        "email), invited_by_member:members!game_member_invitations_invited_by_member_id_fkey(first_name,last_name,"
        "member_number,email), organization:organizations!game_member_invitations_organization_id_fkey(name,"
        "organization_id), invite_code:game_invite_codes!game_member_invitations_invite_code_id_fkey(permissions), "
        "game:games!game_member_invitations_game_id_fkey(*)");
    static inline const QString kJoinedGamesSelect =
        QStringLiteral("is_active, joined_at, games(*), game_invite_codes!inner(is_active)");

    explicit SupabaseGuestAccessBackend(SupabaseService &gateway) : _gateway(gateway) {}

    std::optional<QString> currentUserId() const override;
    QCoro::Task<Json> rpc(QString name, Json params) override;
    QCoro::Task<Json> inviteCodesOfGame(QString gameId) override;
    QCoro::Task<Json> insertInviteCode(Json values) override;
    QCoro::Task<void> updateInviteCode(QString id, Json values) override;
    QCoro::Task<void> deleteInviteCode(QString id) override;
    QCoro::Task<Json> joinedGameRows(QString memberId) override;
    QCoro::Task<Json> invitationRows(QString column, QString value) override;
    QCoro::Task<void> notifyGameInvitation(QString gameId, QString gameName, QString invitationId,
                                           QString invitedMemberId, QString organizationId) override;

private:
    SupabaseService &_gateway;
};

} // namespace quorvel
