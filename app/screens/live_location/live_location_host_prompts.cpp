/*
 * Turns the share's questions and failures into widgets over one host: confirm hands back the
 * dialog's own task, so the answer arrives when the caller awaits it, while error gives nothing to
 * wait for.
 */
#include "screens/live_location/live_location_host_prompts.h"

#include "generated_l10n/app_localizations.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"

namespace quorvel {

QCoro::Task<bool> LiveLocationHostPrompts::confirm(QString title, QString message, QString confirmLabel) {
    widgets::ConfirmOptions options;
    options.cancelLabel = activeText("liveLocationCancel");
    options.confirmLabel = confirmLabel;
    options.destructive = false;
    options.icon = QStringLiteral("location_on");
    return widgets::AppConfirmDialog::show(_host, title, message, options);
}

void LiveLocationHostPrompts::error(const QString &message) {
    widgets::CustomSnackBar::showError(_host, message);
}

} // namespace quorvel
