#pragma once

#include "screens/admin/admin_system_backend.h"
#include "utils/lifetime_guard.h"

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

// The form's input as typed.
struct MaintenanceInput {
    bool enabled = false;
    QString title;
    QString message;
    QString newCode;
    QString repeatedCode;
};

// What a save of the form does: refused with the catalogue key of its reason, or sent, after a
// confirmation when maintenance is being switched on.
struct MaintenancePlan {
    const char *refusal = nullptr; // catalogue key; nullptr when the form may be sent
    bool needsConfirmation = false;
    std::optional<QString> newCode; // none keeps the configured code
};
MaintenancePlan planMaintenanceSave(const AppMaintenanceState &loaded, const MaintenanceInput &input);

// The maintenance switch, its texts and the administrator's bypass code.
class AdminMaintenanceForm : public QObject {
    Q_OBJECT

public:
    // Asks whether maintenance may be switched on; true to go on.
    using Confirm = std::function<QCoro::Task<bool>()>;
    struct Outcome {
        bool sent = false;
        bool saved = false;
        QString message;          // the catalogue's words; empty when nothing was said (a declined question)
        bool codeRefused = false; // the bypass code is missing or wrong: the form asks for it
        bool unlocked = false;    // this run stays open under the maintenance it switched on
    };

    explicit AdminMaintenanceForm(AdminSystemBackend &backend, QObject *parent = nullptr)
        : QObject(parent), _backend(backend) {}

    const AppMaintenanceState &loaded() const { return _loaded; }
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }

    QCoro::Task<void> load();
    QCoro::Task<Outcome> save(MaintenanceInput input, Confirm confirm);

signals:
    void changed();

private:
    AdminSystemBackend &_backend;
    AppMaintenanceState _loaded;
    bool _loading = true;
    bool _saving = false;
    // Switching maintenance on takes the console's page down with it, this form included.
    LifetimeGuard _lifetime;
};

class AdminMaintenanceScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminMaintenanceScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent = nullptr);

    AdminMaintenanceForm &form() { return *_form; }
    QCoro::Task<void> reload();
    QCoro::Task<void> save();

private:
    void showState();
    MaintenanceInput input() const;

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminMaintenanceForm *_form;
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
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
