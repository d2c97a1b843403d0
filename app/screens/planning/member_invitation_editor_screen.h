#pragma once

#include "screens/planning/game_invite_codes_screen.h"
#include "screens/planning/member_invitation_editor_state.h"

#include <QWidget>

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
class GameMemberInvitationEditorScreen : public QWidget, private MemberInvitationPrompts {
    Q_OBJECT

public:
    GameMemberInvitationEditorScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer, Game game,
                                     std::optional<QString> memberId, GuestPermissions initialPermissions,
                                     QWidget *parent = nullptr);

    GameMemberInvitationEditorState *state() const { return _state; }
    std::shared_ptr<bool> result() const { return _result; }

private:
    QCoro::Task<bool> confirmInvitation(QString message) override;
    void send();
    void updatePreview(const QString &text);

    GameMemberInvitationEditorState *_state = nullptr;
    widgets::AppSheetField *_identifierCtrl = nullptr;
    widgets::AppSheetField *_messageCtrl = nullptr;
    GuestPermissions _selected;
    QWidget *_previewBox = nullptr;
    QLabel *_previewLabel = nullptr;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
};

} // namespace quorvel
