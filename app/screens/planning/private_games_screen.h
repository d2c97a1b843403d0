#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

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

// What the private games screen reads, changes and opens. The composition root gives the real
// one over the guest-access services; tests a fake.
class PrivateGamesEnvironment {
public:
    virtual ~PrivateGamesEnvironment() = default;
    // The "member_id" stored for the signed-in account.
    virtual std::optional<QString> storedMemberId() = 0;
    virtual QCoro::Task<std::vector<Game>> listJoinedGames(QString memberId) = 0;
    virtual QCoro::Task<std::vector<GameMemberInvitation>> listInvitations(QString memberId) = 0;
    virtual QCoro::Task<std::optional<GuestPermissionMap>> guestPermissions(QString memberId, QString gameId) = 0;
    virtual QCoro::Task<GameGuestAccessResult> leaveJoinedGame(QString gameId, QString memberId) = 0;
    virtual QCoro::Task<GameInviteRedemption> redeem(QString typedCode, QString memberId) = 0;
    virtual QCoro::Task<GameInvitationAnswer> respond(bool accept, QString invitationId) = 0;
    // The game's match day on its game page; its workspace on the settings tab.
    virtual void openGameDay(QWidget *from, const Game &game) = 0;
    virtual void openGameSettings(QWidget *from, const Game &game, QString memberId) = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
};

enum class PrivateGamesInitialTab { games, invitations };

// The games a private account joined as a guest, filtered into upcoming, past and all and
// searched, with opening, settings and removal by the guest rights; the redemption of a new
// invite code; and the inbox of direct invitations.
class PrivateGamesScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRightsBatch = 4;
    static constexpr std::chrono::seconds kRightsLimit{3};

    struct Arguments {
        QString organizationId;
        std::optional<QString> memberId;
        PrivateGamesInitialTab initialTab = PrivateGamesInitialTab::games;
        std::optional<QString> invitationId; // opened once it has been loaded
    };

    PrivateGamesScreen(PrivateGamesEnvironment &env, Arguments arguments, QWidget *parent = nullptr);
    ~PrivateGamesScreen() override;

    QCoro::Task<void> load();
    QCoro::Task<void> redeemCode();
    QCoro::Task<void> confirmLeaveGame(Game game);
    void openGame(const Game &game);
    void openGameSettings(const Game &game);
    void selectFilter(int index);
    void showInvitations(bool shown);

    bool loading() const { return _loading; }
    bool invitationsShown() const { return _invitationsShown; }
    int selectedFilter() const { return _selected; }
    planning_ui::GameListPageSwipe *pageSwipe() const { return _swipe; }
    const std::vector<Game> &games() const { return _games; }
    const std::vector<GameMemberInvitation> &invitations() const { return _invitations; }
    bool canEnterGame(const Game &game) const;
    bool canOpenSettings(const Game &game) const;
    GameInvitationsTab *invitationsTab() const { return _inbox; }

private:
    void rebuild();
    void rebuildPage(int index);
    QWidget *gameCard(const Game &game, QWidget *parent);
    void showNoPermission();
    QPushButton *miniAction(const QString &label, const QString &name, bool allowed, std::function<void()> action,
                            QWidget *parent);

    PrivateGamesEnvironment &_env;
    Arguments _args;
    std::optional<QString> _memberId;
    bool _loading = true;
    bool _invitationsShown = false;
    int _selected = 0;
    planning_ui::GameListPageSwipe *_swipe = nullptr;
    int _generation = 0;
    QString _query;
    QSet<QString> _removing;
    std::vector<Game> _games;
    std::vector<GameMemberInvitation> _invitations;
    QHash<QString, GuestPermissionMap> _rights;

    QPushButton *_tabButtons[2] = {nullptr, nullptr};
    QWidget *_filterRow = nullptr;
    QPushButton *_filterButtons[3] = {nullptr, nullptr, nullptr};
    widgets::ListScreenSearchBar *_search = nullptr;
    QStackedWidget *_body = nullptr;
    QStackedWidget *_pages = nullptr;
    QVBoxLayout *_pageLists[3] = {nullptr, nullptr, nullptr};
    GameInvitationsTab *_inbox = nullptr;
    QPushButton *_redeem = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
