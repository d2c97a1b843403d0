/*
 * Puts the exit question of a running recording to the user as a confirmation dialog and hands the
 * answer back to RadioRecordingExitState.
 */
#include "screens/radio_protocol/radio_recording_exit_guard.h"

#include "generated_l10n/app_localizations.h"
#include "widgets/app_dialog.h"

namespace quorvel {

QCoro::Task<bool> RadioRecordingExitGuard::confirmStopRecording(QWidget *context,
                                                                LiveLocationExitGuard::Action action) {
    widgets::ConfirmOptions options;
    options.cancelLabel = activeText("radioLogCancel");
    // Only the confirm button's wording depends on the action; anything other than switching
    // accounts gets the logout label, under the same title and message.
    options.confirmLabel =
        activeText(action == LiveLocationExitGuard::Action::switchAccount ? "radioLogExitSwitchConfirm"
                                                                          : "radioLogExitLogoutConfirm");
    options.destructive = false;
    return widgets::AppConfirmDialog::show(context, activeText("radioLogExitTitle"), activeText("radioLogExitMessage"),
                                           options);
}

} // namespace quorvel
