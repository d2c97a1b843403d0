/*
 * Declares the widget that joins the maintenance form to AdminMaintenanceState: it shows what the
 * state signals and, through its private prompts base, answers the state's question before a
 * switch-on.
 */
#pragma once

#include "screens/admin/admin_maintenance_state.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quorvel::admin {

// The maintenance page: the switch, the texts users see meanwhile and the bypass code.
class AdminMaintenanceScreen : public QWidget, private AdminMaintenancePrompts {
    Q_OBJECT

public:
    explicit AdminMaintenanceScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent = nullptr);

    AdminMaintenanceState &state() { return *_state; }

private:
    QCoro::Task<bool> confirmSwitchOn() override;
    void fillForm();
    void showSaveOutcome(const AdminMaintenanceState::Outcome &outcome);
    void showState();
    MaintenanceInput input() const;

    // Declared before _state because members initialise in this order: the constructor hands
    // *_backend to the state as a reference, so the shared pointer must be filled first.
    std::shared_ptr<AdminSystemBackend> _backend;
    AdminMaintenanceState *_state;
    QWidget *_content;
    QProgressBar *_progress;
    QToolButton *_refresh;
    QCheckBox *_enabled;
    QLineEdit *_title;
    QPlainTextEdit *_message;
    QLabel *_codeStatus;
    QLabel *_codeIcon;
    QLineEdit *_newCode;
    QLineEdit *_repeatedCode;
    QLabel *_codeError;
    QPushButton *_save;
};

} // namespace quorvel::admin
