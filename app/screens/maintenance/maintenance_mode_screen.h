#pragma once

#include "screens/maintenance/maintenance_mode_state.h"
#include "services/maintenance/maintenance_mode_service.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace quorvel {

// The full-screen notice while maintenance is on; it cannot be left with the back action.
class MaintenanceModeScreen : public QWidget {
    Q_OBJECT

public:
    explicit MaintenanceModeScreen(MaintenanceModeService &service, QWidget *parent = nullptr);

    // Opens the access-code dialog over the window; a tap outside does not close it.
    QWidget *openBypassDialog();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateTexts();

    QPointer<MaintenanceModeService> _service;
    QLabel *_title = nullptr;
    QLabel *_message = nullptr;
    QLabel *_badge = nullptr;
    QPushButton *_adminButton = nullptr;
};

// Puts the maintenance notice in place of child while maintenance blocks the application, and a
// loading page until the service is ready.
class MaintenanceGate : public QWidget {
    Q_OBJECT

public:
    MaintenanceGate(MaintenanceModeService &service, QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return _child; }
    // "loading", "application" or "maintenance".
    QString outcome() const;

private:
    void update();

    QPointer<MaintenanceModeService> _service;
    QStackedLayout *_stack;
    QWidget *_loading;
    QPointer<QWidget> _child;
    QPointer<MaintenanceModeScreen> _screen;
};

} // namespace quorvel
