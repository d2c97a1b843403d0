#pragma once

#include "screens/admin/admin_console.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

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
    // The page's button: the change runs on its own and answers with passwordChangeFinished.
    void submitPassword(QString currentPassword, QString newPassword, QString confirmation);
    // The page is shown: the system's facts are read and the view is logged, neither waiting.
    void opened();

signals:
    void passwordChangeFinished(const quorvel::admin::AdminSettingsState::Result &result);

private:
    AdminConsoleEnvironment &_env;
    bool _busy = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
