#pragma once

#include "models/invitation.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class PrivateGamesEnvironment;

// The invitations tab of the private games screen: open invitations first, the processed ones in
// a collapsed section, and the details form in which an open one is accepted or declined.
class GameInvitationsTab : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> redeem;               // the empty state's action
        std::function<void(const Game &)> openGame; // "Zum Spiel"
        std::function<QCoro::Task<void>()> reload;  // after an answer
    };

    GameInvitationsTab(PrivateGamesEnvironment &env, Hooks hooks, QWidget *parent = nullptr);

    void setInvitations(std::vector<GameMemberInvitation> invitations);
    // Completes when the form has closed and, after an answer, the reload is done.
    QCoro::Task<void> showInvitationDetails(GameMemberInvitation invitation);

    static QString gameTitle(const GameMemberInvitation &invitation);
    static QString dateLine(const std::optional<Game> &game);
    static QString locationLine(const std::optional<Game> &game);
    static QString organizationLabel(const GameMemberInvitation &invitation);
    static QString senderLabel(const GameMemberInvitation &invitation);

private:
    void rebuild();
    QWidget *invitationCard(const GameMemberInvitation &invitation, bool processed, QWidget *parent);

    PrivateGamesEnvironment &_env;
    Hooks _hooks;
    std::vector<GameMemberInvitation> _invitations;
    QVBoxLayout *_list = nullptr;
    bool _processedExpanded = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
