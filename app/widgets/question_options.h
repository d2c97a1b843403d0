#pragma once

#include "widgets/app_dialog.h"

#include <QString>

namespace quorvel::widgets {

// A question that asks rather than warns: the confirm button is not the destructive one, and icon
// says what the question is about.
inline ConfirmOptions questionOptions(const QString &confirmLabel, const QString &cancelLabel, QString icon) {
    return ConfirmOptions{.cancelLabel = cancelLabel, .confirmLabel = confirmLabel, .destructive = false, .icon = icon};
}

} // namespace quorvel::widgets
