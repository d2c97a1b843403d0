#pragma once

#include "models/invitation.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class PrivateGamesState;

// The invitations tab of the private games screen: open invitations first, the processed ones in
// a collapsed section, and the details form in which an open one is accepted or declined.
class GameInvitationsTab : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> redeem;               // the empty state's action
        std::function<void(const Game &)> openGame; // "Zum Spiel"
    };

    // Answers go through state, which reloads after one.
    GameInvitationsTab(PrivateGamesState &state, Hooks hooks, QWidget *parent = nullptr);

    void setInvitations(std::vector<GameMemberInvitation> invitations);
    // The details form of one invitation, over the screen.
    void showInvitationDetails(const GameMemberInvitation &invitation);

    static QString gameTitle(const GameMemberInvitation &invitation);
    static QString dateLine(const std::optional<Game> &game);
    static QString locationLine(const std::optional<Game> &game);
    static QString organizationLabel(const GameMemberInvitation &invitation);
    static QString senderLabel(const GameMemberInvitation &invitation);

private:
    void rebuild();
    QWidget *invitationCard(const GameMemberInvitation &invitation, bool processed, QWidget *parent);

    PrivateGamesState &_state;
    Hooks _hooks;
    std::vector<GameMemberInvitation> _invitations;
    QVBoxLayout *_list = nullptr;
    bool _processedExpanded = false;
};

} // namespace quorvel
