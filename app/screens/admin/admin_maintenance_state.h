#pragma once

#include "screens/admin/admin_system_backend.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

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

// What the maintenance page asks before it switches maintenance on.
class AdminMaintenancePrompts {
public:
    virtual ~AdminMaintenancePrompts() = default;
    // True to go on.
    virtual QCoro::Task<bool> confirmSwitchOn() = 0;
};

// The maintenance switch, its texts and the administrator's bypass code.
class AdminMaintenanceState : public QObject {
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

    // prompts none: a switch-on is asked through the confirm given to save.
    explicit AdminMaintenanceState(AdminSystemBackend &backend, AdminMaintenancePrompts *prompts = nullptr,
                                   QObject *parent = nullptr)
        : QObject(parent), _backend(backend), _prompts(prompts) {}

    const AppMaintenanceState &loaded() const { return _loaded; }
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }

    QCoro::Task<void> load();
    QCoro::Task<Outcome> save(MaintenanceInput input, Confirm confirm);
    // The page's refresh: reads, then formRead hands the stored texts to the form.
    QCoro::Task<void> reload();
    // The page's save, asking through the prompts; answers with saveFinished.
    QCoro::Task<void> submit(MaintenanceInput input);

signals:
    void changed();
    void formRead();
    void saveFinished(const quorvel::admin::AdminMaintenanceState::Outcome &outcome);

private:
    AdminSystemBackend &_backend;
    AdminMaintenancePrompts *_prompts;
    AppMaintenanceState _loaded;
    bool _loading = true;
    bool _saving = false;
    // Switching maintenance on takes the console's page down with it, this form included.
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
