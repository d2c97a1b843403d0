#pragma once

#include "widgets/app_dialog.h"

#include <QString>

namespace quorvel {

// The question before something is deleted or cleared: destructive, with the delete sign.
inline widgets::ConfirmOptions destructiveDeleteOptions(const QString &confirmLabel, const QString &cancelLabel) {
    widgets::ConfirmOptions options;
    options.confirmLabel = confirmLabel;
    options.cancelLabel = cancelLabel;
    options.destructive = true;
    options.icon = QStringLiteral("delete_outline");
    return options;
}

} // namespace quorvel
