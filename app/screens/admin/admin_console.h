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

class AdminHomeState;
struct AdminHomeDecision;
class AdminMoreTabState;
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
    void decided(const AdminHomeDecision &decision);
    void showShell();

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminHomeState *_state;
    AdminShell *_shell = nullptr;
    std::shared_ptr<void> _refusedWrites;
    QWidget *_checkingPage;
    bool _started = false;
};

// The fourth tab: the console's further screens, the account switch and the logout.
class AdminMoreTab : public QWidget {
    Q_OBJECT

public:
    explicit AdminMoreTab(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);
    AdminMoreTabState &state() { return *_state; }

private:
    void open(QWidget *page);

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminMoreTabState *_state;
};

} // namespace quorvel::admin
