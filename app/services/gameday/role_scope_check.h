#pragma once

#include "models/role.h"
#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvel {

// Whether the role of memberId covers one game, as the game day and the workspace both ask: a
// private account always; otherwise the member's role scope from the backend (at most limit),
// else the one last confirmed on this device, for the signed-in organisation only.
struct RoleScopeCheck {
    PreferencesStore &preferences;
    SignedInMember signedIn; // as the check began
    Clock &clock;
    std::optional<QString> sessionUserId;
    bool remoteAllowed = false;
    std::function<QCoro::Task<MemberRoleGameScope>(QString memberId)> fetchScope;
    std::chrono::milliseconds limit{5000};
    QString logTag;
};

// The member's keys as they hold in a game: a private account's own keys are those of no club, so
// in another club's game it holds only what its guest access grants.
QStringList roleKeysInGame(const QStringList &ownKeys, const PreferencesStore &preferences);

// alive: the asking screen; once it is gone, a late answer is neither stored nor used.
QCoro::Task<bool> roleScopeAllowsGame(RoleScopeCheck check, QString memberId, QString gameId,
                                      QString gameOrganizationId, LifetimeGuard::Token alive);

} // namespace quorvel
