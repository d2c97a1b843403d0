#pragma once

#include "screens/planning/game_invite_codes_screen.h"
#include "screens/planning/invite_code_editor_state.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

namespace widgets {
class AppSheetField;
}
namespace guest_permissions {
class PermissionSwitch;
}

// Creates a code of a game or changes one: the redemptions it allows, whether it is active, and
// the guest permissions. Closes with true once saved; a failed save keeps the input.
class GameInviteCodeEditorScreen : public QWidget {
    Q_OBJECT

public:
    GameInviteCodeEditorScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer, Game game,
                               std::optional<QString> memberId, std::optional<GameInviteCode> code,
                               GuestPermissions initialPermissions, QWidget *parent = nullptr);

    GameInviteCodeEditorState *state() const { return _state; }
    // Set to true when the editor closes after a save.
    std::shared_ptr<bool> result() const { return _result; }

private:
    void save();
    void copyCode(const QString &code);

    GameInviteCodeEditorState *_state = nullptr;
    widgets::AppSheetField *_maxUsesCtrl = nullptr;
    GuestPermissions _selected;
    bool _isActive = true;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
};

} // namespace quorvel
