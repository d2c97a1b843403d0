#pragma once

#include "screens/admin/admin_console.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;

namespace quorvel::admin {

// The password change of the administrator's settings: checked locally first (the mismatch
// before the length), then the current password proven, then the new one set.
class AdminSettingsState : public QObject {
    Q_OBJECT

public:
    static constexpr int minPasswordLength = 8;
    enum class Check { ok, mismatch, tooShort };
    struct Result {
        bool success = false;
        QString message; // the catalogue's words
    };

    explicit AdminSettingsState(AdminConsoleEnvironment &env, QObject *parent = nullptr) : QObject(parent), _env(env) {}

    static Check check(const QString &newPassword, const QString &confirmation);
    bool busy() const { return _busy; }
    QCoro::Task<Result> changePassword(QString currentPassword, QString newPassword, QString confirmation);

private:
    AdminConsoleEnvironment &_env;
    bool _busy = false;
    LifetimeGuard _lifetime;
};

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
    QCoro::Task<void> changePassword();

private:
    QCoro::Task<void> opened();

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminSettingsState *_state;
    QLineEdit *_current;
    QLineEdit *_new;
    QLineEdit *_confirm;
    QPushButton *_change;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
