#pragma once

#include "widgets/custom_snack_bar.h"

#include <QString>
#include <QWidget>

namespace quorvel {

// Shows a screen state's message in the snack bar of its kind; the states name their kinds
// info, success and error.
template <class Kind> void showStateSnack(QWidget *screen, Kind kind, const QString &message) {
    switch (kind) {
    case Kind::info:
        widgets::CustomSnackBar::showInfo(screen, message);
        break;
    case Kind::success:
        widgets::CustomSnackBar::showSuccess(screen, message);
        break;
    case Kind::error:
        widgets::CustomSnackBar::showError(screen, message);
        break;
    }
}

} // namespace quorvel
