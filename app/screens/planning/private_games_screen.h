#pragma once

#include "screens/planning/private_games_state.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class GameInvitationsTab;
namespace planning_ui {
class GameListPageSwipe;
}
namespace widgets {
class ListScreenSearchBar;
}

enum class PrivateGamesInitialTab { games, invitations };

// The games a private account joined as a guest, filtered into upcoming, past and all and
// searched, with opening, settings and removal by the guest rights; the redemption of a new
// invite code; and the inbox of direct invitations.
class PrivateGamesScreen : public QWidget, private PrivateGamesPrompts {
    Q_OBJECT

public:
    struct Arguments {
        QString organizationId;
        std::optional<QString> memberId;
        PrivateGamesInitialTab initialTab = PrivateGamesInitialTab::games;
        std::optional<QString> invitationId; // opened once it has been loaded
    };

    PrivateGamesScreen(PrivateGamesEnvironment &env, Arguments arguments, QWidget *parent = nullptr);

    PrivateGamesState *state() const { return _state; }

private:
    QCoro::Task<bool> confirmLeave(Game game) override;
    void redeemCode();
    void openGame(const Game &game);
    void openGameSettings(const Game &game);
    void selectFilter(int index);
    void showInvitations(bool shown);
    void rebuild();
    void rebuildPage(int index);
    QWidget *gameCard(const Game &game, QWidget *parent);
    void showNoPermission();
    QPushButton *miniAction(const QString &label, const QString &name, bool allowed, std::function<void()> action,
                            QWidget *parent);

    PrivateGamesState *_state = nullptr;
    Arguments _args;
    bool _invitationsShown = false;
    int _selected = 0;
    planning_ui::GameListPageSwipe *_swipe = nullptr;
    QString _query;

    QPushButton *_tabButtons[2] = {nullptr, nullptr};
    QWidget *_filterRow = nullptr;
    QPushButton *_filterButtons[3] = {nullptr, nullptr, nullptr};
    widgets::ListScreenSearchBar *_search = nullptr;
    QStackedWidget *_body = nullptr;
    QStackedWidget *_pages = nullptr;
    QVBoxLayout *_pageLists[3] = {nullptr, nullptr, nullptr};
    GameInvitationsTab *_inbox = nullptr;
    QPushButton *_redeem = nullptr;
};

} // namespace quorvel
