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

// Creates a code of a game or changes one: the redemptions it allows, whether it is active, and
// the guest permissions. A failed save keeps the editor and says why.
class GameInviteCodeEditorState : public QObject {
    Q_OBJECT

public:
    GameInviteCodeEditorState(GuestAccessEnvironment &env, Game game, std::optional<QString> memberId,
                              std::optional<GameInviteCode> code, QObject *parent = nullptr);

    // maxUses as typed; fewer than one redemption is refused.
    QCoro::Task<void> save(QString maxUses, bool isActive, GuestPermissions permissions);

    const Game &game() const { return _game; }
    const std::optional<QString> &memberId() const { return _memberId; }
    const std::optional<GameInviteCode> &code() const { return _code; }

signals:
    void failed(const QString &text);
    void saved();

private:
    GuestAccessEnvironment &_env;
    Game _game;
    std::optional<QString> _memberId;
    std::optional<GameInviteCode> _code;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
