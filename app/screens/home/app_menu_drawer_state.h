#pragma once

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "services/home/drawer_state.h"
#include "services/permissions/permission_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The drawer's taps whose work goes on after it closed, over the page beneath it (the drawer's
// data and its refresh are DrawerState's).
namespace quorvel::home {

class AppMenuNavigation;

// The stadium's settings over page when the member may open them; otherwise the entry goes for
// the scope (in state while the drawer is there, else in the stored flags) and a notice says why.
QCoro::Task<void> openStadiumWhenAllowed(AppMenuNavigation &navigation, PermissionService &permissions,
                                         PreferencesStore &preferences, QPointer<DrawerState> state,
                                         QPointer<QWidget> page, std::optional<QString> member, QString scope);

// Sign-out on this device as the drawer runs it: the live-location question, this device's
// session (at most 2 s), the sign-out with a fallback that clears the stored identity, then the
// start screen in place of every page, without the stored sign-in check. Nothing happens when
// the live-location question is declined.
QCoro::Task<void> signOutFromDrawer(SignInContext ctx, QPointer<QWidget> page);

// The drawer's sign-out, then ended (also when the question was declined).
QCoro::Task<void> signOutThen(SignInContext ctx, QPointer<QWidget> page, std::function<void()> ended);

} // namespace quorvel::home
