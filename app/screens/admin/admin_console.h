#pragma once

#include "models/member.h"
#include "models/organization.h"
#include "platform/preferences_store.h"
#include "services/admin/supabase_admin_ops_service.h"
#include "services/sync/refused_write.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {
class AccountSession;
}

namespace quorvel::admin {

class AdminRecords;
class AdminShell;
class AdminSystemBackend;

// What the administration console reaches of the running application; the composition root
// implements it over the accounts services and the screens of the sign-in.
class AdminConsoleEnvironment {
public:
    virtual ~AdminConsoleEnvironment() = default;

    virtual PreferencesStore &preferences() = 0;
    // Who is signed in; adopting a member signs the console in as them.
    virtual AccountSession &account() = 0;
    virtual Clock &clock() = 0;
    // The start-up restore of a stored sign-in; its outcome is not looked at.
    virtual QCoro::Task<void> ensureStartupSessionRestored() = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    virtual std::optional<QString> currentUserEmail() const = 0;
    virtual QCoro::Task<std::optional<Member>> memberByAuthId(QString userId) = 0;
    virtual QCoro::Task<Organization> organization(QString organizationId) = 0;
    // Signs the session out (marked as the application's own sign-out).
    virtual QCoro::Task<void> signOut() = 0;

    // The current password proven by signing in again, then the new one set.
    virtual QCoro::Task<void> verifyCurrentPassword(QString currentPassword) = 0;
    virtual QCoro::Task<void> setNewPassword(QString newPassword) = 0;
    // The maintenance, push, legal document and release screens' backend.
    virtual std::shared_ptr<AdminSystemBackend> systemBackend() = 0;
    // Records the page view for the signed-in member.
    virtual QCoro::Task<void> logPageView(QString pageName) = 0;
    // Resolves the backend configuration (dropping a stored override).
    virtual QCoro::Task<void> resolveEnvironment() = 0;
    virtual QString appVersion() const = 0;
    // The console's reads across all organisations.
    virtual SupabaseAdminOpsService &adminOps() = 0;
    // The figures, the club's record and the writes of the organisation, game and member screens.
    virtual AdminRecords *records() { return nullptr; }
    // Calls onRefused for every queued write the backend refused for good, until the handle goes;
    // none without an outbox.
    virtual std::shared_ptr<void> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) {
        (void)onRefused;
        return {};
    }

    // The start screen without another automatic sign-in attempt.
    virtual QWidget *startScreen() = 0;
    virtual QWidget *membersHome(QString organizationId, QString memberId) = 0;
    virtual QWidget *signInScreen() = 0;
    virtual QWidget *switchAccountScreen() = 0;
    virtual QWidget *betaCodesScreen() = 0;
};

// The preference keys the console's logout removes, in this order.
const QStringList &adminLogoutKeys();

// Who may stay in the console: the guard run once when the console opens.
class AdminHomeState : public QObject {
    Q_OBJECT

public:
    enum class Outcome { console, startScreen, membersHome };
    struct Decision {
        Outcome outcome = Outcome::startScreen;
        QString organizationId;
        QString memberId;
    };
    static constexpr std::chrono::milliseconds restoreLimit{4000};

    explicit AdminHomeState(AdminConsoleEnvironment &env, QObject *parent = nullptr) : QObject(parent), _env(env) {}

    bool checking() const { return _checking; }
    // Any member but the system administrator gets the device's identity rewritten to it and is
    // sent to the members' home; no session, no member or any error: the start screen.
    QCoro::Task<Decision> guardAdminSession();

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

// The console's entry page: a progress indicator while the guard runs, then the shell with its
// four tabs.
class AdminHome : public QWidget {
    Q_OBJECT

public:
    explicit AdminHome(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);
    ~AdminHome() override;

    AdminHomeState &state() { return *_state; }
    AdminShell *shell() const { return _shell; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> runGuard();
    void showShell();

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminHomeState *_state;
    AdminShell *_shell = nullptr;
    std::shared_ptr<void> _refusedWrites;
    QWidget *_checkingPage;
    bool _started = false;
    LifetimeGuard _lifetime;
};

// The fourth tab: the console's further screens, the account switch and the logout.
class AdminMoreTab : public QWidget {
    Q_OBJECT

public:
    explicit AdminMoreTab(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> logout();

private:
    void open(QWidget *page);

    std::shared_ptr<AdminConsoleEnvironment> _env;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
