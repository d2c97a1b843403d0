/*
 * Declares a settings page that keeps plain pointers to the fields and the button its constructor
 * creates, so that a password result can later clear or enable them.
 */
#pragma once

#include "screens/admin/admin_settings_state.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;

namespace quorvel::admin {

// The system administrator's own settings: the password change and the system's facts.
class AdminSettingsScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminSettingsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    AdminSettingsState &state() { return *_state; }
    QLineEdit *currentField() const { return _current; }
    QLineEdit *newField() const { return _new; }
    QLineEdit *confirmField() const { return _confirm; }
    QPushButton *changeButton() const { return _change; }

private:
    void showPasswordResult(const AdminSettingsState::Result &result);

    // Must stay declared before _state: members are initialised in this order, and the constructor
    // builds _state from *_env.
    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminSettingsState *_state;
    QLineEdit *_current;
    QLineEdit *_new;
    QLineEdit *_confirm;
    QPushButton *_change;
};

} // namespace quorvel::admin
