/*
 * Turns the outcome of an access-code check into the dialog's text and runs that check as a
 * coroutine. A submitted code is trimmed, checked for length and then sent to the service, while
 * changed() tells listeners to reread busy() and errorText().
 */
#include "screens/maintenance/maintenance_mode_state.h"

#include <cmath>

namespace quorvel {

QString maintenanceBypassErrorText(const AppLocalizations &texts, const MaintenanceBypassResult &result) {
    if (result.locked) {
        // Rounds up, so a wait is not understated: 61 seconds reads as 2 minutes, and the fallback
        // of 300 as 5.
        const qint64 seconds = result.retryAfterSeconds.value_or(300);
        const qint64 minutes = static_cast<qint64>(std::ceil(static_cast<double>(seconds) / 60.0));
        return texts.text(QStringLiteral("maintenanceLocked")).arg(minutes);
    }
    if (result.remainingAttempts) {
        return texts.text(QStringLiteral("maintenanceWrongCode")).arg(*result.remainingAttempts);
    }
    return texts.text(QStringLiteral("maintenanceNotVerified"));
}

MaintenanceBypassDialogState::MaintenanceBypassDialogState(MaintenanceModeService &service,
                                                           const AppLocalizations &texts, QObject *parent)
    : QObject(parent), _service(&service), _texts(texts) {}

QCoro::Task<bool> MaintenanceBypassDialogState::submit(QString code) {
    if (_busy) {
        co_return false;
    }
    const QString trimmed = code.trimmed();
    if (trimmed.size() != 6) {
        _error = _texts.text(QStringLiteral("maintenanceCodeLength"));
        emit changed();
        co_return false;
    }
    // This object can be deleted while the check is awaited, so no member may be touched
    // afterwards until self is tested.
    QPointer<MaintenanceBypassDialogState> self(this);
    _busy = true;
    _error.clear();
    emit changed();
    MaintenanceBypassResult result;
    if (_service) {
        QCoro::Task<MaintenanceBypassResult> check = _service->verifyBypassCode(trimmed);
        result = co_await check;
    }
    if (!self) {
        co_return result.success;
    }
    // Busy stays set after a success, so a further submit returns false at once.
    if (result.success) {
        emit unlocked();
        co_return true;
    }
    _busy = false;
    _error = maintenanceBypassErrorText(_texts, result);
    emit changed();
    co_return false;
}

} // namespace quorvel
