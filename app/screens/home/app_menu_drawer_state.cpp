#include "screens/home/app_menu_drawer_state.h"

#include "screens/core/navigation.h"
#include "screens/home/app_menu_drawer.h"
#include "services/accounts/account_session.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"
#include "widgets/app_dialog.h"
#include "widgets/behaviour_components.h"
#include "widgets/kit_environment.h"

#include <chrono>
#include <utility>

namespace quorvel::home {

// The stadium's settings over page when the member may open them; otherwise the entry goes for
// the scope and a notice says why.
QCoro::Task<void> openStadiumWhenAllowed(AppMenuNavigation &navigation, PermissionService &permissions,
                                         PreferencesStore &preferences, QPointer<DrawerState> state,
                                         QPointer<QWidget> page, std::optional<QString> member, QString scope) {
    auto asking = mayOpenStadium(permissions, std::move(member));
    const bool allowed = co_await asking;
    if (!page) {
        co_return;
    }
    if (allowed) {
        navigation.openEntry(page, DrawerEntry::stadium);
        co_return;
    }
    if (state) {
        state->stadiumRefused();
    } else {
        forgetStadiumAccess(preferences, scope);
    }
    widgets::UnauthorizedDialog::show(page->window(), widgets::kitText("drawerNoAccess"));
}

QCoro::Task<void> signOutFromDrawer(SignInContext ctx, QPointer<QWidget> page) {
    appLog(QStringLiteral(">>> [AppMenuDrawer] _logout START <<<"));
    if (ctx.liveLocation) {
        auto asking = ctx.liveLocation->confirmAndStopIfNeeded(page, LiveLocationExitGuard::Action::logout);
        if (!co_await asking) {
            co_return;
        }
    }
    const SignedInMember signedIn = ctx.session().member();
    const QString memberId = signedIn.storedMemberId().value_or(QString());
    const QString organizationUuid = signedIn.storedOrganizationUuid().value_or(QString());
    appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: memberId=%1, orgUuid=%2").arg(memberId, organizationUuid));
    if (!memberId.isEmpty() && !organizationUuid.isEmpty()) {
        appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: DeviceService.deactivate START"));
        try {
            auto deactivating =
                withTimeLimit(ctx.devices.deactivateDeviceSessionForLogout(memberId, organizationUuid),
                              std::chrono::milliseconds(2000), ctx.clock, QStringLiteral("AppMenuDrawer"));
            co_await deactivating;
            appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: DeviceService.deactivate OK"));
        } catch (...) {
            appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: DeviceService.deactivate error: ") +
                   errorText(std::current_exception()));
        }
    }
    bool signedOut = true;
    try {
        auto signingOut = ctx.auth.logout();
        co_await signingOut;
    } catch (...) {
        signedOut = false;
        appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: local logout error: ") +
               errorText(std::current_exception()));
    }
    if (!signedOut) {
        // The identity goes in every case: a failed server sign-out must not leave this device signed in.
        try {
            auto clearing = ctx.auth.clearPersistedActiveIdentity(
                memberId.isEmpty() ? std::nullopt : std::optional<QString>(memberId));
            co_await clearing;
        } catch (...) {
            appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: identity clear error: ") +
                   errorText(std::current_exception()));
        }
    }
    if (!page) {
        appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: Context NOT mounted!"));
        co_return;
    }
    const bool animate = ctx.animationsEnabled();
    appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: Show animation=") +
           (animate ? QStringLiteral("true") : QStringLiteral("false")));
    if (animate) {
        SignInScreens *screens = &ctx.screens;
        auto *overlay = new widgets::LogoutAnimationOverlay(page->window(), [page, screens] {
            appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: Animation complete, navigating"));
            if (page) {
                nav::replaceAll(page, screens->startScreen(true), false);
            }
        });
        overlay->show();
        overlay->raise();
    } else {
        appLog(QStringLiteral(">>> [AppMenuDrawer] _logout: Direct navigation (no animation)"));
        nav::replaceAll(page, ctx.screens.startScreen(true), true);
    }
    appLog(QStringLiteral(">>> [AppMenuDrawer] _logout COMPLETE <<<"));
}

QCoro::Task<void> signOutThen(SignInContext ctx, QPointer<QWidget> page, std::function<void()> ended) {
    auto signingOutOnce = signOutFromDrawer(std::move(ctx), page);
    co_await signingOutOnce;
    ended();
}

} // namespace quorvel::home
