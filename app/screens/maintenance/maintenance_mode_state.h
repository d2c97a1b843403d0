#pragma once

#include "generated_l10n/app_localizations.h"
#include "services/maintenance/maintenance_mode_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

// The error under the code field after an unsuccessful check.
QString maintenanceBypassErrorText(const AppLocalizations &texts, const MaintenanceBypassResult &result);

// The access-code dialog's state: the entered code, busy while checking, the error shown.
class MaintenanceBypassDialogState : public QObject {
    Q_OBJECT

public:
    MaintenanceBypassDialogState(MaintenanceModeService &service, const AppLocalizations &texts,
                                 QObject *parent = nullptr);

    // True when the code unlocked the application; unlocked() then tells the dialog to close.
    QCoro::Task<bool> submit(QString code);
    bool busy() const { return _busy; }
    QString errorText() const { return _error; }

signals:
    void changed();
    void unlocked();

private:
    QPointer<MaintenanceModeService> _service;
    const AppLocalizations &_texts;
    bool _busy = false;
    QString _error;
};

} // namespace quorvel
