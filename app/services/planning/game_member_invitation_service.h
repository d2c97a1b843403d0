#pragma once

#include "models/invitation.h"
#include "services/planning/game_invite_code_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// The answer to an invitation. A refusal comes back here; time-outs and errors are thrown.
struct GameInvitationAnswer {
    std::optional<QString> gameId;
    QString message;
    bool success = false;
};

// A private account's inbox of direct invitations and its answers to them.
class InvitationInbox {
public:
    virtual ~InvitationInbox() = default;
    virtual QCoro::Task<GameInvitationAnswer> respond(bool accept, QString invitationId) = 0;
    virtual QCoro::Task<std::vector<GameMemberInvitation>> listForMember(QString memberId) = 0;
};

// Direct invitations of one private account to one game: found by e-mail or private member
// number, sent with guest permissions and a message, answered in the account's inbox. Changes
// need a connection and are refused offline; nothing is queued.
class GameMemberInvitationService : public InvitationInbox {
public:
    static constexpr std::chrono::seconds kPushLimit{6};
    static inline const QString kOfflineMessage =
        QStringLiteral("Einladungen benötigen eine Internetverbindung. Es wurde nichts vorgemerkt.");
    static inline const QString kIdentifierHint =
        QStringLiteral("Bitte nur die Zahl der privaten Mitgliedsnummer ohne 999 oder [PK] eingeben.");
    static inline const QString kOfflineCode = QStringLiteral("invitation_offline");
    static inline const QString kIdentifierCode = QStringLiteral("invitation_identifier");
    static inline const QString kRefusedCode = QStringLiteral("invitation_refused");

    struct Dependencies {
        GuestAccessBackend *backend = nullptr;
        PrivateListReads lists;
        std::function<bool()> online;
        Clock *clock = nullptr; // default: Clock::system()
    };

    explicit GameMemberInvitationService(Dependencies deps);

    QCoro::Task<QString> sendInvitation(QString gameId, QString gameName, QString invitedMemberId,
                                        std::optional<QString> message, GuestPermissions permissions);
    QCoro::Task<GameInviteTarget> resolveTarget(QString gameId, QString identifier);
    QCoro::Task<GameInvitationAnswer> respond(bool accept, QString invitationId) override;
    QCoro::Task<std::vector<GameMemberInvitation>> listForMember(QString memberId) override;
    QCoro::Task<std::vector<GameMemberInvitation>> listForGame(QString gameId);

    // An e-mail address unchanged (trimmed), else the digits of a private member number; none
    // for anything else.
    static std::optional<QString> normalizeIdentifier(const QString &identifier);
    // Objects of an array reply as invitations in reply order; anything but an array gives none.
    static std::vector<GameMemberInvitation> parseRows(const Json &reply);

private:
    void requireOnline() const;
    // The procedure's rows, or the table's when the backend lacks the procedure.
    QCoro::Task<Json> listRemote(QString procedure, QString parameter, QString column, QString value);

    GuestAccessBackend &_backend;
    PrivateListReads _lists;
    std::function<bool()> _online;
    Clock &_clock;
};

} // namespace quorvel
