#include "screens/radio_protocol/radio_recording_exit_guard.h"

#include "generated_l10n/app_localizations.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "widgets/app_dialog.h"

namespace quorvel {

QCoro::Task<bool> RadioRecordingExitGuard::confirmAndStopIfNeeded(QWidget *context, Action action) {
    if (_recording.currentState().recording) {
        widgets::ConfirmOptions options;
        options.cancelLabel = activeText("radioLogCancel");
        options.confirmLabel =
            activeText(action == Action::switchAccount ? "radioLogExitSwitchConfirm" : "radioLogExitLogoutConfirm");
        options.destructive = false;
        auto asking = widgets::AppConfirmDialog::show(context, activeText("radioLogExitTitle"),
                                                      activeText("radioLogExitMessage"), options);
        if (!co_await asking) {
            co_return false;
        }
        auto stopping = _recording.stop();
        co_await stopping;
    }
    auto passing = _next.confirmAndStopIfNeeded(context, action);
    co_return co_await passing;
}

QCoro::Task<void> RadioRecordingExitGuard::stopIfNeeded() {
    if (_recording.currentState().recording) {
        auto stopping = _recording.stop();
        co_await stopping;
    }
    auto passing = _next.stopIfNeeded();
    co_await passing;
}

} // namespace quorvel
