#pragma once

#include "screens/planning/game_invite_codes_state.h"

#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

namespace widgets {
class AppHeaderBar;
}

// Opens the navigation drawer over host, the game overview entry marked.
using GuestDrawerOpener = std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)>;

// The guest access page of a game: its invite codes (at most three), the private accounts that
// hold access now and the direct invitations, with creating, editing, copying and deleting codes,
// inviting a member, removing an access and withdrawing an invitation. Every read and change goes
// online; nothing is queued.
class GameInviteCodesScreen : public QWidget, private GuestAccessPrompts {
    Q_OBJECT

public:
    GameInviteCodesScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer, Game game,
                          QWidget *parent = nullptr);
    ~GameInviteCodesScreen() override;

    GameInviteCodesState &state() { return *_state; }

    // A badge's text and its tone ("navy", "green", "gold", "grey" or "red"), which the settings sheet colours.
    static std::pair<QString, QString> codeBadge(const GameInviteCode &code);
    static std::pair<QString, QString> invitationBadge(const GameMemberInvitation &invitation);
    // The times of this page, as the records hold them.
    static QString timeText(const Timestamp &time);

private:
    QCoro::Task<bool> confirmCodeDeletion(GameInviteCode code) override;
    QCoro::Task<bool> confirmRevoke(QString title, QString message, QString confirmLabel) override;
    void copyCode(const QString &code);
    // The editor over this page; onSaved once it closed after saving or sending.
    void pushEditor(QWidget *editor, std::shared_ptr<bool> result, std::function<void()> onSaved);
    void rebuild();
    QWidget *buildErrorState(QWidget *parent);
    QWidget *buildRefreshNotice(QWidget *parent);
    QWidget *codeCard(const GameInviteCode &code, QWidget *parent);
    QWidget *guestAccessSection(QWidget *parent);
    QWidget *guestAccessCard(const GameGuestAccessEntry &entry, QWidget *parent);
    QWidget *memberInvitationsSection(QWidget *parent);
    QWidget *memberInvitationCard(const GameMemberInvitation &invitation, QWidget *parent);
    bool routeIsCurrent() const;
    void runSilentLoad();

    GameInviteCodesState *_state;
    GuestDrawerOpener _openDrawer;
    QToolButton *_reload = nullptr;
    QWidget *_reloadSpinner = nullptr;
    QVBoxLayout *_body = nullptr;
    QPointer<QWidget> _shown;
};

namespace guest_ui {

// The header of the guest access pages: the way back, the title and, with a drawer, its button.
widgets::AppHeaderBar *headerBar(QWidget *page, const QString &title, const QString &backName,
                                 const GuestDrawerOpener &openDrawer, const QString &organizationId,
                                 const std::optional<QString> &memberId);
// A white rounded card with a column for its content.
QWidget *card(QWidget *parent, QVBoxLayout **column, const QString &objectName);
// A frameless, transparent scroll area around content, which stays centred at its maximum width.
QWidget *centredScroll(QWidget *content);
// A small pill: bold text in colour on the same colour at 12 % opacity.
QWidget *badge(const QString &text, const QString &colour, QWidget *parent);
// The scrolled content of a guest editor page, named objectName; its column is given back in column.
QWidget *editorContent(const QString &objectName, QVBoxLayout **column);

} // namespace guest_ui

} // namespace quorvel
