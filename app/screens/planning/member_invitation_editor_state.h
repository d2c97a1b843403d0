#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "services/planning/guest_access_environment.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// The private member number that typed digits name, formatted; none for anything else.
std::optional<QString> privateMemberNumberPreview(const QString &typed);

// The questions the member invitation editor asks.
class MemberInvitationPrompts {
public:
    virtual ~MemberInvitationPrompts() = default;
    // The resolved account, before anything is sent.
    virtual QCoro::Task<bool> confirmInvitation(QString message) = 0;
};

// Invites one existing private account to a game directly, named by its e-mail address or the
// digits of its private member number, with an optional message and the guest permissions; the
// resolved account is confirmed before anything is sent.
class GameMemberInvitationEditorState : public QObject {
    Q_OBJECT

public:
    GameMemberInvitationEditorState(GuestAccessEnvironment &env, MemberInvitationPrompts &prompts, Game game,
                                    std::optional<QString> memberId, QObject *parent = nullptr);

    // identifier and message as typed.
    QCoro::Task<void> send(QString identifier, QString message, GuestPermissions permissions);
    const Game &game() const { return _game; }
    const std::optional<QString> &memberId() const { return _memberId; }

signals:
    void failed(const QString &text);
    void sent();

private:
    QString gameName() const;
    // The question of the confirmation, in the active language.
    QString confirmationMessage(const GameInviteTarget &target, const GuestPermissions &permissions) const;

    GuestAccessEnvironment &_env;
    MemberInvitationPrompts &_prompts;
    Game _game;
    std::optional<QString> _memberId;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
