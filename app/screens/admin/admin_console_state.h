#pragma once

#include "screens/admin/admin_console.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>

namespace quorvel::admin {

enum class AdminHomeOutcome { console, startScreen, membersHome };
struct AdminHomeDecision {
    AdminHomeOutcome outcome = AdminHomeOutcome::startScreen;
    QString organizationId;
    QString memberId;
};

// The preference keys the console's logout removes, in this order.
const QStringList &adminLogoutKeys();

// Who may stay in the console: the guard run once when the console opens.
class AdminHomeState : public QObject {
    Q_OBJECT

public:
    using Outcome = AdminHomeOutcome;
    using Decision = AdminHomeDecision;
    static constexpr std::chrono::milliseconds restoreLimit{4000};

    explicit AdminHomeState(AdminConsoleEnvironment &env, QObject *parent = nullptr) : QObject(parent), _env(env) {}

    bool checking() const { return _checking; }
    // Any member but the system administrator gets the device's identity rewritten to it and is
    // sent to the members' home; no session, no member or any error: the start screen.
    QCoro::Task<Decision> guardAdminSession();
    // The guard for the page: answers with decided.
    QCoro::Task<void> run();

signals:
    void decided(const quorvel::admin::AdminHomeDecision &decision);

private:
    QCoro::Task<Decision> decide();
    QCoro::Task<void> adoptMember(Member member);

    AdminConsoleEnvironment &_env;
    bool _checking = true;
    LifetimeGuard _lifetime;
};

// The console's logout: the session is signed out (at most 5 s, failures ignored) and the
// identity keys are removed; the caller then shows the sign-in.
QCoro::Task<void> adminConsoleLogout(AdminConsoleEnvironment &env);

// The fourth tab's logout: answers with loggedOut once the device forgot the identity.
class AdminMoreTabState : public QObject {
    Q_OBJECT

public:
    explicit AdminMoreTabState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent = nullptr)
        : QObject(parent), _env(std::move(env)) {}

    QCoro::Task<void> logout();

signals:
    void loggedOut();

private:
    std::shared_ptr<AdminConsoleEnvironment> _env;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
