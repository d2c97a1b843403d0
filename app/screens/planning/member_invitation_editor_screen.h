#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "screens/planning/game_invite_codes_screen.h"
#include "services/planning/guest_access_environment.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>

class QLabel;

namespace quorvel {

namespace widgets {
class AppSheetField;
}

// Invites one existing private account to a game directly, named by its e-mail address or the
// digits of its private member number, with an optional message and the guest permissions; the
// resolved account is confirmed before anything is sent. Closes with true once sent.
class GameMemberInvitationEditorScreen : public QWidget {
    Q_OBJECT

public:
    GameMemberInvitationEditorScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer, Game game,
                                     std::optional<QString> memberId, GuestPermissions initialPermissions,
                                     QWidget *parent = nullptr);

    QCoro::Task<void> send();
    // The question of the confirmation, in the active language.
    QString confirmationMessage(const GameInviteTarget &target) const;

    std::shared_ptr<bool> result() const { return _result; }
    const GuestPermissions &selected() const { return _selected; }
    std::optional<QString> memberNumberPreview() const { return _memberNumberPreview; }
    widgets::AppSheetField *identifierField() const { return _identifierCtrl; }
    widgets::AppSheetField *messageField() const { return _messageCtrl; }

private:
    QString gameName() const;
    QCoro::Task<bool> confirmMemberInvitation(GameInviteTarget target);
    void updatePreview(const QString &text);

    GuestAccessEnvironment &_env;
    Game _game;
    std::optional<QString> _memberId;
    widgets::AppSheetField *_identifierCtrl = nullptr;
    widgets::AppSheetField *_messageCtrl = nullptr;
    GuestPermissions _selected;
    std::optional<QString> _memberNumberPreview;
    QWidget *_previewBox = nullptr;
    QLabel *_previewLabel = nullptr;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
    LifetimeGuard _lifetime;
};

} // namespace quorvel
