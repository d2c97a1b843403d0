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

    QCoro::Task<void> save();
    QCoro::Task<void> copyCode(QString code);

    // Set to true when the editor closes after a save.
    std::shared_ptr<bool> result() const { return _result; }
    const GuestPermissions &selected() const { return _selected; }
    bool isActive() const { return _isActive; }
    widgets::AppSheetField *maxUsesField() const { return _maxUsesCtrl; }

private:
    GuestAccessEnvironment &_env;
    Game _game;
    std::optional<QString> _memberId;
    std::optional<GameInviteCode> _code;
    widgets::AppSheetField *_maxUsesCtrl = nullptr;
    GuestPermissions _selected;
    bool _isActive = true;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
    LifetimeGuard _lifetime;
};

} // namespace quorvel
