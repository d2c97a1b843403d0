#include "screens/live_location/live_location_exit_guard.h"

#include "generated_l10n/app_localizations.h"
#include "widgets/app_dialog.h"

namespace quorvel {

LiveLocationExitDialogCopy LiveLocationShareExitGuard::dialogCopy(QWidget *, Action action) {
    LiveLocationExitDialogCopy copy;
    copy.title = activeText("liveLocationExitTitle");
    if (action == Action::switchAccount) {
        copy.message = activeText("liveLocationExitSwitchMessage");
        copy.confirmLabel = activeText("liveLocationExitSwitchConfirm");
    } else {
        copy.message = activeText("liveLocationExitLogoutMessage");
        copy.confirmLabel = activeText("liveLocationExitLogoutConfirm");
    }
    return copy;
}

QString LiveLocationShareExitGuard::actionName(Action action) {
    return action == Action::switchAccount ? QStringLiteral("LiveLocationExitAction.switchAccount")
                                           : QStringLiteral("LiveLocationExitAction.logout");
}

QCoro::Task<bool> LiveLocationShareExitGuard::confirmAndStopIfNeeded(QWidget *context, Action action) {
    if (!_sharing.isSharing()) {
        // Nothing runs, but a persisted share of this account must not come back after sign-out.
        auto stopping = stopIfNeeded();
        co_await stopping;
        co_return true;
    }
    const LiveLocationExitDialogCopy copy = dialogCopy(context, action);
    widgets::ConfirmOptions options;
    options.cancelLabel = activeText("liveLocationCancel");
    options.confirmLabel = copy.confirmLabel;
    options.destructive = false;
    options.icon = QStringLiteral("location_on");
    auto asking = widgets::AppConfirmDialog::show(context, copy.title, copy.message, options);
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return false;
    }
    auto stopping = stopIfNeeded();
    co_await stopping;
    co_return true;
}

QCoro::Task<void> LiveLocationShareExitGuard::stopIfNeeded() {
    auto stopping = _sharing.stop();
    co_await stopping;
}

} // namespace quorvel
